// Veltrane's process-wide work at open: the tables and the batch unit.
#include "variant_table.h"

#include "batch_choice.h"
#include "tables.h"

namespace veltrane {

void TableVariant::open_process_wide()
{
    fill_tables_once();
    // The unit the Fast routines' batch designs run on.
    batch::choose_once();
}

}  // namespace veltrane

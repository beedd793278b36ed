// Veltrane's process-wide work at open: the tables and the batch unit.
#include "filter/table/variant.h"

#include "filter/table/choice.h"
#include "filter/table/tables.h"

namespace veltrane {

void TableVariant::open_process_wide()
{
    fill_tables_once();
    // The unit the Fast routines' batch designs run on.
    batch::choose_once();
}

}  // namespace veltrane

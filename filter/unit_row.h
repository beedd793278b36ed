// unit_row.h - one row of a table of the units a batch design runs on: its
// name, its width, its entry and how this CPU is found to run it. Veltrane's
// table is batch_units.h, Veltrane Exact's exact_units.h.
#pragma once

#include <cstdint>

#include "batch_design.h"

namespace veltrane::batch {

struct UnitRow {
    const char* name;      // in test messages and benchmark output
    int32_t width;         // designs a register
    DesignEntry* entry;    // the unit's batch design
    bool (*supported)();   // whether this CPU and operating system run it
};

}  // namespace veltrane::batch

// entries.h - what each unit of Veltrane's batch design (filter/table/units.h)
// gives the module: its batch design and the same from 0-10 V samples.
// Declared apart from the unit table, so that a unit's own file, compiled for
// its instruction set, defines its entries without compiling the table's CPU
// detection with that instruction set.
#pragma once

#include "filter/shared/batch.h"

namespace veltrane::batch {

struct Entries {
    DesignEntry* design;  // designs count frames as `design` one by one
    VoltsEntry* volts;    // the same from 0-10 V samples
};

// Each unit's, defined in its own file: filter/table/design.cpp (plain scalar
// code), filter/table/units/<isa>.cpp.
extern const Entries one_lane_entries;
#if defined(__i386__) || defined(__x86_64__)
extern const Entries sse2_entries, avx2_entries, avx512f_entries;
#endif

}  // namespace veltrane::batch

// unit_table.h - the row of a batch design's unit table, and the widest row
// this CPU runs.
//
// Each variant has one table of the units its batch design runs on
// (filter/table/units.h, filter/exact/units.h), narrowest first: the one-lane
// unit, which runs everywhere, then the SIMD units. `Entries` is what a unit
// of that variant gives the module (filter/table/entries.h,
// filter/exact/entries.h), defined in the unit's own file.
//
// Only the tables and the code that chooses among them include this header,
// never a unit's own source file: `supported` runs on CPUs without the unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::unit_table {

template <class Entries>
struct Row {
    const char* name;         // in test messages and benchmark output
    int32_t width;            // double lanes a register
    const Entries* entries;   // the unit's batch design and the rest it gives
    bool (*supported)();      // whether this CPU and operating system run it
};

// The widest row of a table (narrowest first, the first row runs everywhere)
// whose `supported` says this CPU runs it.
template <class Entries, size_t count>
const Row<Entries>& widest_supported(const Row<Entries> (&rows)[count])
{
    size_t i = count - 1;
    while (i > 0 && !rows[i].supported())
        --i;
    return rows[i];
}

}  // namespace veltrane::unit_table

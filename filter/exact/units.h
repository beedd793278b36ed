// units.h - the units Veltrane Exact's batch design and 0-10 V mapping run
// on, in one table (filter/shared/unit_table.h): each unit's name, its width,
// its entries (filter/exact/entries.h) and how this CPU is found to run it.
//
// A unit is one source file, filter/exact/units/<isa>.cpp (filter/CMakeLists.txt
// compiles each with -m<isa>), which makes Veltrane Exact's unit
// (filter/exact/units/simd.h) of its instruction set's lanes
// (filter/shared/lanes/<isa>.h), runs the exact kernel (filter/exact/kernel.h)
// over it and defines <isa>_entries; and one row here. The first row is the
// one-lane unit (filter/exact/design.cpp), which runs everywhere;
// filter/exact/choice.h chooses among the rows. Every lane of every unit gives
// the one-lane unit's bits, so which unit runs changes no output, natively or
// in the DLL.
//
// Only filter/exact/batch.cpp and the tests include this header, never a SIMD
// unit's own source file: the detection runs on CPUs without the unit, so it
// must not be compiled with the unit's instruction set.
#pragma once

#include <cstdint>
#include <iterator>

#include "filter/exact/entries.h"
#include "filter/shared/cpu_features.h"
#include "filter/shared/unit_table.h"

namespace veltrane::exact {

using UnitRow = unit_table::Row<Entries>;

// Narrowest first.
inline constexpr UnitRow units[] = {
    {"one_lane", 1, &one_lane_entries, [] { return true; }},
#if defined(__i386__) || defined(__x86_64__)
    // Every x86 build is built for SSE2 (the DLL too): no run-time check.
    {"sse2", 2, &sse2_entries, [] { return true; }},
    {"avx2", 4, &avx2_entries, &cpu::runs_avx2},
    {"avx512f", 8, &avx512f_entries, &cpu::runs_avx512f},
#endif
};

constexpr int32_t unit_count = static_cast<int32_t>(std::size(units));

// The widest unit this CPU and operating system support.
inline const UnitRow& widest_supported() { return unit_table::widest_supported(units); }

}  // namespace veltrane::exact

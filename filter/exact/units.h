// filter/exact/units.h - the units Veltrane Exact's batch design and 0-10 V mapping
// run on, in one table: each unit's name, its width, its entries
// (filter/exact/entries.h) and how this CPU is found to run it.
//
// A unit is one source file, exact_design_<isa>.cpp (filter/CMakeLists.txt
// compiles each with -m<isa>; the x86 units are filter/exact/units/x86.h compiled for
// their instruction sets), which runs the exact kernel (filter/exact/kernel.h) over
// its traits and defines <isa>_entries; and one row here, its entries
// declared beside it. The first row is the one-lane unit (filter/exact/design.cpp),
// which runs everywhere. Every lane of every unit gives the one-lane unit's
// bits, so which unit runs changes no output, natively or in the DLL.
//
// The batch design and the 0-10 V mapping of a batch (filter/exact/batch.cpp)
// run the widest supported row, found at every batch:
// nothing is chosen or kept process-wide. Only those files, the one-lane
// unit's (filter/exact/design.cpp) and the tests include this header, never a SIMD
// unit's own source file: the detection runs on
// CPUs without the unit, so it must not be compiled with the unit's
// instruction set.
#pragma once

#include <cstdint>
#include <iterator>

#include "filter/shared/cpu_features.h"
#include "filter/exact/entries.h"

namespace veltrane::exact {

struct UnitRow {
    const char* name;         // in test messages and benchmark output
    int32_t width;            // lanes a register
    const Entries* entries;   // the unit's batch design and 0-10 V mapping
    bool (*supported)();      // whether this CPU and operating system run it
};

extern const Entries one_lane_entries;  // filter/exact/design.cpp: plain scalar code
#if defined(__i386__) || defined(__x86_64__)
extern const Entries sse2_entries, avx2_entries, avx512f_entries;  // exact_design_<isa>.cpp

#endif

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
inline const UnitRow& widest_supported() { return cpu::widest_supported(units); }

}  // namespace veltrane::exact

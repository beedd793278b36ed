// filter/table/units.h - the units Veltrane's batch design runs on, in one table:
// each unit's name, its width, its entries and how this CPU is found to run it.
//
// A unit is one source file, batch_design_<name>.cpp (filter/CMakeLists.txt
// compiles each for its instruction set, -m<name>), which runs the kernel
// (filter/table/kernel.h) over its traits and defines design_<name> and
// design_volts_<name>; and one row here, its entries declared beside it. The first row is the one-lane unit
// (filter/table/design.cpp), which runs everywhere; choose_once picks the widest row this
// CPU and operating system support.
//
// Only filter/table/batch.cpp and the tests include this header, never a unit's own
// source file: the detection runs on CPUs without the unit, so it must not be
// compiled with the unit's instruction set.
#pragma once

#include <cstdint>
#include <iterator>

#include "filter/shared/batch.h"
#include "filter/shared/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELTRANE_BATCH_X86 1
#endif

namespace veltrane::batch {

struct UnitRow {
    const char* name;          // in test messages and benchmark output
    int32_t width;             // designs a register
    DesignEntry* entry;        // the unit's batch design
    VoltsEntry* volts_entry;   // the same from 0-10 V samples
    bool (*supported)();       // whether this CPU and operating system run it
};

DesignEntry design_one_lane;  // filter/table/design.cpp: plain scalar code
VoltsEntry design_volts_one_lane;
#if defined(VELTRANE_BATCH_X86)
DesignEntry design_sse2;      // filter/table/units/sse2.cpp
VoltsEntry design_volts_sse2;
DesignEntry design_avx2;      // filter/table/units/avx2.cpp
VoltsEntry design_volts_avx2;
DesignEntry design_avx512f;   // filter/table/units/avx512f.cpp
VoltsEntry design_volts_avx512f;
#endif

// Narrowest first.
inline constexpr UnitRow units[] = {
    {"one_lane", 1, &design_one_lane, &design_volts_one_lane, [] { return true; }},
#if defined(VELTRANE_BATCH_X86)
    // Every x86 build is built for SSE2 (the DLL too): no run-time check.
    {"sse2", 2, &design_sse2, &design_volts_sse2, [] { return true; }},
    {"avx2", 4, &design_avx2, &design_volts_avx2, &cpu::runs_avx2},
    {"avx512f", 8, &design_avx512f, &design_volts_avx512f, &cpu::runs_avx512f},
#endif
};

constexpr int32_t unit_count = static_cast<int32_t>(std::size(units));

}  // namespace veltrane::batch

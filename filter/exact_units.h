// exact_units.h - the units Veltrane Exact's batch design runs on, in one
// table (rows as unit_row.h describes them).
//
// A unit is one source file, exact_design_<isa>.cpp (filter/CMakeLists.txt
// compiles each with -m<isa>), which runs the exact kernel (exact_kernel.h)
// over its traits and defines design_<isa>; and one row here, its entry
// declared beside it. The first row is the one-lane unit (design_exact.cpp),
// which runs everywhere. Every lane of every unit gives the one-lane unit's
// bits, so which unit runs changes no output, natively or in the DLL.
//
// The batch design (batch_design_exact.cpp) runs the widest supported row,
// found at every batch: nothing is chosen or kept process-wide. Only that file
// and the tests include this header, never a unit's own source file: the
// detection runs on CPUs without the unit, so it must not be compiled with
// the unit's instruction set.
#pragma once

#include <cstdint>
#include <iterator>

#include "unit_row.h"

namespace veltrane::exact {

using batch::DesignEntry;
using batch::UnitRow;

DesignEntry design_one_lane;  // design_exact.cpp: plain scalar code
#if defined(__i386__) || defined(__x86_64__)
DesignEntry design_sse2;      // exact_design_sse2.cpp
DesignEntry design_avx2;      // exact_design_avx2.cpp
DesignEntry design_avx512f;   // exact_design_avx512f.cpp

// GCC's checks include the operating system's support (XSAVE of the AVX and
// AVX-512 registers), not only the CPU's; after the first they read what the
// first found.
inline bool runs_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
inline bool runs_avx512f()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}
#endif

// Narrowest first.
inline constexpr UnitRow units[] = {
    {"one_lane", 1, &design_one_lane, [] { return true; }},
#if defined(__i386__) || defined(__x86_64__)
    // Every x86 build is built for SSE2 (the DLL too): no run-time check.
    {"sse2", 2, &design_sse2, [] { return true; }},
    {"avx2", 4, &design_avx2, &runs_avx2},
    {"avx512f", 8, &design_avx512f, &runs_avx512f},
#endif
};

constexpr int32_t unit_count = static_cast<int32_t>(std::size(units));

// The widest unit this CPU and operating system support.
inline const UnitRow& widest_supported()
{
    int32_t i = unit_count - 1;
    while (i > 0 && !units[i].supported())
        --i;
    return units[i];
}

}  // namespace veltrane::exact

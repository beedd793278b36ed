// cpu_features.h - what this CPU and operating system run, for the unit
// tables of both variants' batch designs (filter/table/units.h,
// filter/exact/units.h: each row's `supported`, filter/shared/unit_table.h).
//
// Only the tables and the code that chooses among them include this header,
// never a unit's own source file: the checks run on CPUs without the unit, so
// they must not be compiled with its instruction set.
#pragma once

namespace veltrane::cpu {

#if defined(__i386__) || defined(__x86_64__)
// GCC's checks include the operating system's support (XSAVE of the AVX and
// AVX-512 registers' state), not only the CPU's; after the first call they
// read what the first found (libgcc fills it once, at load).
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

}  // namespace veltrane::cpu

// Veltrane Exact's AVX-512 unit (the foundation instructions): eight double
// lanes a register, comparisons into mask registers
// (filter/shared/lanes/avx512f.h, filter/exact/units/simd.h). Compiled with
// -mavx512f alone; runs only where filter/exact/units.h finds the CPU and the
// operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/avx512f.h"

#include "filter/exact/entries.h"
#include "filter/exact/kernel.h"
#include "filter/exact/units/simd.h"

namespace veltrane::exact {

const Entries avx512f_entries{&Kernel<SimdUnit<lanes::Avx512f>>::run,
                              &Kernel<SimdUnit<lanes::Avx512f>>::map_volts};

}  // namespace veltrane::exact
#endif

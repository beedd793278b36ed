// Veltrane Exact's AVX2 unit: four double lanes a register
// (filter/shared/lanes/avx2.h, filter/exact/units/simd.h; AVX2 for the 64-bit
// shifts of the powers of two). Compiled with -mavx2 alone (no FMA:
// filter/CMakeLists.txt); runs only where filter/exact/units.h finds the CPU
// and the operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/avx2.h"

#include "filter/exact/entries.h"
#include "filter/exact/kernel.h"
#include "filter/exact/units/simd.h"

namespace veltrane::exact {

const Entries avx2_entries{&Kernel<SimdUnit<lanes::Avx2>>::run, &Kernel<SimdUnit<lanes::Avx2>>::map_volts};

}  // namespace veltrane::exact
#endif

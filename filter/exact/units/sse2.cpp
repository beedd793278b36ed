// Veltrane Exact's SSE2 unit: two double lanes a register
// (filter/shared/lanes/sse2.h, filter/exact/units/simd.h). Every x86 build has
// SSE2 (the DLL is built for it), so this unit needs no run-time check.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/sse2.h"

#include "filter/exact/entries.h"
#include "filter/exact/kernel.h"
#include "filter/exact/units/simd.h"

namespace veltrane::exact {

const Entries sse2_entries{&Kernel<SimdUnit<lanes::Sse2>>::run, &Kernel<SimdUnit<lanes::Sse2>>::map_volts};

}  // namespace veltrane::exact
#endif

// batch_units.h - the SIMD units this build can run the batch design on, and
// the entry of each unit's kernel (one source file each).
#pragma once

#include <cstdint>

#include "design.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELTRANE_BATCH_X86 1
#endif

namespace veltrane::batch {

#if defined(VELTRANE_BATCH_X86)
void design_sse2(FilterType type, const RateFigures& rate, const float* freq,
                 const float* bandwidth, const float* gain, int32_t count, Coefficients* out);
void design_avx2(FilterType type, const RateFigures& rate, const float* freq,
                 const float* bandwidth, const float* gain, int32_t count, Coefficients* out);
#endif

}  // namespace veltrane::batch

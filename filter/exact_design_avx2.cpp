// Veltrane Exact's batch design on AVX2: four double lanes a register (AVX2
// for the 64-bit shifts of the powers of two). Compiled with -mavx2 alone (no
// FMA); runs only where exact_units.h finds the CPU and the operating system
// support it.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "exact_kernel.h"
#include "exact_lanes_x86.h"
#include "exact_volts_kernel.h"

namespace veltrane::exact {
namespace {

struct Avx2 {
    static constexpr int width = 4;
    using D = __m256d;
    using Mask = __m256d;  // all ones or all zeros per lane, as the comparisons give

    VELTRANE_EXACT_LANE_ARITHMETIC(_mm256, D)
    VELTRANE_EXACT_LANE_EXPONENT(_mm256, 256, _mm256_set1_epi64x, _mm256_srli_epi64, D, __m256i)
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D two_to(D n)
    {
        const D biased = _mm256_add_pd(n, _mm256_set1_pd(exponent_bias));
        return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(biased), 52));
    }
    static D load_floats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static Mask gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Mask ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static Mask lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Mask le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Mask bit_and(Mask a, Mask b) { return _mm256_and_pd(a, b); }
    static D select(Mask mask, D yes, D no) { return _mm256_blendv_pd(no, yes, mask); }
};

}  // namespace

void design_avx2(FilterType type, const RateFigures& rate, const float* freq,
                 const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    Kernel<Avx2>::run(type, rate, freq, bandwidth, gain, count, out);
}

void volts_avx2(const volts::PitchCap& cap, int32_t count, float* hz, float* db)
{
    VoltsKernel<Avx2>::run(cap, count, hz, db);
}

}  // namespace veltrane::exact
#endif

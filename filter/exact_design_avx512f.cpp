// Veltrane Exact's batch design on AVX-512 (the foundation instructions):
// eight double lanes a register, comparisons into mask registers. Compiled
// with -mavx512f alone; runs only where exact_units.h finds the CPU and the
// operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "exact_kernel.h"
#include "exact_lanes_x86.h"
#include "exact_volts_kernel.h"

namespace veltrane::exact {
namespace {

struct Avx512f {
    static constexpr int width = 8;
    using D = __m512d;
    using Mask = __mmask8;  // one bit a lane

    // The zero-masked forms of the conversion, the square root and the shifts
    // (every lane kept): GCC 12 warns of the plain forms' undefined source.
    static constexpr __mmask8 every_lane = 0xFF;

    VELTRANE_EXACT_LANE_ARITHMETIC(_mm512, D)
    static __m512i shift_right(__m512i a, unsigned n) { return _mm512_maskz_srli_epi64(every_lane, a, n); }
    VELTRANE_EXACT_LANE_EXPONENT(_mm512, 512, _mm512_set1_epi64, shift_right, D, __m512i)
    static D load_floats(const float* p)
    {
        return _mm512_maskz_cvtps_pd(every_lane, _mm256_loadu_ps(p));
    }
    static D sqrt(D a) { return _mm512_maskz_sqrt_pd(every_lane, a); }
    static D two_to(D n)
    {
        const D biased = _mm512_add_pd(n, _mm512_set1_pd(exponent_bias));
        return _mm512_castsi512_pd(_mm512_maskz_slli_epi64(every_lane, _mm512_castpd_si512(biased), 52));
    }
    static Mask gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static Mask ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static Mask lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static Mask le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static Mask bit_and(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    static D select(Mask mask, D yes, D no) { return _mm512_mask_blend_pd(mask, no, yes); }
};

}  // namespace

void design_avx512f(FilterType type, const RateFigures& rate, const float* freq,
                    const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    Kernel<Avx512f>::run(type, rate, freq, bandwidth, gain, count, out);
}

void volts_avx512f(const volts::PitchCap& cap, int32_t count, float* hz, float* db)
{
    VoltsKernel<Avx512f>::run(cap, count, hz, db);
}

}  // namespace veltrane::exact
#endif

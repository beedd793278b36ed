// Veltrane Exact's batch design on SSE2: two double lanes a register. Every
// x86 build has SSE2 (the DLL is built for it), so this unit needs no
// run-time check.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "exact_kernel.h"
#include "exact_lanes_x86.h"
#include "exact_volts_kernel.h"

namespace veltrane::exact {
namespace {

struct Sse2 {
    static constexpr int width = 2;
    using D = __m128d;
    using Mask = __m128d;  // all ones or all zeros per lane, as the comparisons give

    VELTRANE_EXACT_LANE_ARITHMETIC(_mm, D)
    VELTRANE_EXACT_LANE_EXPONENT(_mm, 128, _mm_set1_epi64x, _mm_srli_epi64, D, __m128i)
    static D sqrt(D a) { return _mm_sqrt_pd(a); }
    static D two_to(D n)
    {
        const D biased = _mm_add_pd(n, _mm_set1_pd(exponent_bias));
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(biased), 52));
    }
    static D load_floats(const float* p)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static Mask gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static Mask ge(D a, D b) { return _mm_cmpge_pd(a, b); }
    static Mask lt(D a, D b) { return _mm_cmplt_pd(a, b); }
    static Mask le(D a, D b) { return _mm_cmple_pd(a, b); }
    static Mask bit_and(Mask a, Mask b) { return _mm_and_pd(a, b); }
    static D select(Mask mask, D yes, D no)
    {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }
};

}  // namespace

void design_sse2(FilterType type, const RateFigures& rate, const float* freq,
                 const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    Kernel<Sse2>::run(type, rate, freq, bandwidth, gain, count, out);
}

void volts_sse2(const volts::PitchCap& cap, int32_t count, float* hz, float* db)
{
    VoltsKernel<Sse2>::run(cap, count, hz, db);
}

}  // namespace veltrane::exact
#endif

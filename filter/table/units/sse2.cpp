// The batch design on SSE2: two double lanes a register. Every x86 build has
// SSE2 (the DLL is built for it), so this unit needs no run-time check.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

struct Sse2 {
    static constexpr int width = 2;
    using D = __m128d;
    using Mask = __m128d;  // all ones or all zeros per lane, as the comparisons give
    static constexpr bool rounds_by_mask = true;
    static constexpr bool stores_coefficients = false;

    static D set(double x) { return _mm_set1_pd(x); }
    static D load_floats(const float* p)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void store_floats(D x, float* out)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(x)));
    }
    static D load(const double* p) { return _mm_load_pd(p); }
    static void store(D x, double* out) { _mm_store_pd(out, x); }
    static D to_float(D x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D div(D a, D b) { return _mm_div_pd(a, b); }
    static D sqrt(D a) { return _mm_sqrt_pd(a); }
    static D neg(D a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    static D abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    static Mask gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static Mask ge(D a, D b) { return _mm_cmpge_pd(a, b); }
    static Mask lt(D a, D b) { return _mm_cmplt_pd(a, b); }
    static Mask le(D a, D b) { return _mm_cmple_pd(a, b); }
    static Mask bit_and(Mask a, Mask b) { return _mm_and_pd(a, b); }
    static Mask bit_or(Mask a, Mask b) { return _mm_or_pd(a, b); }
    static D and_bits(D a, D b) { return _mm_and_pd(a, b); }
    static bool all(Mask a) { return _mm_movemask_pd(a) == 0x3; }
    static bool any(Mask a) { return _mm_movemask_pd(a) != 0; }
    static D select(Mask mask, D yes, D no)
    {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }
    static void truncate(D x, int32_t* out)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(x));
    }
    static D from_int(const int32_t* i)
    {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(i)));
    }
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        lo = _mm_set_pd(table[index[1]], table[index[0]]);
        hi = _mm_set_pd(table[index[1] + 1], table[index[0] + 1]);
    }
};

}  // namespace

VELTRANE_BATCH_UNIT_ENTRIES(sse2, Sse2)

}  // namespace veltrane::batch
#endif

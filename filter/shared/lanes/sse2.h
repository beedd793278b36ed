// sse2.h - the lane operations on SSE2: two double lanes a register,
// comparisons into registers of all-ones or all-zeros lanes.
//
// The operations both batch kernels build their units from
// (filter/table/kernel.h, filter/exact/kernel.h list what each reads); each
// unit's own file, compiled for SSE2, adds what its kernel needs besides.
// Every operation rounds by itself: no fused multiply-add, no reordering.
//
// Only a unit's own file includes this header, and everything here is in an
// unnamed namespace: code compiled for AVX2 must never be shared, through an
// inline function, with code that runs on a CPU without it (the same holds
// of every instruction set past the build's baseline).
#pragma once

#if !defined(__SSE2__)
#error "filter/shared/lanes/sse2.h is for files compiled with SSE2"
#endif

#include <cstdint>
#include <emmintrin.h>

namespace veltrane::lanes {
namespace {

struct Sse2 {
    static constexpr int width = 2;
    using D = __m128d;     // double lanes
    using I = __m128i;     // the same lanes as 64-bit integers
    using Mask = __m128d;  // all ones or all zeros per lane, as the comparisons give

    // Moving lanes: every lane x; aligned doubles; floats widened and narrowed.
    static D set(double x) { return _mm_set1_pd(x); }
    static D load(const double* p) { return _mm_load_pd(p); }
    static void store(D x, double* out) { _mm_store_pd(out, x); }
    static D load_floats(const float* p)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void store_floats(D x, float* out)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(x)));
    }
    // Each lane rounded to float (by MXCSR) and widened back.
    static D to_float(D x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }

    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D div(D a, D b) { return _mm_div_pd(a, b); }
    static D sqrt(D a) { return _mm_sqrt_pd(a); }
    static D neg(D a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    static D abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    static D and_bits(D a, D b) { return _mm_and_pd(a, b); }

    // Ordered comparisons: a NaN lane compares false, as in scalar code.
    static Mask gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static Mask ge(D a, D b) { return _mm_cmpge_pd(a, b); }
    static Mask lt(D a, D b) { return _mm_cmplt_pd(a, b); }
    static Mask le(D a, D b) { return _mm_cmple_pd(a, b); }
    static Mask bit_and(Mask a, Mask b) { return _mm_and_pd(a, b); }
    static Mask bit_or(Mask a, Mask b) { return _mm_or_pd(a, b); }
    static bool all(Mask a) { return _mm_movemask_pd(a) == 0x3; }
    static bool any(Mask a) { return _mm_movemask_pd(a) != 0; }
    // Per lane: mask ? yes : no.
    static D select(Mask mask, D yes, D no)
    {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }

    // To and from 32-bit integers, `width` of them: truncated toward zero; exact.
    static void truncate(D x, int32_t* out)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(x));
    }
    static D from_int(const int32_t* i)
    {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(i)));
    }

    // The lanes' bits as 64-bit integers, and back.
    static I int64s(int64_t x) { return _mm_set1_epi64x(x); }
    static I bits(D a) { return _mm_castpd_si128(a); }
    static D from_bits(I a) { return _mm_castsi128_pd(a); }
    static I and_int64(I a, I b) { return _mm_and_si128(a, b); }
    static I or_int64(I a, I b) { return _mm_or_si128(a, b); }
    template <int count>
    static I shift_left(I a) { return _mm_slli_epi64(a, count); }
    template <int count>
    static I shift_right(I a) { return _mm_srli_epi64(a, count); }
};

}  // namespace
}  // namespace veltrane::lanes

// avx512f.h - the lane operations on AVX-512 (the foundation instructions):
// eight double lanes a register, comparisons into mask registers.
//
// The operations both batch kernels build their units from
// (filter/table/kernel.h, filter/exact/kernel.h list what each reads); each
// unit's own file, compiled with -mavx512f alone (its FMA never written or
// formed: filter/CMakeLists.txt), adds what its kernel needs besides.
//
// Only a unit's own file includes this header, and everything here is in an
// unnamed namespace: code compiled for AVX2 must never be shared, through an
// inline function, with code that runs on a CPU without it (nor code compiled
// for AVX-512).
#pragma once

#if !defined(__AVX512F__)
#error "filter/shared/lanes/avx512f.h is for files compiled with -mavx512f"
#endif

#include <cstdint>
#include <immintrin.h>

namespace veltrane::lanes {
namespace {

struct Avx512f {
    static constexpr int width = 8;
    using D = __m512d;      // double lanes
    using I = __m512i;      // the same lanes as 64-bit integers
    using Mask = __mmask8;  // one bit a lane

    // The conversions, the square root and the shifts as their zero-masking
    // forms over every lane: the plain ones start from an "undefined"
    // register that GCC 12 warns about.
    static constexpr __mmask8 every_lane = 0xFF;
    // Eight floats widened, eight doubles rounded to float (by MXCSR).
    static D widen(__m256 x) { return _mm512_maskz_cvtps_pd(every_lane, x); }
    static __m256 narrow(D x) { return _mm512_maskz_cvtpd_ps(every_lane, x); }

    // Moving lanes: every lane x; aligned doubles; floats widened and narrowed.
    static D set(double x) { return _mm512_set1_pd(x); }
    static D load(const double* p) { return _mm512_load_pd(p); }
    static void store(D x, double* out) { _mm512_store_pd(out, x); }
    static D load_floats(const float* p) { return widen(_mm256_loadu_ps(p)); }
    static void store_floats(D x, float* out) { _mm256_storeu_ps(out, narrow(x)); }
    // Each lane rounded to float (by MXCSR) and widened back.
    static D to_float(D x) { return widen(narrow(x)); }

    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D div(D a, D b) { return _mm512_div_pd(a, b); }
    static D sqrt(D a) { return _mm512_maskz_sqrt_pd(every_lane, a); }
    // The bitwise operations on doubles are AVX-512DQ's; F has them on integers.
    static D neg(D a)
    {
        return _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(_mm512_set1_pd(-0.0))));
    }
    static D abs(D a) { return _mm512_abs_pd(a); }
    static D and_bits(D a, D b)
    {
        return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }

    // Ordered, quiet comparisons: a NaN lane compares false, as in scalar code.
    static Mask gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static Mask ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static Mask lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static Mask le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static Mask bit_and(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    static Mask bit_or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static bool all(Mask a) { return a == 0xFF; }
    static bool any(Mask a) { return a != 0; }
    // Per lane: mask ? yes : no.
    static D select(Mask mask, D yes, D no) { return _mm512_mask_blend_pd(mask, no, yes); }

    // To and from 32-bit integers, `width` of them: truncated toward zero; exact.
    static void truncate(D x, int32_t* out)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvttpd_epi32(every_lane, x));
    }
    static D from_int(const int32_t* i)
    {
        return _mm512_maskz_cvtepi32_pd(every_lane, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i)));
    }

    // The lanes' bits as 64-bit integers, and back.
    static I int64s(int64_t x) { return _mm512_set1_epi64(x); }
    static I bits(D a) { return _mm512_castpd_si512(a); }
    static D from_bits(I a) { return _mm512_castsi512_pd(a); }
    static I and_int64(I a, I b) { return _mm512_and_si512(a, b); }
    static I or_int64(I a, I b) { return _mm512_or_si512(a, b); }
    template <int count>
    static I shift_left(I a) { return _mm512_maskz_slli_epi64(every_lane, a, count); }
    template <int count>
    static I shift_right(I a) { return _mm512_maskz_srli_epi64(every_lane, a, count); }
};

}  // namespace
}  // namespace veltrane::lanes

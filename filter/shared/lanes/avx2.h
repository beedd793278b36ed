// avx2.h - the lane operations on AVX2: four double lanes a register,
// comparisons into registers of all-ones or all-zeros lanes.
//
// The operations both batch kernels build their units from
// (filter/table/kernel.h, filter/exact/kernel.h list what each reads); each
// unit's own file, compiled with -mavx2 alone (no FMA: filter/CMakeLists.txt),
// adds what its kernel needs besides. AVX2 rather than AVX for the 64-bit
// integer lanes.
//
// Only a unit's own file includes this header, and everything here is in an
// unnamed namespace: code compiled for AVX2 must never be shared, through an
// inline function, with code that runs on a CPU without it.
#pragma once

#if !defined(__AVX2__)
#error "filter/shared/lanes/avx2.h is for files compiled with -mavx2"
#endif

#include <cstdint>
#include <immintrin.h>

namespace veltrane::lanes {
namespace {

struct Avx2 {
    static constexpr int width = 4;
    using D = __m256d;     // double lanes
    using I = __m256i;     // the same lanes as 64-bit integers
    using Mask = __m256d;  // all ones or all zeros per lane, as the comparisons give

    // Moving lanes: every lane x; aligned doubles; floats widened and narrowed.
    static D set(double x) { return _mm256_set1_pd(x); }
    static D load(const double* p) { return _mm256_load_pd(p); }
    static void store(D x, double* out) { _mm256_store_pd(out, x); }
    static D load_floats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store_floats(D x, float* out) { _mm_storeu_ps(out, _mm256_cvtpd_ps(x)); }
    // Each lane rounded to float (by MXCSR) and widened back.
    static D to_float(D x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D neg(D a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D and_bits(D a, D b) { return _mm256_and_pd(a, b); }

    // Ordered, quiet comparisons: a NaN lane compares false, as in scalar code.
    static Mask gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Mask ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static Mask lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Mask le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Mask bit_and(Mask a, Mask b) { return _mm256_and_pd(a, b); }
    static Mask bit_or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    static bool all(Mask a) { return _mm256_movemask_pd(a) == 0xF; }
    static bool any(Mask a) { return _mm256_movemask_pd(a) != 0; }
    // Per lane: mask ? yes : no.
    static D select(Mask mask, D yes, D no) { return _mm256_blendv_pd(no, yes, mask); }

    // To and from 32-bit integers, `width` of them: truncated toward zero; exact.
    static void truncate(D x, int32_t* out)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(x));
    }
    static D from_int(const int32_t* i)
    {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(i)));
    }

    // The lanes' bits as 64-bit integers, and back.
    static I int64s(int64_t x) { return _mm256_set1_epi64x(x); }
    static I bits(D a) { return _mm256_castpd_si256(a); }
    static D from_bits(I a) { return _mm256_castsi256_pd(a); }
    static I and_int64(I a, I b) { return _mm256_and_si256(a, b); }
    static I or_int64(I a, I b) { return _mm256_or_si256(a, b); }
    template <int count>
    static I shift_left(I a) { return _mm256_slli_epi64(a, count); }
    template <int count>
    static I shift_right(I a) { return _mm256_srli_epi64(a, count); }
};

}  // namespace
}  // namespace veltrane::lanes

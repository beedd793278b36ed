// The batch design on AVX2: four double lanes a register. This file alone is
// compiled for AVX2 (without FMA: every product and sum rounds on its own, as
// in the one-lane unit), and runs only where its row in filter/table/units.h found
// AVX2.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

struct Avx2 {
    static constexpr int width = 4;
    using D = __m256d;
    using Mask = __m256d;  // all ones or all zeros per lane, as the comparisons give
    static constexpr bool rounds_by_mask = true;
    static constexpr bool stores_coefficients = false;  // shuffling four designs cost more than the copy

    static D set(double x) { return _mm256_set1_pd(x); }
    static D load_floats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store_floats(D x, float* out) { _mm_storeu_ps(out, _mm256_cvtpd_ps(x)); }
    static D load(const double* p) { return _mm256_load_pd(p); }
    static void store(D x, double* out) { _mm256_store_pd(out, x); }
    static D to_float(D x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D neg(D a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    // Ordered, quiet comparisons: a NaN lane compares false, as in scalar code.
    static Mask gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Mask ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static Mask lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Mask le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Mask bit_and(Mask a, Mask b) { return _mm256_and_pd(a, b); }
    static Mask bit_or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    static D and_bits(D a, D b) { return _mm256_and_pd(a, b); }
    static bool all(Mask a) { return _mm256_movemask_pd(a) == 0xF; }
    static bool any(Mask a) { return _mm256_movemask_pd(a) != 0; }
    static D select(Mask mask, D yes, D no) { return _mm256_blendv_pd(no, yes, mask); }
    static void truncate(D x, int32_t* out)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(x));
    }
    static D from_int(const int32_t* i)
    {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(i)));
    }
    // Each lane's two elements, index[l] and index[l] + 1, as one 64-bit load,
    // the four pairs then split into the two (AVX2's gather is slower than
    // loads on the AMD cores we measured).
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        auto pair = [table](int32_t i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i));
        };
        const __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[0]), pair(index[1])));
        const __m128 second = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[2]), pair(index[3])));
        lo = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        hi = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

}  // namespace

VELTRANE_BATCH_UNIT_ENTRIES(avx2, Avx2)

}  // namespace veltrane::batch
#endif

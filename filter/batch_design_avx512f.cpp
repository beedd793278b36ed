// The batch design on AVX-512: eight double lanes a register, comparisons into
// mask registers. This file alone is compiled for AVX-512F (its instructions
// only; no fused multiply-add is ever written or contracted: every product and
// sum rounds on its own, as in the one-lane unit), and runs only where its row
// in batch_units.h found AVX-512F and the operating system's support of its
// registers.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "batch_kernel.h"

namespace veltrane::batch {
namespace {

struct Avx512f {
    static constexpr int width = 8;
    using D = __m512d;
    using Mask = __mmask8;  // one bit a lane
    static constexpr bool rounds_by_mask = true;

    // The conversions as their zero-masking forms over every lane: the plain
    // ones (and the square root) start from an "undefined" register that GCC
    // 12 warns about.
    static constexpr __mmask8 every_lane = 0xFF;
    static D widen(__m256 x) { return _mm512_maskz_cvtps_pd(every_lane, x); }
    static __m256 narrow(D x) { return _mm512_maskz_cvtpd_ps(every_lane, x); }

    static D set(double x) { return _mm512_set1_pd(x); }
    static D load_floats(const float* p) { return widen(_mm256_loadu_ps(p)); }
    static void store_floats(D x, float* out) { _mm256_storeu_ps(out, narrow(x)); }
    static D load(const double* p) { return _mm512_load_pd(p); }
    static void store(D x, double* out) { _mm512_store_pd(out, x); }
    static D to_float(D x) { return widen(narrow(x)); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D div(D a, D b) { return _mm512_div_pd(a, b); }
    static D sqrt(D a) { return _mm512_maskz_sqrt_pd(every_lane, a); }
    // The bitwise operations on doubles are AVX-512DQ's; F has them on integers.
    static D and_bits(D a, D b)
    {
        return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    static D neg(D a)
    {
        return _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(_mm512_set1_pd(-0.0))));
    }
    static D abs(D a) { return _mm512_abs_pd(a); }
    // Ordered, quiet comparisons: a NaN lane compares false, as in scalar code.
    static Mask gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static Mask ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static Mask lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static Mask le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static Mask bit_and(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    static Mask bit_or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static bool all(Mask a) { return a == 0xFF; }
    static bool any(Mask a) { return a != 0; }
    static D select(Mask mask, D yes, D no) { return _mm512_mask_blend_pd(mask, no, yes); }
    static void truncate(D x, int32_t* out)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvttpd_epi32(every_lane, x));
    }
    static D from_int(const int32_t* i)
    {
        return _mm512_maskz_cvtepi32_pd(every_lane, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i)));
    }
    // Each lane's two elements, index[l] and index[l] + 1, as one 64-bit
    // gather (the first in the low half), split into the two.
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
        const __m512i pairs = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), every_lane, lanes, table, 4);
        lo = widen(_mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(every_lane, pairs)));
        hi = widen(_mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(every_lane, _mm512_maskz_srli_epi64(every_lane, pairs, 32))));
    }
};

}  // namespace

VELTRANE_BATCH_UNIT_ENTRIES(avx512f, Avx512f)

}  // namespace veltrane::batch
#endif

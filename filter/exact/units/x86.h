// filter/exact/units/x86.h - the x86 unit of Veltrane Exact that the including file
// is compiled for: AVX-512 (eight double lanes, comparisons into mask
// registers) under -mavx512f, AVX2 (four) under -mavx2, SSE2 (two) otherwise.
// Its traits (filter/exact/kernel.h lists them) and its entries, the kernel over
// these lanes, named by the instruction set (avx512f_entries, avx2_entries,
// sse2_entries: filter/exact/units.h). Each unit file, exact_design_<isa>.cpp, is
// this header compiled for its instruction set, and nothing else includes it.
// Most operations are the same intrinsic at every width but for its prefix
// (and the register's width in integer names): those are written once below.
//
// The traits are in an unnamed namespace, as the kernel is: code compiled for
// AVX2 must never be shared, through an inline function, with code that runs
// on a CPU without it.
#pragma once

#include <cstdint>
#include <immintrin.h>

#include "filter/exact/entries.h"
#include "filter/exact/kernel.h"

#define VELTRANE_EXACT_JOIN2(a, b, c) a##b##c
#define VELTRANE_EXACT_JOIN(a, b, c) VELTRANE_EXACT_JOIN2(a, b, c)

#if defined(__AVX512F__)
#define VELTRANE_EXACT_PREFIX _mm512_
#define VELTRANE_EXACT_BITS 512
#define VELTRANE_EXACT_ENTRIES avx512f_entries
#elif defined(__AVX2__)
#define VELTRANE_EXACT_PREFIX _mm256_
#define VELTRANE_EXACT_BITS 256
#define VELTRANE_EXACT_ENTRIES avx2_entries
#else
#define VELTRANE_EXACT_PREFIX _mm_
#define VELTRANE_EXACT_BITS 128
#define VELTRANE_EXACT_ENTRIES sse2_entries
#endif
// _mm256_add_pd from add_pd; _mm256_or_si256 from or_si.
#define VELTRANE_EXACT_OP(name) VELTRANE_EXACT_JOIN(VELTRANE_EXACT_PREFIX, name, )
#define VELTRANE_EXACT_OP_BITS(name) VELTRANE_EXACT_JOIN(VELTRANE_EXACT_PREFIX, name, VELTRANE_EXACT_BITS)

namespace veltrane::exact {
namespace {

struct Lanes {
#if defined(__AVX512F__)
    static constexpr int width = 8;
    using D = __m512d;
    using I = __m512i;
    using Mask = __mmask8;  // one bit a lane
    // The zero-masked forms of the conversion, the square root and the shifts
    // keep every lane: GCC 12 warns of the plain forms' undefined source.
    static constexpr __mmask8 every_lane = 0xFF;
    static D load_floats(const float* p) { return _mm512_maskz_cvtps_pd(every_lane, _mm256_loadu_ps(p)); }
    static I int64s(int64_t x) { return _mm512_set1_epi64(x); }
    template <int predicate>
    static Mask compare(D a, D b) { return _mm512_cmp_pd_mask(a, b, predicate); }
    static Mask bit_and(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    static D select(Mask mask, D yes, D no) { return _mm512_mask_blend_pd(mask, no, yes); }
    static D sqrt(D a) { return _mm512_maskz_sqrt_pd(every_lane, a); }
    static I shift_left(I a) { return _mm512_maskz_slli_epi64(every_lane, a, 52); }
    static I shift_right(I a) { return _mm512_maskz_srli_epi64(every_lane, a, 52); }
#else
#if defined(__AVX2__)
    static constexpr int width = 4;
    using D = __m256d;
    using I = __m256i;
    using Mask = __m256d;  // all ones or all zeros per lane, as the comparisons give
    static D load_floats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static I int64s(int64_t x) { return _mm256_set1_epi64x(x); }
    template <int predicate>
    static Mask compare(D a, D b) { return _mm256_cmp_pd(a, b, predicate); }
    static D select(Mask mask, D yes, D no) { return _mm256_blendv_pd(no, yes, mask); }
#else
    static constexpr int width = 2;
    using D = __m128d;
    using I = __m128i;
    using Mask = __m128d;  // all ones or all zeros per lane, as the comparisons give
    static D load_floats(const float* p)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static I int64s(int64_t x) { return _mm_set1_epi64x(x); }
    // SSE2 has a comparison a predicate; the predicates are AVX's names.
    // (A template parameter, as the AVX forms need a constant.)
    template <int predicate>
    static Mask compare(D a, D b)
    {
        if constexpr (predicate == _CMP_GT_OQ)
            return _mm_cmpgt_pd(a, b);
        else if constexpr (predicate == _CMP_GE_OQ)
            return _mm_cmpge_pd(a, b);
        else if constexpr (predicate == _CMP_LT_OQ)
            return _mm_cmplt_pd(a, b);
        else
            return _mm_cmple_pd(a, b);
    }
    static D select(Mask mask, D yes, D no)
    {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }
#endif
    static Mask bit_and(Mask a, Mask b) { return VELTRANE_EXACT_OP(and_pd)(a, b); }
    static D sqrt(D a) { return VELTRANE_EXACT_OP(sqrt_pd)(a); }
    static I shift_left(I a) { return VELTRANE_EXACT_OP(slli_epi64)(a, 52); }
    static I shift_right(I a) { return VELTRANE_EXACT_OP(srli_epi64)(a, 52); }
#endif

    static D set(double x) { return VELTRANE_EXACT_OP(set1_pd)(x); }
    static void store(D x, double* out) { VELTRANE_EXACT_OP(store_pd)(out, x); }
    static D add(D a, D b) { return VELTRANE_EXACT_OP(add_pd)(a, b); }
    static D sub(D a, D b) { return VELTRANE_EXACT_OP(sub_pd)(a, b); }
    static D mul(D a, D b) { return VELTRANE_EXACT_OP(mul_pd)(a, b); }
    static D div(D a, D b) { return VELTRANE_EXACT_OP(div_pd)(a, b); }
    // Ordered comparisons: a NaN lane compares false.
    static Mask gt(D a, D b) { return compare<_CMP_GT_OQ>(a, b); }
    static Mask ge(D a, D b) { return compare<_CMP_GE_OQ>(a, b); }
    static Mask lt(D a, D b) { return compare<_CMP_LT_OQ>(a, b); }
    static Mask le(D a, D b) { return compare<_CMP_LE_OQ>(a, b); }

    static I bits(D a) { return VELTRANE_EXACT_OP_BITS(castpd_si)(a); }
    static D from_bits(I a) { return VELTRANE_EXACT_JOIN(VELTRANE_EXACT_OP_BITS(castsi), _pd, )(a); }
    static I or_bits(I a, I b) { return VELTRANE_EXACT_OP_BITS(or_si)(a, b); }
    static I and_bits(I a, I b) { return VELTRANE_EXACT_OP_BITS(and_si)(a, b); }

    static constexpr double exponent_bias = 4503599627371519.0;  // 2^52 + 1023

    // 2^n for lanes holding whole numbers n in [-1022, 1023]: the low bits of
    // n + 2^52 + 1023 are n + 1023, shifted into the exponent field.
    static D two_to(D n) { return from_bits(shift_left(bits(add(n, set(exponent_bias))))); }

    // x = m 2^e, m in [1, 2), for lanes holding positive, normal, finite x:
    // the exponent field shifted down, given the bits of 2^52, is 2^52 + the
    // biased exponent, from which the bias is subtracted exactly.
    static void split_exponent(D x, D& m, D& e)
    {
        e = sub(from_bits(or_bits(shift_right(bits(x)), int64s(0x4330000000000000))), set(exponent_bias));
        m = from_bits(or_bits(and_bits(bits(x), int64s(0x000FFFFFFFFFFFFF)), int64s(0x3FF0000000000000)));
    }
};

// Two registers of a unit as one of twice its width, each operation done on
// both: a design is one long chain of dependent steps (the polynomials, the
// divisions), and independent chains side by side keep the processor busy
// where one leaves it waiting. Every lane computes as it does in the unit
// itself: the same bits.
template <class Unit>
struct Paired {
    static constexpr int width = 2 * Unit::width;
    struct D {
        typename Unit::D low, high;
    };
    struct Mask {
        typename Unit::Mask low, high;
    };
    static D set(double x) { return {Unit::set(x), Unit::set(x)}; }
    static D load_floats(const float* p)
    {
        return {Unit::load_floats(p), Unit::load_floats(p + Unit::width)};
    }
    static void store(D x, double* out)
    {
        Unit::store(x.low, out);
        Unit::store(x.high, out + Unit::width);
    }
#define VELTRANE_EXACT_PAIRED(name, Result) \
    static Result name(D a, D b) { return {Unit::name(a.low, b.low), Unit::name(a.high, b.high)}; }
    VELTRANE_EXACT_PAIRED(add, D)
    VELTRANE_EXACT_PAIRED(sub, D)
    VELTRANE_EXACT_PAIRED(mul, D)
    VELTRANE_EXACT_PAIRED(div, D)
    VELTRANE_EXACT_PAIRED(gt, Mask)
    VELTRANE_EXACT_PAIRED(ge, Mask)
    VELTRANE_EXACT_PAIRED(lt, Mask)
    VELTRANE_EXACT_PAIRED(le, Mask)
#undef VELTRANE_EXACT_PAIRED
    static D sqrt(D a) { return {Unit::sqrt(a.low), Unit::sqrt(a.high)}; }
    static D two_to(D n) { return {Unit::two_to(n.low), Unit::two_to(n.high)}; }
    static Mask bit_and(Mask a, Mask b)
    {
        return {Unit::bit_and(a.low, b.low), Unit::bit_and(a.high, b.high)};
    }
    static D select(Mask m, D yes, D no)
    {
        return {Unit::select(m.low, yes.low, no.low), Unit::select(m.high, yes.high, no.high)};
    }
    static void split_exponent(D x, D& m, D& e)
    {
        Unit::split_exponent(x.low, m.low, e.low);
        Unit::split_exponent(x.high, m.high, e.high);
    }
};

// Four registers side by side: measured on AVX-512, AVX2 and SSE2 natively
// and in the 32-bit DLL, four chains ran the moving designs 1.5 to 2.2 times
// as fast as one, and eight no faster than four.
using Unit = Paired<Paired<Lanes>>;

}  // namespace

extern const Entries VELTRANE_EXACT_ENTRIES;  // filter/exact/units.h
const Entries VELTRANE_EXACT_ENTRIES{&Kernel<Unit>::run, &Kernel<Unit>::map_volts};

}  // namespace veltrane::exact

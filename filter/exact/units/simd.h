// simd.h - Veltrane Exact's SIMD unit over one instruction set's lanes
// (filter/shared/lanes/<isa>.h): the lanes' operations, the powers of two and
// exponents the elementary functions build on (filter/exact/elementary.h),
// and four registers side by side. Each SIMD unit's file,
// filter/exact/units/<isa>.cpp, compiled for its instruction set, runs the
// kernel over SimdUnit<its lanes>; nothing else includes this header.
//
// Everything here is in an unnamed namespace, as the kernel is: code compiled
// for AVX2 must never be shared, through an inline function, with code that
// runs on a CPU without it.
#pragma once

#include <cstdint>

#include "filter/shared/design.h"

namespace veltrane::exact {
namespace {

// The lanes, and the exponent field's arithmetic on their 64-bit integers.
template <class Lanes>
struct WithExponents : Lanes {
    using L = Lanes;
    using D = typename L::D;

    static constexpr double exponent_bias = 4503599627371519.0;  // 2^52 + 1023

    // The first `designs` designs of k (lane l design l), in columns and
    // then design by design.
    static void store_designs(const D (&k)[5], Coefficients* out, int32_t designs)
    {
        alignas(alignof(D)) double c[5][L::width];
        for (int j = 0; j < 5; ++j)
            L::store(k[j], c[j]);
        for (int32_t l = 0; l < designs; ++l)
            out[l] = Coefficients{c[0][l], c[1][l], c[2][l], c[3][l], c[4][l]};
    }

    // 2^n for lanes holding whole numbers n in [-1022, 1023]: the low bits of
    // n + 2^52 + 1023 are n + 1023, shifted into the exponent field.
    static D two_to(D n)
    {
        return L::from_bits(L::template shift_left<52>(L::bits(L::add(n, L::set(exponent_bias)))));
    }

    // x = m 2^e, m in [1, 2), for lanes holding positive, normal, finite x:
    // the exponent field shifted down, given the bits of 2^52, is 2^52 + the
    // biased exponent, from which the bias is subtracted exactly.
    static void split_exponent(D x, D& m, D& e)
    {
        const auto exponent = L::template shift_right<52>(L::bits(x));
        e = L::sub(L::from_bits(L::or_int64(exponent, L::int64s(0x4330000000000000))), L::set(exponent_bias));
        m = L::from_bits(L::or_int64(L::and_int64(L::bits(x), L::int64s(0x000FFFFFFFFFFFFF)),
                                     L::int64s(0x3FF0000000000000)));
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
    static void store_designs(const D (&k)[5], Coefficients* out, int32_t designs)
    {
        const typename Unit::D low[5] = {k[0].low, k[1].low, k[2].low, k[3].low, k[4].low};
        Unit::store_designs(low, out, designs < Unit::width ? designs : Unit::width);
        if (designs > Unit::width) {
            const typename Unit::D high[5] = {k[0].high, k[1].high, k[2].high, k[3].high, k[4].high};
            Unit::store_designs(high, out + Unit::width, designs - Unit::width);
        }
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
    static bool all(Mask m) { return Unit::all(m.low) && Unit::all(m.high); }
    static bool any(Mask m) { return Unit::any(m.low) || Unit::any(m.high); }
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
template <class Lanes>
using SimdUnit = Paired<Paired<WithExponents<Lanes>>>;
// The same over a unit's own base (its lanes with exponents and more).
template <class Base>
using SimdUnitOf = Paired<Paired<Base>>;

}  // namespace
}  // namespace veltrane::exact

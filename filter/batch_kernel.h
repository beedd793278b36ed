// batch_kernel.h - Veltrane's design, written once over a unit's operations.
//
// The cookbook forms with the table reads and the truncating roundings, as
// every lane of a unit computes them. Included by one source file per unit,
// each compiled for its unit and giving `Unit` (the unit table is
// batch_units.h): design.cpp's one-lane unit, plain scalar code, which is
// Veltrane's `design` itself and the batch design's fallback; the SIMD units
// (batch_design_sse2.cpp, batch_design_avx2.cpp), whose every lane gives the
// one-lane unit's bits.
//
// What a unit gives (its traits):
//   width             double lanes a register
//   D                 a register: `width` doubles
//   Mask              `width` yes-or-no lanes, what the comparisons give:
//                     the register itself for SSE2 and AVX2, a bool for the
//                     one-lane unit (a mask register for an AVX-512 unit)
//   set, load, store, load_floats, store_floats      moving lanes
//   to_float          each lane rounded to float (by MXCSR, so toward zero
//                     under the truncating word) and widened back
//   add, sub, mul, div, sqrt, neg, abs               lane by lane, each
//                     rounded by itself (no fused multiply-add)
//   gt, ge, lt, le    ordered comparisons (a NaN lane compares false) -> Mask
//   bit_and           Mask and Mask -> Mask
//   all               whether every lane of a Mask is set (for fast paths
//                     that give the same bits as the general one)
//   select            per lane: mask ? yes : no, between lanes that hold
//                     floats (every select here does; the one-lane unit
//                     chooses in single precision)
//   truncate, from_int, gather_pair                  the table reads' indices
// Each lane holds a float widened to double, exactly as the design's double
// expressions see their float operands.
//
// This header is meant for exactly those files and defines everything in an
// unnamed namespace: code compiled for AVX2 must never be shared, through an
// inline function, with code that runs on a CPU without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "batch_design.h"
#include "design.h"
#include "tables.h"

namespace veltrane::batch {
namespace {

// `capacity`: the most designs one run takes (a multiple of the width).
template <class Unit, int32_t capacity = max_designs>
struct Kernel {
    using D = typename Unit::D;
    using Mask = typename Unit::Mask;
    static constexpr int width = Unit::width;
    static_assert(capacity % width == 0, "whole registers");
    // The work arrays hold whole registers, aligned as the unit's registers are.
    static constexpr size_t align = alignof(D);

    static D k(double x) { return Unit::set(x); }

    // One table read per lane (the caller keeps every lane's segment in
    // bounds): table[i] + (table[i+1] - table[i]) * frac, with i = trunc(segment)
    // and frac = position - i rounded to float. `read` is the usual read, the
    // segment the position's own; `amplitude` extends its table's end segments.
    static D read_segment(const float* table, D segment, D position)
    {
        alignas(align) int32_t index[width];
        Unit::truncate(segment, index);
#if defined(VELTRANE_CHECKED_TABLES)
        for (int l = 0; l < width; ++l) {
            if (index[l] < 0 || index[l] > table_length(table) - 2)
                table_read_out_of_bounds(table, index[l]);
        }
#endif
        const D frac = Unit::to_float(Unit::sub(position, Unit::from_int(index)));
        D lo, hi;
        Unit::gather_pair(table, index, lo, hi);
        return Unit::to_float(Unit::add(lo, Unit::mul(Unit::sub(hi, lo), frac)));
    }

    static D read(const float* table, D position) { return read_segment(table, position, position); }

    // A of `gain` dB: the position in the table held at -1 and 799, where its
    // first and last segments reach, those two segments extended past the
    // table (frac -1 and 1), which keeps A finite and monotonic in the gain; a
    // NaN gain reads element 400 (0 dB).
    static D amplitude(D gain)
    {
        const D d = Unit::to_float(Unit::add(Unit::mul(gain, k(10.0)), k(db_to_a_zero_db)));
        const D below = k(-1.0);
        const D top = k(db_to_a_length - 1);
        const Mask inside = Unit::bit_and(Unit::gt(d, below), Unit::lt(d, top));
        // Every lane inside, the usual case: a plain read at d. Otherwise the
        // lanes at or past either end, and NaN ones (element 400, fraction 0).
        D segment = d;
        D position = d;
        if (!Unit::all(inside)) {
            const Mask above = Unit::ge(d, top);
            const Mask under = Unit::le(d, below);
            const D zero_db = k(db_to_a_zero_db);
            const D held = Unit::select(above, top, Unit::select(under, below, zero_db));
            const D end = Unit::select(above, k(db_to_a_length - 2), Unit::select(under, k(0.0), zero_db));
            segment = Unit::select(inside, d, end);
            position = Unit::select(inside, d, held);
        }
        return read_segment(db_to_a_table, segment, position);
    }

    // The designs run in phases, each a loop over all registers of the batch
    // whose iterations do not depend on each other: a design is a long chain
    // of dependent steps (each rounding to float alone takes two conversions
    // of several cycles), and short loop bodies let the processor work on
    // several registers' chains at once. Intermediates live in these arrays.
    struct Work {
        alignas(align) float freq[capacity], bandwidth[capacity], gain[capacity];
        alignas(align) double w0[capacity], s[capacity], c[capacity];
        alignas(align) double alpha[capacity], a[capacity];
        alignas(align) float k0[capacity], k1[capacity], k2[capacity];
        alignas(align) float k3[capacity], k4[capacity];
    };

    // Limits, w0, the sine and the cosine.
    static void trigonometry(Work& w, const RateFigures& rate, int lanes)
    {
        const D zero = k(0.0);
        const D nyquist = k(rate.nyquist);
        const D below_nyquist = Unit::to_float(Unit::sub(nyquist, k(1.0)));
        const D radians_per_hz = k(rate.radians_per_hz);
        for (int i = 0; i < lanes; i += width) {
            D freq = Unit::load_floats(w.freq + i);
            freq = Unit::select(Unit::gt(freq, zero),
                                Unit::select(Unit::lt(freq, nyquist), freq, below_nyquist),
                                k(0.000001f));
            const D w0 = Unit::to_float(Unit::mul(freq, radians_per_hz));
            const D p = Unit::to_float(Unit::mul(w0, k(sine_table_scale)));
            const D q = Unit::to_float(Unit::add(k(cosine_index_offset), p));
            Unit::store(w0, w.w0 + i);
            Unit::store(read(sine_table, p), w.s + i);
            Unit::store(read(sine_table, q), w.c + i);
        }
    }

    // The bandwidth term, its hyperbolic sine and alpha (the types that read
    // the bandwidth).
    static void bandwidth_term(Work& w, int lanes)
    {
        const D zero = k(0.0);
        const D limit = k(sinh_argument_limit);
        for (int i = 0; i < lanes; i += width) {
            D bandwidth = Unit::load_floats(w.bandwidth + i);
            bandwidth = Unit::select(Unit::gt(bandwidth, zero),
                                     Unit::select(Unit::gt(bandwidth, k(20.0)), k(20.0), bandwidth),
                                     k(0.000001f));
            const D s = Unit::load(w.s + i);
            const Mask sine_positive = Unit::gt(s, zero);
            D term = Unit::to_float(
                Unit::div(Unit::mul(Unit::mul(k(half_ln2), bandwidth), Unit::load(w.w0 + i)), s));
            term = Unit::select(Unit::gt(term, limit), limit, term);
            term = Unit::select(sine_positive, term, zero);
            const D h = Unit::to_float(Unit::mul(term, k(sinh_table_scale)));
            const D sh = read(sinh_table, h);
            Unit::store(Unit::select(sine_positive, Unit::to_float(Unit::mul(s, sh)), zero),
                        w.alpha + i);
        }
    }

    // A of every gain (the types that read the gain).
    static void amplitudes(Work& w, int lanes)
    {
        for (int i = 0; i < lanes; i += width)
            Unit::store(amplitude(Unit::load_floats(w.gain + i)), w.a + i);
    }

    // The five coefficients of one register: `form` gives the unnormalised
    // ones and the denominator; they are normalised and stored as floats.
    template <class Form>
    static void coefficients(Work& w, int lanes, Form form)
    {
        const D one = k(1.0);
        const D zero = k(0.0);
        const D smallest_normal = k(1.17549435082228750797e-38);
        for (int i = 0; i < lanes; i += width) {
            D a0, a1, a2, b1, b2, denominator;
            form(i, a0, a1, a2, b1, b2, denominator);
            // A zero or subnormal normaliser silences the section until the next design.
            D n = Unit::to_float(Unit::div(one, denominator));
            n = Unit::select(Unit::lt(Unit::abs(n), smallest_normal), zero, n);
            Unit::store_floats(Unit::mul(a0, n), w.k0 + i);
            Unit::store_floats(Unit::mul(a1, n), w.k1 + i);
            Unit::store_floats(Unit::mul(a2, n), w.k2 + i);
            Unit::store_floats(Unit::mul(b1, n), w.k3 + i);
            Unit::store_floats(Unit::mul(b2, n), w.k4 + i);
        }
    }

    // LP, HP, BP and Notch share the denominator s^2 + s/Q + 1: b1 = -2c,
    // b2 = 1 - alpha, D = 1 + alpha; `numerator` gives a0, a1, a2 from c and alpha.
    template <class Numerator>
    static void all_pole(Work& w, int lanes, Numerator numerator)
    {
        const D one = k(1.0);
        coefficients(w, lanes, [&](int i, D& a0, D& a1, D& a2, D& b1, D& b2, D& den) {
            const D c = Unit::load(w.c + i);
            const D alpha = Unit::load(w.alpha + i);
            numerator(c, alpha, a0, a1, a2);
            b1 = Unit::to_float(Unit::mul(k(-2.0), c));
            b2 = Unit::to_float(Unit::sub(one, alpha));
            den = Unit::add(one, alpha);
        });
    }

    static void forms(Work& w, FilterType type, int lanes)
    {
        const D one = k(1.0);
        const D two = k(2.0);
        const D minus_two = k(-2.0);
        switch (type) {
        case FilterType::lp:
            all_pole(w, lanes, [&](D c, D, D& a0, D& a1, D& a2) {
                const D one_minus_c = Unit::sub(one, c);
                a0 = Unit::to_float(Unit::mul(one_minus_c, k(0.5)));
                a1 = Unit::to_float(one_minus_c);
                a2 = a0;
            });
            break;
        case FilterType::hp:
            all_pole(w, lanes, [&](D c, D, D& a0, D& a1, D& a2) {
                a0 = Unit::to_float(Unit::mul(Unit::add(one, c), k(0.5)));
                a1 = Unit::to_float(Unit::sub(k(-1.0), c));
                a2 = a0;
            });
            break;
        case FilterType::bp:
            all_pole(w, lanes, [&](D, D alpha, D& a0, D& a1, D& a2) {
                a0 = alpha;
                a1 = k(0.0);
                a2 = Unit::neg(alpha);  // exact, and -0.0 for a zero alpha
            });
            break;
        case FilterType::notch:
            all_pole(w, lanes, [&](D c, D, D& a0, D& a1, D& a2) {
                a0 = one;
                a1 = Unit::to_float(Unit::mul(minus_two, c));
                a2 = one;
            });
            break;
        case FilterType::eq_peak:
            coefficients(w, lanes, [&](int i, D& a0, D& a1, D& a2, D& b1, D& b2, D& den) {
                const D c = Unit::load(w.c + i);
                const D alpha = Unit::load(w.alpha + i);
                const D a = Unit::load(w.a + i);
                const D alpha_times_a = Unit::mul(alpha, a);
                const D alpha_over_a = Unit::to_float(Unit::div(alpha, a));
                a0 = Unit::to_float(Unit::add(one, alpha_times_a));
                a1 = Unit::to_float(Unit::mul(minus_two, c));
                a2 = Unit::to_float(Unit::sub(one, alpha_times_a));
                b1 = a1;
                b2 = Unit::to_float(Unit::sub(one, alpha_over_a));
                den = Unit::add(one, alpha_over_a);
            });
            break;
        case FilterType::low_shelf:
        case FilterType::high_shelf: {
            const bool low = type == FilterType::low_shelf;
            coefficients(w, lanes, [&](int i, D& a0, D& a1, D& a2, D& b1, D& b2, D& den) {
                const D c = Unit::load(w.c + i);
                const D a = Unit::load(w.a + i);
                const D beta = Unit::to_float(Unit::mul(Unit::sqrt(Unit::add(a, a)), Unit::load(w.s + i)));
                const D am1 = Unit::to_float(Unit::sub(a, one));
                const D ap1 = Unit::to_float(Unit::add(a, one));
                const D am1c = Unit::to_float(Unit::mul(am1, c));
                const D ap1c = Unit::to_float(Unit::mul(ap1, c));
                // The high shelf is the low one with the sign of (A - 1) c and of
                // the odd coefficients' inner sums turned round.
                const D head = low ? Unit::sub(ap1, am1c) : Unit::add(ap1, am1c);
                const D tail = low ? Unit::add(ap1, am1c) : Unit::sub(ap1, am1c);
                a0 = Unit::to_float(Unit::mul(a, Unit::add(head, beta)));
                a1 = low ? Unit::to_float(Unit::mul(Unit::mul(two, a), Unit::sub(am1, ap1c)))
                         : Unit::to_float(Unit::mul(Unit::mul(minus_two, a), Unit::add(am1, ap1c)));
                a2 = Unit::to_float(Unit::mul(a, Unit::sub(head, beta)));
                b1 = low ? Unit::to_float(Unit::mul(minus_two, Unit::add(am1, ap1c)))
                         : Unit::to_float(Unit::mul(two, Unit::sub(am1, ap1c)));
                b2 = Unit::to_float(Unit::sub(tail, beta));
                den = Unit::add(tail, beta);
            });
            break;
        }
        default:  // "Custom" and items past the table design nothing: zeros
            for (int i = 0; i < lanes; ++i)
                w.k0[i] = w.k1[i] = w.k2[i] = w.k3[i] = w.k4[i] = 0.0f;
            break;
        }
    }

    // count designs (0 .. capacity); a type that is not designed (is_designed)
    // gives zeros. The last register is padded with a harmless design. The
    // filter types' table says which phases a type needs: alpha where it
    // reads the bandwidth, A where it reads the gain (otherwise 0 and 1, which
    // no form of such a type reads).
    [[gnu::always_inline]] static void run(FilterType type, const RateFigures& rate,
                                           const float* freq, const float* bandwidth,
                                           const float* gain, int32_t count, Coefficients* out)
    {
        Work w;
        const int lanes = (count + width - 1) / width * width;
        for (int i = 0; i < lanes; ++i) {
            const bool real = i < count;
            w.freq[i] = real ? freq[i] : 1000.0f;
            w.bandwidth[i] = real ? bandwidth[i] : 1.0f;
            w.gain[i] = real ? gain[i] : 0.0f;
        }
        trigonometry(w, rate, lanes);
        if (reads_bandwidth(type)) {
            bandwidth_term(w, lanes);
        } else {
            for (int i = 0; i < lanes; ++i)
                w.alpha[i] = 0.0;
        }
        if (reads_gain(type)) {
            amplitudes(w, lanes);
        } else {
            for (int i = 0; i < lanes; ++i)
                w.a[i] = 1.0;
        }
        forms(w, type, lanes);
        for (int i = 0; i < count; ++i)
            out[i] = Coefficients{w.k0[i], w.k1[i], w.k2[i], w.k3[i], w.k4[i]};
    }
};

}  // namespace
}  // namespace veltrane::batch

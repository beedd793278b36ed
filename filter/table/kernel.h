// kernel.h - Veltrane's design, written once over a unit's operations.
//
// The cookbook forms with the table reads and the truncating roundings, as
// every lane of a unit computes them. Included by one source file per unit,
// each compiled for its unit and giving `Unit` (the unit table is
// filter/table/units.h): filter/table/design.cpp's one-lane unit, plain
// scalar code, which is Veltrane's `design` itself and the batch design's
// fallback; the SIMD units (filter/table/units/<isa>.cpp: their instruction
// set's lanes, filter/shared/lanes/<isa>.h, and what this kernel needs
// besides), whose every lane gives the one-lane unit's bits; each defines its
// entries (filter/table/entries.h) as runs of the kernel. The Fast routines'
// 0-10 V mapping of a frame's samples runs in the lanes too (map_volts). How
// to add a unit: CONTRIBUTING.md, Adding a batch unit.
//
// What a unit gives (its traits):
//   width             double lanes a register
//   D                 a register: `width` doubles
//   Mask              `width` yes-or-no lanes, what the comparisons give:
//                     the register itself for SSE2 and AVX2, an __mmask8
//                     for AVX-512F, a bool for the one-lane unit; a Mask
//                     value-initialised ({}) has no lane set
//   set, load, store, load_floats, store_floats      moving lanes
//   stores_coefficients  whether the unit stores a register's designs itself:
//     store_coefficients  k0 .. k4 of `width` designs (lane l design l), the
//                     first `designs` of them stored to out[0 .. designs) as
//                     floats; where a unit has none, the kernel gathers the
//                     coefficients in columns and copies them design by design
//   to_float          each lane rounded to float (by MXCSR, so toward zero
//                     under the truncating word) and widened back
//   rounds_by_mask    whether the kernel rounds by mask on this unit (below);
//                     the SIMD units do, and give besides:
//     and_bits        the bitwise AND of two registers
//     bit_or, any     Mask or Mask -> Mask; whether any lane of a Mask is set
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
//   loads_segments    whether the unit reads the tables' segments in double
//     gather_segment  (filter/table/tables.h, segments_of): each lane's first
//                     value and difference in one load, where a table has them
//   rounds_toward_zero  whether the unit rounds its double lanes to whole
//     toward_zero       numbers toward zero in one step (AVX and later), the
//                     table reads' whole parts taken so rather than from the
//                     indices converted back
// Each lane holds a float widened to double, exactly as the design's double
// expressions see their float operands.
//
// Rounding by mask: toward zero, a double whose float is normal rounds to
// its own bits with the low 29 significand bits cleared, one AND
// (filter/table/mask_rounding.h). On a unit that rounds by mask, a batch runs
// with ANDs where every lane lies in the domain where that is exact (rate
// figures with radians_per_hz >= 2^-40; frequencies and bandwidths, as
// limited, >= 2^-20), and with the conversions where any lane does not; the
// build with checked table reads runs every batch rounded by mask again with
// the conversions and stops unless the bits agree. The bounds of every
// intermediate in that domain: docs/internals.md, SIMD units, "The domain of
// Veltrane's SIMD units".
//
// This header is meant for exactly those files and defines everything in an
// unnamed namespace: code compiled for AVX2 must never be shared, through an
// inline function, with code that runs on a CPU without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/shared/batch.h"
#include "filter/shared/curves.h"
#include "filter/shared/design.h"
#include "filter/shared/limits.h"
#include "filter/table/mask_rounding.h"
#include "filter/table/tables.h"
#include "filter/table/volts.h"

namespace veltrane::batch {
namespace {

// `capacity`: the most designs one run takes (a multiple of the width);
// `by_mask`: whether this run rounds by mask (the unit must give its traits).
// A run is one object: what it keeps is which lanes lay outside the domain of
// rounding by mask.
template <class Unit, int32_t capacity = max_designs, bool by_mask = false>
struct Kernel {
    using D = typename Unit::D;
    using Mask = typename Unit::Mask;
    static constexpr int width = Unit::width;
    static_assert(capacity % width == 0, "whole registers");
    // The work arrays hold whole registers, aligned as the unit's registers are.
    static constexpr size_t align = alignof(D);

    static D k(double x) { return Unit::set(x); }

    // by_mask: the lanes found outside the domain of rounding by mask.
    Mask m_outside{};
    // Where the run's designs go, and how many there are.
    Coefficients* m_out = nullptr;
    int32_t m_count = 0;

    // The floor of the frequencies and bandwidths rounded by mask, and of the
    // rate figures (see above).
    static constexpr double mask_smallest_control = 0x1p-20;
    static constexpr float mask_lowest_radians_per_hz = 0x1p-40f;

    // Marks the lanes of x below the floor (by_mask only).
    void mark_below_floor(D x)
    {
        if constexpr (by_mask)
            m_outside = Unit::bit_or(m_outside, Unit::lt(x, k(mask_smallest_control)));
    }

    // mask_rounding::float_bits in every lane (a NaN's pattern as a double).
    static D float_bits()
    {
        double mask;
        std::memcpy(&mask, &mask_rounding::float_bits, sizeof mask);
        return k(mask);
    }

    // x rounded to float, toward zero under the truncating word.
    D round(D x)
    {
        if constexpr (by_mask) {
            return Unit::and_bits(x, float_bits());
        } else {
            return Unit::to_float(x);
        }
    }

    // One table read per lane (the caller keeps every lane's segment in
    // bounds): table[i] + (table[i+1] - table[i]) * frac, with i = trunc(segment)
    // and frac = position - i (fraction: a float, exactly). `read` is the usual read, the
    // segment the position's own; `amplitude` extends its table's end segments.
    D read_segment(const float* table, D segment, D position)
    {
        alignas(align) int32_t index[width];
        Unit::truncate(segment, index);
        const D frac = fraction(position, whole_part(segment, index));
        D lo, hi;
        if constexpr (Unit::loads_segments) {
            // The segment's first value and difference, as interpolate
            // computes them, in one load a lane.
            if (const double* segments = segments_of(table)) {
                check_indices(table, index);
                D span;
                Unit::gather_segment(segments, index, lo, span);
                return round(Unit::add(lo, Unit::mul(span, frac)));
            }
        }
        gather(table, index, lo, hi);
        return interpolate(lo, hi, frac);
    }

    // position - whole, which is the position's fraction rounded to float:
    // every position is a float, and whole its truncation (or, at the
    // amplitude table's held ends, -1 or 1 from it), so the difference is a
    // float and exact, and rounding it would give it back. (A subnormal
    // one, which flush to zero would round to 0, comes only from a subnormal
    // position below element 1, where the read rounds to what it would with
    // 0, its first element being 0 or its product flushed alike.)
    static D fraction(D position, D whole) { return Unit::sub(position, whole); }

    // x truncated toward zero, as a double: from the indices truncate made
    // of it, or, on a unit that rounds toward zero in its double lanes, by
    // that rounding (one step, not the conversion back, and not waiting for
    // the indices). The two differ only in a zero's sign, for x in (-1, 0),
    // which no use here tells apart: x - (-0) and x - 0 are x, and the
    // clamps below take -0 as 0.
    static D whole_part(D x, const int32_t* index)
    {
        if constexpr (Unit::rounds_toward_zero)
            return Unit::toward_zero(x);
        else
            return Unit::from_int(index);
    }

    // Elements index[l] and index[l] + 1 of every lane (the build with checked
    // table reads stops unless both are in the table).
    static void gather(const float* table, const int32_t* index, D& lo, D& hi)
    {
        check_indices(table, index);
        Unit::gather_pair(table, index, lo, hi);
    }
    static void check_indices([[maybe_unused]] const float* table, [[maybe_unused]] const int32_t* index)
    {
#if defined(VELTRANE_CHECKED_TABLES)
        for (int l = 0; l < width; ++l) {
            if (index[l] < 0 || index[l] > table_length(table) - 2)
                table_read_out_of_bounds(table, index[l]);
        }
#endif
    }

    // lo + (hi - lo) * frac, rounded once.
    D interpolate(D lo, D hi, D frac)
    {
        return round(Unit::add(lo, Unit::mul(Unit::sub(hi, lo), frac)));
    }

    // The clamped read of a position made from pin samples (filter/table/tables.h:
    // clamped_position and read_segment), lane by lane: the fraction taken
    // first, the index then clamped to [0, length - 2]; NaN and positions
    // below -2^31 read element 0, those at 2^31 and above element length - 2,
    // with fraction 0. `cap`, for the pitch table: its elements capped as the
    // instance reads them.
    D clamped_read(const float* table, int32_t length, D position, const volts::PitchCap* cap)
    {
        const D far = k(2147483648.0);
        const D last = k(length - 2);
        const D zero = k(0.0);
        alignas(align) int32_t index[width];
        D lo, hi;
        // Every lane inside the table's segments, the usual case: the read of
        // `read_segment`, which gives the same index and fraction there.
        if (Unit::all(Unit::bit_and(Unit::ge(position, zero), Unit::lt(position, k(length - 1))))) {
            Unit::truncate(position, index);
            const D frac = fraction(position, whole_part(position, index));
            gather(table, index, lo, hi);
            return interpolate_capped(lo, hi, frac, cap);
        }
        const Mask in_range = Unit::bit_and(Unit::ge(position, Unit::neg(far)), Unit::lt(position, far));
        const D inside = Unit::select(in_range, position, zero);
        Unit::truncate(inside, index);
        const D whole = whole_part(inside, index);
        const D frac = fraction(inside, whole);
        D segment = Unit::select(Unit::gt(whole, last), last, Unit::select(Unit::lt(whole, zero), zero, whole));
        segment = Unit::select(Unit::ge(position, far), last, segment);
        Unit::truncate(segment, index);
        gather(table, index, lo, hi);
        return interpolate_capped(lo, hi, frac, cap);
    }

    // interpolate, both elements first capped at `cap` where there is one.
    D interpolate_capped(D lo, D hi, D frac, const volts::PitchCap* cap)
    {
        if (cap != nullptr) {
            const D limit = k(cap->limit);
            const D capped = k(cap->hz);
            lo = Unit::select(Unit::gt(limit, lo), lo, capped);
            hi = Unit::select(Unit::gt(limit, hi), hi, capped);
        }
        return interpolate(lo, hi, frac);
    }

    D read(const float* table, D position) { return read_segment(table, position, position); }

    // A of `gain` dB: the position in the table held at -1 and 799, where its
    // first and last segments reach, those two segments extended past the
    // table (frac -1 and 1), which keeps A finite and monotonic in the gain; a
    // NaN gain reads element 400 (0 dB).
    D amplitude(D gain)
    {
        const D d = round(Unit::add(Unit::mul(gain, k(10.0)), k(db_to_a_zero_db)));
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

    // Which controls hold one value (the same bits) in every design of a
    // batch: a control that is not modulated, the usual case where another
    // one moves at every frame. What the lanes compute from them alone is
    // computed once.
    struct Held {
        bool bandwidth, gain;
    };

    // Limits (filter/shared/limits.h, in float), w0, the sine and the cosine.
    void trigonometry(Work& w, const RateFigures& rate, int lanes)
    {
        constexpr auto lowest_hz = static_cast<float>(limits::lowest_hz);
        const D zero = k(0.0);
        const D nyquist = k(rate.nyquist);
        const D below_nyquist = round(Unit::sub(nyquist, k(limits::below_nyquist_hz)));
        const D radians_per_hz = k(rate.radians_per_hz);
        for (int i = 0; i < lanes; i += width) {
            D freq = Unit::load_floats(w.freq + i);
            freq = Unit::select(Unit::gt(freq, zero),
                                Unit::select(Unit::lt(freq, nyquist), freq, below_nyquist),
                                k(lowest_hz));
            mark_below_floor(freq);
            const D w0 = round(Unit::mul(freq, radians_per_hz));
            const D p = round(Unit::mul(w0, k(sine_table_scale)));
            const D q = round(Unit::add(k(cosine_index_offset), p));
            Unit::store(w0, w.w0 + i);
            Unit::store(read(sine_table, p), w.s + i);
            Unit::store(read(sine_table, q), w.c + i);
        }
    }

    // The bandwidth term, its hyperbolic sine and alpha (the types that read
    // the bandwidth).
    void bandwidth_term(Work& w, int lanes)
    {
        constexpr auto lowest_octaves = static_cast<float>(limits::lowest_octaves);
        const D highest_octaves = k(limits::highest_octaves);
        const D zero = k(0.0);
        const D limit = k(sinh_argument_limit);
        for (int i = 0; i < lanes; i += width) {
            D bandwidth = Unit::load_floats(w.bandwidth + i);
            bandwidth = Unit::select(Unit::gt(bandwidth, zero),
                                     Unit::select(Unit::gt(bandwidth, highest_octaves), highest_octaves, bandwidth),
                                     k(lowest_octaves));
            mark_below_floor(bandwidth);
            const D s = Unit::load(w.s + i);
            const Mask sine_positive = Unit::gt(s, zero);
            D term = round(
                Unit::div(Unit::mul(Unit::mul(k(half_ln2), bandwidth), Unit::load(w.w0 + i)), s));
            term = Unit::select(Unit::gt(term, limit), limit, term);
            term = Unit::select(sine_positive, term, zero);
            const D h = round(Unit::mul(term, k(sinh_table_scale)));
            const D sh = read(sinh_table, h);
            Unit::store(Unit::select(sine_positive, round(Unit::mul(s, sh)), zero),
                        w.alpha + i);
        }
    }

    // The 0-10 V mapping, as the Fast routines map a frame's samples (volts /
    // 10, in w.freq, w.bandwidth, w.gain; replaced by hertz, octaves and
    // decibels): the pitch table read at the clamped position 5000 (f + 1),
    // both elements capped at the instance's cap; 22 / w - 2 octaves with
    // w = 10 b + 1, 20 where w is not positive; the level table read at the
    // clamped position 1000 g, -40 dB where g is not positive
    // (filter/table/volts.h, Module::take_volts). Rounding by mask needs
    // nothing more here (docs/internals.md, SIMD units, "The domain of
    // Veltrane's SIMD units").
    void map_volts(Work& w, const volts::PitchCap& cap, int lanes, Held held)
    {
        const D zero_volts = k(volts_to_hz_zero_volts);
        for (int i = 0; i < lanes; i += width) {
            const D f = Unit::load_floats(w.freq + i);
            const D position = round(Unit::add(Unit::mul(zero_volts, f), zero_volts));
            Unit::store_floats(clamped_read(volts_to_hz_table, volts_to_hz_length, position, &cap),
                               w.freq + i);
        }
        // A control held across the batch is mapped once, its every lane
        // given the one register's bits.
        if (held.bandwidth) {
            const float octaves = mapped_octaves(k(w.bandwidth[0]));
            for (int i = 0; i < lanes; ++i)
                w.bandwidth[i] = octaves;
        } else {
            for (int i = 0; i < lanes; i += width)
                Unit::store_floats(octaves_of(Unit::load_floats(w.bandwidth + i)), w.bandwidth + i);
        }
        if (held.gain) {
            const float db = mapped_db(k(w.gain[0]));
            for (int i = 0; i < lanes; ++i)
                w.gain[i] = db;
        } else {
            for (int i = 0; i < lanes; i += width)
                Unit::store_floats(db_of(Unit::load_floats(w.gain + i)), w.gain + i);
        }
    }

    // curves::bandwidth_octaves_of_sample in the lanes.
    D octaves_of(D b)
    {
        const D width_term = round(Unit::add(Unit::mul(k(10.0), b), k(curves::bandwidth_volts_offset)));
        const D octaves = round(Unit::sub(Unit::div(k(curves::bandwidth_numerator), width_term),
                                          k(curves::bandwidth_octaves_offset)));
        return Unit::select(Unit::gt(width_term, k(0.0)), octaves, k(curves::bandwidth_widest_octaves));
    }

    // The level table read at the clamped position 1000 g, -40 dB where g is
    // not positive.
    D db_of(D g)
    {
        const Mask positive = Unit::gt(g, k(0.0));
        const D q = round(Unit::mul(k(1000.0), g));
        const D db = clamped_read(level_to_db_table, level_to_db_length, q, nullptr);
        return Unit::select(positive, db, k(-40.0));
    }

    // Lane 0 of a register whose lanes all hold one value, as a float.
    static float first_lane(D x)
    {
        alignas(align) float lanes[width];
        Unit::store_floats(x, lanes);
        return lanes[0];
    }
    float mapped_octaves(D b) { return first_lane(octaves_of(b)); }
    float mapped_db(D g) { return first_lane(db_of(g)); }

    // A of every gain (the types that read the gain); a gain held across
    // the batch is read once.
    void amplitudes(Work& w, int lanes, bool held)
    {
        if (held) {
            const D a = amplitude(k(w.gain[0]));
            for (int i = 0; i < lanes; i += width)
                Unit::store(a, w.a + i);
            return;
        }
        for (int i = 0; i < lanes; i += width)
            Unit::store(amplitude(Unit::load_floats(w.gain + i)), w.a + i);
    }


    // The five coefficients of each register: `form` gives the unnormalised
    // ones and the denominator; they are normalised and stored as floats, in
    // the designs themselves where the unit stores them, otherwise in columns
    // and then copied.
    template <class Form>
    void coefficients(Work& w, int lanes, Form form)
    {
        const D one = k(1.0);
        const D zero = k(0.0);
        const D smallest_normal = k(mask_rounding::smallest_normal);
        for (int i = 0; i < lanes; i += width) {
            D a0, a1, a2, b1, b2, denominator;
            form(i, a0, a1, a2, b1, b2, denominator);
            // A zero or subnormal normaliser silences the section until the next design.
            D n = round(Unit::div(one, denominator));
            n = Unit::select(Unit::lt(Unit::abs(n), smallest_normal), zero, n);
            if constexpr (Unit::stores_coefficients) {
                const int32_t left = m_count - i;
                Unit::store_coefficients(Unit::mul(a0, n), Unit::mul(a1, n), Unit::mul(a2, n),
                                         Unit::mul(b1, n), Unit::mul(b2, n), m_out + i,
                                         left < width ? left : width);
            } else {
                Unit::store_floats(Unit::mul(a0, n), w.k0 + i);
                Unit::store_floats(Unit::mul(a1, n), w.k1 + i);
                Unit::store_floats(Unit::mul(a2, n), w.k2 + i);
                Unit::store_floats(Unit::mul(b1, n), w.k3 + i);
                Unit::store_floats(Unit::mul(b2, n), w.k4 + i);
            }
        }
        if constexpr (!Unit::stores_coefficients) {
            for (int i = 0; i < m_count; ++i)
                m_out[i] = Coefficients{w.k0[i], w.k1[i], w.k2[i], w.k3[i], w.k4[i]};
        }
    }

    // LP, HP, BP and Notch share the denominator s^2 + s/Q + 1: b1 = -2c,
    // b2 = 1 - alpha, D = 1 + alpha; `numerator` gives a0, a1, a2 from c and alpha.
    template <class Numerator>
    void all_pole(Work& w, int lanes, Numerator numerator)
    {
        const D one = k(1.0);
        coefficients(w, lanes, [&](int i, D& a0, D& a1, D& a2, D& b1, D& b2, D& den) {
            const D c = Unit::load(w.c + i);
            const D alpha = Unit::load(w.alpha + i);
            numerator(c, alpha, a0, a1, a2);
            b1 = round(Unit::mul(k(-2.0), c));
            b2 = round(Unit::sub(one, alpha));
            den = Unit::add(one, alpha);
        });
    }

    void forms(Work& w, FilterType type, int lanes)
    {
        const D one = k(1.0);
        const D two = k(2.0);
        const D minus_two = k(-2.0);
        switch (type) {
        case FilterType::lp:
            all_pole(w, lanes, [&](D c, D, D& a0, D& a1, D& a2) {
                const D one_minus_c = Unit::sub(one, c);
                a0 = round(Unit::mul(one_minus_c, k(0.5)));
                a1 = round(one_minus_c);
                a2 = a0;
            });
            return;
        case FilterType::hp:
            all_pole(w, lanes, [&](D c, D, D& a0, D& a1, D& a2) {
                a0 = round(Unit::mul(Unit::add(one, c), k(0.5)));
                a1 = round(Unit::sub(k(-1.0), c));
                a2 = a0;
            });
            return;
        case FilterType::bp:
            all_pole(w, lanes, [&](D, D alpha, D& a0, D& a1, D& a2) {
                a0 = alpha;
                a1 = k(0.0);
                a2 = Unit::neg(alpha);  // exact, and -0.0 for a zero alpha
            });
            return;
        case FilterType::notch:
            all_pole(w, lanes, [&](D c, D, D& a0, D& a1, D& a2) {
                a0 = one;
                a1 = round(Unit::mul(minus_two, c));
                a2 = one;
            });
            return;
        case FilterType::eq_peak:
            coefficients(w, lanes, [&](int i, D& a0, D& a1, D& a2, D& b1, D& b2, D& den) {
                const D c = Unit::load(w.c + i);
                const D alpha = Unit::load(w.alpha + i);
                const D a = Unit::load(w.a + i);
                const D alpha_times_a = Unit::mul(alpha, a);
                const D alpha_over_a = round(Unit::div(alpha, a));
                a0 = round(Unit::add(one, alpha_times_a));
                a1 = round(Unit::mul(minus_two, c));
                a2 = round(Unit::sub(one, alpha_times_a));
                b1 = a1;
                b2 = round(Unit::sub(one, alpha_over_a));
                den = Unit::add(one, alpha_over_a);
            });
            return;
        case FilterType::low_shelf:
        case FilterType::high_shelf: {
            const bool low = type == FilterType::low_shelf;
            coefficients(w, lanes, [&](int i, D& a0, D& a1, D& a2, D& b1, D& b2, D& den) {
                const D c = Unit::load(w.c + i);
                const D a = Unit::load(w.a + i);
                const D beta = round(Unit::mul(Unit::sqrt(Unit::add(a, a)), Unit::load(w.s + i)));
                const D am1 = round(Unit::sub(a, one));
                const D ap1 = round(Unit::add(a, one));
                const D am1c = round(Unit::mul(am1, c));
                const D ap1c = round(Unit::mul(ap1, c));
                // The high shelf is the low one with the sign of (A - 1) c and of
                // the odd coefficients' inner sums turned round.
                const D head = low ? Unit::sub(ap1, am1c) : Unit::add(ap1, am1c);
                const D tail = low ? Unit::add(ap1, am1c) : Unit::sub(ap1, am1c);
                a0 = round(Unit::mul(a, Unit::add(head, beta)));
                a1 = low ? round(Unit::mul(Unit::mul(two, a), Unit::sub(am1, ap1c)))
                         : round(Unit::mul(Unit::mul(minus_two, a), Unit::add(am1, ap1c)));
                a2 = round(Unit::mul(a, Unit::sub(head, beta)));
                b1 = low ? round(Unit::mul(minus_two, Unit::add(am1, ap1c)))
                         : round(Unit::mul(two, Unit::sub(am1, ap1c)));
                b2 = round(Unit::sub(tail, beta));
                den = Unit::add(tail, beta);
            });
            return;
        }
        case FilterType::custom:
            break;
        }
        // "Custom" and item indices past the table design nothing: zeros.
        for (int i = 0; i < m_count; ++i)
            m_out[i] = Coefficients{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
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
        run_either(type, rate, nullptr, freq, bandwidth, gain, count, out);
    }

    // The same from 0-10 V samples (map_volts), the pitch capped at `cap`.
    [[gnu::always_inline]] static void run_volts(FilterType type, const RateFigures& rate,
                                                 const volts::PitchCap& cap, const float* f,
                                                 const float* b, const float* g, int32_t count,
                                                 Coefficients* out)
    {
        run_either(type, rate, &cap, f, b, g, count, out);
    }

    // `cap`: null for controls in hertz, octaves and decibels, else that of
    // 0-10 V samples.
    [[gnu::always_inline]] static void run_either(FilterType type, const RateFigures& rate,
                                                  const volts::PitchCap* cap, const float* freq,
                                                  const float* bandwidth, const float* gain,
                                                  int32_t count, Coefficients* out)
    {
        if constexpr (Unit::rounds_by_mask) {
            if (rate.radians_per_hz >= mask_lowest_radians_per_hz) {
                Kernel<Unit, capacity, true> masked;
                if (masked.design(type, rate, cap, freq, bandwidth, gain, count, out)) {
#if defined(VELTRANE_CHECKED_TABLES)
                    Coefficients converted[capacity];
                    Kernel<Unit, capacity, false>{}.design(type, rate, cap, freq, bandwidth, gain,
                                                           count, converted);
                    if (std::memcmp(converted, out, sizeof(Coefficients) * static_cast<size_t>(count)) != 0)
                        mask_rounding_mismatch();
#endif
                    return;
                }
            }
        }
        Kernel<Unit, capacity, false>{}.design(type, rate, cap, freq, bandwidth, gain, count, out);
    }

    // One run over the batch; false, with `out` untouched, where a rounding by
    // mask met a value outside its range.
    [[gnu::always_inline]] bool design(FilterType type, const RateFigures& rate,
                                       const volts::PitchCap* cap, const float* freq,
                                       const float* bandwidth, const float* gain, int32_t count,
                                       Coefficients* out)
    {
        Work w;
        const int lanes = (count + width - 1) / width * width;
        // The padding: 1 kHz, 1 octave, 0 dB; or 5 V, 5 V, 5 V.
        const float pad_freq = cap ? 0.5f : 1000.0f;
        const float pad_bandwidth = cap ? 0.5f : 1.0f;
        const float pad_gain = cap ? 0.5f : 0.0f;
        for (int i = 0; i < lanes; ++i) {
            const bool real = i < count;
            w.freq[i] = real ? freq[i] : pad_freq;
            w.bandwidth[i] = real ? bandwidth[i] : pad_bandwidth;
            w.gain[i] = real ? gain[i] : pad_gain;
        }
        // Only a batch of more than one register gains by the held controls.
        const bool several = count > width;
        const Held held{several && batch::holds(bandwidth, count), several && batch::holds(gain, count)};
        if (cap != nullptr)
            map_volts(w, *cap, lanes, held);
        trigonometry(w, rate, lanes);
        if (reads_bandwidth(type)) {
            bandwidth_term(w, lanes);
        } else {
            for (int i = 0; i < lanes; ++i)
                w.alpha[i] = 0.0;
        }
        // Only the frequencies and bandwidths meet the floors: a batch with a
        // lane below one leaves here, before the rest of its work.
        if constexpr (by_mask) {
            if (Unit::any(m_outside))
                return false;
        }
        if (reads_gain(type)) {
            amplitudes(w, lanes, held.gain);
        } else {
            for (int i = 0; i < lanes; ++i)
                w.a[i] = 1.0;
        }
        m_out = out;
        m_count = count;
        forms(w, type, lanes);
        return true;
    }
};

}  // namespace
}  // namespace veltrane::batch

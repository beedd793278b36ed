// kernel.h - Veltrane Exact's design and its 0-10 V mapping, written once
// over a unit's operations: the Audio EQ Cookbook in double, rounding to
// nearest, with the elementary functions of filter/exact/elementary.h; the
// pitch 440 x 2^(V - 5) Hz with V held in [-10, 30] volts and capped at the
// instance's cap, the level 100 log10(V / 5) dB, -40 dB at or below 0 V and
// at least -40 dB (a sample of 1.0 is 10 volts).
//
// Included by one source file per unit, each compiled for its unit: the
// one-lane unit (filter/exact/one_lane.h, plain scalar code), whose design is
// Veltrane Exact's `design` itself and whose mapping is volts::pitch_hz and
// volts::level_db (both filter/exact/design.cpp), and the SIMD units
// (filter/exact/units/<isa>.cpp: their instruction set's lanes,
// filter/shared/lanes/<isa>.h, made a unit by filter/exact/units/simd.h),
// whose every lane gives the one-lane unit's bits. The unit table is
// filter/exact/units.h.
//
// What a unit gives (its traits):
//   width           double lanes a register
//   D, Mask         a register; `width` yes-or-no lanes, as comparisons give
//   set, load_floats, store                        moving lanes
//   store_designs   the first n designs of a register's five coefficients
//                   (lane l design l) stored as Coefficients
//   add, sub, mul, div, sqrt                       each rounded by itself
//   gt, ge, lt, le  ordered comparisons (a NaN lane compares false) -> Mask
//   bit_and         Mask and Mask -> Mask
//   all, any        whether every lane, some lane of a Mask is set (for
//                   forms only some lanes need)
//   select          per lane: mask ? yes : no
//   two_to          2^n of lanes holding whole numbers n in [-1022, 1023]
//   split_exponent  x = m 2^e, m in [1, 2) (the mapping's log10)
//
// The forms are written so that nothing cancels where a coefficient is a
// small difference of large terms (1 - cos w0 = 2 sh^2 with sh = sin(w0/2),
// and the like; docs/internals.md, Veltrane Exact's design: Its forms).
//
// Defines everything in an unnamed namespace: code compiled for AVX2 must
// never be shared, through an inline function, with code that runs on a CPU
// without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/shared/batch.h"
#include "filter/shared/design.h"
#include "filter/shared/limits.h"
#include "filter/exact/elementary.h"
#include "filter/exact/volts.h"

namespace veltrane::exact {
namespace {

template <class Unit>
struct Kernel {
    using D = typename Unit::D;
    using M = Math<Unit>;
    static constexpr int width = Unit::width;

    static D k(double x) { return Unit::set(x); }

    // The coefficients a0, a1, a2, b1, b2 of one register of designs from
    // their controls (floats widened to double); the limits of filter/shared/design.h.
    // `held_a`: where not null, A of every lane, already made from a gain
    // the whole batch holds (run).
    [[gnu::always_inline]] static void design(FilterType type, const RateFigures& rate, D freq,
                                              D bandwidth, D gain, D (&out)[5],
                                              const D* held_a = nullptr)
    {
        constexpr double half_ln2 = 0.34657359027997265471;  // ln(2) / 2
        constexpr double lowest_hz = limits::lowest_hz;
        constexpr double lowest_octaves = limits::lowest_octaves;
        constexpr double highest_octaves = limits::highest_octaves;
        // sinh(85) = 4.1e36: alpha, and every coefficient, stays far inside double range.
        constexpr double sinh_argument_limit = 85.0;
        const D one = k(1.0);
        const D two = k(2.0);
        const D minus_two = k(-2.0);

        // The frequency inside (0, Nyquist): not above 0 (NaN too) is 0.000001 Hz,
        // from Nyquist up Nyquist - 1 Hz; the bandwidth in [0.000001, 20] octaves.
        const double nyquist = rate.nyquist;
        const D f = Unit::select(Unit::gt(freq, k(0.0)),
                                 Unit::select(Unit::lt(freq, k(nyquist)), freq, k(nyquist - limits::below_nyquist_hz)),
                                 k(lowest_hz));
        const D octaves = Unit::select(
            Unit::gt(bandwidth, k(lowest_octaves)),
            Unit::select(Unit::gt(bandwidth, k(highest_octaves)), k(highest_octaves), bandwidth),
            k(lowest_octaves));

        const D w0 = Unit::mul(f, k(rate.radians_per_hz));
        D sh, ch, c;
        M::half_angle(Unit::mul(k(0.5), w0), sh, ch, c);
        const D sh2 = Unit::mul(sh, sh);
        const D ch2 = Unit::mul(ch, ch);
        const D s = Unit::mul(Unit::mul(two, sh), ch);  // sin w0

        // alpha = sin w0 sinh(ln2 / 2 * BW * w0 / sin w0), for the types that
        // read the bandwidth; a sine that is not positive gives alpha 0.
        D alpha = k(0.0);
        if (reads_bandwidth(type)) {
            D term = Unit::div(Unit::mul(Unit::mul(k(half_ln2), octaves), w0), s);
            term = Unit::select(Unit::gt(term, k(sinh_argument_limit)), k(sinh_argument_limit), term);
            alpha = Unit::select(Unit::gt(s, k(0.0)), Unit::mul(s, M::sinh(term)), k(0.0));
        }
        const D a = !reads_gain(type) ? one : held_a != nullptr ? *held_a : amplitude(gain);

        // The denominator s^2 + s/Q + 1 of LP, HP, BP and Notch; the other
        // types set their own.
        D a0 = one, a1 = k(0.0), a2 = one;
        D b1 = Unit::mul(minus_two, c);
        D b2 = Unit::sub(one, alpha);
        D den = Unit::add(one, alpha);
        switch (type) {
        case FilterType::lp:  // H(s) = 1 / (s^2 + s/Q + 1); (1 - c) / 2 = sh^2
            a0 = a2 = sh2;
            a1 = Unit::mul(two, sh2);
            break;
        case FilterType::hp:  // H(s) = s^2 / (s^2 + s/Q + 1); (1 + c) / 2 = ch^2
            a0 = a2 = ch2;
            a1 = Unit::mul(minus_two, ch2);
            break;
        case FilterType::bp:  // H(s) = (s/Q) / (s^2 + s/Q + 1)
            a0 = alpha;
            a2 = Unit::sub(k(0.0), alpha);
            break;
        case FilterType::notch:  // H(s) = (s^2 + 1) / (s^2 + s/Q + 1)
            a1 = b1;
            break;
        case FilterType::eq_peak: {  // H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1)
            const D alpha_times_a = Unit::mul(alpha, a);
            const D alpha_over_a = Unit::div(alpha, a);
            a0 = Unit::add(one, alpha_times_a);
            a1 = b1;
            a2 = Unit::sub(one, alpha_times_a);
            b2 = Unit::sub(one, alpha_over_a);
            den = Unit::add(one, alpha_over_a);
            break;
        }
        case FilterType::low_shelf:
        case FilterType::high_shelf: {  // H(s) = A (s^2 + sqrt(A) s/Q + A) / (A s^2 + ...), and mirrored
            const D beta = Unit::mul(Unit::sqrt(Unit::mul(two, a)), s);  // 2 sqrt(A) alpha at slope 1
            const D a_sh2 = Unit::mul(a, sh2);
            const D a_ch2 = Unit::mul(a, ch2);
            const D low_sum = Unit::mul(two, Unit::add(a_sh2, ch2));    // (A + 1) - (A - 1) c
            const D high_sum = Unit::mul(two, Unit::add(a_ch2, sh2));   // (A + 1) + (A - 1) c
            const D low_diff = Unit::mul(two, Unit::sub(a_sh2, ch2));   // (A - 1) - (A + 1) c
            const D high_diff = Unit::mul(two, Unit::sub(a_ch2, sh2));  // (A - 1) + (A + 1) c
            // The high shelf is the low one with sh and ch exchanged and the
            // signs of the odd coefficients turned round.
            const bool low = type == FilterType::low_shelf;
            const D head = low ? low_sum : high_sum;
            const D tail = low ? high_sum : low_sum;
            a0 = Unit::mul(a, Unit::add(head, beta));
            a1 = Unit::mul(Unit::mul(low ? two : minus_two, a), low ? low_diff : high_diff);
            a2 = Unit::mul(a, Unit::sub(head, beta));
            b1 = Unit::mul(low ? minus_two : two, low ? high_diff : low_diff);
            b2 = Unit::sub(tail, beta);
            den = Unit::add(tail, beta);
            break;
        }
        case FilterType::custom: break;  // not designed: the callers give zeros
        }
        // Divisions are the slowest steps of the design: where two
        // coefficients are the same quotient (a2 = a0 of LP, HP and Notch,
        // b1 = a1 of Notch and EQ Peak), it is divided once; BP's a2 / den,
        // (0 - alpha) / den, is 0 - a0 / den to the bit (den >= 1, alpha >= 0
        // finite, rounding to nearest is symmetric, and alpha 0 gives +0
        // either way).
        const bool a2_is_a0 = type == FilterType::lp || type == FilterType::hp || type == FilterType::notch;
        const bool b1_is_a1 = type == FilterType::notch || type == FilterType::eq_peak;
        out[0] = Unit::div(a0, den);
        out[1] = Unit::div(a1, den);
        out[2] = a2_is_a0                ? out[0]
                 : type == FilterType::bp ? Unit::sub(k(0.0), out[0])
                                          : Unit::div(a2, den);
        out[3] = b1_is_a1 ? out[1] : Unit::div(b1, den);
        out[4] = Unit::div(b2, den);
    }

    // A = 10^(gain / 40) as e^(gain ln10 / 40), the gain held in [-40, +40]
    // dB; NaN is 0 dB.
    static D amplitude(D gain)
    {
        constexpr double lowest_db = -40.0;
        constexpr double highest_db = 40.0;
        constexpr double ln10_over_40 = 2.302585092994045684 / 40.0;
        const D held = Unit::select(Unit::gt(gain, k(highest_db)), k(highest_db),
                                    Unit::select(Unit::lt(gain, k(lowest_db)), k(lowest_db), k(0.0)));
        const auto inside = Unit::bit_and(Unit::ge(gain, k(lowest_db)), Unit::le(gain, k(highest_db)));
        return M::exp(Unit::mul(Unit::select(inside, gain, held), k(ln10_over_40)));
    }

    // count designs (0 .. batch::max_designs) of a designed type into out;
    // the last register is padded with a harmless design.
    static void run(FilterType type, const RateFigures& rate, const float* freq,
                    const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
    {
        // A gain the whole batch holds (the same bits in every frame, as
        // where only the frequency is modulated) gives A once.
        D held_a;
        const bool held = reads_gain(type) && count > width && batch::holds(gain, count);
        if (held)
            held_a = amplitude(k(gain[0]));
        for (int32_t i = 0; i < count; i += width) {
            const int32_t lanes = count - i < width ? count - i : width;
            D k5[5];
            if (lanes == width) {
                design(type, rate, Unit::load_floats(freq + i), Unit::load_floats(bandwidth + i),
                       Unit::load_floats(gain + i), k5, held ? &held_a : nullptr);
            } else {
                float f[width], b[width], g[width];
                for (int l = 0; l < width; ++l) {
                    const bool real = l < lanes;
                    f[l] = real ? freq[i + l] : 1000.0f;
                    b[l] = real ? bandwidth[i + l] : 1.0f;
                    g[l] = real ? gain[i + l] : 0.0f;
                }
                design(type, rate, Unit::load_floats(f), Unit::load_floats(b), Unit::load_floats(g),
                       k5, held ? &held_a : nullptr);
            }
            Unit::store_designs(k5, out + i, lanes);
        }
    }

    // Hertz (double, to be rounded to float) of a pitch sample.
    static D pitch_hz(D sample, D cap)
    {
        constexpr double lowest_volts = -10.0;  // element 0 of Veltrane's pitch table
        constexpr double highest_volts = 30.0;  // far above any cap: 2^25 x 440 Hz
        const D v = Unit::mul(k(10.0), sample);
        const D held = Unit::select(Unit::gt(v, k(lowest_volts)),
                                    Unit::select(Unit::gt(v, k(highest_volts)), k(highest_volts), v),
                                    k(lowest_volts));
        const D hz = Unit::mul(M::exp2(Unit::sub(held, k(curves::pitch_reference_volts))),
                               k(curves::pitch_reference_hz));
        return Unit::select(Unit::lt(hz, cap), hz, cap);
    }

    // Decibels (double, to be rounded to float) of a level sample.
    static D level_db(D sample)
    {
        const auto positive = Unit::gt(sample, k(0.0));
        // V / 5 = 2 g; a lane at or below 0 V takes the log of 1, unused.
        const D ratio = Unit::select(positive, Unit::mul(k(2.0), sample), k(1.0));
        const D db = Unit::mul(k(100.0), M::log10(ratio));
        return Unit::select(Unit::bit_and(positive, Unit::gt(db, k(curves::level_floor_db))), db,
                            k(curves::level_floor_db));
    }

    // The 0-10 V mapping of count frames (0 .. batch::max_designs) in place
    // (filter/exact/entries.h); the last register is padded with 5 V.
    static void map_volts(const volts::PitchCap& cap, int32_t count, float* hz, float* db)
    {
        // A level the whole batch holds is mapped once.
        const bool held = count > width && batch::holds(db, count);
        if (held) {
            alignas(alignof(D)) double to_db[width];
            Unit::store(level_db(k(db[0])), to_db);
            const auto once = static_cast<float>(to_db[0]);
            for (int32_t i = 0; i < count; ++i)
                db[i] = once;
        }
        for (int32_t i = 0; i < count; i += width) {
            const int32_t lanes = count - i < width ? count - i : width;
            float p[width], g[width];
            for (int l = 0; l < width; ++l) {
                p[l] = l < lanes ? hz[i + l] : 0.5f;
                g[l] = l < lanes ? db[i + l] : 0.5f;
            }
            alignas(alignof(D)) double to_hz[width], to_db[width];
            Unit::store(pitch_hz(Unit::load_floats(p), k(cap.hz)), to_hz);
            if (!held)
                Unit::store(level_db(Unit::load_floats(g)), to_db);
            for (int l = 0; l < lanes; ++l) {
                hz[i + l] = static_cast<float>(to_hz[l]);
                if (!held)
                    db[i + l] = static_cast<float>(to_db[l]);
            }
        }
    }
};

}  // namespace
}  // namespace veltrane::exact

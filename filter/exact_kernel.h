// exact_kernel.h - Veltrane Exact's design, written once over a unit's
// operations: the Audio EQ Cookbook in double, rounding to nearest, with the
// elementary functions of exact_math.h.
//
// Included by one source file per unit, each compiled for its unit: the
// one-lane unit (design_exact.cpp, plain scalar code), which is Veltrane
// Exact's `design` itself, and the SIMD units (exact_design_<isa>.cpp), whose
// every lane gives the one-lane unit's bits. The unit table is exact_units.h.
//
// What a unit gives (its traits):
//   width           double lanes a register
//   D, Mask         a register; `width` yes-or-no lanes, as comparisons give
//   set, load_floats, store                        moving lanes
//   add, sub, mul, div, sqrt                       each rounded by itself
//   gt, ge, lt, le  ordered comparisons (a NaN lane compares false) -> Mask
//   bit_and         Mask and Mask -> Mask
//   select          per lane: mask ? yes : no
//   two_to          2^n of lanes holding whole numbers n in [-1022, 1023]
//
// Written so that nothing cancels where a coefficient is a small difference
// of large terms: with sh = sin(w0/2) and ch = cos(w0/2),
//   1 - cos w0 = 2 sh^2,  1 + cos w0 = 2 ch^2,
//   (A + 1) -/+ (A - 1) cos w0 = 2 (A sh^2 + ch^2) / 2 (A ch^2 + sh^2),
//   (A - 1) -/+ (A + 1) cos w0 = 2 (A sh^2 - ch^2) / 2 (A ch^2 - sh^2),
// and cos w0 itself relatively accurate where it passes through zero
// (exact_math.h). The first four are sums of positive terms; the last two are
// differences only where the coefficient itself passes through zero. Every
// coefficient is its numerator divided by the normaliser, one rounding each.
//
// Defines everything in an unnamed namespace: code compiled for AVX2 must
// never be shared, through an inline function, with code that runs on a CPU
// without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "batch_design.h"
#include "design.h"
#include "exact_math.h"

namespace veltrane::exact {
namespace {

template <class Unit>
struct Kernel {
    using D = typename Unit::D;
    using M = Math<Unit>;
    static constexpr int width = Unit::width;

    static D k(double x) { return Unit::set(x); }

    // The coefficients a0, a1, a2, b1, b2 of one register of designs from
    // their controls (floats widened to double); the limits of design.h.
    static void design(FilterType type, const RateFigures& rate, D freq, D bandwidth, D gain,
                       D (&out)[5])
    {
        constexpr double half_ln2 = 0.34657359027997265471;  // ln(2) / 2
        constexpr double lowest_hz = 0.000001;
        constexpr double lowest_octaves = 0.000001;
        constexpr double highest_octaves = 20.0;
        // sinh(85) = 4.1e36: alpha, and every coefficient, stays far inside double range.
        constexpr double sinh_argument_limit = 85.0;
        const D one = k(1.0);
        const D two = k(2.0);
        const D minus_two = k(-2.0);

        // The frequency inside (0, Nyquist): not above 0 (NaN too) is 0.000001 Hz,
        // from Nyquist up Nyquist - 1 Hz; the bandwidth in [0.000001, 20] octaves.
        const double nyquist = rate.nyquist;
        const D f = Unit::select(Unit::gt(freq, k(0.0)),
                                 Unit::select(Unit::lt(freq, k(nyquist)), freq, k(nyquist - 1.0)),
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
        const D a = reads_gain(type) ? amplitude(gain) : one;

        D a0 = one, a1 = k(0.0), a2 = one, b1 = k(0.0), b2 = one, den = one;
        switch (type) {
        case FilterType::lp:  // H(s) = 1 / (s^2 + s/Q + 1); (1 - c) / 2 = sh^2
            a0 = sh2;
            a1 = Unit::mul(two, sh2);
            a2 = sh2;
            b1 = Unit::mul(minus_two, c);
            b2 = Unit::sub(one, alpha);
            den = Unit::add(one, alpha);
            break;
        case FilterType::hp:  // H(s) = s^2 / (s^2 + s/Q + 1); (1 + c) / 2 = ch^2
            a0 = ch2;
            a1 = Unit::mul(minus_two, ch2);
            a2 = ch2;
            b1 = Unit::mul(minus_two, c);
            b2 = Unit::sub(one, alpha);
            den = Unit::add(one, alpha);
            break;
        case FilterType::bp:  // H(s) = (s/Q) / (s^2 + s/Q + 1)
            a0 = alpha;
            a1 = k(0.0);
            a2 = Unit::sub(k(0.0), alpha);
            b1 = Unit::mul(minus_two, c);
            b2 = Unit::sub(one, alpha);
            den = Unit::add(one, alpha);
            break;
        case FilterType::notch:  // H(s) = (s^2 + 1) / (s^2 + s/Q + 1)
            a0 = one;
            a1 = Unit::mul(minus_two, c);
            a2 = one;
            b1 = a1;
            b2 = Unit::sub(one, alpha);
            den = Unit::add(one, alpha);
            break;
        case FilterType::eq_peak: {  // H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1)
            const D alpha_times_a = Unit::mul(alpha, a);
            const D alpha_over_a = Unit::div(alpha, a);
            a0 = Unit::add(one, alpha_times_a);
            a1 = Unit::mul(minus_two, c);
            a2 = Unit::sub(one, alpha_times_a);
            b1 = a1;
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
            if (type == FilterType::low_shelf) {
                a0 = Unit::mul(a, Unit::add(low_sum, beta));
                a1 = Unit::mul(Unit::mul(two, a), low_diff);
                a2 = Unit::mul(a, Unit::sub(low_sum, beta));
                b1 = Unit::mul(minus_two, high_diff);
                b2 = Unit::sub(high_sum, beta);
                den = Unit::add(high_sum, beta);
            } else {
                a0 = Unit::mul(a, Unit::add(high_sum, beta));
                a1 = Unit::mul(Unit::mul(minus_two, a), high_diff);
                a2 = Unit::mul(a, Unit::sub(high_sum, beta));
                b1 = Unit::mul(two, low_diff);
                b2 = Unit::sub(low_sum, beta);
                den = Unit::add(low_sum, beta);
            }
            break;
        }
        case FilterType::custom: break;  // not designed: the callers give zeros
        }
        out[0] = Unit::div(a0, den);
        out[1] = Unit::div(a1, den);
        out[2] = Unit::div(a2, den);
        out[3] = Unit::div(b1, den);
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
        for (int32_t i = 0; i < count; i += width) {
            const int32_t lanes = count - i < width ? count - i : width;
            float f[width], b[width], g[width];
            for (int l = 0; l < width; ++l) {
                const bool real = l < lanes;
                f[l] = real ? freq[i + l] : 1000.0f;
                b[l] = real ? bandwidth[i + l] : 1.0f;
                g[l] = real ? gain[i + l] : 0.0f;
            }
            D k5[5];
            design(type, rate, Unit::load_floats(f), Unit::load_floats(b), Unit::load_floats(g), k5);
            alignas(alignof(D)) double c[5][width];
            for (int j = 0; j < 5; ++j)
                Unit::store(k5[j], c[j]);
            for (int l = 0; l < lanes; ++l)
                out[i + l] = Coefficients{c[0][l], c[1][l], c[2][l], c[3][l], c[4][l]};
        }
    }
};

}  // namespace
}  // namespace veltrane::exact

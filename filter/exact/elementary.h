// elementary.h - Veltrane Exact's elementary functions, written once over a
// unit's operations: the sine and cosine of the half angle (and cos w0 from
// them), e^x, 2^x, sinh and log10, in double, rounding to nearest.
//
// The module's own polynomials (tools/exact_polynomials.py derives them), not
// the C library's, so that every lane of every unit, natively and in the DLL,
// gives the one-lane unit's bits; every product and sum rounds by itself, in
// the order written. The unit's traits (filter/exact/kernel.h lists them) give
// the lanes' operations; for the exact kernel's files only, in an unnamed
// namespace as the kernel is. (docs/internals.md, Veltrane Exact's design)
#pragma once

#include <cstddef>

namespace veltrane::exact {
namespace {

template <class Unit>
struct Math {
    using D = typename Unit::D;

    static D k(double x) { return Unit::set(x); }

    static constexpr double sqrt2 = 1.4142135623730951;
    // ln 2 in two parts: n ln2_hi is exact for the exponents used here (37 bits).
    static constexpr double ln2_hi = 0.6931471805582987;
    static constexpr double ln2_lo = 1.6465949582897082e-12;

    // c[0] + x (c[1] + x (c[2] + ...)).
    template <size_t n>
    static D horner(const double (&c)[n], D x)
    {
        D p = k(c[n - 1]);
        for (size_t i = n - 1; i > 0; --i)
            p = Unit::add(Unit::mul(p, x), k(c[i - 1]));
        return p;
    }

    // sin r and cos r for |r| <= pi / 4.
    static D sin_small(D r)
    {
        static constexpr double c[] = {
            -1.0 / 6, 1.0 / 120, -1.0 / 5040, 2.7557319223985893e-06, -2.505210838544172e-08,
            1.6059043836821613e-10, -7.647163731819816e-13, 2.8114572543455206e-15,
        };  // (-1)^n / (2n + 1)!, n = 1 .. 8
        const D r2 = Unit::mul(r, r);
        return Unit::add(r, Unit::mul(Unit::mul(r, r2), horner(c, r2)));
    }
    static D cos_small(D r)
    {
        static constexpr double c[] = {
            1.0 / 24, -1.0 / 720, 2.48015873015873e-05, -2.755731922398589e-07,
            2.08767569878681e-09, -1.1470745597729725e-11, 4.779477332387385e-14,
            -1.5619206968586225e-16,
        };  // (-1)^n / (2n)!, n = 2 .. 9
        const D r2 = Unit::mul(r, r);
        return Unit::add(Unit::sub(k(1.0), Unit::mul(k(0.5), r2)),
                         Unit::mul(Unit::mul(r2, r2), horner(c, r2)));
    }

    // For x = w0 / 2 in (0, pi / 2]: sh = sin x and ch = cos x, each with a
    // small relative error (above pi / 4 from the other function at
    // pi / 2 - x), and c = cos w0 = (ch - sh)(ch + sh) with ch - sh taken as
    // -sqrt 2 sin(x - pi / 4): relatively accurate where cos w0 passes through
    // zero at a quarter of the rate, where ch^2 - sh^2 would cancel.
    static void half_angle(D x, D& sh, D& ch, D& c)
    {
        constexpr double half_pi_hi = 1.5707963267948966;
        constexpr double half_pi_lo = 6.123233995736766e-17;  // pi / 2 - half_pi_hi
        constexpr double quarter_pi_hi = 0.7853981633974483;
        constexpr double quarter_pi_lo = 3.061616997868383e-17;
        const auto upper = Unit::gt(x, k(quarter_pi_hi));
        // pi / 2 - x is exact in its first step for x in [pi / 4, pi / 2].
        const D r = Unit::select(upper, Unit::add(Unit::sub(k(half_pi_hi), x), k(half_pi_lo)), x);
        const D sin_r = sin_small(r);
        const D cos_r = cos_small(r);
        sh = Unit::select(upper, cos_r, sin_r);
        ch = Unit::select(upper, sin_r, cos_r);
        const D t = Unit::sub(Unit::sub(x, k(quarter_pi_hi)), k(quarter_pi_lo));
        c = Unit::mul(Unit::mul(k(-sqrt2), sin_small(t)), Unit::add(ch, sh));
    }

    // 2^n for lanes holding whole numbers n in [-1022, 1023].
    static D two_to(D n) { return Unit::two_to(n); }

    // x rounded to a whole number, to nearest, for |x| < 2^51.
    static D nearest_whole(D x)
    {
        constexpr double shifter = 6755399441055744.0;  // 1.5 x 2^52
        return Unit::sub(Unit::add(x, k(shifter)), k(shifter));
    }

    // e^r for |r| <= ln 2 / 2 (a little beyond is fine).
    static D exp_small(D r)
    {
        static constexpr double c[] = {
            0.5, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040, 2.48015873015873e-05,
            2.7557319223985893e-06, 2.755731922398589e-07, 2.505210838544172e-08,
            2.08767569878681e-09, 1.6059043836821613e-10,
        };  // 1 / n!, n = 2 .. 13
        return Unit::add(k(1.0), Unit::add(r, Unit::mul(Unit::mul(r, r), horner(c, r))));
    }

    // e^x for |x| <= 700: e^r 2^n with x = n ln 2 + r.
    static D exp(D x)
    {
        constexpr double log2e = 1.4426950408889634;
        const D n = nearest_whole(Unit::mul(x, k(log2e)));
        const D r = Unit::sub(Unit::sub(x, Unit::mul(n, k(ln2_hi))), Unit::mul(n, k(ln2_lo)));
        return Unit::mul(exp_small(r), two_to(n));
    }

    // 2^x for |x| <= 1000: 2^n e^(r ln 2) with x = n + r, r exact.
    static D exp2(D x)
    {
        constexpr double ln2 = 0.6931471805599453;
        const D n = nearest_whole(x);
        return Unit::mul(exp_small(Unit::mul(Unit::sub(x, n), k(ln2))), two_to(n));
    }

    // sinh u for u in [0, 700]: its odd series below 1, (e^u - e^-u) / 2 from 1.
    // Each form only where some lane takes it: lanes all below 1 (a narrow
    // band) need no e^u and its division, lanes all from 1 no series.
    static D sinh(D u)
    {
        const auto below_one = Unit::lt(u, k(1.0));
        if (Unit::all(below_one))
            return sinh_series(u);
        if (!Unit::any(below_one))
            return sinh_halves(u);
        return Unit::select(below_one, sinh_series(u), sinh_halves(u));
    }
    static D sinh_series(D u)
    {
        static constexpr double c[] = {
            1.0 / 6, 1.0 / 120, 1.0 / 5040, 2.7557319223985893e-06, 2.505210838544172e-08,
            1.6059043836821613e-10, 7.647163731819816e-13, 2.8114572543455206e-15,
            8.22063524662433e-18,
        };  // 1 / (2n + 1)!, n = 1 .. 9
        const D u2 = Unit::mul(u, u);
        return Unit::add(u, Unit::mul(Unit::mul(u, u2), horner(c, u2)));
    }
    static D sinh_halves(D u)
    {
        const D e = exp(u);
        return Unit::sub(Unit::mul(k(0.5), e), Unit::div(k(0.5), e));
    }

    // log10 x for positive, normal, finite x: x = m 2^e with m in
    // [sqrt(1/2), sqrt 2), ln m = 2 atanh f with f = (m - 1) / (m + 1).
    // (Needs the unit's split_exponent, which every unit gives.)
    static D log10(D x)
    {
        static constexpr double c[] = {
            2.0 / 3, 2.0 / 5, 2.0 / 7, 2.0 / 9, 2.0 / 11, 2.0 / 13, 2.0 / 15, 2.0 / 17, 2.0 / 19,
            2.0 / 21,
        };  // 2 / (2n + 1), n = 1 .. 10
        constexpr double log10e = 0.4342944819032518;
        D m, e;
        Unit::split_exponent(x, m, e);
        const auto high = Unit::gt(m, k(sqrt2));
        m = Unit::select(high, Unit::mul(m, k(0.5)), m);
        e = Unit::select(high, Unit::add(e, k(1.0)), e);
        const D f = Unit::div(Unit::sub(m, k(1.0)), Unit::add(m, k(1.0)));
        const D f2 = Unit::mul(f, f);
        const D ln_m = Unit::add(Unit::mul(k(2.0), f), Unit::mul(Unit::mul(f, f2), horner(c, f2)));
        const D ln_x = Unit::add(Unit::mul(e, k(ln2_hi)), Unit::add(Unit::mul(e, k(ln2_lo)), ln_m));
        return Unit::mul(ln_x, k(log10e));
    }
};

}  // namespace
}  // namespace veltrane::exact

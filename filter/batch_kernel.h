// batch_kernel.h - the batch design written once over a unit's vector operations.
//
// Included by one source file per SIMD unit (batch_design_sse2.cpp,
// batch_design_avx2.cpp), each compiled for its unit and giving `Unit`: a
// register of `width` double lanes and the few operations below. Each lane
// holds a float widened to double, exactly as the scalar design's double
// expressions see their float operands; `to_float` rounds a lane to float (by
// MXCSR, so toward zero under the truncating word) and widens it back.
//
// This header is meant for exactly those files and defines everything in an
// unnamed namespace: code compiled for AVX2 must never be shared, through an
// inline function, with code that runs on a CPU without it.
#pragma once

#include <cstdint>

#include "design.h"
#include "tables.h"

namespace veltrane::batch {
namespace {

// N registers of a unit side by side, as one wider unit. One design is a long
// chain of dependent steps (conversions to float alone have a latency of
// several cycles each); N independent chains in one instruction stream keep
// the unit busy while each waits.
template <class U, int N>
struct Multi {
    static constexpr int width = U::width * N;
    struct D {
        typename U::D r[N];
    };

    template <class F>
    static D each(F f)
    {
        D d;
        for (int i = 0; i < N; ++i)
            d.r[i] = f(i);
        return d;
    }
    static D set(double x) { return each([&](int) { return U::set(x); }); }
    static D load_floats(const float* p)
    {
        return each([&](int i) { return U::load_floats(p + i * U::width); });
    }
    static void store_floats(const D& x, float* out)
    {
        for (int i = 0; i < N; ++i)
            U::store_floats(x.r[i], out + i * U::width);
    }
    static D to_float(const D& x) { return each([&](int i) { return U::to_float(x.r[i]); }); }
    static D add(const D& a, const D& b) { return each([&](int i) { return U::add(a.r[i], b.r[i]); }); }
    static D sub(const D& a, const D& b) { return each([&](int i) { return U::sub(a.r[i], b.r[i]); }); }
    static D mul(const D& a, const D& b) { return each([&](int i) { return U::mul(a.r[i], b.r[i]); }); }
    static D div(const D& a, const D& b) { return each([&](int i) { return U::div(a.r[i], b.r[i]); }); }
    static D sqrt(const D& a) { return each([&](int i) { return U::sqrt(a.r[i]); }); }
    static D neg(const D& a) { return each([&](int i) { return U::neg(a.r[i]); }); }
    static D abs(const D& a) { return each([&](int i) { return U::abs(a.r[i]); }); }
    static D gt(const D& a, const D& b) { return each([&](int i) { return U::gt(a.r[i], b.r[i]); }); }
    static D ge(const D& a, const D& b) { return each([&](int i) { return U::ge(a.r[i], b.r[i]); }); }
    static D lt(const D& a, const D& b) { return each([&](int i) { return U::lt(a.r[i], b.r[i]); }); }
    static D le(const D& a, const D& b) { return each([&](int i) { return U::le(a.r[i], b.r[i]); }); }
    static D bit_and(const D& a, const D& b)
    {
        return each([&](int i) { return U::bit_and(a.r[i], b.r[i]); });
    }
    static D select(const D& mask, const D& yes, const D& no)
    {
        return each([&](int i) { return U::select(mask.r[i], yes.r[i], no.r[i]); });
    }
    static void truncate(const D& x, int32_t* out)
    {
        for (int i = 0; i < N; ++i)
            U::truncate(x.r[i], out + i * U::width);
    }
    static D from_int(const int32_t* index)
    {
        return each([&](int i) { return U::from_int(index + i * U::width); });
    }
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        for (int i = 0; i < N; ++i)
            U::gather_pair(table, index + i * U::width, lo.r[i], hi.r[i]);
    }
};

template <class Unit>
struct Kernel {
    using D = typename Unit::D;
    static constexpr int width = Unit::width;

    static D k(double x) { return Unit::set(x); }

    // One table read per lane at `position` (the caller keeps every lane's
    // position in bounds): table[i] + (table[i+1] - table[i]) * frac, with
    // i = trunc(position) and frac = position - i rounded to float.
    static D read(const float* table, D position)
    {
        alignas(32) int32_t index[width];
        Unit::truncate(position, index);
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

    // A of `gain` dB, held at the table's ends past its first and last segments;
    // a NaN gain reads element 400 (0 dB).
    static D amplitude(D gain)
    {
        const D d = Unit::to_float(Unit::add(Unit::mul(gain, k(10.0)), k(db_to_a_zero_db)));
        const D top = k(db_to_a_length - 1);
        const D inside = Unit::bit_and(Unit::gt(d, k(-1.0)), Unit::lt(d, top));
        const D a_inside = read(db_to_a_table, Unit::select(inside, d, k(db_to_a_zero_db)));
        const double t0 = db_to_a_table[0];
        const double t1 = db_to_a_table[1];
        const double t_top = db_to_a_table[db_to_a_length - 1];
        const double t_below = t0 + (t1 - t0) * -1.0;  // rounded to float below, per lane
        const D a_below = Unit::to_float(k(t_below));
        D a = Unit::select(Unit::le(d, k(-1.0)), a_below, k(db_to_a_table[db_to_a_zero_db]));
        a = Unit::select(Unit::ge(d, top), k(t_top), a);
        return Unit::select(inside, a_inside, a);
    }

    // `width` designs of lanes [0, width) of the arrays.
    static void lanes(FilterType type, const RateFigures& rate, const float* freq_in,
                      const float* bandwidth_in, const float* gain_in, Coefficients* out)
    {
        const D zero = k(0.0);
        const D one = k(1.0);
        const D two = k(2.0);

        D freq = Unit::load_floats(freq_in);
        const D nyquist = k(rate.nyquist);
        const D below_nyquist = Unit::to_float(Unit::sub(nyquist, one));
        freq = Unit::select(Unit::gt(freq, zero),
                            Unit::select(Unit::lt(freq, nyquist), freq, below_nyquist),
                            k(0.000001f));
        D bandwidth = Unit::load_floats(bandwidth_in);
        bandwidth = Unit::select(Unit::gt(bandwidth, zero),
                                 Unit::select(Unit::gt(bandwidth, k(20.0)), k(20.0), bandwidth),
                                 k(0.000001f));

        const D w0 = Unit::to_float(Unit::mul(freq, k(rate.radians_per_hz)));
        const D p = Unit::to_float(Unit::mul(w0, k(sine_table_scale)));
        const D s = read(sine_table, p);
        const D q = Unit::to_float(Unit::add(k(cosine_index_offset), p));
        const D c = read(sine_table, q);

        const bool shelf = type == FilterType::low_shelf || type == FilterType::high_shelf;
        D alpha = zero;
        if (!shelf) {
            const D sine_positive = Unit::gt(s, zero);
            D term = Unit::to_float(
                Unit::div(Unit::mul(Unit::mul(k(half_ln2), bandwidth), w0), s));
            term = Unit::select(Unit::gt(term, k(sinh_argument_limit)), k(sinh_argument_limit), term);
            term = Unit::select(sine_positive, term, zero);
            const D h = Unit::to_float(Unit::mul(term, k(sinh_table_scale)));
            const D sh = read(sinh_table, h);
            alpha = Unit::select(sine_positive, Unit::to_float(Unit::mul(s, sh)), zero);
        }

        D a0, a1, a2, b1, b2, denominator;
        const D minus_two_c = Unit::to_float(Unit::mul(k(-2.0), c));
        switch (type) {
        case FilterType::lp: {
            const D one_minus_c = Unit::sub(one, c);
            a0 = Unit::to_float(Unit::mul(one_minus_c, k(0.5)));
            a1 = Unit::to_float(one_minus_c);
            a2 = a0;
            b1 = minus_two_c;
            b2 = Unit::to_float(Unit::sub(one, alpha));
            denominator = Unit::add(one, alpha);
            break;
        }
        case FilterType::hp: {
            const D one_plus_c = Unit::add(one, c);
            a0 = Unit::to_float(Unit::mul(one_plus_c, k(0.5)));
            a1 = Unit::to_float(Unit::sub(k(-1.0), c));
            a2 = a0;
            b1 = minus_two_c;
            b2 = Unit::to_float(Unit::sub(one, alpha));
            denominator = Unit::add(one, alpha);
            break;
        }
        case FilterType::bp:
            a0 = alpha;
            a1 = zero;
            a2 = Unit::neg(alpha);  // exact, and -0.0 for a zero alpha as in the scalar design
            b1 = minus_two_c;
            b2 = Unit::to_float(Unit::sub(one, alpha));
            denominator = Unit::add(one, alpha);
            break;
        case FilterType::notch:
            a0 = one;
            a1 = minus_two_c;
            a2 = one;
            b1 = minus_two_c;
            b2 = Unit::to_float(Unit::sub(one, alpha));
            denominator = Unit::add(one, alpha);
            break;
        case FilterType::eq_peak: {
            const D a = amplitude(Unit::load_floats(gain_in));
            const D alpha_times_a = Unit::mul(alpha, a);
            const D alpha_over_a = Unit::to_float(Unit::div(alpha, a));
            a0 = Unit::to_float(Unit::add(one, alpha_times_a));
            a1 = minus_two_c;
            a2 = Unit::to_float(Unit::sub(one, alpha_times_a));
            b1 = minus_two_c;
            b2 = Unit::to_float(Unit::sub(one, alpha_over_a));
            denominator = Unit::add(one, alpha_over_a);
            break;
        }
        default: {  // the shelves
            const D a = amplitude(Unit::load_floats(gain_in));
            const D beta = Unit::to_float(Unit::mul(Unit::sqrt(Unit::add(a, a)), s));
            const D am1 = Unit::to_float(Unit::sub(a, one));
            const D ap1 = Unit::to_float(Unit::add(a, one));
            const D am1c = Unit::to_float(Unit::mul(am1, c));
            const D ap1c = Unit::to_float(Unit::mul(ap1, c));
            if (type == FilterType::low_shelf) {
                const D head = Unit::sub(ap1, am1c);
                a0 = Unit::to_float(Unit::mul(a, Unit::add(head, beta)));
                a1 = Unit::to_float(Unit::mul(Unit::mul(two, a), Unit::sub(am1, ap1c)));
                a2 = Unit::to_float(Unit::mul(a, Unit::sub(head, beta)));
                b1 = Unit::to_float(Unit::mul(k(-2.0), Unit::add(am1, ap1c)));
                const D tail = Unit::add(ap1, am1c);
                b2 = Unit::to_float(Unit::sub(tail, beta));
                denominator = Unit::add(tail, beta);
            } else {
                const D head = Unit::add(ap1, am1c);
                a0 = Unit::to_float(Unit::mul(a, Unit::add(head, beta)));
                a1 = Unit::to_float(Unit::mul(Unit::mul(k(-2.0), a), Unit::add(am1, ap1c)));
                a2 = Unit::to_float(Unit::mul(a, Unit::sub(head, beta)));
                b1 = Unit::to_float(Unit::mul(two, Unit::sub(am1, ap1c)));
                const D tail = Unit::sub(ap1, am1c);
                b2 = Unit::to_float(Unit::sub(tail, beta));
                denominator = Unit::add(tail, beta);
            }
            break;
        }
        }

        // A zero or subnormal normaliser silences the section until the next design.
        D n = Unit::to_float(Unit::div(one, denominator));
        n = Unit::select(Unit::lt(Unit::abs(n), k(1.17549435082228750797e-38)), zero, n);

        alignas(32) float k0[width], k1[width], k2[width], k3[width], k4[width];
        Unit::store_floats(Unit::mul(a0, n), k0);
        Unit::store_floats(Unit::mul(a1, n), k1);
        Unit::store_floats(Unit::mul(a2, n), k2);
        Unit::store_floats(Unit::mul(b1, n), k3);
        Unit::store_floats(Unit::mul(b2, n), k4);
        for (int l = 0; l < width; ++l)
            out[l] = Coefficients{k0[l], k1[l], k2[l], k3[l], k4[l]};
    }

    // count designs: whole registers, then the rest padded with a harmless design.
    static void run(FilterType type, const RateFigures& rate, const float* freq,
                    const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
    {
        int32_t done = 0;
        for (; done + width <= count; done += width)
            lanes(type, rate, freq + done, bandwidth + done, gain + done, out + done);
        if (done == count)
            return;
        alignas(32) float f[width], b[width], g[width];
        Coefficients rest[width];
        for (int l = 0; l < width; ++l) {
            const bool real = done + l < count;
            f[l] = real ? freq[done + l] : 1000.0f;
            b[l] = real ? bandwidth[done + l] : 1.0f;
            g[l] = real ? gain[done + l] : 0.0f;
        }
        lanes(type, rate, f, b, g, rest);
        for (int l = 0; done + l < count; ++l)
            out[done + l] = rest[l];
    }
};

}  // namespace
}  // namespace veltrane::batch

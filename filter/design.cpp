// The Audio EQ Cookbook biquads (bandwidth in octaves, shelf slope 1), with
// sin, cos, sinh and 10^(dB/40) read from the tables.
//
// Every named intermediate is a float; each expression is evaluated in double
// and rounded once, where it is stored. Runs under the truncating word, so those
// roundings, and the table positions, go toward zero.
#include <cmath>

#include "design.h"
#include "tables.h"

namespace veltrane {

namespace {

inline float f32(double value) { return static_cast<float>(value); }

// A for a gain in dB: 10^(gain / 40), from db_to_a_table. Positions the table
// does not cover are held at its ends as the first and last segments reach
// them (position -1 and 799), which keeps A finite and monotonic in the gain;
// a NaN gain reads as 0 dB (A = 1).
inline float amplitude_for_gain(float gain)
{
    constexpr double zero_db = db_to_a_zero_db;
    constexpr int32_t last_segment = db_to_a_length - 2;
    const float d = f32(static_cast<double>(gain) * 10.0 + zero_db);
    if (d > -1.0f && d < static_cast<float>(db_to_a_length - 1))
        return interpolated_read(db_to_a_table, d);
    if (d >= static_cast<float>(db_to_a_length - 1))
        return read_segment(db_to_a_table, {last_segment, 1.0f});
    if (d <= -1.0f)
        return read_segment(db_to_a_table, {0, -1.0f});
    return db_to_a_table[db_to_a_zero_db];
}

}  // namespace

Coefficients design(FilterType type, const RateFigures& rate, float freq, float bandwidth,
                    float gain)
{
    if (!is_designed(type))
        return Coefficients{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    // Limits: keep the design inside (0, Nyquist) and (0, 20] octaves.
    if (!(freq > 0.0f))
        freq = 0.000001f;
    else if (!(freq < rate.nyquist))
        freq = f32(static_cast<double>(rate.nyquist) - 1.0);
    if (!(bandwidth > 0.0f))
        bandwidth = 0.000001f;
    else if (bandwidth > 20.0f)
        bandwidth = 20.0f;

    const float w0 = f32(static_cast<double>(freq) * rate.radians_per_hz);
    const float p = f32(static_cast<double>(w0) * sine_table_scale);
    const float s = interpolated_read(sine_table, p);
    const float q = f32(static_cast<double>(cosine_index_offset) + p);
    const float c = interpolated_read(sine_table, q);

    // The bandwidth term, its hyperbolic sine and alpha. The shelves (slope 1)
    // do not use them, so they skip a division and a table read.
    const bool shelf = type == FilterType::low_shelf || type == FilterType::high_shelf;
    float alpha = 0.0f;
    if (!shelf) {
        // A sine that reads as 0 gives alpha 0. So does one just below 0: a host
        // rounding upward at open can round the radians per hertz up far enough
        // that the largest frequency below Nyquist lands past the table's zero
        // crossing, and a negative term would read far outside sinh_table.
        float term = 0.0f;
        if (s > 0.0f) {
            term = f32(((static_cast<double>(half_ln2) * bandwidth) * w0) / s);
            if (term > sinh_argument_limit)
                term = sinh_argument_limit;
        }
        const float h = f32(static_cast<double>(term) * sinh_table_scale);
        const float sh = interpolated_read(sinh_table, h);
        alpha = s > 0.0f ? f32(static_cast<double>(s) * sh) : 0.0f;
    }

    const double cd = c;
    const double al = alpha;
    double denominator = 0.0;
    Coefficients k{};
    switch (type) {
    case FilterType::lp:  // LP: H(s) = 1 / (s^2 + s/Q + 1)
        k.a0 = f32((1.0 - cd) * 0.5);
        k.a1 = f32(1.0 - cd);
        k.a2 = f32((1.0 - cd) * 0.5);
        k.b1 = f32(-2.0 * cd);
        k.b2 = f32(1.0 - al);
        denominator = 1.0 + al;
        break;
    case FilterType::hp:  // HP: H(s) = s^2 / (s^2 + s/Q + 1)
        k.a0 = f32((1.0 + cd) * 0.5);
        k.a1 = f32(-1.0 - cd);
        k.a2 = f32((1.0 + cd) * 0.5);
        k.b1 = f32(-2.0 * cd);
        k.b2 = f32(1.0 - al);
        denominator = 1.0 + al;
        break;
    case FilterType::bp:  // BP, 0 dB peak: H(s) = (s/Q) / (s^2 + s/Q + 1)
        k.a0 = alpha;
        k.a1 = 0.0f;
        k.a2 = f32(-al);
        k.b1 = f32(-2.0 * cd);
        k.b2 = f32(1.0 - al);
        denominator = 1.0 + al;
        break;
    case FilterType::notch:  // Notch: H(s) = (s^2 + 1) / (s^2 + s/Q + 1)
        k.a0 = 1.0f;
        k.a1 = f32(-2.0 * cd);
        k.a2 = 1.0f;
        k.b1 = f32(-2.0 * cd);
        k.b2 = f32(1.0 - al);
        denominator = 1.0 + al;
        break;
    case FilterType::eq_peak: {  // EQ Peak: H(s) = (s^2 + s*(A/Q) + 1) / (s^2 + s/(A*Q) + 1)
        const float a = amplitude_for_gain(gain);
        const double alpha_times_a = al * a;
        const float alpha_over_a = f32(al / a);
        k.a0 = f32(1.0 + alpha_times_a);
        k.a1 = f32(-2.0 * cd);
        k.a2 = f32(1.0 - alpha_times_a);
        k.b1 = f32(-2.0 * cd);
        k.b2 = f32(1.0 - alpha_over_a);
        denominator = 1.0 + alpha_over_a;
        break;
    }
    case FilterType::low_shelf:    // Low Shelf: H(s) = A * (s^2 + sqrt(A)/Q*s + A) / (A*s^2 + sqrt(A)/Q*s + 1)
    case FilterType::high_shelf: {  // High Shelf: H(s) = A * (A*s^2 + sqrt(A)/Q*s + 1) / (s^2 + sqrt(A)/Q*s + A)
        const float a = amplitude_for_gain(gain);
        const double ad = a;
        const double beta = f32(std::sqrt(ad + ad) * s);
        const double am1 = f32(ad - 1.0);
        const double ap1 = f32(ad + 1.0);
        const double am1c = f32(am1 * cd);
        const double ap1c = f32(ap1 * cd);
        if (type == FilterType::low_shelf) {
            k.a0 = f32(ad * ((ap1 - am1c) + beta));
            k.a1 = f32((2.0 * ad) * (am1 - ap1c));
            k.a2 = f32(ad * ((ap1 - am1c) - beta));
            k.b1 = f32(-2.0 * (am1 + ap1c));
            k.b2 = f32((ap1 + am1c) - beta);
            denominator = (ap1 + am1c) + beta;
        } else {
            k.a0 = f32(ad * ((ap1 + am1c) + beta));
            k.a1 = f32((-2.0 * ad) * (am1 + ap1c));
            k.a2 = f32(ad * ((ap1 + am1c) - beta));
            k.b1 = f32(2.0 * (am1 - ap1c));
            k.b2 = f32((ap1 - am1c) - beta);
            denominator = (ap1 - am1c) + beta;
        }
        break;
    }
    case FilterType::custom: break;  // not designed: returned above
    }

    // A zero or subnormal normaliser silences the section until the next design.
    float n = f32(1.0 / denominator);
    if (std::fpclassify(n) == FP_ZERO || std::fpclassify(n) == FP_SUBNORMAL)
        n = 0.0f;
    const double nd = n;
    k.a0 = f32(k.a0 * nd);
    k.a1 = f32(k.a1 * nd);
    k.a2 = f32(k.a2 * nd);
    k.b1 = f32(k.b1 * nd);
    k.b2 = f32(k.b2 * nd);
    return k;
}

}  // namespace veltrane

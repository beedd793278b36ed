// The Audio EQ Cookbook biquads (bandwidth in octaves, shelf slope 1) of
// Veltrane Exact: evaluated in double, rounding to nearest, with the exact
// sine, cosine, hyperbolic sine, 10^x and square root of the C library.
//
// Written so that nothing cancels where a coefficient is a small difference
// of large terms: with sh = sin(w0/2) and ch = cos(w0/2),
//   1 - cos w0 = 2 sh^2,  1 + cos w0 = 2 ch^2,
//   (A + 1) -/+ (A - 1) cos w0 = 2 (A sh^2 + ch^2) / 2 (A ch^2 + sh^2),
//   (A - 1) -/+ (A + 1) cos w0 = 2 (A sh^2 - ch^2) / 2 (A ch^2 - sh^2).
// The first four are sums of positive terms; the last two are differences
// only where the coefficient itself passes through zero. Every coefficient is
// its numerator divided by the normaliser, one rounding each.
#include <cmath>

#include "design.h"

namespace veltrane {

namespace {

constexpr double half_ln2 = 0.34657359027997265471;  // ln(2) / 2
constexpr double lowest_octaves = 0.000001;
constexpr double highest_octaves = 20.0;
constexpr double lowest_db = -40.0;
constexpr double highest_db = 40.0;
// sinh(85) = 4.1e36: alpha, and every coefficient, stays far inside double range.
constexpr double sinh_argument_limit = 85.0;

// A = 10^(gain / 40), the gain held in [-40, +40] dB; NaN is 0 dB.
double amplitude_for_gain(float gain)
{
    double db = gain;
    if (!(db == db))
        db = 0.0;
    else if (db < lowest_db)
        db = lowest_db;
    else if (db > highest_db)
        db = highest_db;
    // 10^(db / 40) as e^(db ln10 / 40): exp costs less than pow, and the
    // rounding of the product moves A by at most a few ulp over +-40 dB.
    constexpr double ln10_over_40 = 2.302585092994045684 / 40.0;
    return std::exp(db * ln10_over_40);
}

}  // namespace

Coefficients ExactVariant::design(FilterType type, const RateFigures& rate, float freq,
                                  float bandwidth, float gain)
{
    if (!is_designed(type))
        return Coefficients{0.0, 0.0, 0.0, 0.0, 0.0};

    // Limits: the frequency inside (0, Nyquist) as in Veltrane, the bandwidth
    // in [0.000001, 20] octaves.
    double f = freq;
    if (!(f > 0.0))
        f = 0.000001;
    else if (!(f < rate.nyquist))
        f = static_cast<double>(rate.nyquist) - 1.0;
    double octaves = bandwidth;
    if (!(octaves > lowest_octaves))
        octaves = lowest_octaves;
    else if (octaves > highest_octaves)
        octaves = highest_octaves;

    const double w0 = f * rate.radians_per_hz;
    const double sh = std::sin(0.5 * w0);
    const double ch = std::cos(0.5 * w0);
    const double sh2 = sh * sh;
    const double ch2 = ch * ch;
    // sin w0 and cos w0 from the half angle (w0 / 2 lies in (0, pi / 2)): two
    // library calls instead of four, each result within an ulp or two, and
    // cos w0 = (ch - sh)(ch + sh) without the cancellation of ch^2 - sh^2
    // near w0 = pi / 2.
    const double s = 2.0 * sh * ch;
    const double c = (ch - sh) * (ch + sh);

    // alpha = sin w0 sinh(ln2 / 2 * BW * w0 / sin w0), for the types that read
    // the bandwidth; a sine that is not positive (only w0 at pi could give
    // one) gives alpha 0.
    double alpha = 0.0;
    if (reads_bandwidth(type) && s > 0.0) {
        double term = half_ln2 * octaves * w0 / s;
        if (term > sinh_argument_limit)
            term = sinh_argument_limit;
        alpha = s * std::sinh(term);
    }

    double a0 = 0.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, den = 1.0;
    switch (type) {
    case FilterType::lp:  // (1 - c) / 2 = sh^2
        a0 = sh2;
        a1 = 2.0 * sh2;
        a2 = sh2;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha;
        den = 1.0 + alpha;
        break;
    case FilterType::hp:  // (1 + c) / 2 = ch^2
        a0 = ch2;
        a1 = -2.0 * ch2;
        a2 = ch2;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha;
        den = 1.0 + alpha;
        break;
    case FilterType::bp:
        a0 = alpha;
        a1 = 0.0;
        a2 = -alpha;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha;
        den = 1.0 + alpha;
        break;
    case FilterType::notch:
        a0 = 1.0;
        a1 = -2.0 * c;
        a2 = 1.0;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha;
        den = 1.0 + alpha;
        break;
    case FilterType::eq_peak: {
        const double a = amplitude_for_gain(gain);
        const double alpha_times_a = alpha * a;
        const double alpha_over_a = alpha / a;
        a0 = 1.0 + alpha_times_a;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha_times_a;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha_over_a;
        den = 1.0 + alpha_over_a;
        break;
    }
    case FilterType::low_shelf:
    case FilterType::high_shelf: {
        const double a = amplitude_for_gain(gain);
        const double beta = std::sqrt(2.0 * a) * s;  // 2 sqrt(A) alpha at slope 1
        const double a_sh2 = a * sh2;
        const double a_ch2 = a * ch2;
        const double low_sum = 2.0 * (a_sh2 + ch2);   // (A + 1) - (A - 1) c
        const double high_sum = 2.0 * (a_ch2 + sh2);  // (A + 1) + (A - 1) c
        const double low_diff = 2.0 * (a_sh2 - ch2);  // (A - 1) - (A + 1) c
        const double high_diff = 2.0 * (a_ch2 - sh2); // (A - 1) + (A + 1) c
        if (type == FilterType::low_shelf) {
            a0 = a * (low_sum + beta);
            a1 = 2.0 * a * low_diff;
            a2 = a * (low_sum - beta);
            b1 = -2.0 * high_diff;
            b2 = high_sum - beta;
            den = high_sum + beta;
        } else {
            a0 = a * (high_sum + beta);
            a1 = -2.0 * a * high_diff;
            a2 = a * (high_sum - beta);
            b1 = 2.0 * low_diff;
            b2 = low_sum - beta;
            den = low_sum + beta;
        }
        break;
    }
    case FilterType::custom: break;  // not designed: returned above
    }

    return Coefficients{a0 / den, a1 / den, a2 / den, b1 / den, b2 / den};
}

}  // namespace veltrane

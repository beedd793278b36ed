#include "exact_cookbook.h"

#include <algorithm>
#include <cmath>

namespace veltrane::cookbook {

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

Biquad design(FilterType type, double hz, double octaves, double db, double rate)
{
    const double w0 = 2.0 * pi * hz / rate;
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    // A band reaching far past Nyquist makes w0 / sin w0, and with it alpha,
    // overflow; 1e250 stands for infinity and leaves the normalised
    // coefficients at their limits instead of NaN.
    const double alpha = std::min(s * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / s), 1e250);
    const double A = std::pow(10.0, std::clamp(db, -1000.0, 1000.0) / 40.0);
    const double beta = std::sqrt(2.0 * A) * s;  // 2 sqrt(A) alpha for shelf slope 1

    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case FilterType::lp:  // LP: H(s) = 1 / (s^2 + s/Q + 1)
        b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case FilterType::hp:  // HP: H(s) = s^2 / (s^2 + s/Q + 1)
        b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case FilterType::bp:  // BP: H(s) = (s/Q) / (s^2 + s/Q + 1), 0 dB at the centre
        b0 = alpha; b1 = 0; b2 = -alpha;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case FilterType::notch:  // Notch: H(s) = (s^2 + 1) / (s^2 + s/Q + 1)
        b0 = 1; b1 = -2 * c; b2 = 1;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case FilterType::eq_peak:  // EQ Peak: H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1)
        b0 = 1 + alpha * A; b1 = -2 * c; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * c; a2 = 1 - alpha / A;
        break;
    case FilterType::low_shelf:  // Low Shelf: H(s) = A (s^2 + sqrt(A)/Q s + A) / (A s^2 + sqrt(A)/Q s + 1)
        b0 = A * ((A + 1) - (A - 1) * c + beta);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - beta);
        a0 = (A + 1) + (A - 1) * c + beta;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - beta;
        break;
    case FilterType::high_shelf:  // High Shelf: H(s) = A (A s^2 + sqrt(A)/Q s + 1) / (s^2 + sqrt(A)/Q s + A)
        b0 = A * ((A + 1) + (A - 1) * c + beta);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - beta);
        a0 = (A + 1) - (A - 1) * c + beta;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - beta;
        break;
    case FilterType::custom: break;  // not designed: H(z) = 1, as for item indices past the table
    }
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

std::complex<double> response(const Biquad& q, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / rate);  // z^-1
    const std::complex<double> z2 = z1 * z1;
    return (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
}

}  // namespace veltrane::cookbook

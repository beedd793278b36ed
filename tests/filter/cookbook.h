// cookbook.h - the Audio EQ Cookbook biquads computed exactly in double, in the
// module's convention: a* = numerator / a0, b* = denominator / a0.
#pragma once

#include <cmath>
#include <complex>

namespace veltrane::test {

struct ExactCoeffs {
    double a0, a1, a2, b1, b2;
};

inline ExactCoeffs cookbook(int type, double hz, double octaves, double db, double rate)
{
    const double pi = std::acos(-1.0);
    const double w0 = 2.0 * pi * hz / rate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double alpha = sn * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / sn);
    const double A = std::pow(10.0, db / 40.0);
    // Shelf slope S = 1.
    const double S = 1.0;
    const double shelf_alpha = sn / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / S - 1.0) + 2.0);
    const double k = 2.0 * std::sqrt(A) * shelf_alpha;
    double nb0 = 0, nb1 = 0, nb2 = 0, da0 = 1, da1 = 0, da2 = 0;
    switch (type) {
    case 0: nb0 = (1 - cs) / 2; nb1 = 1 - cs; nb2 = (1 - cs) / 2; break;
    case 1: nb0 = (1 + cs) / 2; nb1 = -(1 + cs); nb2 = (1 + cs) / 2; break;
    case 2: nb0 = alpha; nb1 = 0; nb2 = -alpha; break;
    case 3: nb0 = 1; nb1 = -2 * cs; nb2 = 1; break;
    case 4:
        nb0 = 1 + alpha * A; nb1 = -2 * cs; nb2 = 1 - alpha * A;
        da0 = 1 + alpha / A; da1 = -2 * cs; da2 = 1 - alpha / A;
        break;
    case 5:
        nb0 = A * ((A + 1) - (A - 1) * cs + k);
        nb1 = 2 * A * ((A - 1) - (A + 1) * cs);
        nb2 = A * ((A + 1) - (A - 1) * cs - k);
        da0 = (A + 1) + (A - 1) * cs + k;
        da1 = -2 * ((A - 1) + (A + 1) * cs);
        da2 = (A + 1) + (A - 1) * cs - k;
        break;
    case 6:
        nb0 = A * ((A + 1) + (A - 1) * cs + k);
        nb1 = -2 * A * ((A - 1) + (A + 1) * cs);
        nb2 = A * ((A + 1) + (A - 1) * cs - k);
        da0 = (A + 1) - (A - 1) * cs + k;
        da1 = 2 * ((A - 1) - (A + 1) * cs);
        da2 = (A + 1) - (A - 1) * cs - k;
        break;
    default: break;
    }
    if (type <= 3) {
        da0 = 1 + alpha;
        da1 = -2 * cs;
        da2 = 1 - alpha;
    }
    return {nb0 / da0, nb1 / da0, nb2 / da0, da1 / da0, da2 / da0};
}

// |H| in dB at `hz` of y = a0 x + a1 x1 + a2 x2 - b1 y1 - b2 y2.
template <class C>
double response_db(const C& k, double hz, double rate)
{
    const double w = 2.0 * std::acos(-1.0) * hz / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = double(k.a0) + double(k.a1) * z1 + double(k.a2) * z2;
    const std::complex<double> den = 1.0 + double(k.b1) * z1 + double(k.b2) * z2;
    return 20.0 * std::log10(std::abs(num / den));
}

}  // namespace veltrane::test

// cookbook.h - the exact Audio EQ Cookbook (cookbook/exact_cookbook.h) as the
// filter tests compare with the module: in the module's letters.
#pragma once

#include <cmath>
#include <complex>

#include "cookbook/exact_cookbook.h"

namespace veltrane::test {

// The exact cookbook design in the module's letters (a* the numerator, b1
// and b2 the denominator, as in Coefficients), to compare with the module's
// coefficients field by field.
struct ExactCoeffs {
    double a0, a1, a2, b1, b2;
};

inline ExactCoeffs cookbook(int type, double hz, double octaves, double db, double rate)
{
    const cookbook::Biquad q = cookbook::design(static_cast<FilterType>(type), hz, octaves, db, rate);
    return {q.b0, q.b1, q.b2, q.a1, q.a2};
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

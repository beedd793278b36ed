// spectrum.h - a signal's energy above a frequency (a Hann window over all
// of it, the tool's power-of-two FFT), for tests that measure zipper noise.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "host/fft.h"

namespace spectrum {

// The energy of `signal`, sampled at `rate`, above `hz`.
inline double energy_above(const std::vector<float>& signal, double rate, double hz)
{
    size_t n = 1;
    while (n < signal.size())
        n <<= 1;
    std::vector<std::complex<double>> x(n);
    const double pi = 3.14159265358979323846;
    const double last = static_cast<double>(signal.size() - 1);
    for (size_t f = 0; f < signal.size(); ++f)
        x[f] = signal[f] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(f) / last));
    host::fft(x);
    double energy = 0.0;
    for (size_t k = 0; k <= n / 2; ++k)
        if (static_cast<double>(k) * rate / static_cast<double>(n) > hz)
            energy += std::norm(x[k]);
    return energy;
}

}  // namespace spectrum

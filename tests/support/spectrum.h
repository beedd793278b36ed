// spectrum.h - a signal's energy above a frequency (a Hann window over all
// of it, a power-of-two FFT), for tests that measure zipper noise.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace spectrum {

inline void fft(std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    const double pi = 3.14159265358979323846;
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
}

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
    fft(x);
    double energy = 0.0;
    for (size_t k = 0; k <= n / 2; ++k)
        if (static_cast<double>(k) * rate / static_cast<double>(n) > hz)
            energy += std::norm(x[k]);
    return energy;
}

}  // namespace spectrum

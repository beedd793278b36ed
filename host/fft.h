// fft.h - an in-place radix-2 FFT of complex doubles, for response
// measurements (the tool's, the plug-ins' curves: response.h) and the tests
// that measure a signal's spectrum.
#pragma once

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace host {

// In-place radix-2 FFT; the size is a power of two.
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
    // Twiddle factors from their angles, not by repeated multiplication, so
    // that their rounding does not add up.
    constexpr double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> twiddle(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / static_cast<double>(n));
    for (size_t length = 2; length <= n; length <<= 1) {
        const size_t stride = n / length;
        for (size_t start = 0; start < n; start += length) {
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> w = twiddle[k * stride];
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
            }
        }
    }
}

}  // namespace host

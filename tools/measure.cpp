/*
 * Feeds a unit impulse through a module and judges its frequency response from what comes out. The
 * comparison takes that impulse response, computes the exact biquad's own in double, transforms
 * both and scans the bins for the largest gap in dB. The direct transform stands apart from this
 * path: it evaluates one response at a single frequency, which need not fall on a bin.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>

#include "host/fft.h"

namespace tool {

namespace {

constexpr double pi = 3.14159265358979323846;

// Zero magnitude gives minus infinity, which the comparison below has to cope with.
double decibels(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

}  // namespace

std::vector<float> impulse_response(const LoadedModule& module, const Settings& settings, double rate,
                                    int block, long long length)
{
    Runner runner(module, settings, rate, block, 1, length);
    std::vector<float> response;
    response.reserve(static_cast<size_t>(length));
    for (long long done = 0; done < length;) {
        // The last block may be short: length 10000 in blocks of 4096 runs 4096, 4096, then 1808
        // frames.
        const int n = static_cast<int>(std::min<long long>(block, length - done));
        float* input = runner.input(0);
        // Each block's input is rewritten in full, so the 1 appears only at overall frame 0.
        for (int i = 0; i < n; ++i)
            input[i] = done + i == 0 ? 1.0f : 0.0f;
        runner.run(n);
        response.insert(response.end(), runner.output(0), runner.output(0) + n);
        done += n;
    }
    return response;
}

std::complex<double> dtft(const std::vector<float>& h, double hz, double rate)
{
    // The rotating phasor is re-anchored every 1024 frames so that its
    // rounding errors do not add up.
    const double w = 2.0 * pi * hz / rate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> sum = 0.0;
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < h.size(); ++n) {
        if (n % 1024 == 0)
            phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += static_cast<double>(h[n]) * phasor;
        phasor *= step;
    }
    return sum;
}

DesignMiss design_miss(const LoadedModule& module, const Settings& settings, double rate)
{
    constexpr size_t length = 65536;
    const std::vector<float> measured = impulse_response(module, settings, rate, 4096, length);
    DesignMiss miss;
    if (!std::all_of(measured.begin(), measured.end(), [](float x) { return std::isfinite(x); }))
        return miss;

    // The exact design's impulse response, by its difference equation in double.
    const Biquad q = exact_biquad(settings, rate);
    std::vector<std::complex<double>> exact(length), module_bins(length);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < length; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = q.b0 * x + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
        // Older values shift first; setting x1 or y1 earlier would lose the sample that x2 or y2
        // needs.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        exact[n] = y;
        module_bins[n] = measured[n];
    }
    host::fft(exact);
    host::fft(module_bins);

    const double bin_hz = rate / static_cast<double>(length);
    // At 48000 Hz a bin is about 0.732 Hz wide, so the scan runs from bin 28 to bin 29491.
    const size_t first = static_cast<size_t>(std::ceil(20.0 / bin_hz));
    const size_t last = std::min(length / 2, static_cast<size_t>(std::floor(0.45 * rate / bin_hz)));
    double peak = -INFINITY;
    for (size_t k = first; k <= last; ++k)
        peak = std::max(peak, decibels(exact[k]));
    miss.measured = true;
    for (size_t k = first; k <= last; ++k) {
        const double want = decibels(exact[k]);
        // Written negated so that a NaN is skipped too.
        if (!(want >= peak - 40.0))
            continue;
        const double got = decibels(module_bins[k]);
        // A module bin of exactly zero counts as an infinite miss.
        const double off = std::isfinite(got) ? std::fabs(got - want) : INFINITY;
        // Strictly greater, so ties keep the lowest frequency.
        if (off > miss.worst_db) {
            miss.worst_db = off;
            miss.at_hz = static_cast<double>(k) * bin_hz;
        }
    }
    return miss;
}

}  // namespace tool

// response.h - a DAW flavour's magnitude response at still controls, measured
// from the impulse response of the module file it runs: the design the module
// makes, as it sounds (for Veltrane, its table design with the low-frequency
// miss). What the plug-ins' curve (the UI, the inline display) draws.
//
// measure runs a unit impulse through a mono DAW channel set (channel_set.h)
// told the controls at once (no glide), so under Economy with the bandwidth
// made from Q as the plug-in makes it, cuts it at `length` frames and takes
// one FFT; magnitude reads interpolate between its bins (rate / length apart:
// 0.73 Hz at 48 kHz). A response that rings longer than the cut (Q 40 at
// 10 Hz) is smeared by it, as a picture may be.
//
// Threads. Not real-time: create and measure allocate and load nothing the
// audio path shares (the set has its own module instance). One thread at a
// time; any thread's floating-point words (the set's arithmetic is its own).
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/channel_set.h"

namespace host {

// The controls of a DAW flavour, as its ports carry them.
struct DawSettings {
    float type = 0.0f;     // the list's item (0 LP .. 6 High Shelf)
    float hz = 1000.0f;    // frequency, Hz
    float q = 0.7071f;     // Q
    float db = 0.0f;       // gain, dB
    bool operator==(const DawSettings& o) const { return type == o.type && hz == o.hz && q == o.q && db == o.db; }
    bool operator!=(const DawSettings& o) const { return !(*this == o); }
};

class Response {
public:
    static constexpr uint32_t length = 65536;  // frames of the impulse response, a power of two

    // Null, with `error` saying why, where the module file does not load or
    // does not design at `rate`.
    static std::unique_ptr<Response> create(const std::string& module_path, double rate, std::string& error);

    double rate() const { return m_rate; }
    // The mono DAW flavour's parameters (the type's items among them).
    const std::vector<Parameter>& parameters() const { return m_set->parameters(); }

    // Measures the response at `settings`; false where it is not finite
    // (nothing to draw), the last good one kept.
    bool measure(const DawSettings& settings);
    // |H| in dB at `hz` (10 Hz to the Nyquist frequency), of the last
    // measure; -inf where it is 0.
    double db_at(double hz) const;

private:
    Response() = default;
    double m_rate = 48000.0;
    std::unique_ptr<ChannelSet> m_set;
    uint32_t m_type = 0, m_freq = 0, m_q = 0, m_gain = 0, m_glide = 0, m_enabled = 0, m_in = 0, m_out = 0;
    std::vector<float> m_input, m_output;
    std::vector<std::complex<double>> m_bins;
    std::vector<double> m_magnitude;  // |H| at bin k, k = 0 .. length / 2
};

}  // namespace host

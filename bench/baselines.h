// baselines.h - what the module's routines are measured against.
//
// The floor: the difference equation alone, the same five products and four
// sums in double in the same order, rounded to float once per sample; no pins,
// no flush, no calls. Its time per sample is the latency of the recursion on
// this CPU, which no routine can beat.
//
// The plain implementation: the same biquad as a straightforward filter would
// write it, redesigning its coefficients in double with std::sin, std::cos,
// std::sinh and std::pow (std::sqrt for the shelf) whenever a control changes.
#pragma once

#include <cstdint>

namespace bench {

struct Biquad {
    float a0, a1, a2, b1, b2;  // y = a0 x + a1 x1 + a2 x2 - b1 y1 - b2 y2
    float x1, x2, y1, y2;
};

// Runs `frames` samples of `in` through `q` into `out`.
void floor_loop(Biquad& q, const float* in, float* out, int32_t frames);

// The cookbook low pass or low shelf (slope 1) in plain units: one volt (0.1
// in a sample) is one hertz, one octave, one decibel, as the module reads them.
class PlainBiquad {
public:
    enum class Response { low_pass, low_shelf };

    PlainBiquad(Response response, double sample_rate);

    // Tests the three controls at every frame and redesigns when one changed.
    void process(const float* in, float* out, const float* freq, const float* bandwidth,
                 const float* gain, int32_t frames);

private:
    void design(double hz, double octaves, double db);

    Response m_response;
    double m_sample_rate;
    float m_last_freq = -1.0f, m_last_bandwidth = -1.0f, m_last_gain = -1.0f;
    Biquad m_q{};
};

}  // namespace bench

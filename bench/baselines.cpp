/*
 * Filters a block through a second-order recursion in two ways, as yardsticks for timing. One loop
 * keeps its coefficients fixed; the other gets new ones from the cookbook before filtering a frame
 * whose controls changed. Both carry the last two inputs and outputs between calls, so successive
 * blocks join up.
 */
#include "baselines.h"

#include "cookbook/exact_cookbook.h"

#include <cmath>

namespace bench {

void floor_loop(Biquad& q, const float* in, float* out, int32_t frames)
{
    const double a0 = q.a0, a1 = q.a1, a2 = q.a2, b1 = q.b1, b2 = q.b2;
    float x1 = q.x1, x2 = q.x2, y1 = q.y1, y2 = q.y2;
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[n];
        double s = a2 * x2;
        s = s + a1 * x1;
        s = s + a0 * x;
        s = s - b2 * y2;
        s = s - b1 * y1;
        const auto y = static_cast<float>(s);
        // The older slot is filled first; the other order would lose x1.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[n] = y;
    }
    q.x1 = x1;
    q.x2 = x2;
    q.y1 = y1;
    q.y2 = y2;
}

PlainBiquad::PlainBiquad(Response response, double sample_rate)
    : m_response(response), m_sample_rate(sample_rate)
{
}

void PlainBiquad::design(double hz, double octaves, double db)
{
    // At 48000 Hz the ceiling is 23999 Hz; a NaN becomes 1e-6, since fmax returns its other
    // operand.
    hz = std::fmin(std::fmax(hz, 1e-6), m_sample_rate * 0.5 - 1.0);
    octaves = std::fmin(std::fmax(octaves, 1e-6), 20.0);
    const veltrane::cookbook::Biquad q = veltrane::cookbook::design(
        m_response == Response::low_pass ? veltrane::FilterType::lp : veltrane::FilterType::low_shelf, hz, octaves, db, m_sample_rate);
    // The cookbook's b terms weight inputs and its a terms outputs, the reverse of Biquad's
    // naming.
    m_q.a0 = static_cast<float>(q.b0);
    m_q.a1 = static_cast<float>(q.b1);
    m_q.a2 = static_cast<float>(q.b2);
    m_q.b1 = static_cast<float>(q.a1);
    m_q.b2 = static_cast<float>(q.a2);
}

void PlainBiquad::process(const float* in, float* out, const float* freq, const float* bandwidth,
                          const float* gain, int32_t frames)
{
    // The state lives in locals for the loop, as a careful plain filter keeps it.
    Biquad q = m_q;
    for (int32_t n = 0; n < frames; ++n) {
        if (freq[n] != m_last_freq || bandwidth[n] != m_last_bandwidth || gain[n] != m_last_gain) {
            m_last_freq = freq[n];
            m_last_bandwidth = bandwidth[n];
            m_last_gain = gain[n];
            // Samples of 100, 0.3 and 0.6 give 1000 Hz, 3 octaves and 6 dB.
            design(10.0 * freq[n], 10.0 * bandwidth[n], 10.0 * gain[n]);
            // Only coefficients are copied: m_q still holds the history from before this block.
            q.a0 = m_q.a0;
            q.a1 = m_q.a1;
            q.a2 = m_q.a2;
            q.b1 = m_q.b1;
            q.b2 = m_q.b2;
        }
        const float x = in[n];
        double s = static_cast<double>(q.a2) * q.x2;
        s = s + static_cast<double>(q.a1) * q.x1;
        s = s + static_cast<double>(q.a0) * x;
        s = s - static_cast<double>(q.b2) * q.y2;
        s = s - static_cast<double>(q.b1) * q.y1;
        const auto y = static_cast<float>(s);
        q.x2 = q.x1;
        q.x1 = x;
        q.y2 = q.y1;
        q.y1 = y;
        out[n] = y;
    }
    m_q.x1 = q.x1;
    m_q.x2 = q.x2;
    m_q.y1 = q.y1;
    m_q.y2 = q.y2;
}

}  // namespace bench

/*
 * Turns the told frequency, Q and gain into pin values, either as still volts or as per-frame
 * samples. set() only stores a raw value; begin_run compares it with what each ramp was last aimed
 * at and has take_told aim the ramps that differ. While a ramp is under way the caller must call
 * fill, which is what moves the glides on. take_told and fill share one cached Q factor, keyed by
 * the bits of the Q it was made for.
 */
#include "daw_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/shared/limits.h"
#include "host/arithmetic_scope.h"
#include "host/flavours.h"
#include "host/pin_layout.h"

namespace host {

double designed_hertz(double hz, double rate)
{
    const double nyquist = rate * 0.5;
    // Written as a negated comparison so that NaN lands here too.
    if (!(hz > 0.0))
        return veltrane::limits::lowest_hz;
    return hz >= nyquist ? nyquist - veltrane::limits::below_nyquist_hz : hz;
}

namespace {

// The factor of octaves_for_q that depends on Q alone, in its order of operations.
double q_factor(double q) { return 2.0 / std::log(2.0) * std::asinh(1.0 / (2.0 * q)); }

// octaves_for_q with q_factor(q) given.
double octaves_for_q_factor(double factor, double hz, double rate)
{
    const double pi = 3.14159265358979323846;
    const double w0 = 2.0 * pi * hz / rate;
    // The angle must be above 0, which designed_hertz sees to. For Q 0.7071 the factor is about
    // 1.90 octaves, nearly the result at low frequencies; at a quarter of the rate sin(w0) / w0 is
    // 0.637, giving about 1.21.
    return factor * std::sin(w0) / w0;
}

}  // namespace

double octaves_for_q(double q, double hz, double rate) { return octaves_for_q_factor(q_factor(q), hz, rate); }

double bandwidth_for_q(double q, double hz, double rate) { return octaves_for_q(q, designed_hertz(hz, rate), rate); }

namespace {

bool same_bits_double(double a, double b)
{
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Compares bits, not values, so that a NaN told at every run equals itself and does not count as a
// change each time.
bool same_bits(float a, float b)
{
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

double held_q(float q)
{
    // NaN is caught first because std::clamp would hand it back unchanged.
    if (std::isnan(q))
        return rows::q_default;
    return std::clamp(static_cast<double>(q), rows::q_range.minimum, rows::q_range.maximum);
}

}  // namespace

void DawControls::create(double rate, int32_t buffer_frames)
{
    m_rate = rate;
    m_buffer_frames = buffer_frames > 0 ? buffer_frames : 1;
    for (auto& s : m_samples)
        s.assign(static_cast<size_t>(m_buffer_frames), 0.0f);
    m_jump = true;
}

double DawControls::Ramp::value_at_done(bool logarithmic) const
{
    // Gives the told value itself, free of the rounding of exp(log(x)), and keeps a length of 0
    // out of the division below. Halfway from 1000 to 4000 Hz the logarithmic glide is at 2000 Hz.
    if (arrived())
        return to_value;
    const double x = from + (to - from) * static_cast<double>(done) / static_cast<double>(length);
    return logarithmic ? std::exp(x) : x;
}

void DawControls::aim(Which which, double value, int32_t frames)
{
    Ramp& r = m_ramp[which];
    if (frames <= 0) {
        // At once: where the control was and the glide's domain do not matter.
        r.to_value = value;
        r.done = 0;
        r.length = 0;
        return;
    }
    const bool logarithmic = which != gain;
    // Read before the ramp is overwritten, so a change during a glide carries on from the current
    // position.
    const double where = r.value_at_done(logarithmic);
    const double from = logarithmic ? std::log(where) : where;
    const double to = logarithmic ? std::log(value) : value;
    r.from = from;
    r.to = to;
    r.to_value = value;
    r.done = 0;
    r.length = frames;
    // A frequency of 0 or below has no finite logarithm, so it ends up here and is taken at once.
    if (frames <= 0 || !std::isfinite(from) || !std::isfinite(to))
        r.length = 0;  // at once
}

bool DawControls::begin_run()
{
    // Nothing told anew: the glides go on as they were (no words switched).
    bool told_anew = m_jump;
    for (int w = 0; w < count; ++w)
        told_anew |= !same_bits(m_ramp[w].told, m_told[w]);
    if (!told_anew)
        return gliding();
    take_told();
    return gliding();
}

void DawControls::take_told()
{
    const ArithmeticScope host_arithmetic;
    int32_t frames = 0;
    // The glide time is read only when a control is aimed; changing it alone leaves glides under
    // way at their old length. NaN fails this test and means no glide. At 48000 Hz, 20 ms make 960
    // frames.
    if (m_glide_ms > 0.0f) {
        const double ms = std::min(static_cast<double>(m_glide_ms), rows::glide_range.maximum);
        frames = static_cast<int32_t>(std::lround(ms * m_rate / 1000.0));
        frames = std::max(frames, 1);
    }
    const bool jump = m_jump;
    m_jump = false;
    bool moved = false;
    for (int w = 0; w < count; ++w) {
        Ramp& r = m_ramp[w];
        if (!jump && same_bits(r.told, m_told[w]))
            continue;
        // Keeps the raw value, not the held Q; otherwise a Q outside its range would look new at
        // every run.
        r.told = m_told[w];
        const double value = w == q ? held_q(m_told[w]) : static_cast<double>(m_told[w]);
        aim(static_cast<Which>(w), value, jump ? 0 : frames);
        moved = true;
    }
    if (moved) {
        ++m_aims;
        if (!same_bits_double(m_ramp[q].to_value, m_factor_q)) {
            m_factor_q = m_ramp[q].to_value;
            m_q_factor = q_factor(m_factor_q);
        }
        // Made from the values at the glides' ends, not from where the controls are now.
        m_still_octaves = octaves_for_q_factor(m_q_factor, designed_hertz(m_ramp[freq].to_value, m_rate), m_rate);
    }
}

bool DawControls::gliding() const
{
    for (const Ramp& r : m_ramp)
        if (!r.arrived())
            return true;
    return false;
}

void DawControls::fill(int32_t frames)
{
    const ArithmeticScope host_arithmetic;
    float* f_out = m_samples[0].data();
    float* bw_out = m_samples[1].data();
    float* g_out = m_samples[2].data();
    for (int32_t f = 0; f < frames; ++f) {
        // Stepping before reading puts the first frame 1/N of the way along and the N-th exactly
        // on the new value.
        for (Ramp& r : m_ramp)
            if (!r.arrived())
                ++r.done;
        const double hz = m_ramp[freq].value_at_done(true);
        const double qv = m_ramp[q].value_at_done(true);
        const double db = m_ramp[gain].value_at_done(false);
        // Serves when only the gain glides, and from the frame where frequency and Q have both
        // arrived, so the last samples match the still bandwidth told afterwards.
        double octaves = m_still_octaves;
        if (!m_ramp[freq].arrived() || !m_ramp[q].arrived()) {
            if (!same_bits_double(qv, m_factor_q)) {
                m_factor_q = qv;
                m_q_factor = q_factor(qv);
            }
            octaves = octaves_for_q_factor(m_q_factor, designed_hertz(hz, m_rate), m_rate);
        }
        f_out[f] = pin_sample(hz);
        bw_out[f] = pin_sample(octaves);
        g_out[f] = pin_sample(db);
    }
}

}  // namespace host

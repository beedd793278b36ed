// daw_controls.h - the DAW flavours' controls (the frequency in hertz, Q, the
// gain in dB, the glide) as the module's pins: the input mode "Hz/Octave/dB",
// the frequency on Center Freq, the bandwidth in octaves made from Q at the
// frequency and rate of every design, the gain on Gain.
//
// Q as octaves: the cookbook's relation 1/Q = 2 sinh(ln 2 / 2 * BW * w0 /
// sin w0), w0 = 2 pi f / rate, at the frequency the module designs (above 0,
// below Nyquist - 1 Hz), so the response has the Q asked for at every
// frequency and rate. The tool's --q uses the same functions.
//
// Glides. A control whose value changes between runs glides to its new value
// over the glide time, evenly in the logarithm of the frequency and of Q and
// evenly in dB for the gain: with a glide of N frames, the k-th frame after
// the change (k from 1) is k/N of the way from where the control was, so the
// N-th is the new value exactly. A change during a glide starts a new one from
// where the control is. A glide of 0 ms, a value that is not finite and
// positive (the frequency, Q) or finite (the gain), and the first run after
// jump_next() take the new value at once. Q is held to its control's range.
//
// Arithmetic. What DawControls computes (the glides, the pin samples) runs
// in the host's regime (arithmetic_scope.h), whatever the thread's words.
//
// Real time. Only create allocates.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// The frequency the module designs for `hz` under "Hz/Octave/dB": a value
// not above 0 (NaN too) at the lowest it takes, one at or above Nyquist just
// below it.
double designed_hertz(double hz, double rate);
// The bandwidth in octaves that gives quality factor `q` at `hz` (designed).
double octaves_for_q(double q, double hz, double rate);
// The bandwidth pin's octaves for `q` at the frequency control `hz`.
double bandwidth_for_q(double q, double hz, double rate);

class DawControls {
public:
    enum Which : int { freq, q, gain, count };

    // At `rate` Hz, filling at most `buffer_frames` frames at a time. [allocates]
    void create(double rate, int32_t buffer_frames);
    int32_t buffer_frames() const { return m_buffer_frames; }

    // The value a run was told (the frequency in Hz, Q, the gain in dB).
    void set(Which which, float value) { m_told[which] = value; }
    // The glide in milliseconds (0, negative or NaN: none).
    void set_glide_ms(float ms) { m_glide_ms = ms; }
    // The next begin_run takes every told value at once.
    void jump_next() { m_jump = true; }

    // At a run's first frame: glides toward what the run was told. Whether a
    // control is gliding.
    bool begin_run();
    bool gliding() const;

    // Still (not gliding): the pins' volts (hertz, octaves, dB).
    double freq_volts() const { return m_ramp[freq].to_value; }
    double bandwidth_volts() const { return m_still_octaves; }
    double gain_volts() const { return m_ramp[gain].to_value; }
    // Counts the runs at which begin_run aimed a control anew: the still
    // volts above change only when it does, so a caller that told them at
    // one count need not tell them again while the count stands.
    uint32_t aims() const { return m_aims; }

    // Gliding: the pin samples of the next `frames` frames (at most
    // buffer_frames()) of Center Freq, Bandwidth and Gain, the glides moved on.
    void fill(int32_t frames);
    const float* freq_samples() const { return m_samples[0].data(); }
    const float* bandwidth_samples() const { return m_samples[1].data(); }
    const float* gain_samples() const { return m_samples[2].data(); }

private:
    struct Ramp {
        double from = 0.0, to = 0.0;  // in the glide's domain (log Hz, log Q, dB)
        double to_value = 0.0;        // the value arrived at, as told
        int32_t done = 0, length = 0; // frames of the glide made, and in all
        float told = 0.0f;            // the told value it goes to
        bool arrived() const { return done >= length; }
        double value_at_done(bool logarithmic) const;
    };
    void aim(Which which, double value, int32_t frames);
    // begin_run's work when something was told anew (out of the still runs' way).
    void take_told();

    double m_rate = 48000.0;
    int32_t m_buffer_frames = 0;
    float m_told[count] = {1000.0f, 0.7071f, 0.0f};
    float m_glide_ms = 0.0f;
    bool m_jump = true;
    Ramp m_ramp[count];
    double m_still_octaves = 0.0;
    uint32_t m_aims = 0;
    // q_factor of the Q last designed for (the inverse hyperbolic sine a
    // glide of the frequency alone need not take again at every frame).
    double m_factor_q = -1.0;
    double m_q_factor = 0.0;
    std::vector<float> m_samples[3];
};

}  // namespace host

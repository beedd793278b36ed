// control_side.h - what the sample routines do with the controls, written
// once for the one-channel routines (routines.cpp) and the N-channel ones
// (channels.cpp): the change test, the mappings to what the design takes,
// Economy's update at a call's first frame, and a Fast chunk's collection of
// the frames that need a design and their batch design. The two differ only
// in how they filter: one recursion frame by frame, or every channel's in
// SIMD lanes. Sharing these steps is what keeps every channel of an
// N-channel instance bit for bit a one-channel instance: the same designs
// at the same frames. Included by those two files only (inline members of
// Module).
#pragma once

#include <cstdint>

#include "filter/module/module.h"
#include "filter/shared/batch.h"
#include "filter/shared/volts.h"

namespace veltrane {

namespace control_side {

inline float f32(double value) { return static_cast<float>(value); }

// A change test in which a NaN sample is never a change, +0.0 equals -0.0, and
// a number replacing a stored NaN is a change.
inline int differs(float sample, float last)
{
    return static_cast<int>(sample == sample) & static_cast<int>(!(sample == last));
}

// Whether every frame of frames[0 .. count) of the three control pins changed
// against its predecessor, frame 0 against the samples of the last update:
// then, frame after frame, each is a change against the last update as
// Module::moved tests it (the frame before it was that update). The first
// few frames are tested one by one, so that a chunk modulated at every second
// frame or so is told apart at once; the rest in one pass without a branch a
// frame, which the compiler vectorises. False does not say that some frame
// holds still (an unchanged frame holding a NaN breaks the chain), only that
// the frame-by-frame test must decide.
inline bool each_frame_changed(const float* f, const float* b, const float* g, int32_t count,
                               float last_f, float last_b, float last_g)
{
    constexpr int32_t one_by_one = 4;
    if ((differs(f[0], last_f) | differs(b[0], last_b) | differs(g[0], last_g)) == 0)
        return false;
    int32_t n = 1;
    for (; n < count && n < one_by_one; ++n)
        if ((differs(f[n], f[n - 1]) | differs(b[n], b[n - 1]) | differs(g[n], g[n - 1])) == 0)
            return false;
    int every = 1;
    for (; n < count; ++n)
        every &= differs(f[n], f[n - 1]) | differs(b[n], b[n - 1]) | differs(g[n], g[n - 1]);
    return every != 0;
}

}  // namespace control_side

inline bool Module::moved(float f, float b, float g) const
{
    using control_side::differs;
    // Bitwise, not short-circuit: the test runs at every frame of the Fast
    // routines, and four comparisons cost less than the branches between them.
    return (differs(f, m_last_freq) | differs(b, m_last_bandwidth) | differs(g, m_last_gain) |
            static_cast<int>(m_filter_type != m_last_filter_type)) != 0;
}

// Plain units: one volt is one hertz, one octave, one decibel.
inline Module::DesignInputs Module::plain_inputs(float f, float b, float g)
{
    using control_side::f32;
    return DesignInputs{f32(10.0 * f), f32(10.0 * b), f32(10.0 * g)};
}

inline Module::DesignInputs Module::take_plain(float f, float b, float g)
{
    remember(f, b, g);
    return plain_inputs(f, b, g);
}

// 0-10 V: one volt an octave with 5 V at 440 Hz; bandwidth 0 V = 20 octaves
// down to 10 V = 0; gain on the level scale (5 V = 0 dB, -40 dB at or below 0 V).
// `p` is the frequency position, already rounded by the caller.
inline Module::DesignInputs Module::take_volts(float f, float p, float b, float g)
{
    remember(f, b, g);
    return DesignInputs{volts::pitch_hz(p, m_pitch_cap), volts::bandwidth_octaves(b),
                        volts::level_db(g)};
}

inline void Module::update(const DesignInputs& inputs)
{
    design_coefficients(inputs.hz, inputs.octaves, inputs.db);
    m_last_filter_type = m_filter_type;
}

// Custom: each coefficient is its pin sample in volts.
inline Coefficients Module::custom_at(int32_t frame) const
{
    using control_side::f32;
    return Coefficients{f32(10.0 * m_a0_ptr[frame]), f32(10.0 * m_a1_ptr[frame]),
                        f32(10.0 * m_a2_ptr[frame]), f32(10.0 * m_b1_ptr[frame]),
                        f32(10.0 * m_b2_ptr[frame])};
}

inline void Module::load_custom(int32_t frame)
{
    m_coefficients = custom_at(frame);
}

// Economy: the coefficients that serve a call, from the frame at buffer
// index `frame` (its first): the custom pins' as they are, or a design under
// the truncating regime where the controls changed since the last update.
template <Module::Source source>
inline void Module::economy_update(const fp_control::ControlWords& in_force, int32_t frame)
{
    if constexpr (source == Source::custom) {
        load_custom(frame);
    } else {
        const float f = m_freq_ptr[frame];
        const float b = m_bandwidth_ptr[frame];
        const float g = m_gain_ptr[frame];
        if (controls_changed(f, b, g)) {
            if constexpr (source == Source::plain) {
                Variant::DesignScope design_regime(in_force);
                update(take_plain(f, b, g));
            } else {
                // The position is rounded before the switch; the volatile keeps
                // the compiler from moving that rounding past it.
                const volatile float p = volts::pitch_position(f);
                Variant::DesignScope design_regime(in_force);
                update(take_volts(f, p, b, g));
            }
        }
    }
}

// Moving controls: `frames` frames (at most Variant::fast_chunk) from buffer
// index `first`, whose first frame's controls changed, under the truncating
// word. The change test frame by frame collects the frames that need a design
// and what they design from (under 0-10 V the samples themselves: the
// variant's batch design from 0-10 V samples maps them, in its lanes or
// before them); their designs run together in SIMD lanes. Where every frame
// changed (a control modulated at audio rate), nothing is collected: the
// chunk's frames are designed straight from the pins (under 0-10 V) or from
// their plain mapping, frame n's design at designed[n]. The caller filters,
// each frame with the coefficients of the last design at or before it.
template <Module::Source source>
inline void Module::design_moving(int32_t first, int32_t frames, MovingChunk& chunk)
{
    constexpr int32_t most = Variant::fast_chunk;
    static_assert(most <= batch::max_designs, "a chunk's designs are one batch");
    float hz[most], octaves[most], db[most];
    // Written below up to `count`; the first element here too, since GCC
    // cannot see that a batch reads no element past what was written.
    hz[0] = octaves[0] = db[0] = 0.0f;
    const float* design_hz = hz;
    const float* design_octaves = octaves;
    const float* design_db = db;
    int32_t count = 0;
    // The chunk's pin samples.
    const float* freqs = m_freq_ptr + first;
    const float* bandwidths = m_bandwidth_ptr + first;
    const float* gains = m_gain_ptr + first;
    chunk.every_frame = m_filter_type == m_last_filter_type &&
                        control_side::each_frame_changed(freqs, bandwidths, gains, frames, m_last_freq,
                                                         m_last_bandwidth, m_last_gain);
    if (chunk.every_frame) {
        if constexpr (source == Source::plain) {
            for (int32_t n = 0; n < frames; ++n) {
                const DesignInputs d = plain_inputs(freqs[n], bandwidths[n], gains[n]);
                hz[n] = d.hz;
                octaves[n] = d.octaves;
                db[n] = d.db;
            }
        } else {
            design_hz = freqs;  // the samples themselves: the batch maps them
            design_octaves = bandwidths;
            design_db = gains;
        }
        remember(freqs[frames - 1], bandwidths[frames - 1], gains[frames - 1]);
        count = frames;
    } else {
        for (int32_t n = 0; n < frames; ++n) {
            const int32_t frame = first + n;
            const float f = m_freq_ptr[frame];
            const float b = m_bandwidth_ptr[frame];
            const float g = m_gain_ptr[frame];
            if (!moved(f, b, g))
                continue;
            DesignInputs d;
            if constexpr (source == Source::plain) {
                d = take_plain(f, b, g);
            } else {
                remember(f, b, g);
                d = DesignInputs{f, b, g};  // the samples themselves: the batch maps them
            }
            m_last_filter_type = m_filter_type;
            chunk.at[count] = n;
            hz[count] = d.hz;
            octaves[count] = d.octaves;
            db[count] = d.db;
            ++count;
        }
    }
    chunk.count = count;

    // "Custom" and unknown types design nothing: the coefficients in force stay.
    const FilterType type = filter_type();
    chunk.designs = is_designed(type);
    if (chunk.designs) {
        if constexpr (source == Source::volts)
            Variant::design_batch_volts(type, rate_figures(), m_pitch_cap, design_hz, design_octaves,
                                        design_db, count, chunk.designed);
        else
            batch::design(type, rate_figures(), design_hz, design_octaves, design_db, count,
                          chunk.designed);
    }
}

}  // namespace veltrane

// The six sample routines: one kernel (difference equation + flush),
// instantiated for coefficient source (plain units, 0-10 V, custom pins) and
// refresh rate (Economy: once per call; Fast: every frame). The choice between
// them is made once per pin change, so the per-frame loops test no mode.
#include "filter/shared/batch.h"
#include "filter/module/module.h"
#include "filter/shared/volts.h"

namespace veltrane {

namespace {

inline float f32(double value) { return static_cast<float>(value); }

// One frame of the difference equation, with the variant's flush and recovery.
inline float filter_frame(const Coefficients& k, History& h, float x)
{
    return Variant::filter_frame(k, h, x);
}

// The same inside the Fast designing routines, under the variant's DesignScope
// (Veltrane: the truncating word, where its sums round by mask; Veltrane
// Exact: no change of regime, its own frame).
inline float filter_frame_truncating(const Coefficients& k, FastHistory& h, float x)
{
    return Variant::filter_frame_truncating(k, h, x);
}

// A change test in which a NaN sample is never a change, +0.0 equals -0.0, and
// a number replacing a stored NaN is a change.
inline int differs(float sample, float last)
{
    return static_cast<int>(sample == sample) & static_cast<int>(!(sample == last));
}

}  // namespace

bool Module::controls_changed(float f, float b, float g) const
{
    // Bitwise, not short-circuit: the test runs at every frame of the Fast
    // routines, and four comparisons cost less than the branches between them.
    return (differs(f, m_last_freq) | differs(b, m_last_bandwidth) | differs(g, m_last_gain) |
            static_cast<int>(m_filter_type != m_last_filter_type)) != 0;
}

// Plain units: one volt is one hertz, one octave, one decibel.
Module::DesignInputs Module::plain_inputs(float f, float b, float g)
{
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
Coefficients Module::custom_at(int32_t frame) const
{
    return Coefficients{f32(10.0 * m_a0_ptr[frame]), f32(10.0 * m_a1_ptr[frame]),
                        f32(10.0 * m_a2_ptr[frame]), f32(10.0 * m_b1_ptr[frame]),
                        f32(10.0 * m_b2_ptr[frame])};
}

void Module::load_custom(int32_t frame)
{
    m_coefficients = custom_at(frame);
}

// The sample routines run under the variant's CallScope (exceptions masked, the
// thread's words again on return; Veltrane Exact: also round to nearest) and
// design under DesignScope (Veltrane: the truncating regime derived from the
// thread's words, those words again afterwards).

// Economy: the coefficients of the call's first frame serve the whole call.
// Updates run under the truncating regime, the filter under the thread's.
template <Module::Source source>
void Module::run_economy(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                         int32_t sampleFrames)
{
    if (sampleFrames < 1)
        return;  // no frame, no read
    if constexpr (source == Source::custom) {
        load_custom(buffer_offset);
    } else {
        const float f = m_freq_ptr[buffer_offset];
        const float b = m_bandwidth_ptr[buffer_offset];
        const float g = m_gain_ptr[buffer_offset];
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
    filter_block(m_coefficients, buffer_offset, sampleFrames);
}

void Module::filter_block(const Coefficients& k, int32_t buffer_offset, int32_t sampleFrames)
{
    const float* in = m_input_ptr + buffer_offset;
    float* out = m_output_ptr + buffer_offset;
    History h{m_x1, m_x2, m_y1, m_y2};
    for (int32_t n = 0; n < sampleFrames; ++n)
        out[n] = filter_frame(k, h, in[n]);
    m_x1 = h.x1;
    m_x2 = h.x2;
    m_y1 = h.y1;
    m_y2 = h.y2;
}

// Fast, custom: the pins' coefficients of every frame, under the host's word.
// Each frame's go straight from the pins into the difference equation; the
// field gets those of the call's last frame, read before that frame's output
// is written (the output may share a pin's buffer).
void Module::run_fast_custom(const fp_control::ControlWords&, int32_t buffer_offset,
                             int32_t sampleFrames)
{
    if (sampleFrames < 1)
        return;
    const float* in = m_input_ptr + buffer_offset;
    float* out = m_output_ptr + buffer_offset;
    History h{m_x1, m_x2, m_y1, m_y2};
    const int32_t last = sampleFrames - 1;
    for (int32_t n = 0; n < last; ++n)
        out[n] = filter_frame(custom_at(buffer_offset + n), h, in[n]);
    load_custom(buffer_offset + last);
    out[last] = filter_frame(m_coefficients, h, in[last]);
    m_x1 = h.x1;
    m_x2 = h.x2;
    m_y1 = h.y1;
    m_y2 = h.y2;
}

// Fast, designing: a design at every frame whose controls moved, and the
// filter, all under the truncating word. From the first frame whose controls
// moved, chunk by chunk: the change test frame by frame collects the frames
// that need a design and what they design from; their designs run together in
// SIMD lanes (they depend on nothing but their own controls); then the filter
// runs frame by frame, each frame with the coefficients in force at it.
template <Module::Source source>
void Module::run_fast_designing(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                                int32_t sampleFrames)
{
    Variant::DesignScope design_regime(in_force);
    if (sampleFrames < 1)
        return;  // no frame, no read; the thread's words are in force again all the same
    FastHistory h{m_x1, m_x2, m_y1, m_y2};
    int32_t done = 0;
    while (done < sampleFrames) {
        done = filter_while_still(h, buffer_offset, done, sampleFrames);
        if (done == sampleFrames)
            break;
        const int32_t frames =
            sampleFrames - done < Variant::fast_chunk ? sampleFrames - done : Variant::fast_chunk;
        filter_moving<source>(h, buffer_offset + done, frames);
        done += frames;
    }
    m_x1 = h.x1;
    m_x2 = h.x2;
    m_y1 = static_cast<Real>(h.y1);  // exact: the history holds the field's values
    m_y2 = static_cast<Real>(h.y2);
}

// Still controls: the change test and the filter frame by frame, the test's
// cost hidden in the filter's latency, up to the first frame whose controls
// changed (returned; `to` if none did). Frames are counted from buffer_offset.
int32_t Module::filter_while_still(FastHistory& history, int32_t buffer_offset, int32_t from,
                                   int32_t to)
{
    FastHistory h{history.x1, history.x2, history.y1, history.y2};
    const float* in = m_input_ptr + buffer_offset;
    float* out = m_output_ptr + buffer_offset;
    int32_t n = from;
    for (; n < to; ++n) {
        const int32_t frame = buffer_offset + n;
        if (controls_changed(m_freq_ptr[frame], m_bandwidth_ptr[frame], m_gain_ptr[frame]))
            break;
        // The coefficients are read from the field at every frame, not kept in
        // a local copy: the 32-bit DLL has eight SSE registers, and with a copy
        // held in them the filter history went to the stack, onto the
        // recursion's critical path. The loads cost nothing on that path.
        out[n] = filter_frame_truncating(m_coefficients, h, in[n]);
    }
    history.x1 = h.x1;
    history.x2 = h.x2;
    history.y1 = h.y1;
    history.y2 = h.y2;
    return n;
}

namespace {

// Whether every frame of frames[0 .. count) of the three control pins changed
// against its predecessor, frame 0 against the samples of the last update:
// then, frame after frame, each is a change against the last update as
// controls_changed tests it (the frame before it was that update). The first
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

}  // namespace

// Moving controls: `frames` frames (at most Variant::fast_chunk) from buffer
// index `first`, whose first frame's controls changed. The change test frame
// by frame collects the frames that need a design and what they design from
// (under 0-10 V the samples themselves: the variant's batch design from 0-10 V
// samples maps them, in its lanes or before them); their designs run together
// in SIMD lanes; then the filter runs frame by frame, each frame with the
// coefficients of the last design at or before it. Where every frame changed
// (a control modulated at audio rate), nothing is collected: the chunk's
// frames are designed straight from the pins (under 0-10 V) or from their
// plain mapping; each frame is filtered with its own design.
template <Module::Source source>
void Module::filter_moving(FastHistory& history, int32_t first, int32_t frames)
{
    constexpr int32_t chunk = Variant::fast_chunk;
    static_assert(chunk <= batch::max_designs, "a chunk's designs are one batch");
    int32_t at[chunk];
    float hz[chunk], octaves[chunk], db[chunk];
    const float* design_hz = hz;
    const float* design_octaves = octaves;
    const float* design_db = db;
    int32_t count = 0;
    // The chunk's pin samples.
    const float* freqs = m_freq_ptr + first;
    const float* bandwidths = m_bandwidth_ptr + first;
    const float* gains = m_gain_ptr + first;
    const bool every_frame = m_filter_type == m_last_filter_type &&
                             each_frame_changed(freqs, bandwidths, gains, frames, m_last_freq,
                                                m_last_bandwidth, m_last_gain);
    if (every_frame) {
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
    }
    if (!every_frame) {
        for (int32_t n = 0; n < frames; ++n) {
            const int32_t frame = first + n;
            const float f = m_freq_ptr[frame];
            const float b = m_bandwidth_ptr[frame];
            const float g = m_gain_ptr[frame];
            if (!controls_changed(f, b, g))
                continue;
            DesignInputs d;
            if constexpr (source == Source::plain) {
                d = take_plain(f, b, g);
            } else {
                remember(f, b, g);
                d = DesignInputs{f, b, g};  // the samples themselves: the batch maps them
            }
            m_last_filter_type = m_filter_type;
            at[count] = n;
            hz[count] = d.hz;
            octaves[count] = d.octaves;
            db[count] = d.db;
            ++count;
        }
    }

    // "Custom" and unknown types design nothing: the coefficients in force stay.
    const FilterType type = filter_type();
    const bool designs = is_designed(type);
    Coefficients designed[chunk];
    if (designs) {
        if constexpr (source == Source::volts)
            Variant::design_batch_volts(type, rate_figures(), m_pitch_cap, design_hz,
                                        design_octaves, design_db, count, designed);
        else
            batch::design(type, rate_figures(), design_hz, design_octaves, design_db, count,
                          designed);
    }

    FastHistory h{history.x1, history.x2, history.y1, history.y2};
    const float* in = m_input_ptr + first;
    float* out = m_output_ptr + first;
    int32_t n = 0;
    if (every_frame) {
        if (designs) {
            // Each frame its own design; the last one stays in force.
            for (; n < frames; ++n)
                out[n] = filter_frame_truncating(designed[n], h, in[n]);
            m_coefficients = designed[frames - 1];
        }
    } else {
        for (int32_t j = 0; j < count; ++j) {
            for (; n < at[j]; ++n)
                out[n] = filter_frame_truncating(m_coefficients, h, in[n]);
            if (designs)
                m_coefficients = designed[j];
        }
    }
    for (; n < frames; ++n)
        out[n] = filter_frame_truncating(m_coefficients, h, in[n]);
    history.x1 = h.x1;
    history.x2 = h.x2;
    history.y1 = h.y1;
    history.y2 = h.y2;
}

namespace {

// Every sample routine runs its whole call under the variant's CallScope; the
// routines the host is given are the six below, each its own function. The
// design scopes inside take the words the call's scope left in force rather
// than read them again (filter/shared/fp_control.h).
template <auto run>
inline void in_call_scope(Module& m, int32_t buffer_offset, int32_t sampleFrames)
{
    Variant::CallScope call;
    (m.*run)(call.in_force(), buffer_offset, sampleFrames);
}

}  // namespace

void Module::process_economy_plain(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&Module::run_economy<Source::plain>>(*this, buffer_offset, sampleFrames);
}

void Module::process_economy_volts(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&Module::run_economy<Source::volts>>(*this, buffer_offset, sampleFrames);
}

void Module::process_economy_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&Module::run_economy<Source::custom>>(*this, buffer_offset, sampleFrames);
}

void Module::process_fast_plain(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&Module::run_fast_designing<Source::plain>>(*this, buffer_offset, sampleFrames);
}

void Module::process_fast_volts(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&Module::run_fast_designing<Source::volts>>(*this, buffer_offset, sampleFrames);
}

void Module::process_fast_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&Module::run_fast_custom>(*this, buffer_offset, sampleFrames);
}

}  // namespace veltrane

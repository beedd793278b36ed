// The six sample routines: one kernel (difference equation + flush),
// instantiated for coefficient source (plain units, 0-10 V, custom pins) and
// refresh rate (Economy: once per call; Fast: every frame). The choice between
// them is made once per pin change, so the per-frame loops test no mode.
#include "filter/module/control_side.h"
#include "filter/module/module.h"

namespace veltrane {

namespace {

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

}  // namespace

// Out of line: what Economy calls once a call (control_side.h).
bool Module::controls_changed(float f, float b, float g) const
{
    return moved(f, b, g);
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
    economy_update<source>(in_force, buffer_offset);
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

// Moving controls: `frames` frames (at most Variant::fast_chunk) from buffer
// index `first`, whose first frame's controls changed: their designs
// (control_side.h), then the filter frame by frame, each frame with the
// coefficients of the last design at or before it (where every frame changed,
// its own design; the last one stays in force).
template <Module::Source source>
void Module::filter_moving(FastHistory& history, int32_t first, int32_t frames)
{
    MovingChunk chunk;
    design_moving<source>(first, frames, chunk);

    FastHistory h{history.x1, history.x2, history.y1, history.y2};
    const float* in = m_input_ptr + first;
    float* out = m_output_ptr + first;
    int32_t n = 0;
    if (chunk.every_frame) {
        if (chunk.designs) {
            for (; n < frames; ++n)
                out[n] = filter_frame_truncating(chunk.designed[n], h, in[n]);
            m_coefficients = chunk.designed[frames - 1];
        }
    } else {
        for (int32_t j = 0; j < chunk.count; ++j) {
            for (; n < chunk.at[j]; ++n)
                out[n] = filter_frame_truncating(m_coefficients, h, in[n]);
            if (chunk.designs)
                m_coefficients = chunk.designed[j];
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

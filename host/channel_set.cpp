/*
 * Turns the parameter values and buffers handed over between runs into calls on one or several
 * drivers. The modular path passes values straight to the drivers. The DAW path parks controls in
 * m_controls and the toggle in m_enabled, and run_daw then decides at each run's start whether
 * anything still moves. A still run goes to the drivers whole, while a glide or fade is cut into
 * pieces by run_piece. m_told_still and m_told_gliding record which of the two ways the drivers
 * were last told, so the switch is made only when it changes.
 */
#include "channel_set.h"

#include <cmath>
#include <new>

#include "host/arithmetic_scope.h"

namespace host {

std::unique_ptr<ChannelSet> ChannelSet::create(const Flavour& flavour, const std::string& module_path, double rate,
                                               std::string& error)
{
    std::unique_ptr<ChannelSet> self(new (std::nothrow) ChannelSet());
    if (self == nullptr) {
        error = "no memory";
        return nullptr;
    }
    self->m_file = ModuleFile::open(module_path, error);
    if (self->m_file == nullptr)
        return nullptr;
    self->m_channels = flavour.channels;
    // One instance for every channel where the module file makes one of
    // several channels; else one a channel.
    const ChannelsEntry lanes = self->m_file->channels_entry();
    // With two channels, a channels entry gives one driver and its lack gives two; a one-channel
    // flavour takes the plain entry either way.
    self->m_driver_count = lanes != nullptr && flavour.channels > 1 ? 1 : flavour.channels;
    for (int d = 0; d < self->m_driver_count; ++d) {
        // A count of 1 does not settle which entry to use, since a one-channel flavour has it too,
        // perhaps with lanes null; hence the second test.
        self->m_drivers[d] = self->m_driver_count == 1 && flavour.channels > 1
                                 ? Driver::create_channels(lanes, flavour.channels, rate, error)
                                 : Driver::create(self->m_file->entry(), rate, error);
        if (self->m_drivers[d] == nullptr)
            return nullptr;
    }
    // The parameters come from the thirteen pins every instance has (an
    // instance of several channels describes its further channels' after them).
    const Driver& first = *self->m_drivers[0];
    const std::vector<PinInfo> pins(first.pins().begin(), first.pins().begin() + first.layout().pin_count);
    if (!describe_parameters(flavour, pins, self->m_parameters, error))
        return nullptr;
    // Comes last because make_daw sets items on the drivers and reads the defaults from
    // m_parameters.
    if (flavour.daw)
        self->make_daw(rate);
    return self;
}

void ChannelSet::make_daw(double rate)
{
    // Set before the defaults at the end of this function, because set() picks its DAW branch by
    // this flag.
    m_daw = true;
    m_controls.create(rate, buffer_frames);
    {
        const ArithmeticScope host_arithmetic;
        // At 48000 Hz this is 240 frames, so the table below has 241 entries, 0 to 240, with 0.5
        // at step 120. The floor of 1 keeps the two ends of the fade distinct and the division by
        // the length valid.
        m_fade_frames = static_cast<int32_t>(std::lround(fade_seconds * rate));
        if (m_fade_frames < 1)
            m_fade_frames = 1;
        m_fade_gain.assign(static_cast<size_t>(m_fade_frames) + 1, 0.0f);
        const double pi = 3.14159265358979323846;
        for (int32_t k = 1; k < m_fade_frames; ++k)
            m_fade_gain[static_cast<size_t>(k)] =
                static_cast<float>(0.5 - 0.5 * std::cos(pi * static_cast<double>(k) / m_fade_frames));
        // The ends are stored as exactly 0 and 1, not computed through the cosine, because
        // run_piece compares against those values to pass a sample through unchanged.
        m_fade_gain[static_cast<size_t>(m_fade_frames)] = 1.0f;
    }
    m_gain.assign(static_cast<size_t>(buffer_frames), 0.0f);
    for (int c = 0; c < m_channels; ++c)
        m_wet[c].assign(static_cast<size_t>(buffer_frames), 0.0f);
    for (int d = 0; d < m_driver_count; ++d) {
        m_drivers[d]->set_item(PinLayout::input_mode, hz_octave_db);
        m_drivers[d]->set_item(PinLayout::quality, economy);
    }
    // Until a format says otherwise, every value its parameter's default.
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
        if (!is_stream(m_parameters[i].kind))
            set(i, static_cast<float>(m_parameters[i].default_value));
}

void ChannelSet::activate()
{
    // The instances opened by create have run nothing yet, so the first activation does not open
    // them a second time.
    if (!m_fresh) {
        for (int d = 0; d < m_driver_count; ++d)
            m_drivers[d]->restart();
    }
    m_fresh = false;
    m_first_run = true;
}

// The index must be below parameters().size(); it is not checked. In a DAW flavour, frequency,
// gain, Q and glide time only take effect when the next run calls begin_run, and the last value
// set before that run wins.
void ChannelSet::set(uint32_t index, float value)
{
    const Parameter& p = m_parameters[index];
    if (m_daw) {
        switch (p.kind) {
        case ParameterKind::list:
            for (int d = 0; d < m_driver_count; ++d)
                m_drivers[d]->set_item(p.which, item_of(value, static_cast<int32_t>(p.items.size())));
            break;
        case ParameterKind::control:
            if (p.which == PinLayout::center_freq)
                m_controls.set(DawControls::freq, value);
            else if (p.which == PinLayout::gain)
                m_controls.set(DawControls::gain, value);
            break;
        case ParameterKind::host_control:
            if (p.which == HostControl::q)
                m_controls.set(DawControls::q, value);
            else if (p.which == HostControl::glide)
                m_controls.set_glide_ms(value);
            break;
        // Only the wish is stored; run_daw makes it the target of the fade. The modular branch
        // below switches the driver directly.
        case ParameterKind::toggle: m_enabled = runs_filter(value); break;
        case ParameterKind::audio_in:
        case ParameterKind::audio_out:
        case ParameterKind::cv: break;
        }
        return;
    }
    for (int i = 0; i < m_driver_count; ++i) {
        Driver& d = *m_drivers[i];
        switch (p.kind) {
        case ParameterKind::list: d.set_item(p.which, item_of(value, static_cast<int32_t>(p.items.size()))); break;
        case ParameterKind::control: d.set_control(p.which, value); break;
        case ParameterKind::toggle: d.set_bypassed(!runs_filter(value)); break;
        case ParameterKind::host_control:  // no modular flavour's
        case ParameterKind::audio_in:
        case ParameterKind::audio_out:
        case ParameterKind::cv: break;
        }
    }
}

// Only the pointer is kept, so the buffer must still be valid when run is called, and an audio
// input or output must be connected before a run with frames.
void ChannelSet::connect(uint32_t index, float* buffer)
{
    const Parameter& p = m_parameters[index];
    switch (p.kind) {
    case ParameterKind::audio_in: m_input[p.which] = buffer; break;
    case ParameterKind::audio_out: m_output[p.which] = buffer; break;
    case ParameterKind::cv:
        for (int d = 0; d < m_driver_count; ++d)
            m_drivers[d]->connect_cv(p.which, buffer);
        break;
    case ParameterKind::list:
    case ParameterKind::control:
    case ParameterKind::toggle:
    case ParameterKind::host_control: break;
    }
}

void ChannelSet::run(uint32_t frames)
{
    if (m_daw) {
        run_daw(frames);
        return;
    }
    run_drivers(m_input, m_output, frames);
}

void ChannelSet::run_drivers(const float* const* inputs, float* const* outputs, uint32_t frames)
{
    if (m_driver_count == 1) {
        m_drivers[0]->run(inputs, outputs, frames);  // one instance for every channel
        return;
    }
    int c = 0;
    for (int d = 0; d < m_driver_count; ++d) {
        // Each driver sees the arrays from its own first channel: with two one-channel drivers,
        // the second gets inputs + 1 and outputs + 1.
        m_drivers[d]->run(inputs + c, outputs + c, frames);
        c += m_drivers[d]->channels();
    }
}

void ChannelSet::tell_still()
{
    // The drivers keep what they were told (across a restart too), and the
    // still volts move only when the controls are aimed anew.
    if (m_told_still && m_controls.aims() == m_still_aims)
        return;
    for (int i = 0; i < m_driver_count; ++i) {
        Driver& d = *m_drivers[i];
        d.stream_pin_samples(PinLayout::center_freq, nullptr);
        d.stream_pin_samples(PinLayout::bandwidth, nullptr);
        d.stream_pin_samples(PinLayout::gain, nullptr);
        d.set_control(PinLayout::center_freq, m_controls.freq_volts());
        d.set_control(PinLayout::bandwidth, m_controls.bandwidth_volts());
        d.set_control(PinLayout::gain, m_controls.gain_volts());
        d.set_item(PinLayout::quality, economy);
    }
    m_told_gliding = false;
    m_told_still = true;
    m_still_aims = m_controls.aims();
}

void ChannelSet::tell_gliding()
{
    // Once is enough for a whole glide: the drivers hold pointers to sample buffers that fill()
    // rewrites in place and that only DawControls::create reallocates.
    if (m_told_gliding)
        return;
    for (int i = 0; i < m_driver_count; ++i) {
        Driver& d = *m_drivers[i];
        d.stream_pin_samples(PinLayout::center_freq, m_controls.freq_samples());
        d.stream_pin_samples(PinLayout::bandwidth, m_controls.bandwidth_samples());
        d.stream_pin_samples(PinLayout::gain, m_controls.gain_samples());
        d.set_item(PinLayout::quality, fast_modulation);
    }
    m_told_gliding = true;
    m_told_still = false;
}

void ChannelSet::run_daw(uint32_t frames)
{
    // Returns before m_first_run is cleared, so an empty first run does not use up the jump to the
    // set values.
    if (frames == 0)
        return;  // the next run sees any change
    // Must precede begin_run, which consumes the jump.
    if (m_first_run)
        m_controls.jump_next();
    const bool gliding = m_controls.begin_run();
    const int32_t target = m_enabled ? m_fade_frames : 0;
    if (m_first_run)
        m_fade = target;
    m_first_run = false;
    // Both must be at rest: a fade without a glide still needs the crossfade, and a glide without
    // a fade still needs per-frame samples.
    if (!gliding && m_fade == target) {
        // Still: the controls as values, the bypass the driver's own.
        tell_still();
        for (int d = 0; d < m_driver_count; ++d)
            m_drivers[d]->set_bypassed(!m_enabled);
        run_drivers(m_input, m_output, frames);
        return;
    }
    const uint32_t most = static_cast<uint32_t>(buffer_frames);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = frames - done < most ? frames - done : most;
        // Asked again for each piece, since a glide may end inside the run. A run of 1200 frames
        // goes as 512, 512 and 176; if a glide of 480 frames starts with it, the first piece is
        // told per frame and the other two as still controls.
        run_piece(done, piece, m_controls.gliding());
        done += piece;
    }
}

void ChannelSet::run_piece(uint32_t offset, uint32_t frames, bool gliding)
{
    if (gliding) {
        m_controls.fill(static_cast<int32_t>(frames));
        tell_gliding();
    } else {
        tell_still();
    }
    const int32_t target = m_enabled ? m_fade_frames : 0;
    const float* in[max_channels];
    float* out[max_channels];
    for (int c = 0; c < m_channels; ++c) {
        in[c] = m_input[c] + offset;
        out[c] = m_output[c] + offset;
    }
    if (m_fade == target) {
        for (int d = 0; d < m_driver_count; ++d)
            m_drivers[d]->set_bypassed(!m_enabled);
        run_drivers(in, out, frames);
        return;
    }
    // The crossfade: the filter's share frame by frame, stepping toward the toggle's end.
    float* gain = m_gain.data();
    // The step comes before the lookup, so a fade from 0 over 240 frames starts at entry 1 and
    // reaches 1.0 on its 240th frame; later frames of the piece hold the end. A toggle flipped
    // midway turns the fade round from where it stands, without a jump.
    for (uint32_t f = 0; f < frames; ++f) {
        if (m_fade != target)
            m_fade += m_fade < target ? 1 : -1;
        gain[f] = m_fade_gain[static_cast<size_t>(m_fade)];
    }
    float* wets[max_channels];
    for (int c = 0; c < m_channels; ++c)
        wets[c] = m_wet[c].data();
    // Off even when fading toward bypass, as the blend needs the filtered signal until the fade
    // ends.
    for (int d = 0; d < m_driver_count; ++d)
        m_drivers[d]->set_bypassed(false);
    // Goes to the wet buffers and not to the outputs: an output may be the same buffer as its
    // input, whose dry samples the blend still has to read.
    run_drivers(in, wets, frames);
    for (int c = 0; c < m_channels; ++c) {
        const float* wet = wets[c];
        const float* dry = m_input[c] + offset;
        float* out = m_output[c] + offset;
        const ArithmeticScope host_arithmetic;
        for (uint32_t f = 0; f < frames; ++f) {
            const float g = gain[f];
            // The ends are picked rather than computed, because dry + 1 * (wet - dry) can round to
            // something other than wet. Between them, dry 0.2, wet 0.6 and a share of 0.25 give
            // 0.3.
            out[f] = g == 0.0f ? dry[f] : g == 1.0f ? wet[f] : dry[f] + g * (wet[f] - dry[f]);
        }
    }
}

}  // namespace host

// The N-channel instance: the one-channel instance's routines with the
// frame loops over every channel in SIMD lanes. The control side (change
// test, mappings, designs, what is remembered) is the one-channel routines'
// (filter/module/routines.cpp) step for step, so that every channel hears the
// same designs at the same frames; the tests compare each channel with a
// one-channel instance bit for bit.
#include "filter/module/channels.h"

#include <new>

#include "filter/module/pins.h"
#include "filter/shared/batch.h"
#include "filter/shared/volts.h"

namespace veltrane {

namespace {

// A change test in which a NaN sample is never a change, +0.0 equals -0.0, and
// a number replacing a stored NaN is a change (the one-channel routines').
inline int differs(float sample, float last)
{
    return static_cast<int>(sample == sample) & static_cast<int>(!(sample == last));
}

// Whether every frame of the chunk changed against its predecessor, frame 0
// against the last update's samples; false leaves it to the frame-by-frame
// test (the one-channel routines' test of the same name).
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

// Plain units, as Module::plain_inputs maps them (one volt is one hertz,
// octave, decibel), here where the routines below can inline it: out of
// line, it cost more than the channels' filters.
inline float plain_unit(float sample) { return static_cast<float>(10.0 * sample); }

// The names of the further channels' pins, "Input 2" and "  Output 2" on:
// constant storage, as the pin descriptions' texts must be.
struct ChannelPinNames {
    char input[ChannelsModule::max_channels][12];
    char output[ChannelsModule::max_channels][14];
};

constexpr ChannelPinNames make_channel_pin_names()
{
    ChannelPinNames names{};
    for (int32_t c = 0; c < ChannelsModule::max_channels; ++c) {
        const int32_t number = c + 1;
        char digits[4] = {};
        int32_t length = 0;
        if (number >= 10)
            digits[length++] = static_cast<char>('0' + number / 10);
        digits[length++] = static_cast<char>('0' + number % 10);
        const char input[] = "Input ";
        const char output[] = "  Output ";
        int32_t i = 0;
        for (; input[i] != '\0'; ++i)
            names.input[c][i] = input[i];
        for (int32_t d = 0; d < length; ++d)
            names.input[c][i + d] = digits[d];
        int32_t o = 0;
        for (; output[o] != '\0'; ++o)
            names.output[c][o] = output[o];
        for (int32_t d = 0; d < length; ++d)
            names.output[c][o + d] = digits[d];
    }
    return names;
}

constexpr ChannelPinNames channel_pin_names = make_channel_pin_names();
static_assert(ChannelsModule::max_channels <= 99, "two digits a channel number");

template <class Routine>
ModuleBase::SampleRoutine as_routine(Routine routine)
{
    return static_cast<ModuleBase::SampleRoutine>(routine);
}

// Custom: each frame's coefficients from the pins, as the one-channel
// routine reads them.
struct CustomAt {
    Coefficients (*read)(const ChannelsModule&, int32_t);
    const ChannelsModule& module;
    int32_t offset;
    Coefficients at(int32_t n) const { return read(module, offset + n); }
    static constexpr bool per_frame = true;
};

}  // namespace

inline bool ChannelsModule::changed(float f, float b, float g) const
{
    return (differs(f, m_last_freq) | differs(b, m_last_bandwidth) | differs(g, m_last_gain) |
            static_cast<int>(m_filter_type != m_last_filter_type)) != 0;
}

ChannelsModule::ChannelsModule(HostCallback host_callback, int32_t channels)
    : Module(host_callback), m_channels(channels), m_channel_input{}, m_channel_output{}, m_history{}
{
}

bool ChannelsModule::describe_pin(uint32_t index, PinDescription* description)
{
    if (index < static_cast<uint32_t>(pin::count))
        return Module::describe_pin(index, description);
    const uint32_t further = index - static_cast<uint32_t>(pin::count);
    const uint32_t c = further / 2 + 1;  // the channel's element: channel c + 1
    if (c >= static_cast<uint32_t>(m_channels))
        return false;
    const bool input = further % 2 == 0;
    description->name = input ? channel_pin_names.input[c] : channel_pin_names.output[c];
    description->variable = input ? static_cast<void*>(&m_channel_input[c]) : static_cast<void*>(&m_channel_output[c]);
    description->direction = input ? PIN_DIR_INPUT : PIN_DIR_OUTPUT;
    description->data_type = PIN_TYPE_AUDIO;
    description->default_text = "0";
    return true;
}

void ChannelsModule::on_open()
{
    Module::on_open();
    m_sample_routine = as_routine(&ChannelsModule::channels_economy_plain);
}

ModuleBase::SampleRoutine ChannelsModule::channel_routine(SampleRoutine one_channel) const
{
    if (one_channel == as_routine(&Module::process_economy_volts))
        return as_routine(&ChannelsModule::channels_economy_volts);
    if (one_channel == as_routine(&Module::process_economy_custom))
        return as_routine(&ChannelsModule::channels_economy_custom);
    if (one_channel == as_routine(&Module::process_fast_plain))
        return as_routine(&ChannelsModule::channels_fast_plain);
    if (one_channel == as_routine(&Module::process_fast_volts))
        return as_routine(&ChannelsModule::channels_fast_volts);
    if (one_channel == as_routine(&Module::process_fast_custom))
        return as_routine(&ChannelsModule::channels_fast_custom);
    if (one_channel == as_routine(&Module::process_with_sleep))
        return as_routine(&ChannelsModule::channels_with_sleep);
    return as_routine(&ChannelsModule::channels_economy_plain);
}

void ChannelsModule::on_pin_change(Pin& pin)
{
    Module::on_pin_change(pin);
    m_sample_routine = channel_routine(m_sample_routine);
}

void ChannelsModule::channels_with_sleep(int32_t buffer_offset, int32_t sampleFrames)
{
    (this->*channel_routine(selected_routine()))(buffer_offset, sampleFrames);
    // As the one-channel instance counts (filter/module/selection.cpp).
    const int64_t left = static_cast<int64_t>(m_sleep_countdown) - sampleFrames;
    m_sleep_countdown = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
    if (m_sleep_countdown <= 0 && queue_empty())
        call_host(HOST_SLEEP, 0, 0, 0, 0.0f);
}

void ChannelsModule::buffers(Buffers& b) const
{
    b.in[0] = m_input_ptr;
    b.out[0] = m_output_ptr;
    for (int32_t c = 1; c < m_channels; ++c) {
        b.in[c] = m_channel_input[c];
        b.out[c] = m_channel_output[c];
    }
}

// Economy: the coefficients of the call's first frame serve the whole call;
// the design under the truncating regime, the filter under the thread's.
template <Module::Source source>
void ChannelsModule::economy(int32_t buffer_offset, int32_t sampleFrames)
{
    if (sampleFrames < 1)
        return;
    if constexpr (source == Source::custom) {
        load_custom(buffer_offset);
    } else {
        const float f = m_freq_ptr[buffer_offset];
        const float b = m_bandwidth_ptr[buffer_offset];
        const float g = m_gain_ptr[buffer_offset];
        if (controls_changed(f, b, g)) {
            if constexpr (source == Source::plain) {
                Variant::DesignScope design_regime;
                remember(f, b, g);
                update(DesignInputs{plain_unit(f), plain_unit(b), plain_unit(g)});
            } else {
                const volatile float p = volts::pitch_position(f);
                Variant::DesignScope design_regime;
                update(take_volts(f, p, b, g));
            }
        }
    }
    Buffers b;
    buffers(b);
    filter<lanes::Rounding::conversion>(b, buffer_offset, sampleFrames, lanes::Still{m_coefficients});
}

// Fast, custom: every frame's coefficients from the pins, under the host's
// word; the field gets those of the call's last frame, read before any
// output is written.
void ChannelsModule::fast_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    if (sampleFrames < 1)
        return;
    load_custom(buffer_offset + sampleFrames - 1);
    Buffers b;
    buffers(b);
    const CustomAt custom{[](const ChannelsModule& m, int32_t frame) { return m.custom_at(frame); }, *this,
                          buffer_offset};
    filter<lanes::Rounding::conversion>(b, buffer_offset, sampleFrames, custom);
}

// Fast, designing: all under the truncating word. Still stretches up to the
// first frame whose controls changed, then a chunk of moving controls, as the
// one-channel routine goes.
template <Module::Source source>
void ChannelsModule::fast_designing(int32_t buffer_offset, int32_t sampleFrames)
{
    Variant::DesignScope design_regime;
    if (sampleFrames < 1)
        return;
    Buffers b;
    buffers(b);
    int32_t done = 0;
    while (done < sampleFrames) {
        int32_t n = done;
        while (n < sampleFrames) {
            const int32_t frame = buffer_offset + n;
            if (changed(m_freq_ptr[frame], m_bandwidth_ptr[frame], m_gain_ptr[frame]))
                break;
            ++n;
        }
        filter<lanes::Rounding::by_mask>(b, buffer_offset + done, n - done, lanes::Still{m_coefficients});
        done = n;
        if (done == sampleFrames)
            break;
        const int32_t frames =
            sampleFrames - done < Variant::fast_chunk ? sampleFrames - done : Variant::fast_chunk;
        moving<source>(b, buffer_offset + done, frames);
        done += frames;
    }
}

// Moving controls: the one-channel routine's collection and batch design,
// then every channel filtered with the coefficients in force at each frame.
template <Module::Source source>
void ChannelsModule::moving(const Buffers& b, int32_t first, int32_t frames)
{
    constexpr int32_t chunk = Variant::fast_chunk;
    static_assert(chunk <= batch::max_designs, "a chunk's designs are one batch");
    int32_t at[chunk];
    float hz[chunk], octaves[chunk], db[chunk];
    // Written below up to `count`; the first element here too, since GCC
    // cannot see that a batch reads no element past what was written.
    hz[0] = octaves[0] = db[0] = 0.0f;
    const float* design_hz = hz;
    const float* design_octaves = octaves;
    const float* design_db = db;
    int32_t count = 0;
    const float* freqs = m_freq_ptr + first;
    const float* bandwidths = m_bandwidth_ptr + first;
    const float* gains = m_gain_ptr + first;
    const bool every_frame = m_filter_type == m_last_filter_type &&
                             each_frame_changed(freqs, bandwidths, gains, frames, m_last_freq,
                                                m_last_bandwidth, m_last_gain);
    if (every_frame) {
        if constexpr (source == Source::plain) {
            for (int32_t n = 0; n < frames; ++n) {
                hz[n] = plain_unit(freqs[n]);
                octaves[n] = plain_unit(bandwidths[n]);
                db[n] = plain_unit(gains[n]);
            }
        } else {
            design_hz = freqs;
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
            const float bw = m_bandwidth_ptr[frame];
            const float g = m_gain_ptr[frame];
            if (!changed(f, bw, g))
                continue;
            DesignInputs d;
            if constexpr (source == Source::plain) {
                remember(f, bw, g);
                d = DesignInputs{plain_unit(f), plain_unit(bw), plain_unit(g)};
            } else {
                remember(f, bw, g);
                d = DesignInputs{f, bw, g};
            }
            m_last_filter_type = m_filter_type;
            at[count] = n;
            hz[count] = d.hz;
            octaves[count] = d.octaves;
            db[count] = d.db;
            ++count;
        }
    }

    const FilterType type = filter_type();
    const bool designs = is_designed(type);
    Coefficients designed[chunk];
    if (designs) {
        if constexpr (source == Source::volts)
            Variant::design_batch_volts(type, rate_figures(), m_pitch_cap, design_hz, design_octaves,
                                        design_db, count, designed);
        else
            batch::design(type, rate_figures(), design_hz, design_octaves, design_db, count, designed);
    }

    constexpr auto by_mask = lanes::Rounding::by_mask;
    int32_t n = 0;
    if (every_frame) {
        if (designs) {
            filter<by_mask>(b, first, frames, lanes::EachFrame{designed});
            n = frames;
            m_coefficients = designed[frames - 1];
        }
    } else {
        for (int32_t j = 0; j < count; ++j) {
            filter<by_mask>(b, first + n, at[j] - n, lanes::Still{m_coefficients});
            n = at[j];
            if (designs)
                m_coefficients = designed[j];
        }
    }
    filter<by_mask>(b, first + n, frames - n, lanes::Still{m_coefficients});
}

namespace {

template <auto run>
inline void in_call_scope(ChannelsModule& m, int32_t buffer_offset, int32_t sampleFrames)
{
    Variant::CallScope call;
    (m.*run)(buffer_offset, sampleFrames);
}

}  // namespace

void ChannelsModule::channels_economy_plain(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&ChannelsModule::economy<Source::plain>>(*this, buffer_offset, sampleFrames);
}

void ChannelsModule::channels_economy_volts(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&ChannelsModule::economy<Source::volts>>(*this, buffer_offset, sampleFrames);
}

void ChannelsModule::channels_economy_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&ChannelsModule::economy<Source::custom>>(*this, buffer_offset, sampleFrames);
}

void ChannelsModule::channels_fast_plain(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&ChannelsModule::fast_designing<Source::plain>>(*this, buffer_offset, sampleFrames);
}

void ChannelsModule::channels_fast_volts(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&ChannelsModule::fast_designing<Source::volts>>(*this, buffer_offset, sampleFrames);
}

void ChannelsModule::channels_fast_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    in_call_scope<&ChannelsModule::fast_custom>(*this, buffer_offset, sampleFrames);
}

HostRecord* create_channels_instance(HostCallback host_callback, int32_t channels)
{
    if (channels < 1 || channels > ChannelsModule::max_channels)
        return nullptr;
    auto* module = new (std::nothrow) ChannelsModule(host_callback, channels);
    return module != nullptr ? module->host_record() : nullptr;
}

}  // namespace veltrane

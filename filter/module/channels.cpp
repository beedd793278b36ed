// The N-channel instance: the one-channel instance's routines with the
// frame loops over every channel in SIMD lanes. The control side (change
// test, mappings, designs, what is remembered) is the one-channel routines'
// own (filter/module/control_side.h), so that every channel hears the same
// designs at the same frames; the tests compare each channel with a
// one-channel instance bit for bit.
#include "filter/module/channels.h"

#include <new>

#include "filter/module/control_side.h"
#include "filter/module/pins.h"

namespace veltrane {

namespace {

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
void ChannelsModule::economy(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                             int32_t sampleFrames)
{
    if (sampleFrames < 1)
        return;
    economy_update<source>(in_force, buffer_offset);
    Buffers b;
    buffers(b);
    filter<lanes::Rounding::conversion>(b, buffer_offset, sampleFrames, lanes::Still{m_coefficients});
}

// Fast, custom: every frame's coefficients from the pins, under the host's
// word; the field gets those of the call's last frame, read before any
// output is written.
void ChannelsModule::fast_custom(const fp_control::ControlWords&, int32_t buffer_offset,
                                 int32_t sampleFrames)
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
void ChannelsModule::fast_designing(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                                    int32_t sampleFrames)
{
    Variant::DesignScope design_regime(in_force);
    if (sampleFrames < 1)
        return;
    Buffers b;
    buffers(b);
    int32_t done = 0;
    while (done < sampleFrames) {
        int32_t n = done;
        while (n < sampleFrames) {
            const int32_t frame = buffer_offset + n;
            if (moved(m_freq_ptr[frame], m_bandwidth_ptr[frame], m_gain_ptr[frame]))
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

// Moving controls: the chunk's designs (control_side.h), then every channel
// filtered with the coefficients in force at each frame.
template <Module::Source source>
void ChannelsModule::moving(const Buffers& b, int32_t first, int32_t frames)
{
    MovingChunk chunk;
    design_moving<source>(first, frames, chunk);

    constexpr auto by_mask = lanes::Rounding::by_mask;
    int32_t n = 0;
    if (chunk.every_frame) {
        if (chunk.designs) {
            filter<by_mask>(b, first, frames, lanes::EachFrame{chunk.designed});
            n = frames;
            m_coefficients = chunk.designed[frames - 1];
        }
    } else {
        for (int32_t j = 0; j < chunk.count; ++j) {
            filter<by_mask>(b, first + n, chunk.at[j] - n, lanes::Still{m_coefficients});
            n = chunk.at[j];
            if (chunk.designs)
                m_coefficients = chunk.designed[j];
        }
    }
    filter<by_mask>(b, first + n, frames - n, lanes::Still{m_coefficients});
}

namespace {

template <auto run>
inline void in_call_scope(ChannelsModule& m, int32_t buffer_offset, int32_t sampleFrames)
{
    Variant::CallScope call;
    (m.*run)(call.in_force(), buffer_offset, sampleFrames);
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

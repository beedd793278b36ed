#include "driver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/arithmetic_scope.h"
#include "host/events.h"

namespace host {

namespace {

// The host callback. The driver never sends OP_RESUME, so the module reads
// the host clock only at open, where the driver's clock (frames run since the
// last open) is 0; the driver holds no pins beyond the module's own;
// everything the module reports (pin status, sleep requests) needs no answer.
// So the answer is 0 to every call, and the callback needs no instance state.
int32_t answer_nothing(HostRecord*, int32_t, int32_t, int32_t, intptr_t, float) { return 0; }

bool same_bits(float a, float b)
{
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

}  // namespace

std::unique_ptr<Driver> Driver::create(ModuleEntry entry, double rate, std::string& error,
                                       int32_t piece_frames)
{
    return make(entry, nullptr, 1, rate, error, piece_frames);
}

std::unique_ptr<Driver> Driver::create_channels(ChannelsEntry entry, int32_t channels, double rate,
                                                std::string& error, int32_t piece_frames)
{
    return make(nullptr, entry, channels, rate, error, piece_frames);
}

std::unique_ptr<Driver> Driver::make(ModuleEntry entry, ChannelsEntry channels_entry, int32_t channels,
                                     double rate, std::string& error, int32_t piece_frames)
{
    if (!designs_for_rate(rate)) {
        char text[96];
        std::snprintf(text, sizeof text, "a sample rate from %.0f to %.0f Hz, got %g Hz", lowest_rate,
                      highest_rate, rate);
        error = text;
        return nullptr;
    }
    if (channels < 1 || (entry == nullptr && channels_entry == nullptr)) {
        error = channels < 1 ? "no channels to run" : "the module file has no entry to make them";
        return nullptr;
    }
    std::unique_ptr<Driver> self(new (std::nothrow) Driver());
    if (self == nullptr) {
        error = "no memory for the driver";
        return nullptr;
    }
    self->m_entry = entry;
    self->m_channels_entry = channels_entry;
    self->m_channels = channels;
    self->m_rate = static_cast<float>(rate);
    self->m_piece_frames = piece_frames > 0 ? piece_frames : default_piece_frames;
    for (auto& buffer : self->m_buffer)
        buffer.assign(static_cast<size_t>(self->m_piece_frames), 0.0f);
    self->m_bypass_output.assign(static_cast<size_t>(self->m_piece_frames) * static_cast<size_t>(channels), 0.0f);
    if (!self->open_instance(error))
        return nullptr;
    return self;
}

Driver::~Driver() { close_instance(); }

int32_t Driver::dispatch(int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float fvalue)
{
    return m_record->dispatcher(m_record, opcode, index, value, pointer, fvalue);
}

void Driver::close_instance()
{
    if (m_record != nullptr)
        dispatch(OP_CLOSE);
    m_record = nullptr;
}

// A new instance through the module's `main`, opened at the driver's rate,
// with the audio pins' variables read from its descriptions.
bool Driver::open_instance(std::string& error)
{
    close_instance();
    m_record = m_channels_entry != nullptr ? m_channels_entry(&answer_nothing, m_channels) : m_entry(&answer_nothing);
    if (m_record == nullptr || m_record->magic != HOST_RECORD_MAGIC) {
        m_record = nullptr;
        error = "the module file made no instance";
        return false;
    }
    dispatch(OP_SAMPLE_RATE, 0, 0, 0, m_rate);
    dispatch(OP_BLOCK_SIZE, 0, m_piece_frames);
    dispatch(OP_OPEN);
    m_pins = describe_pins(m_record);
    std::string why;
    // Each channel's input and output pin (channel 1: the layout's).
    std::vector<int32_t> channel_input(1), channel_output(1);
    const bool laid_out = m_channels_entry != nullptr
                              ? read_channels_layout(m_pins, m_channels, m_layout, channel_input, channel_output, why)
                              : read_layout(m_pins, m_layout, why);
    if (!laid_out) {
        close_instance();
        error = "its pins are not the filter's: " + why;
        return false;
    }
    if (m_channels_entry == nullptr) {
        channel_input[0] = m_layout.input;
        channel_output[0] = m_layout.output;
    }
    // Each audio pin's variable, by pin index.
    std::vector<float**> pin_variable(m_pins.size(), nullptr);
    for (const PinInfo& pin : m_pins) {
        if (pin.data_type == PIN_TYPE_AUDIO)
            pin_variable[static_cast<size_t>(pin.index)] = static_cast<float**>(pin.variable);
    }
    m_input_variable.clear();
    m_output_variable.clear();
    for (int32_t c = 0; c < m_channels; ++c) {
        m_input_variable.push_back(pin_variable[static_cast<size_t>(channel_input[static_cast<size_t>(c)])]);
        m_output_variable.push_back(pin_variable[static_cast<size_t>(channel_output[static_cast<size_t>(c)])]);
    }
    // Each control pin reads its buffer of the driver's for the instance's life.
    for (int i = 0; i < PinLayout::control_count; ++i)
        *pin_variable[static_cast<size_t>(m_layout.controls[i])] = m_buffer[i].data();
    m_clock = 0;
    m_told = false;
    m_ready_frames = 0;
    return true;
}

bool Driver::restart()
{
    std::string error;
    return open_instance(error);
}

void Driver::queue_pin_update(int32_t pin, int32_t status, int32_t value)
{
    HostEvent event = pin_update(m_clock, pin, status, value);
    dispatch(OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&event));
}

void Driver::queue_updates()
{
    if (m_told && !m_settings_changed)
        return;  // what the module was told stands
    m_settings_changed = false;
    for (int i = 0; i < PinLayout::list_count; ++i) {
        if (!m_told || m_item[i] != m_told_item[i])
            queue_pin_update(m_layout.lists[i], STATUS_ONE_OFF, m_item[i]);
        m_told_item[i] = m_item[i];
    }
    // A pin sample is made again only for volts that changed since it was made.
    float sample[PinLayout::control_count];
    bool stale[PinLayout::control_count];
    bool any_stale = false;
    for (int i = 0; i < PinLayout::control_count; ++i) {
        sample[i] = m_told_sample[i];
        stale[i] = !m_told || !same_volts(m_volts[i], m_sampled_volts[i]);
        any_stale |= stale[i];
    }
    if (any_stale) {
        const ArithmeticScope host_arithmetic;
        for (int i = 0; i < PinLayout::control_count; ++i) {
            if (!stale[i])
                continue;
            sample[i] = pin_sample(m_volts[i]);
            m_sampled_volts[i] = m_volts[i];
        }
    }
    for (int i = 0; i < PinLayout::control_count; ++i) {
        const bool streaming = m_stream_kind[i] != Stream::none;
        const bool changed = !same_bits(sample[i], m_told_sample[i]);
        if (!m_told || streaming != m_streaming[i] || (!streaming && changed))
            queue_pin_update(m_layout.controls[i], streaming ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
        if (changed || !m_told)
            m_filled[i] = 0;
        if (changed || !m_told || streaming)
            m_ready_frames = 0;
        m_told_sample[i] = sample[i];
        m_streaming[i] = streaming;
    }
    if (!m_told || m_input_streams != m_input_streaming)
        queue_pin_update(m_layout.input, m_input_streams ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
    m_input_streaming = m_input_streams;
    m_told = true;
}

void Driver::run(const float* input, float* output, uint32_t frames)
{
    run(&input, &output, frames);
}

void Driver::run(const float* const* inputs, float* const* outputs, uint32_t frames)
{
    if (frames == 0)
        return;  // the module takes no empty calls; the next run sees any change
    if (m_record == nullptr) {
        // A failed restart (no memory): silence, not a crash.
        for (int32_t c = 0; c < m_channels; ++c)
            for (uint32_t f = 0; f < frames; ++f)
                outputs[c][f] = 0.0f;
        return;
    }
    queue_updates();
    const uint32_t most = static_cast<uint32_t>(m_piece_frames);
    if (frames <= most) {
        run_piece(inputs, outputs, 0, static_cast<int32_t>(frames));  // a wrapper's usual run: one piece
        return;
    }
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = frames - done < most ? frames - done : most;
        run_piece(inputs, outputs, done, static_cast<int32_t>(piece));
        done += piece;
    }
}

// Frames [offset, offset + frames) of the run, frames <= piece_frames; in
// run's body, so that a run of one piece makes one call, the module's.
[[gnu::always_inline]] inline void Driver::run_piece(const float* const* inputs, float* const* outputs,
                                                     uint32_t offset, int32_t frames)
{
    if (frames > m_ready_frames)
        fill_controls(offset, frames);
    // The module only reads the input pin's buffer; input and output may be one buffer.
    const bool bypassed = m_bypassed;
    const size_t most = static_cast<size_t>(m_piece_frames);
    float** const* input_variable = m_input_variable.data();
    float** const* output_variable = m_output_variable.data();
    for (int32_t c = 0; c < m_channels; ++c) {
        *input_variable[c] = const_cast<float*>(inputs[c] + offset);
        *output_variable[c] = bypassed ? m_bypass_output.data() + static_cast<size_t>(c) * most : outputs[c] + offset;
    }
    m_record->process_entry(m_record, 0, frames);
    m_clock += static_cast<uint32_t>(frames);
    for (int32_t c = 0; bypassed && c < m_channels; ++c)
        if (inputs[c] != outputs[c])
            std::memmove(outputs[c] + offset, inputs[c] + offset, static_cast<size_t>(frames) * sizeof(float));
}

void Driver::fill_controls(uint32_t offset, int32_t frames)
{
    bool streams = false;
    int32_t ready = frames;
    for (int i = 0; i < PinLayout::control_count; ++i) {
        float* samples = m_buffer[i].data();
        const float sample = m_told_sample[i];
        if (m_stream_kind[i] == Stream::cv_volts) {
            const ArithmeticScope host_arithmetic;
            const double volts = m_volts[i];  // as queue_updates told the module
            const float* cv = m_stream[i] + offset;
            for (int32_t f = 0; f < frames; ++f)
                samples[f] = pin_sample(volts + static_cast<double>(cv[f]));
            m_filled[i] = 0;
            streams = true;
        } else if (m_stream_kind[i] == Stream::pin_samples) {
            std::memcpy(samples, m_stream[i] + offset, static_cast<size_t>(frames) * sizeof(float));
            m_filled[i] = 0;
            streams = true;
        } else {
            for (int32_t f = m_filled[i]; f < frames; ++f)
                samples[f] = sample;
            if (frames > m_filled[i])
                m_filled[i] = frames;
            if (m_filled[i] < ready)
                ready = m_filled[i];
        }
    }
    m_ready_frames = streams ? 0 : ready;
}

}  // namespace host

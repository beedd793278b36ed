// plugin.cpp - the LV2 plug-ins Veltrane and Veltrane Exact.
//
// One binary, two descriptors. Each plug-in is a host for one module file
// that sits beside this binary in the bundle (Veltrane.so, VeltraneExact.so):
// instantiate loads that file through host::ModuleFile and creates an
// instance through its exported `main`; everything afterwards goes through
// the host record's dispatcher and process entry, the way host/ drives a
// module. The plug-in never sees the filter's code or fields.
//
// Ports and pins. The control ports carry the pins' values in the units of
// the module's input mode (hertz, octaves, decibels under "Hz/Octave/dB";
// volts under "0 - 10 volts"; the Custom coefficients themselves). A pin
// sample is the control value / 10 (1.0 = 10 V), rounded once to float from
// double, as `veltrane render` makes it. A CV port carries pin samples
// directly (1.0 = 10 V) and is added to the pin sample of its control port,
// frame by frame: an unconnected CV port, or one that carries zeros, leaves
// the control port alone.
//
// Pin updates. The first run after activate queues what a host queues for a
// new instance: the three lists as one-off updates with their items, every
// control pin as one-off (streaming while its CV port is connected), and the
// input as streaming. Later runs queue a one-off update for a list whose item
// changed or a control whose value changed, and a status change when a CV
// port is connected or disconnected; every update is due at the run's first
// frame. The module designs from the pin samples, so a change of value takes
// effect at the run's first frame in every quality; "Economy" redesigns at
// most once per processing call, which is one run, or one piece of
// `piece_frames` frames of a longer run.
//
// Real time. run() allocates nothing, takes no lock and makes no system call:
// the control-pin buffers are allocated at instantiate, the module's event
// queue takes its own copies without allocating, and the host callback keeps
// no state. run() takes any number of frames (none, one, more than the pin
// buffers hold) and input and output may be the same buffer.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/events.h"
#include "host/module_file.h"
#include "host_sdk/host_abi.h"

namespace {

// Pin indices, in the order the module describes its pins.
enum Pin : int32_t {
    PIN_INPUT = 0,
    PIN_FREQ = 1,
    PIN_BANDWIDTH = 2,
    PIN_GAIN = 3,
    PIN_FILTER_TYPE = 4,
    PIN_A0 = 5,  // a0, a1, a2, b1, b2 follow
    PIN_OUTPUT = 10,
    PIN_INPUT_MODE = 11,
    PIN_QUALITY = 12,
    PIN_COUNT = 13,
};

// Port indices, as the Turtle gives them.
enum Port : uint32_t {
    PORT_IN = 0,
    PORT_OUT = 1,
    PORT_FILTER_TYPE = 2,
    PORT_INPUT_MODE = 3,
    PORT_QUALITY = 4,
    PORT_FREQ = 5,
    PORT_BANDWIDTH = 6,
    PORT_GAIN = 7,
    PORT_A0 = 8,  // a0, a1, a2, b1, b2: 8 to 12
    PORT_FREQ_CV = 13,
    PORT_BANDWIDTH_CV = 14,
    PORT_GAIN_CV = 15,
    PORT_COUNT = 16,
};

// Frames of one processing call: the length of each control pin's buffer.
constexpr int32_t piece_frames = 4096;

// The three list pins: their ports and how many items each has.
struct ListPin {
    int32_t pin;
    uint32_t port;
    int32_t items;
};
constexpr ListPin list_pins[] = {
    {PIN_FILTER_TYPE, PORT_FILTER_TYPE, 8},
    {PIN_INPUT_MODE, PORT_INPUT_MODE, 2},
    {PIN_QUALITY, PORT_QUALITY, 2},
};

// The eight control pins: their control ports and CV ports (PORT_COUNT: none).
struct ControlPin {
    int32_t pin;
    uint32_t port;
    uint32_t cv_port;
};
constexpr ControlPin control_pins[] = {
    {PIN_FREQ, PORT_FREQ, PORT_FREQ_CV},
    {PIN_BANDWIDTH, PORT_BANDWIDTH, PORT_BANDWIDTH_CV},
    {PIN_GAIN, PORT_GAIN, PORT_GAIN_CV},
    {PIN_A0 + 0, PORT_A0 + 0, PORT_COUNT},
    {PIN_A0 + 1, PORT_A0 + 1, PORT_COUNT},
    {PIN_A0 + 2, PORT_A0 + 2, PORT_COUNT},
    {PIN_A0 + 3, PORT_A0 + 3, PORT_COUNT},
    {PIN_A0 + 4, PORT_A0 + 4, PORT_COUNT},
};
constexpr int control_count = sizeof control_pins / sizeof control_pins[0];
constexpr int list_count = sizeof list_pins / sizeof list_pins[0];

// The host callback. This host never sends OP_RESUME, so the module reads
// the host clock only at open, where this host's clock (frames run since the
// last open) is 0; the host holds no pins beyond the module's own; everything
// the module reports (pin status, sleep requests) needs no answer. So the
// answer is 0 to every call, and the callback needs no instance state.
int32_t answer_nothing(HostRecord*, int32_t, int32_t, int32_t, intptr_t, float) { return 0; }

// The pin sample of a control port's value: 1.0 is 10 V.
float pin_sample(float value) { return static_cast<float>(static_cast<double>(value) / 10.0); }

// A list port's value as an item index: rounded, within the items.
int32_t item_of(float value, int32_t items)
{
    if (!(value >= 0.0f))
        return 0;
    const float rounded = std::floor(value + 0.5f);
    return rounded >= static_cast<float>(items - 1) ? items - 1 : static_cast<int32_t>(rounded);
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Plugin {
public:
    // Loads the module file and opens an instance at `rate`; null on any failure.
    static Plugin* create(const std::string& module_path, double rate);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void connect(uint32_t port, void* data)
    {
        if (port < PORT_COUNT)
            m_ports[port] = static_cast<float*>(data);
    }
    void activate();
    void run(uint32_t frames);

private:
    bool create_instance();
    Plugin() = default;
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                     float fvalue = 0.0f)
    {
        return m_record->dispatcher(m_record, opcode, index, value, pointer, fvalue);
    }
    bool open();
    void queue_pin_update(int32_t pin, int32_t status, int32_t value);
    void queue_updates();
    void run_piece(int32_t offset, int32_t frames);

    std::unique_ptr<host::ModuleFile> m_file;
    HostRecord* m_record = nullptr;
    float m_rate = 0.0f;

    float* m_ports[PORT_COUNT] = {};
    // Where the module reads each audio pin's buffer address (from its description).
    float** m_pin_variable[PIN_COUNT] = {};
    // Each control pin's samples, piece_frames long.
    std::vector<float> m_samples[control_count];

    // What the module was last told: list items, control pin samples, and
    // whether each control streams (its CV port connected).
    bool m_told = false;  // false until the first run after an open
    int32_t m_item[list_count] = {};
    float m_base[control_count] = {};
    bool m_streaming[control_count] = {};
    int32_t m_filled[control_count] = {};  // frames of m_samples holding m_base
    uint32_t m_clock = 0;                  // frames run since the last open
    bool m_fresh = false;                  // the instance has not been activated yet
};

Plugin* Plugin::create(const std::string& module_path, double rate)
{
    std::unique_ptr<Plugin> self(new (std::nothrow) Plugin());
    if (self == nullptr)
        return nullptr;
    std::string error;
    self->m_file = host::ModuleFile::open(module_path, error);
    if (self->m_file == nullptr)
        return nullptr;
    self->m_rate = static_cast<float>(rate);
    for (auto& samples : self->m_samples)
        samples.assign(piece_frames, 0.0f);
    if (!self->create_instance())
        return nullptr;
    self->m_fresh = true;
    return self.release();
}

// A new instance through the module's `main`, opened at the plug-in's rate.
bool Plugin::create_instance()
{
    if (m_record != nullptr)
        dispatch(OP_CLOSE);
    m_record = m_file->entry()(&answer_nothing);
    if (m_record == nullptr || m_record->magic != HOST_RECORD_MAGIC) {
        m_record = nullptr;
        return false;
    }
    return open();
}

Plugin::~Plugin()
{
    if (m_record != nullptr)
        dispatch(OP_CLOSE);
}

// Opens the instance at the plug-in's rate and reads where its audio pins
// keep their buffer addresses. False if the pins are not the
// layout this plug-in drives.
bool Plugin::open()
{
    dispatch(OP_SAMPLE_RATE, 0, 0, 0, m_rate);
    dispatch(OP_BLOCK_SIZE, 0, piece_frames);
    dispatch(OP_OPEN);
    int32_t described = 0;
    for (int32_t i = 0;; ++i) {
        PinDescription d{};
        if (dispatch(OP_DESCRIBE_PIN, i, 0, reinterpret_cast<intptr_t>(&d)) != 1)
            break;
        described = i + 1;
        if (i >= PIN_COUNT)
            continue;
        const bool list = i == PIN_FILTER_TYPE || i == PIN_INPUT_MODE || i == PIN_QUALITY;
        if ((list ? d.data_type != PIN_TYPE_LIST : d.data_type != PIN_TYPE_AUDIO) ||
            (!list && d.variable == nullptr))
            return false;
        m_pin_variable[i] = list ? nullptr : static_cast<float**>(d.variable);
    }
    m_clock = 0;
    m_told = false;
    return described == PIN_COUNT;
}

void Plugin::activate()
{
    // A new stretch of audio starts from a new instance (no history, the clock
    // at 0), which hears every setting again at the first run. The one made at
    // instantiate serves the first activation.
    if (!m_fresh)
        create_instance();
    m_fresh = false;
}

void Plugin::queue_pin_update(int32_t pin, int32_t status, int32_t value)
{
    HostEvent event = host::pin_update(m_clock, pin, status, value);
    dispatch(OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&event));
}

void Plugin::queue_updates()
{
    for (int i = 0; i < list_count; ++i) {
        const ListPin& list = list_pins[i];
        const int32_t item = item_of(*m_ports[list.port], list.items);
        if (!m_told || item != m_item[i])
            queue_pin_update(list.pin, STATUS_ONE_OFF, item);
        m_item[i] = item;
    }
    for (int i = 0; i < control_count; ++i) {
        const ControlPin& control = control_pins[i];
        const float base = pin_sample(*m_ports[control.port]);
        const bool streaming = control.cv_port != PORT_COUNT && m_ports[control.cv_port] != nullptr;
        if (!m_told || streaming != m_streaming[i] || (!streaming && !same_bits(base, m_base[i])))
            queue_pin_update(control.pin, streaming ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
        if (!same_bits(base, m_base[i]) || !m_told)
            m_filled[i] = 0;
        m_base[i] = base;
        m_streaming[i] = streaming;
    }
    if (!m_told)
        queue_pin_update(PIN_INPUT, STATUS_STREAMING, 0);
    m_told = true;
}

void Plugin::run(uint32_t frames)
{
    if (frames == 0)
        return;  // the module takes no empty calls; the next run sees any change
    if (m_record == nullptr) {
        // A failed re-creation at activate (no memory): silence, not a crash.
        for (uint32_t f = 0; f < frames; ++f)
            m_ports[PORT_OUT][f] = 0.0f;
        return;
    }
    queue_updates();
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t left = frames - done;
        const int32_t piece = left < static_cast<uint32_t>(piece_frames) ? static_cast<int32_t>(left) : piece_frames;
        run_piece(static_cast<int32_t>(done), piece);
        done += static_cast<uint32_t>(piece);
    }
}

// Frames [offset, offset + frames) of the run, frames <= piece_frames.
void Plugin::run_piece(int32_t offset, int32_t frames)
{
    for (int i = 0; i < control_count; ++i) {
        const ControlPin& control = control_pins[i];
        float* samples = m_samples[i].data();
        const float base = m_base[i];
        if (m_streaming[i]) {
            const float* cv = m_ports[control.cv_port] + offset;
            for (int32_t f = 0; f < frames; ++f)
                samples[f] = base + cv[f];
            m_filled[i] = 0;
        } else {
            for (int32_t f = m_filled[i]; f < frames; ++f)
                samples[f] = base;
            if (frames > m_filled[i])
                m_filled[i] = frames;
        }
        *m_pin_variable[control.pin] = samples;
    }
    // The module only reads the input pin's buffer; input and output may be one buffer.
    *m_pin_variable[PIN_INPUT] = m_ports[PORT_IN] + offset;
    *m_pin_variable[PIN_OUTPUT] = m_ports[PORT_OUT] + offset;
    m_record->process_entry(m_record, 0, frames);
    m_clock += static_cast<uint32_t>(frames);
}

// ---- The LV2 entry points ----

template <int Which>
struct Kind;

template <>
struct Kind<0> {
    static constexpr const char* uri = VELTRANE_LV2_URI;
    static constexpr const char* module_file = VELTRANE_LV2_MODULE_FILE;
};

template <>
struct Kind<1> {
    static constexpr const char* uri = VELTRANE_LV2_EXACT_URI;
    static constexpr const char* module_file = VELTRANE_LV2_EXACT_MODULE_FILE;
};

template <int Which>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle_path,
                       const LV2_Feature* const*)
{
    if (bundle_path == nullptr)
        return nullptr;
    std::string path = bundle_path;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += Kind<Which>::module_file;
    return Plugin::create(path, rate);
}

void connect_port(LV2_Handle handle, uint32_t port, void* data)
{
    static_cast<Plugin*>(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { static_cast<Plugin*>(handle)->activate(); }

void run(LV2_Handle handle, uint32_t frames) { static_cast<Plugin*>(handle)->run(frames); }

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor descriptors[] = {
    {Kind<0>::uri, instantiate<0>, connect_port, activate, run, deactivate, cleanup, extension_data},
    {Kind<1>::uri, instantiate<1>, connect_port, activate, run, deactivate, cleanup, extension_data},
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : nullptr;
}

// plugin.cpp - the LV2 plug-ins of Veltrane and Veltrane Exact, three
// flavours each (ports.h): CV (mono with CV ports, for modular hosts), Mono
// and Stereo (for DAWs).
//
// One binary, six descriptors. Each plug-in is a host for one module file
// that sits beside this binary in the bundle (Veltrane.so, VeltraneExact.so):
// instantiate loads that file through host::ModuleFile and drives one
// instance of it per channel through host::Driver (host/driver.h), which owns
// the pin layout, the control buffers, the pin updates, the bypass and the
// pieces of at most 4096 frames. Every flavour is this one class over its
// port table; the stereo flavour's two channels get the same controls. The
// plug-in never sees the filter's code or fields; what is left here is LV2's:
// the ports and the meaning of a port's value.
//
// Ports. The control ports carry the pins' values in the units of the
// module's input mode (hertz, octaves, decibels under "Hz/Octave/dB"; volts
// under "0 - 10 volts"; the Custom coefficients themselves), which the driver
// makes pin samples of (value / 10, 1.0 = 10 V, as `veltrane render` makes
// them). A CV port carries volts, added to its control's value frame by
// frame before that one rounding: 1.0 on freq_cv is one octave under
// "0 - 10 volts". An unconnected CV port, or one that carries zeros, leaves
// the control port alone. A list port's value is rounded to the nearest item.
// The bypass port (`enabled`, lv2:enabled) passes the input through while it
// is 0, with the filter running on it meanwhile (the driver's bypass). A
// change takes effect at the first frame of the run() that sees it.
//
// Real time. run() allocates nothing, takes no lock and makes no system call
// (host/driver.h); it takes any number of frames and input and output may be
// the same buffer. activate starts every channel from a new instance.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "host/driver.h"
#include "host/module_file.h"
#include "lv2/ports.h"

namespace {

using veltrane_lv2::Flavour;
using veltrane_lv2::PortKind;
using veltrane_lv2::PortRow;

// A list port's value as an item index: rounded to nearest, within the items.
int32_t item_of(float value, int32_t items)
{
    if (!(value >= 0.0f))
        return 0;
    const float rounded = std::floor(value + 0.5f);
    return rounded >= static_cast<float>(items - 1) ? items - 1 : static_cast<int32_t>(rounded);
}

class Plugin {
public:
    // Loads the module file and opens an instance per channel at `rate`;
    // null on any failure.
    static Plugin* create(const Flavour& flavour, const std::string& module_path, double rate)
    {
        std::unique_ptr<Plugin> self(new (std::nothrow) Plugin(flavour));
        if (self == nullptr)
            return nullptr;
        std::string error;
        self->m_file = host::ModuleFile::open(module_path, error);
        if (self->m_file == nullptr)
            return nullptr;
        for (int c = 0; c < flavour.channels; ++c) {
            self->m_channels[c] = host::Driver::create(self->m_file->entry(), static_cast<float>(rate), error);
            if (self->m_channels[c] == nullptr)
                return nullptr;
        }
        return self.release();
    }

    void connect(uint32_t port, void* data)
    {
        if (port < m_flavour.port_count)
            m_ports[port] = static_cast<float*>(data);
    }

    void activate()
    {
        // A new stretch of audio starts from new instances (no history, the
        // clock at 0). The ones made at instantiate serve the first activation.
        if (!m_fresh) {
            for (int c = 0; c < m_flavour.channels; ++c)
                m_channels[c]->restart();
        }
        m_fresh = false;
    }

    void run(uint32_t frames)
    {
        if (frames == 0)
            return;  // the next run sees any change
        const float* input[veltrane_lv2::max_channels] = {};
        float* output[veltrane_lv2::max_channels] = {};
        for (uint32_t p = 0; p < m_flavour.port_count; ++p) {
            const PortRow& row = m_flavour.ports[p];
            const float* port = m_ports[p];
            switch (row.kind) {
            case PortKind::audio_in: input[row.which] = port; break;
            case PortKind::audio_out: output[row.which] = m_ports[p]; break;
            case PortKind::list:
                for (int c = 0; c < m_flavour.channels; ++c) {
                    host::Driver& d = *m_channels[c];
                    d.set_item(row.which, item_of(*port, d.layout().items[row.which]));
                }
                break;
            case PortKind::control:
                for (int c = 0; c < m_flavour.channels; ++c)
                    m_channels[c]->set_control(row.which, *port);
                break;
            case PortKind::cv:
                m_channels[0]->connect_cv(row.which, port);  // CV flavours are mono
                break;
            case PortKind::enabled:
                for (int c = 0; c < m_flavour.channels; ++c)
                    m_channels[c]->set_bypassed(port != nullptr && !(*port > 0.0f));
                break;
            }
        }
        for (int c = 0; c < m_flavour.channels; ++c)
            m_channels[c]->run(input[c], output[c], frames);
    }

private:
    explicit Plugin(const Flavour& flavour) : m_flavour(flavour) {}

    const Flavour& m_flavour;
    std::unique_ptr<host::ModuleFile> m_file;
    // One module instance per channel; destroyed before the file they run.
    std::unique_ptr<host::Driver> m_channels[veltrane_lv2::max_channels];
    float* m_ports[veltrane_lv2::max_port_count] = {};
    bool m_fresh = true;  // the instances have not been activated yet
};

// ---- The LV2 entry points ----

// One plug-in of the bundle: its URI, its module file and its flavour.
struct Kind {
    const char* uri;
    const char* module_file;
    int flavour;
};

constexpr Kind kinds[] = {
    {VELTRANE_LV2_URI, VELTRANE_LV2_MODULE_FILE, veltrane_lv2::cv_flavour},
    {VELTRANE_LV2_EXACT_URI, VELTRANE_LV2_EXACT_MODULE_FILE, veltrane_lv2::cv_flavour},
    {VELTRANE_LV2_URI "-mono", VELTRANE_LV2_MODULE_FILE, veltrane_lv2::mono_flavour},
    {VELTRANE_LV2_URI "-stereo", VELTRANE_LV2_MODULE_FILE, veltrane_lv2::stereo_flavour},
    {VELTRANE_LV2_EXACT_URI "-mono", VELTRANE_LV2_EXACT_MODULE_FILE, veltrane_lv2::mono_flavour},
    {VELTRANE_LV2_EXACT_URI "-stereo", VELTRANE_LV2_EXACT_MODULE_FILE, veltrane_lv2::stereo_flavour},
};
constexpr uint32_t kind_count = sizeof kinds / sizeof kinds[0];

template <uint32_t Which>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle_path, const LV2_Feature* const*)
{
    if (bundle_path == nullptr)
        return nullptr;
    std::string path = bundle_path;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kinds[Which].module_file;
    return Plugin::create(veltrane_lv2::flavours[kinds[Which].flavour], path, rate);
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

template <uint32_t Which>
constexpr LV2_Descriptor descriptor()
{
    return {kinds[Which].uri, instantiate<Which>, connect_port, activate, run, deactivate, cleanup, extension_data};
}

const LV2_Descriptor descriptors[] = {descriptor<0>(), descriptor<1>(), descriptor<2>(),
                                      descriptor<3>(), descriptor<4>(), descriptor<5>()};
static_assert(sizeof descriptors / sizeof descriptors[0] == kind_count, "one descriptor a plug-in");

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < kind_count ? &descriptors[index] : nullptr;
}

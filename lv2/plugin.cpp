// plugin.cpp - the LV2 plug-ins Veltrane and Veltrane Exact.
//
// One binary, two descriptors. Each plug-in is a host for one module file
// that sits beside this binary in the bundle (Veltrane.so, VeltraneExact.so):
// instantiate loads that file through host::ModuleFile and drives an instance
// of it through host::Driver (host/driver.h), which owns the pin layout, the
// control buffers, the pin updates and the pieces of at most 4096 frames.
// The plug-in never sees the filter's code or fields; what is left here is
// LV2's: the ports (ports.h, the table the Turtle's ports are written from
// too) and the meaning of a port's value.
//
// Ports. The control ports carry the pins' values in the units of the
// module's input mode (hertz, octaves, decibels under "Hz/Octave/dB"; volts
// under "0 - 10 volts"; the Custom coefficients themselves), handed to the
// driver as pin samples (value / 10, 1.0 = 10 V, as `veltrane render` makes
// them). A CV port carries pin samples directly and is the control's CV
// stream while it is connected: an unconnected CV port, or one that carries
// zeros, leaves the control port alone. A list port's value is rounded to an
// item. A change takes effect at the first frame of the run() that sees it.
//
// Real time. run() allocates nothing, takes no lock and makes no system call
// (host/driver.h); it takes any number of frames and input and output may be
// the same buffer. activate starts from a new instance.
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

using veltrane_lv2::PortKind;
using veltrane_lv2::port_count;
using veltrane_lv2::port_table;

constexpr uint32_t PORT_IN = veltrane_lv2::first_port(PortKind::audio_in);
constexpr uint32_t PORT_OUT = veltrane_lv2::first_port(PortKind::audio_out);

// A list port's value as an item index: rounded, within the items.
int32_t item_of(float value, int32_t items)
{
    if (!(value >= 0.0f))
        return 0;
    const float rounded = std::floor(value + 0.5f);
    return rounded >= static_cast<float>(items - 1) ? items - 1 : static_cast<int32_t>(rounded);
}

class Plugin {
public:
    // Loads the module file and opens an instance at `rate`; null on any failure.
    static Plugin* create(const std::string& module_path, double rate)
    {
        std::unique_ptr<Plugin> self(new (std::nothrow) Plugin());
        if (self == nullptr)
            return nullptr;
        std::string error;
        self->m_file = host::ModuleFile::open(module_path, error);
        if (self->m_file == nullptr)
            return nullptr;
        self->m_driver = host::Driver::create(self->m_file->entry(), static_cast<float>(rate), error);
        if (self->m_driver == nullptr)
            return nullptr;
        return self.release();
    }

    void connect(uint32_t port, void* data)
    {
        if (port < port_count)
            m_ports[port] = static_cast<float*>(data);
    }

    void activate()
    {
        // A new stretch of audio starts from a new instance (no history, the
        // clock at 0). The one made at instantiate serves the first activation.
        if (!m_fresh)
            m_driver->restart();
        m_fresh = false;
    }

    void run(uint32_t frames)
    {
        if (frames == 0)
            return;  // the next run sees any change
        host::Driver& driver = *m_driver;
        for (uint32_t p = 0; p < port_count; ++p) {
            const int which = port_table[p].which;
            switch (port_table[p].kind) {
            case PortKind::list: driver.set_item(which, item_of(*m_ports[p], driver.layout().items[which])); break;
            case PortKind::control: driver.set_control(which, host::pin_sample(*m_ports[p])); break;
            case PortKind::cv: driver.connect_cv(which, m_ports[p]); break;
            case PortKind::audio_in:
            case PortKind::audio_out: break;
            }
        }
        driver.run(m_ports[PORT_IN], m_ports[PORT_OUT], frames);
    }

private:
    Plugin() = default;

    std::unique_ptr<host::ModuleFile> m_file;
    std::unique_ptr<host::Driver> m_driver;  // destroyed before the file it runs
    float* m_ports[port_count] = {};
    bool m_fresh = true;  // the instance has not been activated yet
};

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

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
// Values no host should send. A list value is taken to the nearest item:
// below the first (-inf too) the first, above the last (+inf, 1e30) the
// last; NaN gives the first item, every list's default. `enabled` runs the
// filter only for a value above 0: 0, negative values and NaN bypass it. A
// control's value goes to the module whatever it is, which limits what it
// designs from and clears a history that a non-finite result reached.
//
// Sample rates. instantiate fails at a rate the module does not design for
// (host/driver.h: 100 Hz to 1 MHz) and says why through the host's log
// feature, or on stderr where the host gives none; so does any other failure
// to instantiate (no module file beside the binary, say).
//
// Real time. run() allocates nothing, takes no lock and makes no system call
// (host/driver.h); it takes any number of frames and input and output may be
// the same buffer. activate starts every channel from a new instance.
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

// A list port's value as an item index: the nearest item (halves round up),
// within the items; NaN is the first. Only exact operations (a comparison,
// floor, and a difference that a float holds exactly), so the thread's
// rounding cannot move an item's boundary, and no conversion of a value out
// of an int's range.
int32_t item_of(float value, int32_t items)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(items - 1))
        return items - 1;
    const float whole = std::floor(value);
    return static_cast<int32_t>(whole) + (value - whole >= 0.5f ? 1 : 0);
}

class Plugin {
public:
    // Loads the module file and opens an instance per channel at `rate`;
    // null on any failure, with `error` saying why.
    static Plugin* create(const Flavour& flavour, const std::string& module_path, double rate,
                          std::string& error)
    {
        std::unique_ptr<Plugin> self(new (std::nothrow) Plugin(flavour));
        if (self == nullptr) {
            error = "no memory";
            return nullptr;
        }
        self->m_file = host::ModuleFile::open(module_path, error);
        if (self->m_file == nullptr)
            return nullptr;
        for (int c = 0; c < flavour.channels; ++c) {
            self->m_channels[c] = host::Driver::create(self->m_file->entry(), rate, error);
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

// The host's log, where it gives one (with the URID map for the message
// types); stderr otherwise.
LV2_Log_Logger logger_of(const LV2_Feature* const* features)
{
    LV2_Log_Log* log = nullptr;
    LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_LOG__log) == 0)
            log = static_cast<LV2_Log_Log*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>((*f)->data);
    }
    LV2_Log_Logger logger;
    lv2_log_logger_init(&logger, map, log);
    return logger;
}

template <uint32_t Which>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle_path,
                       const LV2_Feature* const* features)
{
    std::string error = "no bundle path";
    Plugin* plugin = nullptr;
    if (bundle_path != nullptr) {
        std::string path = bundle_path;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += kinds[Which].module_file;
        plugin = Plugin::create(veltrane_lv2::flavours[kinds[Which].flavour], path, rate, error);
    }
    if (plugin == nullptr) {
        LV2_Log_Logger logger = logger_of(features);
        lv2_log_error(&logger, "%s: cannot instantiate: %s\n", kinds[Which].uri, error.c_str());
    }
    return plugin;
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

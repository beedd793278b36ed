// plugin.cpp - the LV2 plug-ins of Veltrane and Veltrane Exact, three
// flavours each (host/flavours.h): CV (mono with CV ports, for modular
// hosts), Mono and Stereo (for DAWs).
//
// One binary, six descriptors. Each plug-in is a host for one module file
// that sits beside this binary in the bundle (Veltrane.so, VeltraneExact.so),
// run through host::ChannelSet (host/channel_set.h): one module instance a
// channel, each through host::Driver, with the flavour's parameters
// described from the module's pins (host/parameters.h). What is left here is
// LV2's: the entry points, the URIs, the log feature and the ports, one a
// parameter, with the port's index the parameter's.
//
// Ports. On the DAW flavours (Mono, Stereo) the control ports are the
// musicians' controls (host/flavours.h): the type, the frequency in hertz,
// Q, the gain in decibels, the glide in milliseconds and the bypass, which
// the channel set turns into the module's pins. On the CV flavours the
// control ports carry the pins' values in the units of the module's input
// mode (hertz, octaves, decibels under "Hz/Octave/dB"; volts under
// "0 - 10 volts"; the Custom coefficients themselves), which the driver
// makes pin samples of (value / 10, 1.0 = 10 V, as `veltrane render` makes
// them). A CV port carries volts, added to its control's value frame by
// frame before that one rounding: 1.0 on freq_cv is one octave under
// "0 - 10 volts". An unconnected CV port, or one that carries zeros, leaves
// the control port alone. A list port's value is rounded to the nearest item.
// The bypass port (`enabled`, lv2:enabled) passes the input through while it
// is 0, with the filter running on it meanwhile (the driver's bypass); on the
// DAW flavours through a 5 ms crossfade each way, without a click. A change
// takes effect at the first frame of the run() that sees it; on the DAW
// flavours a change of the frequency, Q or gain glides there over the glide
// time, except at the first run after instantiate or activate (presets,
// saved state), which takes every value at once (host/channel_set.h).
//
// Values no host should send. A list value is taken to the nearest item:
// below the first (-inf too) the first, above the last (+inf, 1e30) the
// last; NaN gives the first item, every list's default (host::item_of).
// `enabled` runs the filter only for a value above 0: 0, negative values and
// NaN bypass it (host::runs_filter). A control's value goes to the module
// whatever it is, which limits what it designs from and clears a history
// that a non-finite result reached.
//
// Sample rates. instantiate fails at a rate the module does not design for
// (host/driver.h: 100 Hz to 1 MHz) and says why through the host's log
// feature, or on stderr where the host gives none; so does any other failure
// to instantiate (no module file beside the binary, say).
//
// Real time. run() allocates nothing, takes no lock and makes no system call
// (host/channel_set.h); it takes any number of frames and input and output
// may be the same buffer. activate starts every channel from a new instance.
//
// The DAW flavours' picture: their UI is a binary of its own (ui/x11_ui.cpp);
// here is Ardour's inline display (inline_display.h), which run() only tells
// the controls it used.
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/channel_set.h"
#include "host/flavours.h"
#include "inline_display.h"
#include "kinds.h"

namespace {

using veltrane_lv2::kind_count;
using veltrane_lv2::kinds;

// A plug-in: its channel set, with the ports LV2 connects. A port's index is
// its parameter's in the flavour.
class Plugin {
public:
    // Null on any failure, with `error` saying why.
    static Plugin* create(const host::Flavour& flavour, const std::string& module_path, double rate,
                          std::string& error)
    {
        std::unique_ptr<Plugin> self(new (std::nothrow) Plugin());
        if (self == nullptr) {
            error = "no memory";
            return nullptr;
        }
        self->m_set = host::ChannelSet::create(flavour, module_path, rate, error);
        if (self->m_set == nullptr)
            return nullptr;
        const std::vector<host::Parameter>& parameters = self->m_set->parameters();
        for (uint32_t p = 0; p < parameters.size(); ++p) {
            self->m_value_of_port[p] = no_value;
            if (host::is_stream(parameters[p].kind))
                continue;
            self->m_value_of_port[p] = self->m_value_count;
            ValuePort& v = self->m_values[self->m_value_count++];
            v.default_value = static_cast<float>(parameters[p].default_value);
            v.source = &v.default_value;
            v.index = p;
        }
        return self.release();
    }

    void connect(uint32_t port, void* data)
    {
        if (port >= m_set->parameters().size())
            return;
        m_ports[port] = static_cast<float*>(data);
        m_set->connect(port, m_ports[port]);  // the audio and CV ports
        if (m_value_of_port[port] != no_value) {
            ValuePort& v = m_values[m_value_of_port[port]];
            v.source = m_ports[port] != nullptr ? m_ports[port] : &v.default_value;
        }
    }

    void activate() { m_set->activate(); }

    // The control ports' values as the run finds them; an unconnected one
    // (only `enabled` may be) is at its default. The channel set hears a
    // value when its bits differ from the last it heard (every value at the
    // first run): it keeps what it heard, so a run whose controls hold
    // still costs a comparison a port. The inline display watches some of
    // these values, so it looks again only after a run that heard one anew.
    void run(uint32_t frames)
    {
        const bool heard_all = m_heard_all;
        bool heard = !heard_all;
        for (ValuePort *v = m_values, *end = m_values + m_value_count; v != end; ++v) {
            uint32_t bits;
            std::memcpy(&bits, v->source, sizeof bits);
            if (heard_all && bits == v->heard)
                continue;
            v->heard = bits;
            float value;
            std::memcpy(&value, &bits, sizeof value);
            m_set->set(v->index, value);
            heard = true;
        }
        m_heard_all = true;
        m_set->run(frames);
        if (heard)
            m_display.observe(m_ports);
    }

    // The DAW flavours' inline display (inline_display.h).
    veltrane_lv2::InlineDisplay& display() { return m_display; }
    const std::vector<host::Parameter>& parameters() const { return m_set->parameters(); }

private:
    Plugin() = default;

    std::unique_ptr<host::ChannelSet> m_set;
    float* m_ports[host::max_parameter_count] = {};
    veltrane_lv2::InlineDisplay m_display;
    // A value parameter (a list, control or toggle): where its value is read
    // (its port's buffer, or its default while the port is unconnected), its
    // default, the value the channel set last heard (a float's bits) and its index.
    struct ValuePort {
        const float* source;
        float default_value;
        uint32_t heard;
        uint32_t index;
    };
    ValuePort m_values[host::max_parameter_count] = {};
    uint32_t m_value_count = 0;
    // Each port's place in m_values; no_value for an audio or CV port.
    static constexpr uint32_t no_value = host::max_parameter_count;
    uint32_t m_value_of_port[host::max_parameter_count] = {};
    bool m_heard_all = false;
};

// ---- The LV2 entry points ----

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
        const std::string path = veltrane_lv2::in_bundle(bundle_path, kinds[Which].module_file);
        plugin = Plugin::create(host::flavours[kinds[Which].flavour], path, rate, error);
        if (plugin != nullptr && host::flavours[kinds[Which].flavour].daw)
            plugin->display().attach(path, rate, kinds[Which].tables, plugin->parameters(), features);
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

veltrane_lv2::InlineDisplayImage* render(LV2_Handle handle, uint32_t width, uint32_t height)
{
    return static_cast<Plugin*>(handle)->display().render(width, height);
}

const veltrane_lv2::InlineDisplayInterface inline_display = {render};

// The DAW flavours offer the inline display; the CV flavours nothing.
template <uint32_t Which>
const void* extension_data(const char* uri)
{
    if (host::flavours[kinds[Which].flavour].daw && std::strcmp(uri, veltrane_lv2::inline_display_interface_uri) == 0)
        return &inline_display;
    return nullptr;
}

template <uint32_t Which>
constexpr LV2_Descriptor descriptor()
{
    return {kinds[Which].uri, instantiate<Which>, connect_port, activate, run, deactivate, cleanup,
            extension_data<Which>};
}

const LV2_Descriptor descriptors[] = {descriptor<0>(), descriptor<1>(), descriptor<2>(),
                                      descriptor<3>(), descriptor<4>(), descriptor<5>()};
static_assert(sizeof descriptors / sizeof descriptors[0] == kind_count, "one descriptor a plug-in");

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < kind_count ? &descriptors[index] : nullptr;
}

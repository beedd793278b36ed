// ports.h - the plug-ins' ports, flavour by flavour, in the order of their
// LV2 indices: what LV2 needs of each port beyond the module's own pin
// descriptions.
//
// The names, defaults, ranges and list items come from the module (its pin
// descriptions, read through host/pin_layout.h); these tables add what only
// LV2 has: the port symbols, the port groups and designations, units, the CV
// ports, the bypass port, and the ranges a host's sliders get where they
// differ from the module's range text. The plug-in (plugin.cpp) connects its
// ports by them, and the generator (describe_ports.cpp) writes the ports of
// the Turtle from them and the built module file.
//
// Three flavours of each module, one table each, over the same rows:
//   cv     mono, with a CV port for Center Freq, Bandwidth and Gain, for
//          modular hosts (the plug-in saved sessions name);
//   mono   mono without CV ports, for DAWs (some refuse a plug-in with CV ports);
//   stereo two channels, one module instance each with the same controls.
#pragma once

#include <cstdint>

#include "host/pin_layout.h"

namespace veltrane_lv2 {

// `enabled`: the bypass port (lv2:enabled): > 0 runs the filter, otherwise
// the input passes through unchanged.
enum class PortKind { audio_in, audio_out, list, control, cv, enabled };

struct PortRow {
    PortKind kind;
    int which;                // list or control (PinLayout's enums); a CV port: the control it
                              //   modulates; an audio port: its channel (0 left or mono, 1 right)
    const char* symbol;
    const char* group;        // port group symbol (groups below), or null
    const char* designation;  // the port's lv2:designation (a Turtle name), or null
    const char* unit;         // term of the units extension, or null
    const char* minimum;      // a control's range as LV2 gives it, where it is not the
    const char* maximum;      //   module's range text; null: the range text's
    const char* comment;      // or null
};

// A port group a flavour's ports may name.
struct GroupRow {
    const char* symbol;
    const char* classes;  // its Turtle classes
    const char* name;
};

constexpr GroupRow group_table[] = {
    {"controls", "pg:Group", "Filter"},
    {"custom", "pg:Group", "Custom coefficients"},
    {"modulation", "pg:Group", "Modulation (CV in volts, added to the control)"},
    {"in", "pg:InputGroup , pg:StereoGroup", "Input"},
    {"out", "pg:OutputGroup , pg:StereoGroup", "Output"},
};

using host::PinLayout;

// ---- The rows, each written once ----

constexpr PortRow audio_in{PortKind::audio_in, 0, "in", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr PortRow audio_out{PortKind::audio_out, 0, "out", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr PortRow audio_in_l{PortKind::audio_in, 0, "in_l", "in", "pg:left", nullptr, nullptr, nullptr, nullptr};
constexpr PortRow audio_in_r{PortKind::audio_in, 1, "in_r", "in", "pg:right", nullptr, nullptr, nullptr, nullptr};
constexpr PortRow audio_out_l{PortKind::audio_out, 0, "out_l", "out", "pg:left", nullptr, nullptr, nullptr, nullptr};
constexpr PortRow audio_out_r{PortKind::audio_out, 1, "out_r", "out", "pg:right", nullptr, nullptr, nullptr,
                              nullptr};

constexpr PortRow filter_type{PortKind::list, PinLayout::filter_type, "filter_type", "controls", nullptr, nullptr,
                              nullptr, nullptr, nullptr};
constexpr PortRow input_mode{
    PortKind::list, PinLayout::input_mode, "input_mode", "controls", nullptr, nullptr, nullptr, nullptr,
    "Hz/Octave/dB: Center Freq, Bandwidth and Gain are in hertz, octaves and decibels. 0 - 10 volts: they are in "
    "volts, the frequency one volt an octave with 5 V at 440 Hz (0 V 13.75 Hz, 10 V 14080 Hz), the gain on a "
    "level scale with 5 V at 0 dB."};
constexpr PortRow quality{PortKind::list, PinLayout::quality, "quality", "controls", nullptr, nullptr, nullptr,
                          nullptr,
                          "Economy redesigns the filter at most once per processing call; Fast Modulation at every "
                          "frame whose controls moved."};
// The module's own ranges, which hold both input modes' values. No
// logarithmic scale: the frequency reaches 0 (0 V, 13.75 Hz, under 0 - 10 volts).
constexpr PortRow freq{PortKind::control, PinLayout::center_freq, "freq", "controls", nullptr, "hz", nullptr,
                       nullptr,
                       "Hertz under Hz/Octave/dB. Under 0 - 10 volts this port reads volts, not hertz: one volt an "
                       "octave, 5 V at 440 Hz."};
constexpr PortRow bandwidth{PortKind::control, PinLayout::bandwidth, "bandwidth", "controls", nullptr, "oct",
                            nullptr, nullptr,
                            "Octaves under Hz/Octave/dB (for LP and HP the resonance: 1.9 octaves is Butterworth at "
                            "low frequencies). Under 0 - 10 volts this port reads volts."};
constexpr PortRow gain{PortKind::control, PinLayout::gain, "gain", "controls", nullptr, "db", nullptr, nullptr,
                       "Decibels under Hz/Octave/dB, for EQ Peak and the shelves. Under 0 - 10 volts this port reads "
                       "volts, 5 V at 0 dB."};
constexpr PortRow a0{PortKind::control, PinLayout::a0, "a0", "custom", nullptr, nullptr, "-4.0", "4.0", nullptr};
constexpr PortRow a1{PortKind::control, PinLayout::a1, "a1", "custom", nullptr, nullptr, "-4.0", "4.0", nullptr};
constexpr PortRow a2{PortKind::control, PinLayout::a2, "a2", "custom", nullptr, nullptr, "-4.0", "4.0", nullptr};
constexpr PortRow b1{PortKind::control, PinLayout::b1, "b1", "custom", nullptr, nullptr, "-4.0", "4.0", nullptr};
constexpr PortRow b2{PortKind::control, PinLayout::b2, "b2", "custom", nullptr, nullptr, "-4.0", "4.0", nullptr};

// A CV port's samples are volts, as modular LV2 hosts send them, added to
// the control's value before the pin sample is made.
constexpr PortRow freq_cv{PortKind::cv, PinLayout::center_freq, "freq_cv", "modulation", nullptr, nullptr, nullptr,
                          nullptr,
                          "Volts added to Center Freq frame by frame: 1.0 is one octave under 0 - 10 volts, 1 Hz "
                          "under Hz/Octave/dB."};
constexpr PortRow bandwidth_cv{PortKind::cv, PinLayout::bandwidth, "bandwidth_cv", "modulation", nullptr, nullptr,
                               nullptr, nullptr,
                               "Volts added to Bandwidth frame by frame: 1.0 is one octave under Hz/Octave/dB."};
constexpr PortRow gain_cv{PortKind::cv, PinLayout::gain, "gain_cv", "modulation", nullptr, nullptr, nullptr, nullptr,
                          "Volts added to Gain frame by frame: 1.0 is 1 dB under Hz/Octave/dB."};

// The bypass: while off, the output is the input, bit for bit, and the
// filter keeps running on the input, so that it comes back warm.
constexpr PortRow enabled{PortKind::enabled, 0, "enabled", nullptr, "lv2:enabled", nullptr, nullptr, nullptr,
                          "Off: the input passes through unchanged; the filter keeps running on it, so that it "
                          "comes back without a restart."};

// ---- The flavours ----

// CV: the first plug-in's ports, in the order saved sessions know them by
// index, then the bypass.
constexpr PortRow cv_ports[] = {audio_in, audio_out, filter_type, input_mode, quality, freq, bandwidth, gain,
                                a0, a1, a2, b1, b2, freq_cv, bandwidth_cv, gain_cv, enabled};
constexpr PortRow mono_ports[] = {audio_in, audio_out, filter_type, input_mode, quality, freq, bandwidth,
                                  gain, a0, a1, a2, b1, b2, enabled};
constexpr PortRow stereo_ports[] = {audio_in_l, audio_in_r, audio_out_l, audio_out_r, filter_type, input_mode,
                                    quality, freq, bandwidth, gain, a0, a1, a2, b1, b2, enabled};

struct Flavour {
    const char* key;  // as the build names it: cv, mono, stereo
    int channels;
    const PortRow* ports;
    uint32_t port_count;
};

template <uint32_t N>
constexpr Flavour flavour(const char* key, int channels, const PortRow (&ports)[N])
{
    return {key, channels, ports, N};
}

constexpr Flavour flavours[] = {
    flavour("cv", 1, cv_ports),
    flavour("mono", 1, mono_ports),
    flavour("stereo", 2, stereo_ports),
};
constexpr int cv_flavour = 0, mono_flavour = 1, stereo_flavour = 2;

// The most ports a flavour has.
constexpr uint32_t max_port_count = sizeof cv_ports / sizeof cv_ports[0];
constexpr int max_channels = 2;

constexpr bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool is_group(const char* symbol)
{
    if (symbol == nullptr)
        return true;
    for (const GroupRow& group : group_table)
        if (same_text(group.symbol, symbol))
            return true;
    return false;
}

// Whether a flavour has every list and control exactly once, in PinLayout's
// order, an input and an output for each channel, its CV ports in order of
// their controls, one bypass port, and only groups the group table has.
constexpr bool covers_the_layout(const Flavour& f)
{
    int lists = 0, controls = 0, inputs = 0, outputs = 0, bypass = 0, last_cv = -1;
    if (f.port_count > max_port_count || f.channels < 1 || f.channels > max_channels)
        return false;
    for (uint32_t p = 0; p < f.port_count; ++p) {
        const PortRow& row = f.ports[p];
        if (!is_group(row.group))
            return false;
        switch (row.kind) {
        case PortKind::audio_in:
            if (row.which != inputs++)
                return false;
            break;
        case PortKind::audio_out:
            if (row.which != outputs++)
                return false;
            break;
        case PortKind::list:
            if (row.which != lists++)
                return false;
            break;
        case PortKind::control:
            if (row.which != controls++)
                return false;
            break;
        case PortKind::cv:
            if (row.which <= last_cv || row.which >= PinLayout::control_count)
                return false;
            last_cv = row.which;
            break;
        case PortKind::enabled: ++bypass; break;
        }
    }
    return inputs == f.channels && outputs == f.channels && lists == PinLayout::list_count &&
           controls == PinLayout::control_count && bypass == 1;
}

constexpr bool all_cover_the_layout()
{
    for (const Flavour& f : flavours)
        if (!covers_the_layout(f))
            return false;
    return true;
}
static_assert(all_cover_the_layout(), "every flavour: its channels, each list and control once, in PinLayout's order");

// The flavour the build names `key`, or null.
inline const Flavour* find_flavour(const char* key)
{
    for (const Flavour& f : flavours)
        if (same_text(f.key, key))
            return &f;
    return nullptr;
}

}  // namespace veltrane_lv2

// ports.h - the plug-ins' ports, in the order of their LV2 indices: what LV2
// needs of each port beyond the module's own pin descriptions.
//
// The names, defaults, ranges and list items come from the module (its pin
// descriptions, read through host/pin_layout.h); this table adds what only
// LV2 has: the port symbols, the port groups, units and the logarithmic
// property, the CV ports, and the ranges a host's sliders get where they
// differ from the module's range text. The plug-in (plugin.cpp) connects its
// ports by it, and the generator (describe_ports.cpp) writes the ports of the
// Turtle from it and the built module file.
#pragma once

#include <cstdint>

#include "host/pin_layout.h"

namespace veltrane_lv2 {

enum class PortKind { audio_in, audio_out, list, control, cv };

struct PortRow {
    PortKind kind;
    int which;            // list or control (PinLayout's enums); a CV port: the control it modulates
    const char* symbol;
    const char* group;    // port group symbol, or null
    const char* unit;     // term of the units extension, or null
    bool logarithmic;
    const char* minimum;  // a control's range as LV2 gives it, where it is not the
    const char* maximum;  //   module's range text; null: the range text's
    const char* comment;  // or null
};

using host::PinLayout;

constexpr PortRow port_table[] = {
    {PortKind::audio_in, 0, "in", nullptr, nullptr, false, nullptr, nullptr, nullptr},
    {PortKind::audio_out, 0, "out", nullptr, nullptr, false, nullptr, nullptr, nullptr},
    {PortKind::list, PinLayout::filter_type, "filter_type", "controls", nullptr, false, nullptr, nullptr,
     nullptr},
    {PortKind::list, PinLayout::input_mode, "input_mode", "controls", nullptr, false, nullptr, nullptr,
     "Hz/Octave/dB: the controls are in hertz, octaves and decibels. 0 - 10 volts: they are in volts, the "
     "frequency one volt an octave with 5 V at 440 Hz, the gain on a level scale with 5 V at 0 dB."},
    {PortKind::list, PinLayout::quality, "quality", "controls", nullptr, false, nullptr, nullptr,
     "Economy redesigns the filter at most once per processing call; Fast Modulation at every frame whose "
     "controls moved."},
    // A logarithmic port cannot reach 0 Hz.
    {PortKind::control, PinLayout::center_freq, "freq", "controls", "hz", true, "1.0", nullptr, nullptr},
    {PortKind::control, PinLayout::bandwidth, "bandwidth", "controls", "oct", false, "0.01", "10.0", nullptr},
    {PortKind::control, PinLayout::gain, "gain", "controls", "db", false, nullptr, nullptr, nullptr},
    {PortKind::control, PinLayout::a0, "a0", "custom", nullptr, false, "-4.0", "4.0", nullptr},
    {PortKind::control, PinLayout::a1, "a1", "custom", nullptr, false, "-4.0", "4.0", nullptr},
    {PortKind::control, PinLayout::a2, "a2", "custom", nullptr, false, "-4.0", "4.0", nullptr},
    {PortKind::control, PinLayout::b1, "b1", "custom", nullptr, false, "-4.0", "4.0", nullptr},
    {PortKind::control, PinLayout::b2, "b2", "custom", nullptr, false, "-4.0", "4.0", nullptr},
    {PortKind::cv, PinLayout::center_freq, "freq_cv", "modulation", nullptr, false, nullptr, nullptr,
     "Added to Center Freq frame by frame, 1.0 = 10 V: 0.1 is 1 Hz under Hz/Octave/dB, one octave under 0 - "
     "10 volts."},
    {PortKind::cv, PinLayout::bandwidth, "bandwidth_cv", "modulation", nullptr, false, nullptr, nullptr,
     "Added to Bandwidth frame by frame, 1.0 = 10 V: 0.1 is one octave under Hz/Octave/dB."},
    {PortKind::cv, PinLayout::gain, "gain_cv", "modulation", nullptr, false, nullptr, nullptr,
     "Added to Gain frame by frame, 1.0 = 10 V: 0.1 is 1 dB under Hz/Octave/dB."},
};

constexpr uint32_t port_count = sizeof port_table / sizeof port_table[0];

// The index of the first port of `kind`, or port_count.
constexpr uint32_t first_port(PortKind kind)
{
    for (uint32_t p = 0; p < port_count; ++p)
        if (port_table[p].kind == kind)
            return p;
    return port_count;
}

// Whether every list and every control has exactly one port, and the ports
// of each kind are in PinLayout's order.
constexpr bool covers_the_layout()
{
    int lists = 0, controls = 0, audio_in = 0, audio_out = 0, last_cv = -1;
    for (const PortRow& row : port_table) {
        switch (row.kind) {
        case PortKind::audio_in: ++audio_in; break;
        case PortKind::audio_out: ++audio_out; break;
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
        }
    }
    return audio_in == 1 && audio_out == 1 && lists == PinLayout::list_count &&
           controls == PinLayout::control_count;
}
static_assert(covers_the_layout(), "one port for each list and control, in PinLayout's order");

}  // namespace veltrane_lv2

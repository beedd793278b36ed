// parameters.h - the plug-ins' parameters as every plug-in format describes
// them: name, symbol, unit, range, default, items and scale, made once from
// the module's pin descriptions and a flavour's table (flavours.h).
//
// A format's adapter and its build-time description (LV2's Turtle, say) read
// the same Parameter list, in the flavour's order; the format adds only its
// own words for them (an LV2 port, a CLAP parameter id). What a value means
// is written here too: the item a list's value is on (item_of) and when the
// bypass toggle runs the filter (runs_filter); channel_set.h applies them.
//
// Most parameters are a module pin's, named and ranged by the pin's texts;
// the DAW flavours' Q and glide are no pin's (host controls): the host
// applies them itself (channel_set.h), and their rows give what a pin would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/instance.h"

namespace host {

enum class ParameterKind {
    audio_in,   // a channel's input
    audio_out,  // a channel's output
    list,       // one of its items, a value rounded to the nearest (item_of)
    control,    // a number in the module's units, passed on as it is
    cv,         // a stream of volts added to a control frame by frame
    toggle,     // the bypass: on (runs_filter) runs the filter
    host_control,  // a number no pin takes, applied by the host: HostControl's
};

// The host controls (the DAW flavours'), by which a row names them.
struct HostControl {
    enum Which : int {
        q,      // the resonance, made the module's bandwidth in octaves at every design
        glide,  // milliseconds a control that changes between runs takes to its new value; 0: at once
        count
    };
};

// Whether the kind is a buffer the format connects (audio, CV) rather than a
// value it sets.
constexpr bool is_stream(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::audio_in:
    case ParameterKind::audio_out:
    case ParameterKind::cv: return true;
    case ParameterKind::list:
    case ParameterKind::control:
    case ParameterKind::toggle:
    case ParameterKind::host_control: return false;
    }
    return false;
}

enum class Unit { none, hertz, octaves, decibels, milliseconds };

// How a host's control spans the range: evenly, or evenly in the logarithm
// (a positive minimum).
enum class Scale { linear, logarithmic };

struct Range {
    double minimum;
    double maximum;
};

// One parameter of a flavour as its table writes it: what the module's pins
// do not say.
struct ParameterRow {
    ParameterKind kind;
    int which;            // a list or control: PinLayout's enum; a CV stream: the control it
                          //   adds to; audio: the channel (0 left or mono, 1 right); toggle: 0;
                          //   a host control: HostControl's enum
    const char* symbol;   // the name a format saves it by: never changes
    const char* name;     // null: the pin's (a CV stream's with " CV", a stereo channel's with L or R)
    Unit unit;
    Scale scale;
    const Range* range;   // a host's control, where it is not the pin's range text; null: the pin's
    const char* comment;  // what a host may show beside it, or null
    const double* default_value = nullptr;  // a host control's; null for a pin's (the pin's default)
    int32_t items = 0;    // a list: its first `items` items of the pin's (0: all of them)
};
// A host control's row gives its name, range and default: it has no pin.

// The plug-ins made of one module: their channels and parameters.
struct Flavour {
    const char* key;  // as the build names it: cv, mono, stereo
    int channels;
    const ParameterRow* rows;
    uint32_t count;
    // A DAW flavour: the musicians' controls (the filter types but Custom,
    // the frequency, Q, gain, glide, bypass), no input mode, quality, Custom
    // coefficients or CV; the host gives the module's other pins their values
    // (Hz/Octave/dB, the bandwidth from Q). Otherwise every pin of the module
    // is a parameter as it stands, for modular hosts.
    bool daw;
};

// A parameter as a format describes it.
struct Parameter {
    ParameterKind kind = ParameterKind::control;
    int which = 0;  // as in ParameterRow
    std::string symbol;
    std::string name;
    std::string comment;  // empty: none
    Unit unit = Unit::none;
    Scale scale = Scale::linear;
    // A control's (a host control's too) in its units; a list's item
    // indices; the toggle's 0, 1, on (1). Streams have none (0).
    double minimum = 0.0;
    double maximum = 0.0;
    double default_value = 0.0;
    std::vector<std::string> items;  // a list's, in the order of their indices
};

// The parameters of `flavour`, in its order, from the module's pins
// (describe_pins): the pins' names, a control's default and range ("upper,
// lower,upper,lower") unless its row gives a range, a list's default item and
// items (its row's first ones); a host control's from its row. False, with
// `why` saying what, when the pins are not the layout (pin_layout.h), a
// default or range is not a number, a list's default is not one of its items,
// or a control has neither range text nor a row's range.
bool describe_parameters(const Flavour& flavour, const std::vector<PinInfo>& pins,
                         std::vector<Parameter>& parameters, std::string& why);

// A list's value as an item index: the nearest of `items` items (halves
// round up), below the first the first, above the last the last; NaN is the
// first, every list's default.
int32_t item_of(float value, int32_t items);

// Whether the bypass toggle at `value` runs the filter: only above 0; 0,
// negative values and NaN pass the input through.
constexpr bool runs_filter(float value) { return value > 0.0f; }

}  // namespace host

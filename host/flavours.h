// flavours.h - the plug-ins made of the filter module: which parameters each
// flavour has, in the order a format numbers them (LV2's port indices), and
// what each adds to its pin.
//
// Three flavours of each module, one table each:
//   cv     mono, every pin of the module as it stands, with a CV stream for
//          Center Freq, Bandwidth and Gain, for modular hosts (the order saved
//          sessions know the ports by);
//   mono   mono, for DAWs (some refuse a plug-in with CV ports): the controls
//          musicians expect (the seven designed types, the frequency on a
//          logarithmic scale, Q, gain, glide, bypass; Flavour::daw);
//   stereo the DAW controls over two channels, one module instance each.
// The names, defaults, ranges and items come from the module's pins
// (parameters.h makes the description); a row gives a name, a range or fewer
// items only where a host's control should differ from the pin's, and a
// name, range and default for a host control (Q, glide), which has no pin.
#pragma once

#include <cstdint>

#include "host/parameters.h"
#include "host/pin_layout.h"

namespace host {

namespace rows {

using K = ParameterKind;
using L = PinLayout;

constexpr ParameterRow audio_in{K::audio_in, 0, "in", nullptr, Unit::none, Scale::linear, nullptr, nullptr};
constexpr ParameterRow audio_out{K::audio_out, 0, "out", nullptr, Unit::none, Scale::linear, nullptr, nullptr};
constexpr ParameterRow audio_in_l{K::audio_in, 0, "in_l", nullptr, Unit::none, Scale::linear, nullptr, nullptr};
constexpr ParameterRow audio_in_r{K::audio_in, 1, "in_r", nullptr, Unit::none, Scale::linear, nullptr, nullptr};
constexpr ParameterRow audio_out_l{K::audio_out, 0, "out_l", nullptr, Unit::none, Scale::linear, nullptr, nullptr};
constexpr ParameterRow audio_out_r{K::audio_out, 1, "out_r", nullptr, Unit::none, Scale::linear, nullptr, nullptr};

constexpr ParameterRow filter_type{K::list, L::filter_type, "filter_type", nullptr, Unit::none, Scale::linear,
                                   nullptr, nullptr};
constexpr ParameterRow input_mode{
    K::list, L::input_mode, "input_mode", nullptr, Unit::none, Scale::linear, nullptr,
    "Hz/Octave/dB: Center Freq, Bandwidth and Gain are in hertz, octaves and decibels. 0 - 10 volts: they are in "
    "volts, the frequency one volt an octave with 5 V at 440 Hz (0 V 13.75 Hz, 10 V 14080 Hz), the gain on a "
    "level scale with 5 V at 0 dB."};
constexpr ParameterRow quality{K::list, L::quality, "quality", nullptr, Unit::none, Scale::linear, nullptr,
                               "Economy redesigns the filter at most once per processing call; Fast Modulation at "
                               "every frame whose controls moved."};
// The module's own ranges, which hold both input modes' values. Linear: the
// frequency reaches 0 (0 V, 13.75 Hz, under 0 - 10 volts).
constexpr ParameterRow freq{K::control, L::center_freq, "freq", nullptr, Unit::hertz, Scale::linear, nullptr,
                            "Hertz under Hz/Octave/dB. Under 0 - 10 volts this port reads volts, not hertz: one volt "
                            "an octave, 5 V at 440 Hz."};
constexpr ParameterRow bandwidth{K::control, L::bandwidth, "bandwidth", nullptr, Unit::octaves, Scale::linear,
                                 nullptr,
                                 "Octaves under Hz/Octave/dB (for LP and HP the resonance: 1.9 octaves is "
                                 "Butterworth at low frequencies). Under 0 - 10 volts this port reads volts."};
constexpr ParameterRow gain{K::control, L::gain, "gain", nullptr, Unit::decibels, Scale::linear, nullptr,
                            "Decibels under Hz/Octave/dB, for EQ Peak and the shelves. Under 0 - 10 volts this port "
                            "reads volts, 5 V at 0 dB."};
// The Custom coefficients' pins have no range text.
constexpr Range coefficient{-4.0, 4.0};
constexpr ParameterRow a0{K::control, L::a0, "a0", nullptr, Unit::none, Scale::linear, &coefficient, nullptr};
constexpr ParameterRow a1{K::control, L::a1, "a1", nullptr, Unit::none, Scale::linear, &coefficient, nullptr};
constexpr ParameterRow a2{K::control, L::a2, "a2", nullptr, Unit::none, Scale::linear, &coefficient, nullptr};
constexpr ParameterRow b1{K::control, L::b1, "b1", nullptr, Unit::none, Scale::linear, &coefficient, nullptr};
constexpr ParameterRow b2{K::control, L::b2, "b2", nullptr, Unit::none, Scale::linear, &coefficient, nullptr};

// A CV stream's samples are volts, as modular hosts send them, added to the
// control's value before the pin sample is made.
constexpr ParameterRow freq_cv{K::cv, L::center_freq, "freq_cv", nullptr, Unit::none, Scale::linear, nullptr,
                               "Volts added to Center Freq frame by frame: 1.0 is one octave under 0 - 10 volts, "
                               "1 Hz under Hz/Octave/dB."};
constexpr ParameterRow bandwidth_cv{K::cv, L::bandwidth, "bandwidth_cv", nullptr, Unit::none, Scale::linear,
                                    nullptr,
                                    "Volts added to Bandwidth frame by frame: 1.0 is one octave under Hz/Octave/dB."};
constexpr ParameterRow gain_cv{K::cv, L::gain, "gain_cv", nullptr, Unit::none, Scale::linear, nullptr,
                               "Volts added to Gain frame by frame: 1.0 is 1 dB under Hz/Octave/dB."};

// The bypass: while off, the output is the input, bit for bit, and the
// filter keeps running on the input, so that it comes back warm.
constexpr ParameterRow enabled{K::toggle, 0, "enabled", "Enabled", Unit::none, Scale::linear, nullptr,
                               "Off: the input passes through unchanged; the filter keeps running on it, so that it "
                               "comes back without a restart."};

// The DAW flavours' rows: what a musician sets. The filter types are the
// seven designed responses (item indices those of the module's list; Custom's
// coefficients are no DAW control). The frequency spans 10 Hz to 20 kHz
// evenly in octaves, Q 0.1 to 40 likewise; the gain is the module's whole
// range. Defaults: a Butterworth low-pass (LP, Q 0.7071) at 1 kHz, the
// module's own type and frequency.
constexpr int32_t designed_types = 7;
constexpr ParameterRow daw_filter_type{K::list, L::filter_type, "filter_type", nullptr, Unit::none, Scale::linear,
                                       nullptr, nullptr, nullptr, designed_types};
constexpr Range daw_freq_range{10.0, 20000.0};
constexpr ParameterRow daw_freq{K::control, L::center_freq, "freq", "Frequency", Unit::hertz, Scale::logarithmic,
                                &daw_freq_range,
                                "The cutoff of LP and HP, the centre of BP, Notch and EQ Peak, the corner of the "
                                "shelves."};
constexpr Range q_range{0.1, 40.0};
constexpr double q_default = 0.7071;
constexpr ParameterRow q{K::host_control, HostControl::q, "q", "Q", Unit::none, Scale::logarithmic, &q_range,
                         "The resonance of LP and HP (0.7071: Butterworth, flat to the cutoff), how narrow BP, Notch "
                         "and EQ Peak are. Not for the shelves, whose slope is fixed (S = 1).",
                         &q_default};
constexpr Range daw_gain_range{-40.0, 40.0};
constexpr ParameterRow daw_gain{K::control, L::gain, "gain", nullptr, Unit::decibels, Scale::linear,
                                &daw_gain_range, "For EQ Peak and the shelves."};
// The glide's default goes with the run path that glides (channel_set.h),
// where an automated sweep measures it.
constexpr Range glide_range{0.0, 200.0};
constexpr double glide_default = 30.0;
constexpr ParameterRow glide{K::host_control, HostControl::glide, "glide", "Glide", Unit::milliseconds,
                             Scale::linear, &glide_range,
                             "How long a control that changes takes to reach its new value, without zipper noise "
                             "(the frequency and Q evenly in octaves, the gain in dB). 0: at once.",
                             &glide_default};

constexpr ParameterRow cv[] = {audio_in, audio_out, filter_type, input_mode, quality, freq, bandwidth, gain, a0,
                               a1, a2, b1, b2, freq_cv, bandwidth_cv, gain_cv, enabled};
constexpr ParameterRow mono[] = {audio_in, audio_out, daw_filter_type, daw_freq, q, daw_gain, glide, enabled};
constexpr ParameterRow stereo[] = {audio_in_l,      audio_in_r, audio_out_l, audio_out_r, daw_filter_type,
                                   daw_freq,        q,          daw_gain,    glide,       enabled};

}  // namespace rows

template <uint32_t N>
constexpr Flavour flavour(const char* key, int channels, const ParameterRow (&rows)[N], bool daw)
{
    return {key, channels, rows, N, daw};
}

constexpr Flavour flavours[] = {
    flavour("cv", 1, rows::cv, false),
    flavour("mono", 1, rows::mono, true),
    flavour("stereo", 2, rows::stereo, true),
};
constexpr int cv_flavour = 0, mono_flavour = 1, stereo_flavour = 2;

// The most parameters and channels a flavour has.
constexpr uint32_t max_parameter_count = sizeof rows::cv / sizeof rows::cv[0];
constexpr int max_channels = 2;

constexpr bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether a flavour has an input and an output for each channel, its lists
// and controls at most once each, in PinLayout's order, its CV streams in
// order of their controls, one toggle, and no symbol twice; and, for modular
// hosts, every list and control and no host control, or, a DAW flavour, the
// type, frequency and gain, each host control once, and no CV stream.
constexpr bool covers_the_layout(const Flavour& f)
{
    int inputs = 0, outputs = 0, toggles = 0, last_list = -1, last_control = -1, last_cv = -1;
    unsigned lists = 0, controls = 0, host_controls = 0, streams = 0;
    if (f.count > max_parameter_count || f.channels < 1 || f.channels > max_channels)
        return false;
    for (uint32_t p = 0; p < f.count; ++p) {
        const ParameterRow& row = f.rows[p];
        for (uint32_t q = 0; q < p; ++q)
            if (same_text(f.rows[q].symbol, row.symbol))
                return false;
        switch (row.kind) {
        case ParameterKind::audio_in:
            if (row.which != inputs++)
                return false;
            break;
        case ParameterKind::audio_out:
            if (row.which != outputs++)
                return false;
            break;
        case ParameterKind::list:
            if (row.which <= last_list || row.which >= PinLayout::list_count)
                return false;
            last_list = row.which;
            lists |= 1u << row.which;
            break;
        case ParameterKind::control:
            if (row.which <= last_control || row.which >= PinLayout::control_count)
                return false;
            last_control = row.which;
            controls |= 1u << row.which;
            break;
        case ParameterKind::cv:
            if (row.which <= last_cv || row.which >= PinLayout::control_count)
                return false;
            last_cv = row.which;
            streams |= 1u << row.which;
            break;
        case ParameterKind::host_control:
            if (row.which < 0 || row.which >= HostControl::count || (host_controls & (1u << row.which)) != 0)
                return false;
            host_controls |= 1u << row.which;
            break;
        case ParameterKind::toggle: ++toggles; break;
        }
    }
    if (inputs != f.channels || outputs != f.channels || toggles != 1)
        return false;
    if (!f.daw)
        return lists == (1u << PinLayout::list_count) - 1 && controls == (1u << PinLayout::control_count) - 1 &&
               host_controls == 0;
    return lists == 1u << PinLayout::filter_type &&
           controls == ((1u << PinLayout::center_freq) | (1u << PinLayout::gain)) &&
           host_controls == (1u << HostControl::count) - 1 && streams == 0;
}

constexpr bool all_cover_the_layout()
{
    for (const Flavour& f : flavours)
        if (!covers_the_layout(f))
            return false;
    return true;
}
static_assert(all_cover_the_layout(), "every flavour: its channels, its lists and controls in PinLayout's order, "
                                       "a modular one all of them, a DAW one its own");

// The flavour the build names `key`, or null.
inline const Flavour* find_flavour(const char* key)
{
    for (const Flavour& f : flavours)
        if (same_text(f.key, key))
            return &f;
    return nullptr;
}

}  // namespace host

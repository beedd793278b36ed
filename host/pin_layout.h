// pin_layout.h - which described pin is which: the host side's map of the
// filter module's pins, read from the module's own pin descriptions.
//
// Every host-side program (the LV2 plug-in, the tool, the benchmark) drives
// the same pins: the audio input and output, three lists and eight controls.
// It finds them here, by the names the module gives them, and refuses a
// module whose descriptions are not that layout rather than drive it wrongly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/instance.h"

namespace host {

struct PinLayout {
    // The list pins, in this order.
    enum List : int { filter_type, input_mode, quality, list_count };
    // The control pins (audio inputs that carry a setting, 1.0 = 10 V), in this order.
    enum Control : int { center_freq, bandwidth, gain, a0, a1, a2, b1, b2, control_count };

    int32_t input = -1;                 // audio in
    int32_t output = -1;                // audio out, the one output pin
    int32_t lists[list_count] = {};     // pin index of each list
    int32_t items[list_count] = {};     // how many items each list has
    int32_t controls[control_count] = {};  // pin index of each control
    int32_t pin_count = 0;              // pins described
};

// A control value in volts as the pin sample that carries it (1.0 = 10 V),
// rounded once to float.
inline float pin_sample(double volts) { return static_cast<float>(volts / 10.0); }

// The names the module describes its pins by, in the order of PinLayout's
// enums: the input, the lists, the controls.
extern const char* const input_pin_name;
extern const char* const list_pin_names[PinLayout::list_count];
extern const char* const control_pin_names[PinLayout::control_count];

// Reads the layout from `pins` (describe_pins). False, with `why` saying what
// differs, unless the module describes exactly these thirteen pins: the
// input and the controls audio inputs, the lists lists, one audio output, and
// every audio pin with a variable to take its buffer's address.
bool read_layout(const std::vector<PinInfo>& pins, PinLayout& layout, std::string& why);

// The same for an instance of `channels` channels (ModuleFile::channels_entry):
// the thirteen pins first, then for each further channel c = 2, 3, ... an
// audio input "Input c" and an audio output "  Output c"; `inputs` and
// `outputs` get every channel's pin index, the first channel's being
// layout.input and layout.output. False, with `why`, for any other layout.
bool read_channels_layout(const std::vector<PinInfo>& pins, int32_t channels, PinLayout& layout,
                          std::vector<int32_t>& inputs, std::vector<int32_t>& outputs, std::string& why);

}  // namespace host

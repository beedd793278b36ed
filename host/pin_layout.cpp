/*
 * Matches the pins a module describes against the fixed set the host drives. read_layout checks
 * the count first, then finds the input, the controls and the lists by name and takes the output
 * by its direction. read_channels_layout applies it to the leading pins and checks the remaining
 * input and output pairs by position. Both stop at the first mismatch with a reason in `why`, so
 * the results are complete only when they return true.
 */
#include "pin_layout.h"

namespace host {

const char* const input_pin_name = "Input";
const char* const list_pin_names[PinLayout::list_count] = {"Filter Type", "Input Mode", "Quality"};
const char* const control_pin_names[PinLayout::control_count] = {"Center Freq", "Bandwidth", "Gain", "a0",
                                                                 "a1",          "a2",        "b1",   "b2"};

namespace {

// The input, three lists, eight controls and the output: 1 + 3 + 8 + 1 = 13.
constexpr int32_t pins_driven = 1 + PinLayout::list_count + PinLayout::control_count + 1;

// The index of the one pin named `name`, or -1 (none, or more than one: a
// module naming two pins alike leaves it open which one it reads). A pin's
// index is its place in `pins`, as describe_pins lists them.
int32_t find(const std::vector<PinInfo>& pins, const char* name)
{
    int32_t found = -1;
    for (size_t i = 0; i < pins.size(); ++i) {
        if (pins[i].name == name) {
            if (found >= 0)
                return -1;
            found = static_cast<int32_t>(i);
        }
    }
    return found;
}

// The variable is where the host writes the buffer's address, so an audio pin without one cannot
// be driven.
bool is_audio(const PinInfo& pin) { return pin.data_type == PIN_TYPE_AUDIO && pin.variable != nullptr; }

int32_t item_count(const std::string& items)
{
    // One more than the commas: "a,b,c" counts three, and an empty text counts one, which agrees
    // with split in parameters.cpp.
    int32_t count = 1;
    for (char c : items)
        count += c == ',' ? 1 : 0;
    return count;
}

}  // namespace

bool read_layout(const std::vector<PinInfo>& pins, PinLayout& layout, std::string& why)
{
    // Starting afresh puts `output` back to -1, which the search for a single output below relies
    // on.
    layout = PinLayout{};
    layout.pin_count = static_cast<int32_t>(pins.size());
    if (layout.pin_count != pins_driven) {
        why = "it describes " + std::to_string(pins.size()) + " pins, not " + std::to_string(pins_driven);
        return false;
    }
    auto audio_input = [&](const char* name, int32_t& index) {
        index = find(pins, name);
        if (index < 0 || !is_audio(pins[static_cast<size_t>(index)]) ||
            pins[static_cast<size_t>(index)].direction != PIN_DIR_INPUT) {
            why = std::string("no single audio input \"") + name + "\"";
            return false;
        }
        return true;
    };
    if (!audio_input(input_pin_name, layout.input))
        return false;
    for (int i = 0; i < PinLayout::control_count; ++i) {
        if (!audio_input(control_pin_names[i], layout.controls[i]))
            return false;
    }
    for (int i = 0; i < PinLayout::list_count; ++i) {
        layout.lists[i] = find(pins, list_pin_names[i]);
        if (layout.lists[i] < 0 || pins[static_cast<size_t>(layout.lists[i])].data_type != PIN_TYPE_LIST) {
            why = std::string("no single list \"") + list_pin_names[i] + "\"";
            return false;
        }
        layout.items[i] = item_count(pins[static_cast<size_t>(layout.lists[i])].range_text);
    }
    // The one pin left is the output, whatever its name.
    for (size_t i = 0; i < pins.size(); ++i) {
        if (pins[i].direction == PIN_DIR_OUTPUT) {
            if (layout.output >= 0 || !is_audio(pins[i])) {
                why = "no single audio output";
                return false;
            }
            layout.output = static_cast<int32_t>(i);
        }
    }
    if (layout.output < 0) {
        why = "no audio output";
        return false;
    }
    return true;
}

bool read_channels_layout(const std::vector<PinInfo>& pins, int32_t channels, PinLayout& layout,
                          std::vector<int32_t>& inputs, std::vector<int32_t>& outputs, std::string& why)
{
    // Two pins for each channel after the first: three channels need 13 + 4 = 17. Channel counts
    // below 1 are held at 0 here so that the cast cannot wrap to a huge size.
    const size_t further = 2 * static_cast<size_t>(channels > 0 ? channels - 1 : 0);
    if (channels < 1 || pins.size() != pins_driven + further) {
        why = "it describes " + std::to_string(pins.size()) + " pins, not " +
              std::to_string(pins_driven + further) + " for " + std::to_string(channels) + " channels";
        return false;
    }
    // read_layout insists on exactly thirteen pins, so it gets a copy of the leading ones; the
    // size check above makes this iterator range valid.
    const std::vector<PinInfo> first(pins.begin(), pins.begin() + pins_driven);
    if (!read_layout(first, layout, why))
        return false;
    inputs.assign(1, layout.input);
    outputs.assign(1, layout.output);
    for (int32_t c = 2; c <= channels; ++c) {
        // Channel 2 sits at places 13 and 14, channel 3 at 15 and 16.
        const PinInfo& in = pins[static_cast<size_t>(pins_driven + 2 * (c - 2))];
        const PinInfo& out = pins[static_cast<size_t>(pins_driven + 2 * (c - 2) + 1)];
        if (in.name != "Input " + std::to_string(c) || !is_audio(in) || in.direction != PIN_DIR_INPUT ||
            out.name != "  Output " + std::to_string(c) || !is_audio(out) || out.direction != PIN_DIR_OUTPUT) {
            why = "no audio input and output of channel " + std::to_string(c);
            return false;
        }
        inputs.push_back(in.index);
        outputs.push_back(out.index);
    }
    return true;
}

}  // namespace host

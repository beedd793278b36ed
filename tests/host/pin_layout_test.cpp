// host::read_layout over pin descriptions built here: the filter's own pins
// are read by name, and a description it would drive wrongly is refused with
// the reason. The tool's --module loads any file, so the check is all that
// stands between a foreign module and pins driven by the wrong names.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/pin_layout.h"

namespace {

using host::PinInfo;
using host::PinLayout;

float* buffers[13];  // the audio pins' variables
int32_t items[13];   // the lists'

PinInfo pin(const char* name, int32_t direction, int32_t type, const char* range = "")
{
    PinInfo p;
    p.name = name;
    p.direction = direction;
    p.data_type = type;
    p.has_range = *range != '\0';
    p.range_text = range;
    return p;
}

// The pins as the filter describes them, in its order.
std::vector<PinInfo> filter_pins()
{
    std::vector<PinInfo> pins{
        pin("Input", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("Center Freq", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("Bandwidth", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("Gain", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("Filter Type", PIN_DIR_INPUT, PIN_TYPE_LIST, "LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf,Custom"),
        pin("a0", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("a1", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("a2", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("b1", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("b2", PIN_DIR_INPUT, PIN_TYPE_AUDIO),
        pin("  Output", PIN_DIR_OUTPUT, PIN_TYPE_AUDIO),
        pin("Input Mode", PIN_DIR_SETTING, PIN_TYPE_LIST, "Hz/Octave/dB,0 - 10 volts"),
        pin("Quality", PIN_DIR_SETTING, PIN_TYPE_LIST, "Economy,Fast Modulation"),
    };
    for (size_t i = 0; i < pins.size(); ++i) {
        pins[i].index = static_cast<int32_t>(i);
        pins[i].variable = pins[i].data_type == PIN_TYPE_LIST ? static_cast<void*>(&items[i])
                                                              : static_cast<void*>(&buffers[i]);
    }
    return pins;
}

// Moves pin `from` to place `to`, numbering the pins by place again, as
// describe_pins does.
void move(std::vector<PinInfo>& pins, size_t from, size_t to)
{
    const PinInfo moved = pins[from];
    pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(from));
    pins.insert(pins.begin() + static_cast<std::ptrdiff_t>(to), moved);
    for (size_t i = 0; i < pins.size(); ++i)
        pins[i].index = static_cast<int32_t>(i);
}

TEST(PinLayout, ReadsTheFiltersPinsByName)
{
    std::vector<PinInfo> pins = filter_pins();
    move(pins, 10, 0);  // the output first: Input at 1, Gain at 4, Filter Type at 5 ...
    PinLayout layout;
    std::string why;
    ASSERT_TRUE(host::read_layout(pins, layout, why)) << why;
    EXPECT_EQ(layout.output, 0);
    EXPECT_EQ(layout.input, 1);
    const int32_t controls[PinLayout::control_count] = {2, 3, 4, 6, 7, 8, 9, 10};
    for (int i = 0; i < PinLayout::control_count; ++i)
        EXPECT_EQ(layout.controls[i], controls[i]) << host::control_pin_names[i];
    EXPECT_EQ(layout.lists[PinLayout::filter_type], 5);
    EXPECT_EQ(layout.lists[PinLayout::input_mode], 11);
    EXPECT_EQ(layout.lists[PinLayout::quality], 12);
    EXPECT_EQ(layout.items[PinLayout::filter_type], 8);
    EXPECT_EQ(layout.items[PinLayout::input_mode], 2);
    EXPECT_EQ(layout.items[PinLayout::quality], 2);
    EXPECT_EQ(layout.pin_count, 13);
}

// Each description keeps all thirteen names and one output, so only the
// rule it breaks refuses it. A name given twice is refused whichever of
// the two comes first.
TEST(PinLayout, RefusesDescriptionsItWouldDriveWrongly)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<PinInfo>&)> change;
        const char* why;
    };
    const Case cases[] = {
        {"the output named Input, after it", [](auto& p) { p[10].name = "Input"; }, "no single audio input \"Input\""},
        {"the output named Input, before it",
         [](auto& p) {
             p[10].name = "Input";
             move(p, 10, 0);
         },
         "no single audio input \"Input\""},
        {"the output named Quality, before it", [](auto& p) { p[10].name = "Quality"; }, "no single list \"Quality\""},
        {"the output named Quality, after it",
         [](auto& p) {
             p[10].name = "Quality";
             move(p, 10, 12);
         },
         "no single list \"Quality\""},
        {"Input a setting", [](auto& p) { p[0].direction = PIN_DIR_SETTING; }, "no single audio input \"Input\""},
        {"a2 a setting", [](auto& p) { p[7].direction = PIN_DIR_SETTING; }, "no single audio input \"a2\""},
        {"Input a list", [](auto& p) { p[0].data_type = PIN_TYPE_LIST; }, "no single audio input \"Input\""},
        {"the output not audio", [](auto& p) { p[10].data_type = PIN_TYPE_WORD; }, "no single audio output"},
        {"the output without variable", [](auto& p) { p[10].variable = nullptr; }, "no single audio output"},
        {"no output", [](auto& p) { p[10].direction = PIN_DIR_SETTING; }, "no audio output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PinInfo> pins = filter_pins();
        c.change(pins);
        PinLayout layout;
        std::string why;
        EXPECT_FALSE(host::read_layout(pins, layout, why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace

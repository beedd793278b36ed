// The plug-ins' parameters (host/parameters.h) described from the built
// module file's pins, flavour by flavour, against the names, units, ranges,
// defaults and items the plug-ins promise; descriptions refused where a pin's
// text is not what a format can write; and what a value means: the item a
// list's value is on, when the bypass toggle runs the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/flavours.h"
#include "host/instance.h"
#include "host/parameters.h"
#include "tests/integration/real_module.h"

namespace {

using host::ParameterKind;
using host::Unit;
using K = ParameterKind;

using Parameters = integration::RealModule;

const std::vector<std::string> types = {"LP", "HP", "BP", "Notch", "EQ Peak", "Low Shelf", "High Shelf", "Custom"};
const std::vector<std::string> modes = {"Hz/Octave/dB", "0 - 10 volts"};
const std::vector<std::string> qualities = {"Economy", "Fast Modulation"};

struct Expected {
    const char* symbol;
    ParameterKind kind;
    int which;
    const char* name;
    Unit unit;
    double minimum, maximum, default_value;
    std::vector<std::string> items;
};

// The controls and lists every flavour has, in this order after its audio.
const std::vector<Expected> settings = {
    {"filter_type", K::list, 0, "Filter Type", Unit::none, 0, 7, 0, types},
    {"input_mode", K::list, 1, "Input Mode", Unit::none, 0, 1, 0, modes},
    {"quality", K::list, 2, "Quality", Unit::none, 0, 1, 0, qualities},
    {"freq", K::control, 0, "Center Freq", Unit::hertz, 0, 20000, 1000, {}},
    {"bandwidth", K::control, 1, "Bandwidth", Unit::octaves, 0, 20, 3, {}},
    {"gain", K::control, 2, "Gain", Unit::decibels, -30, 30, 0, {}},
    {"a0", K::control, 3, "a0", Unit::none, -4, 4, 0, {}},
    {"a1", K::control, 4, "a1", Unit::none, -4, 4, 0, {}},
    {"a2", K::control, 5, "a2", Unit::none, -4, 4, 0, {}},
    {"b1", K::control, 6, "b1", Unit::none, -4, 4, 0, {}},
    {"b2", K::control, 7, "b2", Unit::none, -4, 4, 0, {}},
};
const Expected enabled = {"enabled", K::toggle, 0, "Enabled", Unit::none, 0, 1, 1, {}};

std::vector<Expected> expected_of(const char* flavour)
{
    std::vector<Expected> rows;
    const std::string key = flavour;
    if (key == "stereo") {
        rows = {{"in_l", K::audio_in, 0, "Input L", Unit::none, 0, 0, 0, {}},
                {"in_r", K::audio_in, 1, "Input R", Unit::none, 0, 0, 0, {}},
                {"out_l", K::audio_out, 0, "Output L", Unit::none, 0, 0, 0, {}},
                {"out_r", K::audio_out, 1, "Output R", Unit::none, 0, 0, 0, {}}};
    } else {
        rows = {{"in", K::audio_in, 0, "Input", Unit::none, 0, 0, 0, {}},
                {"out", K::audio_out, 0, "Output", Unit::none, 0, 0, 0, {}}};
    }
    rows.insert(rows.end(), settings.begin(), settings.end());
    if (key == "cv") {
        rows.push_back({"freq_cv", K::cv, 0, "Center Freq CV", Unit::none, 0, 0, 0, {}});
        rows.push_back({"bandwidth_cv", K::cv, 1, "Bandwidth CV", Unit::none, 0, 0, 0, {}});
        rows.push_back({"gain_cv", K::cv, 2, "Gain CV", Unit::none, 0, 0, 0, {}});
    }
    rows.push_back(enabled);
    return rows;
}

std::vector<host::PinInfo> module_pins(ModuleEntry entry)
{
    host::Instance probe(entry);
    probe.open();
    return probe.pins();
}

TEST_F(Parameters, EachFlavourFromTheModulesPins)
{
    const std::vector<host::PinInfo> pins = module_pins(entry());
    for (const host::Flavour& flavour : host::flavours) {
        SCOPED_TRACE(flavour.key);
        std::vector<host::Parameter> parameters;
        std::string why;
        ASSERT_TRUE(host::describe_parameters(flavour, pins, parameters, why)) << why;
        const std::vector<Expected> expected = expected_of(flavour.key);
        ASSERT_EQ(parameters.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const Expected& e = expected[i];
            const host::Parameter& p = parameters[i];
            SCOPED_TRACE(e.symbol);
            EXPECT_EQ(p.symbol, e.symbol);
            EXPECT_EQ(p.kind, e.kind);
            EXPECT_EQ(p.which, e.which);
            EXPECT_EQ(p.name, e.name);
            EXPECT_EQ(p.unit, e.unit);
            EXPECT_EQ(p.scale, host::Scale::linear) << "the frequency reaches 0 under 0 - 10 volts";
            EXPECT_EQ(p.minimum, e.minimum);
            EXPECT_EQ(p.maximum, e.maximum);
            EXPECT_EQ(p.default_value, e.default_value);
            EXPECT_EQ(p.items, e.items);
        }
    }
}

struct Refusal {
    const char* what;
    std::function<void(std::vector<host::PinInfo>&)> change;
    const char* named;  // what the reason names
};

TEST_F(Parameters, RefusesTextsNoFormatCanWrite)
{
    const std::vector<host::PinInfo> module = module_pins(entry());
    auto pin = [](std::vector<host::PinInfo>& pins, const char* name) -> host::PinInfo& {
        for (host::PinInfo& p : pins)
            if (p.name == name)
                return p;
        ADD_FAILURE() << "no pin " << name;
        return pins[0];
    };
    const Refusal cases[] = {
        {"a default that is no number", [&](auto& p) { pin(p, "Gain").default_text = "zero"; }, "Gain"},
        {"a default with more after the number", [&](auto& p) { pin(p, "Bandwidth").default_text = "3 oct"; },
         "Bandwidth"},
        {"an infinite default", [&](auto& p) { pin(p, "Center Freq").default_text = "inf"; }, "Center Freq"},
        {"a range that is no numbers", [&](auto& p) { pin(p, "Gain").range_text = "30,low,30,low"; }, "Gain"},
        {"a range of one field", [&](auto& p) { pin(p, "Bandwidth").range_text = "20"; }, "Bandwidth"},
        {"no range text and no row's range", [&](auto& p) { pin(p, "Center Freq").has_range = false; },
         "Center Freq"},
        {"a list's default below its items", [&](auto& p) { pin(p, "Quality").default_text = "-1"; }, "Quality"},
        {"a list's default no index", [&](auto& p) { pin(p, "Filter Type").default_text = "0.5"; }, "Filter Type"},
        {"not the layout", [&](auto& p) { pin(p, "a1").name = "a9"; }, "a1"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<host::PinInfo> pins = module;
        c.change(pins);
        std::vector<host::Parameter> parameters(1);
        std::string why;
        EXPECT_FALSE(host::describe_parameters(host::flavours[host::cv_flavour], pins, parameters, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_TRUE(parameters.empty()) << "nothing half described";
    }
}

struct ItemCase {
    float value;
    int32_t items;
    int32_t item;
};

TEST(ParameterValues, ListValueIsTheNearestItem)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float below_half = std::nextafter(0.5f, 0.0f);  // + 0.5f rounds to 1.0f in float
    const ItemCase cases[] = {
        {0.0f, 8, 0},
        {3.0f, 8, 3},
        {7.0f, 8, 7},
        {0.4f, 8, 0},
        {below_half, 8, 0},
        {0.5f, 8, 1},  // halves round up
        {2.5f, 8, 3},  // not to even
        {1.49f, 8, 1},
        {6.5f, 8, 7},
        {6.75f, 8, 7},
        {std::nextafter(7.0f, 0.0f), 8, 7},
        {8.6f, 8, 7},
        {1.7f, 2, 1},
        {2.5f, 2, 1},
        {-0.4f, 8, 0},
        {-0.0f, 8, 0},
        {std::numeric_limits<float>::denorm_min(), 8, 0},
        {-2.0f, 8, 0},
        {1e30f, 8, 7},  // beyond an int
        {std::numeric_limits<float>::max(), 8, 7},
        {inf, 8, 7},
        {-inf, 8, 0},
        {std::nanf(""), 8, 0},
        {5.0f, 1, 0},
    };
    for (const ItemCase& c : cases)
        EXPECT_EQ(host::item_of(c.value, c.items), c.item) << c.value << " of " << c.items << " items";
}

TEST(ParameterValues, BypassToggleRunsTheFilterOnlyAboveZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        bool runs;
    } cases[] = {{1.0f, true},  {0.5f, true},   {std::numeric_limits<float>::denorm_min(), true},
                 {inf, true},   {0.0f, false},  {-0.0f, false},
                 {-1.0f, false}, {-inf, false}, {std::nanf(""), false}};
    for (const auto& c : cases)
        EXPECT_EQ(host::runs_filter(c.value), c.runs) << c.value;
}

}  // namespace

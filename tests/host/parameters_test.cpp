// The plug-ins' parameters (host/parameters.h) described from the built
// module file's pins, flavour by flavour, against the names, units, ranges,
// defaults, scales and items the plug-ins promise (the CV flavour the pins as
// they stand, the DAW flavours the musicians' controls); descriptions refused
// where a pin's text or a row is not what a format can write; flavour tables
// the layout check refuses; and what a value means: the item a list's value is
// on, when the bypass toggle runs the filter.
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
using host::Scale;
using host::Unit;
using K = ParameterKind;
using H = host::HostControl;

using Parameters = integration::RealModule;

// The lists below must stand before the tables that copy them, because objects in one source file
// are initialised from top to bottom. Their order counts too: the test compares items as whole
// vectors, and an item's place is its value, so Custom is 7, the maximum of the filter_type row in
// settings.
const std::vector<std::string> types = {"LP", "HP", "BP", "Notch", "EQ Peak", "Low Shelf", "High Shelf", "Custom"};
const std::vector<std::string> modes = {"Hz/Octave/dB", "0 - 10 volts"};
const std::vector<std::string> qualities = {"Economy", "Fast Modulation"};

// One expected parameter, compared field by field with a host::Parameter at the same place. The
// scale comes last and has a default, so only the logarithmic rows have to name it.
struct Expected {
    const char* symbol;
    ParameterKind kind;
    // The number within the kind, not the row's place: controls, lists, audio channels and CV
    // inputs each count from 0, and a host control has its HostControl value here.
    int which;
    const char* name;
    Unit unit;
    // Compared exactly, with no tolerance, so the described value must be the same double as the
    // literal. Audio and CV rows hold three zeros.
    double minimum, maximum, default_value;
    // Empty for whatever is not a list; for a list, maximum is the item count less one.
    std::vector<std::string> items;
    Scale scale = Scale::linear;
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
// Closes the rows of each flavour. Its default of 1 is above zero, so by runs_filter the filter
// runs unless the toggle is turned off.
const Expected enabled = {"enabled", K::toggle, 0, "Enabled", Unit::none, 0, 1, 1, {}};

// The DAW flavours' controls after their audio: the designed types only (the
// module's indices), the frequency and Q logarithmic from above 0, the
// module's whole gain range, a glide in ms; a Butterworth low-pass at 1 kHz.
const std::vector<std::string> designed_types = {"LP",      "HP",        "BP",        "Notch",
                                                 "EQ Peak", "Low Shelf", "High Shelf"};
// The numbers in the third column remain those of the pins: gain is control 2 here as in settings,
// although no row has control 1, the bandwidth. Leaving Custom out lowers the filter type's
// maximum from 7 to 6 and moves no other item's index.
const std::vector<Expected> daw_settings = {
    {"filter_type", K::list, 0, "Filter Type", Unit::none, 0, 6, 0, designed_types},
    {"freq", K::control, 0, "Frequency", Unit::hertz, 10, 20000, 1000, {}, Scale::logarithmic},
    {"q", K::host_control, H::q, "Q", Unit::none, 0.1, 40, 0.7071, {}, Scale::logarithmic},
    {"gain", K::control, 2, "Gain", Unit::decibels, -40, 40, 0, {}},
    {"glide", K::host_control, H::glide, "Glide", Unit::milliseconds, 0, 200, 30, {}},
};

// Builds the rows in the order the descriptions must have: audio, settings, CV inputs if there are
// any, then the toggle. That makes 2 + 11 + 3 + 1 = 17 rows for cv, 2 + 5 + 1 = 8 for mono and 4 +
// 5 + 1 = 10 for stereo.
std::vector<Expected> expected_of(const char* flavour)
{
    std::vector<Expected> rows;
    // A std::string, so that the comparisons below are of the text and not of two pointers.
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
    if (key == "cv")
        rows.insert(rows.end(), settings.begin(), settings.end());
    else
        rows.insert(rows.end(), daw_settings.begin(), daw_settings.end());
    // The CV inputs follow all the settings, so this cannot be joined to the rows' start. Their
    // numbers match the controls they add to: 0 center frequency, 1 bandwidth, 2 gain.
    if (key == "cv") {
        rows.push_back({"freq_cv", K::cv, 0, "Center Freq CV", Unit::none, 0, 0, 0, {}});
        rows.push_back({"bandwidth_cv", K::cv, 1, "Bandwidth CV", Unit::none, 0, 0, 0, {}});
        rows.push_back({"gain_cv", K::cv, 2, "Gain CV", Unit::none, 0, 0, 0, {}});
    }
    rows.push_back(enabled);
    return rows;
}

// Opens an instance just long enough to read its descriptions. The vector is returned by value, so
// callers can keep and change it after the probe is destroyed.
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
        EXPECT_EQ(flavour.daw, std::string(flavour.key) != "cv");
        // Fatal on a mismatch, because the loop below indexes both vectors by the expected count.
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
            EXPECT_EQ(p.scale, e.scale);
            // Asks the described scale rather than the expected one, so a parameter wrongly made
            // logarithmic is held to this rule as well. The logarithm of 0 is not finite, so such
            // a range cannot begin there.
            if (p.scale == Scale::logarithmic) {
                EXPECT_GT(p.minimum, 0.0) << "a logarithmic scale starts above 0";
            }
            EXPECT_EQ(p.minimum, e.minimum);
            EXPECT_EQ(p.maximum, e.maximum);
            EXPECT_EQ(p.default_value, e.default_value);
            EXPECT_EQ(p.items, e.items);
        }
    }
}

// One change to an otherwise valid set of pins, and a text that must occur somewhere in the reason
// given.
struct Refusal {
    const char* what;
    std::function<void(std::vector<host::PinInfo>&)> change;
    const char* named;  // what the reason names
};

TEST_F(Parameters, RefusesTextsNoFormatCanWrite)
{
    const std::vector<host::PinInfo> module = module_pins(entry());
    // The explicit return type matters: without it the lambda would return a copy, and the cases
    // would change that instead of the vector. A name not found is reported as a failure, and the
    // first pin is returned only because a reference is needed.
    auto pin = [](std::vector<host::PinInfo>& pins, const char* name) -> host::PinInfo& {
        for (host::PinInfo& p : pins)
            if (p.name == name)
                return p;
        ADD_FAILURE() << "no pin " << name;
        return pins[0];
    };
    // Each case spoils a single pin. The bounds are tried from both sides: -1 for Quality, and 2
    // for Input Mode, whose two items are 0 and 1. Where a1 is renamed a9, the reason must name
    // the pin that was looked for, not the one that was found.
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
        {"a list's default beyond its items", [&](auto& p) { pin(p, "Input Mode").default_text = "2"; },
         "Input Mode"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that no earlier change can be what causes the refusal.
        std::vector<host::PinInfo> pins = module;
        c.change(pins);
        // Starts with one element, so the check for an empty vector proves that a refusal clears
        // what the caller passed in.
        std::vector<host::Parameter> parameters(1);
        std::string why;
        // The CV flavour is used because it has rows for Bandwidth, Quality, Input Mode and a1,
        // which the DAW flavours leave out.
        EXPECT_FALSE(host::describe_parameters(host::flavours[host::cv_flavour], pins, parameters, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_TRUE(parameters.empty()) << "nothing half described";
    }
}

// A DAW flavour's list keeps its row's first items, and its default must be
// one of them; a host control, which has no pin, must have its row's name,
// range and default.
TEST_F(Parameters, RefusesWhatARowCannotDescribe)
{
    const std::vector<host::PinInfo> module = module_pins(entry());
    const host::Flavour& mono = host::flavours[host::mono_flavour];
    {
        std::vector<host::PinInfo> pins = module;
        // Looks for the name within the pin's text, so characters around it do not matter. The new
        // default is a valid index among the module's eight items but lies past the seven, 0 to 6,
        // that the DAW row keeps.
        for (host::PinInfo& p : pins)
            if (p.name.find("Filter Type") != std::string::npos)
                p.default_text = "7";  // Custom: not a DAW item
        std::vector<host::Parameter> parameters;
        std::string why;
        EXPECT_FALSE(host::describe_parameters(mono, pins, parameters, why));
        EXPECT_NE(why.find("Filter Type"), std::string::npos) << why;
    }
    using host::ParameterRow;
    // The rows hold pointers to these two values, so both must live as long as the cases do.
    const host::Range range{0.1, 40.0};
    const double fallback = 1.0;
    // Each row lacks one thing and is otherwise complete, so only that can cause the refusal. In
    // the last row the default's pointer is not written out, which leaves it null.
    const struct {
        const char* what;
        ParameterRow row;
    } cases[] = {
        {"no name", {K::host_control, H::q, "q", nullptr, Unit::none, Scale::logarithmic, &range, nullptr, &fallback}},
        {"no range", {K::host_control, H::q, "q", "Q", Unit::none, Scale::logarithmic, nullptr, nullptr, &fallback}},
        {"no default", {K::host_control, H::q, "q", "Q", Unit::none, Scale::logarithmic, &range, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy of the mono rows and replaces Q where it stands. Kind, number and place
        // stay the same, so the table keeps its layout and the refusal comes from the row's
        // content.
        std::vector<ParameterRow> rows(mono.rows, mono.rows + mono.count);
        for (ParameterRow& r : rows)
            if (r.kind == K::host_control && r.which == H::q)
                r = c.row;
        // The flavour points into rows, so rows must outlive it and must not grow after this line.
        const host::Flavour broken{"mono", 1, rows.data(), static_cast<uint32_t>(rows.size()), true};
        std::vector<host::Parameter> parameters(1);
        std::string why;
        EXPECT_FALSE(host::describe_parameters(broken, module, parameters, why));
        EXPECT_NE(why.find("q"), std::string::npos) << why;
        EXPECT_TRUE(parameters.empty()) << "nothing half described";
    }
}

// The layout check of flavours.h refuses tables that a modular host or a DAW
// could not be driven by: the real tables pass it (a static_assert too).
namespace layout_cases {
using host::ParameterRow;
namespace r = host::rows;
// The accepted table. The DAW tables after it each depart from it in one respect, so a wrong
// answer points to one rule.
constexpr ParameterRow daw_ok[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::daw_freq, r::q,
                                   r::daw_gain, r::glide,     r::enabled};
constexpr ParameterRow daw_with_bandwidth[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::daw_freq,
                                               r::bandwidth, r::q, r::daw_gain, r::glide, r::enabled};
constexpr ParameterRow daw_with_mode[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::input_mode, r::daw_freq,
                                          r::q, r::daw_gain, r::glide, r::enabled};
// Nothing is added or moved here; the check has to notice that a host control is absent.
constexpr ParameterRow daw_without_q[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::daw_freq,
                                          r::daw_gain, r::glide,     r::enabled};
// Has Q's kind and number under another symbol, so the repetition shows only to a check that
// compares kind and number, not symbols.
constexpr ParameterRow q_again{K::host_control, H::q,        "q_again",    "Q",
                               Unit::none,      Scale::logarithmic, &r::q_range, nullptr, &r::q_default};
constexpr ParameterRow daw_q_twice[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::daw_freq, r::q,
                                        q_again,     r::daw_gain,  r::glide,           r::enabled};
// Holds exactly the rows of daw_ok with frequency and gain exchanged, so counting the rows is not
// enough to refuse it; their order must be checked.
constexpr ParameterRow daw_gain_first[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::daw_gain,
                                           r::daw_freq, r::q,         r::glide,           r::enabled};
constexpr ParameterRow daw_with_cv[] = {r::audio_in, r::audio_out, r::daw_filter_type, r::daw_freq, r::q,
                                        r::daw_gain, r::glide,     r::freq_cv,         r::enabled};
constexpr ParameterRow cv_with_glide[] = {r::audio_in, r::audio_out, r::filter_type, r::input_mode, r::quality,
                                          r::freq,     r::bandwidth, r::gain,        r::a0,         r::a1,
                                          r::a2,       r::b1,        r::b2,          r::glide,      r::enabled};
// The controls pass from a1, number 4, to b1, number 6, leaving a gap where 5 should be.
constexpr ParameterRow cv_without_a2[] = {r::audio_in, r::audio_out, r::filter_type, r::input_mode, r::quality,
                                          r::freq,     r::bandwidth, r::gain,        r::a0,         r::a1,
                                          r::b1,       r::b2,        r::enabled};
}  // namespace layout_cases

TEST(FlavourTables, LayoutCheckRefusesWhatNoHostCouldDrive)
{
    using namespace layout_cases;
    // The first two cases share one table and differ only in the DAW flag, which shows that the
    // flag chooses the rules. The last keeps the DAW rows but claims two channels, for which one
    // input and one output are too few.
    const struct {
        const char* what;
        host::Flavour flavour;
        bool covers;
    } cases[] = {
        {"the DAW rows", host::flavour("mono", 1, daw_ok, true), true},
        {"the DAW rows as a modular flavour", host::flavour("mono", 1, daw_ok, false), false},
        {"the modular rows as a DAW flavour", host::flavour("cv", 1, host::rows::cv, true), false},
        {"a DAW flavour with a bandwidth", host::flavour("mono", 1, daw_with_bandwidth, true), false},
        {"a DAW flavour with an input mode", host::flavour("mono", 1, daw_with_mode, true), false},
        {"a DAW flavour without Q", host::flavour("mono", 1, daw_without_q, true), false},
        {"a DAW flavour with Q twice", host::flavour("mono", 1, daw_q_twice, true), false},
        {"a DAW flavour with the gain before the frequency", host::flavour("mono", 1, daw_gain_first, true), false},
        {"a DAW flavour with CV", host::flavour("mono", 1, daw_with_cv, true), false},
        {"a modular flavour with a glide", host::flavour("cv", 1, cv_with_glide, false), false},
        {"a modular flavour without a2", host::flavour("cv", 1, cv_without_a2, false), false},
        {"the DAW rows over two channels with one input", host::flavour("stereo", 2, daw_ok, true), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::covers_the_layout(c.flavour), c.covers) << c.what;
}

// A value, the number of items in the list, and the index expected, which lies between 0 and items
// - 1.
struct ItemCase {
    float value;
    int32_t items;
    int32_t item;
};

TEST(ParameterValues, ListValueIsTheNearestItem)
{
    const float inf = std::numeric_limits<float>::infinity();
    // This is 0.5 less 2^-25. Adding 0.5f gives 1 - 2^-25, halfway between two floats, and the tie
    // goes to 1.0f. Rounding by adding a half in float would therefore choose item 1, though item
    // 0 is nearer.
    const float below_half = std::nextafter(0.5f, 0.0f);  // + 0.5f rounds to 1.0f in float
    // Results are held to the list: 8.6 of 8 items gives 7, and 1.7 of 2 rounds to 2 but gives 1.
    // The limits must apply before any conversion to an integer, since converting 1e30, an
    // infinity or a NaN is undefined in C++. A NaN gives item 0.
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

// Unlike a list's value, the toggle is not rounded: 0.5 and even the smallest subnormal count as
// on. Negative zero equals zero, and a NaN is not greater than zero, so neither runs the filter.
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

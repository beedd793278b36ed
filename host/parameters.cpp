/*
 * Turns a flavour's table and the module's pin texts into the Parameter list a plug-in format
 * reads. describe_parameters maps the pins first, then fills one Parameter per row in table order,
 * taking from the pin what the row does not give. The first default or range that does not parse
 * ends the whole call with a reason. item_of stands apart: it turns a list's value into an item
 * index and shares no state with the rest.
 */
#include "parameters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/pin_layout.h"

namespace host {

namespace {

// A pin text's comma-separated fields, an empty one after a trailing comma too.
std::vector<std::string> split(const std::string& text)
{
    // Starting with one field means the result is never empty: an empty text gives one empty
    // field, and "a," gives "a" and an empty one.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A number of a pin's text; false unless the whole (trimmed) text is one,
// and a finite one.
bool number(const std::string& text, double& value)
{
    const std::string digits = trimmed(text);
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    value = std::strtod(digits.c_str(), &end);
    return !digits.empty() && *end == '\0' && errno == 0 && std::isfinite(value);
}

// An item index of a list pin's text.
bool item_index(const std::string& text, double& value)
{
    const std::string digits = trimmed(text);
    char* end = nullptr;
    errno = 0;
    const long index = std::strtol(digits.c_str(), &end, 10);
    value = static_cast<double>(index);
    // strtol stops at the first character that is no digit, so "2.5" leaves `end` on the point and
    // is refused; "-1" parses but fails the sign test.
    return !digits.empty() && *end == '\0' && errno == 0 && index >= 0;
}

// The pin a row reads its name and texts from, or -1 (the toggle has none).
int32_t pin_of(const ParameterRow& row, const PinLayout& layout)
{
    switch (row.kind) {
    case ParameterKind::audio_in: return layout.input;
    case ParameterKind::audio_out: return layout.output;
    case ParameterKind::list: return layout.lists[row.which];
    case ParameterKind::control:
    case ParameterKind::cv: return layout.controls[row.which];
    case ParameterKind::toggle:
    case ParameterKind::host_control: return -1;
    }
    return -1;
}

// Fills `p` from its row and pin. `pin` may be null only for the kinds that pin_of answers with
// -1, because the list and control branches read its texts without a test.
bool describe(const ParameterRow& row, const PinInfo* pin, int channels, Parameter& p, std::string& why)
{
    p.kind = row.kind;
    p.which = row.which;
    p.symbol = row.symbol;
    p.comment = row.comment != nullptr ? row.comment : "";
    p.unit = row.unit;
    p.scale = row.scale;
    if (row.name != nullptr) {
        p.name = row.name;
    } else if (pin != nullptr) {
        p.name = trimmed(pin->name);
        if (row.kind == ParameterKind::cv)
            p.name += " CV";
        if ((row.kind == ParameterKind::audio_in || row.kind == ParameterKind::audio_out) && channels > 1)
            p.name += row.which == 0 ? " L" : " R";
    }
    switch (row.kind) {
    case ParameterKind::audio_in:
    case ParameterKind::audio_out:
    case ParameterKind::cv: return true;
    case ParameterKind::toggle:
        p.minimum = 0.0;
        p.maximum = 1.0;
        p.default_value = 1.0;
        return true;
    case ParameterKind::list:
        p.items = split(pin->range_text);
        if (row.items > 0 && static_cast<size_t>(row.items) < p.items.size())
            p.items.resize(static_cast<size_t>(row.items));
        p.minimum = 0.0;
        // split never returns an empty vector and the resize only runs for a positive count, so
        // size() - 1 cannot wrap. Four items give the range 0 to 3, and a default beyond a
        // shortened list is refused below.
        p.maximum = static_cast<double>(p.items.size() - 1);
        if (!item_index(pin->default_text, p.default_value) || p.default_value > p.maximum) {
            why = p.name + " default \"" + pin->default_text + "\" is not an item index";
            return false;
        }
        return true;
    case ParameterKind::host_control:
        if (row.name == nullptr || row.range == nullptr || row.default_value == nullptr) {
            why = std::string(row.symbol) + "'s row gives no name, range or default, and it has no pin";
            return false;
        }
        p.minimum = row.range->minimum;
        p.maximum = row.range->maximum;
        p.default_value = *row.default_value;
        return true;
    case ParameterKind::control: break;
    }
    if (!number(pin->default_text, p.default_value)) {
        why = p.name + " default \"" + pin->default_text + "\" is not a number";
        return false;
    }
    // A row's range replaces only the pin's range text; the default has already been read from the
    // pin.
    if (row.range != nullptr) {
        p.minimum = row.range->minimum;
        p.maximum = row.range->maximum;
        return true;
    }
    const std::vector<std::string> range = pin->has_range ? split(pin->range_text) : std::vector<std::string>{};
    if (range.size() < 2) {
        why = p.name + " has no range text and its row gives no range";
        return false;
    }
    // The text puts the upper bound first: "10,-10,10,-10" gives minimum -10 and maximum 10, and
    // fields past the second are not read.
    if (!number(range[1], p.minimum) || !number(range[0], p.maximum)) {
        why = p.name + " range \"" + pin->range_text + "\" is not numbers";
        return false;
    }
    return true;
}

}  // namespace

bool describe_parameters(const Flavour& flavour, const std::vector<PinInfo>& pins,
                         std::vector<Parameter>& parameters, std::string& why)
{
    parameters.clear();
    PinLayout layout;
    if (!read_layout(pins, layout, why))
        return false;
    parameters.resize(flavour.count);
    for (uint32_t i = 0; i < flavour.count; ++i) {
        const ParameterRow& row = flavour.rows[i];
        const int32_t pin = pin_of(row, layout);
        if (!describe(row, pin >= 0 ? &pins[static_cast<size_t>(pin)] : nullptr, flavour.channels, parameters[i],
                      why)) {
            // Drops the rows already filled, so a failed call leaves no partial list.
            parameters.clear();
            return false;
        }
    }
    return true;
}

// Only exact operations (a comparison, floor, and a difference that a float
// holds exactly), so the thread's rounding cannot move an item's boundary,
// and no conversion of a value out of an int's range.
int32_t item_of(float value, int32_t items)
{
    // Written as a negation so that NaN, which fails every ordered comparison, lands on item 0
    // too.
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(items - 1))
        return items - 1;
    const float whole = std::floor(value);
    // With three items, 1.25 leaves a remainder of 0.25 and stays on 1, while 1.5 moves up to 2;
    // the test above has already sent 2 and more to the last item.
    return static_cast<int32_t>(whole) + (value - whole >= 0.5f ? 1 : 0);
}

}  // namespace host

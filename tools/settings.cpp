#include "settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace tool {

double Control::value_at(long long frame, long long frames) const
{
    if (!sweep)
        return from;
    const double t = frames > 1 ? static_cast<double>(frame) / static_cast<double>(frames - 1) : 0.0;
    if (exponential)
        return from * std::pow(to / from, t);
    return from + (to - from) * t;
}

const Control& Settings::control(int pin) const
{
    switch (pin) {
    case PIN_FREQ: return freq;
    case PIN_BANDWIDTH: return bandwidth;
    case PIN_GAIN: return gain;
    default: return coefficients.at(static_cast<size_t>(pin - PIN_A0));
    }
}

bool Settings::any_sweep() const
{
    for (int pin : control_pins) {
        if (control(pin).sweep)
            return true;
    }
    return false;
}

float pin_sample(double value) { return static_cast<float>(value / 10.0); }

std::vector<std::string> split_items(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

double parse_number(const std::string& option, const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(option + ": not a number: '" + text + "'");
    if (!std::isfinite(value) || errno == ERANGE)
        throw UsageError(option + ": not a finite number: '" + text + "'");
    return value;
}

long long parse_count(const std::string& option, const std::string& text, long long minimum)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE)
        throw UsageError(option + ": not a whole number: '" + text + "'");
    if (value < minimum)
        throw UsageError(option + ": must be at least " + std::to_string(minimum) + ", got " + text);
    return value;
}

namespace {

// Lower case, letters, digits and '/' only: "EQ Peak" and "eq-peak" read alike.
std::string folded(const std::string& name)
{
    std::string out;
    for (unsigned char ch : name) {
        if (std::isalnum(ch) || ch == '/')
            out.push_back(static_cast<char>(std::tolower(ch)));
    }
    return out;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "'" : ", '") + item + "'";
    return out;
}

// The index of `text` in the module's item list, or of one of its short forms.
int choose_item(const std::string& option, const std::string& what, const std::string& text,
                const std::vector<std::string>& items,
                const std::map<std::string, int>& short_forms)
{
    const std::string key = folded(text);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!key.empty() && key == folded(items[i]))
            return static_cast<int>(i);
    }
    const auto found = short_forms.find(key);
    if (!key.empty() && found != short_forms.end() && found->second < static_cast<int>(items.size()))
        return found->second;
    throw UsageError(option + ": unknown " + what + " '" + text + "' (choose " + joined(items) + ")");
}

Control parse_control(const std::string& option, const std::string& text, bool hertz)
{
    Control control;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        control.from = control.to = parse_number(option, text);
        return control;
    }
    control.from = parse_number(option, text.substr(0, colon));
    control.to = parse_number(option, text.substr(colon + 1));
    control.sweep = true;
    control.exponential = hertz;
    if (hertz && (control.from <= 0.0 || control.to <= 0.0))
        throw UsageError(option + ": a frequency sweep in hertz is exponential and needs both ends above 0 Hz, got '" +
                         text + "'");
    return control;
}

}  // namespace

Settings parse_settings(const SettingsText& text, const ItemLists& items)
{
    Settings s;
    if (!text.type.empty()) {
        static const std::map<std::string, int> short_forms{
            {"lowpass", LP},   {"highpass", HP},     {"bandpass", BP},     {"bandstop", NOTCH},
            {"peak", EQ_PEAK}, {"eq", EQ_PEAK},      {"lowshelf", LOW_SHELF}, {"highshelf", HIGH_SHELF},
            {"ls", LOW_SHELF}, {"hs", HIGH_SHELF}};
        s.filter_type = choose_item("--type", "filter type", text.type, items.filter_types, short_forms);
    }
    if (!text.mode.empty()) {
        static const std::map<std::string, int> short_forms{
            {"hz", MODE_PLAIN}, {"plain", MODE_PLAIN}, {"units", MODE_PLAIN},
            {"volts", MODE_VOLTS}, {"v", MODE_VOLTS}, {"010", MODE_VOLTS}, {"010v", MODE_VOLTS}, {"cv", MODE_VOLTS}};
        s.input_mode = choose_item("--mode", "input mode", text.mode, items.input_modes, short_forms);
    }
    if (!text.quality.empty()) {
        static const std::map<std::string, int> short_forms{
            {"eco", ECONOMY}, {"e", ECONOMY}, {"fast", FAST_MODULATION}, {"f", FAST_MODULATION}};
        s.quality = choose_item("--quality", "quality", text.quality, items.qualities, short_forms);
    }
    const bool hertz = s.input_mode != MODE_VOLTS;
    if (!hertz) {
        // On the 0-10 V scale 5 V is 440 Hz, 1.67 octaves and 0 dB.
        s.freq = s.bandwidth = s.gain = Control{5.0, 5.0};
    }
    if (!text.freq.empty())
        s.freq = parse_control("--freq", text.freq, hertz);
    if (!text.bandwidth.empty())
        s.bandwidth = parse_control("--bandwidth", text.bandwidth, false);
    if (!text.gain.empty())
        s.gain = parse_control("--gain", text.gain, false);
    static const char* const names[5] = {"--a0", "--a1", "--a2", "--b1", "--b2"};
    for (size_t i = 0; i < 5; ++i) {
        if (!text.coefficients[i].empty())
            s.coefficients[i] = parse_control(names[i], text.coefficients[i], false);
    }
    return s;
}

}  // namespace tool

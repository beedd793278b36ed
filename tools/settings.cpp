/*
 * Turns the command line's texts into Settings and Settings into the samples the module's pins
 * take. parse_settings resolves the input mode before it reads the controls, because the mode
 * decides whether a frequency is hertz or volts and whether the plain-unit ranges apply. Each
 * control keeps two ends, equal unless it is swept. From these, pin_value computes a pin's value
 * at one frame, while PinStream produces a pin's samples block after block; both convert Q to a
 * bandwidth through bandwidth_by_q when a Q was given. A refused text throws UsageError naming its
 * option.
 */
#include "settings.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "filter/shared/curves.h"
#include "filter/shared/limits.h"
#include "host/arithmetic_scope.h"
#include "host/daw_controls.h"

namespace tool {

// Gives the control stored for the pin, even for the bandwidth pin while use_q is set;
// pin_streams, pin_value and PinStream put Q in its place themselves.
const Control& Settings::control(ControlPin pin) const
{
    switch (pin) {
    case host::PinLayout::center_freq: return freq;
    case host::PinLayout::bandwidth: return bandwidth;
    case host::PinLayout::gain: return gain;
    // Coefficient pins are numbered on from a0, so their distance from it is the index. at()
    // throws for a pin outside that range, including one below a0, whose negative distance becomes
    // a huge size_t.
    default: return coefficients.at(static_cast<size_t>(pin - host::PinLayout::a0));
    }
}

bool Settings::any_sweep() const
{
    for (int pin = 0; pin < control_count; ++pin) {
        if (control(static_cast<ControlPin>(pin)).sweep)
            return true;
    }
    return false;
}

bool Settings::pin_streams(ControlPin pin) const
{
    // The octaves that match a Q depend on the centre frequency, so a frequency sweep makes this
    // pin stream even while Q stays constant.
    if (pin == host::PinLayout::bandwidth && use_q)
        return q.sweep || freq.sweep;
    return control(pin).sweep;
}

namespace {

// The bandwidth pin's value for Q `q` at the frequency control `freq_value`.
double bandwidth_by_q(int input_mode, double freq_value, double q, double rate)
{
    // Q is converted at the frequency the filter is designed for, not at the raw control value,
    // which may be volts or lie too close to half the sample rate.
    const double hz = designed_hz(input_mode, freq_value, rate);
    const double octaves = octaves_for_q(q, hz, rate);
    if (input_mode != MODE_VOLTS)
        return octaves;
    // On the 0-10 V scale: the voltage the module reads as `octaves`.
    return veltrane::curves::bandwidth_volts(octaves);
}

}  // namespace

double Settings::pin_value(ControlPin pin, long long frame, long long frames, double rate) const
{
    if (pin != host::PinLayout::bandwidth || !use_q)
        return control(pin).value_at(frame, frames);
    // Frequency and Q are taken at the same frame, so the bandwidth belongs to the frequency that
    // frame has.
    return bandwidth_by_q(input_mode, freq.value_at(frame, frames), q.value_at(frame, frames), rate);
}

// With Q in use, m_law follows the frequency instead of the pin's own control, and fill() combines
// it with m_q. The choice reads m_by_q, so that member must stay declared before m_law, as members
// are initialised in declaration order.
PinStream::PinStream(const Settings& settings, ControlPin pin, long long frames, double rate)
    : m_by_q(pin == host::PinLayout::bandwidth && settings.use_q), m_input_mode(settings.input_mode), m_rate(rate),
      m_law((m_by_q ? settings.freq : settings.control(pin)).law(frames)), m_q(settings.q.law(frames))
{
}

// Takes no position: each call goes on where the last one stopped, so blocks must be filled in
// order and each just once, as Runner::run does.
void PinStream::fill(float* samples, int count)
{
    const host::ArithmeticScope scope;
    if (m_by_q) {
        // Both laws advance once a frame, which keeps frequency and Q in step.
        for (int f = 0; f < count; ++f)
            samples[f] = host::pin_sample(bandwidth_by_q(m_input_mode, m_law.next(), m_q.next(), m_rate));
    } else {
        m_law.next(count, [samples](int f, double value) { samples[f] = host::pin_sample(value); });
    }
}

namespace {

// Works on a copy in which each control, Q included, is held at one end: a 100 to 1000 sweep
// becomes 100 to 100 for the start and 1000 to 1000 for the end. use_q is kept, so a bandwidth
// taken from Q is still computed from Q.
Settings ends(const Settings& settings, bool start)
{
    Settings s = settings;
    for (Control* c : {&s.freq, &s.bandwidth, &s.gain, &s.q, &s.coefficients[0], &s.coefficients[1],
                       &s.coefficients[2], &s.coefficients[3], &s.coefficients[4]}) {
        c->from = c->to = start ? c->from : c->to;
        c->sweep = false;
    }
    return s;
}

}  // namespace

Settings at_start(const Settings& settings) { return ends(settings, true); }
Settings at_end(const Settings& settings) { return ends(settings, false); }

std::string sample_rate_range()
{
    char text[96];
    std::snprintf(text, sizeof text, "a sample rate from %.0f to %.0f Hz (the module runs any other as %.0f Hz)",
                  veltrane::limits::lowest_rate, veltrane::limits::highest_rate, veltrane::limits::fallback_rate);
    return text;
}

// For the 20 octaves of widest_band the sinh argument is 10 ln 2, so twice the sinh is 1024 -
// 1/1024 and the lowest Q is about 0.000977.
double lowest_q()
{
    // 1/Q = 2 sinh(ln 2 / 2 * BW) as w0 goes to 0 (octaves_for_q).
    return 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * widest_band));
}

// Voltages outside the range are held at its ends, not refused. NaN is handled before the clamp,
// whose comparisons would let it through unchanged.
double volts_to_hz(double volts)
{
    // NaN reads the table's first element, as the module does.
    const double v = std::isnan(volts) ? -10.0 : std::clamp(volts, -10.0, 11.996);
    return veltrane::curves::pitch_hz_by_pow(v);
}

double designed_hz(int input_mode, double value, double rate)
{
    const double nyquist = rate * 0.5;
    // The volts path is capped just below half the sample rate: at 48000 Hz the highest result is
    // 23760 Hz.
    if (input_mode == MODE_VOLTS)
        return std::min(volts_to_hz(value), 0.99 * nyquist);
    return host::designed_hertz(value, rate);
}

double octaves_for_q(double q, double hz, double rate) { return host::octaves_for_q(q, hz, rate); }

// The number is an index into the module's filter type list, cast directly, so FilterType has to
// keep the order of that list.
bool uses_bandwidth(int type) { return veltrane::reads_bandwidth(static_cast<FilterType>(type)); }
bool uses_gain(int type) { return veltrane::reads_gain(static_cast<FilterType>(type)); }
bool designs(int type) { return veltrane::is_designed(static_cast<FilterType>(type)); }
bool is_custom(int type) { return type == item_of(FilterType::custom); }

// Gives one item more than there are commas: an empty text yields a single empty item, and "a,,b"
// yields three. Positions matter, because choose_item returns them as the module's item numbers,
// so empty items must not be dropped.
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
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // get a good number refused.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // strtod skips leading blanks and stops at the first character it cannot use, hence the
    // separate tests for a leading space and for anything left over, as in "12x".
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(option + ": not a number: '" + text + "'");
    // strtod also reads "inf" and "nan", which are refused here along with numbers too large for a
    // double.
    if (!std::isfinite(value) || errno == ERANGE)
        throw UsageError(option + ": not a finite number: '" + text + "'");
    return value;
}

double parse_hertz(const std::string& option, const std::string& text)
{
    std::string number = text;
    double scale = 1.0;
    auto strip = [&number](const char* suffix) {
        const size_t n = std::strlen(suffix);
        // The text must be longer than the suffix, so a bare "hz" or "k" is left whole and then
        // fails as a number.
        if (number.size() > n && strcasecmp(number.c_str() + number.size() - n, suffix) == 0) {
            number.resize(number.size() - n);
            return true;
        }
        return false;
    };
    // The unit goes before the multiplier: "1.5kHz" becomes "1.5k", then "1.5" with a scale of
    // 1000, giving 1500. In the other order the "k" would not be at the end when looked for.
    strip("hz");
    if (strip("k"))
        scale = 1000.0;
    // parse_number sees only the stripped text, so its error is replaced by one that quotes what
    // the user typed.
    try {
        return parse_number(option, number) * scale;
    } catch (const UsageError&) {
        throw UsageError(option + ": not a frequency: '" + text + "' (hertz, such as 440, 1.5k or 1.5kHz)");
    }
}

long long parse_count(const std::string& option, const std::string& text, long long minimum)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // On overflow strtoll returns the nearest limit, which looks like a valid count; only errno
    // tells them apart.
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
    // Bytes are read as unsigned because isalnum and tolower are undefined for negative values
    // other than EOF.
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
    // The module's own names are tried before the short forms, whose keys must already be in
    // folded form ("010v" for "0-10 V"). A text that folds to nothing, such as "--", matches no
    // item.
    const std::string key = folded(text);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!key.empty() && key == folded(items[i]))
            return static_cast<int>(i);
    }
    const auto found = short_forms.find(key);
    // A short form whose index lies past the end of this module's list is refused like an unknown
    // name.
    if (!key.empty() && found != short_forms.end() && found->second < static_cast<int>(items.size()))
        return found->second;
    throw UsageError(option + ": unknown " + what + " '" + text + "' (choose " + joined(items) + ")");
}

// Whether a 32-bit float holds `value` as the module takes it. A control's
// value reaches the module as a pin sample, volts / 10 rounded to float, and
// the module reads back 10 x that sample, rounded to float again: both must be
// finite, and so must the value as a float. A finite double past about 3.4e38
// (1e39, say) fails, as it would otherwise reach the module as an infinity.
// --q, which no pin carries as it is, is held to the same.
bool float_holds(double value)
{
    const float sample = host::pin_sample(value);
    return std::isfinite(sample) && std::isfinite(static_cast<float>(10.0 * static_cast<double>(sample))) &&
           std::isfinite(static_cast<float>(value));
}

Control parse_control(const std::string& option, const std::string& text, bool hertz)
{
    auto parse = [&](const std::string& part) {
        const double value = hertz ? parse_hertz(option, part) : parse_number(option, part);
        // Tested after any "k" has been applied, so a product that overflows is caught as well.
        if (!float_holds(value))
            throw UsageError(option + ": a value a 32-bit float holds (about 3.4e38 at most either way, as the "
                             "module reads its controls), got '" + part + "'");
        return value;
    };
    Control control;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        control.from = control.to = parse(text);
        return control;
    }
    control.from = parse(text.substr(0, colon));
    // Splits at the first colon only: in "1:2:3" the second part is "2:3", which is refused as a
    // number, as is an empty part.
    control.to = parse(text.substr(colon + 1));
    control.sweep = true;
    // Frequencies in hertz sweep by ratio; volts and the other controls do not.
    control.exponential = hertz;
    if (hertz && (control.from <= 0.0 || control.to <= 0.0))
        throw UsageError(option + ": a frequency sweep in hertz is exponential and needs both ends above 0 Hz, got '" +
                         text + "'");
    return control;
}

}  // namespace

// An empty text leaves the default in place. The items must come from the loaded module, since the
// choices are stored as indexes into them.
Settings parse_settings(const SettingsText& text, const ItemLists& items)
{
    Settings s;
    if (!text.type.empty()) {
        static const std::map<std::string, int> short_forms{
            {"lowpass", item_of(FilterType::lp)},          {"highpass", item_of(FilterType::hp)},
            {"bandpass", item_of(FilterType::bp)},         {"bandstop", item_of(FilterType::notch)},
            {"peak", item_of(FilterType::eq_peak)},        {"eq", item_of(FilterType::eq_peak)},
            {"lowshelf", item_of(FilterType::low_shelf)},  {"highshelf", item_of(FilterType::high_shelf)},
            {"ls", item_of(FilterType::low_shelf)},        {"hs", item_of(FilterType::high_shelf)}};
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
    // Read after the volt defaults are set, so a given control replaces its 5 V and one left out
    // keeps it.
    if (!text.freq.empty())
        s.freq = parse_control("--freq", text.freq, hertz);
    if (!text.bandwidth.empty())
        s.bandwidth = parse_control("--bandwidth", text.bandwidth, false);
    if (!text.gain.empty())
        s.gain = parse_control("--gain", text.gain, false);
    if (!text.q.empty()) {
        // Q is a plain number in either input mode, so its lower limit is checked here and not
        // among the plain-unit ranges below. A bandwidth given as well is still parsed, but
        // pin_value then uses Q.
        s.q = parse_control("--q", text.q, false);
        s.use_q = true;
        if (!(s.q.from >= lowest_q()) || !(s.q.to >= lowest_q()))
            throw UsageError("--q: a quality factor of at least " + std::to_string(lowest_q()) +
                             " (a band of 20 octaves, the widest the module takes), got '" + text.q + "'");
    }
    // In the order of the pins from a0 on, since Settings::control finds a coefficient by that
    // distance.
    static const char* const names[5] = {"--a0", "--a1", "--a2", "--b1", "--b2"};
    for (size_t i = 0; i < 5; ++i) {
        if (!text.coefficients[i].empty())
            s.coefficients[i] = parse_control(names[i], text.coefficients[i], false);
    }
    if (hertz) {
        // Each end of a sweep, too: the module would limit either without a word.
        auto within = [](const Control& c, double low, double high, bool above_low) {
            // The low limit is exclusive or inclusive as asked, the high one inclusive: a
            // bandwidth of 0 is refused and 20 accepted, while a gain of exactly -40 passes.
            return (above_low ? c.from > low && c.to > low : c.from >= low && c.to >= low) && c.from <= high &&
                   c.to <= high;
        };
        if (!within(s.freq, 0.0, INFINITY, true))
            throw UsageError("--freq: a frequency above 0 Hz, got '" + text.freq + "'");
        if (!within(s.bandwidth, 0.0, widest_band, true))
            throw UsageError("--bandwidth: a bandwidth above 0 and at most 20 octaves (the widest the module "
                             "takes), got '" + text.bandwidth + "'");
        if (!within(s.gain, lowest_gain, highest_gain, false))
            throw UsageError("--gain: a gain from -40 to 40 dB (the reach of the module's design), got '" + text.gain +
                             "'");
    }
    return s;
}

}  // namespace tool

#include "advice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cookbook.h"
#include "measure.h"

namespace tool {

namespace {

std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string hertz(double value)
{
    char text[64];
    // Whole hertz in the audible range and up to the highest rate; a huge
    // --freq in exponent form, not as 30 digits.
    std::snprintf(text, sizeof text, value >= 100.0 && value < 1e7 ? "%.0f Hz" : "%.3g Hz", value);
    return text;
}

std::string type_name(const LoadedModule& module, int type)
{
    const auto& types = module.items.filter_types;
    return static_cast<size_t>(type) < types.size() ? types[static_cast<size_t>(type)] : "this type";
}

// LP and HP: their bandwidth sets the resonance at the frequency (the default
// Q note, the sweep heard past Nyquist).
bool is_lp_or_hp(int type) { return type == item_of(FilterType::lp) || type == item_of(FilterType::hp); }

void add(std::vector<std::string>& lines, const std::string& line)
{
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
        lines.push_back(line);
}

// Options the chosen type never reads.
void ignored_options(std::vector<std::string>& lines, const std::string& name, int type, const SettingsText& text)
{
    const bool custom = is_custom(type);
    if (custom) {
        if (!text.freq.empty())
            add(lines, "--freq does nothing for Custom, which takes its coefficients from --a0 ... --b2");
    } else {
        bool any = false;
        for (const std::string& coefficient : text.coefficients)
            any = any || !coefficient.empty();
        if (any)
            add(lines, "--a0 ... --b2 do nothing for " + name + " (only Custom takes coefficients)");
    }
    const char* bandwidth_option = !text.q.empty() ? "--q" : "--bandwidth";
    if (!uses_bandwidth(type) && (!text.bandwidth.empty() || !text.q.empty())) {
        if (type == item_of(FilterType::low_shelf) || type == item_of(FilterType::high_shelf))
            add(lines, std::string(bandwidth_option) + " does nothing for " + name +
                           ": the shelves' slope is fixed at S = 1");
        else
            add(lines, std::string(bandwidth_option) + " does nothing for " + name);
    }
    if (!uses_gain(type) && !text.gain.empty())
        add(lines, "--gain does nothing for " + name + " (only EQ Peak and the shelves have a gain)");
}

void custom_advice(std::vector<std::string>& lines, const Settings& s)
{
    const auto& k = s.coefficients;
    if (k[0].from == 0.0 && k[1].from == 0.0 && k[2].from == 0.0) {
        add(lines, "Custom with --a0, --a1 and --a2 all zero (their default) gives silence: "
                   "set the coefficients with --a0 ... --b2");
        return;
    }
    const double radius = pole_radius(k[3].from, k[4].from);
    if (radius > 1.0)
        add(lines, "these Custom coefficients are unstable (--b1 " + number(k[3].from) + ", --b2 " +
                       number(k[4].from) + ": a pole at |z| = " + number(radius) +
                       "): the output grows until it is infinite, then the filter starts again from silence");
    else if (radius == 1.0 && k[3].from * k[3].from == 4.0 * k[4].from)  // z^2 + b1 z + b2 = (z + b1/2)^2
        add(lines, "these Custom coefficients put a double pole on the unit circle (--b1 " + number(k[3].from) +
                       ", --b2 " + number(k[4].from) + ": at z = " + number(-k[3].from / 2.0) +
                       "): the output grows without bound");
    else if (radius == 1.0)
        add(lines, "these Custom coefficients are on the edge of stability (a pole at |z| = 1): "
                   "the output rings on without decaying");
}

// `say_band`: whether a band reaching past Nyquist is told in numbers here;
// an LP or HP sweep tells it as what is heard instead (heard_sweep).
void design_advice(std::vector<std::string>& lines, const LoadedModule& module, const std::string& name,
                   const Settings& s, double rate, bool measure_design, bool say_band)
{
    const double nyquist = rate / 2.0;
    const Designed d = designed_values(s, rate);
    const double asked = s.input_mode == MODE_VOLTS ? volts_to_hz(s.freq.from) : s.freq.from;
    if (s.input_mode != MODE_VOLTS && asked >= nyquist)
        add(lines, "--freq " + hertz(asked) + " is at or above Nyquist (" + hertz(nyquist) + " at " + hertz(rate) +
                       "): designed at " + hertz(d.hz) + ", Nyquist - 1 Hz");
    else if (s.input_mode == MODE_VOLTS && d.hz < asked * 0.999999)
        add(lines, "--freq " + number(s.freq.from) + " V (" + hertz(asked) + ") is above 0.99 x Nyquist (" +
                       hertz(nyquist) + " at " + hertz(rate) + "): designed at " + hertz(d.hz));

    bool collapsed = false;
    if (uses_bandwidth(s.filter_type)) {
        const double top = d.hz * std::pow(2.0, d.octaves / 2.0);
        collapsed = top >= nyquist;
        if (collapsed && say_band)
            add(lines, "the band of " + number(d.octaves) + " octaves around " + hertz(d.hz) + " reaches " +
                           hertz(top) + ", past Nyquist (" + hertz(nyquist) +
                           "): there the cookbook's bandwidth formula collapses the response "
                           "(toward silence or a flat gain); use a narrower band or a lower frequency");
    }

    // Where the band has collapsed, how far the module lands from the exact
    // collapse says nothing more.
    if (measure_design && !collapsed) {
        const DesignMiss miss = design_miss(module, s, rate);
        if (miss.measured && miss.worst_db > 1.0) {
            char figure[64];
            std::snprintf(figure, sizeof figure, std::isfinite(miss.worst_db) ? "%.1f dB" : "%g dB", miss.worst_db);
            // Veltrane's tables are the cause, and Veltrane Exact the remedy;
            // of any other module file the tool knows no remedy to name.
            if (module.id == "Quorvik Veltrane")
                add(lines, name + " at " + hertz(d.hz) + " and a rate of " + hertz(rate) +
                               ": the module's table-based design misses the exact cookbook by " + figure +
                               " (worst at " + hertz(miss.at_hz) +
                               "; docs/tool-guide.md: How exact the tables are); --exact runs Veltrane Exact, which meets it");
            else
                add(lines, name + " at " + hertz(d.hz) + " and a rate of " + hertz(rate) +
                               ": the module's design misses the exact cookbook by " + figure + " (worst at " +
                               hertz(miss.at_hz) + ")");
        }
    }
}

// Constant settings at point `i` of `points` along a sweep (0: its start,
// points - 1: its end).
Settings at_point(const Settings& settings, long long i, long long points)
{
    Settings s = settings;
    for (Control* c : {&s.freq, &s.bandwidth, &s.gain, &s.q, &s.coefficients[0], &s.coefficients[1],
                       &s.coefficients[2], &s.coefficients[3], &s.coefficients[4]}) {
        c->from = c->to = c->value_at(i, points);
        c->sweep = false;
    }
    return s;
}

std::string percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * share);
    return text;
}

// What is heard of an LP or HP sweep that reaches where its band passes
// Nyquist: there the cookbook's bandwidth formula drives Q toward 0, so a
// low-pass closes again (darker, then silent) where it should open, and a
// high-pass fades out instead of only thinning. Measured on the exact design
// at points along the sweep, from 20 Hz to 0.45 x the rate: the low-pass's
// brightness as its highest frequency within 3 dB of full level, the
// high-pass's level as its loudest gain; silent is 40 dB down everywhere.
// Says nothing where nothing of that is heard.
void heard_sweep(std::vector<std::string>& lines, const std::string& name, const Settings& settings, double rate)
{
    constexpr long long points = 401;
    constexpr int grid = 160;
    const double nyquist = rate / 2.0;
    const bool lowpass = settings.filter_type == item_of(FilterType::lp);
    struct Point {
        double hz = 0.0, octaves = 0.0;
        bool collapsed = false;
        double edge = 0.0;     // LP: highest frequency within 3 dB of full level, Hz (0: none)
        double loudest = 0.0;  // dB
    };
    std::vector<Point> along(static_cast<size_t>(points));
    for (long long i = 0; i < points; ++i) {
        const Settings s = at_point(settings, i, points);
        const Designed d = designed_values(s, rate);
        Point& p = along[static_cast<size_t>(i)];
        p.hz = d.hz;
        p.octaves = d.octaves;
        p.collapsed = d.hz * std::pow(2.0, d.octaves / 2.0) >= nyquist;
        const Biquad biquad = exact_biquad(s, rate);
        p.loudest = -INFINITY;
        for (int k = 0; k < grid; ++k) {
            const double hz = 20.0 * std::pow(0.45 * rate / 20.0, static_cast<double>(k) / (grid - 1));
            const double db = 20.0 * std::log10(std::abs(frequency_response(biquad, hz, rate)));
            p.loudest = std::max(p.loudest, db);
            if (db >= -3.0)
                p.edge = hz;
        }
    }
    // A band reaches past Nyquist at one end of a sweep or the other: it grows with the frequency.
    const bool at_end = along.back().collapsed;
    if (!at_end && !along.front().collapsed)
        return;
    // Walk from the sound end of the sweep into the collapsed one.
    const auto step = [&](long long n) { return static_cast<size_t>(at_end ? n : points - 1 - n); };
    const auto share = [&](long long n) { return static_cast<double>(step(n)) / (points - 1); };
    const bool frequency_sweeps = settings.freq.sweep;
    // "85 % of the file (9034 Hz)"; `again` leaves out "of the file".
    const auto where = [&](long long n, bool again) {
        const double at = share(n);
        const std::string place = at == 0.0   ? "the start of the file"
                                  : at == 1.0 ? "the end of the file"
                                              : percent(at) + (again ? "" : " of the file");
        return place + (frequency_sweeps ? " (" + hertz(along[step(n)].hz) + ")" : std::string());
    };
    long long turn = -1, silent = -1;  // where it starts to go wrong, where it falls silent
    if (lowpass) {
        long long brightest = 0;
        for (long long n = 0; n < points; ++n) {
            if (along[step(n)].edge > along[step(brightest)].edge)
                brightest = n;
        }
        // Darker by an octave or more at the collapsed end than at its brightest.
        if (brightest < points - 1 && along[step(points - 1)].edge < 0.5 * along[step(brightest)].edge)
            turn = brightest;
    } else {
        for (long long n = 0; n < points && turn < 0; ++n) {
            if (along[step(n)].collapsed && along[step(n)].loudest < -3.0)
                turn = n;
        }
    }
    for (long long n = 0; n < points && silent < 0; ++n) {
        if (along[step(n)].collapsed && along[step(n)].loudest < -40.0)
            silent = n;
    }
    if (turn < 0 && silent < 0)
        return;

    std::string heard;
    const std::string filter = lowpass ? "the low-pass" : "the high-pass";
    if (at_end) {
        if (turn >= 0)
            heard = "from " + where(turn, false) + " on, " + filter +
                    (lowpass ? (frequency_sweeps ? " closes again instead of opening further" : " darkens")
                             : (frequency_sweeps ? " fades out instead of only thinning" : " fades out"));
        if (silent >= 0)
            heard += (heard.empty() ? "from " + where(silent, false) + " on, " + filter
                                    : ", and from " + where(silent, true) + " on it") + " is silent";
    } else {
        if (silent >= 0)
            heard = filter + " is silent until " + where(silent, false);
        if (turn >= 0)
            heard += (heard.empty() ? "until " + where(turn, false) + ", " + filter
                                    : ", and until " + where(turn, true) + " it") +
                     (lowpass ? (frequency_sweeps ? " opens instead of closing" : " brightens")
                              : (frequency_sweeps ? " fades in instead of only growing fuller" : " fades in"));
    }
    char octaves[32];
    std::snprintf(octaves, sizeof octaves, "%.3g", along[step(points - 1)].octaves);
    add(lines, name + " sweep: " + heard + " (there its " + octaves + "-octave band reaches past Nyquist, " +
                   hertz(nyquist) + ", which collapses the cookbook's design); " +
                   (settings.bandwidth.sweep ? "a narrower --bandwidth" : "--q 0.7071 (Butterworth)") +
                   (lowpass ? " keeps it open" : " keeps its level") + " across the sweep");
}

}  // namespace

double pole_radius(double b1, double b2)
{
    // Roots of z^2 + b1 z + b2.
    const double discriminant = b1 * b1 - 4.0 * b2;
    if (discriminant < 0.0)
        return std::sqrt(b2);
    const double root = std::sqrt(discriminant);
    return std::max(std::fabs(-b1 + root), std::fabs(-b1 - root)) / 2.0;
}

std::vector<std::string> advice(const LoadedModule& module, const Settings& settings, const SettingsText& text,
                                double rate, bool measure_design)
{
    std::vector<std::string> lines;
    const std::string name = type_name(module, settings.filter_type);
    ignored_options(lines, name, settings.filter_type, text);
    // A linear sweep between two stable (or two non-silent) ends stays so:
    // the stable region of (b1, b2) is a triangle, which is convex. The ends
    // of a frequency sweep are where its designs are most extreme.
    const bool sweep = settings.any_sweep();
    const bool heard = sweep && is_lp_or_hp(settings.filter_type);
    for (const Settings& s : sweep ? std::vector<Settings>{at_start(settings), at_end(settings)}
                                   : std::vector<Settings>{settings}) {
        if (is_custom(settings.filter_type))
            custom_advice(lines, s);
        else if (designs(settings.filter_type))
            design_advice(lines, module, name, s, rate, measure_design, !heard);
    }
    if (heard)
        heard_sweep(lines, name, settings, rate);
    return lines;
}

std::string default_bandwidth_note(const LoadedModule& module, const Settings& settings, const SettingsText& text,
                                   double rate)
{
    if (!is_lp_or_hp(settings.filter_type) || !text.bandwidth.empty() || !text.q.empty())
        return "";
    // The cookbook's Q for a bandwidth: 1/Q = 2 sinh(ln 2 / 2 * BW * w0 / sin w0).
    // For LP and HP the gain at w0 is Q itself.
    const double pi = 3.14159265358979323846;
    std::vector<std::string> qs, dbs;
    Designed d{};
    for (const Settings& s : settings.any_sweep() ? std::vector<Settings>{at_start(settings), at_end(settings)}
                                                  : std::vector<Settings>{settings}) {
        d = designed_values(s, rate);
        const double w0 = 2.0 * pi * d.hz / rate;
        const double q = 0.5 / std::sinh(std::log(2.0) / 2.0 * d.octaves * w0 / std::sin(w0));
        char text_q[64], text_db[64];
        std::snprintf(text_q, sizeof text_q, q >= 0.1 ? "Q %.2f at %s" : "Q %.2g at %s", q, hertz(d.hz).c_str());
        std::snprintf(text_db, sizeof text_db, "%.1f", 20.0 * std::log10(q));
        qs.push_back(text_q);
        dbs.push_back(text_db);
    }
    char octaves[32];
    std::snprintf(octaves, sizeof octaves, "%.3g", d.octaves);
    return type_name(module, settings.filter_type) + " without --bandwidth or --q: the module's default bandwidth of " +
           octaves + " octaves is " + qs.front() + (qs.size() > 1 ? " and " + qs.back() : std::string()) + " (" +
           dbs.front() + (dbs.size() > 1 ? " and " + dbs.back() : std::string()) +
           " dB there, not a -3 dB cutoff); --q 0.7071 gives Butterworth";
}

}  // namespace tool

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
    std::snprintf(text, sizeof text, value >= 100.0 ? "%.0f Hz" : "%.3g Hz", value);
    return text;
}

std::string type_name(const LoadedModule& module, int type)
{
    const auto& types = module.items.filter_types;
    return static_cast<size_t>(type) < types.size() ? types[static_cast<size_t>(type)] : "this type";
}

void add(std::vector<std::string>& lines, const std::string& line)
{
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
        lines.push_back(line);
}

// Options the chosen type never reads.
void ignored_options(std::vector<std::string>& lines, const std::string& name, int type, const SettingsText& text)
{
    const bool custom = type == CUSTOM;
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
        if (type == LOW_SHELF || type == HIGH_SHELF)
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
    else if (radius == 1.0)
        add(lines, "these Custom coefficients are on the edge of stability (a pole at |z| = 1): "
                   "the output rings on without decaying");
}

void design_advice(std::vector<std::string>& lines, const LoadedModule& module, const std::string& name,
                   const Settings& s, double rate, bool measure_design)
{
    const double nyquist = rate / 2.0;
    const Designed d = designed_values(s, rate);
    const double asked = s.input_mode == MODE_VOLTS ? 440.0 * std::pow(2.0, s.freq.from - 5.0) : s.freq.from;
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
        if (collapsed)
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
                               "; README: How exact the tables are); --exact runs Veltrane Exact, which meets it");
            else
                add(lines, name + " at " + hertz(d.hz) + " and a rate of " + hertz(rate) +
                               ": the module's design misses the exact cookbook by " + figure + " (worst at " +
                               hertz(miss.at_hz) + ")");
        }
    }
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
    for (const Settings& s : sweep ? std::vector<Settings>{at_start(settings), at_end(settings)}
                                   : std::vector<Settings>{settings}) {
        if (settings.filter_type == CUSTOM)
            custom_advice(lines, s);
        else if (settings.filter_type >= LP && settings.filter_type < CUSTOM)
            design_advice(lines, module, name, s, rate, measure_design);
    }
    return lines;
}

}  // namespace tool

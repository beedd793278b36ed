// advice.h - warnings about settings that will not give what they seem to
// ask for: options the chosen type ignores, frequencies past Nyquist, bands
// that reach past it, unstable or silent Custom coefficients, and designs
// that miss the exact cookbook. `render` and `response` give them before
// they run the module.
#pragma once

#include <string>
#include <vector>

#include "runner.h"
#include "settings.h"

namespace tool {

// The warnings for `settings` at `rate`, one line each, in the order given;
// for a sweep, its start and its end are checked. `text` tells which options
// the user gave. With `measure_design` the module file's design is compared
// with the exact cookbook (measure.h).
std::vector<std::string> advice(const LoadedModule& module, const Settings& settings, const SettingsText& text,
                                double rate, bool measure_design);

// For LP and HP with neither --bandwidth nor --q, one line on what the
// module's default bandwidth makes of them: its Q (and the gain at --freq)
// where it is designed, not a -3 dB cutoff, and how to ask for Butterworth.
// Empty for anything else. `render` says it; a response shows it anyway.
std::string default_bandwidth_note(const LoadedModule& module, const Settings& settings, const SettingsText& text,
                                   double rate);

// The largest pole radius of 1 + b1 z^-1 + b2 z^-2: below 1 is stable.
double pole_radius(double b1, double b2);

}  // namespace tool

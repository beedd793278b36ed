// limits.h - the controls and sample rates the design takes: what the module
// holds its controls to before it designs, and the rates it designs for.
//
// Header only and free of every other filter header, so that the host side
// (host/driver.h), the tool and the plug-ins read the same numbers without
// linking filter code. The module's kernels hold each control as their own
// types require (Veltrane in float, Veltrane Exact in double) from these.
// (docs/internals.md, Behaviour at the edges)
#pragma once

namespace veltrane::limits {

// Sample rates (Hz): open runs any rate outside [lowest_rate, highest_rate]
// (zero, negative, not finite, absurd) as fallback_rate.
constexpr double lowest_rate = 100.0;
constexpr double highest_rate = 1e6;
constexpr double fallback_rate = 44100.0;
inline bool designs_for_rate(double rate) { return rate >= lowest_rate && rate <= highest_rate; }

// Frequencies: inside (0, Nyquist). One not above 0 (NaN too) designs at
// lowest_hz, one at or above Nyquist at Nyquist - below_nyquist_hz.
constexpr double lowest_hz = 0.000001;
constexpr double below_nyquist_hz = 1.0;

// Bandwidths, in octaves: at most highest_octaves; one not above 0 (NaN too)
// designs at lowest_octaves (Veltrane Exact: every one below it).
constexpr double lowest_octaves = 0.000001;
constexpr double highest_octaves = 20.0;

}  // namespace veltrane::limits

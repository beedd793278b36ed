// volts_exact.h - Veltrane Exact's 0-10 V mapping of "Center Freq" and "Gain".
//
// The curves of curves.h computed in double with Veltrane Exact's own 2^x and
// log10 (volts_exact.cpp, exact_math.h), held at the ends of Veltrane's
// tables: the pitch at its value for -10 V below -10 V (so is a NaN pitch),
// the level from the formula at every level above 0 V (the design holds the
// gain in [-40, +40] dB), -40 dB at or below 0 V. A sample of 1.0 is 10 volts.
#pragma once

#include "curves.h"

namespace veltrane::volts {

// The pitch cap of an instance, set at open: 0.99 x its Nyquist frequency (Hz).
struct PitchCap {
    double hz;
};

// 440 x 2^(V - 5) Hz at `volts` in [-10, 30]; 100 log10(ratio) dB for a
// positive ratio V / 5 (volts_exact.cpp).
double exact_pitch_hz(double volts);
double exact_level_db_of_ratio(double ratio);

inline PitchCap pitch_cap(float nyquist) { return PitchCap{static_cast<double>(nyquist) * 0.99}; }

// Veltrane Exact maps the sample itself; no table position to round first.
inline float pitch_position(float f) { return f; }

inline float pitch_hz(float position, const PitchCap& cap)
{
    constexpr double lowest_volts = -10.0;  // element 0 of Veltrane's pitch table
    constexpr double highest_volts = 30.0;  // far above any cap: 2^25 x 440 Hz
    double v = 10.0 * static_cast<double>(position);
    if (!(v > lowest_volts))
        v = lowest_volts;
    else if (v > highest_volts)
        v = highest_volts;
    const double hz = exact_pitch_hz(v);
    return static_cast<float>(hz < cap.hz ? hz : cap.hz);
}

inline float level_db(float g)
{
    if (!(g > 0.0f))
        return -40.0f;
    const double db = exact_level_db_of_ratio(2.0 * static_cast<double>(g));  // V / 5 = 2 g
    return db > curves::level_floor_db ? static_cast<float>(db) : -40.0f;
}

}  // namespace veltrane::volts

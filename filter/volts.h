// volts.h - the 0-10 V curves of "Center Freq" and "Gain".
//
// Pitch: 440 x 2^(V - 5) Hz at V volts, capped at 0.99 x the instance's
// Nyquist frequency. Level: 100 x log10(V / 5) dB, at least -40 dB, and
// -40 dB at or below 0 V. A sample of 1.0 is 10 volts.
//
// Veltrane reads both from the process-wide tables (tables.h), whose ends
// extrapolate their end segments; the pitch table's elements are capped as
// they are read, at the reading instance's own cap, so instances at different
// rates share one table. Veltrane Exact computes them in double,
// with the curves held at the tables' ends: the pitch at its value for -10 V
// below -10 V (so is a NaN pitch), the level from the formula at every level
// above 0 V (the design holds the gain in [-40, +40] dB).
#pragma once

#if defined(VELTRANE_EXACT)
#include <cmath>
#else
#include "tables.h"
#endif

namespace veltrane::volts {

#if defined(VELTRANE_EXACT)

// The pitch cap of an instance, set at open: 0.99 x its Nyquist frequency (Hz).
struct PitchCap {
    double hz;
};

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
    const double hz = std::exp2(v - 5.0) * 440.0;
    return static_cast<float>(hz < cap.hz ? hz : cap.hz);
}

inline float level_db(float g)
{
    if (!(g > 0.0f))
        return -40.0f;
    const double db = 100.0 * std::log10(2.0 * static_cast<double>(g));  // V / 5 = 2 g
    return db > -40.0 ? static_cast<float>(db) : -40.0f;
}

#else

// The pitch cap of an instance, set at open (in open's rounding mode): 0.99 x
// its Nyquist frequency, so that the cosine read of the design stays inside
// the sine table for every frequency the instance takes from the pitch table.
struct PitchCap {
    double limit;  // Nyquist x 0.99f, exact in double
    float hz;      // the limit rounded to float

    // A pitch-table element as the instance reads it: the element while the
    // limit is above it, else the capped value.
    float element(float uncapped) const { return limit > uncapped ? uncapped : hz; }
};

inline PitchCap pitch_cap(float nyquist)
{
    const double limit = static_cast<double>(nyquist) * 0.99f;
    return PitchCap{limit, static_cast<float>(limit)};
}

// Frequency position of a "Center Freq" sample in volts_to_hz_table: 500
// entries a volt.
inline float pitch_position(float f)
{
    constexpr double zero = volts_to_hz_zero_volts;
    return static_cast<float>(zero * f + zero);
}

// `position` is pitch_position's, already rounded by the caller: the clamped
// read of the pitch table, both elements capped at `cap`.
inline float pitch_hz(float position, const PitchCap& cap)
{
    const TablePosition at = clamped_position(position, volts_to_hz_length);
    VELTRANE_CHECK_TABLE_READ(volts_to_hz_table, at.index);
    return interpolate(cap.element(volts_to_hz_table[at.index]),
                       cap.element(volts_to_hz_table[at.index + 1]), at.frac);
}

inline float level_db(float g)
{
    if (!(g > 0.0f))
        return -40.0f;
    const auto q = static_cast<float>(1000.0 * g);
    return clamped_read(level_to_db_table, level_to_db_length, q);
}

#endif

}  // namespace veltrane::volts

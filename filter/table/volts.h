// volts.h - Veltrane's 0-10 V mapping of "Center Freq" and "Gain".
//
// Both curves (filter/shared/curves.h) are read from the process-wide tables
// (filter/table/tables.h), whose ends extrapolate their end segments; the
// pitch table's elements are capped as they are read, at the reading
// instance's own cap (0.99 x its Nyquist frequency), so instances at
// different rates share one table. A sample of 1.0 is 10 volts.
#pragma once

#include "filter/table/tables.h"

namespace veltrane::volts {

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

}  // namespace veltrane::volts

// volts.h - Veltrane Exact's 0-10 V mapping of "Center Freq" and "Gain".
//
// The curves of filter/shared/curves.h computed in double with Veltrane
// Exact's own 2^x and log10 (filter/exact/kernel.h, filter/exact/elementary.h),
// held at the ends of Veltrane's tables: the pitch at its value for -10 V
// below -10 V (so is a NaN pitch), the level from the formula at every level
// above 0 V (the design holds the gain in [-40, +40] dB), -40 dB at or below
// 0 V. A sample of 1.0 is 10 volts.
#pragma once

#include <cstdint>

#include "filter/shared/curves.h"

namespace veltrane::volts {

// The pitch cap of an instance, set at open: 0.99 x its Nyquist frequency (Hz).
struct PitchCap {
    double hz;
};

inline PitchCap pitch_cap(float nyquist) { return PitchCap{static_cast<double>(nyquist) * 0.99}; }

// Veltrane Exact maps the sample itself; no table position to round first.
inline float pitch_position(float f) { return f; }

// The pitch (Hz) and the level (dB) of one frame's samples (filter/exact/design.cpp).
float pitch_hz(float position, const PitchCap& cap);
float level_db(float g);

// The mapping of count (0 .. batch::max_designs) frames in place, as the two
// above one by one: pitch positions in `hz` to hertz, level samples in `db`
// to decibels (filter/exact/batch.cpp).
void map_batch(const PitchCap& cap, int32_t count, float* hz, float* db);

}  // namespace veltrane::volts

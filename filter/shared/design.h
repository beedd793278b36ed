// filter/shared/design.h - a set of biquad coefficients, and their design. The filter
// types, and which of them are designed, are filter/shared/types.h.
//
// `design` turns a centre frequency (Hz), a bandwidth (octaves) and a gain (dB)
// into the five coefficients of one biquad section for a filter type: the Audio
// EQ Cookbook formulas (bandwidth-in-octaves alpha, shelves of slope 1) with
// sine, cosine, hyperbolic sine and 10^(dB/40) read from the lookup tables, so
// that a design is cheap enough to run every sample. It is a pure function of
// its arguments and the process-wide tables: the instance stores the result.
//
// The same sources build a second module, Veltrane Exact: there `design` is
// the cookbook in double with its own elementary functions (filter/exact/kernel.h),
// and coefficients and filter history are double. The variant this library
// is built as (variant.h: filter/table/variant.h or filter/exact/variant.h,
// whichever folder the library has on its include path) says which: `Real` is
// its storage type, and `design` is its design.
#pragma once

#include <cstdint>

#include "filter/shared/types.h"
#include "variant.h"

namespace veltrane {

using Real = Variant::Real;  // coefficients and filter history

// One biquad section: y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] - b1 y[n-1] - b2 y[n-2].
// The letters are the module's own: a0..a2 are the cookbook's numerator b0..b2
// and b1, b2 its denominator a1, a2, all divided by the cookbook's a0.
struct Coefficients {
    Real a0, a1, a2;  // feed-forward, for x[n], x[n-1], x[n-2]
    Real b1, b2;      // feedback, for y[n-1], y[n-2] (subtracted)
};

// What the design needs of the instance's sample rate.
struct RateFigures {
    float nyquist;        // Hz, sample rate x 0.5
    Real radians_per_hz;  // radians per sample per hertz: 2 pi / sample rate
};

// The coefficients of a designed type (is_designed(type)) for `freq` Hz,
// `bandwidth` octaves and `gain` dB. Frequencies are limited to (0, Nyquist),
// bandwidths to (0, 20] octaves; the bandwidth and the gain are read by the
// types whose rows say so (filter/shared/types.h) only. Must run under the truncating control word, so that table positions
// and roundings go toward zero. A type that is not designed gives all zeros;
// callers keep the coefficients in force instead.
//
// Veltrane Exact: the same limits on the frequency, bandwidths limited to
// [0.000001, 20] octaves as well, gains to [-40, +40] dB (the reach of
// Veltrane's amplitude table; a NaN gain is 0 dB), the bandwidth term of the
// hyperbolic sine to 85 as in Veltrane. Every finite or non-finite control
// then gives finite coefficients. Must run rounding to nearest.
inline Coefficients design(FilterType type, const RateFigures& rate, float freq, float bandwidth,
                           float gain)
{
    return Variant::design(type, rate, freq, bandwidth, gain);
}

}  // namespace veltrane

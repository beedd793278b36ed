// design.h - a set of biquad coefficients, and their design.
//
// `design` turns a centre frequency (Hz), a bandwidth (octaves) and a gain (dB)
// into the five coefficients of one biquad section for a filter type
// (filter/shared/types.h): the Audio EQ Cookbook formulas (bandwidth-in-octaves
// alpha, shelves of slope 1), a pure function of its arguments and, in
// Veltrane, of the process-wide tables it reads; the instance stores the
// result. Veltrane Exact computes the cookbook in double. `Real` (the storage
// type) and `design` are those of the variant this library is built as
// (variant.h: filter/table/ or filter/exact/, whichever folder the library
// has on its include path). (docs/internals.md, The tables; Veltrane Exact's
// design)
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
// `bandwidth` octaves and `gain` dB, each read only by the types whose rows
// say so, held to the limits of filter/shared/limits.h (Veltrane Exact: also
// gains to [-40, +40] dB, the reach of Veltrane's amplitude table, a NaN gain
// 0 dB). A type that is not designed gives all zeros; callers keep the
// coefficients in force instead. Runs under the variant's DesignScope:
// Veltrane the truncating control word, so that table positions and roundings
// go toward zero; Veltrane Exact rounding to nearest. (docs/internals.md,
// Behaviour at the edges)
inline Coefficients design(FilterType type, const RateFigures& rate, float freq, float bandwidth,
                           float gain)
{
    return Variant::design(type, rate, freq, bandwidth, gain);
}

}  // namespace veltrane

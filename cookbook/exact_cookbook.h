// exact_cookbook.h - the Audio EQ Cookbook biquads computed exactly, in double
// with the library's sine, cosine, hyperbolic sine and power: the reference the
// module's table design is measured against, shared by the tool, the tests and
// the benchmarks.
//
// Letters: the cookbook's own. b0, b1, b2 are the numerator and a1, a2 the
// denominator, all divided by the cookbook's a0:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// The module's Coefficients (filter/shared/design.h) hold the same five numbers under
// the opposite letters: its a0, a1, a2 are b0, b1, b2 here, its b1, b2 are a1, a2.
#pragma once

#include <complex>

#include "filter/shared/types.h"

namespace veltrane::cookbook {

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;  // numerator
    double a1 = 0.0, a2 = 0.0;            // denominator (its a0 is 1)
};

// The design of filter type `type` (the designed rows of
// filter/shared/types.h: LP, HP, BP with 0 dB at the centre, Notch, EQ Peak,
// Low Shelf, High Shelf; shelves of slope 1) for `hz` Hz, `octaves` of bandwidth and `db` of gain at `rate`
// samples per second, in the cookbook's bandwidth-in-octaves form of alpha.
// No limits are applied: callers keep hz inside (0, rate / 2) and octaves
// above 0. An alpha that would overflow is held at 1e250, and gains at +-1000
// dB, so that no coefficient is NaN. Custom, and any item index past the
// table, gives H(z) = 1.
Biquad design(FilterType type, double hz, double octaves, double db, double rate);

// H(e^jw) at `hz`.
std::complex<double> response(const Biquad& biquad, double hz, double rate);

}  // namespace veltrane::cookbook

// cookbook.h - the exact Audio EQ Cookbook response of the module's settings,
// in double precision with library sine, cosine, sinh and power: what the
// module would give without its lookup tables.
#pragma once

#include <complex>

#include "cookbook/exact_cookbook.h"
#include "settings.h"

namespace tool {

// Normalised biquad: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
using Biquad = veltrane::cookbook::Biquad;

// The design for one filter type (0-6) from hertz, octaves and decibels, with
// the module's limits on frequency (above 0, below Nyquist) and bandwidth
// (above 0, at most 20 octaves). Shelves have slope 1.
Biquad cookbook_design(int type, double hz, double octaves, double db, double rate);

// What the module designs for constant settings of a designed type: hertz,
// octaves and decibels after the 0-10 V mapping (under that input mode), --q,
// and the limits on frequency and bandwidth.
struct Designed {
    double hz = 0.0, octaves = 0.0, db = 0.0;
};
Designed designed_values(const Settings& settings, double rate);

// The exact response of constant settings: the design of their type, with the
// controls mapped from 0-10 V first under that input mode, or the coefficients
// themselves under "Custom".
Biquad exact_biquad(const Settings& settings, double rate);

// H(e^jw) at `hz`.
std::complex<double> frequency_response(const Biquad& biquad, double hz, double rate);

}  // namespace tool

// filter/shared/curves.h - the 0-10 V curves of "Center Freq" and "Gain", as functions of
// volts, for everything that maps a voltage: Veltrane's table fill
// (filter/table/tables.cpp), Veltrane Exact's mapping (filter/exact/kernel.h) and the
// tool's warnings.
//
// Pitch: 440 x 2^(V - 5) Hz at V volts (one volt an octave, 5 V at 440 Hz).
// Level: 100 x log10(V / 5) dB (5 V is 0 dB), at least -40 dB.
//
// Header only, on <cmath> alone, so that the tool can use it without linking
// the filter. Each curve comes in the forms its users have always evaluated,
// because each form's doubles are part of that user's output: the forms are
// the same curve, rounded differently, and are kept apart on purpose.
#pragma once

#include <cmath>

namespace veltrane::curves {

constexpr double pitch_reference_volts = 5.0;  // the voltage of the reference pitch
constexpr double pitch_reference_hz = 440.0;
constexpr double level_reference_volts = 5.0;  // the voltage of 0 dB
constexpr double level_floor_db = -40.0;       // the lowest level the curve gives

// The pitch of `volts` with 2^x by pow: the pitch table's elements and the
// tool's warnings. (Veltrane Exact's mapping evaluates the same curve with
// its own 2^x: filter/exact/kernel.h.)
inline double pitch_hz_by_pow(double volts)
{
    return std::pow(2.0, volts - pitch_reference_volts) * pitch_reference_hz;
}

// The level, unfloored, of a voltage given as its ratio to the reference, V / 5
// (the caller forms the ratio from what it holds): 100 x
// log10(ratio) in one product, the tool's (Veltrane Exact's mapping evaluates
// the same product with its own log10: filter/exact/kernel.h).
inline double level_db_of_ratio(double ratio)
{
    return 100.0 * std::log10(ratio);
}

// The same level as the level table's elements compute it: log10(ratio) x 20
// x 5, two products, each rounded, which need not give the one product's bits.
inline double level_db_of_ratio_by_table(double ratio)
{
    return std::log10(ratio) * 20.0 * 5.0;
}

}  // namespace veltrane::curves

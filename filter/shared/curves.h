// curves.h - the 0-10 V curves of "Center Freq", "Bandwidth" and "Gain", as
// functions of volts, for everything that maps a voltage: Veltrane's table fill
// (filter/table/tables.cpp), Veltrane Exact's mapping (filter/exact/kernel.h) and the
// tool's warnings.
//
// Pitch: 440 x 2^(V - 5) Hz at V volts (one volt an octave, 5 V at 440 Hz).
// Bandwidth: 22 / (V + 1) - 2 octaves (0 V is 20 octaves, 10 V none).
// Level: 100 x log10(V / 5) dB (5 V is 0 dB), at least -40 dB.
//
// Header only, on <cmath> alone, so that the tool can use it without linking
// the filter. Each curve comes in the forms its users have always evaluated,
// because each form's doubles are part of that user's output: the forms are
// the same curve, rounded differently, and are kept apart on purpose.
// (docs/internals.md, The tables; Veltrane Exact's design)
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

// The bandwidth rule, octaves = 22 / w - 2 with w = V + 1 volts: its terms, for
// the forms below and Veltrane's lanes (filter/table/kernel.h), which compute
// it as the one-frame form does.
constexpr double bandwidth_volts_offset = 1.0;  // w = V + 1
constexpr double bandwidth_numerator = 22.0;    // 22 / w
constexpr double bandwidth_octaves_offset = 2.0;  // - 2
constexpr double bandwidth_widest_octaves = 20.0;  // where w is not positive (and at 0 V)

// The octaves of w = V + 1 volts, in double: the tool's form.
inline double bandwidth_octaves_of_width(double w)
{
    return w > 0.0 ? bandwidth_numerator / w - bandwidth_octaves_offset : bandwidth_widest_octaves;
}

// The voltage whose bandwidth is `octaves`: the rule turned round (the tool
// writes a bandwidth it computed as a pin's voltage).
inline double bandwidth_volts(double octaves)
{
    return bandwidth_numerator / (octaves + bandwidth_octaves_offset) - bandwidth_volts_offset;
}

// The octaves of a "Bandwidth" sample (volts / 10) as the module maps one
// frame: w = 10 b + 1 rounded to float, then 22 / w - 2 rounded to float.
inline float bandwidth_octaves_of_sample(float b)
{
    const auto w = static_cast<float>(10.0 * b + bandwidth_volts_offset);
    return w > 0.0f ? static_cast<float>(bandwidth_numerator / w - bandwidth_octaves_offset)
                    : static_cast<float>(bandwidth_widest_octaves);
}

}  // namespace veltrane::curves

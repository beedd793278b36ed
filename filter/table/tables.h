// tables.h - the process-wide lookup tables of coefficient design.
//
// Sine, cosine, hyperbolic sine, decibels to amplitude, pitch voltage to hertz
// and level voltage to decibels, read by linear interpolation. Filled once, by
// the first open in the process, and never written again; none depends on an
// instance (each caps what it reads of the pitch table at its own
// 0.99 x Nyquist, filter/table/volts.h). (docs/internals.md, The tables)
#pragma once

#include <cstdint>

namespace veltrane {

// Element i: 440 * 2^((i - 5000) * 0.002 - 5) Hz, uncapped (readers cap it at
// their instance's 0.99 x Nyquist, filter/table/volts.h). Pitch voltage (i - 5000) / 500 V:
// 500 entries a volt, element 5000 is 0 V.
constexpr int32_t volts_to_hz_length = 11000;
constexpr int32_t volts_to_hz_zero_volts = 5000;  // the element of 0 V (0.5 V a volt: 13.75 Hz)
// Element i: max(-40, 100 * log10(i * 0.002)) dB; level voltage i / 100 V.
constexpr int32_t level_to_db_length = 1000;
// Element i: sin(i / 100), 0 to 4.70 rad.
constexpr int32_t sine_length = 471;
// Two more elements, sin(4.71) and sin(4.72), continue the sine rule so that the
// cosine read near the Nyquist frequency (positions up to 471.24) stays in bounds.
constexpr int32_t sine_guard_length = 2;
// Element i: sinh(i / 10), 0 to 86.9.
constexpr int32_t sinh_length = 870;
// Element i: 10^((i - 400) / 400), the amplitude A of a gain of (i - 400) / 10 dB.
constexpr int32_t db_to_a_length = 800;
constexpr int32_t db_to_a_zero_db = 400;  // the element of 0 dB (A = 1)

extern float volts_to_hz_table[volts_to_hz_length];
extern float level_to_db_table[level_to_db_length];
extern float sine_table[sine_length + sine_guard_length];
extern float sinh_table[sinh_length];
extern float db_to_a_table[db_to_a_length];

// The segments of the sine, hyperbolic-sine and amplitude tables in double,
// for the SIMD units that load a segment's two values at once
// (filter/table/kernel.h): element 2i is table[i], element 2i + 1 is
// table[i + 1] - table[i], the difference the reads compute, which is exact in
// double for every segment (tests/filter/tables_test.cpp checks each), so it
// is the same whatever the rounding. Filled with the tables.
extern double sine_segments[2 * (sine_length + sine_guard_length - 1)];
extern double sinh_segments[2 * (sinh_length - 1)];
extern double db_to_a_segments[2 * (db_to_a_length - 1)];

// The segments of `table`, or null for a table that has none.
inline const double* segments_of(const float* table)
{
    if (table == sine_table)
        return sine_segments;
    if (table == sinh_table)
        return sinh_segments;
    if (table == db_to_a_table)
        return db_to_a_segments;
    return nullptr;
}

// Fixed scales, and constants computed once at library load from the
// single-precision pi 3.14159274.
constexpr float sine_table_scale = 100.0f;   // entries per radian
constexpr float sinh_table_scale = 10.0f;    // entries per unit of argument
extern const float sinh_argument_limit;      // 85: the sinh read stays below element 852
extern const float two_pi;
extern const float cosine_index_offset;      // a quarter turn in sine_table positions
extern const float half_ln2;

// Fills the five tables the first time it is called in the process, in the
// rounding mode in force then (that of the first open); every later call, on
// any thread, waits until they are filled and writes nothing.
void fill_tables_once();

#if defined(VELTRANE_CHECKED_TABLES)
// Checked builds (the fuzz targets and their regression replays): every table
// read proves that it reads two elements of one of the five tables, and stops
// the program with a report otherwise. Release builds carry no such check.
[[noreturn]] void table_read_out_of_bounds(const float* table, int32_t index);
int32_t table_length(const float* table);  // elements of a known table, else 0
inline void check_table_read(const float* table, int32_t index)
{
    if (index < 0 || index > table_length(table) - 2)
        table_read_out_of_bounds(table, index);
}
#define VELTRANE_CHECK_TABLE_READ(table, index) ::veltrane::check_table_read((table), (index))
#else
#define VELTRANE_CHECK_TABLE_READ(table, index) static_cast<void>(0)
#endif

// A place between two table elements: `index` and `index + 1`, and the fraction
// of the way from the first to the second (negative or above 1 extrapolates the
// segment).
struct TablePosition {
    int32_t index;
    float frac;
};

// lo + (hi - lo) * frac between two elements, evaluated in double and rounded
// once. Every table read comes down to this one.
inline float interpolate(float lo, float hi, float frac)
{
    const double low = lo;
    return static_cast<float>(low + (static_cast<double>(hi) - low) * frac);
}

// table[index] + (table[index + 1] - table[index]) * frac.
inline float read_segment(const float* table, TablePosition at)
{
    VELTRANE_CHECK_TABLE_READ(table, at.index);
    return interpolate(table[at.index], table[at.index + 1], at.frac);
}

// The unchecked read, for positions that the caller's limits keep in bounds
// (the design's sine, cosine, hyperbolic-sine and amplitude reads): i = position
// truncated toward zero (under the truncating word), frac = position - i, and
// the caller keeps 0 <= i <= length - 2. See clamped_read for positions made
// from pin samples, which can be anything.
inline float interpolated_read(const float* table, float position)
{
    const auto i = static_cast<int32_t>(position);
    return read_segment(table, {i, static_cast<float>(static_cast<double>(position) - i)});
}

// The position of a pin-made table position clamped into a table of `length`
// elements: the fraction is taken first and kept, then the index is clamped to
// [0, length - 2], so the two end segments extrapolate. A NaN position, and
// positions beyond the 32-bit integer range (floats that large have no
// fraction), get in-bounds indices: NaN and the far negative side read element
// 0, the far positive side element length - 2, all with fraction 0.
inline TablePosition clamped_position(float position, int32_t length)
{
    const int32_t max_index = length - 2;
    if (!(position == position))
        return {0, 0.0f};
    if (position >= 2147483648.0f)
        return {max_index, 0.0f};
    if (position < -2147483648.0f)
        return {0, 0.0f};
    int32_t i = static_cast<int32_t>(position);
    const auto frac = static_cast<float>(static_cast<double>(position) - i);
    if (i > max_index)
        i = max_index;
    else if (i < 0)
        i = 0;
    return {i, frac};
}

// The clamped read, for positions made from pin samples (the 0-10 V pitch and
// level mappings): in bounds for every float. See interpolated_read for
// positions already known to be in bounds.
inline float clamped_read(const float* table, int32_t length, float position)
{
    return read_segment(table, clamped_position(position, length));
}

}  // namespace veltrane

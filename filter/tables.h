// tables.h - the process-wide lookup tables of coefficient design.
//
// Sine, cosine, hyperbolic sine, decibels to amplitude, pitch voltage to hertz
// and level voltage to decibels are read from these tables by linear
// interpolation, so that a redesign is cheap enough to run every sample. They
// hold zeros until the first open; every open fills all of them again (the
// values only change with the cap of the pitch table, which follows the
// opening instance's Nyquist frequency).
#pragma once

#include <cstdint>

namespace veltrane {

// Element i: 440 * 2^((i - 5000) * 0.002 - 5) Hz, capped below 0.99 x Nyquist.
// Pitch voltage (i - 5000) / 500 V: 500 entries a volt, element 5000 is 0 V.
constexpr int32_t volts_to_hz_length = 11000;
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

extern float volts_to_hz_table[volts_to_hz_length];
extern float level_to_db_table[level_to_db_length];
extern float sine_table[sine_length + sine_guard_length];
extern float sinh_table[sinh_length];
extern float db_to_a_table[db_to_a_length];

// Fixed scales, and constants computed once at library load from the
// single-precision pi 3.14159274.
constexpr float sine_table_scale = 100.0f;   // entries per radian
constexpr float sinh_table_scale = 10.0f;    // entries per unit of argument
extern const float sinh_argument_limit;      // 85: the sinh read stays below element 852
extern const float two_pi;
extern const float cosine_index_offset;      // a quarter turn in sine_table positions
extern const float half_ln2;

// Fills all five tables in the rounding mode in force; `nyquist` (Hz) sets the
// cap of volts_to_hz_table.
void fill_tables(float nyquist);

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

// table[i] + (table[i+1] - table[i]) * frac with i = position truncated toward
// zero (under the truncating word) and frac = position - i. The caller keeps
// 0 <= i <= length - 2.
inline float interpolated_read(const float* table, float position)
{
    const auto i = static_cast<int32_t>(position);
    VELTRANE_CHECK_TABLE_READ(table, i);
    const auto frac = static_cast<float>(static_cast<double>(position) - i);
    const double lo = table[i];
    return static_cast<float>(lo + (static_cast<double>(table[i + 1]) - lo) * frac);
}

}  // namespace veltrane

/*
 * Computes each lookup table from its closed formula in double and rounds once to float on
 * storing, so interpolation error is not added to accumulated error. Only the pitch table depends
 * on the argument. Writes take no lock, so callers must keep readers away during a fill.
 */
#include "tables.h"

#include <cmath>

namespace veltrane {

float volts_to_hz_table[volts_to_hz_length];
float level_to_db_table[level_to_db_length];
float sine_table[sine_length + sine_guard_length];
float sinh_table[sinh_length];
float db_to_a_table[db_to_a_length];

namespace {
constexpr float single_pi = 3.14159274f;
}

const float sinh_argument_limit = static_cast<float>(870.0 / sinh_table_scale - 2.0);
const float two_pi = static_cast<float>(static_cast<double>(single_pi) * 2.0);
// About 157.08 positions: cos(x) is read as sin(x + pi/2).
const float cosine_index_offset =
    static_cast<float>(static_cast<double>(single_pi) * 0.5 * sine_table_scale);
const float half_ln2 = static_cast<float>(std::log(2.0) * 0.5);

void fill_tables(float nyquist)
{
    const double cap = static_cast<double>(nyquist) * 0.99f;
    for (int32_t i = 0; i < volts_to_hz_length; ++i) {
        const double x = (i - 5000) * 0.002 - 5.0;
        const auto d = static_cast<float>(std::pow(2.0, x) * 440.0);
        // Compared in double before rounding; an element equal to the cap takes the cap.
        volts_to_hz_table[i] = cap > d ? d : static_cast<float>(cap);
    }

    // Set apart because log10(0) is a pole.
    level_to_db_table[0] = -40.0f;
    for (int32_t i = 1; i < level_to_db_length; ++i) {
        const auto c = static_cast<float>(std::log10(i * 0.002) * 20.0 * 5.0);
        // Elements up to 199 sit on the floor; element 200 is about -39.79.
        level_to_db_table[i] = c > -40.0f ? c : -40.0f;
    }

    // Position 471.24 interpolates elements 471 and 472, both guards.
    for (int32_t i = 0; i < sine_length + sine_guard_length; ++i)
        sine_table[i] = static_cast<float>(std::sin(i / static_cast<double>(sine_table_scale)));

    for (int32_t i = 0; i < sinh_length; ++i)
        sinh_table[i] = static_cast<float>(std::sinh(i / static_cast<double>(sinh_table_scale)));

    for (int32_t i = 0; i < db_to_a_length; ++i)
        db_to_a_table[i] = static_cast<float>(std::pow(10.0, (i - 400) * 0.0025));
}

}  // namespace veltrane

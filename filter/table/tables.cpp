/*
 * Computes the lookup tables once per process and derives the double-precision segment arrays from
 * them. fill_tables_once is the way in: it runs fill_tables, which evaluates each curve in double,
 * narrows it to float and then has fill_segments build value-and-difference pairs from the
 * finished floats. Until that call has returned, the arrays hold only zeros, so it must come
 * before any read.
 */
#include "filter/table/tables.h"

#include <cmath>
#if defined(VELTRANE_CHECKED_TABLES)
#include <cstdio>
#include <cstdlib>
#endif

#include "filter/shared/curves.h"

namespace veltrane {

float volts_to_hz_table[volts_to_hz_length];
float level_to_db_table[level_to_db_length];
float sine_table[sine_length + sine_guard_length];
float sinh_table[sinh_length];
float db_to_a_table[db_to_a_length];
double sine_segments[2 * (sine_length + sine_guard_length - 1)];
double sinh_segments[2 * (sinh_length - 1)];
double db_to_a_segments[2 * (db_to_a_length - 1)];

namespace {
constexpr float single_pi = 3.14159274f;
}

// 870 / 10 - 2 = 85, which lands on position 850 and leaves spare elements above the pair it
// reads.
const float sinh_argument_limit =
    static_cast<float>(static_cast<double>(sinh_length) / sinh_table_scale - 2.0);
const float two_pi = static_cast<float>(static_cast<double>(single_pi) * 2.0);
// About 157.08 positions: cos(x) is read as sin(x + pi / 2), so the offset is added after scaling
// x by 100.
const float cosine_index_offset =
    static_cast<float>(static_cast<double>(single_pi) * 0.5 * sine_table_scale);
const float half_ln2 = static_cast<float>(std::log(2.0) * 0.5);

#if defined(VELTRANE_CHECKED_TABLES)
int32_t table_length(const float* table)
{
    if (table == volts_to_hz_table)
        return volts_to_hz_length;
    if (table == level_to_db_table)
        return level_to_db_length;
    if (table == sine_table)
        return sine_length + sine_guard_length;
    if (table == sinh_table)
        return sinh_length;
    if (table == db_to_a_table)
        return db_to_a_length;
    // With length 0, check_table_read's upper bound is -2, so every index into an unknown table is
    // reported.
    return 0;
}

void table_read_out_of_bounds(const float* table, int32_t index)
{
    std::fprintf(stderr, "table read out of bounds: elements %d and %d of a table of %d\n",
                 static_cast<int>(index), static_cast<int>(index) + 1,
                 static_cast<int>(table_length(table)));
    std::fflush(stderr);
    std::abort();
}
#endif

namespace {

// Each segment's first value and its difference (exact) of a table of
// `length` elements.
void fill_segments(const float* table, int32_t length, double* segments)
{
    // N elements make N - 1 segments: the last element only ends a segment.
    for (int32_t i = 0; i + 1 < length; ++i) {
        segments[2 * i] = table[i];
        segments[2 * i + 1] = static_cast<double>(table[i + 1]) - static_cast<double>(table[i]);
    }
}

void fill_tables()
{
    // The curves of filter/shared/curves.h; element i of the pitch table is (i - 5000) / 500
    // V, element i of the level table has the ratio V / 5 = i / 500.
    for (int32_t i = 0; i < volts_to_hz_length; ++i) {
        const double volts = (i - volts_to_hz_zero_volts) * 0.002;
        volts_to_hz_table[i] = static_cast<float>(curves::pitch_hz_by_pow(volts));
    }

    constexpr auto floor_db = static_cast<float>(curves::level_floor_db);
    // Ratio 0 has no finite logarithm, so the floor is stored directly and the loop starts at 1.
    level_to_db_table[0] = floor_db;
    for (int32_t i = 1; i < level_to_db_length; ++i) {
        const auto c = static_cast<float>(curves::level_db_of_ratio_by_table(i * 0.002));
        level_to_db_table[i] = c > floor_db ? c : floor_db;
    }

    for (int32_t i = 0; i < sine_length + sine_guard_length; ++i)
        sine_table[i] = static_cast<float>(std::sin(i / static_cast<double>(sine_table_scale)));

    for (int32_t i = 0; i < sinh_length; ++i)
        sinh_table[i] = static_cast<float>(std::sinh(i / static_cast<double>(sinh_table_scale)));

    // Element 480 is 10^(80 * 0.0025) = 10^0.2, about 1.585, the amplitude for 8 dB.
    for (int32_t i = 0; i < db_to_a_length; ++i)
        db_to_a_table[i] = static_cast<float>(std::pow(10.0, (i - db_to_a_zero_db) * 0.0025));

    // These must follow the loops above, since they read the stored floats.
    fill_segments(sine_table, sine_length + sine_guard_length, sine_segments);
    fill_segments(sinh_table, sinh_length, sinh_segments);
    fill_segments(db_to_a_table, db_to_a_length, db_to_a_segments);
}

}  // namespace

void fill_tables_once()
{
    // The language's thread-safe initialisation: the first caller fills, any
    // other waits for it; afterwards a call costs one load.
    static const bool filled = (fill_tables(), true);
    static_cast<void>(filled);
}

}  // namespace veltrane

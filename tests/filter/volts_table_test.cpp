// Veltrane's 0-10 V mapping as the routines read it from the pitch and level
// tables: positions, indices and fractions, the rounding of the position, and
// each instance's own pitch cap. Veltrane only (Veltrane Exact's curves:
// exact_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "filter/table/tables.h"
#include "rig.h"

namespace veltrane::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// --- 0-10 V mapping ----------------------------------------------------------

float read_table(const float* table, int index, float frac)
{
    fp_control::TruncatingScope scope;
    const double lo = table[index];
    return static_cast<float>((static_cast<double>(table[index + 1]) - lo) * frac + lo);
}

float octaves_for(float b)
{
    fp_control::TruncatingScope scope;
    const float w = static_cast<float>(10.0 * b + 1.0);
    return w > 0 ? static_cast<float>(22.0 / w - 2.0) : 20.0f;
}

TEST(VoltsTableRead, PositionsIndicesAndFractions)
{
    // At 192 kHz the top of the pitch table is uncapped, so that elements 10998
    // and 10999 differ.
    const float between_f = -1.00005f;  // position -0.2497..., exactly representable
    const float between_frac = static_cast<float>(5000.0 * between_f + 5000.0);
    const float top_f = 1.199951171875f;  // position 10999.755859375
    const float below_one = std::nextafter(1.0f, 0.0f);
    struct Case {
        const char* name;
        float f, b, g;
        int hz_index;
        float hz_frac;
        int wrong_hz_index;  // -1: none
        int db_index;        // -1: -40 dB without the table
        float db_frac;
    };
    const Case cases[] = {
        {"f -1", -1.0f, 0.3f, 0.5f, 0, 0, 1, 500, 0},
        {"f 0", 0.0f, 0.3f, 0.5f, 5000, 0, -1, 500, 0},
        {"f 0.5", 0.5f, 0.3f, 0.5f, 7500, 0, -1, 500, 0},
        {"f 1.2 reads 10998, not 10999", 1.2f, 0.3f, 0.5f, 10998, 0, 10999, 500, 0},
        {"f between -1 and 0 extrapolates", between_f, 0.3f, 0.5f, 0, between_frac, -1, 500, 0},
        {"f -1.5", -1.5f, 0.3f, 0.5f, 0, 0, 1, 500, 0},
        {"f near 1.2 keeps its fraction", top_f, 0.3f, 0.5f, 10998, 0.755859375f, 10999, 500, 0},
        {"f NaN", nan, 0.3f, 0.5f, 0, 0, 1, 500, 0},
        {"f +inf", inf, 0.3f, 0.5f, 10998, 0, 10999, 500, 0},
        {"f -inf", -inf, 0.3f, 0.5f, 0, 0, 1, 500, 0},
        {"f 1e30", 1e30f, 0.3f, 0.5f, 10998, 0, 10999, 500, 0},
        {"f -1e30", -1e30f, 0.3f, 0.5f, 0, 0, 1, 500, 0},
        {"f position 2e9", 4e5f, 0.3f, 0.5f, 10998, 0, -1, 500, 0},
        {"f position 2.5e9", 5e5f, 0.3f, 0.5f, 10998, 0, -1, 500, 0},
        {"b 0", 0.5f, 0.0f, 0.5f, 7500, 0, -1, 500, 0},
        {"b 0.1", 0.5f, 0.1f, 0.5f, 7500, 0, -1, 500, 0},
        {"b 1.0", 0.5f, 1.0f, 0.5f, 7500, 0, -1, 500, 0},
        {"b -0.05", 0.5f, -0.05f, 0.5f, 7500, 0, -1, 500, 0},
        {"b -0.2", 0.5f, -0.2f, 0.5f, 7500, 0, -1, 500, 0},
        {"b NaN", 0.5f, nan, 0.5f, 7500, 0, -1, 500, 0},
        {"b inf", 0.5f, inf, 0.5f, 7500, 0, -1, 500, 0},
        {"g 0", 0.5f, 0.3f, 0.0f, 7500, 0, -1, -1, 0},
        {"g -0.3", 0.5f, 0.3f, -0.3f, 7500, 0, -1, -1, 0},
        {"g 0.25", 0.5f, 0.3f, 0.25f, 7500, 0, -1, 250, 0},
        {"g 1.0 reads 998, not 999", 0.5f, 0.3f, 1.0f, 7500, 0, -1, 998, 0},
        {"g just below 1.0", 0.5f, 0.3f, below_one, 7500, 0, -1, 998, 0.99993896484375f},
        {"g NaN", 0.5f, 0.3f, nan, 7500, 0, -1, -1, 0},
        {"g +inf", 0.5f, 0.3f, inf, 7500, 0, -1, 998, 0},
        {"g 1e30", 0.5f, 0.3f, 1e30f, 7500, 0, -1, 998, 0},
        {"g position 3e9", 0.5f, 0.3f, 3e6f, 7500, 0, -1, 998, 0},
    };
    Rig opened(192000.0f);  // the control words exist from the first open on
    const struct {
        float b;
        float octaves;
    } named_widths[] = {{0.0f, 20}, {0.1f, 9}, {1.0f, 0}, {-0.2f, 20}};
    for (const auto& w : named_widths)
        EXPECT_EQ(octaves_for(w.b), w.octaves) << "b " << w.b;
    EXPECT_NEAR(octaves_for(-0.05f), 42, 1e-5);

    // Band-pass tells the frequency elements apart, even the lowest ones, whose
    // cosine reads the same: its alpha grows with the sine. EQ Peak tells the
    // gains apart. Each case runs under both.
    const int32_t types[] = {2, 4};
    {
        Rig rig(192000.0f, 8);
        rig.m.m_filter_type = 2;
        ASSERT_FALSE(same_bits(designed(rig.m, volts_to_hz_table[0], 3.5f, 0.0f),
                               designed(rig.m, volts_to_hz_table[1], 3.5f, 0.0f)));
        ASSERT_NE(volts_to_hz_table[10998], volts_to_hz_table[10999]);
    }
    for (const NamedRoutine& r : {designing_routines[1], designing_routines[3]}) {
      for (int32_t type : types) {
        Rig rig(192000.0f, 8);
        rig.m.m_filter_type = type;
        for (const Case& c : cases) {
            const std::string name =
                std::string(r.name) + " type " + std::to_string(type) + ": " + c.name;
            rig.m.m_last_filter_type = -1;  // force the update, NaN samples included
            rig.set_controls(c.f, c.b, c.g);
            rig.input = noise(8, 5);
            rig.bind();
            rig.run(r.routine, 0, 8);
            const float hz = read_table(volts_to_hz_table, c.hz_index, c.hz_frac);
            const float db =
                c.db_index < 0 ? -40.0f : read_table(level_to_db_table, c.db_index, c.db_frac);
            const float octaves = octaves_for(c.b);
            EXPECT_TRUE(same_bits(coeffs_of(rig.m), designed(rig.m, hz, octaves, db)))
                << name << ": expected " << hz << " Hz " << octaves << " oct " << db << " dB";
            if (c.wrong_hz_index >= 0 && type == 2) {
                const float wrong = volts_to_hz_table[c.wrong_hz_index];
                EXPECT_FALSE(same_bits(coeffs_of(rig.m), designed(rig.m, wrong, octaves, db)))
                    << name;
            }
            for (float y : rig.output)
                EXPECT_TRUE(std::isfinite(y)) << name;
        }
      }
    }
    EXPECT_LT(read_table(volts_to_hz_table, 0, between_frac), volts_to_hz_table[0]);
}

// Economy rounds the frequency position to nearest before it loads the
// truncating word; Fast rounds it under that word.
TEST(VoltsTableRead, PositionRoundingEconomyVersusFast)
{
    const float f = 0.95f;  // 5000 f + 5000 = 9749.99994...
    struct Case {
        const char* name;
        Routine routine;
        int index;
        float frac;
    };
    const Case cases[] = {
        {"economy_volts", &Module::process_economy_volts, 9750, 0.0f},
        {"fast_volts", &Module::process_fast_volts, 9749, 0.9990234375f},
    };
    for (const Case& c : cases) {
        Rig rig(44100.0f, 4);
        rig.m.m_filter_type = 0;
        rig.set_controls(f, 0.3f, 0.5f);
        rig.run(c.routine, 0, 4);
        const float hz = read_table(volts_to_hz_table, c.index, c.frac);
        EXPECT_TRUE(same_bits(coeffs_of(rig.m), designed(rig.m, hz, octaves_for(0.3f), 0.0f)))
            << c.name;
    }
}

// Each instance reads the pitch table capped at its own 0.99 x Nyquist,
// whatever the rates of the instances opened after it.
TEST(VoltsTableRead, EachInstanceCapsThePitchAtItsOwnNyquist)
{
    Rig low(44100.0f, 16);
    Rig high(192000.0f, 16);
    const float low_cap = static_cast<float>(22050.0 * 0.99f);
    const float high_top = read_table(volts_to_hz_table, 10998, 0.0f);  // uncapped at 192 kHz
    ASSERT_GT(high_top, low.m.m_nyquist);
    for (Routine r : {&Module::process_economy_volts, &Module::process_fast_volts}) {
        for (int32_t type : designed_items()) {
            for (Rig* rig : {&low, &high}) {
                rig->m.m_filter_type = type;
                rig->m.m_last_filter_type = -1;
                rig->set_controls(1.2f, 0.3f, 0.5f);
                rig->input = noise(16, 8);
                rig->bind();
                rig->run(r, 0, 16);
                const float hz = rig == &low ? low_cap : high_top;
                EXPECT_TRUE(same_bits(coeffs_of(rig->m), designed(rig->m, hz, octaves_for(0.3f), 0)))
                    << "type " << type << " at " << rig->m.m_sample_rate;
                for (float y : rig->output)
                    EXPECT_TRUE(std::isfinite(y)) << "type " << type;
            }
        }
    }
}

}  // namespace
}  // namespace veltrane::test

// The five lookup tables, the constants and the two floating-point control
// words as open leaves them.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "filter/tables.h"
#include "rig.h"


namespace veltrane::test {
namespace {

TEST(Constants, HaveTheirValues)
{
    EXPECT_EQ(sine_table_scale, 100.0f);
    EXPECT_EQ(sinh_table_scale, 10.0f);
    EXPECT_EQ(sinh_argument_limit, 85.0f);
    const float pi = 3.14159274f;
    EXPECT_EQ(two_pi, pi * 2.0f);
    EXPECT_EQ(cosine_index_offset, static_cast<float>(static_cast<double>(pi) * 50.0));
    EXPECT_EQ(half_ln2, static_cast<float>(0.69314718055994530942 / 2.0));
}

TEST(Tables, NamedElements)
{
    Rig rig(44100.0f);
    struct Case {
        const char* name;
        float actual;
        double expected;
        double tolerance;  // 0: bit for bit
    };
    const Case cases[] = {
        {"level 0", level_to_db_table[0], -40.0, 0},
        {"level 199", level_to_db_table[199], -40.0, 0},
        {"level 500", level_to_db_table[500], 0.0, 0},
        {"level 999", level_to_db_table[999], static_cast<float>(100.0 * std::log10(1.998)), 0},
        {"sine 0", sine_table[0], 0.0, 0},
        {"sine 157", sine_table[157], 1.0, 1e-6},
        {"sine 314", sine_table[314], static_cast<float>(std::sin(3.14)), 0},
        {"sine 470", sine_table[470], static_cast<float>(std::sin(4.70)), 0},
        {"sine guard 471", sine_table[471], static_cast<float>(std::sin(4.71)), 0},
        {"sine guard 472", sine_table[472], static_cast<float>(std::sin(4.72)), 0},
        {"sinh 0", sinh_table[0], 0.0, 0},
        {"sinh 10", sinh_table[10], static_cast<float>(std::sinh(1.0)), 0},
        {"sinh 850", sinh_table[850], static_cast<float>(std::sinh(85.0)), 0},
        {"db_to_a 0", db_to_a_table[0], 0.1f, 0},
        {"db_to_a 400", db_to_a_table[400], 1.0, 0},
        {"db_to_a 799", db_to_a_table[799], static_cast<float>(std::pow(10.0, 399.0 / 400.0)), 0},
        {"pitch 0", volts_to_hz_table[0], 440.0 / 32768.0, 0},
        {"pitch 5000", volts_to_hz_table[5000], 440.0 / 32.0, 0},
    };
    for (const Case& c : cases) {
        if (c.tolerance == 0)
            EXPECT_EQ(c.actual, static_cast<float>(c.expected)) << c.name;
        else
            EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.name;
    }
    EXPECT_GT(level_to_db_table[200], -40.0f);
    EXPECT_GT(level_to_db_table[999], 30.0f);
    EXPECT_GT(sine_table[314], 0.0f);
    EXPECT_GT(sine_table[470], -1.0f);
    EXPECT_NEAR(sinh_table[850], 4.11e36, 0.01e36);
    EXPECT_LT(db_to_a_table[799], 10.0f);
}

TEST(Tables, LevelFloorEndsAtElement200)
{
    Rig rig;
    for (int i = 0; i < level_to_db_length; ++i) {
        if (i < 200)
            EXPECT_EQ(level_to_db_table[i], -40.0f) << "element " << i;
        else
            EXPECT_GT(level_to_db_table[i], -40.0f) << "element " << i;
    }
}

// The pitch table doubles every 500 elements until it reaches 0.99 x the
// Nyquist frequency of the instance opened last; from there on it holds the cap.
void expect_pitch_table_capped_at(double nyquist)
{
    const double cap = nyquist * static_cast<double>(0.99f);
    bool capped = false;
    for (int i = 0; i < volts_to_hz_length; ++i) {
        const float uncapped =
            static_cast<float>(440.0 * std::pow(2.0, (i - 5000) * 0.002 - 5.0));
        if (!capped && !(cap > uncapped))
            capped = true;
        const float expected = capped ? static_cast<float>(cap) : uncapped;
        ASSERT_EQ(volts_to_hz_table[i], expected) << "element " << i << " nyquist " << nyquist;
        ASSERT_LT(volts_to_hz_table[i], cap) << "element " << i;
    }
    for (int k = -10; 5000 + 500 * k < volts_to_hz_length; ++k) {
        const double octave = 440.0 * std::pow(2.0, k - 5);
        if (octave < cap) {
            EXPECT_EQ(volts_to_hz_table[5000 + 500 * k], static_cast<float>(octave)) << "k " << k;
        }
    }
}

TEST(Tables, PitchCapFollowsTheInstanceOpenedLast)
{
    Rig low(44100.0f);
    expect_pitch_table_capped_at(22050.0);
    EXPECT_EQ(volts_to_hz_table[10999], static_cast<float>(22050.0 * 0.99f));

    const std::vector<float> level(level_to_db_table, level_to_db_table + level_to_db_length);
    const std::vector<float> sine(sine_table, sine_table + sine_length + sine_guard_length);
    const std::vector<float> sinh(sinh_table, sinh_table + sinh_length);
    const std::vector<float> amp(db_to_a_table, db_to_a_table + db_to_a_length);

    Rig high(96000.0f);
    expect_pitch_table_capped_at(48000.0);
    EXPECT_EQ(volts_to_hz_table[10500], 28160.0f);  // was capped at 44100 Hz
    EXPECT_EQ(low.m.m_nyquist, 22050.0f);
    EXPECT_EQ(high.m.m_nyquist, 48000.0f);
    EXPECT_EQ(level, std::vector<float>(level_to_db_table, level_to_db_table + level_to_db_length));
    EXPECT_EQ(sine, std::vector<float>(sine_table, sine_table + sine_length + sine_guard_length));
    EXPECT_EQ(sinh, std::vector<float>(sinh_table, sinh_table + sinh_length));
    EXPECT_EQ(amp, std::vector<float>(db_to_a_table, db_to_a_table + db_to_a_length));
}

TEST(Open, SampleRateFigures)
{
    Rig rig(48000.0f);
    EXPECT_EQ(rig.m.m_sample_rate, 48000.0f);
    EXPECT_EQ(rig.m.m_nyquist, 24000.0f);
    EXPECT_EQ(rig.m.m_radians_per_hz, two_pi / 48000.0f);
}

#if defined(__x86_64__) || defined(__i386__)
// A host that leaves exceptions unmasked and a 53-bit x87 precision: open masks
// all six, keeps precision and rounding, and derives the truncating word.
TEST(ControlWords, OpenMasksExceptionsAndDerivesTheTruncatingWord)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    const uint32_t mxcsr_before = _mm_getcsr();
    host_fp::set_x87_word(0x0260);  // 53-bit precision, all exceptions unmasked
    // Invalid operation, zero divide and overflow unmasked in SSE as well.
    _mm_setcsr((mxcsr_before & ~0x1F80u) | 0x1900u);
    Rig rig;
    const uint16_t x87 = host_fp::x87_word();
    const uint32_t mxcsr = host_fp::mxcsr();
    host_fp::set_x87_word(0x037F);
    _mm_setcsr(mxcsr_before);

    EXPECT_EQ(fp_control::saved_control_word, 0x027F);
    EXPECT_EQ(x87, fp_control::saved_control_word);
    EXPECT_EQ(fp_control::truncating_control_word, fp_control::saved_control_word | 0x0C3F);
    EXPECT_EQ(mxcsr & 0x1F80u, 0x1F80u);
    EXPECT_EQ(mxcsr_control(mxcsr), mxcsr_control(fp_control::saved_mxcsr));
    EXPECT_EQ(mxcsr_control(fp_control::truncating_mxcsr),
              mxcsr_control(fp_control::saved_mxcsr) | 0x7F80u);

    Rig normal;  // a host with the default words again
    EXPECT_EQ(fp_control::saved_control_word, 0x037F);
    EXPECT_EQ(fp_control::truncating_control_word, 0x0F7F);
}
#endif

TEST(ControlWords, ExceptionsStayMaskedAfterOpen)
{
    Rig rig;
    volatile float zero = 0.0f;
    volatile float big = 3e38f;
    // None of these traps.
    const float results[] = {1.0f / zero, zero / zero, big * big, 1e-38f * 1e-10f};
    EXPECT_TRUE(std::isinf(results[0]));
    EXPECT_TRUE(std::isnan(results[1]));
    EXPECT_TRUE(std::isinf(results[2]));
    EXPECT_EQ(host_fp::x87_word(), fp_control::saved_control_word);
    EXPECT_EQ(mxcsr_control(host_fp::mxcsr()), mxcsr_control(fp_control::saved_mxcsr));
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(ControlWords, TruncatingScopeRoundsTowardZeroThenRestores)
{
    Rig rig;
    volatile double third = 1.0 / 3.0;
    volatile double minus_third = -1.0 / 3.0;
    float up, down;
    {
        fp_control::TruncatingScope scope;
        EXPECT_EQ(host_fp::x87_word(), fp_control::truncating_control_word);
        EXPECT_EQ(mxcsr_control(host_fp::mxcsr()),
                  mxcsr_control(fp_control::truncating_mxcsr));
        up = static_cast<float>(third);
        down = static_cast<float>(minus_third);
    }
    EXPECT_LT(static_cast<double>(up), 1.0 / 3.0);
    EXPECT_GT(static_cast<double>(down), -1.0 / 3.0);
    EXPECT_EQ(host_fp::x87_word(), fp_control::saved_control_word);
    EXPECT_EQ(mxcsr_control(host_fp::mxcsr()), mxcsr_control(fp_control::saved_mxcsr));
}

}  // namespace
}  // namespace veltrane::test

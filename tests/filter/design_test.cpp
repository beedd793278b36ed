// The design against the exact cookbook, its structure, its input
// limits, and what it does where the tables end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cookbook.h"
#include "filter/table/tables.h"
#include "rig.h"

namespace veltrane::test {
namespace {

// Designs coefficients through a module held in a rig and compares them with double-precision
// references, with relations between the five fields, or bit for bit with a second design. A test
// writes the filter type straight into the module and then asks for a frequency, a bandwidth in
// octaves and a gain in dB, so the type set last governs each design that follows. The Design
// tests cover ordinary settings and limited inputs; the DesignEdges tests rebuild table positions
// by hand to check the ends of the cosine and amplitude tables and the limits on the sample rate.
constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// The tolerance is absolute and the same for all five fields; a caller whose coefficients grow
// large has to scale it first. The checks are EXPECT, so one bad design reports each field that is
// off.
void expect_near_cookbook(const Coeffs& got, const ExactCoeffs& want, double tolerance,
                          const std::string& name)
{
    EXPECT_NEAR(got.a0, want.a0, tolerance) << name << " a0";
    EXPECT_NEAR(got.a1, want.a1, tolerance) << name << " a1";
    EXPECT_NEAR(got.a2, want.a2, tolerance) << name << " a2";
    EXPECT_NEAR(got.b1, want.b1, tolerance) << name << " b1";
    EXPECT_NEAR(got.b2, want.b2, tolerance) << name << " b2";
}

TEST(Design, OpenDesignMatchesTheCookbook)
{
    // No frequency, bandwidth, gain or rate is given: opening alone has to yield 1000 Hz, 3
    // octaves, 0 dB at 44100. The type is stored before on_open because that call makes the design
    // being read.
    for (int32_t type : designed_items()) {
        ProbeModule m(nullptr);
        m.m_filter_type = type;
        m.on_open();
        expect_near_cookbook(coeffs_of(m), cookbook(type, 1000, 3, 0, 44100), 1e-3,
                             std::string("open ") + type_name(type));
    }
}

TEST(Design, MatchesTheCookbookAcrossFrequencyBandwidthAndGain)
{
    Rig rig(44100.0f);
    struct Case {
        float hz, octaves, db;
    };
    const Case cases[] = {{1000, 3, 12},  {1000, 1, -12}, {100, 0.5f, 6.5f}, {5000, 2, 24},
                          {15000, 1, -30}, {40, 0.3f, 3},  {20000, 0.1f, 18}, {250, 6, -6}};
    for (int32_t type : designed_items()) {
        rig.m.m_filter_type = type;
        for (const Case& c : cases) {
            const std::string name = std::string(type_name(type)) + " " +
                                     std::to_string(c.hz) + " Hz " + std::to_string(c.octaves) +
                                     " oct " + std::to_string(c.db) + " dB";
            // The sinh table's 0.1 steps limit alpha to about 0.1 %; with a gain
            // the error grows with A, so the tolerance scales with the coefficient.
            const ExactCoeffs want = cookbook(type, c.hz, c.octaves, c.db, 44100);
            // The scale never falls below 1, so small coefficients keep the plain 0.001. If the
            // larger of a0 and a2 is 4, each field, b1 and b2 included, may be off by 0.004.
            const double scale = std::max({1.0, std::fabs(want.a0), std::fabs(want.a2)});
            expect_near_cookbook(designed(rig.m, c.hz, c.octaves, c.db), want, 1e-3 * scale,
                                 name);
        }
    }
}

// These relations are compared exactly, not within a tolerance: paired fields have to come out as
// the same float, and halving or doubling a float of this size adds no rounding.
TEST(Design, StructureOfTheCoefficients)
{
    Rig rig;
    const float freqs[] = {30, 1000, 7000, 21000};
    const float widths[] = {0.2f, 1, 3, 12};
    for (float hz : freqs) {
        for (float oct : widths) {
            const std::string name = std::to_string(hz) + " Hz " + std::to_string(oct) + " oct";
            rig.m.m_filter_type = 0;
            Coeffs k = designed(rig.m, hz, oct, 0);
            EXPECT_EQ(k.a0, k.a2) << "LP " << name;
            EXPECT_EQ(k.a0, k.a1 / 2) << "LP " << name;
            rig.m.m_filter_type = 1;
            k = designed(rig.m, hz, oct, 0);
            EXPECT_EQ(k.a1, -2 * k.a0) << "HP " << name;
            EXPECT_EQ(k.a0, k.a2) << "HP " << name;
            rig.m.m_filter_type = 2;
            k = designed(rig.m, hz, oct, 0);
            // Compared as bits because a negative zero would pass an ordinary comparison with 0;
            // a1 has to be positive zero.
            EXPECT_EQ(bits_of(k.a1), 0u) << "BP " << name;
            EXPECT_EQ(k.a2, -k.a0) << "BP " << name;
            rig.m.m_filter_type = 3;
            k = designed(rig.m, hz, oct, 0);
            EXPECT_EQ(k.a1, k.b1) << "Notch " << name;
            EXPECT_EQ(k.a0, k.a2) << "Notch " << name;
            rig.m.m_filter_type = 4;
            k = designed(rig.m, hz, oct, 9);
            EXPECT_EQ(k.a1, k.b1) << "Peak " << name;
        }
    }
}

TEST(Design, ZeroGainIsFlat)
{
    Rig rig;
    // At 0 dB numerator and denominator must cancel. a1 with b1 and a2 with b2 have to be equal
    // floats, while a0, which stands against the implied 1, may miss it by about two and a half
    // float epsilons.
    for (int32_t type : gain_items()) {
        rig.m.m_filter_type = type;
        for (float hz : {50.0f, 1000.0f, 12000.0f}) {
            const Coeffs k = designed(rig.m, hz, 2, 0);
            EXPECT_NEAR(k.a0, 1.0, 3e-7) << type_name(type) << " " << hz;
            EXPECT_EQ(k.a1, k.b1) << type_name(type) << " " << hz;
            EXPECT_EQ(k.a2, k.b2) << type_name(type) << " " << hz;
        }
    }
}

TEST(Design, TypesThatReadNoBandwidthIgnoreIt)
{
    Rig rig;
    for (int32_t type : items_without_bandwidth()) {
        rig.m.m_filter_type = type;
        const Coeffs k = designed(rig.m, 1000, 1, 12);
        // The NaN is the strictest value here: if the bandwidth entered the arithmetic anywhere,
        // it would spread into the coefficients and the bits would differ.
        for (float oct : {0.0f, 0.5f, 3.0f, 20.0f, nan})
            EXPECT_TRUE(same_bits(k, designed(rig.m, 1000, oct, 12))) << type_name(type) << oct;
    }
}

// Inputs outside the admitted ranges design as the limit they are brought to.
TEST(Design, InputLimits)
{
    Rig rig(44100.0f);
    struct Case {
        const char* name;
        float hz, octaves;
        float limit_hz, limit_octaves;
    };
    // Each row pairs an input with the setting it must equal. Bandwidth is held to 0.000001 to 20
    // octaves, frequency to 0.000001 Hz up to 1 Hz below Nyquist, here 22049. Nyquist itself is
    // already outside, and NaN goes to the lower limit in both.
    const Case cases[] = {
        {"bandwidth 0", 1000, 0, 1000, 0.000001f},
        {"bandwidth negative", 1000, -3, 1000, 0.000001f},
        {"bandwidth NaN", 1000, nan, 1000, 0.000001f},
        {"bandwidth 25", 1000, 25, 1000, 20},
        {"bandwidth inf", 1000, inf, 1000, 20},
        {"frequency 0", 0, 1, 0.000001f, 1},
        {"frequency negative", -50, 1, 0.000001f, 1},
        {"frequency NaN", nan, 1, 0.000001f, 1},
        {"frequency Nyquist", 22050, 1, 22049, 1},
        {"frequency above Nyquist", 1e9f, 1, 22049, 1},
        {"frequency inf", inf, 1, 22049, 1},
    };
    for (int32_t type : designed_items()) {
        rig.m.m_filter_type = type;
        for (const Case& c : cases)
            EXPECT_TRUE(same_bits(designed(rig.m, c.hz, c.octaves, 6),
                                  designed(rig.m, c.limit_hz, c.limit_octaves, 6)))
                << type_name(type) << " " << c.name;
    }
    // The rows above only show that two designs agree; these show that the lower limits give the
    // expected near-degenerate low-pass. As alpha goes to 0, b2 = (1 - alpha) / (1 + alpha) goes
    // to 1, and at almost 0 Hz b1 goes to -2.
    rig.m.m_filter_type = 0;
    const Coeffs narrow = designed(rig.m, 1000, 0, 0);
    EXPECT_NEAR(narrow.b2, 1.0, 3e-7);
    const Coeffs low = designed(rig.m, 0, 1, 0);
    EXPECT_NEAR(low.b1, -2.0, 1e-4);
    EXPECT_NEAR(low.b2, 1.0, 3e-7);
}

TEST(Design, CustomTypesWriteNothing)
{
    for (int32_t type : undesigned_items()) {
        Rig rig;
        rig.m.m_filter_type = type;
        // Five different nonzero values, so that a write to one field, a swap or a clearing shows
        // up.
        const Coeffs before{1.5f, -2.5f, 3.5f, -4.5f, 5.5f};
        rig.m.m_coefficients = before;
        for (float hz : {1000.0f, nan, -1.0f}) {
            fp_control::TruncatingScope scope;
            rig.m.design_coefficients(hz, 3, 12);
            EXPECT_TRUE(same_bits(coeffs_of(rig.m), before)) << "type " << type;
        }
    }
    // Opening with the custom type designs nothing either, so the coefficients are still zero
    // afterwards.
    ProbeModule m(nullptr);
    m.m_filter_type = static_cast<int32_t>(FilterType::custom);
    m.on_open();
    EXPECT_TRUE(same_bits(coeffs_of(m), Coeffs{0, 0, 0, 0, 0}));
}

// Near the Nyquist frequency the cosine position runs past element 470; the two
// guard elements continue the sine rule there. A notch of tiny bandwidth shows
// the cosine directly: a0 = n and a1 = -2c n.
TEST(DesignEdges, CosineNearNyquistContinuesTheTable)
{
    struct Case {
        float rate, hz;
    };
    // Position is (w0 + pi/2) times 100. At 44100, 21970 Hz lies at about 470.1 and reads elements
    // 470 and 471; 22049 Hz lies at about 471.2 and reads 471 and 472, both guards.
    const Case cases[] = {{44100, 21970},  {44100, 22000}, {44100, 22040}, {44100, 22049},
                          {44100, 22050},  {44100, std::nextafter(22050.0f, 0.0f)},
                          {48000, 23999.5f}, {192000, 95990}, {100, 49.99f}};
    for (const Case& c : cases) {
        Rig rig(c.rate);
        rig.m.m_filter_type = 3;
        const Coeffs k = designed(rig.m, c.hz, 0, 0);
        // The common factor n cancels in this quotient, leaving c.
        const double cosine = -static_cast<double>(k.a1) / (2.0 * k.a0);

        const float nyquist = c.rate / 2;
        // Repeats the module's frequency limit: 22050 becomes 22049, but the float just below
        // 22050 is kept as it is.
        const float hz = c.hz < nyquist ? c.hz : nyquist - 1.0f;
        float q;
        {
            // The position is rebuilt with a narrowing to float after each product and after the
            // sum, under the scope, since a position rounded differently would shift the expected
            // value.
            fp_control::TruncatingScope scope;
            const float w0 = static_cast<float>(static_cast<double>(hz) * rig.m.m_radians_per_hz);
            const float p = static_cast<float>(static_cast<double>(w0) * 100.0);
            q = static_cast<float>(static_cast<double>(cosine_index_offset) + p);
        }
        const int i = static_cast<int>(q);
        // Linear interpolation between sin(i / 100) and sin((i + 1) / 100), which is what the
        // table holds if the guards follow the sine rule.
        const double rule = std::sin(i / 100.0) + (std::sin((i + 1) / 100.0) - std::sin(i / 100.0)) *
                                                      (static_cast<double>(q) - i);
        const std::string name = std::to_string(c.rate) + " Hz rate, " + std::to_string(c.hz);
        // Interpolation also reads element i + 1, so 471 is the last index for which the second
        // guard suffices.
        EXPECT_LE(i, 471) << name;
        EXPECT_NEAR(cosine, rule, 2e-6) << name << " position " << q;
        // Looser than the check above because a straight line over a step of 0.01 misses the true
        // cosine by up to 0.01 squared / 8, about 1.25e-5.
        EXPECT_NEAR(cosine, std::cos(2 * std::acos(-1.0) * hz / c.rate), 3e-5) << name;
    }
}

// Gains the amplitude table does not cover: A is held at the table's ends as
// its first and last segments reach them (position -1 and 799), a NaN gain
// reads as 0 dB. The low shelf's DC gain is A squared.
double shelf_dc_gain(Rig& rig, float db)
{
    // At DC z is 1, so the response is the sum of the numerator over the sum of the denominator.
    // The sums run in double because b1 is negative and nearly cancels the other terms. The rig
    // must already hold type 5 for the result to be A squared.
    const Coeffs k = designed(rig.m, 1000, 1, db);
    return (static_cast<double>(k.a0) + k.a1 + k.a2) / (1.0 + k.b1 + k.b2);
}

TEST(DesignEdges, GainsOutsideTheAmplitudeTable)
{
    Rig rig;
    rig.m.m_filter_type = 5;
    // The table has ten positions per dB from -40 dB: 39.9 dB is position 799, -40.05 is -0.5 and
    // -41 would be -10, held at -1. The value at -1 is the first element less one whole first
    // step.
    const double top = db_to_a_table[799];
    const double bottom = static_cast<double>(db_to_a_table[0]) -
                          (static_cast<double>(db_to_a_table[1]) - db_to_a_table[0]);
    EXPECT_NEAR(std::sqrt(shelf_dc_gain(rig, 39.9f)), top, top * 1e-4);
    EXPECT_NEAR(std::sqrt(shelf_dc_gain(rig, -41)), bottom, bottom * 1e-4);
    EXPECT_NEAR(std::sqrt(shelf_dc_gain(rig, -40.0999f)), bottom, bottom * 1e-4);
    // Positions between -1 and 0 still read the first segment, extended.
    const double half_below = static_cast<double>(db_to_a_table[0]) -
                              (static_cast<double>(db_to_a_table[1]) - db_to_a_table[0]) / 2;
    EXPECT_NEAR(std::sqrt(shelf_dc_gain(rig, -40.05f)), half_below, bottom * 2e-4);

    for (int32_t type : gain_items()) {
        rig.m.m_filter_type = type;
        const Coeffs high = designed(rig.m, 1000, 1, 39.9f);
        const Coeffs low = designed(rig.m, 1000, 1, -41);
        for (float db : {40.0f, 45.0f, 100.0f, 1e30f, inf})
            EXPECT_TRUE(same_bits(designed(rig.m, 1000, 1, db), high)) << type_name(type) << db;
        for (float db : {-45.0f, -100.0f, -1e30f, -inf})
            EXPECT_TRUE(same_bits(designed(rig.m, 1000, 1, db), low)) << type_name(type) << db;
        EXPECT_TRUE(same_bits(designed(rig.m, 1000, 1, nan), designed(rig.m, 1000, 1, 0)))
            << type_name(type) << " NaN";
    }

    rig.m.m_filter_type = 5;
    std::vector<float> gains{-inf, -1e30f};
    // Sweeps -80 to 80 dB in steps of 0.05, half a table step, so gains fall on elements, between
    // them and well past both ends. The list has to stay in ascending order for the comparison
    // with the previous gain.
    for (int i = -1600; i <= 1600; ++i)
        gains.push_back(i * 0.05f);
    gains.insert(gains.end(), {1e30f, inf});
    double previous = 0;
    for (float db : gains) {
        const double dc = shelf_dc_gain(rig, db);
        ASSERT_TRUE(std::isfinite(dc)) << db;
        ASSERT_GT(dc, 0.0) << db;
        // Gains held at one end give equal results, so equality passes, with a relative slack of
        // 1e-9.
        ASSERT_GE(dc, previous * (1 - 1e-9)) << "not monotonic at " << db << " dB";
        previous = dc;
    }
}

TEST(DesignEdges, UnusableSampleRatesFallBackTo44100)
{
    // The accepted range is 100 to 1e6 with both ends included, as the second loop shows; 99.99
    // and the next float above 1e6 are the nearest rejected values.
    const float rejected[] = {0.0f, -0.0f, -44100.0f, inf, -inf, nan, 99.99f,
                              std::nextafter(1e6f, 2e6f), 1e7f, 1e30f, 1e-30f};
    for (float rate : rejected) {
        Rig rig(rate);
        EXPECT_EQ(rig.m.m_sample_rate, 44100.0f) << rate;
        EXPECT_EQ(rig.m.m_nyquist, 22050.0f) << rate;
        EXPECT_EQ(rig.m.m_radians_per_hz, two_pi / 44100.0f) << rate;
        // The rate and the values derived from it must all follow the fallback; one left at the
        // rejected rate would put the design or the pitch limit out of step.
        EXPECT_EQ(rig.m.m_pitch_cap.hz, static_cast<float>(22050.0 * 0.99f)) << rate;
        expect_near_cookbook(coeffs_of(rig.m), cookbook(0, 1000, 3, 0, 44100), 1e-3,
                             "rate " + std::to_string(rate));
    }
    for (float rate : {100.0f, 8000.0f, 96000.0f, 1e6f}) {
        Rig rig(rate);
        EXPECT_EQ(rig.m.m_sample_rate, rate);
        EXPECT_EQ(rig.m.m_nyquist, rate / 2);
    }
}

}  // namespace
}  // namespace veltrane::test

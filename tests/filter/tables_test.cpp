// The five lookup tables, the constants, and the floating-point words as open
// and coefficient work leave them.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "filter/table/tables.h"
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

// The pitch table as `m` reads it doubles every 500 elements until it reaches
// 0.99 x m's Nyquist frequency; from there on it reads the cap. The table
// itself holds the uncapped curve.
void expect_pitch_read_capped(const Module& m)
{
    const double cap = static_cast<double>(m.m_nyquist) * static_cast<double>(0.99f);
    bool capped = false;
    for (int i = 0; i < volts_to_hz_length; ++i) {
        const float uncapped =
            static_cast<float>(440.0 * std::pow(2.0, (i - 5000) * 0.002 - 5.0));
        ASSERT_EQ(volts_to_hz_table[i], uncapped) << "element " << i;
        if (!capped && !(cap > uncapped))
            capped = true;
        const float expected = capped ? static_cast<float>(cap) : uncapped;
        const float read = m.m_pitch_cap.element(volts_to_hz_table[i]);
        ASSERT_EQ(read, expected) << "element " << i << " nyquist " << m.m_nyquist;
        // Never past the cap as a float holds it (the cap itself rounds to
        // nearest, a little above 0.99f x Nyquist at most rates).
        ASSERT_LE(read, static_cast<float>(cap)) << "element " << i;
    }
    for (int k = -10; 5000 + 500 * k < volts_to_hz_length; ++k) {
        const double octave = 440.0 * std::pow(2.0, k - 5);
        if (octave < cap) {
            EXPECT_EQ(volts_to_hz_table[5000 + 500 * k], static_cast<float>(octave)) << "k " << k;
        }
    }
}

struct TableCopy {
    std::vector<float> pitch, level, sine, sinh, amp;
    TableCopy()
        : pitch(volts_to_hz_table, volts_to_hz_table + volts_to_hz_length),
          level(level_to_db_table, level_to_db_table + level_to_db_length),
          sine(sine_table, sine_table + sine_length + sine_guard_length),
          sinh(sinh_table, sinh_table + sinh_length),
          amp(db_to_a_table, db_to_a_table + db_to_a_length)
    {
    }
    bool operator==(const TableCopy& o) const
    {
        return pitch == o.pitch && level == o.level && sine == o.sine && sinh == o.sinh &&
               amp == o.amp;
    }
};

// Instances at different rates each read their own cap from the one table.
TEST(Tables, EachInstanceReadsThePitchTableCappedAtItsOwnNyquist)
{
    Rig low(44100.0f);
    expect_pitch_read_capped(low.m);
    EXPECT_EQ(low.m.m_pitch_cap.element(volts_to_hz_table[10999]),
              static_cast<float>(22050.0 * 0.99f));

    Rig high(96000.0f);
    expect_pitch_read_capped(high.m);
    expect_pitch_read_capped(low.m);
    EXPECT_EQ(high.m.m_pitch_cap.element(volts_to_hz_table[10500]), 28160.0f);
    EXPECT_EQ(low.m.m_pitch_cap.element(volts_to_hz_table[10500]),
              static_cast<float>(22050.0 * 0.99f));

    // Rates whose Nyquist times 0.99f and times 0.99 round to different
    // floats (at the common rates both are exact).
    for (float rate : {44101.0f, 48001.0f, 105.0f}) {
        SCOPED_TRACE(rate);
        Rig odd(rate);
        expect_pitch_read_capped(odd.m);
    }
}

// Filled at the first open and never written again: a later open, in another
// rounding mode (which would round many elements otherwise) and at another
// rate, leaves every element as it was.
TEST(Tables, LaterOpensWriteNothing)
{
    Rig first(44100.0f);
    const TableCopy before;
    {
        host_fp::FpGuard guard;
        std::fesetround(FE_UPWARD);
        Rig other(96000.0f);
        std::fesetround(FE_TONEAREST);
    }
    EXPECT_TRUE(TableCopy() == before);
}

// The segments the SIMD units load in double: each one's first value the
// table's element, its second the difference of the next element and that
// one, exactly (wider arithmetic gives the same), for every segment of the
// three tables that have them.
TEST(Tables, SegmentsHoldEachFirstValueAndItsExactDifference)
{
    Rig rig(44100.0f);  // opened: the tables are filled
    struct Table {
        const float* table;
        int32_t length;
    };
    for (const Table& t : {Table{sine_table, sine_length + sine_guard_length},
                           Table{sinh_table, sinh_length}, Table{db_to_a_table, db_to_a_length}}) {
        const double* segments = segments_of(t.table);
        ASSERT_NE(segments, nullptr);
        for (int32_t i = 0; i + 1 < t.length; ++i) {
            EXPECT_EQ(segments[2 * i], static_cast<double>(t.table[i])) << i;
            const long double exact = static_cast<long double>(t.table[i + 1]) - static_cast<long double>(t.table[i]);
            EXPECT_EQ(static_cast<long double>(segments[2 * i + 1]), exact) << i;
        }
    }
    EXPECT_EQ(segments_of(volts_to_hz_table), nullptr);
    EXPECT_EQ(segments_of(level_to_db_table), nullptr);
}

TEST(Open, SampleRateFigures)
{
    Rig rig(48000.0f);
    EXPECT_EQ(rig.m.m_sample_rate, 48000.0f);
    EXPECT_EQ(rig.m.m_nyquist, 24000.0f);
    EXPECT_EQ(rig.m.m_radians_per_hz, two_pi / 48000.0f);
}

#if defined(__x86_64__) || defined(__i386__)
// Open computes with the exceptions masked and leaves the thread's words as
// it found them, unmasked exceptions, precision, rounding, FTZ and DAZ alike.
TEST(ControlWords, OpenLeavesTheThreadsWordsAsItFoundThem)
{
    for (const host_fp::NamedWords& host : host_fp::thread_words) {
        host_fp::FpGuard guard;
        host_fp::load_words(host.words);
        Rig rig;
        const host_fp::Words after = host_fp::words_now();
        host_fp::load_words(host_fp::default_words);
        EXPECT_EQ(describe(after), describe(host.words)) << host.what;
    }
}

// Inside coefficient work: the words in force at its start with rounding
// toward zero and every exception masked, the rest (precision, FTZ, DAZ) as
// they were; those words again afterwards.
TEST(ControlWords, TruncatingScopeDerivesFromTheWordsInForce)
{
    for (const host_fp::NamedWords& host : host_fp::thread_words) {
        host_fp::FpGuard guard;
        volatile double third = 1.0 / 3.0;  // computed before any exception is unmasked
        volatile double minus_third = -1.0 / 3.0;
        host_fp::load_words(host.words);
        host_fp::Words inside;
        float up, down;
        {
            fp_control::TruncatingScope scope;
            inside = host_fp::words_now();
            up = static_cast<float>(third);
            down = static_cast<float>(minus_third);
        }
        const host_fp::Words after = host_fp::words_now();
        host_fp::load_words(host_fp::default_words);
        const host_fp::Words truncating{static_cast<uint16_t>(host.words.x87 | 0x0C3F),
                                        host.words.mxcsr | 0x6000u | 0x1F80u};
        EXPECT_EQ(describe(inside), describe(truncating)) << host.what;
        EXPECT_LT(static_cast<double>(up), 1.0 / 3.0) << host.what;
        EXPECT_GT(static_cast<double>(down), -1.0 / 3.0) << host.what;
        EXPECT_EQ(describe(after), describe(host.words)) << host.what;
    }
}

// A call's regime gives MXCSR, the unit the arithmetic runs on, the rounding of
// the thread's x87 word, whatever rounding the thread's MXCSR has: the words
// inside the call say so, and a Custom call, whose filter runs under the call's
// regime and designs nothing, outputs the recursion rounded as that x87 word
// says. The four roundings give four different outputs for this input, so the
// output tells which one ran.
TEST(ControlWords, ACallRoundsAsTheX87WordSaysWhateverMxcsrSays)
{
    struct Rounding {
        const char* name;
        uint16_t x87;  // its rounding field; MXCSR codes it alike three bits higher
    };
    const Rounding roundings[] = {
        {"nearest", 0x0000}, {"down", 0x0400}, {"up", 0x0800}, {"toward zero", 0x0C00}};
    auto words = [](uint16_t x87_rounding, uint16_t sse_rounding) {
        return host_fp::Words{static_cast<uint16_t>(host_fp::x87_extended | x87_rounding),
                              host_fp::mxcsr_all_masked |
                                  host_fp::mxcsr_rounding_of(sse_rounding)};
    };
    constexpr int32_t frames = 64;
    // Pin values whose coefficients (x 10) are exact in every rounding.
    const Coefficients k{0.3125f, 0.15625f, -0.078125f, -0.46875f, 0.1953125f};
    Rig rig(44100.0f, frames);
    rig.input = noise(frames, 11);
    rig.a0.assign(frames, 0.03125f);
    rig.a1.assign(frames, 0.015625f);
    rig.a2.assign(frames, -0.0078125f);
    rig.b1.assign(frames, -0.046875f);
    rig.b2.assign(frames, 0.01953125f);
    rig.bind();

    // The recursion under each rounding, loaded here in both units.
    std::vector<std::vector<float>> want;
    for (const Rounding& r : roundings) {
        std::vector<float> out(frames);
        History h{};
        host_fp::FpGuard guard;
        host_fp::load_words(words(r.x87, r.x87));
        for (int32_t n = 0; n < frames; ++n)
            out[n] = Variant::filter_frame(k, h, rig.input[n]);
        host_fp::load_words(host_fp::default_words);
        for (const std::vector<float>& other : want)
            ASSERT_NE(out, other) << r.name << ": the input tells the roundings apart";
        want.push_back(out);
    }

    for (size_t i = 0; i < std::size(roundings); ++i) {
        const Rounding& x87 = roundings[i];
        for (const Rounding& sse : roundings) {
            const std::string name = std::string("x87 ") + x87.name + ", MXCSR " + sse.name;
            const host_fp::Words thread = words(x87.x87, sse.x87);
            host_fp::Words inside, after_scope, after_call;
            {
                host_fp::FpGuard guard;
                host_fp::load_words(thread);
                {
                    fp_control::MaskedScope call;
                    inside = host_fp::words_now();
                }
                after_scope = host_fp::words_now();
                rig.m.m_x1 = rig.m.m_x2 = rig.m.m_y1 = rig.m.m_y2 = 0.0f;
                rig.run(&Module::process_economy_custom, 0, frames);
                after_call = host_fp::words_now();
                host_fp::load_words(host_fp::default_words);
            }
            EXPECT_EQ(describe(inside), describe(words(x87.x87, x87.x87))) << name;
            EXPECT_EQ(describe(after_scope), describe(thread)) << name << ", after the scope";
            EXPECT_EQ(describe(after_call), describe(thread)) << name << ", after the call";
            for (int32_t n = 0; n < frames; ++n)
                ASSERT_TRUE(same_sample(rig.output[n], want[i][n])) << name << " frame " << n;
        }
    }
}
#endif

}  // namespace
}  // namespace veltrane::test

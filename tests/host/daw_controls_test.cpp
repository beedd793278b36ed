// host/daw_controls: Q as octaves by the cookbook's relation at the designed
// frequency, and the glides DawControls makes of the controls told between
// runs (log frequency and Q, dB gain; at once where they cannot glide), in
// the host's arithmetic whatever the thread's rounding.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "filter/shared/limits.h"
#include "host/daw_controls.h"
#include "host/flavours.h"
#include "host/pin_layout.h"

namespace {

using host::DawControls;

// The test works out its own digital frequency w0 = 2 pi f / rate from this, so the relation is
// checked without leaning on the host's trigonometry.
const double pi = 3.14159265358979323846;

TEST(OctavesForQ, GiveTheQAskedForByTheCookbooksRelation)
{
    // Each frequency lies below its rate's Nyquist, so the frequency designed is the one asked for
    // and line-for-line equality of the two host functions can be demanded below.
    const struct {
        double q, hz, rate;
    } cases[] = {{0.7071, 1000.0, 48000.0}, {0.1, 50.0, 44100.0},   {40.0, 15000.0, 44100.0},
                 {2.0, 20000.0, 48000.0},   {0.5, 8000.0, 96000.0}, {7.2, 60.0, 192000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Q " << c.q << " at " << c.hz << " Hz, " << c.rate << " Hz");
        const double bw = host::octaves_for_q(c.q, c.hz, c.rate);
        const double w0 = 2.0 * pi * c.hz / c.rate;
        // Runs the relation backwards: 1/Q = 2 sinh(ln 2 / 2 * bw * w0 / sin w0), so the octaves
        // must give back the Q. The tolerance is relative to Q, which holds 0.1 and 40 to the same
        // precision.
        EXPECT_NEAR(1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * bw * w0 / std::sin(w0))), c.q, c.q * 1e-12);
        EXPECT_EQ(host::bandwidth_for_q(c.q, c.hz, c.rate), bw);
    }
    // Butterworth is 1.9 octaves at low frequencies, less toward Nyquist.
    EXPECT_NEAR(host::octaves_for_q(0.7071, 20.0, 48000.0), 1.9, 0.01);
    // At 15 kHz w0 is 1.963 and w0 / sin w0 about 2.13, so the 1.9 octaves shrink to about 0.9;
    // the bound is loose on purpose of direction, not value.
    EXPECT_LT(host::octaves_for_q(0.7071, 15000.0, 48000.0), 1.5);
}

// The frequency must be held inside the range before the octaves are worked out: w0 / sin w0 is
// 0/0 at 0 Hz, and at Nyquist the sine is nearly 0. NaN goes to the lowest frequency, and at 48
// kHz the top is 1 Hz below Nyquist.
TEST(OctavesForQ, AtTheFrequencyTheModuleDesigns)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double hz, designed;
    } cases[] = {{1000.0, 1000.0},
                 {0.0, veltrane::limits::lowest_hz},
                 {-5.0, veltrane::limits::lowest_hz},
                 {std::nan(""), veltrane::limits::lowest_hz},
                 {24000.0, 23999.0},
                 {inf, 23999.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(host::designed_hertz(c.hz, 48000.0), c.designed);
        // Q 1 at 24000 Hz must therefore give the octaves of Q 1 at 23999 Hz.
        EXPECT_EQ(host::bandwidth_for_q(1.0, c.hz, 48000.0), host::octaves_for_q(1.0, c.designed, 48000.0));
    }
}

constexpr double rate = 48000.0;

// A set of controls arrived at 1 kHz, Q 1, 0 dB, with a glide of 1 ms (48 frames).
DawControls arrived(float glide_ms = 1.0f)
{
    DawControls c;
    c.create(rate, 64);
    c.set(DawControls::freq, 1000.0f);
    c.set(DawControls::q, 1.0f);
    c.set(DawControls::gain, 0.0f);
    c.set_glide_ms(glide_ms);
    // begin_run() returns true when the run needs per-frame samples from fill(), false when the
    // still values serve. This run uses up the at-once first run, so a later change can glide.
    EXPECT_FALSE(c.begin_run());  // the first run: at once
    return c;
}

// The k-th frame of n from `from` to `to`, evenly in the logarithm.
double glided(double from, double to, int k, int n)
{
    // Halfway from 1000 to 2000 is 1414.2, not 1500. At k = n the exponential may miss `to` by a
    // rounding, so callers compare with the exact target from there on.
    return std::exp(std::log(from) + (std::log(to) - std::log(from)) * k / n);
}

TEST(DawControls, FirstRunTakesTheValuesAtOnce)
{
    // 200 ms is 9600 frames, so a glide wrongly started here would show at once in the values.
    DawControls c = arrived(200.0f);
    EXPECT_EQ(c.freq_volts(), 1000.0);
    EXPECT_EQ(c.gain_volts(), 0.0);
    EXPECT_EQ(c.bandwidth_volts(), host::bandwidth_for_q(1.0, 1000.0, rate));
    c.set(DawControls::freq, 3000.0f);
    // Without this call the change to 3000 Hz would glide and begin_run() would return true.
    c.jump_next();  // as after an activation
    EXPECT_FALSE(c.begin_run());
    EXPECT_EQ(c.freq_volts(), 3000.0);
}

TEST(DawControls, FrequencyAndQGlideInOctavesTheGainInDecibels)
{
    DawControls c = arrived();
    c.set(DawControls::freq, 2000.0f);
    c.set(DawControls::q, 4.0f);
    c.set(DawControls::gain, 12.0f);
    ASSERT_TRUE(c.begin_run());
    // The glide takes 48 frames; the other 16 must hold the targets exactly.
    c.fill(64);
    for (int k = 1; k <= 64; ++k) {
        SCOPED_TRACE(k);
        const double hz = k >= 48 ? 2000.0 : glided(1000.0, 2000.0, k, 48);
        const double q = k >= 48 ? 4.0 : glided(1.0, 4.0, k, 48);
        const double db = k >= 48 ? 12.0 : 12.0 * k / 48;
        EXPECT_EQ(c.freq_samples()[k - 1], host::pin_sample(hz));
        // The bandwidth is not interpolated itself: each frame's comes from that frame's Q and
        // frequency.
        EXPECT_EQ(c.bandwidth_samples()[k - 1], host::pin_sample(host::bandwidth_for_q(q, hz, rate)));
        EXPECT_EQ(c.gain_samples()[k - 1], host::pin_sample(db));
    }
    EXPECT_FALSE(c.gliding());
    EXPECT_FALSE(c.begin_run());  // nothing new
    EXPECT_EQ(c.freq_volts(), 2000.0);
    EXPECT_EQ(c.bandwidth_volts(), host::bandwidth_for_q(4.0, 2000.0, rate));
    EXPECT_EQ(c.gain_volts(), 12.0);
}

TEST(DawControls, ChangeDuringAGlideStartsFromWhereItIs)
{
    DawControls c = arrived();
    c.set(DawControls::freq, 4000.0f);
    ASSERT_TRUE(c.begin_run());
    c.fill(24);  // halfway: 2 kHz
    // The square root of 1/4 of the way in ratio: 1000 * 4^(24/48) = 2000. The new glide starts
    // here and takes a full 48 frames, not the 24 left over.
    const double where = glided(1000.0, 4000.0, 24, 48);
    c.set(DawControls::freq, 1000.0f);
    ASSERT_TRUE(c.begin_run());
    c.fill(1);
    // Compared within a few float steps, since the start is recomputed here and may differ from
    // the glide's own by a rounding.
    EXPECT_FLOAT_EQ(c.freq_samples()[0], host::pin_sample(glided(where, 1000.0, 1, 48)));
    c.fill(47);
    // Each fill() writes from index 0, so the 48th frame of the glide, after 1 + 47, is at index
    // 46.
    EXPECT_EQ(c.freq_samples()[46], host::pin_sample(1000.0));
    EXPECT_FALSE(c.gliding());
}

// What takes its value at once, without a glide.
TEST(DawControls, AtOnceWhereNothingGlides)
{
    // Zero and negative frequencies have no logarithm to glide in, and a NaN gain has no path to
    // it. They are kept as told, not held to a range.
    const float nan = std::nanf("");
    const struct {
        const char* what;
        float glide_ms;
        DawControls::Which which;
        float value;
        double arrives_at;  // freq_volts or gain_volts
    } cases[] = {
        {"glide 0", 0.0f, DawControls::freq, 3000.0f, 3000.0},
        {"glide negative", -5.0f, DawControls::freq, 3000.0f, 3000.0},
        {"glide NaN", nan, DawControls::gain, 6.0f, 6.0},
        {"a frequency of 0", 30.0f, DawControls::freq, 0.0f, 0.0},
        {"a negative frequency", 30.0f, DawControls::freq, -10.0f, -10.0},
        {"a NaN gain", 30.0f, DawControls::gain, nan, std::nan("")},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        DawControls c = arrived(t.glide_ms);
        c.set(t.which, t.value);
        EXPECT_FALSE(c.begin_run());
        // Any control but freq is read as the gain, so a case for q would need its own branch.
        const double v = t.which == DawControls::freq ? c.freq_volts() : c.gain_volts();
        // NaN is unequal to itself, so EXPECT_EQ could not check it.
        if (std::isnan(t.arrives_at))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_EQ(v, t.arrives_at);
    }
}

// The held Q is seen only through the bandwidth made from it. NaN takes the default, not an end of
// the range.
TEST(DawControls, QHeldToItsRange)
{
    const struct {
        float q;
        double held;
    } cases[] = {{0.0f, host::rows::q_range.minimum}, {-1.0f, host::rows::q_range.minimum},
                 {100.0f, host::rows::q_range.maximum}, {std::nanf(""), host::rows::q_default},
                 {5.0f, 5.0}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.q);
        DawControls c;
        c.create(rate, 64);
        c.set(DawControls::freq, 1000.0f);
        c.set(DawControls::q, t.q);
        c.begin_run();
        EXPECT_EQ(c.bandwidth_volts(), host::bandwidth_for_q(t.held, 1000.0, rate));
    }
}

// The samples of a glide made under a thread that rounds upward are those
// made under round to nearest.
TEST(DawControls, GlidesInTheHostsArithmetic)
{
    // Indexed by rounding mode, then by frequency, bandwidth and gain.
    std::vector<float> samples[2][3];
    for (int upward = 0; upward < 2; ++upward) {
        DawControls c = arrived(1.0f);
        c.set(DawControls::freq, 3000.0f);
        c.set(DawControls::q, 7.0f);
        c.set(DawControls::gain, -7.3f);
        const int saved = std::fegetround();
        // The mode changes after the set-up and before begin_run(), so both starting the glide and
        // filling it run under upward rounding.
        if (upward != 0)
            std::fesetround(FE_UPWARD);
        c.begin_run();
        c.fill(64);
        // Restored before the next pass, or the thread's mode would leak into the rest of the
        // tests.
        std::fesetround(saved);
        samples[upward][0].assign(c.freq_samples(), c.freq_samples() + 64);
        samples[upward][1].assign(c.bandwidth_samples(), c.bandwidth_samples() + 64);
        samples[upward][2].assign(c.gain_samples(), c.gain_samples() + 64);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(samples[1][i], samples[0][i]) << i;
}

}  // namespace

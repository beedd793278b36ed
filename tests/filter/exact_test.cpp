// Veltrane Exact against theory: its design against a cookbook computed here
// in long double, the responses the real routines measure, the limits, the
// 0-10 V curves at their ends, the flush and the recovery, and the control
// words a call leaves. Linked against the exact filter library.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "filter/shared/volts.h"
#include "rig.h"

namespace veltrane::test {

static_assert(Variant::exact, "exact_test.cpp belongs to the exact filter library's tests");
namespace {

using ld = long double;
using cld = std::complex<long double>;

const ld pi_ld = std::acos(static_cast<ld>(-1));

// The textbook cookbook, written from its formulas and nothing else: b0..b2
// over a0..a2, bandwidth in octaves, shelves of slope 1.
struct Reference {
    ld b0, b1, b2, a0, a1, a2;
};

// cos w0 to long-double precision everywhere: near pi / 2 as sin(pi / 2 - w0)
// with pi / 2 in two parts, since some C libraries (MinGW's) reduce cosl's
// argument with too short a pi to give the small cosine there relatively
// exactly.
ld cosine(ld w0)
{
    constexpr ld half_pi_hi = 1.570796326794896619256404L;  // to 64 bits
    constexpr ld half_pi_lo = -2.508278806334166011778664e-20L;
    const ld from_half_pi = (half_pi_hi - w0) + half_pi_lo;
    return std::abs(from_half_pi) < 0.25L ? std::sin(from_half_pi) : std::cos(w0);
}

// At w0 radians a sample.
Reference cookbook_at(int type, ld w0, ld octaves, ld db)
{
    const ld cw = cosine(w0), sw = std::sin(w0);
    // The module's one limit inside the formulas: the argument of sinh held at
    // 85 (wide bands just under Nyquist, above some 0.49 x the rate).
    const ld term = std::log(static_cast<ld>(2)) / 2 * octaves * w0 / sw;
    const ld alpha = sw * std::sinh(std::min(term, static_cast<ld>(85)));
    const ld a = std::pow(static_cast<ld>(10), db / 40);
    const ld beta = 2 * std::sqrt(a) * (sw / 2 * std::sqrt(static_cast<ld>(2)));
    // Over the enumeration without a default, so that a type added to it is a
    // compile error here until the reference knows its formulas.
    switch (static_cast<FilterType>(type)) {
    case FilterType::lp: return {(1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
    case FilterType::hp: return {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
    case FilterType::bp: return {alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha};
    case FilterType::notch: return {1, -2 * cw, 1, 1 + alpha, -2 * cw, 1 - alpha};
    case FilterType::eq_peak:
        return {1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a};
    case FilterType::low_shelf:
        return {a * ((a + 1) - (a - 1) * cw + beta), 2 * a * ((a - 1) - (a + 1) * cw),
                a * ((a + 1) - (a - 1) * cw - beta), (a + 1) + (a - 1) * cw + beta,
                -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - beta};
    case FilterType::high_shelf:
        return {a * ((a + 1) + (a - 1) * cw + beta), -2 * a * ((a - 1) + (a + 1) * cw),
                a * ((a + 1) + (a - 1) * cw - beta), (a + 1) - (a - 1) * cw + beta,
                2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - beta};
    case FilterType::custom: break;  // designed from no formula
    }
    ADD_FAILURE() << "no cookbook formula for type " << type;
    return {1, 0, 0, 1, 0, 0};
}

Reference cookbook(int type, ld rate, ld hz, ld octaves, ld db)
{
    return cookbook_at(type, 2 * pi_ld * hz / rate, octaves, db);
}

cld response(const Reference& r, ld w)
{
    const cld z1 = std::polar(static_cast<ld>(1), -w), z2 = z1 * z1;
    return (r.b0 + r.b1 * z1 + r.b2 * z2) / (r.a0 + r.a1 * z1 + r.a2 * z2);
}

cld response(const Coefficients& k, ld w)
{
    return response(Reference{k.a0, k.a1, k.a2, 1, k.b1, k.b2}, w);
}

ld db_of(cld h) { return 20 * std::log10(std::abs(h)); }
ld degrees_between(cld x, cld y) { return std::abs(std::arg(x / y)) * 180 / pi_ld; }

// Probe frequencies from 10 Hz to just under Nyquist, logarithmic, with the
// design's own frequency among them.
std::vector<ld> probes(ld rate, ld hz)
{
    std::vector<ld> w;
    const ld low = 10, high = rate * static_cast<ld>(0.4999);
    for (int i = 0; i <= 96; ++i)
        w.push_back(2 * pi_ld * low * std::pow(high / low, i / static_cast<ld>(96)) / rate);
    w.push_back(2 * pi_ld * hz / rate);
    return w;
}

struct Deviation {
    ld db = 0, degrees = 0;
    std::string where;
};

// The largest deviation of `actual` from the reference where the reference is
// within `window_db` of its peak over the probes.
template <class Actual>
Deviation deviation(const Reference& ref, const Actual& actual, const std::vector<ld>& w,
                    ld window_db)
{
    ld peak = -1e30L;
    for (ld x : w)
        peak = std::max(peak, db_of(response(ref, x)));
    Deviation d;
    for (ld x : w) {
        const cld want = response(ref, x);
        if (db_of(want) < peak - window_db)
            continue;
        const cld got = actual(x);
        const ld e = std::abs(db_of(got) - db_of(want));
        const ld p = degrees_between(got, want);
        if (e > d.db || p > d.degrees)
            d.where = "w=" + std::to_string(static_cast<double>(x));
        d.db = std::max(d.db, e);
        d.degrees = std::max(d.degrees, p);
    }
    return d;
}

Coefficients exact_design(int type, float rate, float hz, float octaves, float db)
{
    Rig rig(rate, 1);
    fp_control::NearestScope nearest;
    return design(static_cast<FilterType>(type), rig.m.rate_figures(), hz, octaves, db);
}

// The design against the long-double cookbook: all seven types, 10 Hz to just
// under Nyquist, 0.05 to 6 octaves, -40 to +40 dB, four rates. The design's
// coefficients are double; the deviation is what their rounding leaves.
TEST(ExactDesign, MatchesTheLongDoubleCookbookEverywhere)
{
    const float rates[] = {8000.0f, 44100.0f, 96000.0f, 192000.0f};
    const float octaves[] = {0.05f, 0.3f, 1.0f, 3.0f, 6.0f};
    const float gains[] = {-40.0f, -12.0f, 6.0f, 40.0f};
    Deviation worst;
    std::string worst_case;
    int designs = 0;
    for (float rate : rates) {
        std::vector<float> freqs;
        for (float f = 10.0f; f < rate * 0.5f; f *= 2.0f)
            freqs.push_back(f);
        freqs.push_back(rate * 0.45f);
        freqs.push_back(rate * 0.499f);
        for (int32_t type : designed_items()) {
            const bool gain_matters = reads_gain(static_cast<FilterType>(type));
            for (float hz : freqs)
                for (float bw : octaves)
                    for (float db : gains) {
                        if (!gain_matters && db != gains[0])
                            continue;
                        const Coefficients k = exact_design(type, rate, hz, bw, db);
                        const Reference ref = cookbook(type, rate, hz, bw, db);
                        const Deviation d = deviation(
                            ref, [&](ld w) { return response(k, w); }, probes(rate, hz), 60);
                        ++designs;
                        if (d.db > worst.db || d.degrees > worst.degrees) {
                            worst_case = std::string(type_name(type)) + " " + std::to_string(hz) +
                                         " Hz " + std::to_string(bw) + " oct " +
                                         std::to_string(db) + " dB at " + std::to_string(rate) +
                                         " " + d.where;
                        }
                        worst.db = std::max(worst.db, d.db);
                        worst.degrees = std::max(worst.degrees, d.degrees);
                    }
        }
    }
    // The design's worst, with a margin of 2: some 1.6e-7 dB and 4.8e-5
    // degrees, both from the narrowest bands at 20 Hz and 192 kHz.
    EXPECT_LT(worst.db, 3e-7L) << worst_case;
    EXPECT_LT(worst.degrees, 1e-4L) << worst_case;
    EXPECT_GT(designs, 1000);
}

// Near a quarter of the rate, where cos w0 passes through zero, every
// coefficient against the long-double cookbook at the design's own w0 (the
// double product of the frequency and the radians per hertz): relatively as
// accurate as anywhere, so that no form of the design may cancel there (as
// ch^2 - sh^2 for cos w0 would, to some 1e-16 / |cos w0|). Gains away from
// 0 dB, where the shelves' differences pass through zero with the gain.
TEST(ExactDesign, CoefficientsNearAQuarterOfTheRateKeepTheirRelativeAccuracy)
{
    ld worst = 0;
    std::string worst_case;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        const float quarter = rate * 0.25f;
        std::vector<float> freqs;
        float up = quarter, down = quarter;
        for (int i = 0; i < 40; ++i) {
            freqs.push_back(up = std::nextafter(up, 1e9f));
            freqs.push_back(down = std::nextafter(down, 0.0f));
        }
        for (float hz : {0.01f, 0.1f, 1.0f, 10.0f, 100.0f}) {
            freqs.push_back(quarter + hz);
            freqs.push_back(quarter - hz);
        }
        const double radians_per_hz = ExactVariant::radians_per_hz(rate);
        for (int32_t type : designed_items())
            for (float hz : freqs)
                for (float bw : {0.1f, 1.0f, 3.0f})
                    for (float db : {-40.0f, -6.0f, 6.0f, 40.0f}) {
                        const Coefficients k = exact_design(type, rate, hz, bw, db);
                        const Reference r =
                            cookbook_at(type, static_cast<double>(hz) * radians_per_hz, bw, db);
                        const ld want[] = {r.b0 / r.a0, r.b1 / r.a0, r.b2 / r.a0, r.a1 / r.a0,
                                           r.a2 / r.a0};
                        const double got[] = {k.a0, k.a1, k.a2, k.b1, k.b2};
                        for (int i = 0; i < 5; ++i) {
                            if (want[i] == 0)
                                continue;
                            const ld e = std::abs((got[i] - want[i]) / want[i]);
                            if (e > worst) {
                                worst = e;
                                worst_case = std::string(type_name(type)) + " " +
                                             std::to_string(hz) + " Hz " + std::to_string(bw) +
                                             " oct " + std::to_string(db) + " dB at " +
                                             std::to_string(rate) + ", coefficient " +
                                             std::to_string(i);
                            }
                        }
                    }
    }
    // The design's worst is some 2.2e-15 (the high shelf's a1 at +6 dB), here
    // with a margin of 4.5.
    EXPECT_LT(worst, 1e-14L) << worst_case;
}

// The real routines: an impulse through Economy and through Fast (whose
// controls move at the first frames, so the batch path designs), the output
// float, its spectrum against the cookbook: within 0.001 dB and 0.01 degrees
// where the response is within 60 dB of its peak.
struct ResponseCase {
    int type;
    float rate, hz, octaves, db;
};

std::vector<float> impulse_response(const ResponseCase& c, Routine routine, int32_t frames)
{
    Rig rig(c.rate, frames);
    rig.m.m_filter_type = c.type;
    rig.m.m_quality = routine == &Module::process_fast_plain ? 1 : 0;
    rig.set_controls(c.hz / 10, c.octaves / 10, c.db / 10);
    // Fast: the first frames carry other controls, redesigned frame by frame.
    if (routine == &Module::process_fast_plain)
        for (int i = 0; i < 5; ++i)
            rig.freq[static_cast<size_t>(i)] = (c.hz + 100.0f * static_cast<float>(i + 1)) / 10;
    rig.input[5] = 1.0f;
    for (int32_t offset = 0; offset < frames; offset += 4096)
        rig.run(routine, offset, std::min<int32_t>(4096, frames - offset));
    return std::vector<float>(rig.output.begin() + 5, rig.output.end());
}

cld spectrum_at(const std::vector<float>& h, ld w)
{
    // Sum in long double with an exact phasor per sample.
    cld sum = 0;
    for (size_t n = 0; n < h.size(); ++n)
        if (h[n] != 0.0f)
            sum += static_cast<ld>(h[n]) * std::polar(static_cast<ld>(1), -w * static_cast<ld>(n));
    return sum;
}

TEST(ExactRoutines, MeasuredResponsesMatchTheCookbook)
{
    std::vector<ResponseCase> cases;
    for (int32_t type : designed_items())
        for (float rate : {44100.0f, 96000.0f})
            for (float hz : {20.0f, 1000.0f, 15000.0f})
                cases.push_back({type, rate, hz, hz < 100.0f ? 1.0f : 0.3f,
                                 reads_gain(static_cast<FilterType>(type)) ? -12.0f : 0.0f});
    cases.push_back({3, 96000.0f, 50.0f, 3.0f, 0.0f});  // a notch at 50 Hz, 96 kHz
    cases.push_back({6, 44100.0f, 50.0f, 1.0f, 12.0f});
    for (const ResponseCase& c : cases) {
        const Reference ref = cookbook(c.type, c.rate, c.hz, c.octaves, c.db);
        std::vector<ld> w;
        for (ld hz : {20.0L, 40.0L, 100.0L, 400.0L, 1000.0L, 3000.0L, 10000.0L, 15000.0L})
            w.push_back(2 * pi_ld * hz / c.rate);
        w.push_back(2 * pi_ld * c.hz / c.rate);
        for (Routine r : {static_cast<Routine>(&Module::process_economy_plain),
                          static_cast<Routine>(&Module::process_fast_plain)}) {
            const std::vector<float> h = impulse_response(c, r, 1 << 17);
            const Deviation d = deviation(
                ref, [&](ld x) { return spectrum_at(h, x); }, w, 60);
            const std::string name = std::string(type_name(c.type)) + " " + std::to_string(c.hz) +
                                     " Hz at " + std::to_string(c.rate) +
                                     (r == &Module::process_fast_plain ? " fast " : " economy ") +
                                     d.where;
            EXPECT_LT(d.db, 0.001L) << name;
            EXPECT_LT(d.degrees, 0.01L) << name;
        }
    }
}

// Every control, finite or not, gives finite coefficients of a stable section.
TEST(ExactDesign, EveryControlGivesFiniteStableCoefficients)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float freqs[] = {-inf, -1.0f, 0.0f, 1e-30f, 1e-3f, 49999.0f, 5e5f, 3e38f, inf, nan};
    const float octaves[] = {-inf, 0.0f, 1e-30f, 0.05f, 20.0f, 1e30f, inf, nan};
    const float gains[] = {-inf, -1e30f, -40.0f, 0.0f, 40.0f, 1e30f, inf, nan};
    for (float rate : {100.0f, 8000.0f, 1e6f})
        for (int32_t type : designed_items())
            for (float f : freqs)
                for (float b : octaves)
                    for (float g : gains) {
                        const Coefficients k = exact_design(type, rate, f, b, g);
                        const bool finite = std::isfinite(k.a0) && std::isfinite(k.a1) &&
                                            std::isfinite(k.a2) && std::isfinite(k.b1) &&
                                            std::isfinite(k.b2);
                        ASSERT_TRUE(finite) << type_name(type) << " " << f << " Hz " << b
                                            << " oct " << g << " dB at " << rate;
                        // Poles inside the unit circle or, for the widest bands
                        // just under Nyquist (b2 = -1), on it: |b2| <= 1,
                        // |b1| <= 1 + b2.
                        ASSERT_LE(std::abs(k.b2), 1.0) << type_name(type) << " " << f << " " << b;
                        ASSERT_LE(std::abs(k.b1), 1.0 + k.b2 + 1e-12)
                            << type_name(type) << " " << f << " Hz " << b << " oct";
                    }
}

// The gain is held at +-40 dB: beyond it, the design of the end.
TEST(ExactDesign, GainsBeyondFortyDecibelsDesignAsFortyDecibels)
{
    for (int32_t type : gain_items()) {
        const Coefficients high = exact_design(type, 44100.0f, 1000.0f, 1.0f, 40.0f);
        const Coefficients low = exact_design(type, 44100.0f, 1000.0f, 1.0f, -40.0f);
        EXPECT_EQ(exact_design(type, 44100.0f, 1000.0f, 1.0f, 55.0f).a0, high.a0);
        EXPECT_EQ(exact_design(type, 44100.0f, 1000.0f, 1.0f, -90.0f).a0, low.a0);
        EXPECT_EQ(exact_design(type, 44100.0f, 1000.0f, 1.0f, std::nanf("")).a0,
                  exact_design(type, 44100.0f, 1000.0f, 1.0f, 0.0f).a0);
        EXPECT_NE(exact_design(type, 44100.0f, 1000.0f, 1.0f, 39.0f).a0, high.a0);
    }
}

// At and above Nyquist the design is that of Nyquist - 1 Hz; the float just
// below Nyquist designs as itself, against the long-double cookbook (with
// the sinh argument held at 85 there, its alpha is some 1/500 of that at
// Nyquist - 1 Hz). A NaN frequency takes the low end of the range, as 0 Hz.
TEST(ExactDesign, FrequenciesFromNyquistUpDesignAtNyquistLessOneHertz)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto same = [](const Coefficients& x, const Coefficients& y) {
        return x.a0 == y.a0 && x.a1 == y.a1 && x.a2 == y.a2 && x.b1 == y.b1 && x.b2 == y.b2;
    };
    for (float rate : {44100.0f, 48000.0f, 192000.0f}) {
        const float nyquist = rate * 0.5f;
        const float below = std::nextafter(nyquist, 0.0f);
        const struct {
            float hz, designs_as;
        } limited[] = {
            {nyquist, nyquist - 1.0f},
            {std::nextafter(nyquist, inf), nyquist - 1.0f},
            {inf, nyquist - 1.0f},
            {nan, 0.0f},
        };
        for (int32_t type : designed_items()) {
            const std::string name = std::string(type_name(type)) + " at " + std::to_string(rate);
            for (const auto& l : limited)
                EXPECT_TRUE(same(exact_design(type, rate, l.hz, 1.0f, 6.0f),
                                 exact_design(type, rate, l.designs_as, 1.0f, 6.0f)))
                    << name << ": " << l.hz << " Hz";

            const Coefficients k = exact_design(type, rate, below, 1.0f, 6.0f);
            const Reference r = cookbook(type, rate, below, 1.0L, 6.0L);
            const ld want[] = {r.b0 / r.a0, r.b1 / r.a0, r.b2 / r.a0, r.a1 / r.a0, r.a2 / r.a0};
            const double got[] = {k.a0, k.a1, k.a2, k.b1, k.b2};
            // 1e-5: the long-double 1 + cos w0 of HP loses some 20 bits here.
            for (int i = 0; i < 5; ++i)
                EXPECT_LE(std::abs(got[i] - want[i]), 1e-5L * std::abs(want[i]))
                    << name << ": " << below << " Hz, coefficient " << i << " " << got[i]
                    << " want " << static_cast<double>(want[i]);
        }
    }
}

// The 0-10 V curves at their ends (a sample of 1.0 is 10 V).
TEST(ExactVolts, CurvesAtTheirEnds)
{
    const float nyquist = 22050.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double lowest = 440.0 * std::exp2(-15.0);  // -10 V
    struct Pitch {
        float sample;
        double hz;
    } pitches[] = {
        {0.5f, 440.0}, {0.6f, 880.0}, {0.0f, 13.75}, {-1.0f, lowest}, {-3.0f, lowest},
        {nan, lowest}, {-inf, lowest}, {1.0f, 14080.0},
        {1.1f, 0.99 * 22050.0},  // 11 V: 28160 Hz, capped at 0.99 x Nyquist
        {inf, 0.99 * 22050.0},
    };
    for (const Pitch& p : pitches)
        EXPECT_NEAR(volts::pitch_hz(volts::pitch_position(p.sample), volts::pitch_cap(nyquist)), p.hz, p.hz * 4e-7)
            << p.sample * 10 << " V";
    // The cap follows the instance's own Nyquist frequency.
    EXPECT_NEAR(volts::pitch_hz(1.1f, volts::pitch_cap(48000.0f)), 28160.0, 28160.0 * 4e-7);

    struct Level {
        float sample;
        double db;
    } levels[] = {
        {0.5f, 0.0}, {1.0f, 100.0 * std::log10(2.0)}, {0.05f, -40.0}, {0.631f, 100.0 * std::log10(2.0 * static_cast<double>(0.631f))},
        {0.0f, -40.0}, {-1.0f, -40.0}, {1e-30f, -40.0}, {nan, -40.0},
    };
    for (const Level& l : levels)
        EXPECT_NEAR(volts::level_db(l.sample), l.db, 1e-5) << l.sample * 10 << " V";
}

// The routines in 0-10 V mode design what the curves give.
TEST(ExactVolts, RoutinesDesignFromTheCurves)
{
    Rig rig(48000.0f, 16);
    rig.m.m_filter_type = 4;
    rig.m.m_input_mode = 1;
    rig.set_controls(0.6f, 0.5f, 1.0f);  // 880 Hz, 22 / 6 - 2 octaves, +30.1 dB
    rig.run(&Module::process_economy_volts, 0, 16);
    // 880 Hz (from the 6 V the float 0.6 holds), 1.67 octaves, +30.1 dB.
    const Coefficients want = exact_design(4, 48000.0f, volts::pitch_hz(0.6f, volts::pitch_cap(24000.0f)),
                                           static_cast<float>(22.0 / 6.0 - 2.0), volts::level_db(1.0f));
    EXPECT_NEAR(volts::pitch_hz(0.6f, volts::pitch_cap(24000.0f)), 880.0, 880.0 * 4e-7);
    const Coefficients got = coeffs_of(rig.m);
    EXPECT_DOUBLE_EQ(got.a0, want.a0);
    EXPECT_DOUBLE_EQ(got.b1, want.b1);
    EXPECT_DOUBLE_EQ(got.b2, want.b2);
}

// A resonant tail decays to +0.0 and stays there: no subnormal output or
// history, and no -0.0; a NaN input is output and the filter recovers.
TEST(ExactRoutines, FlushesTinyResultsAndRecoversFromNaN)
{
    for (Routine r : {static_cast<Routine>(&Module::process_economy_plain),
                      static_cast<Routine>(&Module::process_fast_plain)}) {
        Rig rig(44100.0f, 1 << 16);
        rig.m.m_filter_type = 2;
        rig.set_controls(100.0f, 0.01f, 0.0f);  // 1 kHz, 0.1 octave band-pass
        rig.input[0] = -1e-30f;
        rig.run(r, 0, 1 << 16);
        bool reached_zero = false;
        for (float y : rig.output) {
            ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL);
            ASSERT_FALSE(y == 0.0f && std::signbit(y));
            reached_zero |= y == 0.0f;
        }
        EXPECT_TRUE(reached_zero);
        EXPECT_EQ(rig.output.back(), 0.0f);
        for (double h : {rig.m.m_y1, rig.m.m_y2})
            EXPECT_TRUE(h == 0.0 || std::abs(h) >= 1.17549435082228750797e-38) << h;

        rig.input.assign(rig.input.size(), 0.25f);
        rig.input[100] = std::numeric_limits<float>::quiet_NaN();
        rig.run(r, 0, 1 << 12);
        EXPECT_TRUE(std::isnan(rig.output[100]));
        EXPECT_TRUE(std::isfinite(rig.output[101]));
        EXPECT_TRUE(std::isfinite(rig.m.m_y1));
    }
}

#if defined(__i386__) || defined(__x86_64__)
// Whatever the host left set (rounding upward, flush to zero, denormals as
// zero, every exception unmasked), the output is that of round to nearest and
// the host's words are in force again after the call.
TEST(ExactControlWords, RunsToNearestAndRestoresTheHostsWords)
{
    // Upward, flush to zero, denormals as zero, every exception unmasked.
    constexpr uint32_t host_mxcsr = 0x4000u | 0x8000u | 0x0040u;
    constexpr uint16_t host_x87 = 0x0840;  // upward, 24-bit precision, every exception unmasked
    struct Run {
        std::vector<float> output;
        uint32_t mxcsr_after = 0;
        uint16_t x87_after = 0;
    };
    const auto render = [](Routine r, bool under_host) {
        Rig rig(96000.0f, 2048);
        rig.m.m_filter_type = 5;
        rig.m.m_quality = 1;
        rig.set_controls(4.0f, 0.1f, 0.6f);
        for (size_t i = 0; i < rig.freq.size(); ++i)
            rig.freq[i] = 4.0f + 0.001f * static_cast<float>(i % 7);
        rig.input = noise(rig.input.size(), 7);
        rig.input[3] = 1e-40f;  // a subnormal input: kept, not read as zero
        rig.bind();
        Run run;
        host_fp::FpGuard guard;
        if (under_host) {
            host_fp::set_x87_word(host_x87);
            host_fp::set_mxcsr(host_mxcsr);
        }
        rig.run(r, 0, 2048);
        run.mxcsr_after = host_fp::mxcsr();
        run.x87_after = host_fp::x87_word();
        host_fp::set_mxcsr(0x1F80);
        host_fp::set_x87_word(0x037F);
        run.output = rig.output;
        return run;
    };
    for (Routine r : {static_cast<Routine>(&Module::process_economy_plain),
                      static_cast<Routine>(&Module::process_fast_plain)}) {
        const Run nearest = render(r, false);
        const Run host = render(r, true);
        for (size_t i = 0; i < nearest.output.size(); ++i)
            ASSERT_TRUE(same_sample(nearest.output[i], host.output[i])) << "frame " << i;
        EXPECT_EQ(host_fp::mxcsr_control(host.mxcsr_after), host_mxcsr);
        EXPECT_EQ(host.x87_after, host_x87);
    }
}

// A flag raised inside a call never meets an exception the host unmasked:
// where the host's x87 word unmasks one, the call scope puts back the whole
// x87 environment, so that the invalid operation raised under the call's
// masked word is not pending once the host's word is back (the host's next
// x87 instruction would trap); where the host masks them all, the control
// word alone comes back. Either way the host's words are back.
TEST(ExactControlWords, FlagsRaisedInACallNeverPendUnderTheHostsUnmaskedExceptions)
{
    constexpr uint16_t invalid = 0x0001;  // the flag in the status word, the mask in the control word
    const auto raise_invalid_on_x87 = [] {
        // 0 / 0 on the x87 unit, under the scope's masked word: a NaN, no trap.
        __asm__ __volatile__("fldz\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" : : : "st", "st(1)");
    };
    const auto status = [] {
        uint16_t word;
        __asm__ __volatile__("fnstsw %0" : "=m"(word));
        return word;
    };
    struct Row {
        const char* what;
        uint16_t host_x87;
        bool flag_may_stay;  // all masked: no trap can follow
    } rows[] = {
        {"invalid unmasked", static_cast<uint16_t>(0x037F & ~invalid), false},
        {"every exception unmasked, upward, 24-bit", 0x0840, false},
        {"all masked, 53-bit", 0x027F, true},
    };
    for (const Row& row : rows) {
        host_fp::FpGuard guard;
        __asm__ __volatile__("fnclex");
        host_fp::set_x87_word(row.host_x87);
        {
            fp_control::NearestScope call;
            raise_invalid_on_x87();
        }
        const uint16_t after = status();
        const uint16_t word = host_fp::x87_word();
        __asm__ __volatile__("fnclex");
        host_fp::set_x87_word(0x037F);
        EXPECT_EQ(word, row.host_x87) << row.what;
        if (!row.flag_may_stay) {
            EXPECT_EQ(after & invalid, 0) << row.what << ": the flag would trap";
        }
    }
}

// Under a host that flushes to zero and reads denormals as zero, subnormal
// input samples and subnormal custom pins still count: they reach the double
// arithmetic as the numbers they are, and a result of normal float size is
// output. Custom rows: every product is exact, so every output is known;
// designing rows: the first output is the design's a0 times the input,
// rounded to float once.
TEST(ExactControlWords, SubnormalsCountUnderAFlushingHost)
{
    constexpr uint32_t flushing_host = 0x1F80u | 0x8000u | 0x0040u;  // nearest, masked, FTZ, DAZ
    const auto sub = [](int m) { return std::ldexp(static_cast<float>(m), -149); };
    const auto exact = [](double m, int e) { return static_cast<float>(std::ldexp(m, e)); };
    const auto run_under_host = [&](Rig& rig, Routine r) {
        host_fp::FpGuard guard;
        host_fp::set_mxcsr(flushing_host);
        rig.run(r, 0, static_cast<int32_t>(rig.input.size()));
    };

    struct CustomCase {
        const char* name;
        float a0, a1;  // pin samples: the coefficients are ten times these
        std::vector<float> input, want;
    };
    const float big = std::ldexp(1.25f, 99);  // a coefficient of 12.5 x 2^99
    const float loud = std::ldexp(1.0f, 100);
    const CustomCase custom[] = {
        // y = 12.5 x 2^99 (x[n] - x[n-1]): subnormal samples, now and in the history.
        {"subnormal input", big, -big, {sub(3), sub(5), sub(5), sub(-7), 0.0f},
         {exact(37.5, -50), exact(25, -50), 0.0f, exact(-150, -50), exact(87.5, -50)}},
        // a0 = 30 x 2^-149, a1 = -10 x 2^-149: subnormal pins, subnormal coefficients.
        {"subnormal pins", sub(3), -sub(1), {loud, loud, 0.0f},
         {exact(30, -49), exact(20, -49), exact(-10, -49)}},
    };
    for (const CustomCase& c : custom)
        for (Routine r : {static_cast<Routine>(&Module::process_economy_custom),
                          static_cast<Routine>(&Module::process_fast_custom)}) {
            Rig rig(44100.0f, static_cast<int32_t>(c.input.size()));
            rig.m.m_filter_type = 7;
            rig.a0.assign(rig.a0.size(), c.a0);
            rig.a1.assign(rig.a1.size(), c.a1);
            rig.input = c.input;
            rig.bind();
            run_under_host(rig, r);
            const char* routine = r == &Module::process_fast_custom ? " fast" : " economy";
            for (size_t n = 0; n < c.want.size(); ++n)
                EXPECT_TRUE(same_sample(rig.output[n], c.want[n]))
                    << c.name << routine << " frame " << n << ": " << rig.output[n] << " want "
                    << c.want[n];
        }

    // EQ Peak, 1 kHz, 5 octaves, +40 dB: a0 some 4.7, so that the largest
    // subnormal input gives a normal output.
    for (Routine r : {static_cast<Routine>(&Module::process_economy_plain),
                      static_cast<Routine>(&Module::process_fast_plain)}) {
        Rig rig(44100.0f, 4);
        rig.m.m_filter_type = 4;
        rig.set_controls(100.0f, 0.5f, 4.0f);
        const float x = std::nextafter(std::numeric_limits<float>::min(), 0.0f);
        rig.input[0] = x;
        rig.bind();
        run_under_host(rig, r);
        const Coefficients k = coeffs_of(rig.m);
        const float want = static_cast<float>(k.a0 * static_cast<double>(x));
        const char* routine = r == &Module::process_fast_plain ? "fast" : "economy";
        ASSERT_GE(want, std::numeric_limits<float>::min()) << routine;
        EXPECT_TRUE(same_sample(rig.output[0], want))
            << routine << ": " << rig.output[0] << " want " << want;
    }
}
#endif

}  // namespace
}  // namespace veltrane::test

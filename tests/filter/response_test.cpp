// Responses measured on the real module: an impulse through the installed
// Economy routine (plain units), its spectrum evaluated at chosen frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cookbook.h"
#include "rig.h"

namespace veltrane::test {
namespace {

// A multiple of the 1024 frames run per call, about 0.74 s at this rate, which leaves the
// responses measured here time to die away.
constexpr int32_t impulse_frames = 1 << 15;
constexpr double rate = 44100.0;

// The module's impulse response for a type and plain-unit controls (Hz, octaves, dB).
std::vector<float> impulse_response(int type, float hz, float octaves, float db)
{
    Rig rig(static_cast<float>(rate), impulse_frames);
    rig.m.m_filter_type = type;
    // Plain controls are a tenth of the unit: 100 stands for 1000 Hz and 1.2 for 12 dB.
    rig.set_controls(hz / 10, octaves / 10, db / 10);
    rig.input[0] = 1.0f;
    for (int32_t offset = 0; offset < impulse_frames; offset += 1024)
        rig.run(&Module::process_economy_plain, offset, 1024);
    return rig.output;
}

// Sums the spectrum directly at one frequency, so any hz can be probed without falling between the
// bins of a transform. At 0 Hz this is the plain sum of the response. An exact null would give
// minus infinity.
double measured_db(const std::vector<float>& h, double hz)
{
    const double w = 2.0 * std::acos(-1.0) * hz / rate;
    std::complex<double> sum = 0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Q = 1/sqrt(2) at 1 kHz, so LP and HP are 3.01 dB down at the corner.
float butterworth_octaves()
{
    // Solves the design's alpha = sin(w0) * sinh(ln2 / 2 * octaves * w0 / sin(w0)) for the
    // octaves, with alpha = sin(w0) / (2Q) and 1 / (2Q) = 1 / sqrt(2). The result is about 1.89
    // octaves.
    const double w0 = 2.0 * std::acos(-1.0) * 1000.0 / rate;
    return static_cast<float>(std::asinh(1.0 / std::sqrt(2.0)) / (std::log(2.0) / 2.0) *
                              std::sin(w0) / w0);
}

struct Case {
    const char* name;
    int type;
    float hz, octaves, db;
    double probe_hz;
    double expected_db;  // from theory
    double tolerance_db;
};

TEST(Response, MatchesTheoryAtTheNamedPoints)
{
    // A factor of sqrt(2) is half an octave, so the peak is probed near 707 and 1414 Hz, where
    // half its decibels, 6 of 12, are expected. Those points are approximate on a digital
    // frequency axis, hence the wider tolerance of 0.3 dB.
    const double half_octave = std::sqrt(2.0);
    const float bw = butterworth_octaves();
    const Case cases[] = {
        {"low shelf DC", 5, 1000, 1, 12, 0, 12, 0.01},
        {"low shelf 20 Hz", 5, 1000, 1, 12, 20, 12, 0.05},
        {"low shelf corner", 5, 1000, 1, 12, 1000, 6, 0.05},
        {"low shelf Nyquist", 5, 1000, 1, 12, rate / 2, 0, 0.01},
        {"high shelf DC", 6, 1000, 1, 12, 0, 0, 0.01},
        {"high shelf corner", 6, 1000, 1, 12, 1000, 6, 0.05},
        {"high shelf 20 kHz", 6, 1000, 1, 12, 20000, 12, 0.05},
        {"high shelf Nyquist", 6, 1000, 1, 12, rate / 2, 12, 0.01},
        {"peak centre", 4, 1000, 1, 12, 1000, 12, 0.02},
        {"peak half octave below", 4, 1000, 1, 12, 1000 / half_octave, 6, 0.3},
        {"peak half octave above", 4, 1000, 1, 12, 1000 * half_octave, 6, 0.3},
        {"peak far away", 4, 1000, 1, 12, 20, 0, 0.05},
        {"band-pass centre", 2, 1000, 1, 0, 1000, 0, 0.02},
        {"band-pass 3 octaves wide", 2, 1000, 3, 0, 1000, 0, 0.02},
        {"low-pass DC", 0, 1000, bw, 0, 0, 0, 0.01},
        {"low-pass corner", 0, 1000, bw, 0, 1000, -3.0103, 0.02},
        {"high-pass corner", 1, 1000, bw, 0, 1000, -3.0103, 0.02},
        {"high-pass Nyquist", 1, 1000, bw, 0, rate / 2, 0, 0.01},
        {"notch off centre", 3, 1000, 1, 0, 100, 0, 0.05},
    };
    for (const Case& c : cases) {
        const std::vector<float> h = impulse_response(c.type, c.hz, c.octaves, c.db);
        const double got = measured_db(h, c.probe_hz);
        EXPECT_NEAR(got, c.expected_db, c.tolerance_db) << c.name;
        // Within the tables' resolution of the exact design at every point.
        const double exact =
            response_db(cookbook(c.type, c.hz, c.octaves, c.db, rate), c.probe_hz, rate);
        EXPECT_NEAR(got, exact, 0.02) << c.name << " against the exact cookbook";
    }
    // Kept out of the table because the ideal value at the centre is minus infinity, which no
    // tolerance can be measured against.
    EXPECT_LT(measured_db(impulse_response(3, 1000, 1, 0), 1000), -40) << "notch centre";
}

TEST(Response, ShelvesRiseMonotonicallyTowardTheirShelf)
{
    const std::vector<float> low = impulse_response(5, 1000, 1, 12);
    const std::vector<float> high = impulse_response(6, 1000, 1, 12);
    // Starting values beyond any measured level let the first point pass for both shelves.
    double previous_low = 1e9;
    double previous_high = -1e9;
    // Steps by a factor of 1.25 from 10 Hz, which gives 35 points, the last near 19.7 kHz. The
    // slack of 1e-6 dB in the checks absorbs rounding where the curves are flat.
    for (double hz = 10; hz < rate / 2; hz *= 1.25) {
        const double l = measured_db(low, hz);
        const double g = measured_db(high, hz);
        EXPECT_LE(l, previous_low + 1e-6) << "low shelf at " << hz;
        EXPECT_GE(g, previous_high - 1e-6) << "high shelf at " << hz;
        previous_low = l;
        previous_high = g;
    }
}

}  // namespace
}  // namespace veltrane::test

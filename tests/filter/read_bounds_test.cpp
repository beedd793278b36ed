// Every table read of the design stays inside its table, at every rate open
// accepts and under every rounding mode a host may open in. This file builds
// against the filter compiled with checked table reads, where a read outside
// its table stops the program with a report, so an out-of-bounds read fails
// here even where it would still design finite coefficients.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "filter/table/tables.h"
#include "rig.h"

#if !defined(VELTRANE_CHECKED_TABLES)
#error "read_bounds_test.cpp builds against the filter with checked table reads"
#endif

namespace veltrane::test {
namespace {

// Every rate open accepts keeps every table read of the design in bounds, up to
// the largest frequency below Nyquist: the sine positive (so the sinh term is
// never negative), the cosine index at most 471 (elements 471 and 472 read).
TEST(DesignEdges, AcceptedRatesKeepEveryReadInBounds)
{
    std::vector<float> rates{100, 101, 8000, 11025, 22050, 44100, 48000, 88200, 96000, 192000,
                             384000, 999999, 1e6f};
    for (int k = 0; k <= 4000; ++k)
        rates.push_back(static_cast<float>(100.0 * std::pow(1e4, k / 4000.0)));
    ProbeModule m(nullptr);
    m.on_open();  // fills the tables
    for (float rate : rates) {
        const RateFigures figures{rate * 0.5f, two_pi / rate};
        fp_control::TruncatingScope scope;
        const float nyquist = figures.nyquist;
        const float top = std::nextafter(nyquist, 0.0f);
        const float freqs[] = {0.000001f, 1, nyquist * 0.5f, nyquist * 0.99f,
                               static_cast<float>(static_cast<double>(nyquist) - 1.0),
                               std::nextafter(top, 0.0f), top};
        for (float hz : freqs) {
            const float w0 = static_cast<float>(static_cast<double>(hz) * figures.radians_per_hz);
            const float p = static_cast<float>(static_cast<double>(w0) * 100.0);
            const float q = static_cast<float>(static_cast<double>(cosine_index_offset) + p);
            const int i = static_cast<int>(p);
            ASSERT_GE(p, 0.0f);
            ASSERT_LE(i, 314) << rate << " " << hz;
            ASSERT_LE(static_cast<int>(q), 471) << rate << " " << hz;
            const float s = static_cast<float>(
                sine_table[i] + (static_cast<double>(sine_table[i + 1]) - sine_table[i]) *
                                    static_cast<float>(static_cast<double>(p) - i));
            ASSERT_GT(s, 0.0f) << "rate " << rate << " Hz " << hz;
            for (int32_t type : designed_items()) {
                const Coeffs k = design(static_cast<FilterType>(type), figures, hz, 20, 12);
                ASSERT_TRUE(std::isfinite(k.a0) && std::isfinite(k.a1) && std::isfinite(k.a2) &&
                            std::isfinite(k.b1) && std::isfinite(k.b2))
                    << "rate " << rate << " Hz " << hz << " type " << type;
            }
        }
    }
}

// A host that opens with another rounding mode rounds the radians per hertz
// that way too; rounded upward, the largest frequency below Nyquist can reach a
// sine position past the table's zero crossing, where the interpolated sine is
// a tiny negative number. The design treats such a sine like a zero one
// (alpha 0) instead of reading the hyperbolic sine at a huge negative position.
TEST(DesignEdges, HostRoundingModesAtOpenKeepTheSinhReadInBounds)
{
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (float rate : {8000.0f, 16000.0f, 32000.0f, 44100.0f, 48000.0f}) {
            std::fesetround(mode);
            Rig rig(rate);
            const float top = std::nextafter(rig.m.m_nyquist, 0.0f);
            for (int32_t type : designed_items()) {
                rig.m.m_filter_type = type;
                const Coeffs k = designed(rig.m, top, 3, 6);
                EXPECT_TRUE(std::isfinite(k.a0) && std::isfinite(k.a1) && std::isfinite(k.a2) &&
                            std::isfinite(k.b1) && std::isfinite(k.b2))
                    << "mode " << mode << " rate " << rate << " type " << type;
            }
            std::fesetround(FE_TONEAREST);  // the saved word loaded last had `mode`
        }
    }
    Rig normal;  // the saved words of a host rounding to nearest again
}

}  // namespace
}  // namespace veltrane::test

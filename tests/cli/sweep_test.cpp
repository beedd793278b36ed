// The tool's sweep law (tools/sweep.h) against the formula it stands for:
// how far an exponential strays from from * (to / from)^t, over files long
// enough that an error growing with the length would show, its two ends, and
// the same values however the frames are asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/sweep.h"

namespace {

struct SweepCase {
    const char* name;
    double from, to;
    bool exponential;
    long long frames;
};

const SweepCase sweep_cases[] = {
    {"UpThreeDecadesOverAnHourAt1kHz", 20.0, 20000.0, true, 3'600'001},
    {"DownOverAMillionFrames", 8000.0, 100.0, true, 1'000'000},
    {"BarelyMovingShorterThanAnAnchor", 1000.0, 1000.5, true, 200},
    {"TwoFramesWhereTheFormulaMissesTheEnd", 901.9, 14458.6, true, 2},  // 901.9 * (14458.6 / 901.9) is not 14458.6
    {"LineOfGain", -6.0, 6.0, false, 100'003},
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

double formula(const SweepCase& c, long long n)
{
    const double t = static_cast<double>(n) / static_cast<double>(c.frames - 1);
    return c.exponential ? c.from * std::pow(c.to / c.from, t) : c.from + (c.to - c.from) * t;
}

float pin(double value) { return static_cast<float>(value / 10.0); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Sweep : public ::testing::TestWithParam<SweepCase> {};

// Within 1e-13 of the formula at every frame (a line: the formula's bits), so
// each pin sample is the formula's float or the one beside it; an
// exponential's first frame is `from`, its last `to`, exactly.
TEST_P(Sweep, StaysWithinItsBoundOfTheFormulaAndMeetsBothEnds)
{
    const SweepCase& c = GetParam();
    tool::SweepLaw law(c.from, c.to, true, c.exponential, c.frames);
    law.seek(0);
    double worst = 0.0;
    long long worst_at = 0, floats_apart = 0;
    std::vector<double> values(static_cast<size_t>(c.frames));
    for (long long n = 0; n < c.frames; ++n) {
        const double value = law.next();
        values[static_cast<size_t>(n)] = value;
        const double expected = formula(c, n);
        const double apart = std::fabs(value - expected) / std::fabs(expected);
        if (apart > worst) {
            worst = apart;
            worst_at = n;
        }
        const float p = pin(value), q = pin(expected);
        if (p != q && std::nextafter(q, p) != p)
            ++floats_apart;
    }
    if (c.exponential)
        EXPECT_LE(worst, 1e-13) << "at frame " << worst_at;
    else
        EXPECT_EQ(worst, 0.0) << "at frame " << worst_at;
    EXPECT_EQ(floats_apart, 0) << "pin samples more than one float from the formula's";
    if (c.exponential) {
        EXPECT_TRUE(same_bits(values.front(), c.from)) << values.front();
        EXPECT_TRUE(same_bits(values.back(), c.to)) << values.back() << " for " << c.to;
    }

    // Asked block by block, or picked up at any frame, the values are the same.
    tool::SweepLaw blocks(c.from, c.to, true, c.exponential, c.frames);
    blocks.seek(0);
    long long differing = 0;
    for (long long start = 0; start < c.frames; start += 333) {
        const int count = static_cast<int>(std::min<long long>(333, c.frames - start));
        blocks.next(count, [&](int i, double value) {
            differing += !same_bits(value, values[static_cast<size_t>(start + i)]);
        });
    }
    EXPECT_EQ(differing, 0) << "in blocks of 333 frames";
    for (long long n : {0LL, 1LL, 255LL, 256LL, 257LL, 511LL, c.frames / 2, c.frames - 2, c.frames - 1}) {
        if (n < 0 || n >= c.frames)
            continue;
        EXPECT_TRUE(same_bits(law.at(n), values[static_cast<size_t>(n)])) << "picked up at frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sweep, ::testing::ValuesIn(sweep_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The DAW flavours' run path over the built module file: Q reaches the
// module as the bandwidth at the frequency and rate, under Hz/Octave/dB; a
// glide is per-frame pin samples under Fast Modulation, then still controls
// under Economy, bit for bit as a lone host::Driver told the same; the first
// run takes every value at once; the bypass crossfades without a step and is
// bit for bit the input, or the warm filter, once the fade is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/channel_set.h"
#include "parameter_index.h"
#include "host/daw_controls.h"
#include "host/driver.h"
#include "host/flavours.h"
#include "tests/integration/real_module.h"

namespace {

using host::PinLayout;
using DawRun = integration::RealModule;

const double pi = 3.14159265358979323846;

std::vector<float> noise(uint32_t frames, uint32_t seed)
{
    std::vector<float> out(frames);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return out;
}

std::vector<float> sines(uint32_t frames, double rate)
{
    std::vector<float> out(frames);
    for (uint32_t f = 0; f < frames; ++f)
        out[f] = static_cast<float>(0.4 * std::sin(2.0 * pi * 1000.0 * f / rate) +
                                    0.3 * std::sin(2.0 * pi * 130.0 * f / rate + 1.0));
    return out;
}

using host_test::index_of;

struct Mono {
    std::unique_ptr<host::ChannelSet> set;
    void value(const char* symbol, float v) { set->set(index_of(*set, symbol), v); }
    // Runs `frames` frames of `in` from `at` into `out`.
    void run(const std::vector<float>& in, std::vector<float>& out, uint32_t at, uint32_t frames)
    {
        set->connect(index_of(*set, "in"), const_cast<float*>(in.data()) + at);
        set->connect(index_of(*set, "out"), out.data() + at);
        set->run(frames);
    }
};

Mono mono(double rate)
{
    std::string error;
    Mono m{host::ChannelSet::create(host::flavours[host::mono_flavour], VELTRANE_MODULE_FILE, rate, error)};
    EXPECT_NE(m.set, nullptr) << error;
    return m;
}

std::unique_ptr<host::Driver> lone(ModuleEntry entry, double rate)
{
    std::string error;
    auto d = host::Driver::create(entry, rate, error);
    EXPECT_NE(d, nullptr) << error;
    return d;
}

// Every type at rates and frequencies across the range (Nyquist included):
// the set's output is a lone driver's told Hz/Octave/dB, Economy, the
// frequency, the bandwidth for Q there and the gain.
TEST_F(DawRun, QReachesTheModuleAsTheBandwidthAtTheFrequencyAndRate)
{
    const struct {
        double rate;
        float type, hz, q, db;
    } cases[] = {{44100.0, 0.0f, 8000.0f, 0.7071f, 0.0f}, {48000.0, 1.0f, 40.0f, 0.7071f, 0.0f},
                 {96000.0, 2.0f, 2000.0f, 4.0f, 0.0f},    {44100.0, 3.0f, 50.0f, 7.2f, 0.0f},
                 {48000.0, 4.0f, 3000.0f, 1.41f, 35.0f},  {192000.0, 5.0f, 200.0f, 0.5f, -40.0f},
                 {44100.0, 6.0f, 20000.0f, 0.5f, 6.0f},   {48000.0, 0.0f, 30000.0f, 2.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.hz << " Hz, Q " << c.q << ", " << c.rate);
        Mono m = mono(c.rate);
        ASSERT_NE(m.set, nullptr);
        const std::vector<float> in = noise(3000, 7);
        std::vector<float> out(3000), expected(3000);
        m.value("filter_type", c.type);
        m.value("freq", c.hz);
        m.value("q", c.q);
        m.value("gain", c.db);
        m.run(in, out, 0, 3000);
        auto d = lone(entry(), c.rate);
        ASSERT_NE(d, nullptr);
        d->set_item(PinLayout::filter_type, static_cast<int32_t>(c.type));
        d->set_item(PinLayout::input_mode, 0);
        d->set_item(PinLayout::quality, 0);
        d->set_control(PinLayout::center_freq, c.hz);
        d->set_control(PinLayout::bandwidth, host::bandwidth_for_q(c.q, c.hz, c.rate));
        d->set_control(PinLayout::gain, c.db);
        d->run(in.data(), expected.data(), 3000);
        EXPECT_EQ(out, expected);
        EXPECT_FALSE(m.set->told_per_frame());
    }
}

// A change between runs: with a glide, per-frame pin samples under Fast
// Modulation (frequency evenly in octaves, the bandwidth from each frame's
// frequency) until it arrives, then still under Economy; without one, the
// new value at the run's first frame. Against a lone driver told the same.
TEST_F(DawRun, GlideIsPerFrameDesignsThenStill)
{
    constexpr double rate = 48000.0;
    constexpr uint32_t run = 256, runs = 8, frames = run * runs;
    const struct {
        float glide_ms;
        int glide_frames;  // 0: at once
    } cases[] = {{0.0f, 0}, {10.0f, 480}, {1.0f, 48}, {0.01f, 1}};
    const std::vector<float> in = noise(frames, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glide_ms);
        Mono m = mono(rate);
        ASSERT_NE(m.set, nullptr);
        std::vector<float> out(frames), expected(frames);
        m.value("filter_type", 2.0f);  // BP
        m.value("q", 2.0f);
        m.value("gain", 0.0f);
        m.value("glide", c.glide_ms);
        auto d = lone(entry(), rate);
        ASSERT_NE(d, nullptr);
        d->set_item(PinLayout::filter_type, 2);
        std::vector<float> f_samples(run), bw_samples(run), g_samples(run, host::pin_sample(0.0));
        int since = -1;  // frames since the change
        for (uint32_t r = 0; r < runs; ++r) {
            const double hz = r == 0 ? 500.0 : 3000.0;
            m.value("freq", static_cast<float>(hz));
            m.run(in, out, r * run, run);
            if (r == 1)
                since = 0;
            const bool glides = since >= 0 && since < c.glide_frames;
            EXPECT_EQ(m.set->told_per_frame(), glides) << "run " << r;
            if (glides) {
                for (uint32_t f = 0; f < run; ++f) {
                    const int k = since + static_cast<int>(f) + 1;
                    const double at = k >= c.glide_frames
                                          ? 3000.0
                                          : std::exp(std::log(500.0) + (std::log(3000.0) - std::log(500.0)) * k /
                                                                           c.glide_frames);
                    f_samples[f] = host::pin_sample(at);
                    bw_samples[f] = host::pin_sample(host::bandwidth_for_q(2.0, at, rate));
                }
                d->set_item(PinLayout::quality, 1);
                d->stream_pin_samples(PinLayout::center_freq, f_samples.data());
                d->stream_pin_samples(PinLayout::bandwidth, bw_samples.data());
                d->stream_pin_samples(PinLayout::gain, g_samples.data());
            } else {
                d->set_item(PinLayout::quality, 0);
                for (int control : {PinLayout::center_freq, PinLayout::bandwidth, PinLayout::gain})
                    d->stream_pin_samples(control, nullptr);
                d->set_control(PinLayout::center_freq, hz);
                d->set_control(PinLayout::bandwidth, host::bandwidth_for_q(2.0, hz, rate));
                d->set_control(PinLayout::gain, 0.0);
            }
            d->run(in.data() + r * run, expected.data() + r * run, run);
            if (since >= 0)
                since += static_cast<int>(run);
        }
        EXPECT_EQ(out, expected);
    }
}

// The first run after create or activate takes the told values at once,
// whatever the glide (presets, saved state), as a set told them at create.
TEST_F(DawRun, FirstRunAfterActivateTakesEveryValueAtOnce)
{
    constexpr double rate = 44100.0;
    const std::vector<float> in = noise(2048, 5);
    std::vector<float> expected(2048);
    auto d = lone(entry(), rate);
    ASSERT_NE(d, nullptr);
    d->set_item(PinLayout::filter_type, 4);
    d->set_control(PinLayout::center_freq, 3000.0);
    d->set_control(PinLayout::bandwidth, host::bandwidth_for_q(3.0, 3000.0, rate));
    d->set_control(PinLayout::gain, 12.0);
    d->run(in.data(), expected.data(), 2048);
    Mono m = mono(rate);
    ASSERT_NE(m.set, nullptr);
    for (int activation = 0; activation < 3; ++activation) {
        SCOPED_TRACE(activation);
        std::vector<float> out(2048);
        if (activation > 0) {
            m.value("freq", 200.0f);  // another stretch, other values
            m.value("gain", -20.0f);
            m.run(in, out, 0, 2048);
        }
        m.set->activate();
        m.value("glide", 200.0f);
        m.value("filter_type", 4.0f);
        m.value("freq", 3000.0f);
        m.value("q", 3.0f);
        m.value("gain", 12.0f);
        m.value("enabled", activation == 1 ? 1.0f : 0.5f);
        m.run(in, out, 0, 2048);
        EXPECT_FALSE(m.set->told_per_frame());
        EXPECT_EQ(out, expected);
    }
}

double largest_second_difference(const std::vector<float>& x, size_t from, size_t to)
{
    double most = 0.0;
    for (size_t f = std::max<size_t>(from, 2); f < to && f < x.size(); ++f)
        most = std::max(most, std::fabs(double(x[f]) - 2.0 * x[f - 1] + x[f - 2]));
    return most;
}

// Toggling the bypass mid-signal: no step (the output's second difference
// around each toggle no larger than the input's or the filter's own), bit
// for bit the input once the fade to bypass is done and the warm filter's
// output once the fade back is; a toggle back mid-fade turns the fade round.
TEST_F(DawRun, BypassCrossfadesWithoutAStep)
{
    constexpr double rate = 48000.0;
    const uint32_t fade = static_cast<uint32_t>(std::lround(host::ChannelSet::fade_seconds * rate));
    const struct {
        const char* what;
        uint32_t run;
        uint32_t off, on;  // frames where the toggle goes off and back on (at runs' starts)
    } cases[] = {
        {"runs of 256", 256, 2560, 5120},
        {"runs of 64, the fade over several", 64, 2560, 5120},
        {"runs of 1024, the fade inside one", 1024, 2048, 6144},
        {"back on mid-fade", 32, 2560, 2560 + 96},
    };
    constexpr uint32_t frames = 8192;
    const std::vector<float> in = sines(frames, rate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mono toggled = mono(rate), never = mono(rate);
        ASSERT_TRUE(toggled.set != nullptr && never.set != nullptr);
        std::vector<float> out(frames), reference(frames);
        for (Mono* m : {&toggled, &never}) {
            m->value("filter_type", 0.0f);  // LP at 300 Hz: the 1 kHz sine drops by 20 dB
            m->value("freq", 300.0f);
            m->value("q", 0.7071f);
            m->value("enabled", 1.0f);
        }
        for (uint32_t at = 0; at < frames; at += c.run) {
            toggled.value("enabled", at >= c.off && at < c.on ? 0.0f : 1.0f);
            toggled.run(in, out, at, c.run);
            never.run(in, reference, at, c.run);
        }
        for (uint32_t change : {c.off, c.on}) {
            SCOPED_TRACE(change);
            const size_t from = change - 64, to = change + fade + 64;
            const double own = std::max(largest_second_difference(in, from, to),
                                        largest_second_difference(reference, from, to));
            EXPECT_LE(largest_second_difference(out, from, to), own);
        }
        const uint32_t back = c.on - c.off < fade ? c.on + (c.on - c.off) : c.on + fade;
        for (uint32_t f = 0; f < frames; ++f) {
            if (f < c.off || f >= back) {
                ASSERT_EQ(out[f], reference[f]) << "the filter, frame " << f;
            } else if (f >= c.off + fade && f < c.on) {
                ASSERT_EQ(out[f], in[f]) << "the input, frame " << f;
            }
        }
    }
}

}  // namespace

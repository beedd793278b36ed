// The DAW flavours' automation over the built module files: a band-pass
// swept from 250 Hz to 4 kHz in half a second over a 1 kHz sine, the host
// telling a new frequency every 256-frame run, against the same sweep told
// at every frame (runs of one frame, no glide): the energy above 6 kHz, the
// zipper noise of the steps, within 6 dB of the per-frame sweep's at the
// default glide; 0 ms (no glide) is the steps, far above it, and so are
// glides shorter than the host's runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/channel_set.h"
#include "parameter_index.h"
#include "host/flavours.h"
#include "tests/support/spectrum.h"

namespace {

constexpr double rate = 48000.0;
constexpr uint32_t run_frames = 256;
// Before the sweep at 250 Hz, the sweep (just over 0.5 s), after it at 4 kHz.
constexpr uint32_t before = 19 * run_frames, sweep = 94 * run_frames, after = 38 * run_frames;
constexpr uint32_t total = before + sweep + after;
constexpr float band_pass = 2.0f;

double swept_hz(uint32_t frame)
{
    const double t = frame < before ? 0.0 : frame >= before + sweep ? 1.0 : double(frame - before) / sweep;
    return 250.0 * std::pow(16.0, t);
}

using host_test::index_of;

// The sweep through a mono set, told every `told_every` frames, in runs of
// that many frames, with a glide of `glide_ms`.
std::vector<float> swept(const char* module, uint32_t told_every, float glide_ms)
{
    std::string error;
    auto set = host::ChannelSet::create(host::flavours[host::mono_flavour], module, rate, error);
    EXPECT_NE(set, nullptr) << error;
    if (set == nullptr)
        return {};
    std::vector<float> in(total), out(total);
    const double pi = 3.14159265358979323846;
    for (uint32_t f = 0; f < total; ++f)
        in[f] = static_cast<float>(0.5 * std::sin(2.0 * pi * 1000.0 * f / rate));
    set->activate();
    set->set(index_of(*set, "filter_type"), band_pass);
    set->set(index_of(*set, "q"), 0.7071f);
    set->set(index_of(*set, "gain"), 0.0f);
    set->set(index_of(*set, "enabled"), 1.0f);
    set->set(index_of(*set, "glide"), glide_ms);
    const uint32_t freq = index_of(*set, "freq");
    for (uint32_t at = 0; at < total; at += told_every) {
        set->set(freq, static_cast<float>(swept_hz(at)));
        set->connect(index_of(*set, "in"), in.data() + at);
        set->connect(index_of(*set, "out"), out.data() + at);
        set->run(told_every);
    }
    return out;
}

struct Module {
    const char* name;
    const char* path;
};
const Module modules[] = {{"Veltrane", VELTRANE_MODULE_FILE}, {"Veltrane Exact", VELTRANE_EXACT_MODULE_FILE}};

TEST(DawSweep, AutomationEveryRunGlidesAsCleanAsEveryFrame)
{
    const struct {
        float glide_ms;
        bool within_6_db;
    } cases[] = {
        {0.0f, false},  // the steps: about 60 dB above the per-frame sweep
        {2.0f, false},  // glides shorter than a run (5.3 ms) step between them
        {5.0f, false},
        {10.0f, true},
        {20.0f, true},
        {static_cast<float>(host::rows::glide_default), true},
        {50.0f, true},
        {100.0f, true},
    };
    for (const Module& m : modules) {
        SCOPED_TRACE(m.name);
        const double reference = spectrum::energy_above(swept(m.path, 1, 0.0f), rate, 6000.0);
        ASSERT_GT(reference, 0.0);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.glide_ms);
            const double energy = spectrum::energy_above(swept(m.path, run_frames, c.glide_ms), rate, 6000.0);
            const double db = 10.0 * std::log10(energy / reference);
            std::printf("%s, glide %g ms: %+.1f dB above 6 kHz against per-frame designs\n", m.name, c.glide_ms, db);
            EXPECT_EQ(db <= 6.0, c.within_6_db) << db << " dB";
        }
    }
}

}  // namespace

// host::ChannelSet over the built module file: a flavour's parameters set
// by index reach every channel as a lone host::Driver told the same hears
// them, bit for bit; the bypass toggle; activate's new instances; and the
// refusals at create.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/channel_set.h"
#include "parameter_index.h"
#include "host/driver.h"
#include "host/flavours.h"
#include "tests/integration/real_module.h"

namespace {

using host::PinLayout;

using ChannelSet = integration::RealModule;

constexpr double rate = 48000.0;
constexpr uint32_t frames = 600;

std::vector<float> noise(uint32_t seed)
{
    std::vector<float> out(frames);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return out;
}

using host_test::index_of;

std::unique_ptr<host::ChannelSet> make(int flavour)
{
    std::string error;
    auto set = host::ChannelSet::create(host::flavours[flavour], VELTRANE_MODULE_FILE, rate, error);
    EXPECT_NE(set, nullptr) << error;
    return set;
}

// A setting by symbol, as the set takes it, and as a Driver is told it.
struct Setting {
    const char* symbol;
    float value;
};

void tell(host::Driver& d, const Setting& s)
{
    const std::string symbol = s.symbol;
    if (symbol == "filter_type")
        d.set_item(PinLayout::filter_type, static_cast<int32_t>(s.value));
    else if (symbol == "freq")
        d.set_control(PinLayout::center_freq, s.value);
    else if (symbol == "bandwidth")
        d.set_control(PinLayout::bandwidth, s.value);
    else if (symbol == "gain")
        d.set_control(PinLayout::gain, s.value);
    else
        ADD_FAILURE() << "the test tells no " << symbol;
}

// The stereo set against two lone drivers: a list's value between items,
// the controls (Q as the bandwidth at the frequency), each channel its own
// input.
TEST_F(ChannelSet, EveryChannelHearsTheSameSettings)
{
    auto set = make(host::stereo_flavour);
    ASSERT_NE(set, nullptr);
    set->activate();
    const std::vector<float> in[2] = {noise(1), noise(2)};
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    set->connect(index_of(*set, "in_l"), const_cast<float*>(in[0].data()));
    set->connect(index_of(*set, "in_r"), const_cast<float*>(in[1].data()));
    set->connect(index_of(*set, "out_l"), out[0].data());
    set->connect(index_of(*set, "out_r"), out[1].data());
    set->set(index_of(*set, "filter_type"), 3.6f);  // EQ Peak, the nearest
    set->set(index_of(*set, "freq"), 2500.0f);
    set->set(index_of(*set, "q"), 2.0f);
    set->set(index_of(*set, "gain"), 9.0f);
    set->set(index_of(*set, "enabled"), 1.0f);
    set->run(frames);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        std::string error;
        auto lone = host::Driver::create(entry(), rate, error);
        ASSERT_NE(lone, nullptr) << error;
        for (const Setting& s : {Setting{"filter_type", 4.0f}, Setting{"freq", 2500.0f}, Setting{"gain", 9.0f}})
            tell(*lone, s);
        lone->set_control(PinLayout::bandwidth, host::bandwidth_for_q(2.0, 2500.0, rate));  // Q 2 at 2.5 kHz
        std::vector<float> expected(frames);
        lone->run(in[c].data(), expected.data(), frames);
        EXPECT_EQ(out[c], expected);
    }
}

// The CV flavour's CV stream reaches the channel as the driver's CV, frame
// by frame under Fast Modulation.
TEST_F(ChannelSet, CvStreamReachesTheChannel)
{
    auto set = make(host::cv_flavour);
    ASSERT_NE(set, nullptr);
    set->activate();
    std::vector<float> in = noise(3), out(frames), cv(frames);
    for (uint32_t f = 0; f < frames; ++f)
        cv[f] = 150.0f + 200.0f * static_cast<float>(f) / frames;
    set->connect(index_of(*set, "in"), in.data());
    set->connect(index_of(*set, "out"), out.data());
    set->connect(index_of(*set, "freq_cv"), cv.data());
    set->set(index_of(*set, "quality"), 1.0f);
    set->set(index_of(*set, "freq"), 800.0f);
    set->set(index_of(*set, "enabled"), 1.0f);
    set->run(frames);

    std::string error;
    auto lone = host::Driver::create(entry(), rate, error);
    ASSERT_NE(lone, nullptr) << error;
    lone->set_item(PinLayout::quality, 1);
    lone->set_control(PinLayout::center_freq, 800.0);
    lone->connect_cv(PinLayout::center_freq, cv.data());
    std::vector<float> expected(frames);
    lone->run(in.data(), expected.data(), frames);
    EXPECT_EQ(out, expected);
}

// Every value of the toggle not above 0 passes the input through, bit for
// bit; one above 0 filters it.
TEST_F(ChannelSet, BypassToggleAtEachValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        bool filters;
    } cases[] = {{1.0f, true}, {0.25f, true}, {0.0f, false}, {-1.0f, false}, {-inf, false}, {std::nanf(""), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto set = make(host::mono_flavour);
        ASSERT_NE(set, nullptr);
        std::vector<float> in = noise(4), out(frames);
        set->connect(index_of(*set, "in"), in.data());
        set->connect(index_of(*set, "out"), out.data());
        set->set(index_of(*set, "freq"), 300.0f);  // LP, Butterworth
        set->set(index_of(*set, "q"), 0.7071f);
        set->set(index_of(*set, "enabled"), c.value);
        set->run(frames);
        EXPECT_EQ(out != in, c.filters);
    }
}

// The first activation keeps the instances made at create; every later one
// starts them anew, so the same input gives the same output again.
TEST_F(ChannelSet, ActivateStartsFromNewInstances)
{
    auto set = make(host::stereo_flavour);
    ASSERT_NE(set, nullptr);
    std::vector<float> in[2] = {noise(5), noise(6)}, first[2], again[2];
    for (int c = 0; c < 2; ++c) {
        first[c].assign(frames, 0.0f);
        again[c].assign(frames, 0.0f);
        set->connect(index_of(*set, c == 0 ? "in_l" : "in_r"), in[c].data());
    }
    set->set(index_of(*set, "freq"), 300.0f);
    set->set(index_of(*set, "q"), 0.4f);
    set->set(index_of(*set, "enabled"), 1.0f);
    auto run_into = [&](std::vector<float>* out) {
        set->connect(index_of(*set, "out_l"), out[0].data());
        set->connect(index_of(*set, "out_r"), out[1].data());
        set->run(frames);
    };
    set->activate();
    run_into(first);
    run_into(again);  // with the first run's history
    EXPECT_NE(again[0], first[0]);
    set->activate();
    run_into(again);
    EXPECT_EQ(again[0], first[0]);
    EXPECT_EQ(again[1], first[1]);
}

TEST_F(ChannelSet, RefusesWhatTheModuleCannotRun)
{
    const struct {
        const char* what;
        const char* path;
        double rate;
    } cases[] = {
        {"a rate below the module's", VELTRANE_MODULE_FILE, 50.0},
        {"a rate above the module's", VELTRANE_MODULE_FILE, 2e6},
        {"no rate", VELTRANE_MODULE_FILE, std::nan("")},
        {"no module file there", "no-such-module-file", rate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(host::ChannelSet::create(host::flavours[host::mono_flavour], c.path, c.rate, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace

// No allocation on the audio thread: every run() of every plug-in through
// lilv, the first after each activation included, with the controls, the
// lists, the bypass and the CV moving (the DAW flavours' controls gliding,
// longer runs than their glide buffers, the bypass crossfading), across a
// deactivation and a second activation; and the driver's run() over both
// module files the ways the tool (sweeps streamed as pin samples, blocks of
// 512) and the benchmarks (blocks of 64, nothing streaming) drive it, across
// a restart. Every allocator call of the process is counted
// (interposed_allocator.h), those of the plug-in and module files it loads
// included.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bundle.h"
#include "host/driver.h"
#include "host/module_file.h"
#include "tests/support/interposed_allocator.h"

namespace {

using namespace lv2_test;
using host::PinLayout;

constexpr uint32_t longest_run = 5000;  // more than one of the driver's processing calls
const uint32_t run_frames[] = {1, 64, 256, 17, longest_run, 512, 2, 1024};

using Bundle = LilvBundle;

// The allocator calls made inside the runs of one activation of `instance`:
// run n sets the lists, controls and bypass from n, the CV ports carry ramps.
long allocations_in_runs(LilvInstance* instance, std::map<std::string, float*>& ports)
{
    long allocations = 0;
    auto set = [&](const char* symbol, float value) {
        const auto port = ports.find(symbol);
        if (port != ports.end())
            *port->second = value;
    };
    for (int n = 0; n < 24; ++n) {
        set("filter_type", static_cast<float>(n % 8));
        set("input_mode", n % 6 < 3 ? 0.0f : 1.0f);
        set("quality", n % 4 < 2 ? 1.0f : 0.0f);
        set("freq", n % 6 < 3 ? 200.0f + 300.0f * static_cast<float>(n) : 3.0f + 0.25f * static_cast<float>(n));
        set("bandwidth", n % 6 < 3 ? 0.5f + 0.1f * static_cast<float>(n) : 4.0f);
        set("gain", n % 6 < 3 ? -12.0f + static_cast<float>(n) : 5.5f);
        set("a0", 0.05f + 0.001f * static_cast<float>(n));
        set("q", 0.5f + 0.2f * static_cast<float>(n % 9));  // the DAW flavours: gliding, off now and then
        set("glide", n % 7 == 6 ? 0.0f : static_cast<float>(5 * (n % 4) + 10));
        set("enabled", n % 5 == 4 ? 0.0f : 1.0f);
        const interposed::Scope scope;
        lilv_instance_run(instance, run_frames[n % (sizeof run_frames / sizeof run_frames[0])]);
        allocations += scope.allocations();
    }
    return allocations;
}

TEST_F(Bundle, NoRunAllocatesFromTheFirstAfterActivateOn)
{
    std::vector<float> audio[4], cv[3];
    for (auto& buffer : audio)
        buffer.assign(longest_run, 0.0f);
    for (uint32_t f = 0; f < longest_run; ++f)
        audio[0][f] = audio[1][f] = 0.5f * std::sin(0.05f * static_cast<float>(f));
    for (int c = 0; c < 3; ++c) {
        cv[c].resize(longest_run);
        for (uint32_t f = 0; f < longest_run; ++f)
            cv[c][f] = 0.5f * std::sin(0.001f * static_cast<float>(f * (c + 1)));
    }
    for (const PluginCase& c : plugin_cases()) {
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        LilvInstance* instance = lilv_plugin_instantiate(p, 48000.0, nullptr);
        ASSERT_NE(instance, nullptr);
        const uint32_t count = lilv_plugin_get_num_ports(p);
        std::vector<float> values(count, 0.0f);
        std::map<std::string, float*> ports;
        const std::map<std::string, float*> buffers{
            {"in", audio[0].data()},       {"in_l", audio[0].data()},     {"in_r", audio[1].data()},
            {"out", audio[2].data()},      {"out_l", audio[2].data()},    {"out_r", audio[3].data()},
            {"freq_cv", cv[0].data()},     {"bandwidth_cv", cv[1].data()}, {"gain_cv", cv[2].data()}};
        for (uint32_t i = 0; i < count; ++i) {
            const std::string symbol =
                lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, i)));
            const auto buffer = buffers.find(symbol);
            float* data = buffer != buffers.end() ? buffer->second : &values[i];
            ports[symbol] = data;
            lilv_instance_connect_port(instance, i, data);
        }
        for (int activation = 0; activation < 2; ++activation) {
            SCOPED_TRACE(activation == 0 ? "first activation" : "second activation");
            lilv_instance_activate(instance);
            EXPECT_EQ(allocations_in_runs(instance, ports), 0);
            lilv_instance_deactivate(instance);
        }
        lilv_instance_free(instance);
    }
}

struct DriverCase {
    const char* what;
    int32_t block;
    bool sweeps;     // the tool's sweeps: pin samples streamed
    bool cv;         // a CV stream on the frequency
    bool streaming;  // false: the input told once (the benchmarks' still cases)
};

TEST(DriverAllocation, NoRunAllocatesOverEitherModule)
{
    std::vector<const char*> files{VELTRANE_MODULE_FILE};
#ifdef VELTRANE_EXACT_MODULE_FILE
    files.push_back(VELTRANE_EXACT_MODULE_FILE);
#endif
    const DriverCase cases[] = {
        {"the tool's render: sweeps in blocks of 512", 512, true, false, true},
        {"the benchmarks: blocks of 64, nothing streaming", 64, false, false, false},
        {"a modular host's CV", host::default_piece_frames, false, true, true},
    };
    std::vector<float> audio(longest_run, 0.25f), sweep(longest_run), cv(longest_run);
    for (uint32_t f = 0; f < longest_run; ++f) {
        sweep[f] = 0.01f + 0.0001f * static_cast<float>(f);
        cv[f] = std::sin(0.01f * static_cast<float>(f));
    }
    for (const char* path : files) {
        std::string error;
        const auto file = host::ModuleFile::open(path, error);
        ASSERT_NE(file, nullptr) << error;
        for (const DriverCase& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.what);
            auto driver = host::Driver::create(file->entry(), 44100.0, error, c.block);
            ASSERT_NE(driver, nullptr) << error;
            driver->set_input_streaming(c.streaming);
            long allocations = 0;
            for (int round = 0; round < 2; ++round) {
                for (int n = 0; n < 16; ++n) {
                    driver->set_item(PinLayout::filter_type, n % 7);
                    driver->set_item(PinLayout::quality, n % 2);
                    driver->set_item(PinLayout::input_mode, n / 8);
                    driver->set_control(PinLayout::center_freq, 300.0 + 50.0 * n);
                    driver->set_control(PinLayout::gain, -3.0 + n);
                    if (c.sweeps)
                        driver->stream_pin_samples(PinLayout::bandwidth, sweep.data());
                    if (c.cv)
                        driver->connect_cv(PinLayout::center_freq, cv.data());
                    const auto frames = static_cast<uint32_t>(n % 3 == 0 ? c.block : c.block / 2 + n);
                    const interposed::Scope scope;
                    driver->run(audio.data(), audio.data(), frames);
                    allocations += scope.allocations();
                }
                ASSERT_TRUE(driver->restart());
            }
            EXPECT_EQ(allocations, 0);
        }
    }
}

}  // namespace

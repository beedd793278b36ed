// The bundle loaded through lilv, the library real LV2 hosts use: what the
// Turtle says against what the module describes, and every plug-in run at
// three rates with control changes, CV modulation, reconnected and in-place
// buffers, blocks of 0, 1 and more frames than one processing call, and a
// second activation, against the same processing done through host/ on the
// module file, bit for bit.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle.h"
#include "host/instance.h"
#include "host/module_file.h"
#include "host/pin_layout.h"

namespace {

using namespace lv2_test;
constexpr int control_count = 8;  // freq, bandwidth, gain, a0..b2
constexpr int cv_count = 3;
static_assert(control_count == host::PinLayout::control_count && host::PinLayout::list_count == 3,
              "the ports' controls and lists are the module's");
// The plug-in's processing call covers at most this many frames.
constexpr uint32_t piece_frames = 4096;

struct PluginCase {
    const char* uri;
    const char* module_file;  // the module file built for host/
};

std::vector<PluginCase> plugin_cases()
{
    std::vector<PluginCase> cases{{VELTRANE_LV2_URI, VELTRANE_MODULE_FILE}};
#ifdef VELTRANE_EXACT_MODULE_FILE
    cases.push_back({VELTRANE_LV2_EXACT_URI, VELTRANE_EXACT_MODULE_FILE});
#endif
    return cases;
}

// One run() call as the host makes it.
struct Run {
    uint32_t frames = 0;
    float lists[3] = {};                // filter type, input mode, quality
    float controls[control_count] = {};  // control port values
    bool cv_connected[cv_count] = {};
    bool in_place = false;
    bool reactivate = false;  // deactivate and activate before this run
};

// A scenario: runs whose settings, CV connections, buffer layout and block
// sizes change from run to run; the input is noise, the CV ports carry
// modulation around zero in pin units.
struct Scenario {
    std::vector<Run> runs;
    std::vector<float> input;
    std::vector<float> cv[cv_count];
};

Scenario make_scenario(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const uint32_t sizes[] = {0, 1, 1, 2, 7, 32, 64, 511, 512, 1000, piece_frames, piece_frames + 5, 9000};
    Scenario s;
    Run run;
    run.controls[0] = 1000.0f;
    run.controls[1] = 1.0f;
    run.controls[3] = 0.25f;  // a stable Custom: a0..b2
    run.controls[4] = 0.125f;
    run.controls[5] = 0.0625f;
    run.controls[6] = -0.5f;
    run.controls[7] = 0.25f;
    uint32_t total = 0;
    for (int i = 0; i < 60; ++i) {
        run.frames = sizes[random() % (sizeof sizes / sizeof sizes[0])];
        run.reactivate = i == 40;
        run.in_place = random() % 3 == 0;
        const unsigned change = random() % 8;
        if (change == 0)
            run.lists[0] = static_cast<float>(random() % 8);
        if (change == 1)
            run.lists[1] = static_cast<float>(random() % 2);
        if (change == 2)
            run.lists[2] = static_cast<float>(random() % 2);
        if (change == 3 || change == 4) {
            const bool volts = run.lists[1] == 1.0f;
            run.controls[0] = volts ? uniform(0.0f, 10.0f) : std::exp(uniform(std::log(20.0f), std::log(20000.0f)));
            run.controls[1] = volts ? uniform(0.0f, 10.0f) : uniform(0.1f, 4.0f);
            run.controls[2] = volts ? uniform(0.0f, 10.0f) : uniform(-24.0f, 24.0f);
        }
        if (change == 5)
            run.cv_connected[random() % cv_count] ^= true;
        if (change == 6)
            run.lists[0] = 7.0f;  // Custom
        s.runs.push_back(run);
        total += run.frames;
    }
    s.input.resize(total);
    for (float& x : s.input)
        x = uniform(-0.5f, 0.5f);
    for (int c = 0; c < cv_count; ++c) {
        s.cv[c].resize(total);
        for (uint32_t f = 0; f < total; ++f)
            s.cv[c][f] = (c == 0 ? 20.0f : 0.05f) * std::sin(0.001f * static_cast<float>(f) * (c + 1));
    }
    return s;
}

// The plug-in through lilv.
std::vector<float> run_plugin(const LilvPlugin* plugin, double rate, const Scenario& s)
{
    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr)
        return {};
    std::vector<float> output(s.input.size());
    std::vector<float> in_place(9000);
    float ports[PORT_COUNT] = {};
    for (uint32_t p = PORT_FILTER_TYPE; p < PORT_FREQ_CV; ++p)
        lilv_instance_connect_port(instance, p, &ports[p]);
    for (uint32_t p = PORT_FREQ_CV; p < PORT_COUNT; ++p)
        lilv_instance_connect_port(instance, p, nullptr);
    lilv_instance_activate(instance);
    size_t at = 0;
    for (const Run& run : s.runs) {
        if (run.reactivate) {
            lilv_instance_deactivate(instance);
            lilv_instance_activate(instance);
        }
        for (int i = 0; i < 3; ++i)
            ports[PORT_FILTER_TYPE + i] = run.lists[i];
        for (int i = 0; i < control_count; ++i)
            ports[PORT_FREQ + i] = run.controls[i];
        for (int c = 0; c < cv_count; ++c) {
            lilv_instance_connect_port(instance, PORT_FREQ_CV + c,
                                       run.cv_connected[c] ? const_cast<float*>(&s.cv[c][at]) : nullptr);
        }
        if (run.in_place) {
            std::copy(s.input.begin() + at, s.input.begin() + at + run.frames, in_place.begin());
            lilv_instance_connect_port(instance, PORT_IN, in_place.data());
            lilv_instance_connect_port(instance, PORT_OUT, in_place.data());
        } else {
            lilv_instance_connect_port(instance, PORT_IN, const_cast<float*>(&s.input[at]));
            lilv_instance_connect_port(instance, PORT_OUT, &output[at]);
        }
        lilv_instance_run(instance, run.frames);
        if (run.in_place)
            std::copy(in_place.begin(), in_place.begin() + run.frames, output.begin() + at);
        at += run.frames;
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return output;
}

float pin_sample(float value) { return static_cast<float>(static_cast<double>(value) / 10.0); }

// The same processing through host/: a new instance at every activation; at
// each run with frames, a one-off update for every list and control that
// changed (streaming for a control with CV), at the run's first frame; the
// control pins hold the control's pin sample plus the CV sample; pieces of
// at most piece_frames frames.
std::vector<float> run_host(ModuleEntry entry, double rate, const Scenario& s)
{
    std::unique_ptr<host::Instance> instance;
    auto create = [&] {
        instance = std::make_unique<host::Instance>(entry, static_cast<int32_t>(piece_frames));
        instance->set_sample_rate(static_cast<float>(rate));
        instance->set_block_size(static_cast<int32_t>(piece_frames));
        instance->open();
    };
    create();
    // Which pin is which, from the module's descriptions.
    host::PinLayout layout;
    std::string why;
    EXPECT_TRUE(host::read_layout(instance->pins(), layout, why)) << why;
    const int32_t input_pin = layout.input, output_pin = layout.output;
    const int32_t* const list_pin = layout.lists;
    const int32_t* const control_pin = layout.controls;
    bool told = false;
    Run last;
    std::vector<float> output;
    size_t at = 0;
    for (const Run& run : s.runs) {
        if (run.reactivate) {
            create();
            told = false;
        }
        if (run.frames == 0)
            continue;
        const uint32_t now = instance->host_clock;
        for (int i = 0; i < 3; ++i) {
            const int32_t item = static_cast<int32_t>(run.lists[i]);
            if (!told || item != static_cast<int32_t>(last.lists[i]))
                instance->queue_pin_update(now, list_pin[i], STATUS_ONE_OFF, item);
        }
        for (int i = 0; i < control_count; ++i) {
            const bool cv = i < cv_count && run.cv_connected[i];
            const bool had_cv = i < cv_count && last.cv_connected[i];
            if (!told || cv != had_cv || (!cv && run.controls[i] != last.controls[i]))
                instance->queue_pin_update(now, control_pin[i], cv ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
        }
        if (!told)
            instance->queue_pin_update(now, input_pin, STATUS_STREAMING, 0);
        told = true;
        last = run;
        for (uint32_t done = 0; done < run.frames;) {
            const uint32_t n = std::min(piece_frames, run.frames - done);
            for (uint32_t f = 0; f < n; ++f)
                instance->buffer(input_pin)[f] = s.input[at + done + f];
            for (int i = 0; i < control_count; ++i) {
                const bool cv = i < cv_count && run.cv_connected[i];
                for (uint32_t f = 0; f < n; ++f)
                    instance->buffer(control_pin[i])[f] =
                        pin_sample(run.controls[i]) + (cv ? s.cv[i][at + done + f] : 0.0f);
            }
            instance->process(0, static_cast<int32_t>(n));
            output.insert(output.end(), instance->buffer(output_pin), instance->buffer(output_pin) + n);
            done += n;
        }
        at += run.frames;
    }
    return output;
}

using Bundle = LilvBundle;

TEST_F(Bundle, HoldsThePluginsWhoseModulesAreBuilt)
{
    EXPECT_NE(plugin(VELTRANE_LV2_URI), nullptr);
#ifdef VELTRANE_EXACT_MODULE_FILE
    EXPECT_NE(plugin(VELTRANE_LV2_EXACT_URI), nullptr);
#else
    EXPECT_EQ(plugin(VELTRANE_LV2_EXACT_URI), nullptr) << "no module file to run";
#endif
    EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(world)), plugin_cases().size());
}

// What the Turtle says of each port against what the module says of its pin:
// the defaults (the module's in volts, one volt a unit), and the items of the lists.
TEST_F(Bundle, PortsCarryThePinsDefaultsAndItems)
{
    for (const PluginCase& c : plugin_cases()) {
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(lilv_plugin_get_num_ports(p), PORT_COUNT);
        std::string error;
        auto file = host::ModuleFile::open(c.module_file, error);
        ASSERT_NE(file, nullptr) << error;
        host::Instance probe(file->entry());
        probe.open();
        const auto& pins = probe.pins();
        ASSERT_EQ(pins.size(), 13u);
        host::PinLayout layout;
        ASSERT_TRUE(host::read_layout(pins, layout, error)) << error;
        const int32_t* const list_pin = layout.lists;
        const int32_t* const control_pin = layout.controls;

        std::vector<float> defaults(PORT_COUNT);
        lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
        for (int i = 0; i < control_count; ++i) {
            const auto& pin = pins[static_cast<size_t>(control_pin[i])];
            EXPECT_EQ(defaults[PORT_FREQ + i], std::stof(pin.default_text)) << pin.name;
        }
        for (int i = 0; i < 3; ++i) {
            const auto& pin = pins[static_cast<size_t>(list_pin[i])];
            const LilvPort* port = lilv_plugin_get_port_by_index(p, PORT_FILTER_TYPE + static_cast<uint32_t>(i));
            LilvNode* name = lilv_port_get_name(p, port);
            EXPECT_EQ(std::string(lilv_node_as_string(name)), pin.name);
            lilv_node_free(name);
            EXPECT_EQ(defaults[PORT_FILTER_TYPE + i], std::stof(pin.default_text)) << pin.name;
            // Scale points by value: their labels joined with commas are the item list.
            LilvScalePoints* points = lilv_port_get_scale_points(p, port);
            std::vector<std::string> labels(lilv_scale_points_size(points));
            LILV_FOREACH (scale_points, it, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, it);
                const int value = lilv_node_as_int(lilv_scale_point_get_value(point));
                ASSERT_TRUE(value >= 0 && static_cast<size_t>(value) < labels.size());
                labels[static_cast<size_t>(value)] = lilv_node_as_string(lilv_scale_point_get_label(point));
            }
            lilv_scale_points_free(points);
            std::string joined;
            for (const std::string& label : labels)
                joined += (joined.empty() ? "" : ",") + label;
            EXPECT_EQ(joined, pin.range_text) << pin.name;
        }
    }
}

// Every port's name is its pin's, as a host shows it (without the spaces the
// module lays its names out with); a CV port's is its control's with " CV".
TEST_F(Bundle, PortsCarryThePinsNames)
{
    for (const PluginCase& c : plugin_cases()) {
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        std::string error;
        auto file = host::ModuleFile::open(c.module_file, error);
        ASSERT_NE(file, nullptr) << error;
        host::Instance probe(file->entry());
        probe.open();
        host::PinLayout layout;
        ASSERT_TRUE(host::read_layout(probe.pins(), layout, error)) << error;
        auto pin_name = [&](int32_t pin) {
            const std::string& name = probe.pins()[static_cast<size_t>(pin)].name;
            const size_t first = name.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
        };
        std::vector<std::string> expected(PORT_COUNT);
        expected[PORT_IN] = pin_name(layout.input);
        expected[PORT_OUT] = pin_name(layout.output);
        for (int i = 0; i < 3; ++i)
            expected[PORT_FILTER_TYPE + static_cast<uint32_t>(i)] = pin_name(layout.lists[i]);
        for (int i = 0; i < control_count; ++i)
            expected[PORT_FREQ + static_cast<uint32_t>(i)] = pin_name(layout.controls[i]);
        for (int i = 0; i < cv_count; ++i)
            expected[PORT_FREQ_CV + static_cast<uint32_t>(i)] = pin_name(layout.controls[i]) + " CV";
        for (uint32_t port = 0; port < PORT_COUNT; ++port) {
            LilvNode* name = lilv_port_get_name(p, lilv_plugin_get_port_by_index(p, port));
            ASSERT_NE(name, nullptr) << "port " << port;
            EXPECT_EQ(std::string(lilv_node_as_string(name)), expected[port]) << "port " << port;
            lilv_node_free(name);
        }
    }
}

TEST_F(Bundle, RunsBitForBitAsTheModuleThroughOurHost)
{
    for (const PluginCase& c : plugin_cases()) {
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr) << c.uri;
        std::string error;
        auto file = host::ModuleFile::open(c.module_file, error);
        ASSERT_NE(file, nullptr) << error;
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            for (unsigned seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(c.uri) + " at " + std::to_string(rate) + " Hz, scenario " +
                             std::to_string(seed));
                const Scenario s = make_scenario(seed);
                const std::vector<float> ours = run_plugin(p, rate, s);
                const std::vector<float> expected = run_host(file->entry(), rate, s);
                ASSERT_EQ(ours.size(), expected.size());
                size_t differ = 0, first = ours.size();
                for (size_t f = 0; f < ours.size(); ++f) {
                    if (std::memcmp(&ours[f], &expected[f], sizeof(float)) != 0) {
                        first = std::min(first, f);
                        ++differ;
                    }
                }
                EXPECT_EQ(differ, 0u) << "first at frame " << first << " of " << ours.size();
            }
        }
    }
}

}  // namespace

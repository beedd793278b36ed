// The bundle loaded through lilv, the library real LV2 hosts use: what the
// Turtle says against what the module describes (the CV flavours) and the
// musicians' controls (the DAW flavours), the metadata and presets a host
// shows, and every CV plug-in run at three rates with control changes,
// list values between items, CV modulation, bypass, reconnected and in-place
// buffers, blocks of 0, 1 and more frames than one processing call, and a
// second activation, against the same processing done through host/ on the
// module file, bit for bit; each stereo channel against that processing of
// its own input.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle.h"
#include "host/driver.h"
#include "host/instance.h"
#include "host/module_file.h"
#include "host/pin_layout.h"
#if defined(__x86_64__) || defined(__i386__)
#include "tests/support/host_fp.h"
#include "tests/support/spectrum.h"
#define VELTRANE_TEST_X86 1
#endif

namespace {

using namespace lv2_test;
constexpr int control_count = 8;  // freq, bandwidth, gain, a0..b2
constexpr int cv_count = 3;
static_assert(control_count == host::PinLayout::control_count && host::PinLayout::list_count == 3,
              "the ports' controls and lists are the module's");
// The plug-in's processing call covers at most this many frames.
constexpr uint32_t piece_frames = 4096;

const char* const list_symbols[3] = {"filter_type", "input_mode", "quality"};
const char* const control_symbols[control_count] = {"freq", "bandwidth", "gain", "a0", "a1", "a2", "b1", "b2"};
const char* const cv_symbols[cv_count] = {"freq_cv", "bandwidth_cv", "gain_cv"};

const char* module_file(const PluginCase& c)
{
#ifdef VELTRANE_EXACT_MODULE_FILE
    if (c.exact)
        return VELTRANE_EXACT_MODULE_FILE;
#endif
    return VELTRANE_MODULE_FILE;
}

int channels_of(const PluginCase& c) { return c.flavour == Flavour::stereo ? 2 : 1; }

// The port indices of a plug-in, found by symbol as hosts find them; -1
// where the plug-in has no such port (the DAW flavours have no input_mode,
// quality, bandwidth or a0..b2, the CV flavours no q or glide).
struct Ports {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    int lists[3] = {-1, -1, -1}, controls[control_count] = {-1, -1, -1, -1, -1, -1, -1, -1},
        cv[cv_count] = {-1, -1, -1};
    int q = -1, glide = -1;
    int enabled = -1;
    uint32_t count = 0;
};

int index_of(LilvWorld* world, const LilvPlugin* p, const std::string& symbol)
{
    LilvNode* node = lilv_new_string(world, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(p, node);
    lilv_node_free(node);
    return port == nullptr ? -1 : static_cast<int>(lilv_port_get_index(p, port));
}

Ports ports_of(LilvWorld* world, const LilvPlugin* p, int channels)
{
    Ports ports;
    ports.count = lilv_plugin_get_num_ports(p);
    for (int c = 0; c < channels; ++c) {
        const std::string side = channels == 1 ? "" : c == 0 ? "_l" : "_r";
        ports.in[c] = index_of(world, p, "in" + side);
        ports.out[c] = index_of(world, p, "out" + side);
    }
    for (int i = 0; i < 3; ++i)
        ports.lists[i] = index_of(world, p, list_symbols[i]);
    for (int i = 0; i < control_count; ++i)
        ports.controls[i] = index_of(world, p, control_symbols[i]);
    for (int i = 0; i < cv_count; ++i)
        ports.cv[i] = index_of(world, p, cv_symbols[i]);
    ports.q = index_of(world, p, "q");
    ports.glide = index_of(world, p, "glide");
    ports.enabled = index_of(world, p, "enabled");
    return ports;
}

// A port's scale point labels by value: element v is the label of value v
// (a value outside 0 .. count - 1 fails the test).
std::vector<std::string> scale_point_labels(const LilvPlugin* p, const LilvPort* port)
{
    LilvScalePoints* points = lilv_port_get_scale_points(p, port);
    std::vector<std::string> labels(points != nullptr ? lilv_scale_points_size(points) : 0);
    LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        const int value = lilv_node_as_int(lilv_scale_point_get_value(point));
        if (value >= 0 && static_cast<size_t>(value) < labels.size())
            labels[static_cast<size_t>(value)] = lilv_node_as_string(lilv_scale_point_get_label(point));
        else
            ADD_FAILURE() << "scale point value " << value << " of " << labels.size();
    }
    lilv_scale_points_free(points);
    return labels;
}

// A list port's value as the item the module is set to: the nearest item,
// within the list.
int32_t nearest_item(float value, int32_t items)
{
    if (!(value > 0.0f))
        return 0;
    return static_cast<int32_t>(std::min<long>(std::lround(value), items - 1));
}

// One run() call as the host makes it.
struct Run {
    uint32_t frames = 0;
    float lists[3] = {};                 // filter type, input mode, quality
    float controls[control_count] = {};  // control port values
    bool cv_connected[cv_count] = {};
    bool enabled = true;
    bool in_place = false;
    bool reactivate = false;  // deactivate and activate before this run
};

// A scenario: runs whose settings, list values (between items too), CV
// connections, bypass, buffer layout and block sizes change from run to
// run; each channel's input is its own noise, the CV ports carry volts.
struct Scenario {
    std::vector<Run> runs;
    std::vector<float> input[2];
    std::vector<float> cv[cv_count];
};

Scenario make_scenario(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    auto pick = [&](const auto& values) { return values[random() % (sizeof values / sizeof values[0])]; };
    const uint32_t sizes[] = {0, 1, 1, 2, 7, 32, 64, 511, 512, 1000, piece_frames, piece_frames + 5, 9000};
    // A host's slider between items sends these; the last ones lie outside the list.
    const float types[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.4f, 0.5f, 0.6f, 1.49f, 6.5f, 3.7f, -0.4f, -2.0f, 8.6f};
    const float modes[] = {0.0f, 1.0f, 0.4f, 0.6f, 0.5f, -1.0f, 1.7f};
    const float qualities[] = {0.0f, 1.0f, 0.49f, 0.51f, 2.5f};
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
        run.frames = pick(sizes);
        run.reactivate = i == 40;
        run.in_place = random() % 3 == 0;
        const unsigned change = random() % 9;
        if (change == 0)
            run.lists[0] = pick(types);
        if (change == 1)
            run.lists[1] = pick(modes);
        if (change == 2)
            run.lists[2] = pick(qualities);
        if (change == 3 || change == 4) {
            const bool volts = nearest_item(run.lists[1], 2) == 1;
            run.controls[0] = volts ? uniform(0.0f, 10.0f) : std::exp(uniform(std::log(20.0f), std::log(20000.0f)));
            run.controls[1] = volts ? uniform(0.0f, 10.0f) : uniform(0.1f, 4.0f);
            run.controls[2] = volts ? uniform(0.0f, 10.0f) : uniform(-24.0f, 24.0f);
        }
        if (change == 5)
            run.cv_connected[random() % cv_count] ^= true;
        if (change == 6)
            run.lists[0] = 7.0f;  // Custom
        if (change == 7)
            run.enabled = !run.enabled;
        s.runs.push_back(run);
        total += run.frames;
    }
    for (auto& input : s.input) {
        input.resize(total);
        for (float& x : input)
            x = uniform(-0.5f, 0.5f);
    }
    // Volts: Center Freq's moves 2 octaves (or 2 Hz) and, now and then, far
    // beyond; Bandwidth's and Gain's a little.
    for (int c = 0; c < cv_count; ++c) {
        s.cv[c].resize(total);
        for (uint32_t f = 0; f < total; ++f)
            s.cv[c][f] = (c == 0 ? 2.0f : 0.5f) * std::sin(0.001f * static_cast<float>(f) * (c + 1)) +
                         (c == 0 && f % 5000 < 100 ? 300.0f : 0.0f);
    }
    return s;
}

// The plug-in through lilv: each channel's output.
std::vector<std::vector<float>> run_plugin(LilvWorld* world, const LilvPlugin* plugin, const PluginCase& c,
                                           double rate, const Scenario& s)
{
    const int channels = channels_of(c);
    const Ports ports = ports_of(world, plugin, channels);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr)
        return {};
    std::vector<std::vector<float>> output(static_cast<size_t>(channels), std::vector<float>(s.input[0].size()));
    std::vector<float> in_place[2] = {std::vector<float>(9000), std::vector<float>(9000)};
    std::vector<float> values(ports.count);
    for (int i = 0; i < 3; ++i)
        lilv_instance_connect_port(instance, static_cast<uint32_t>(ports.lists[i]), &values[ports.lists[i]]);
    for (int i = 0; i < control_count; ++i)
        lilv_instance_connect_port(instance, static_cast<uint32_t>(ports.controls[i]), &values[ports.controls[i]]);
    lilv_instance_connect_port(instance, static_cast<uint32_t>(ports.enabled), &values[ports.enabled]);
    lilv_instance_activate(instance);
    size_t at = 0;
    for (const Run& run : s.runs) {
        if (run.reactivate) {
            lilv_instance_deactivate(instance);
            lilv_instance_activate(instance);
        }
        for (int i = 0; i < 3; ++i)
            values[ports.lists[i]] = run.lists[i];
        for (int i = 0; i < control_count; ++i)
            values[ports.controls[i]] = run.controls[i];
        values[ports.enabled] = run.enabled ? 1.0f : 0.0f;
        for (int i = 0; i < cv_count; ++i) {
            if (ports.cv[i] >= 0)
                lilv_instance_connect_port(instance, static_cast<uint32_t>(ports.cv[i]),
                                           run.cv_connected[i] ? const_cast<float*>(&s.cv[i][at]) : nullptr);
        }
        for (int ch = 0; ch < channels; ++ch) {
            const auto in = static_cast<uint32_t>(ports.in[ch]), out = static_cast<uint32_t>(ports.out[ch]);
            if (run.in_place) {
                std::copy(s.input[ch].begin() + at, s.input[ch].begin() + at + run.frames, in_place[ch].begin());
                lilv_instance_connect_port(instance, in, in_place[ch].data());
                lilv_instance_connect_port(instance, out, in_place[ch].data());
            } else {
                lilv_instance_connect_port(instance, in, const_cast<float*>(&s.input[ch][at]));
                lilv_instance_connect_port(instance, out, &output[ch][at]);
            }
        }
        lilv_instance_run(instance, run.frames);
        for (int ch = 0; ch < channels && run.in_place; ++ch)
            std::copy(in_place[ch].begin(), in_place[ch].begin() + run.frames, output[ch].begin() + at);
        at += run.frames;
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return output;
}

// The same processing of one channel's input through host/: a new instance
// at every activation; at each run with frames, a one-off update for every
// list whose item changed (the nearest item to the port's value) and every
// control that changed (streaming for a control with CV), at the run's first
// frame; the control pins hold float((control + CV) / 10), the CV in volts;
// pieces of at most piece_frames frames; while disabled the module runs on
// as it would and the input is the output.
std::vector<float> run_host(ModuleEntry entry, double rate, const Scenario& s, int channel, bool use_cv)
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
    bool told = false;
    int32_t told_item[3] = {};
    Run last;
    std::vector<float> output;
    const std::vector<float>& input = s.input[channel];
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
            const int32_t item = nearest_item(run.lists[i], layout.items[i]);
            if (!told || item != told_item[i])
                instance->queue_pin_update(now, layout.lists[i], STATUS_ONE_OFF, item);
            told_item[i] = item;
        }
        auto has_cv = [&](const Run& r, int i) { return use_cv && i < cv_count && r.cv_connected[i]; };
        for (int i = 0; i < control_count; ++i) {
            const bool cv = has_cv(run, i), had_cv = has_cv(last, i);
            if (!told || cv != had_cv || (!cv && run.controls[i] != last.controls[i]))
                instance->queue_pin_update(now, layout.controls[i], cv ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
        }
        if (!told)
            instance->queue_pin_update(now, input_pin, STATUS_STREAMING, 0);
        told = true;
        last = run;
        for (uint32_t done = 0; done < run.frames;) {
            const uint32_t n = std::min(piece_frames, run.frames - done);
            for (uint32_t f = 0; f < n; ++f)
                instance->buffer(input_pin)[f] = input[at + done + f];
            for (int i = 0; i < control_count; ++i) {
                const double volts = run.controls[i];
                for (uint32_t f = 0; f < n; ++f) {
                    const double cv = has_cv(run, i) ? s.cv[i][at + done + f] : 0.0;
                    instance->buffer(layout.controls[i])[f] = static_cast<float>((volts + cv) / 10.0);
                }
            }
            instance->process(0, static_cast<int32_t>(n));
            const float* out = run.enabled ? instance->buffer(output_pin) : &input[at + done];
            output.insert(output.end(), out, out + n);
            done += n;
        }
        at += run.frames;
    }
    return output;
}

// Frames whose bits differ, with the first.
std::string differences(const std::vector<float>& ours, const std::vector<float>& expected)
{
    if (ours.size() != expected.size())
        return std::to_string(ours.size()) + " frames against " + std::to_string(expected.size());
    size_t differ = 0, first = ours.size();
    for (size_t f = 0; f < ours.size(); ++f) {
        if (std::memcmp(&ours[f], &expected[f], sizeof(float)) != 0) {
            first = std::min(first, f);
            ++differ;
        }
    }
    return differ == 0 ? "" : std::to_string(differ) + " frames differ, the first at " + std::to_string(first);
}

// The module's pins as the plug-in's module file describes them.
struct ModulePins {
    std::unique_ptr<host::ModuleFile> file;
    std::vector<host::PinInfo> pins;
    host::PinLayout layout;

    explicit ModulePins(const char* path)
    {
        std::string error;
        file = host::ModuleFile::open(path, error);
        EXPECT_NE(file, nullptr) << error;
        if (file == nullptr)
            return;
        host::Instance probe(file->entry());
        probe.open();
        pins = probe.pins();
        EXPECT_TRUE(host::read_layout(pins, layout, error)) << error;
    }
    const host::PinInfo& pin(int32_t index) const { return pins[static_cast<size_t>(index)]; }
    // A pin's name as a host shows it, without the spaces the module lays it out with.
    std::string name(int32_t index) const
    {
        const std::string& n = pin(index).name;
        const size_t first = n.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : n.substr(first, n.find_last_not_of(' ') - first + 1);
    }
};

using Bundle = LilvBundle;

TEST_F(Bundle, HoldsThePluginsWhoseModulesAreBuilt)
{
    for (const PluginCase& c : plugin_cases())
        EXPECT_NE(plugin(c.uri), nullptr) << c.uri;
#ifndef VELTRANE_LV2_HAS_EXACT
    EXPECT_EQ(plugin(VELTRANE_LV2_EXACT_URI), nullptr) << "no module file to run";
#endif
    EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(world)), plugin_cases().size());
}

// What the Turtle says of each port against what the module says of its pin:
// the defaults (the module's in volts, one volt a unit), the ranges (as wide
// as the pins'), and the items of the lists.
TEST_F(Bundle, PortsCarryThePinsDefaultsRangesAndItems)
{
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour != Flavour::cv)
            continue;  // DawPortsAreTheMusiciansControls
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        const Ports ports = ports_of(world, p, channels_of(c));
        const ModulePins module(module_file(c));
        ASSERT_EQ(module.pins.size(), 13u);

        std::vector<float> minimum(ports.count), maximum(ports.count), defaults(ports.count);
        lilv_plugin_get_port_ranges_float(p, minimum.data(), maximum.data(), defaults.data());
        for (int i = 0; i < control_count; ++i) {
            const host::PinInfo& pin = module.pin(module.layout.controls[i]);
            ASSERT_GE(ports.controls[i], 0) << control_symbols[i];
            EXPECT_EQ(defaults[ports.controls[i]], std::stof(pin.default_text)) << pin.name;
            if (pin.has_range) {
                // "upper,lower,upper,lower"
                const float upper = std::stof(pin.range_text);
                const float lower = std::stof(pin.range_text.substr(pin.range_text.find(',') + 1));
                EXPECT_EQ(minimum[ports.controls[i]], lower) << pin.name;
                EXPECT_EQ(maximum[ports.controls[i]], upper) << pin.name;
            }
        }
        for (int i = 0; i < 3; ++i) {
            const host::PinInfo& pin = module.pin(module.layout.lists[i]);
            ASSERT_GE(ports.lists[i], 0) << list_symbols[i];
            const LilvPort* port = lilv_plugin_get_port_by_index(p, static_cast<uint32_t>(ports.lists[i]));
            EXPECT_EQ(defaults[ports.lists[i]], std::stof(pin.default_text)) << pin.name;
            // Scale points by value: their labels joined with commas are the item list.
            const std::vector<std::string> labels = scale_point_labels(p, port);
            std::string joined;
            for (const std::string& label : labels)
                joined += (joined.empty() ? "" : ",") + label;
            EXPECT_EQ(joined, pin.range_text) << pin.name;
        }
    }
}

// Every port's name is its pin's, as a host shows it; a CV port's is its
// control's with " CV"; and a CV flavour has exactly the ports it names.
TEST_F(Bundle, PortsCarryThePinsNames)
{
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour != Flavour::cv)
            continue;  // DawPortsAreTheMusiciansControls
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        const int channels = channels_of(c);
        const Ports ports = ports_of(world, p, channels);
        const ModulePins module(module_file(c));
        std::map<int, std::string> expected;
        for (int ch = 0; ch < channels; ++ch) {
            const std::string side = channels == 1 ? "" : ch == 0 ? " L" : " R";
            expected[ports.in[ch]] = module.name(module.layout.input) + side;
            expected[ports.out[ch]] = module.name(module.layout.output) + side;
        }
        for (int i = 0; i < 3; ++i)
            expected[ports.lists[i]] = module.name(module.layout.lists[i]);
        for (int i = 0; i < control_count; ++i)
            expected[ports.controls[i]] = module.name(module.layout.controls[i]);
        for (int i = 0; i < cv_count && c.flavour == Flavour::cv; ++i)
            expected[ports.cv[i]] = module.name(module.layout.controls[i]) + " CV";
        expected[ports.enabled] = "Enabled";
        ASSERT_EQ(expected.count(-1), 0u) << "a port the flavour has not";
        ASSERT_EQ(expected.size(), ports.count) << "ports besides these";
        for (const auto& [index, name] : expected) {
            LilvNode* shown = lilv_port_get_name(p, lilv_plugin_get_port_by_index(p, static_cast<uint32_t>(index)));
            ASSERT_NE(shown, nullptr) << "port " << index;
            EXPECT_EQ(std::string(lilv_node_as_string(shown)), name) << "port " << index;
            lilv_node_free(shown);
        }
        if (c.flavour == Flavour::cv) {
            EXPECT_EQ(ports.cv[0], static_cast<int>(PORT_FREQ_CV)) << "the CV plug-ins keep their port indices";
            EXPECT_EQ(ports.enabled, static_cast<int>(PORT_ENABLED));
        }
    }
}

// The DAW flavours' ports, in order after their audio, as a DAW shows them:
// the seven designed types (the module's item indices, no Custom), the
// frequency and Q on a logarithmic scale from above 0, the module's whole
// gain range, the glide in ms, a Butterworth low-pass at 1 kHz by default;
// no input mode, quality, bandwidth or Custom coefficients, and no control
// port in a port group (GStreamer takes a group's ports for audio channels).
TEST_F(Bundle, DawPortsAreTheMusiciansControls)
{
    struct Expect {
        const char* symbol;
        const char* name;
        float minimum, maximum, default_value;
        bool logarithmic;
        const char* unit;  // the units extension's term, or null
        std::vector<std::string> items;
    };
    const std::string units = "http://lv2plug.in/ns/extensions/units#";
    const Expect expects[] = {
        {"filter_type", "Filter Type", 0, 6, 0, false, nullptr,
         {"LP", "HP", "BP", "Notch", "EQ Peak", "Low Shelf", "High Shelf"}},
        {"freq", "Frequency", 10, 20000, 1000, true, "hz", {}},
        {"q", "Q", 0.1f, 40, 0.7071f, true, nullptr, {}},
        {"gain", "Gain", -40, 40, 0, false, "db", {}},
        {"glide", "Glide", 0, 200, 30, false, "ms", {}},
        {"enabled", "Enabled", 0, 1, 1, false, nullptr, {}},
    };
    LilvNode* logarithmic = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-props#logarithmic");
    LilvNode* unit = lilv_new_uri(world, (units + "unit").c_str());
    LilvNode* group = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* control_port = lilv_new_uri(world, LV2_CORE__ControlPort);
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour == Flavour::cv)
            continue;
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        const Ports ports = ports_of(world, p, channels_of(c));
        const uint32_t audio = 2u * static_cast<uint32_t>(channels_of(c));
        ASSERT_EQ(ports.count, audio + sizeof expects / sizeof expects[0]) << "ports besides these";
        std::vector<float> minimum(ports.count), maximum(ports.count), defaults(ports.count);
        lilv_plugin_get_port_ranges_float(p, minimum.data(), maximum.data(), defaults.data());
        for (uint32_t i = 0; i < sizeof expects / sizeof expects[0]; ++i) {
            const Expect& e = expects[i];
            SCOPED_TRACE(e.symbol);
            const int index = index_of(world, p, e.symbol);
            ASSERT_EQ(index, static_cast<int>(audio + i)) << "in this order after the audio";
            const LilvPort* port = lilv_plugin_get_port_by_index(p, static_cast<uint32_t>(index));
            EXPECT_TRUE(lilv_port_is_a(p, port, control_port));
            LilvNode* name = lilv_port_get_name(p, port);
            EXPECT_EQ(std::string(lilv_node_as_string(name)), e.name);
            lilv_node_free(name);
            EXPECT_EQ(minimum[index], e.minimum);
            EXPECT_EQ(maximum[index], e.maximum);
            EXPECT_EQ(defaults[index], e.default_value);
            EXPECT_EQ(lilv_port_has_property(p, port, logarithmic), e.logarithmic);
            if (e.logarithmic) {
                EXPECT_GT(minimum[index], 0.0f) << "a logarithmic scale starts above 0";
            }
            LilvNodes* units_of = lilv_port_get_value(p, port, unit);
            if (e.unit == nullptr) {
                EXPECT_EQ(units_of, nullptr);
            } else {
                ASSERT_NE(units_of, nullptr) << "no unit";
                EXPECT_EQ(std::string(lilv_node_as_uri(lilv_nodes_get_first(units_of))), units + e.unit);
            }
            lilv_nodes_free(units_of);
            LilvNodes* groups = lilv_port_get_value(p, port, group);
            EXPECT_EQ(groups, nullptr) << "a control port in a port group";
            lilv_nodes_free(groups);
            EXPECT_EQ(scale_point_labels(p, port), e.items);
        }
        // The designed types keep the module's item indices.
        const ModulePins module(module_file(c));
        const host::PinInfo& types = module.pin(module.layout.lists[0]);
        EXPECT_EQ(types.range_text.rfind("LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf,", 0), 0u) << types.range_text;
    }
    for (LilvNode* n : {logarithmic, unit, group, control_port})
        lilv_node_free(n);
}

// What a host shows and relies on beside the ports: the name, the maker and
// the licence; the bypass port; the stereo pair as port groups; and, on the
// DAW flavours, a name and description that say which design each is and
// which to pick for low frequencies.
TEST_F(Bundle, DescribesWhatAHostShows)
{
    LilvNode* license = lilv_new_uri(world, "http://usefulinc.com/ns/doap#license");
    LilvNode* designation = lilv_new_uri(world, LV2_CORE__designation);
    LilvNode* enabled = lilv_new_uri(world, LV2_CORE__enabled);
    LilvNode* toggled = lilv_new_uri(world, LV2_CORE__toggled);
    LilvNode* group = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* stereo = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-groups#StereoGroup");
    LilvNode* left = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-groups#left");
    LilvNode* right = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-groups#right");
    LilvNode* rdf_type = lilv_new_uri(world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* cv_port = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* input_port = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* comment = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#comment");
    // What a DAW flavour's description says, by design.
    const std::vector<std::string> classic_says = {"lookup tables", "below about 200 Hz", "hum notches",
                                                   "pick Veltrane Exact"};
    const std::vector<std::string> exact_says = {"designed exactly", "at every frequency", "hum notches"};
    for (const PluginCase& c : plugin_cases()) {
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        LilvNode* name = lilv_plugin_get_name(p);
        EXPECT_EQ(std::string(lilv_node_as_string(name)), c.name);
        lilv_node_free(name);
        LilvNodes* about = lilv_plugin_get_value(p, comment);
        ASSERT_NE(about, nullptr) << "no rdfs:comment";
        const std::string text = lilv_node_as_string(lilv_nodes_get_first(about));
        lilv_nodes_free(about);
        if (c.flavour != Flavour::cv) {
            for (const std::string& words : c.exact ? exact_says : classic_says)
                EXPECT_NE(text.find(words), std::string::npos) << "\"" << words << "\" not in: " << text;
        }
        LilvNode* author = lilv_plugin_get_author_name(p);
        ASSERT_NE(author, nullptr) << "no doap:maintainer";
        EXPECT_EQ(std::string(lilv_node_as_string(author)), "The Veltrane developers");
        lilv_node_free(author);
        LilvNodes* licenses = lilv_plugin_get_value(p, license);
        ASSERT_NE(licenses, nullptr) << "no doap:license";
        EXPECT_EQ(std::string(lilv_node_as_uri(lilv_nodes_get_first(licenses))), "http://opensource.org/licenses/MIT");
        lilv_nodes_free(licenses);

        const Ports ports = ports_of(world, p, channels_of(c));
        const LilvPort* bypass = lilv_plugin_get_port_by_designation(p, input_port, enabled);
        ASSERT_NE(bypass, nullptr) << "no lv2:enabled port";
        EXPECT_EQ(static_cast<int>(lilv_port_get_index(p, bypass)), ports.enabled);
        EXPECT_TRUE(lilv_port_has_property(p, bypass, toggled));
        std::vector<float> defaults(ports.count);
        lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
        EXPECT_EQ(defaults[ports.enabled], 1.0f);

        // Only the CV flavours have CV ports (which some DAWs refuse).
        EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, cv_port, nullptr), c.flavour == Flavour::cv ? 3u : 0u);
        if (c.flavour == Flavour::stereo) {
            for (int ch = 0; ch < 2; ++ch) {
                for (int index : {ports.in[ch], ports.out[ch]}) {
                    const LilvPort* port = lilv_plugin_get_port_by_index(p, static_cast<uint32_t>(index));
                    LilvNodes* groups = lilv_port_get_value(p, port, group);
                    ASSERT_NE(groups, nullptr) << "port " << index << " in no group";
                    const LilvNode* g = lilv_nodes_get_first(groups);
                    EXPECT_TRUE(lilv_world_ask(world, g, rdf_type, stereo)) << "port " << index;
                    lilv_nodes_free(groups);
                    LilvNodes* side = lilv_port_get_value(p, port, designation);
                    ASSERT_NE(side, nullptr) << "port " << index << " without a channel";
                    EXPECT_TRUE(lilv_node_equals(lilv_nodes_get_first(side), ch == 0 ? left : right)) << index;
                    lilv_nodes_free(side);
                }
            }
        }
    }
    for (LilvNode* n :
         {license, designation, enabled, toggled, group, stereo, left, right, rdf_type, cv_port, input_port, comment})
        lilv_node_free(n);
}

// Every CV plug-in against our host on the module file, bit for bit, with
// its CV ports. (The DAW flavours' controls are not the module's pins.)
TEST_F(Bundle, RunsBitForBitAsTheModuleThroughOurHost)
{
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour != Flavour::cv)
            continue;
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr) << c.uri;
        std::string error;
        auto file = host::ModuleFile::open(module_file(c), error);
        ASSERT_NE(file, nullptr) << error;
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            for (unsigned seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(c.uri) + " at " + std::to_string(rate) + " Hz, scenario " +
                             std::to_string(seed));
                const Scenario s = make_scenario(seed);
                const auto ours = run_plugin(world, p, c, rate, s);
                ASSERT_EQ(ours.size(), static_cast<size_t>(channels_of(c)));
                for (int ch = 0; ch < channels_of(c); ++ch) {
                    const std::vector<float> expected =
                        run_host(file->entry(), rate, s, ch, c.flavour == Flavour::cv);
                    EXPECT_EQ(differences(ours[static_cast<size_t>(ch)], expected), "") << "channel " << ch;
                }
            }
        }
    }
}

// A plug-in with its ports held here, run block by block.
class Running {
public:
    Running(LilvWorld* world, const LilvPlugin* plugin, const PluginCase& c, double rate)
        : m_channels(channels_of(c)), m_ports(ports_of(world, plugin, m_channels)),
          m_instance(lilv_plugin_instantiate(plugin, rate, nullptr))
    {
        if (m_instance == nullptr)
            return;
        m_values.assign(m_ports.count, 0.0f);
        std::vector<float> defaults(m_ports.count);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < m_ports.count; ++i) {
            m_values[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(m_instance.get(), i, &m_values[i]);
        }
        for (int i = 0; i < cv_count; ++i)
            if (m_ports.cv[i] >= 0)
                lilv_instance_connect_port(m_instance.get(), static_cast<uint32_t>(m_ports.cv[i]), nullptr);
        lilv_instance_activate(m_instance.get());
    }

    bool valid() const { return m_instance != nullptr; }
    const Ports& ports() const { return m_ports; }
    float& value(int port) { return m_values[static_cast<size_t>(port)]; }
    void connect(int port, void* data)
    {
        lilv_instance_connect_port(m_instance.get(), static_cast<uint32_t>(port), data);
    }

    // Runs `frames` of `input` on every channel (channel 1 gets it negated),
    // appending each channel's output.
    void run(const float* input, uint32_t frames, std::vector<float> (&out)[2])
    {
        std::vector<float> in[2], result[2];
        for (int ch = 0; ch < m_channels; ++ch) {
            in[ch].assign(input, input + frames);
            if (ch == 1)
                for (float& x : in[ch])
                    x = -x;
            result[ch].assign(frames, 0.0f);
            connect(m_ports.in[ch], in[ch].data());
            connect(m_ports.out[ch], result[ch].data());
        }
        lilv_instance_run(m_instance.get(), frames);
        for (int ch = 0; ch < m_channels; ++ch)
            out[ch].insert(out[ch].end(), result[ch].begin(), result[ch].end());
    }

private:
    int m_channels;
    Ports m_ports;
    ActiveInstance m_instance;
    std::vector<float> m_values;
};

std::vector<float> noise(size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(frames);
    for (float& v : x)
        v = u(random);
    return x;
}

// A CV sample is volts added to the control: on the CV flavour, a constant
// CV gives what it gives without CV with the control that much higher,
// bit for bit: under "0 - 10 volts" 1.0 on freq_cv is one octave, under
// "Hz/Octave/dB" it adds hertz, octaves and decibels.
TEST_F(Bundle, CvIsVoltsAddedToTheControl)
{
    struct Case {
        const char* what;
        float mode, quality, type;
        int control;     // which control the CV adds to
        float value, cv;
    };
    const Case cases[] = {
        {"one octave up under 0 - 10 volts", 1.0f, 0.0f, 0.0f, 0, 5.0f, 1.0f},
        {"3 V and 0.5 V rounded once, Fast", 1.0f, 1.0f, 2.0f, 0, 3.0f, 0.5f},
        {"hertz under Hz/Octave/dB", 0.0f, 1.0f, 0.0f, 0, 1000.0f, 25.0f},
        {"octaves of bandwidth", 0.0f, 0.0f, 2.0f, 1, 1.0f, 1.5f},
        {"decibels of gain", 0.0f, 0.0f, 4.0f, 2, 6.0f, -2.5f},
    };
    const std::vector<float> input = noise(3000, 5);
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour != Flavour::cv)
            continue;
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(c.uri) + ": " + k.what);
            Running with_cv(world, plugin(c.uri), c, 48000.0);
            Running plain(world, plugin(c.uri), c, 48000.0);  // its CV ports unconnected
            ASSERT_TRUE(with_cv.valid() && plain.valid());
            std::vector<float> cv(input.size(), k.cv), out_cv[2], out_plain[2];
            for (Running* r : {&with_cv, &plain}) {
                r->value(r->ports().lists[0]) = k.type;
                r->value(r->ports().lists[1]) = k.mode;
                r->value(r->ports().lists[2]) = k.quality;
            }
            with_cv.value(with_cv.ports().controls[k.control]) = k.value;
            with_cv.connect(with_cv.ports().cv[k.control], cv.data());
            plain.value(plain.ports().controls[k.control]) = static_cast<float>(double{k.value} + k.cv);
            // The control port holds a float: the case's sum must be one.
            ASSERT_EQ(static_cast<double>(plain.value(plain.ports().controls[k.control])), double{k.value} + k.cv);
            with_cv.run(input.data(), static_cast<uint32_t>(input.size()), out_cv);
            plain.run(input.data(), static_cast<uint32_t>(input.size()), out_plain);
            EXPECT_EQ(differences(out_cv[0], out_plain[0]), "");
        }
    }
}

// While disabled the output is the input, bit for bit; the filter runs on
// meanwhile, so after the bypass the output is what it would have been
// without one. Every value not above 0 disables: 0, negative ones, NaN. The
// DAW flavours get there through a crossfade each way.
TEST_F(Bundle, BypassPassesTheInputAndComesBackWarm)
{
    const std::vector<float> input = noise(6000, 9);
    for (const PluginCase& c : plugin_cases())
    for (float off : {0.0f, -1.0f, -std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(std::string(c.uri) + ", enabled " + std::to_string(off));
        Running bypassed(world, plugin(c.uri), c, 44100.0), never(world, plugin(c.uri), c, 44100.0);
        ASSERT_TRUE(bypassed.valid() && never.valid());
        for (Running* r : {&bypassed, &never}) {
            r->value(r->ports().lists[0]) = 0.0f;  // LP at 500 Hz, 1 octave (Q 1.41): a long memory
            r->value(r->ports().controls[0]) = 500.0f;
            if (r->ports().controls[1] >= 0)
                r->value(r->ports().controls[1]) = 1.0f;
            else
                r->value(r->ports().q) = 1.41f;
        }
        std::vector<float> out[2], reference[2];
        const uint32_t pieces[] = {1000, 2500, 2500};
        const float enabled[] = {1.0f, off, 1.0f};
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            bypassed.value(bypassed.ports().enabled) = enabled[i];
            bypassed.run(&input[at], pieces[i], out);
            never.run(&input[at], pieces[i], reference);
            at += pieces[i];
        }
        // The DAW flavours crossfade over 5 ms (220 frames at 44.1 kHz) each
        // way, a blend of the input and the filter's output; the modular one
        // switches at once.
        const bool daw = bypassed.ports().controls[1] < 0;
        const size_t fade = daw ? 220 : 0;
        for (int ch = 0; ch < channels_of(c); ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            std::vector<float> expected = reference[ch];
            for (size_t f = 1000 + fade; f < 3500; ++f)
                expected[f] = ch == 0 ? input[f] : -input[f];
            for (size_t start : {size_t{1000}, size_t{3500}})
                for (size_t f = start; f < start + fade; ++f) {
                    const float dry = ch == 0 ? input[f] : -input[f];
                    EXPECT_GE(out[ch][f], std::min(dry, reference[ch][f])) << f;
                    EXPECT_LE(out[ch][f], std::max(dry, reference[ch][f])) << f;
                    expected[f] = out[ch][f];
                }
            EXPECT_EQ(differences(out[ch], expected), "");
        }
    }
}

// Every DAW plug-in with still controls against a lone driver on the module
// file, bit for bit: Hz/Octave/dB, Economy, the frequency, the bandwidth for
// Q at that frequency and rate, the gain; each channel its own input.
TEST_F(Bundle, DawFlavoursRunAsTheModuleWithQAsItsBandwidth)
{
    const struct {
        float type, hz, q, db;
    } settings[] = {{0.0f, 8000.0f, 0.7071f, 0.0f}, {1.0f, 40.0f, 0.7071f, 0.0f}, {3.0f, 50.0f, 7.2f, 0.0f},
                    {4.0f, 3000.0f, 1.41f, 35.0f}, {6.0f, 8000.0f, 0.5f, -6.0f}};
    const std::vector<float> input = noise(3000, 4);
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour == Flavour::cv)
            continue;
        std::string error;
        auto file = host::ModuleFile::open(module_file(c), error);
        ASSERT_NE(file, nullptr) << error;
        for (double rate : {44100.0, 96000.0})
            for (const auto& s : settings) {
                SCOPED_TRACE(testing::Message() << c.uri << " at " << rate << " Hz, type " << s.type << ", "
                                                << s.hz << " Hz, Q " << s.q);
                Running r(world, plugin(c.uri), c, rate);
                ASSERT_TRUE(r.valid());
                r.value(r.ports().lists[0]) = s.type;
                r.value(r.ports().controls[0]) = s.hz;
                r.value(r.ports().q) = s.q;
                r.value(r.ports().controls[2]) = s.db;
                std::vector<float> out[2];
                r.run(input.data(), 1000, out);
                r.run(input.data() + 1000, 2000, out);
                for (int ch = 0; ch < channels_of(c); ++ch) {
                    SCOPED_TRACE(ch);
                    auto d = host::Driver::create(file->entry(), rate, error);
                    ASSERT_NE(d, nullptr) << error;
                    d->set_item(host::PinLayout::filter_type, static_cast<int32_t>(s.type));
                    d->set_control(host::PinLayout::center_freq, s.hz);
                    const double w0 = 2.0 * 3.14159265358979323846 * s.hz / rate;  // the cookbook's relation
                    d->set_control(host::PinLayout::bandwidth,
                                   2.0 / std::log(2.0) * std::asinh(1.0 / (2.0 * s.q)) * std::sin(w0) / w0);
                    d->set_control(host::PinLayout::gain, s.db);
                    std::vector<float> in = input, expected(input.size());
                    if (ch == 1)
                        for (float& x : in)
                            x = -x;
                    d->run(in.data(), expected.data(), static_cast<uint32_t>(in.size()));
                    EXPECT_EQ(differences(out[ch], expected), "");
                }
            }
    }
}

// Every DAW plug-in, its bypass toggled mid-signal as a host's bypass button
// does: no step, the output's second difference around each toggle no larger
// than the input's or the never-bypassed filter's own (give or take 5 %: the
// blend moves the two sines' peaks against each other; a switch at once is
// 5 to 60 times theirs).
TEST_F(Bundle, BypassToggleLeavesNoStep)
{
    constexpr double rate = 44100.0;
    constexpr uint32_t run = 128, frames = 64 * run, off = 20 * run, on = 44 * run;
    const double pi = 3.14159265358979323846;
    std::vector<float> input(frames);
    for (uint32_t f = 0; f < frames; ++f)
        input[f] = static_cast<float>(0.4 * std::sin(2.0 * pi * 1000.0 * f / rate) +
                                      0.3 * std::sin(2.0 * pi * 130.0 * f / rate + 1.0));
    auto second_difference = [](const std::vector<float>& x, size_t from, size_t to) {
        double most = 0.0;
        for (size_t f = from; f < to; ++f)
            most = std::max(most, std::fabs(double(x[f]) - 2.0 * x[f - 1] + x[f - 2]));
        return most;
    };
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour == Flavour::cv)
            continue;
        SCOPED_TRACE(c.uri);
        Running toggled(world, plugin(c.uri), c, rate), never(world, plugin(c.uri), c, rate);
        ASSERT_TRUE(toggled.valid() && never.valid());
        std::vector<float> out[2], reference[2];
        for (Running* r : {&toggled, &never})
            r->value(r->ports().controls[0]) = 300.0f;  // LP 300 Hz: the 1 kHz sine 20 dB down
        for (uint32_t at = 0; at < frames; at += run) {
            toggled.value(toggled.ports().enabled) = at >= off && at < on ? 0.0f : 1.0f;
            toggled.run(&input[at], run, out);
            never.run(&input[at], run, reference);
        }
        for (int ch = 0; ch < channels_of(c); ++ch)
            for (uint32_t change : {off, on}) {
                SCOPED_TRACE(testing::Message() << "channel " << ch << ", toggled at " << change);
                const size_t from = change - 64, to = change + 400;
                const double own = std::max(second_difference(input, from, to),
                                            second_difference(reference[ch], from, to));
                EXPECT_LE(second_difference(out[ch], from, to), 1.05 * own);
                EXPECT_NE(out[ch][change + 400], reference[ch][change + 400] * (change == off ? 1.0f : 0.0f));
            }
    }
}

// Automation as hosts send it, every DAW flavour: a band-pass swept from
// 250 Hz to 4 kHz in half a second over a 1 kHz sine, a new frequency every
// 256-frame run, at the default glide, has within 6 dB of the energy above
// 6 kHz of the same sweep told at every frame (runs of one frame, no
// glide); without a glide the steps are far above it.
TEST_F(Bundle, AutomatedSweepGlidesAsCleanAsOneToldEveryFrame)
{
    constexpr double rate = 48000.0;
    constexpr uint32_t run = 256, before = 19 * run, sweep = 94 * run, after = 38 * run;
    constexpr uint32_t total = before + sweep + after;
    const double pi = 3.14159265358979323846;
    std::vector<float> input(total);
    for (uint32_t f = 0; f < total; ++f)
        input[f] = static_cast<float>(0.5 * std::sin(2.0 * pi * 1000.0 * f / rate));
    auto hz_at = [&](uint32_t f) {
        const double t = f < before ? 0.0 : f >= before + sweep ? 1.0 : double(f - before) / sweep;
        return static_cast<float>(250.0 * std::pow(16.0, t));
    };
    // Each channel's energy above 6 kHz, told every `every` frames; glide: the port's default, or 0.
    auto energies = [&](const PluginCase& c, uint32_t every, bool default_glide) {
        Running r(world, plugin(c.uri), c, rate);
        EXPECT_TRUE(r.valid());
        std::vector<float> out[2];
        r.value(r.ports().lists[0]) = 2.0f;  // BP, Q and gain their defaults
        if (!default_glide)
            r.value(r.ports().glide) = 0.0f;
        for (uint32_t at = 0; at < total; at += every) {
            r.value(r.ports().controls[0]) = hz_at(at);
            r.run(&input[at], every, out);
        }
        std::vector<double> e;
        for (int ch = 0; ch < channels_of(c); ++ch)
            e.push_back(spectrum::energy_above(out[ch], rate, 6000.0));
        return e;
    };
    for (const PluginCase& c : plugin_cases()) {
        if (c.flavour == Flavour::cv)
            continue;
        SCOPED_TRACE(c.uri);
        const std::vector<double> every_frame = energies(c, 1, false), gliding = energies(c, run, true),
                                  stepping = energies(c, run, false);
        for (size_t ch = 0; ch < every_frame.size(); ++ch) {
            SCOPED_TRACE(ch);
            ASSERT_GT(every_frame[ch], 0.0);
            EXPECT_LE(10.0 * std::log10(gliding[ch] / every_frame[ch]), 6.0);
            EXPECT_GT(10.0 * std::log10(stepping[ch] / every_frame[ch]), 20.0);
        }
    }
}

// ---- Presets, as hosts load them (lilv_state, as jalv and Ardour do) ----

struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, &UridMap::map_uri};
    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
};

// The presets of a plug-in: label -> port values by symbol.
std::map<std::string, std::map<std::string, float>> presets_of(LilvWorld* world, const LilvPlugin* p, UridMap& urids)
{
    std::map<std::string, std::map<std::string, float>> found;
    LilvNode* preset_class = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label_uri = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related(p, preset_class);
    LILV_FOREACH (nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        lilv_world_load_resource(world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world, preset, label_uri, nullptr);
        const std::string label = labels != nullptr ? lilv_node_as_string(lilv_nodes_get_first(labels)) : "";
        lilv_nodes_free(labels);
        LilvState* state = lilv_state_new_from_world(world, &urids.map, preset);
        EXPECT_NE(state, nullptr) << lilv_node_as_uri(preset);
        if (state == nullptr)
            continue;
        std::map<std::string, float>& values = found[label];
        const LV2_URID float_type = urids.map.map(urids.map.handle, LV2_ATOM__Float);
        struct Sink {
            std::map<std::string, float>* values;
            LV2_URID float_type;
        } sink{&values, float_type};
        lilv_state_restore(
            state, nullptr,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto* s = static_cast<Sink*>(data);
                (*s->values)[symbol] = size == sizeof(float) && type == s->float_type
                                           ? *static_cast<const float*>(value)
                                           : NAN;  // a type hosts might not take
            },
            &sink, 0, nullptr);
        lilv_state_free(state);
    }
    lilv_nodes_free(presets);
    lilv_node_free(preset_class);
    lilv_node_free(label_uri);
    return found;
}

// The gain in dB of a sine of `hz` through the plug-in at 48 kHz, measured
// after a second of settling.
double gain_db(LilvWorld* world, const PluginCase& c, const LilvPlugin* p,
               const std::map<std::string, float>& settings, double hz)
{
    Running r(world, p, c, 48000.0);
    EXPECT_TRUE(r.valid());
    for (const auto& [symbol, value] : settings)
        r.value(index_of(world, p, symbol)) = value;
    std::vector<float> x(96000);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / 48000.0));
    std::vector<float> out[2];
    r.run(x.data(), static_cast<uint32_t>(x.size()), out);
    double in_power = 0.0, out_power = 0.0;
    for (size_t n = 48000; n < x.size(); ++n) {
        in_power += double{x[n]} * x[n];
        out_power += double{out[0][n]} * out[0][n];
    }
    return 10.0 * std::log10(out_power / in_power);
}

// Every plug-in's factory presets load as hosts load them, set only ports the
// plug-in has (the DAW flavours' Q, the CV flavours' bandwidth), with float
// values, and do what their labels say.
TEST_F(Bundle, PresetsLoadAndDoWhatTheirLabelsSay)
{
    struct Expect {
        const char* label;
        bool exact_only;
        double hz, low_db, high_db;  // the gain at hz lies in [low_db, high_db]
    };
    const Expect expects[] = {
        {"Rumble high-pass 40 Hz", false, 10.0, -40.0, -20.0},
        {"Rumble high-pass 40 Hz", false, 1000.0, -0.1, 0.1},
        {"Hum notch 50 Hz", true, 50.0, -200.0, -30.0},
        {"Hum notch 50 Hz", true, 100.0, -0.5, 0.0},
        {"Hum notch 60 Hz", true, 60.0, -200.0, -30.0},
        {"Butterworth low-pass 8 kHz", false, 8000.0, -3.2, -2.8},
        {"Butterworth low-pass 8 kHz", false, 1000.0, -0.1, 0.1},
        {"Presence +3 dB at 3 kHz", false, 3000.0, 2.8, 3.2},
        {"Gentle high shelf +2 dB above 8 kHz", false, 18000.0, 1.7, 2.1},
        {"Gentle high shelf +2 dB above 8 kHz", false, 500.0, -0.1, 0.1},
    };
    UridMap urids;
    for (const PluginCase& c : plugin_cases()) {
        SCOPED_TRACE(c.uri);
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr);
        const auto presets = presets_of(world, p, urids);
        EXPECT_EQ(presets.size(), c.exact ? 6u : 4u);
        for (const auto& [label, values] : presets) {
            if (c.flavour == Flavour::cv)
                EXPECT_EQ(values.size(), 6u) << label << ": type, mode, quality, frequency, bandwidth, gain";
            else
                EXPECT_EQ(values.size(), 4u) << label << ": type, frequency, Q, gain";
            for (const auto& [symbol, value] : values) {
                EXPECT_GE(index_of(world, p, symbol), 0) << label << ": no port " << symbol;
                EXPECT_FALSE(std::isnan(value)) << label << ": " << symbol << " not a float";
            }
        }
        for (const Expect& e : expects) {
            const auto preset = presets.find(e.label);
            if (e.exact_only && !c.exact) {
                EXPECT_EQ(preset, presets.end()) << e.label << ": Veltrane's notch would miss";
                continue;
            }
            ASSERT_NE(preset, presets.end()) << "no preset " << e.label;
            const double db = gain_db(world, c, p, preset->second, e.hz);
            EXPECT_TRUE(db >= e.low_db && db <= e.high_db) << e.label << " at " << e.hz << " Hz: " << db << " dB";
        }
    }
}

// ---- The host boundary: rates, the thread's words, values no host should send ----

// A host's log feature that keeps what it is told, and of which types.
struct Log {
    std::string text;
    std::vector<LV2_URID> types;
    LV2_Log_Log log{this, &Log::print, &Log::vprint};
    static int vprint(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
    {
        char line[512];
        const int n = std::vsnprintf(line, sizeof line, format, args);
        static_cast<Log*>(handle)->text += line;
        static_cast<Log*>(handle)->types.push_back(type);
        return n;
    }
    static int print(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int n = vprint(handle, type, format, args);
        va_end(args);
        return n;
    }
};

// A rate the module does not design for fails instantiate, and the host's log
// hears why; the ends of the range instantiate.
TEST_F(Bundle, RefusesRatesTheModuleDoesNotDesignForAndSaysWhy)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double refused[] = {1.0, 50.0, 0.0, -48000.0, std::nan(""), inf, -inf, 1e7, 1e300};
    UridMap urids;
    for (const PluginCase& c : plugin_cases()) {
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr) << c.uri;
        for (double rate : refused) {
            SCOPED_TRACE(std::string(c.uri) + " at " + std::to_string(rate) + " Hz");
            Log log;
            const LV2_Feature log_feature{LV2_LOG__log, &log.log};
            const LV2_Feature map_feature{LV2_URID__map, &urids.map};
            const LV2_Feature* features[] = {&map_feature, &log_feature, nullptr};
            LilvInstance* instance = lilv_plugin_instantiate(p, rate, features);
            EXPECT_EQ(instance, nullptr);
            if (instance != nullptr)
                lilv_instance_free(instance);
            EXPECT_NE(log.text.find("sample rate from 100 to 1000000 Hz"), std::string::npos) << log.text;
            EXPECT_EQ(log.types, std::vector<LV2_URID>{UridMap::map_uri(&urids, LV2_LOG__Error)}) << "an error";
        }
        for (double rate : {100.0, 1e6}) {
            LilvInstance* instance = lilv_plugin_instantiate(p, rate, nullptr);
            EXPECT_NE(instance, nullptr) << c.uri << " at " << rate << " Hz";
            if (instance != nullptr)
                lilv_instance_free(instance);
        }
    }
}

#if defined(VELTRANE_TEST_X86)
// Veltrane Exact computes round to nearest whatever the audio thread's words:
// its output through the plug-in (whose host side makes the pin samples, CV
// included) is the same bits under every rounding, flush to zero and
// denormals as zero. EQ Peak, Fast Modulation, the controls and the CV moving.
TEST_F(Bundle, ExactOutputDoesNotFollowTheThreadsWords)
{
    const std::vector<host_fp::NamedWords> words = host_fp::every_thread_words();
    const std::vector<float> input = noise(4096, 3);
    std::vector<float> cv(input.size());
    for (size_t f = 0; f < cv.size(); ++f)
        cv[f] = 0.37f * std::sin(0.003f * static_cast<float>(f));
    auto output = [&](const PluginCase& c, const host_fp::Words& thread) {
        Running r(world, plugin(c.uri), c, 48000.0);
        std::vector<float> out[2];
        EXPECT_TRUE(r.valid());
        if (!r.valid())
            return out[0];
        r.value(r.ports().lists[0]) = 4.0f;  // EQ Peak
        if (r.ports().lists[2] >= 0)
            r.value(r.ports().lists[2]) = 1.0f;  // Fast Modulation
        for (size_t at = 0; at < input.size(); at += 256) {
            const float step = static_cast<float>(at / 256);
            r.value(r.ports().controls[0]) = 333.3f + 77.7f * step;
            if (r.ports().controls[1] >= 0)
                r.value(r.ports().controls[1]) = 0.7f + 0.03f * step;
            else
                r.value(r.ports().q) = 2.0f - 0.05f * step;
            r.value(r.ports().controls[2]) = 4.1f - 0.9f * step;
            if (r.ports().cv[0] >= 0)
                r.connect(r.ports().cv[0], &cv[at]);
            host_fp::load_words(thread);
            r.run(&input[at], 256, out);
            host_fp::load_words(host_fp::default_words);
        }
        return out[0];
    };
    host_fp::FpGuard guard;
    for (const PluginCase& c : plugin_cases()) {
        if (!c.exact)
            continue;
        const std::vector<float> expected = output(c, host_fp::default_words);
        for (const host_fp::NamedWords& w : words) {
            SCOPED_TRACE(std::string(c.uri) + ": " + w.what);
            EXPECT_EQ(differences(output(c, w.words), expected), "");
        }
    }
}
#endif

// Values no host should send, on every control port, list and toggle alike:
// the run goes on without undefined behaviour (the sanitizer build runs this),
// and once the port is back to a usual value the output is finite. The
// lists take the nearest item (NaN: the first), the toggle runs the filter
// only above 0; a control's value reaches the module, which limits it or,
// under Custom, clears a history that a non-finite result reached. The DAW
// flavours' Q and glide too (7 is High Shelf there, their last type).
TEST_F(Bundle, ValuesNoHostShouldSendLeaveTheOutputFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float hostile[] = {std::nanf(""), inf, -inf, -1.0f, -1e30f, 1e30f, std::numeric_limits<float>::max()};
    const std::vector<float> input = noise(2048, 11);
    for (const PluginCase& c : plugin_cases()) {
        const LilvPlugin* p = plugin(c.uri);
        ASSERT_NE(p, nullptr) << c.uri;
        const Ports ports = ports_of(world, p, channels_of(c));
        std::vector<std::pair<std::string, int>> targets{
            {"enabled", ports.enabled}, {"q", ports.q}, {"glide", ports.glide}};
        for (int i = 0; i < 3; ++i)
            targets.emplace_back(list_symbols[i], ports.lists[i]);
        for (int i = 0; i < control_count; ++i)
            targets.emplace_back(control_symbols[i], ports.controls[i]);
        for (const auto& [symbol, port] : targets) {
            if (port < 0)
                continue;  // a port of the other kind of flavour
            for (float type : {4.0f, 7.0f}) {  // EQ Peak; Custom, which reads a0..b2
                for (float value : hostile) {
                    SCOPED_TRACE(std::string(c.uri) + ": " + symbol + " = " + std::to_string(value) +
                                 (type == 7.0f ? " under Custom" : ""));
                    Running r(world, p, c, 44100.0);
                    ASSERT_TRUE(r.valid());
                    r.value(ports.lists[0]) = type;
                    r.value(ports.controls[2]) = 6.0f;
                    const float stable[5] = {0.25f, 0.125f, 0.0625f, -0.5f, 0.25f};  // a0..b2, volts
                    for (int i = 0; i < 5 && ports.controls[3 + i] >= 0; ++i)
                        r.value(ports.controls[3 + i]) = stable[i];
                    std::vector<float> out[2];
                    for (float quality : {0.0f, 1.0f}) {
                        if (ports.lists[2] >= 0)
                            r.value(ports.lists[2]) = quality;
                        const float usual = r.value(port);
                        r.value(port) = value;
                        r.run(input.data(), 512, out);
                        r.value(port) = usual;
                        out[0].clear();
                        out[1].clear();
                        r.run(input.data(), 1536, out);
                        for (int ch = 0; ch < channels_of(c); ++ch) {
                            const auto bad = std::find_if(out[ch].begin(), out[ch].end(),
                                                          [](float y) { return !std::isfinite(y); });
                            EXPECT_EQ(bad, out[ch].end()) << "quality " << quality << ", channel " << ch
                                                          << ": frame " << (bad - out[ch].begin());
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

// veltrane_channels_bench - what a channel costs in the Stereo flavours
// against the Mono flavour, natively: host::ChannelSet over the built module
// files as the LV2 plug-ins drive it (without an LV2 host around it), and
// host::Driver with one instance of N channels against N instances of one.
//
// ChannelSet rows, both modules, 48 kHz noise, low-pass at Q 0.707: still
// controls in 1024-frame runs; the frequency changed every 32-frame run with
// the default glide (so it glides all the time: designs at every frame);
// the same with the glide off (Economy, a design every run); and a new
// frequency at every 1-frame run, the glide off. Driver rows: Economy still
// and Fast with the frequency moving at every frame, 512-frame runs; Economy
// with a new frequency at every 1-frame run (the per-run cost); 1, 2, 3,
// 4, 8 channels through `main_channels` and as many one-channel instances.
// Each figure is ns per frame and channel, the fastest of --repeat passes,
// the cases alternated within each pass so that a ratio compares times of
// one moment. Speed is measured, never asserted.
//
//   veltrane_channels_bench [--seconds S] [--repeat N] [--only TEXT]
//   --only runs the cases whose name holds TEXT.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/channel_set.h"
#include "host/driver.h"
#include "host/flavours.h"
#include "host/module_file.h"

namespace {

constexpr double rate = 48000.0;

std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> out(frames);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return out;
}

uint32_t index_of(const host::ChannelSet& set, const std::string& symbol)
{
    for (uint32_t i = 0; i < set.parameters().size(); ++i)
        if (set.parameters()[i].symbol == symbol)
            return i;
    std::fprintf(stderr, "no parameter %s\n", symbol.c_str());
    std::exit(1);
}

// A timed case: runs `frames` frames of every channel, returns seconds.
struct Timed {
    std::string name;
    int channels;
    std::function<double(size_t frames)> run;
    double best = 1e30;  // ns per frame and channel
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Automation { still, every32_glide, every32, every_frame };

Timed channel_set_case(const std::string& module, const char* module_name, int flavour, Automation a,
                       const std::vector<float>& x)
{
    std::string error;
    std::shared_ptr<host::ChannelSet> set(host::ChannelSet::create(host::flavours[flavour], module, rate, error));
    if (set == nullptr) {
        std::fprintf(stderr, "%s: %s\n", module.c_str(), error.c_str());
        std::exit(1);
    }
    set->activate();
    const int channels = host::flavours[flavour].channels;
    auto out = std::make_shared<std::vector<float>>(x.size());
    set->set(index_of(*set, "filter_type"), 0.0f);
    set->set(index_of(*set, "q"), 0.707f);
    set->set(index_of(*set, "glide"), a == Automation::every32_glide ? 30.0f : 0.0f);
    const uint32_t freq = index_of(*set, "freq");
    const char* sides[2][2] = {{"in", "out"}, {"in_l", "out_l"}};
    std::vector<uint32_t> ins, outs;
    if (channels == 1) {
        ins.push_back(index_of(*set, "in"));
        outs.push_back(index_of(*set, "out"));
    } else {
        ins = {index_of(*set, sides[1][0]), index_of(*set, "in_r")};
        outs = {index_of(*set, sides[1][1]), index_of(*set, "out_r")};
    }
    const uint32_t block = a == Automation::still ? 1024 : a == Automation::every_frame ? 1 : 32;
    const char* what = a == Automation::still           ? "still, 1024-frame runs"
                       : a == Automation::every32_glide ? "every 32 frames, glide 30 ms"
                       : a == Automation::every32       ? "every 32 frames, glide off"
                                                        : "every frame, 1-frame runs";
    const std::string name = std::string(module_name) + (channels == 1 ? " Mono" : " Stereo") + ": " + what;
    auto run = [set, out, &x, ins, outs, freq, block, a](size_t frames) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at + block <= frames; at += block) {
            for (size_t c = 0; c < ins.size(); ++c) {
                set->connect(ins[c], const_cast<float*>(x.data()) + at);
                set->connect(outs[c], out->data() + at);
            }
            if (a != Automation::still)
                set->set(freq, static_cast<float>(300.0 + 3000.0 * (0.5 + 0.5 * std::sin(static_cast<double>(at) * 1e-4))));
            set->run(block);
        }
        return seconds_since(start);
    };
    return Timed{name, channels, run};
}

enum class Kind { still, moving, per_run };

Timed driver_case(const host::ModuleFile& file, const char* module_name, int channels, bool lanes, Kind kind,
                  const std::vector<float>& x)
{
    const bool moving = kind == Kind::moving;
    const uint32_t block = kind == Kind::per_run ? 1 : 512;
    std::vector<std::shared_ptr<host::Driver>> drivers;
    std::string error;
    for (int d = 0; d < (lanes ? 1 : channels); ++d) {
        drivers.emplace_back(lanes ? host::Driver::create_channels(file.channels_entry(), channels, rate, error, block)
                                   : host::Driver::create(file.entry(), rate, error, block));
        if (drivers.back() == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        drivers.back()->set_item(host::PinLayout::filter_type, 0);
        drivers.back()->set_item(host::PinLayout::quality, moving ? 1 : 0);
        drivers.back()->set_control(host::PinLayout::center_freq, 1000.0);
        drivers.back()->set_control(host::PinLayout::bandwidth, 1.0);
    }
    auto sweep = std::make_shared<std::vector<float>>(block);
    for (uint32_t n = 0; n < block; ++n)
        (*sweep)[n] = static_cast<float>(30.0 + 0.5 * n);  // 300 Hz up, a new value every frame
    if (moving)
        for (auto& d : drivers)
            d->stream_pin_samples(host::PinLayout::center_freq, sweep->data());
    auto outs = std::make_shared<std::vector<std::vector<float>>>(static_cast<size_t>(channels),
                                                                   std::vector<float>(x.size()));
    const char* what = kind == Kind::still ? "Economy still" : moving ? "Fast moving" : "Economy, new frequency every 1-frame run";
    const std::string name = std::string(module_name) + " driver, " + what +
                             ", " + std::to_string(channels) + (lanes ? " channels in one instance" : " instances");
    auto run = [drivers, outs, sweep, &x, channels, block, kind](size_t frames) {
        std::vector<const float*> in(static_cast<size_t>(channels));
        std::vector<float*> out(static_cast<size_t>(channels));
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at + block <= frames; at += block) {
            for (int c = 0; c < channels; ++c) {
                in[static_cast<size_t>(c)] = x.data() + at;
                out[static_cast<size_t>(c)] = (*outs)[static_cast<size_t>(c)].data() + at;
            }
            size_t c = 0;
            for (auto& d : drivers) {
                if (kind == Kind::per_run)
                    d->set_control(host::PinLayout::center_freq, 300.0 + static_cast<double>(at % 1000));
                d->run(in.data() + c, out.data() + c, block);
                c += static_cast<size_t>(d->channels());
            }
        }
        return seconds_since(start);
    };
    return Timed{name, channels, run};
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 1.0;
    int repeat = 3;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds")
            seconds = std::stod(argv[i + 1]);
        else if (arg == "--repeat")
            repeat = std::max(1, std::stoi(argv[i + 1]));
        else if (arg == "--only")
            only = argv[i + 1];
    }
    const size_t frames = static_cast<size_t>(seconds * rate);
    const std::vector<float> x = noise(frames, 7);
    const std::pair<const char*, const char*> modules[] = {{"Veltrane", VELTRANE_MODULE_FILE},
                                                           {"Veltrane Exact", VELTRANE_EXACT_MODULE_FILE}};
    // The files before the cases, whose instances they run: destroyed after them.
    std::vector<std::unique_ptr<host::ModuleFile>> files;
    std::vector<Timed> cases;
    for (const auto& [name, path] : modules)
        for (Automation a : {Automation::still, Automation::every32_glide, Automation::every32, Automation::every_frame})
            for (int flavour : {host::mono_flavour, host::stereo_flavour})
                cases.push_back(channel_set_case(path, name, flavour, a, x));
    for (const auto& [name, path] : modules) {
        std::string error;
        files.push_back(host::ModuleFile::open(path, error));
        if (files.back() == nullptr || files.back()->channels_entry() == nullptr) {
            std::fprintf(stderr, "%s: %s\n", path, error.empty() ? "no main_channels" : error.c_str());
            return 1;
        }
        for (Kind kind : {Kind::still, Kind::moving, Kind::per_run})
            for (int channels : {1, 2, 3, 4, 8})
                for (bool lanes : {false, true})
                    if (channels > 1 || !lanes)
                        cases.push_back(driver_case(*files.back(), name, channels, lanes, kind, x));
    }
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [&](const Timed& t) { return t.name.find(only) == std::string::npos; }),
                cases.end());
    for (int r = 0; r < repeat; ++r)
        for (Timed& t : cases) {
            const double s = t.run(frames);
            t.best = std::min(t.best, s * 1e9 / static_cast<double>(frames) / t.channels);
        }
    std::printf("| case | ns per frame and channel | against one channel |\n|---|---:|---:|\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Timed& t = cases[i];
        std::string ratio;
        if (t.name.find(" Stereo: ") != std::string::npos && i > 0 &&
            cases[i - 1].name.find(" Mono: ") != std::string::npos) {
            ratio = std::to_string(t.best / cases[i - 1].best).substr(0, 4) + " (Mono)";
        } else if (t.name.find(" in one instance") != std::string::npos && i > 0) {
            // Beside as many one-channel instances, and beside one channel alone.
            const Timed& apart = cases[i - 1];
            const std::string one = t.name.substr(0, t.name.rfind(", "));
            double alone = 0.0;
            for (const Timed& u : cases)
                if (u.name == one + ", 1 instances")
                    alone = u.best;
            ratio = std::to_string(t.best / apart.best).substr(0, 4) + " (instances), " +
                    std::to_string(t.best / alone).substr(0, 4) + " (one channel)";
        }
        std::printf("| %s | %.2f | %s |\n", t.name.c_str(), t.best, ratio.c_str());
    }
    return 0;
}

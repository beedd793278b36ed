// veltrane_host_bench - the built module file (Veltrane.so, or Veltrane.dll
// under Wine) driven through host::Driver the way a host drives it, with every
// routine timed by this program itself: the same source builds for Linux and
// for Windows, where no Google Benchmark exists, so that the two builds of the
// module are measured by the same code on the same machine
// (scripts/bench-windows.sh puts them side by side).
//
// Each case is one instance at 48 kHz with block size 512, opened, set by pin
// updates as a host sends them, then run with blocks of 512 frames of noise:
// the time of the driver's runs (the process calls, and for a moving control
// the driver's copy of its samples into the pin buffer), in ns per sample, the
// median and the fastest of several repetitions. Every case also prints a digest of the
// output of its first 16 blocks, so that two builds can be seen to produce the
// same bits while they are timed.
//
//   veltrane_host_bench [--module FILE] [--reps N] [--rep-ms MS]
//
// Prints one tab-separated line per case: name, median ns/sample, fastest
// ns/sample, digest. Speed is measured, never asserted: the program succeeds
// whatever the figures.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/module_file.h"
#include "support/digest.h"

namespace {

using host::PinLayout;

constexpr float sample_rate = 48000.0f;
constexpr int32_t block = 512;
constexpr int32_t blocks_per_pass = 16;
constexpr int32_t pass_frames = block * blocks_per_pass;  // the audio buffers' length

// List items, as the module describes them.
constexpr int32_t lp = 0, low_shelf = 5, custom = 7;
constexpr int32_t plain = 0, volts = 1;
constexpr int32_t economy = 0, fast = 1;

struct Case {
    const char* name;
    int32_t quality, filter_type, input_mode;
    bool moving;     // "Center Freq" (Custom: a0) differs at every frame
    bool streaming;  // false: nothing streams, process_with_sleep runs
};

const Case cases[] = {
    {"economy_plain/lp/still", economy, lp, plain, false, true},
    {"economy_plain/lp/moving", economy, lp, plain, true, true},
    {"economy_plain/shelf/still", economy, low_shelf, plain, false, true},
    {"economy_plain/shelf/moving", economy, low_shelf, plain, true, true},
    {"economy_volts/lp/still", economy, lp, volts, false, true},
    {"economy_volts/lp/moving", economy, lp, volts, true, true},
    {"economy_volts/shelf/still", economy, low_shelf, volts, false, true},
    {"economy_volts/shelf/moving", economy, low_shelf, volts, true, true},
    {"economy_custom/still", economy, custom, plain, false, true},
    {"economy_custom/moving", economy, custom, plain, true, true},
    {"fast_plain/lp/still", fast, lp, plain, false, true},
    {"fast_plain/lp/moving", fast, lp, plain, true, true},
    {"fast_plain/shelf/still", fast, low_shelf, plain, false, true},
    {"fast_plain/shelf/moving", fast, low_shelf, plain, true, true},
    {"fast_volts/lp/still", fast, lp, volts, false, true},
    {"fast_volts/lp/moving", fast, lp, volts, true, true},
    {"fast_volts/shelf/still", fast, low_shelf, volts, false, true},
    {"fast_volts/shelf/moving", fast, low_shelf, volts, true, true},
    {"fast_custom/still", fast, custom, plain, false, true},
    {"fast_custom/moving", fast, custom, plain, true, true},
    {"with_sleep/economy_plain/lp/still", economy, lp, plain, false, false},
};

// `from` at frame 0 up to just below `to` at the last frame; every frame
// differs from the one before it and the first from the last, so the control
// changes at every frame of every pass. Plain arithmetic only, so that every
// build fills the same bits.
void fill_ramp(float* v, float from, float to)
{
    const double step = (static_cast<double>(to) - from) / pass_frames;
    for (int32_t n = 0; n < pass_frames; ++n)
        v[n] = static_cast<float>(from + step * n);
}

// One instance of a case with its settings, its noise and, for a moving
// control, the samples it streams across a pass.
struct Bench {
    std::unique_ptr<host::Driver> driver;
    std::vector<float> input, output, ramp;
    int moving = -1;  // the control that streams `ramp`, or -1
};

std::unique_ptr<Bench> set_up(ModuleEntry entry, const Case& c)
{
    auto bench = std::make_unique<Bench>();
    std::string error;
    bench->driver = host::Driver::create(entry, sample_rate, error, block);
    if (bench->driver == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    host::Driver& d = *bench->driver;
    bench->input.resize(pass_frames);
    bench->output.resize(pass_frames);
    uint32_t state = 22222u;
    for (int32_t n = 0; n < pass_frames; ++n) {
        state = state * 1664525u + 1013904223u;
        bench->input[static_cast<size_t>(n)] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    // Control values in volts. Plain units: 1000 Hz, 3 octaves, 6 dB; moving
    // from 500 Hz to 12.8 kHz. 0-10 V: 440 Hz, 3.5 octaves, about 4 dB; moving
    // from 3 V to 8 V.
    const bool v = c.input_mode == volts;
    d.set_control(PinLayout::center_freq, v ? 5.0 : 1000.0);
    d.set_control(PinLayout::bandwidth, 3.0);
    d.set_control(PinLayout::gain, v ? 5.5 : 6.0);
    // Custom: a low pass near 1 kHz; moving, a0 sweeps around its value.
    const double coefficients[5] = {0.0201, 0.0402, 0.0201, -1.561, 0.6414};
    for (int32_t i = 0; i < 5; ++i)
        d.set_control(PinLayout::a0 + i, coefficients[i]);
    if (c.moving) {
        // The moving control streams its pin samples (1.0 = 10 V).
        bench->moving = c.filter_type == custom ? PinLayout::a0 : PinLayout::center_freq;
        bench->ramp.resize(pass_frames);
        if (c.filter_type == custom)
            fill_ramp(bench->ramp.data(), 0.001f, 0.003f);
        else
            fill_ramp(bench->ramp.data(), v ? 0.3f : 50.0f, v ? 0.8f : 1280.0f);
    }
    d.set_item(PinLayout::filter_type, c.filter_type);
    d.set_item(PinLayout::input_mode, c.input_mode);
    d.set_item(PinLayout::quality, c.quality);
    d.set_input_streaming(c.streaming);
    return bench;
}

void run_passes(Bench& bench, int64_t passes)
{
    host::Driver& d = *bench.driver;
    for (int64_t p = 0; p < passes; ++p) {
        for (int32_t b = 0; b < blocks_per_pass; ++b) {
            const size_t at = static_cast<size_t>(b * block);
            if (bench.moving >= 0)
                d.stream_pin_samples(bench.moving, bench.ramp.data() + at);
            d.run(bench.input.data() + at, bench.output.data() + at, block);
        }
    }
}

double seconds_of(Bench& bench, int64_t passes)
{
    const auto start = std::chrono::steady_clock::now();
    run_passes(bench, passes);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

using veltrane::support::digest_of;

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--module FILE] [--reps N] [--rep-ms MS]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = VELTRANE_MODULE_FILE;
    int reps = 5;
    double rep_seconds = 0.1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage(argv[0]);
        if (arg == "--module")
            path = argv[++i];
        else if (arg == "--reps")
            reps = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rep-ms")
            rep_seconds = std::max(1.0, std::atof(argv[++i])) / 1000.0;
        else
            return usage(argv[0]);
    }

    std::string error;
    const std::unique_ptr<host::ModuleFile> file = host::ModuleFile::open(path, error);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }

    // Half a second of the first case, not reported: the first case measured
    // after start-up came out slower than when it is measured later.
    {
        const std::unique_ptr<Bench> warm_up = set_up(file->entry(), cases[0]);
        if (warm_up == nullptr)
            return 1;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
            run_passes(*warm_up, 1);
    }

    std::printf("case\tmedian_ns_per_sample\tfastest_ns_per_sample\tdigest\n");
    for (const Case& c : cases) {
        const std::unique_ptr<Bench> in = set_up(file->entry(), c);
        if (in == nullptr)
            return 1;
        // The first pass, from open on, gives the digest and warms up.
        run_passes(*in, 1);
        const uint64_t digest = digest_of(in->output.data(), pass_frames);

        const double one = std::max(seconds_of(*in, 1), 1e-6);
        const int64_t passes = std::max<int64_t>(1, static_cast<int64_t>(rep_seconds / one));
        std::vector<double> ns;
        for (int r = 0; r < reps; ++r)
            ns.push_back(seconds_of(*in, passes) * 1e9 / static_cast<double>(passes * pass_frames));
        std::sort(ns.begin(), ns.end());
        std::printf("%s\t%.2f\t%.2f\t%016" PRIx64 "\n", c.name, ns[ns.size() / 2], ns.front(), digest);
        std::fflush(stdout);
    }
    return 0;
}

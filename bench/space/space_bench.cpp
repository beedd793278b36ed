// veltrane_space_bench - Veltrane Exact against Veltrane with a control
// moving at every frame, across the design space: every designed type, its
// centre frequency from 20 Hz to 0.45 x the sample rate, several gains and
// bandwidths, on each batch unit this CPU runs.
//
// Both variants run in this one process as the probe libraries
// (bench/space/probe.cpp) the build puts beside this program: each is the
// module's entry with a way to choose its unit. Each point of the grid is one
// instance of each module (48 kHz, blocks of 512, Fast Modulation, plain
// units) driven through host::Driver as veltrane_host_bench drives a module
// file, "Center Freq" streaming a ramp across a twelfth of an octave around
// the point, so that the design changes at every frame. The two are timed in
// turn, the fastest of several repetitions each; the ratio is Exact's time
// over Veltrane's.
//
//   veltrane_space_bench [--units avx2,avx512f] [--reps N] [--rep-ms MS] [--points]
//
// Prints, for each unit, each type's worst ratio and where it was, the median
// ratio, and the worst of all; --points prints every point too. Speed is
// measured, never asserted: the program succeeds whatever the figures.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "filter/shared/types.h"
#include "host/driver.h"

namespace {

using host::PinLayout;

constexpr float sample_rate = 48000.0f;
constexpr int32_t block = 512;
constexpr int32_t blocks_per_pass = 16;
constexpr int32_t pass_frames = block * blocks_per_pass;
constexpr int32_t plain = 0, fast = 1;

// The grid: frequencies log-spaced from 20 Hz to 0.45 x the rate; gains for
// the types that read the gain, bandwidths for those that read the bandwidth.
constexpr int frequency_count = 16;
constexpr double lowest_hz = 20.0;
constexpr double highest_hz = 0.45 * sample_rate;
constexpr double gains_db[] = {-24.0, -6.0, 5.0, 18.0};
constexpr double bandwidths_octaves[] = {0.1, 1.0, 4.0};

// One variant, loaded from its probe library.
struct Probe {
    ModuleEntry entry = nullptr;
    bool (*choose)(const char*) = nullptr;

    bool load(const std::string& path, std::string& error)
    {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            error = dlerror();
            return false;
        }
        entry = reinterpret_cast<ModuleEntry>(dlsym(handle, "veltrane_probe_main"));
        choose = reinterpret_cast<bool (*)(const char*)>(dlsym(handle, "veltrane_probe_choose"));
        if (entry == nullptr || choose == nullptr) {
            error = path + " is not a probe library";
            return false;
        }
        return true;
    }
};

struct Point {
    veltrane::FilterType type;
    double hz, octaves, db;
};

// One instance of one variant at a point, with its noise and its ramp.
struct Run {
    std::unique_ptr<host::Driver> driver;
    std::vector<float> input, output, ramp;

    bool set_up(ModuleEntry entry, const Point& p)
    {
        std::string error;
        driver = host::Driver::create(entry, sample_rate, error, block);
        if (driver == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        input.resize(pass_frames);
        output.resize(pass_frames);
        ramp.resize(pass_frames);
        uint32_t state = 22222u;
        for (int32_t n = 0; n < pass_frames; ++n) {
            state = state * 1664525u + 1013904223u;
            input[static_cast<size_t>(n)] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
        // A twelfth of an octave around the point, inside the grid's range;
        // pin samples are tenths of volts, a volt a hertz.
        const double from = std::max(lowest_hz, p.hz * std::exp2(-1.0 / 24.0));
        const double to = std::min(highest_hz, p.hz * std::exp2(1.0 / 24.0));
        for (int32_t n = 0; n < pass_frames; ++n)
            ramp[static_cast<size_t>(n)] =
                static_cast<float>((from + (to - from) * n / pass_frames) / 10.0);
        host::Driver& d = *driver;
        d.set_control(PinLayout::center_freq, p.hz);
        d.set_control(PinLayout::bandwidth, p.octaves);
        d.set_control(PinLayout::gain, p.db);
        d.set_item(PinLayout::filter_type, static_cast<int32_t>(p.type));
        d.set_item(PinLayout::input_mode, plain);
        d.set_item(PinLayout::quality, fast);
        d.stream_pin_samples(PinLayout::center_freq, ramp.data());
        passes(1);
        return true;
    }

    void passes(int64_t count)
    {
        for (int64_t p = 0; p < count; ++p) {
            for (int32_t b = 0; b < blocks_per_pass; ++b) {
                const size_t at = static_cast<size_t>(b * block);
                driver->stream_pin_samples(PinLayout::center_freq, ramp.data() + at);
                driver->run(input.data() + at, output.data() + at, block);
            }
        }
    }

    // ns per sample of `count` passes.
    double time(int64_t count)
    {
        const auto start = std::chrono::steady_clock::now();
        passes(count);
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::nano>(end - start).count() /
               static_cast<double>(count * pass_frames);
    }
};

struct Measured {
    Point point;
    double table_ns, exact_ns;
    double ratio() const { return exact_ns / table_ns; }
};

std::vector<Point> grid()
{
    std::vector<Point> points;
    for (veltrane::FilterType type : veltrane::designed_types) {
        std::vector<double> octaves{1.0}, db{0.0};
        if (veltrane::reads_bandwidth(type))
            octaves.assign(std::begin(bandwidths_octaves), std::end(bandwidths_octaves));
        if (veltrane::reads_gain(type))
            db.assign(std::begin(gains_db), std::end(gains_db));
        for (int i = 0; i < frequency_count; ++i) {
            const double hz =
                lowest_hz * std::pow(highest_hz / lowest_hz, i / (frequency_count - 1.0));
            for (double o : octaves)
                for (double g : db)
                    points.push_back(Point{type, hz, o, g});
        }
    }
    return points;
}

std::string where(const Point& p)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.0f Hz, %.1f oct, %+.0f dB", p.hz, p.octaves, p.db);
    std::string s = text;
    if (!veltrane::reads_bandwidth(p.type))
        s = s.substr(0, s.find(',')) + s.substr(s.rfind(','));
    if (!veltrane::reads_gain(p.type))
        s = s.substr(0, s.rfind(','));
    return s;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--units a,b] [--reps N] [--rep-ms MS] [--points]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> units{"avx2", "avx512f"};
    int reps = 3;
    double rep_ms = 4.0;
    bool every_point = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--points") {
            every_point = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage(argv[0]);
        if (arg == "--units") {
            units.clear();
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                units.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (arg == "--reps") {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--rep-ms") {
            rep_ms = std::max(0.5, std::atof(argv[++i]));
        } else {
            return usage(argv[0]);
        }
    }

    Probe table, exact;
    std::string error;
    if (!table.load(VELTRANE_PROBE_TABLE, error) || !exact.load(VELTRANE_PROBE_EXACT, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    const std::vector<Point> points = grid();
    std::printf("# Veltrane Exact / Veltrane, Fast Modulation, plain units, \"Center Freq\" moving "
                "every frame; 48 kHz, blocks of %d; ns per sample, fastest of %d\n\n",
                block, reps);
    for (const std::string& unit : units) {
        if (!table.choose(unit.c_str()) || !exact.choose(unit.c_str())) {
            std::printf("## unit %s: not run on this CPU\n\n", unit.c_str());
            continue;
        }
        std::vector<Measured> results;
        for (const Point& p : points) {
            Run t, e;
            if (!t.set_up(table.entry, p) || !e.set_up(exact.entry, p))
                return 1;
            const int64_t passes = std::max<int64_t>(
                1, static_cast<int64_t>(rep_ms * 1e6 / (t.time(1) * pass_frames)));
            double best_t = INFINITY, best_e = INFINITY;
            for (int r = 0; r < reps; ++r) {
                best_t = std::min(best_t, t.time(passes));
                best_e = std::min(best_e, e.time(passes));
            }
            results.push_back(Measured{p, best_t, best_e});
        }
        std::printf("## unit %s (both modules)\n\n", unit.c_str());
        if (every_point) {
            std::printf("| type | point | Veltrane | Exact | ratio |\n|---|---|---:|---:|---:|\n");
            for (const Measured& m : results)
                std::printf("| %s | %s | %.2f | %.2f | %.2f |\n", veltrane::row_of(m.point.type).name,
                            where(m.point).c_str(), m.table_ns, m.exact_ns, m.ratio());
            std::printf("\n");
        }
        std::printf("| type | points | median ratio | worst ratio | where | Veltrane | Exact | goal <= 1.25 |\n"
                    "|---|---:|---:|---:|---|---:|---:|---|\n");
        const Measured* worst_of_all = nullptr;
        for (veltrane::FilterType type : veltrane::designed_types) {
            std::vector<const Measured*> of_type;
            for (const Measured& m : results)
                if (m.point.type == type)
                    of_type.push_back(&m);
            std::sort(of_type.begin(), of_type.end(),
                      [](const Measured* a, const Measured* b) { return a->ratio() < b->ratio(); });
            const Measured& worst = *of_type.back();
            if (worst_of_all == nullptr || worst.ratio() > worst_of_all->ratio())
                worst_of_all = &worst;
            std::printf("| %s | %zu | %.2f | %.2f | %s | %.2f | %.2f | %s |\n",
                        veltrane::row_of(type).name, of_type.size(),
                        of_type[of_type.size() / 2]->ratio(), worst.ratio(),
                        where(worst.point).c_str(), worst.table_ns, worst.exact_ns,
                        worst.ratio() <= 1.25 ? "met" : "**missed**");
        }
        std::printf("\nWorst on %s: %.2f (%s, %s).\n\n", unit.c_str(), worst_of_all->ratio(),
                    veltrane::row_of(worst_of_all->point.type).name, where(worst_of_all->point).c_str());
        std::fflush(stdout);
    }
    return 0;
}

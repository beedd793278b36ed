// The module's own cases: the six routines with still and with moving
// controls, process_with_sleep, design_coefficients alone and one 0-10 V
// update. All run on a real, opened instance through process_block.
#include <array>
#include <string>

#include "cases.h"
#include "filter/table/choice.h"
#include "filter/shared/fp_control.h"
#include "harness.h"

namespace bench {

namespace {

struct Routine {
    const char* name;
    int32_t quality;
    int32_t input_mode;
    bool custom;
};

constexpr std::array<Routine, 6> routines{{
    {"economy_plain", economy, plain_mode, false},
    {"economy_volts", economy, volts_mode, false},
    {"economy_custom", economy, plain_mode, true},
    {"fast_plain", fast, plain_mode, false},
    {"fast_volts", fast, volts_mode, false},
    {"fast_custom", fast, plain_mode, true},
}};

constexpr std::array<int32_t, 2> block_sizes{64, 1024};

struct Response {
    const char* name;
    int32_t filter_type;
};

constexpr std::array<Response, 2> responses{{{"lp", lp_type}, {"shelf", low_shelf_type}}};

// Controls hold still: after the first block no routine designs again.
void still(benchmark::State& state, Routine r, int32_t frames)
{
    Instance inst;
    inst.hold_controls(still_controls(r.input_mode));
    if (!inst.select(r.custom ? custom_type : lp_type, r.input_mode, r.quality)) {
        state.SkipWithError("the module did not install the routine");
        return;
    }
    inst.process(frames);
    for (auto _ : state) {
        inst.process(frames);
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/sample", frames);
}

// Which frames of a Fast block see a new "Center Freq".
enum class Pattern { every_sample, every_second, random_half };

const char* name_of(Pattern p)
{
    switch (p) {
    case Pattern::every_second: return "every_second";
    case Pattern::random_half: return "random_half";
    default: return "every_sample";
    }
}

// "Center Freq" moves: under Fast it differs at every frame (or at every
// second frame, or at a random half of the frames), under Economy at the first
// frame of every block (the only one Economy reads).
void moving(benchmark::State& state, Routine r, Response response, Pattern pattern, int32_t frames)
{
    Instance inst;
    inst.hold_controls(still_controls(r.input_mode));
    const bool volts = r.input_mode == volts_mode;
    // Plain units: from 500 Hz up by 1.5 Hz a frame. 0-10 V: from 3 V up by 0.6 mV a frame.
    fill_ramp(inst.freq, volts ? 0.3f : 50.0f, volts ? 0.8f : 1280.0f);
    uint32_t random = 12345u;
    for (size_t n = 1; n < inst.freq.size(); ++n) {
        random = random * 1664525u + 1013904223u;
        const bool hold = pattern == Pattern::every_second ? n % 2 == 1
                          : pattern == Pattern::random_half ? (random >> 31) != 0
                                                            : false;
        if (hold)
            inst.freq[n] = inst.freq[n - 1];
    }
    const float first[2] = {inst.freq[0], inst.freq[max_frames / 2]};
    if (!inst.select(response.filter_type, r.input_mode, r.quality)) {
        state.SkipWithError("the module did not install the routine");
        return;
    }
    uint32_t block = 0;
    for (auto _ : state) {
        if (r.quality == economy)
            inst.freq[0] = first[++block & 1u];
        inst.process(frames);
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/sample", frames);
}

// process_with_sleep: nothing streams after a one-off change, so the routine
// counts the block size down and then asks the host to sleep on every call.
void sleeping(benchmark::State& state, int32_t frames)
{
    Instance inst;
    if (!inst.select(lp_type, plain_mode, economy, false)) {
        state.SkipWithError("the module did not install process_with_sleep");
        return;
    }
    for (auto _ : state) {
        inst.process(frames);
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/sample", frames);
}

// A case on a given batch unit, the unit chosen before again afterwards.
template <class Case, class... Args>
void on_unit(benchmark::State& state, const veltrane::batch::UnitRow* unit, Case run, Args... args)
{
    const veltrane::batch::UnitRow& before = veltrane::batch::chosen();
    veltrane::batch::choose(*unit);
    run(state, args...);
    veltrane::batch::choose(before);
}

// The batch design alone on one unit: batches of batch::max_designs designs,
// 256 different ones in turn, under the truncating word as the Fast routines
// call it.
void batch_design(benchmark::State& state, const veltrane::batch::UnitRow* unit, int32_t filter_type)
{
    Instance inst;
    const veltrane::RateFigures figures = inst.module().rate_figures();
    const auto type = static_cast<veltrane::FilterType>(filter_type);
    constexpr int32_t batch = veltrane::batch::max_designs;
    constexpr size_t designs = 256;
    std::array<float, designs + batch> hz{}, octaves{}, db{};
    for (size_t i = 0; i < hz.size(); ++i) {
        hz[i] = 30.0f + 60.0f * static_cast<float>(i % designs);  // 30 Hz to 15.3 kHz
        octaves[i] = 0.2f + 0.01f * static_cast<float>(i % designs);
        db[i] = -12.0f + 0.1f * static_cast<float>(i % designs);
    }
    std::array<veltrane::Coefficients, batch> out{};
    veltrane::fp_control::TruncatingScope truncating;
    size_t i = 0;
    for (auto _ : state) {
        veltrane::batch::design_on(*unit, type, figures, &hz[i], &octaves[i], &db[i], batch,
                                   out.data());
        benchmark::DoNotOptimize(out);
        i = (i + batch) % designs;
    }
    report_per_unit(state, "ns/design", batch);
}

// The design alone, under the truncating word as the routines call it, with
// 256 different designs in turn.
void design(benchmark::State& state, int32_t filter_type)
{
    Instance inst;
    const veltrane::Module& m = inst.module();
    const auto type = static_cast<veltrane::FilterType>(filter_type);
    const veltrane::RateFigures figures = m.rate_figures();
    constexpr size_t designs = 256;
    std::array<float, designs> hz{}, octaves{}, db{};
    for (size_t i = 0; i < designs; ++i) {
        hz[i] = 30.0f + 60.0f * static_cast<float>(i);  // 30 Hz to 15.3 kHz
        octaves[i] = 0.2f + 0.01f * static_cast<float>(i);
        db[i] = -12.0f + 0.1f * static_cast<float>(i);
    }
    veltrane::fp_control::TruncatingScope truncating;
    size_t i = 0;
    for (auto _ : state) {
        const veltrane::Coefficients k = veltrane::design(type, figures, hz[i], octaves[i], db[i]);
        benchmark::DoNotOptimize(k);
        i = (i + 1) % designs;
    }
    report_per_unit(state, "ns/call", 1);
}

// One 0-10 V update: a one-frame Economy call whose "Center Freq" sample
// changed, so it switches the rounding mode, maps the three controls through
// the tables, designs and filters one frame.
void volts_update(benchmark::State& state, Response response)
{
    Instance inst;
    inst.hold_controls(still_controls(volts_mode));
    if (!inst.select(response.filter_type, volts_mode, economy)) {
        state.SkipWithError("the module did not install the routine");
        return;
    }
    const float freq[2] = {0.5f, 0.55f};
    uint32_t call = 0;
    for (auto _ : state) {
        inst.freq[0] = freq[++call & 1u];
        inst.process(1);
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/call", 1);
}

}  // namespace

void register_module_cases()
{
    for (const Routine& r : routines)
        for (int32_t frames : block_sizes)
            benchmark::RegisterBenchmark(
                (std::string("still/") + r.name + "/" + std::to_string(frames)).c_str(), still, r,
                frames);

    for (const Routine& r : routines) {
        if (r.custom)
            continue;
        for (Pattern pattern : {Pattern::every_sample, Pattern::every_second, Pattern::random_half}) {
            if (r.quality == economy && pattern != Pattern::every_sample)
                continue;
            const char* how = r.quality == fast ? name_of(pattern) : "every_block";
            for (const Response& response : responses)
                for (int32_t frames : block_sizes)
                    benchmark::RegisterBenchmark((std::string("moving/") + r.name + "/" +
                                                  response.name + "/" + how + "/" +
                                                  std::to_string(frames))
                                                     .c_str(),
                                                 moving, r, response, pattern, frames);
        }
    }

    for (int32_t frames : block_sizes)
        benchmark::RegisterBenchmark(("sleep/" + std::to_string(frames)).c_str(), sleeping, frames);

    for (veltrane::FilterType type : veltrane::designed_types)
        benchmark::RegisterBenchmark((std::string("design/") + veltrane::row_of(type).key).c_str(),
                                     design, static_cast<int32_t>(type));

    for (const Response& response : responses)
        benchmark::RegisterBenchmark((std::string("volts_update/") + response.name).c_str(),
                                     volts_update, response);

    // The batch design and the Fast routines (1024-frame blocks) on every
    // unit this CPU runs, for the comparison of the units in one run.
    for (const veltrane::batch::UnitRow& unit : veltrane::batch::units) {
        if (!unit.supported())
            continue;
        const std::string prefix = std::string("unit/") + unit.name + "/";
        for (veltrane::FilterType type : {veltrane::FilterType::lp, veltrane::FilterType::low_shelf})
            benchmark::RegisterBenchmark((prefix + "batch_design/" + veltrane::row_of(type).key).c_str(),
                                         batch_design, &unit, static_cast<int32_t>(type));
        for (const Routine& r : routines) {
            if (r.quality != fast || r.custom)
                continue;
            benchmark::RegisterBenchmark((prefix + "still/" + r.name + "/1024").c_str(),
                                         on_unit<decltype(&still), Routine, int32_t>, &unit, &still,
                                         r, 1024);
            for (const Response& response : responses)
                benchmark::RegisterBenchmark(
                    (prefix + "moving/" + r.name + "/" + response.name + "/every_sample/1024").c_str(),
                    on_unit<decltype(&moving), Routine, Response, Pattern, int32_t>, &unit, &moving,
                    r, response, Pattern::every_sample, 1024);
        }
    }
}

}  // namespace bench

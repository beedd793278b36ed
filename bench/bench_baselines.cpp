// The two baselines, on the same signals as the module's cases.
#include <string>

#include "baselines.h"
#include "cases.h"
#include "harness.h"

namespace bench {

namespace {

void floor_case(benchmark::State& state, int32_t frames)
{
    // The low pass the module designs at open: 1000 Hz, 3 octaves.
    Instance inst;
    const veltrane::Module& m = inst.module();
    Biquad q{m.m_coefficients.a0, m.m_coefficients.a1, m.m_coefficients.a2, m.m_coefficients.b1, m.m_coefficients.b2, 0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<float> in = noise(max_frames);
    std::vector<float> out(max_frames);
    for (auto _ : state) {
        floor_loop(q, in.data(), out.data(), frames);
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/sample", frames);
}

// The plain biquad on the module's plain-unit controls: still, or with
// "Center Freq" on the same ramp as the module's moving cases.
void plain_case(benchmark::State& state, PlainBiquad::Response response, bool moving,
                int32_t frames)
{
    const std::vector<float> in = noise(max_frames);
    std::vector<float> out(max_frames);
    std::vector<float> freq(max_frames, 100.0f), bandwidth(max_frames, 0.3f),
        gain(max_frames, 0.6f);
    if (moving)
        fill_ramp(freq, 50.0f, 1280.0f);
    PlainBiquad filter(response, sample_rate);
    for (auto _ : state) {
        filter.process(in.data(), out.data(), freq.data(), bandwidth.data(), gain.data(), frames);
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/sample", frames);
}

}  // namespace

void register_baseline_cases()
{
    for (int32_t frames : {64, 1024})
        benchmark::RegisterBenchmark(("floor/" + std::to_string(frames)).c_str(), floor_case,
                                     frames);
    struct {
        const char* name;
        PlainBiquad::Response response;
    } const responses[] = {{"lp", PlainBiquad::Response::low_pass},
                           {"shelf", PlainBiquad::Response::low_shelf}};
    for (const auto& r : responses)
        for (bool moving : {false, true})
            for (int32_t frames : {64, 1024})
                benchmark::RegisterBenchmark((std::string("plain_impl/") + r.name + "/" +
                                              (moving ? "every_sample/" : "still/") +
                                              std::to_string(frames))
                                                 .c_str(),
                                             plain_case, r.response, moving, frames);
}

}  // namespace bench

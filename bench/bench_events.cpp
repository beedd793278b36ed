// Cost growth with the number of events per block. Every event is a
// "Center Freq" update (streaming), the commonest event a patch sends: it is
// queued through the dispatcher, splits the block, is delivered at its sample
// and runs the module's pin-change handling. One event every two frames, so
// each one splits the block once.
#include <algorithm>
#include <random>
#include <string>

#include "cases.h"
#include "harness.h"

namespace bench {

namespace {

enum class Order { time, reverse, shuffled };

void events_case(benchmark::State& state, Order order, int32_t count, int32_t frames)
{
    Instance inst;
    if (!inst.select(lp_type, plain_mode, economy)) {
        state.SkipWithError("the module did not install the routine");
        return;
    }
    std::vector<uint32_t> offsets(static_cast<size_t>(count));
    // Event k is due at frame 2k + 1 of the block, so every event, the first
    // included, splits the block once.
    for (int32_t k = 0; k < count; ++k)
        offsets[static_cast<size_t>(k)] = static_cast<uint32_t>(2 * k + 1);
    if (order == Order::reverse)
        std::reverse(offsets.begin(), offsets.end());
    if (order == Order::shuffled)
        std::shuffle(offsets.begin(), offsets.end(), std::mt19937(7));

    inst.process(frames);
    for (auto _ : state) {
        const uint32_t now = inst.module().SampleClock();
        for (uint32_t offset : offsets)
            inst.queue_pin_update(now + offset, pin::center_freq, STATUS_STREAMING, 0);
        inst.process(frames);
        benchmark::ClobberMemory();
    }
    if (!inst.module().queue_empty())
        state.SkipWithError("events were left in the queue");
    report_per_unit(state, "ns/block", 1);
    if (count > 0)
        report_per_unit(state, "ns/event", count);
}

}  // namespace

void register_event_cases()
{
    // The blocks without events that the per-event figures are taken over.
    for (int32_t count : event_counts) {
        const int32_t frames = event_block_frames(count);
        if (count > 0)
            benchmark::RegisterBenchmark(("events/none/" + std::to_string(frames)).c_str(),
                                         events_case, Order::time, 0, frames);
    }
    struct {
        const char* name;
        Order order;
    } const orders[] = {{"time_order", Order::time},
                        {"reverse_order", Order::reverse},
                        {"shuffled", Order::shuffled}};
    for (const auto& o : orders)
        for (int32_t count : event_counts)
            if (count > 0)
                benchmark::RegisterBenchmark(
                    (std::string("events/") + o.name + "/" + std::to_string(count)).c_str(),
                    events_case, o.order, count, event_block_frames(count));
}

}  // namespace bench

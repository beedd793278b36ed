// No allocation in the audio path: ModuleBase::process_block on a real, opened
// module, for every sample routine and process_with_sleep, with controls that
// move at every frame (so the designing routines redesign at every frame), with
// and without events of every kind in the blocks. Queueing an event may
// allocate; processing, once warmed up, must not. Releasing is allowed only
// where the events own something: a delivered deferred-call record is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "filter/module/module.h"
#include "filter/module/pins.h"
#include "support/events.h"

namespace {

using veltrane::Module;
using veltrane::ModuleBase;

constexpr int32_t block_frames = 256;
constexpr int32_t buffer_frames = block_frames;
constexpr int32_t warm_up_blocks = 4;
constexpr int32_t counted_blocks = 16;

namespace pin = veltrane::pin;

int32_t host_callback(HostRecord*, int32_t, int32_t, int32_t, intptr_t, float) { return 0; }

int deferred_calls = 0;
void count_deferred_call(intptr_t) { ++deferred_calls; }

// The module as the entry creates it; the probe only shows the installed routine.
class ProbedModule : public Module {
public:
    using Module::Module;
    SampleRoutine installed_routine() const { return m_sample_routine; }
};

struct Routine {
    const char* name;
    int32_t filter_type;
    int32_t input_mode;
    int32_t quality;
    bool streaming;  // false: nothing streams, process_with_sleep runs
};

void PrintTo(const Routine& r, std::ostream* os) { *os << r.name; }

std::vector<float> ramp(float from, float to)
{
    std::vector<float> v(buffer_frames);
    for (int32_t n = 0; n < buffer_frames; ++n)
        v[static_cast<size_t>(n)] = from + (to - from) * static_cast<float>(n) / buffer_frames;
    return v;
}

class AudioPath : public ::testing::TestWithParam<std::tuple<Routine, bool>> {
protected:
    void SetUp() override
    {
        const Routine& r = routine();
        const bool volts = r.input_mode == 1;
        // Every control differs from frame to frame, and the last frame from the first.
        freq = volts ? ramp(0.2f, 0.9f) : ramp(20.0f, 1500.0f);
        bandwidth = volts ? ramp(0.05f, 0.6f) : ramp(0.05f, 0.4f);
        gain = volts ? ramp(0.1f, 0.9f) : ramp(-1.2f, 1.2f);
        input = ramp(-0.5f, 0.5f);
        output.assign(buffer_frames, 0.0f);
        coefficient = {0.02f, 0.03f, 0.02f, -0.15f, 0.06f};  // a stable section, in volts

        module = new ProbedModule(&host_callback);
        record = module->host_record();
        record->dispatcher(record, OP_SAMPLE_RATE, 0, 0, 0, 48000.0f);
        record->dispatcher(record, OP_BLOCK_SIZE, 0, block_frames, 0, 0.0f);
        record->dispatcher(record, OP_OPEN, 0, 0, 0, 0.0f);
        module->m_input_ptr = input.data();
        module->m_output_ptr = output.data();
        module->m_freq_ptr = freq.data();
        module->m_bandwidth_ptr = bandwidth.data();
        module->m_gain_ptr = gain.data();
        coefficients.assign(5, std::vector<float>());
        for (size_t k = 0; k < 5; ++k)
            coefficients[k].assign(buffer_frames, coefficient[k]);
        module->m_a0_ptr = coefficients[0].data();
        module->m_a1_ptr = coefficients[1].data();
        module->m_a2_ptr = coefficients[2].data();
        module->m_b1_ptr = coefficients[3].data();
        module->m_b2_ptr = coefficients[4].data();

        // The settings arrive as a host sends them.
        const uint32_t now = module->SampleClock();
        if (r.streaming)
            queue_pin_update(now, pin::input, STATUS_STREAMING, 0);
        queue_pin_update(now, pin::filter_type, STATUS_ONE_OFF, r.filter_type);
        queue_pin_update(now, pin::input_mode, STATUS_ONE_OFF, r.input_mode);
        queue_pin_update(now, pin::quality, STATUS_ONE_OFF, r.quality);
        if (!r.streaming)
            queue_pin_update(now, pin::gain, STATUS_ONE_OFF, 0);
        record->process_entry(record, 0, 1);
    }

    void TearDown() override { record->dispatcher(record, OP_CLOSE, 0, 0, 0, 0.0f); }

    const Routine& routine() const { return std::get<0>(GetParam()); }
    bool with_events() const { return std::get<1>(GetParam()); }

    void queue(uint32_t time_stamp, int32_t kind, int32_t first, int32_t second, intptr_t target)
    {
        veltrane::support::queue_event(
            record, veltrane::support::host_event(time_stamp, kind, first, second, target));
    }

    void queue_pin_update(uint32_t time_stamp, int32_t pin, int32_t status, int32_t value)
    {
        queue(time_stamp, EVENT_PIN_UPDATE, status, value, pin);
    }

    // One block's events: a control update that keeps the routine's streaming
    // state, the same filter type again (a settings change that resets the
    // remembered controls in 0-10 V mode), a data event, a deferred call, an
    // unknown kind, one at the last frame and one due exactly at the block's end.
    void queue_block_events()
    {
        const Routine& r = routine();
        const uint32_t now = module->SampleClock();
        const int32_t status = r.streaming ? STATUS_STREAMING : STATUS_ONE_OFF;
        queue_pin_update(now, r.streaming ? pin::center_freq : pin::gain, status, 0);
        queue(now + 17, EVENT_DATA, 1234, 0x10005, 0);
        auto* call = static_cast<DeferredCall*>(std::malloc(sizeof(DeferredCall)));
        call->call_arg = 0;
        call->call_fn = &count_deferred_call;
        queue(now + 40, EVENT_DEFERRED_CALL, 0, 0, reinterpret_cast<intptr_t>(call));
        queue(now + 41, 7, 0, 0, 0);
        queue_pin_update(now + 100, pin::filter_type, STATUS_ONE_OFF, r.filter_type);
        queue_pin_update(now + block_frames - 1, r.streaming ? pin::center_freq : pin::gain, status, 0);
        queue_pin_update(now + block_frames, r.streaming ? pin::center_freq : pin::gain, status, 0);
    }

    // Runs one block; returns what process_block asked of the allocator.
    alloc_count::Counts run_block()
    {
        if (with_events())
            queue_block_events();
        alloc_count::Scope scope;
        module->process_block(0, block_frames);
        return scope.counts();
    }

    std::vector<float> input, output, freq, bandwidth, gain, coefficient;
    std::vector<std::vector<float>> coefficients;
    ProbedModule* module = nullptr;
    HostRecord* record = nullptr;
};

TEST_P(AudioPath, ProcessingAllocatesNothing)
{
    const Routine& r = routine();
    const ModuleBase::SampleRoutine expected =
        r.streaming ? module->selected_routine()
                    : static_cast<ModuleBase::SampleRoutine>(&Module::process_with_sleep);
    ASSERT_TRUE(module->installed_routine() == expected) << "the settings did not install " << r.name;

    for (int32_t b = 0; b < warm_up_blocks; ++b)
        run_block();

    deferred_calls = 0;
    alloc_count::Counts total;
    for (int32_t b = 0; b < counted_blocks; ++b) {
        const alloc_count::Counts block = run_block();
        total.allocations += block.allocations;
        total.releases += block.releases;
    }

    EXPECT_TRUE(module->installed_routine() == expected) << "the events changed the routine";
    EXPECT_EQ(total.allocations, 0) << r.name << ": allocator calls in " << counted_blocks
                                    << " blocks of " << block_frames << " frames";
    if (with_events()) {
        EXPECT_EQ(deferred_calls, counted_blocks) << "the events were not delivered";
    } else {
        EXPECT_EQ(total.releases, 0) << r.name << ": releases without any event";
    }
}

const Routine routines[] = {
    {"economy_plain_peak", 4, 0, 0, true},  {"economy_volts_low_shelf", 5, 1, 0, true},
    {"economy_custom", 7, 0, 0, true},      {"fast_plain_high_shelf", 6, 0, 1, true},
    {"fast_volts_lp", 0, 1, 1, true},       {"fast_custom", 7, 1, 1, true},
    {"process_with_sleep", 0, 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Routines, AudioPath,
                         ::testing::Combine(::testing::ValuesIn(routines), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<AudioPath::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_with_events" : "_no_events");
                         });

// The counts above mean something only if the counter sees the calls the
// module makes: its own operator new (an event record of a fresh instance),
// free of a deferred-call record on delivery, and malloc as such.
TEST(CountingAllocator, SeesTheModulesAllocatorCalls)
{
    // Not opened: the default routine produces nothing and needs no buffers.
    ProbedModule module(nullptr);
    HostEvent e{};
    e.kind = EVENT_DEFERRED_CALL;
    auto* call = static_cast<DeferredCall*>(std::malloc(sizeof(DeferredCall)));
    call->call_arg = 0;
    call->call_fn = &count_deferred_call;
    e.target = reinterpret_cast<intptr_t>(call);

    alloc_count::Counts queueing, delivering, direct;
    {
        alloc_count::Scope scope;
        module.queue_event(&e);
        queueing = scope.counts();
    }
    {
        alloc_count::Scope scope;
        module.process_block(0, 1);
        delivering = scope.counts();
    }
    {
        void* (*volatile allocate)(size_t) = &std::malloc;
        void (*volatile release)(void*) = &std::free;
        alloc_count::Scope scope;
        release(allocate(16));
        direct = scope.counts();
    }
    EXPECT_EQ(queueing.allocations, 1);
    EXPECT_EQ(delivering.allocations, 0);
    EXPECT_EQ(delivering.releases, 1);  // the deferred-call record
    EXPECT_EQ(direct.allocations, 1);
    EXPECT_EQ(direct.releases, 1);
}

}  // namespace

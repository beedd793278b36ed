// One instance of the real module driven through host/: open, pins, the event
// queue, blocks, and a host that gives no callback.
#include <cmath>

#include "host/instance.h"
#include "tests/support/layout_of.h"
#include "real_module.h"

namespace integration {
namespace {

using test_support::layout_of;
using test_support::PinLayout;

using Instance = RealModule;

// Looks the index up in the pins the instance describes, so the tests that use it do not depend on
// a fixed pin order.
int32_t output_pin(const host::Instance& in) { return layout_of(in).output; }
int32_t filter_type_pin(const host::Instance& in) { return layout_of(in).lists[PinLayout::filter_type]; }

TEST_F(Instance, OpenAsksTheHostForItsClockAndPinCount)
{
    host::Instance instance(entry());
    EXPECT_TRUE(instance.calls.empty()) << "main calls nothing";
    // Set before open, which is when the module asks for the clock.
    instance.host_clock = 1000;
    instance.open();
    ASSERT_EQ(instance.calls.size(), 2u);
    EXPECT_EQ(instance.calls[0].opcode, HOST_SAMPLE_CLOCK);
    EXPECT_EQ(instance.calls[1].opcode, HOST_PIN_COUNT);
    EXPECT_EQ(instance.pins().size(), 13u);
}

// With the clock at 1000, the first block covers 1000 to 1007 and the second 1008 to 1015. The
// update for 1010 thus falls on frame 2 of the second block, and the report must carry 1010, not
// the start of the block.
TEST_F(Instance, DeliversAnUpdateAtItsSampleAndReportsTheOutputThere)
{
    host::Instance instance(entry());
    instance.host_clock = 1000;
    instance.open();
    // Drops the two calls made by open, so that only the blocks' calls are counted.
    instance.calls.clear();
    instance.queue_pin_update(1010, filter_type_pin(instance), STATUS_ONE_OFF, 1);
    instance.process(0, 8);
    EXPECT_TRUE(instance.calls_with(HOST_PIN_STATUS).empty()) << "not due in this block";
    instance.process(8, 8);
    const auto reports = instance.calls_with(HOST_PIN_STATUS);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].index, output_pin(instance));
    EXPECT_EQ(reports[0].pointer, 1010) << "reported with the module's clock at the event";
    EXPECT_EQ(reports[0].fvalue, 0.0f);
}

// Which pin indices name a pin: the larger of 13 and the host's count.
struct PinCase {
    // A count below 13, zero and negative ones included, leaves the module's own 13 pins valid.
    int32_t host_pin_count;
    int32_t pin;
    // True for 0 <= pin < max(13, host_pin_count): with 15 host pins, 14 exists and 15 does not;
    // with 5, pin 13 does not.
    bool exists;
};

void PrintTo(const PinCase& c, std::ostream* os)
{
    *os << c.host_pin_count << "_host_pins_pin" << c.pin;
}

class PinCount : public RealModule, public testing::WithParamInterface<PinCase> {};

TEST_P(PinCount, AnUpdateReachesTheModuleOnlyForAPinThatExists)
{
    const PinCase& c = GetParam();
    host::Instance instance(entry());
    // Must come before open, where the module asks for the count.
    instance.host_pin_count = c.host_pin_count;
    instance.open();
    instance.calls.clear();
    instance.queue_pin_update(0, c.pin, STATUS_STREAMING, 1);
    instance.process(0, 16);
    // The filter answers every pin change with a status report for its output.
    EXPECT_EQ(instance.calls_with(HOST_PIN_STATUS).size(), c.exists ? 1u : 0u);
    // An update for a pin that does not exist must also leave the queue; it is dropped, not held
    // back.
    EXPECT_TRUE(instance.queue_empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PinCount,
                         testing::Values(PinCase{15, 12, true}, PinCase{15, 13, true},
                                         PinCase{15, 14, true}, PinCase{15, 15, false},
                                         PinCase{0, 12, true}, PinCase{0, 13, false},
                                         PinCase{5, 13, false}, PinCase{-1, 13, false},
                                         PinCase{0, -1, false}));

// The queue answers before open as well as after. An update for clock 10 outlasts the block over 0
// to 9, because a block's end is exclusive, and is delivered by the single-frame block that starts
// at 10.
TEST_F(Instance, QueueEmptyFollowsQueueAndDelivery)
{
    host::Instance instance(entry());
    EXPECT_EQ(instance.dispatch(OP_QUEUE_EMPTY), 1);
    instance.open();
    EXPECT_EQ(instance.dispatch(OP_QUEUE_EMPTY), 1);
    instance.queue_pin_update(10, 1, STATUS_STREAMING, 0);
    EXPECT_EQ(instance.dispatch(OP_QUEUE_EMPTY), 0);
    instance.process(0, 10);
    EXPECT_EQ(instance.dispatch(OP_QUEUE_EMPTY), 0) << "due at the end: still queued";
    instance.process(10, 1);
    EXPECT_EQ(instance.dispatch(OP_QUEUE_EMPTY), 1);
}

TEST_F(Instance, ABlockWritesExactlyItsFramesOfTheOutput)
{
    host::Instance instance(entry(), 256);
    instance.open();
    float* input = instance.buffer(layout_of(instance).input);
    float* output = instance.buffer(output_pin(instance));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    // NaN marks untouched frames, as the filter's output here must be finite. It never compares
    // equal, even to itself, hence isnan below.
    const float unwritten = std::nanf("");
    for (int32_t i = 0; i < 256; ++i) {
        input[i] = i % 8 == 0 ? 0.5f : 0.0f;
        output[i] = unwritten;
    }
    instance.process(0, 64);
    // Skips frames 64 to 99, so the check covers a gap between blocks as well as the tail after
    // frame 131.
    instance.process(100, 32);
    bool any_sound = false;
    for (int32_t i = 0; i < 256; ++i) {
        const bool in_a_block = i < 64 || (i >= 100 && i < 132);
        if (in_a_block) {
            EXPECT_TRUE(std::isfinite(output[i])) << "frame " << i;
            // At least one nonzero frame is needed, or a module that only cleared its blocks would
            // pass.
            any_sound = any_sound || output[i] != 0.0f;
        } else {
            EXPECT_TRUE(std::isnan(output[i])) << "frame " << i << " is outside both blocks";
        }
    }
    EXPECT_TRUE(any_sound);
}

// With no callback the module cannot learn the host's count of 20 and falls back to its own 13
// pins. Opening, delivery, rendering and closing must all still work, and no host call may be
// recorded.
TEST_F(Instance, RunsWithoutAHostCallback)
{
    host::Instance instance(entry(), 64, /*with_callback=*/false);
    ASSERT_TRUE(instance.valid());
    instance.host_pin_count = 20;  // nobody asks
    instance.open();
    EXPECT_EQ(instance.pins().size(), 13u);
    instance.buffer(layout_of(instance).input)[0] = 0.5f;
    instance.queue_pin_update(0, filter_type_pin(instance), STATUS_ONE_OFF, 1);
    // Must be discarded when due, or the queue would not be empty after the block.
    instance.queue_pin_update(4, 13, STATUS_ONE_OFF, 1);  // no such pin without the host's count
    instance.process(0, 32);
    EXPECT_TRUE(instance.queue_empty());
    EXPECT_TRUE(std::isfinite(instance.buffer(output_pin(instance))[0]));
    EXPECT_NE(instance.buffer(output_pin(instance))[0], 0.0f);
    EXPECT_TRUE(instance.calls.empty());
    EXPECT_EQ(instance.close(), 1);
}

// The answer is the same for an instance that was never opened and for one closed with an update
// still waiting.
TEST_F(Instance, CloseAnswersOne)
{
    host::Instance unopened(entry());
    EXPECT_EQ(unopened.close(), 1);
    host::Instance opened(entry());
    opened.open();
    opened.queue_pin_update(100, 1, STATUS_STREAMING, 0);  // still queued at close
    EXPECT_EQ(opened.close(), 1);
}

// Both instances come from one loaded file, so state shared between them would show up here: an
// update queued in a must not appear in b's queue, nor its report among b's calls.
TEST_F(Instance, InstancesAreIndependent)
{
    host::Instance a(entry(), 64), b(entry(), 64);
    ASSERT_NE(a.record(), b.record());
    a.open();
    b.open();
    a.queue_pin_update(0, filter_type_pin(a), STATUS_ONE_OFF, 1);
    EXPECT_EQ(b.dispatch(OP_QUEUE_EMPTY), 1);
    a.process(0, 16);
    EXPECT_EQ(a.calls_with(HOST_PIN_STATUS).size(), 1u);
    EXPECT_TRUE(b.calls_with(HOST_PIN_STATUS).empty());
}

}  // namespace
}  // namespace integration

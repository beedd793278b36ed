// A host that queues events from inside the calls the module makes to it
// during processing: answering a sleep request or a status report with an
// event at the clock it was told, or queueing from inside a deferred call.
// Such events are due no later than the start of the next piece, come in
// queue order, and never trip a contract check.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_module.h"

namespace frame_test {
namespace {

using Queue = std::vector<std::pair<uint32_t, int32_t>>;

// The trace line of a host call the module made.
std::string host_call(int32_t opcode, int32_t value, uint32_t pointer)
{
    return "host op=" + std::to_string(opcode) + " index=0 value=" + std::to_string(value) +
           " pointer=" + std::to_string(pointer);
}

// A host that answers the first call of `opcode` by queueing data events, each
// at the clock the module reported (the call's `pointer`) plus an offset.
void answer_once(Frame& frame, int32_t opcode, Queue offsets_and_ids)
{
    frame.on_call = [&frame, opcode, offsets_and_ids, answered = false](
                        const HostCall& call) mutable {
        if (call.opcode != opcode || answered)
            return;
        answered = true;
        for (const auto& [offset, id] : offsets_and_ids)
            frame.queue_data(static_cast<uint32_t>(call.pointer) + offset, id, 0);
    };
}

TEST(ReentrantHost, ASleepRequestAnsweredWithAWakeUpIsDeliveredFirstInTheNextCall)
{
    Options options;
    options.piece_host_call = HOST_SLEEP;
    Frame frame(options);
    frame.open(100);
    answer_once(frame, HOST_SLEEP, {{0, 1}});
    frame.trace.clear();
    frame.process(0, 64);
    EXPECT_EQ(frame.queued(), (Queue{{164, 1}}));
    frame.process(64, 64);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+64 @100", host_call(HOST_SLEEP, 0, 100),
                                  "data 1 tag 0 @164", "routine 64+64 @164",
                                  host_call(HOST_SLEEP, 0, 164)}));
    EXPECT_EQ(frame.module().SampleClock(), 228u);
}

TEST(ReentrantHost, EventsQueuedInsideAPieceComeAtItsEndInQueueOrder)
{
    Options options;
    options.piece_host_call = HOST_PIN_STATUS;
    Frame frame(options);
    frame.open(100);
    frame.queue_data(110, 1, 0);  // cuts the block at 110
    // At the reported clock, inside the piece, at its end, and after the block.
    answer_once(frame, HOST_PIN_STATUS, {{0, 2}, {5, 3}, {10, 4}, {100, 5}});
    frame.trace.clear();
    frame.process(0, 64);
    EXPECT_EQ(frame.trace,
              (Trace{"routine 0+10 @100", host_call(HOST_PIN_STATUS, 0, 100),
                     "data 1 tag 0 @110", "data 2 tag 0 @110", "data 3 tag 0 @110",
                     "data 4 tag 0 @110", "routine 10+54 @110",
                     host_call(HOST_PIN_STATUS, 0, 110)}));
    EXPECT_EQ(frame.queued(), (Queue{{200, 5}}));
}

TEST(ReentrantHost, AnEventQueuedInTheLastPieceAcrossTheWrapWaitsForTheNextCall)
{
    Options options;
    options.piece_host_call = HOST_SLEEP;
    Frame frame(options);
    frame.open(0xFFFFFFF8u);
    answer_once(frame, HOST_SLEEP, {{0, 1}});
    frame.process(0, 16);
    EXPECT_EQ(frame.queued(), (Queue{{8, 1}}));
    frame.trace.clear();
    frame.process(16, 16);
    EXPECT_EQ(frame.trace.at(0), "data 1 tag 0 @8");
}

TEST(ReentrantHost, AStatusReportAnsweredDuringADeliveryIsDeliveredAtOnce)
{
    Options options;
    options.report_status_pin = audio_pin;
    Frame frame(options);
    frame.open(100);
    frame.queue_update(120, word_pin, STATUS_STREAMING, 7);
    frame.queue_data(120, 1, 0);
    answer_once(frame, HOST_PIN_STATUS, {{0, 2}, {3, 3}});
    frame.trace.clear();
    frame.process(0, 64);
    EXPECT_EQ(frame.trace,
              (Trace{"routine 0+20 @100", "pin 5 status 2 var 00000007 @120",
                     host_call(HOST_PIN_STATUS, STATUS_STREAMING, 120), "data 1 tag 0 @120",
                     "data 2 tag 0 @120", "routine 20+3 @120", "data 3 tag 0 @123",
                     "routine 23+41 @123"}));
    EXPECT_TRUE(frame.queued().empty());
}

// A deferred call that queues two data events through the dispatcher, as a
// host's own deferred work may.
struct Requeue {
    Frame* frame;
    uint32_t first_stamp;
};

void requeue(intptr_t argument)
{
    auto* r = reinterpret_cast<Requeue*>(argument);
    r->frame->queue_data(r->first_stamp, 10, 0);
    r->frame->queue_data(r->first_stamp + 3, 11, 0);
}

TEST(ReentrantHost, QueueingFromADeliveryReusesDeliveredRecordsWhileOthersWait)
{
    Frame frame;
    frame.open(0);
    // Data at 1 and 2 are delivered first, so their records are free for reuse
    // when the deferred call at 3 queues two events while the one at 5 waits.
    Requeue work{&frame, 3};
    auto* call = static_cast<DeferredCall*>(std::malloc(sizeof(DeferredCall)));
    call->call_arg = reinterpret_cast<intptr_t>(&work);
    call->call_fn = &requeue;
    frame.queue_data(1, 1, 0);
    frame.queue_data(2, 2, 0);
    frame.queue_kind(3, EVENT_DEFERRED_CALL, reinterpret_cast<intptr_t>(call));
    frame.queue_data(5, 5, 0x20005);
    frame.trace.clear();
    frame.process(0, 8);
    EXPECT_EQ(frame.trace,
              (Trace{"routine 0+1 @0", "data 1 tag 0 @1", "routine 1+1 @1", "data 2 tag 0 @2",
                     "routine 2+1 @2", "data 10 tag 0 @3", "routine 3+2 @3", "data 5 tag 5 @5",
                     "routine 5+1 @5", "data 11 tag 0 @6", "routine 6+2 @6"}));
    EXPECT_TRUE(frame.queued().empty());
}

}  // namespace
}  // namespace frame_test

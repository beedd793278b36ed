// Data events, deferred calls and events of unknown kinds; what happens to
// queued events when the instance goes. Leaks and wrong releases of the event
// and deferred-call records show in the sanitizer build.
#include <gtest/gtest.h>

#include "test_module.h"

namespace frame_test {
namespace {

struct DataCase {
    int32_t data;
    int32_t second_word;
    int16_t tag;
};

void PrintTo(const DataCase& c, std::ostream* os)
{
    *os << "data" << c.data << "_word" << c.second_word;
}

class DataEvent : public testing::TestWithParam<DataCase> {};

TEST_P(DataEvent, CarriesItsStampDataWordAndTheLow16BitsAsTag)
{
    const DataCase& c = GetParam();
    Frame frame;
    frame.open(10);
    frame.queue_data(12, c.data, c.second_word);
    frame.trace.clear();
    frame.process(0, 4);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+2 @10",
                                  "data " + std::to_string(c.data) + " tag " +
                                      std::to_string(c.tag) + " @12",
                                  "routine 2+2 @12"}));
    EXPECT_EQ(frame.module().last_data_stamp, 12u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataEvent,
                         testing::Values(DataCase{5, 7, 7}, DataCase{-5, 0x12345, 0x2345},
                                         DataCase{INT32_MIN, static_cast<int32_t>(0xFFFF8001u),
                                                  static_cast<int16_t>(-32767)},
                                         DataCase{0, 0x7FFF0000, 0}));

TEST(DeferredCall, IsCalledAtItsTimeWithItsArgument)
{
    Frame frame;
    frame.open(0);
    DeferredProbe first{&frame.module(), &frame.trace, 1};
    DeferredProbe second{&frame.module(), &frame.trace, 2};
    frame.queue_kind(3, EVENT_DEFERRED_CALL, reinterpret_cast<intptr_t>(make_deferred_call(&first)));
    frame.queue_kind(3, EVENT_DEFERRED_CALL,
                     reinterpret_cast<intptr_t>(make_deferred_call(&second)));
    frame.queue_kind(6, EVENT_DEFERRED_CALL, reinterpret_cast<intptr_t>(make_deferred_call(&first)));
    frame.trace.clear();
    frame.process(0, 8);
    // Each record is released after its call: the sanitizer build sees no leak.
    EXPECT_EQ(frame.trace, (Trace{"routine 0+3 @0", "deferred 1 @3", "deferred 2 @3",
                                  "routine 3+3 @3", "deferred 1 @6", "routine 6+2 @6"}));
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), 1);
}

TEST(DeferredCall, WithoutARecordDoesNothing)
{
    Frame frame;
    frame.queue_kind(1, EVENT_DEFERRED_CALL, 0);
    frame.process(0, 2);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+1 @0", "routine 1+1 @1"}));
}

// A record whose function is null: nothing is called, and the record is still
// released (the sanitizer build sees no leak), at its time like any other.
TEST(DeferredCall, WithANullFunctionReleasesItsRecordUncalled)
{
    Frame frame;
    frame.open(0);
    DeferredProbe probe{&frame.module(), &frame.trace, 1};
    DeferredCall* empty = make_deferred_call(&probe);
    empty->call_fn = nullptr;
    frame.queue_kind(2, EVENT_DEFERRED_CALL, reinterpret_cast<intptr_t>(empty));
    frame.queue_kind(2, EVENT_DEFERRED_CALL, reinterpret_cast<intptr_t>(make_deferred_call(&probe)));
    frame.trace.clear();
    frame.process(0, 4);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+2 @0", "deferred 1 @2", "routine 2+2 @2"}));
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), 1);
}

TEST(UnknownEventKind, IsTakenOffAtItsTimeWithoutEffect)
{
    Frame frame;
    frame.open(0, 8);
    int probe = 0;
    for (int32_t kind : {1, 4, 7, -1, 99}) {
        // A target that would be harmful if taken for a pin or a deferred-call record.
        frame.queue_kind(2, kind, reinterpret_cast<intptr_t>(&probe));
    }
    frame.trace.clear();
    frame.process(0, 4);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+2 @0", "routine 2+2 @2"}));
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), 1);
    EXPECT_EQ(probe, 0);
}

TEST(Destruction, ReleasesQueuedEventsAndDeferredCallsWithoutCallingThem)
{
    bool destroyed = false;
    Options options;
    options.destroyed = &destroyed;
    Frame frame(options);
    frame.open(0);
    DeferredProbe probe{&frame.module(), &frame.trace, 1};
    frame.queue_kind(100, EVENT_DEFERRED_CALL,
                     reinterpret_cast<intptr_t>(make_deferred_call(&probe)));
    frame.queue_update(100, list_pin, STATUS_ONE_OFF, 1);
    frame.queue_data(200, 1, 0);
    frame.queue_kind(300, 7, 0);
    frame.process(0, 10);
    frame.trace.clear();
    // Nothing delivered, nothing called; the sanitizer build proves every record released.
    EXPECT_EQ(frame.close(), 1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(frame.trace, (Trace{"close"}));
}

TEST(Destruction, OfAnUnopenedInstanceWithQueuedEvents)
{
    Frame frame;
    DeferredProbe probe{&frame.module(), &frame.trace, 1};
    frame.queue_kind(5, EVENT_DEFERRED_CALL,
                     reinterpret_cast<intptr_t>(make_deferred_call(&probe)));
    frame.queue_data(5, 1, 0);
    EXPECT_EQ(frame.close(), 1);
    EXPECT_EQ(frame.trace, (Trace{"close"}));
}

}  // namespace
}  // namespace frame_test

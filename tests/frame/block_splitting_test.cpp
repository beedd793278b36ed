// process_block: the block cut at the time stamps of queued events, each event
// delivered exactly at its sample; the queue's order; on_resume.
#include <gtest/gtest.h>

#include <map>

#include "test_module.h"

namespace frame_test {
namespace {

// A data event whose data word names it in the trace.
struct Queued {
    // A position on the module's 32-bit sample clock, not an offset into the block: with the clock
    // at 100, stamp 110 falls ten frames into the next block.
    uint32_t time_stamp;
    // Goes in as the data word and comes back in the trace as "data <id>", which tells events with
    // equal stamps apart.
    int32_t id;
};

// One call of process. The offset says where in the buffers the frames go and has no part in the
// clock, which advances by frames alone: {32, 64} from clock 100 still ends at 164.
struct Block {
    int32_t buffer_offset;
    int32_t frames;
};

// The rows fill this by position, so a new field belongs at the end with a default, as open_clock
// has; otherwise the existing rows shift.
struct SplitCase {
    const char* name;
    std::vector<Queued> events;  // queued in this order, after open at open_clock
    std::vector<Block> blocks;
    // A routine line gives buffer offset, frames and the clock at the start of that piece.
    // Deliveries stand between them in call order, so one comparison checks the cuts, the order
    // and the clock.
    Trace expected;
    uint32_t clock_after;
    // Stamps still waiting after the last block. Whether this is empty also decides the expected
    // answer to OP_QUEUE_EMPTY.
    std::vector<uint32_t> left_queued;
    uint32_t open_clock = 100;
};

class BlockSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplitting, DeliversEveryEventAtItsSample)
{
    const SplitCase& c = GetParam();
    Frame frame;
    // Has to come before the queueing, because a stamp is judged against the current clock. At the
    // initial clock 0, stamp 0xFFFFFFF8 would count as 8 samples in the past and stop the program.
    frame.open(c.open_clock);
    for (const Queued& e : c.events)
        frame.queue_data(e.time_stamp, e.id, 0);
    // The expected traces begin with the first process call, so anything recorded during the setup
    // has to go.
    frame.trace.clear();
    for (const Block& b : c.blocks)
        frame.process(b.buffer_offset, b.frames);
    EXPECT_EQ(frame.trace, c.expected);
    EXPECT_EQ(frame.module().SampleClock(), c.clock_after);
    EXPECT_EQ(frame.queued_stamps(), c.left_queued);
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), c.left_queued.empty() ? 1 : 0);
}

// A block covers the clock values from its start up to, but not including, its end. From clock 100
// with 64 frames, stamp 110 cuts it into 10 and 54 frames, stamp 100 is delivered before any frame
// without an empty piece, and stamp 163 leaves one last frame. Stamp 164 is already the start of
// the next block and stays queued. Events with equal stamps cause a single cut and are delivered
// one after the other.
const SplitCase split_cases[] = {
    {"EmptyQueue", {}, {{0, 64}}, {"routine 0+64 @100"}, 164, {}},
    {"OneEventInside",
     {{110, 1}},
     {{0, 64}},
     {"routine 0+10 @100", "data 1 tag 0 @110", "routine 10+54 @110"},
     164,
     {}},
    {"AtTheClockBeforeAnyFrame",
     {{100, 1}},
     {{0, 64}},
     {"data 1 tag 0 @100", "routine 0+64 @100"},
     164,
     {}},
    {"AtTheLastFrame",
     {{163, 1}},
     {{0, 64}},
     {"routine 0+63 @100", "data 1 tag 0 @163", "routine 63+1 @163"},
     164,
     {}},
    {"AtTheEndStaysForTheNextCall",
     {{164, 1}},
     {{0, 64}},
     {"routine 0+64 @100"},
     164,
     {164}},
    {"AtTheEndIsDeliveredFirstInTheNextCall",
     {{164, 1}},
     {{0, 64}, {64, 64}},
     {"routine 0+64 @100", "data 1 tag 0 @164", "routine 64+64 @164"},
     228,
     {}},
    {"BeyondTheBlockWaits",
     {{110, 1}, {300, 2}},
     {{0, 64}},
     {"routine 0+10 @100", "data 1 tag 0 @110", "routine 10+54 @110"},
     164,
     {300}},
    {"QueuedOutOfOrderDeliveredInTimeOrder",  // A at 105, B at 105, C at 103
     {{105, 1}, {105, 2}, {103, 3}},
     {{0, 64}},
     {"routine 0+3 @100", "data 3 tag 0 @103", "routine 3+2 @103", "data 1 tag 0 @105",
      "data 2 tag 0 @105", "routine 5+59 @105"},
     164,
     {}},
    {"EqualStampsBackToBack",
     {{120, 1}, {120, 2}, {120, 3}},
     {{0, 64}},
     {"routine 0+20 @100", "data 1 tag 0 @120", "data 2 tag 0 @120", "data 3 tag 0 @120",
      "routine 20+44 @120"},
     164,
     {}},
    {"BufferOffsetCarriesThroughThePieces",
     {{110, 1}, {130, 2}},
     {{32, 64}},
     {"routine 32+10 @100", "data 1 tag 0 @110", "routine 42+20 @110", "data 2 tag 0 @130",
      "routine 62+34 @130"},
     164,
     {}},
    {"OneFrameBlocks",
     {{101, 1}},
     {{0, 1}, {1, 1}, {2, 1}},
     {"routine 0+1 @100", "data 1 tag 0 @101", "routine 1+1 @101", "routine 2+1 @102"},
     103,
     {}},
    {"EventsOverSeveralBlocks",
     {{100, 1}, {116, 2}, {132, 3}, {133, 4}},
     {{0, 16}, {16, 16}, {32, 16}},
     {"data 1 tag 0 @100", "routine 0+16 @100", "data 2 tag 0 @116", "routine 16+16 @116",
      "data 3 tag 0 @132", "routine 32+1 @132", "data 4 tag 0 @133", "routine 33+15 @133"},
     148,
     {}},
    // The 32-bit clock wraps; stamps count as due by their distance from the clock.
    {"AcrossTheWrap",
     {{0xFFFFFFF8u, 1}, {0, 2}, {8, 3}},
     {{0, 32}},
     {"routine 0+8 @4294967280", "data 1 tag 0 @4294967288", "routine 8+8 @4294967288",
      "data 2 tag 0 @0", "routine 16+8 @0", "data 3 tag 0 @8", "routine 24+8 @8"},
     16,
     {},
     0xFFFFFFF0u},
    {"QueuedOutOfOrderAcrossTheWrap",
     {{5, 1}, {0xFFFFFFFAu, 2}, {0, 3}, {0xFFFFFFFAu, 4}},
     {{0, 32}},
     {"routine 0+10 @4294967280", "data 2 tag 0 @4294967290", "data 4 tag 0 @4294967290",
      "routine 10+6 @4294967290", "data 3 tag 0 @0", "routine 16+5 @0", "data 1 tag 0 @5",
      "routine 21+11 @5"},
     16,
     {},
     0xFFFFFFF0u},
    {"AtTheClockJustBeforeTheWrap",
     {{0xFFFFFFFFu, 1}},
     {{0, 16}},
     {"data 1 tag 0 @4294967295", "routine 0+16 @4294967295"},
     15,
     {},
     0xFFFFFFFFu},
    {"AtTheEndAcrossTheWrapWaits",
     {{0, 1}},
     {{0, 16}},
     {"routine 0+16 @4294967280"},
     0,
     {0},
     0xFFFFFFF0u},
    {"InTheBlockAfterTheWrap",
     {{0x10, 1}},
     {{0, 16}, {16, 16}, {32, 16}},
     {"routine 0+16 @4294967280", "routine 16+16 @0", "data 1 tag 0 @16", "routine 32+16 @16"},
     32,
     {},
     0xFFFFFFF0u},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlockSplitting, testing::ValuesIn(split_cases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                             // GoogleTest makes this part of the test's name, so each row needs
                             // its own name, made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(BlockSplitting, ARoutineChosenAtAnEventProducesTheFramesFromItsSampleOn)
{
    Options options;
    // Makes an update of this pin select the second routine, which the trace shows as "second".
    options.switch_pin = list_pin;
    Frame frame(options);
    frame.open(0);
    frame.queue_update(10, list_pin, STATUS_ONE_OFF, 1);
    frame.trace.clear();
    frame.process(0, 32);
    // No event falls in this block; it shows that the choice made at sample 10 outlasts the call
    // in which it was made.
    frame.process(32, 8);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+10 @0", "pin 1 status 1 var aaaa0001 @10",
                                  "second 10+22 @10", "second 32+8 @32"}));
}

// Cutting and delivery must not depend on a routine being there: the clock still steps from 100 to
// 120, 130 and 164, and both deliveries see the clock of their stamps.
TEST(BlockSplitting, AModuleThatNeverSelectsARoutineStillAdvancesAndDelivers)
{
    Options options;
    options.select_routine = false;
    Frame frame(options);
    frame.open(100);
    frame.queue_data(120, 1, 0);
    // The value 42 appears in the trace as 0000002a, since the variable is printed as hexadecimal.
    frame.queue_update(130, word_pin, STATUS_STREAMING, 42);
    frame.trace.clear();
    frame.process(0, 64);
    EXPECT_EQ(frame.trace, (Trace{"data 1 tag 0 @120", "pin 5 status 2 var 0000002a @130"}));
    EXPECT_EQ(frame.module().SampleClock(), 164u);
    EXPECT_TRUE(frame.module().routine_calls.empty());
}

// Without open the clock starts at 0, so stamp 3 cuts the block after three frames. A data event
// needs no pins; a pin update in its place would stop the program.
TEST(BlockSplitting, ProcessingBeforeOpenRunsAndDelivers)
{
    Frame frame;
    frame.queue_data(3, 1, 0);
    frame.process(0, 8);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+3 @0", "data 1 tag 0 @3", "routine 3+5 @3"}));
    EXPECT_EQ(frame.module().SampleClock(), 8u);
}

// 0xFFFFFFF0 + 0x20 is 0x100000010, of which the 32-bit clock keeps 0x10.
TEST(BlockSplitting, TheClockWrapsAtTwoToThe32)
{
    Frame frame;
    frame.open(0xFFFFFFF0u);
    frame.process(0, 0x20);
    EXPECT_EQ(frame.module().SampleClock(), 0x10u);
}

// The same events, the same frames, delivered in one block, frame by frame and
// in odd pieces: every frame is produced once, at the clock of its position, by
// the same routine, and every event sees the same clock and the same state.
Trace run_in_pieces(const std::vector<int32_t>& pieces, std::map<int32_t, std::pair<int, uint32_t>>& frames)
{
    Options options;
    options.switch_pin = audio_pin;
    Frame frame(options);
    // Eight pins from the host against six described ones add pins 6 and 7; the update of pin 7
    // below relies on that.
    frame.open(1000, 8);
    // The second word keeps only its low 16 bits as the tag, so 0x10001 is traced as tag 1.
    frame.queue_data(1000, 1, 0x10001);
    frame.queue_update(1000, list_pin, STATUS_ONE_OFF, 3);
    frame.queue_update(1007, word_pin, STATUS_STREAMING, -5);
    frame.queue_update(1007, 7, STATUS_ONE_OFF, 6);  // an extra pin
    frame.queue_data(1020, 2, 0);
    // 256 has a zero low byte, yet the flag must become 1: the trace shows aaaaaa01.
    frame.queue_update(1033, flag_pin, STATUS_STREAMING, 256);
    frame.queue_update(1050, audio_pin, STATUS_STREAMING, 0);  // switches the routine
    frame.queue_data(1050, 3, 0);
    // Falls on the last of the 100 frames, clock 1099, so it is still delivered; stamp 1100 would
    // be left in the queue.
    frame.queue_update(1099, host_pin, STATUS_ONE_OFF, 77);
    frame.trace.clear();

    int32_t offset = 0;
    for (int32_t piece : pieces) {
        frame.process(offset, piece);
        offset += piece;
    }
    // Guards the callers' lists: pieces that do not add up to 100 would miss events or frames.
    // EXPECT is needed here, as ASSERT returns without a value and does not compile in a function
    // that returns a Trace.
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(frame.module().SampleClock(), 1100u);
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), 1);

    // Breaks the calls down to single frames, which makes runs with different cuts comparable. A
    // call at offset 50 with clock 1050 gives frame 53 the clock 1053.
    for (const RoutineCall& call : frame.module().routine_calls) {
        // An empty call would add nothing to the map and go unnoticed below, so it is checked on
        // its own.
        EXPECT_GT(call.frames, 0);
        for (int32_t i = 0; i < call.frames; ++i) {
            // emplace leaves an existing entry alone and reports false, which is how a frame
            // produced twice is found.
            const bool first_time =
                frames.emplace(call.buffer_offset + i, std::make_pair(call.routine, call.clock + i))
                    .second;
            EXPECT_TRUE(first_time) << "frame " << call.buffer_offset + i << " produced twice";
        }
    }
    Trace deliveries;
    // The routine lines depend on how the block was cut, so only the other lines can be compared
    // between runs. rfind with position 0 tests whether the line starts with the word.
    for (const std::string& line : frame.trace) {
        if (line.rfind("routine", 0) != 0 && line.rfind("second", 0) != 0)
            deliveries.push_back(line);
    }
    return deliveries;
}

TEST(BlockSplitting, SameInputThreeWays)
{
    std::map<int32_t, std::pair<int, uint32_t>> whole_frames, single_frames, odd_frames;
    const Trace whole = run_in_pieces({100}, whole_frames);
    const Trace single = run_in_pieces(std::vector<int32_t>(100, 1), single_frames);
    // The cuts fall at 7, 20, 21, 50 and 53. Those at 7, 20 and 50 coincide with events, while the
    // events at 33 and 99 lie inside a piece, so both situations occur in one run.
    const Trace odd = run_in_pieces({7, 13, 1, 29, 3, 47}, odd_frames);

    // Events with equal stamps appear in queueing order, and the host pin's value reaches the host
    // before the module is told of the update.
    EXPECT_EQ(whole, (Trace{"data 1 tag 1 @1000", "pin 1 status 1 var aaaa0003 @1000",
                            "pin 5 status 2 var fffffffb @1007",
                            "pin 7 status 1 var 00000006 @1007", "data 2 tag 0 @1020",
                            "pin 2 status 2 var aaaaaa01 @1033", "pin 0 status 2 @1050",
                            "data 3 tag 0 @1050", "host op=2 index=3 value=77 pointer=0",
                            "pin 3 status 1 var aaaaaaaa @1099"}));
    EXPECT_EQ(single, whole);
    EXPECT_EQ(odd, whole);

    // The loop below checks only the frames that are in the map; the size shows that none of the
    // 100 is missing.
    ASSERT_EQ(whole_frames.size(), 100u);
    for (const auto& [offset, produced] : whole_frames) {
        EXPECT_EQ(produced.second, 1000u + static_cast<uint32_t>(offset));
        // The switch at clock 1050 is frame 50: frames 0 to 49 come from routine 1, the rest from
        // routine 2.
        EXPECT_EQ(produced.first, offset < 50 ? 1 : 2) << "frame " << offset;
    }
    EXPECT_EQ(single_frames, whole_frames);
    EXPECT_EQ(odd_frames, whole_frames);
}

// The queue: time order, equal stamps in queueing order, whatever was
// delivered or moved before.
TEST(Queue, KeepsTimeOrderAndQueueingOrderForEqualStamps)
{
    using Queue = std::vector<std::pair<uint32_t, int32_t>>;
    Frame frame;
    frame.open(100);
    int32_t id = 0;
    // The ids count up in queueing order, so the two events at 300 get 2 and 4 and the two at 150
    // get 3 and 7; a swap of equal stamps would show.
    for (uint32_t stamp : {200u, 300u, 150u, 300u, 100u, 250u, 150u})
        frame.queue_data(stamp, ++id, 0);
    EXPECT_EQ(frame.queued(),
              (Queue{{100, 5}, {150, 3}, {150, 7}, {200, 1}, {250, 6}, {300, 2}, {300, 4}}));

    // The 101st frame is what brings stamp 200 in. With 100 frames the block would end at 200 and
    // leave that event queued.
    frame.process(0, 101);  // delivers 100 .. 200
    EXPECT_EQ(frame.queued(), (Queue{{250, 6}, {300, 2}, {300, 4}}));
    // These three go between existing events, to the end, and behind the two already waiting at
    // 300.
    frame.queue_data(260, 8, 0);
    frame.queue_data(400, 9, 0);
    frame.queue_data(300, 10, 0);
    EXPECT_EQ(frame.queued(),
              (Queue{{250, 6}, {260, 8}, {300, 2}, {300, 4}, {300, 10}, {400, 9}}));

    // Moves the clock from 201 to 501, past the last stamp of 400. The events queued next
    // therefore start from a queue that delivery has emptied, and their stamps lie ahead of 501.
    frame.process(0, 300);  // delivers everything
    EXPECT_TRUE(frame.queued().empty());
    frame.queue_data(600, 11, 0);
    frame.queue_data(550, 12, 0);
    frame.queue_data(700, 13, 0);
    frame.queue_data(550, 14, 0);
    EXPECT_EQ(frame.queued(), (Queue{{550, 12}, {550, 14}, {600, 11}, {700, 13}}));
}

TEST(Queue, KeepsTimeOrderAcrossTheWrap)
{
    using Queue = std::vector<std::pair<uint32_t, int32_t>>;
    Frame frame;
    frame.open(0xFFFFFF00u);
    int32_t id = 0;
    // Order goes by distance from the clock 0xFFFFFF00: 0xFFFFFFF0 is 0xF0 ahead and 0x10 is 0x110
    // ahead, so the numerically smaller stamp comes later.
    for (uint32_t stamp : {0x10u, 0xFFFFFFF0u, 0u, 0xFFFFFF00u, 0x10u, 0xFFFFFFFFu})
        frame.queue_data(stamp, ++id, 0);
    EXPECT_EQ(frame.queued(), (Queue{{0xFFFFFF00u, 4},
                                     {0xFFFFFFF0u, 2},
                                     {0xFFFFFFFFu, 6},
                                     {0, 3},
                                     {0x10, 1},
                                     {0x10, 5}}));
}

TEST(Queue, TheHostsEventIsCopiedAndItsLinkIgnored)
{
    Frame frame;
    frame.open(0);
    HostEvent event = pin_update(5, word_pin, STATUS_STREAMING, 9);
    HostEvent bogus{};
    event.next = &bogus;  // a host's own link means nothing to the module
    frame.dispatch(OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&event));
    // Changed after queueing and before delivery: were the host's record still in use, the trace
    // would show 000003e8 instead of 00000009.
    event.second_word = 1000;  // the host's record is its own
    // Has the same stamp as the host's event and must line up behind it, whatever that event's own
    // link said.
    frame.queue_data(5, 2, 0);
    frame.trace.clear();
    frame.process(0, 8);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+5 @0", "pin 5 status 2 var 00000009 @5",
                                  "data 2 tag 0 @5", "routine 5+3 @5"}));
}

TEST(Resume, MovesOverdueEventsUpToTheHostClockInTheirOrder)
{
    Frame frame;
    frame.open(100);
    frame.queue_data(120, 1, 0);
    frame.queue_data(400, 2, 0);
    frame.queue_data(600, 3, 0);
    frame.clock = 500;
    // Cleared before the dispatch, not after it, so that the module's question to the host for its
    // clock is part of the expected trace.
    frame.trace.clear();
    EXPECT_EQ(frame.dispatch(OP_RESUME), 0);
    EXPECT_EQ(frame.module().SampleClock(), 500u);
    // Stamps 120 and 400 are behind 500 and become 500; 600 is still ahead and keeps its time.
    EXPECT_EQ(frame.queued_stamps(), (std::vector<uint32_t>{500, 500, 600}));
    frame.queue_data(500, 4, 0);  // due now too, after the two moved up
    frame.process(0, 200);
    EXPECT_EQ(frame.trace, (Trace{"host op=3 index=0 value=0 pointer=0", "data 1 tag 0 @500",
                                  "data 2 tag 0 @500", "data 4 tag 0 @500", "routine 0+100 @500",
                                  "data 3 tag 0 @600", "routine 100+100 @600"}));
}

TEST(Resume, MovesOverdueEventsUpAcrossTheWrap)
{
    Frame frame;
    frame.open(0xFFFFFF00u);
    frame.queue_data(0xFFFFFFF0u, 1, 0);
    frame.queue_data(0x20, 2, 0);
    // Seen from 0x10, stamp 0xFFFFFFF0 is 0x20 samples behind and is moved up, while 0x20 is 0x10
    // ahead and stays. A plain comparison of the numbers would take the first for the later one.
    frame.clock = 0x10;
    frame.dispatch(OP_RESUME);
    EXPECT_EQ(frame.queued_stamps(), (std::vector<uint32_t>{0x10, 0x20}));
}

TEST(Resume, AHostClockBehindTheModuleLeavesTheEventsAlone)
{
    Frame frame;
    frame.open(100);
    frame.queue_data(150, 1, 0);
    // The clock goes back from 100 to 50. Stamp 150 is still ahead, so it is kept and is now 100
    // frames away instead of 50.
    frame.clock = 50;
    frame.dispatch(OP_RESUME);
    EXPECT_EQ(frame.module().SampleClock(), 50u);
    EXPECT_EQ(frame.queued_stamps(), (std::vector<uint32_t>{150}));
    frame.trace.clear();
    frame.process(0, 200);
    EXPECT_EQ(frame.trace,
              (Trace{"routine 0+100 @50", "data 1 tag 0 @150", "routine 100+100 @150"}));
}

}  // namespace
}  // namespace frame_test

// Pins: binding at open (described and extra pins), updates by data type and
// status, status reports, pin indices that name no pin, a second open.
#include <gtest/gtest.h>

#include <climits>

#include "test_module.h"

namespace frame_test {
namespace {

// The five value-holding variables, in pin order (the audio pin's is a pointer).
std::vector<uint32_t> variables(const TestModule& m)
{
    // The audio pin is left out, so entry i belongs to pin i + 1. Each variable is read as a full
    // 32-bit word, which shows the bits that a narrower store left alone.
    return {m.m_list, m.m_flag, m.m_host_value, m.m_other, m.m_word};
}

struct UpdateCase {
    const char* name;
    int32_t pin;
    int32_t status;
    int32_t value;
    Trace expected;          // what the host and the module saw, in order
    uint32_t stored;         // the pin's variable afterwards (untouched if it stores nothing)
    // A one-off update ends as STATUS_IDLE; the other statuses used in the cases stay as they were
    // sent.
    int32_t status_after;
};

class PinUpdate : public testing::TestWithParam<UpdateCase> {};

TEST_P(PinUpdate, StoresByDataTypeThenTellsTheModule)
{
    const UpdateCase& c = GetParam();
    Frame frame;
    frame.open(40);
    // Stamped with the current clock, so the delivery comes before the single frame and the trace
    // holds no earlier piece.
    frame.queue_update(40, c.pin, c.status, c.value);
    frame.trace.clear();
    frame.process(0, 1);
    Trace expected = c.expected;
    // The closing routine line is the same for each row and is added here instead of in the table.
    expected.push_back("routine 0+1 @40");
    EXPECT_EQ(frame.trace, expected);

    // Starts with the fill value for each variable and changes just the one the pin owns, so a
    // store into a neighbour's variable fails as well.
    std::vector<uint32_t> want(5, untouched);
    // Pin 0 has no entry in the list; its index minus one would become a huge size_t.
    if (c.pin != audio_pin)
        want[static_cast<size_t>(c.pin - 1)] = c.stored;
    EXPECT_EQ(variables(frame.module()), want);
    EXPECT_EQ(frame.module().m_audio, nullptr) << "only the host writes a buffer address";
    EXPECT_EQ(frame.module().pin_at(c.pin).status(), c.status_after);
    // The list has not been cleared since the frame was made, so calls from open are checked along
    // with those from the update.
    for (const HostCall& call : frame.calls) {
        EXPECT_EQ(call.record, frame.record());
        EXPECT_EQ(call.fvalue, 0.0f);
    }
}

// The variables start as aaaaaaaa, so the expected words show how wide each store is. A list takes
// 16 bits: 65537 is 0x10001 and leaves aaaa0001. A flag changes only the low byte and is first
// reduced to 0 or 1: cutting 256 to a byte would give 0, but 1 is expected. A word replaces all 32
// bits.
const UpdateCase update_cases[] = {
    {"ListStoresSixteenBits", list_pin, STATUS_ONE_OFF, 7, {"pin 1 status 1 var aaaa0007 @40"},
     0xAAAA0007u, STATUS_IDLE},
    {"ListDropsBitsAboveSixteen", list_pin, STATUS_ONE_OFF, 65537,
     {"pin 1 status 1 var aaaa0001 @40"}, 0xAAAA0001u, STATUS_IDLE},
    {"ListNegative", list_pin, STATUS_STREAMING, -1, {"pin 1 status 2 var aaaaffff @40"},
     0xAAAAFFFFu, STATUS_STREAMING},
    {"FlagTwoIsOne", flag_pin, STATUS_ONE_OFF, 2, {"pin 2 status 1 var aaaaaa01 @40"},
     0xAAAAAA01u, STATUS_IDLE},
    {"FlagZeroIsZero", flag_pin, STATUS_ONE_OFF, 0, {"pin 2 status 1 var aaaaaa00 @40"},
     0xAAAAAA00u, STATUS_IDLE},
    {"FlagWithAZeroLowByteIsOne", flag_pin, STATUS_ONE_OFF, 256,
     {"pin 2 status 1 var aaaaaa01 @40"}, 0xAAAAAA01u, STATUS_IDLE},
    {"FlagNegativeIsOne", flag_pin, STATUS_ONE_OFF, -1, {"pin 2 status 1 var aaaaaa01 @40"},
     0xAAAAAA01u, STATUS_IDLE},
    {"WordStoresAll32Bits", word_pin, STATUS_STREAMING, INT32_MIN + 1,
     {"pin 5 status 2 var 80000001 @40"}, 0x80000001u, STATUS_STREAMING},
    {"HostPinSendsTheValueFirstAndStoresNothing", host_pin, STATUS_STREAMING, 9,
     {"host op=2 index=3 value=9 pointer=0", "pin 3 status 2 var aaaaaaaa @40"}, untouched,
     STATUS_STREAMING},
    {"AudioPinChangesOnlyTheStatus", audio_pin, STATUS_STREAMING, 1234, {"pin 0 status 2 @40"},
     untouched, STATUS_STREAMING},
    {"UnknownTypeStoresNothing", other_pin, STATUS_ONE_OFF, 5, {"pin 4 status 1 var aaaaaaaa @40"},
     untouched, STATUS_IDLE},
    {"IdleStaysIdle", word_pin, STATUS_IDLE, 3, {"pin 5 status 0 var 00000003 @40"}, 3u,
     STATUS_IDLE},
    {"AnUnknownStatusIsKept", word_pin, 5, 3, {"pin 5 status 5 var 00000003 @40"}, 3u, 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, PinUpdate, testing::ValuesIn(update_cases),
                         [](const testing::TestParamInfo<UpdateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PinUpdate, OneOffFallsBackOnlyAfterTheModuleWasTold)
{
    Frame frame;
    frame.open(0);
    frame.queue_update(0, word_pin, STATUS_STREAMING, 1);
    frame.queue_update(1, word_pin, STATUS_ONE_OFF, 2);
    frame.queue_update(2, word_pin, STATUS_STREAMING, 3);
    frame.trace.clear();
    // Two frames cover clocks 0 and 1 only. The update stamped 2 waits, which lets the status be
    // read between the one-off and the next streaming update.
    frame.process(0, 2);
    // The module still sees status 1 when it is told of the one-off; the fall back to idle shows
    // only in the pin afterwards.
    EXPECT_EQ(frame.trace, (Trace{"pin 5 status 2 var 00000001 @0", "routine 0+1 @0",
                                  "pin 5 status 1 var 00000002 @1", "routine 1+1 @1"}));
    EXPECT_EQ(frame.module().pin_at(word_pin).status(), STATUS_IDLE);
    frame.process(2, 1);
    EXPECT_EQ(frame.module().pin_at(word_pin).status(), STATUS_STREAMING);
}

TEST(PinBinding, EveryDescribedPinHasItsIndexTypeAndVariable)
{
    Frame frame;
    frame.open(0);
    TestModule& m = frame.module();
    // Fatal, because the loop below indexes the pins up to this count.
    ASSERT_EQ(m.pin_count(), described_pin_count);
    // Plain addresses in pin order; const void* lets the audio pin's pointer variable stand beside
    // the value variables.
    const void* variable[] = {&m.m_audio, &m.m_list, &m.m_flag, &m.m_host_value, &m.m_other,
                              &m.m_word};
    const int32_t type[] = {PIN_TYPE_AUDIO, PIN_TYPE_LIST, PIN_TYPE_FLAG, PIN_TYPE_HOST,
                            unknown_pin_type, PIN_TYPE_WORD};
    for (int32_t i = 0; i < described_pin_count; ++i) {
        SCOPED_TRACE(i);
        // pin_at must hand out the element of the pin array itself, not a copy.
        EXPECT_EQ(&m.pin_at(i), &m.pins()[i]);
        EXPECT_EQ(m.pin_at(i).index(), i);
        EXPECT_EQ(m.pin_at(i).status(), STATUS_IDLE);
        EXPECT_EQ(m.pin_at(i).data_type(), type[i]);
        EXPECT_EQ(m.pin_at(i).variable(), variable[i]);
    }
}

// How many pins open makes from the described pins and the host's count.
struct CountCase {
    const char* name;
    int32_t described;
    int32_t host_count;
    int32_t pins;
};

class PinCount : public testing::TestWithParam<CountCase> {};

// The comparison has to be signed: a host count of -1 or INT32_MIN leaves the six described pins,
// while taken as unsigned it would ask for billions.
TEST_P(PinCount, IsTheLargerOfTheTwoCounts)
{
    const CountCase& c = GetParam();
    Options options;
    options.described_pins = c.described;
    Frame frame(options);
    frame.open(0, c.host_count);
    EXPECT_EQ(frame.module().pin_count(), c.pins);
    for (int32_t i = 0; i < c.pins; ++i)
        EXPECT_EQ(frame.module().pin_at(i).index(), i);
}

const CountCase count_cases[] = {
    {"HostCountZero", 6, 0, 6},
    {"HostCountBelow", 6, 5, 6},
    {"HostCountEqual", 6, 6, 6},
    {"HostCountNegative", 6, -1, 6},
    {"HostCountMostNegative", 6, INT32_MIN, 6},
    {"HostCountAbove", 6, 8, 8},
    {"NothingDescribed", 0, 3, 3},
    {"NothingAtAll", 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PinCount, testing::ValuesIn(count_cases),
                         [](const testing::TestParamInfo<CountCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ExtraPins, ShareTheLastDescribedPinsVariableAndTypeWithTheirOwnIndex)
{
    Frame frame;
    // Pins 0 to 5 are described, so a host count of 8 adds pins 6 and 7.
    frame.open(0, 8);
    TestModule& m = frame.module();
    for (int32_t i : {6, 7}) {
        EXPECT_EQ(m.pin_at(i).index(), i);
        EXPECT_EQ(m.pin_at(i).data_type(), PIN_TYPE_WORD);
        EXPECT_EQ(m.pin_at(i).variable(), &m.m_word);
    }
    // Writes into m_word, the variable that pin 5 has as well. The status is kept per pin, so only
    // pin 7 becomes streaming.
    frame.queue_update(3, 7, STATUS_STREAMING, 0x1234);
    frame.trace.clear();
    frame.process(0, 4);
    EXPECT_EQ(frame.trace,
              (Trace{"routine 0+3 @0", "pin 7 status 2 var 00001234 @3", "routine 3+1 @3"}));
    EXPECT_EQ(m.pin_at(7).status(), STATUS_STREAMING);
    EXPECT_EQ(m.pin_at(word_pin).status(), STATUS_IDLE) << "the described pin keeps its own status";
}

TEST(ExtraPins, UpdateByTheLastDescribedPinsType)
{
    Options options;
    // Makes the list pin the last described one, so pins 2 and 3 take its type. The update then
    // stores 16 bits: 0x50009 leaves aaaa0009.
    options.described_pins = 2;  // audio, list
    Frame frame(options);
    frame.open(0, 4);
    frame.queue_update(0, 3, STATUS_ONE_OFF, 0x50009);
    frame.trace.clear();
    frame.process(0, 1);
    EXPECT_EQ(frame.trace, (Trace{"pin 3 status 1 var aaaa0009 @0", "routine 0+1 @0"}));
}

TEST(ExtraPins, WithoutDescribedPinsOnlyTheStatusChanges)
{
    Options options;
    options.described_pins = 0;
    Frame frame(options);
    frame.open(0, 3);
    for (int32_t i = 0; i < 3; ++i) {
        // There is no described pin to share with, so the extra pins get no variable and the type
        // -1. An update has nowhere to store its value, and the trace line carries no "var" part.
        EXPECT_EQ(frame.module().pin_at(i).variable(), nullptr);
        EXPECT_EQ(frame.module().pin_at(i).data_type(), -1);
    }
    frame.queue_update(0, 2, STATUS_STREAMING, 7);
    frame.trace.clear();
    frame.process(0, 1);
    EXPECT_EQ(frame.trace, (Trace{"pin 2 status 2 @0", "routine 0+1 @0"}));
    EXPECT_EQ(frame.module().pin_at(2).status(), STATUS_STREAMING);
}

// A pin index outside the pins made at open writes nothing and reaches no module code.
class PinIndexOutOfRange : public testing::TestWithParam<intptr_t> {};

// The event itself is handled as usual: it still cuts the block at sample 5 and leaves the queue.
// Only its effect on pins and module is missing.
TEST_P(PinIndexOutOfRange, IsDropped)
{
    Frame frame;
    frame.open(0, 8);
    frame.queue_update(5, GetParam(), STATUS_STREAMING, 0x1234);
    frame.trace.clear();
    frame.process(0, 8);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+5 @0", "routine 5+3 @5"}));
    EXPECT_EQ(variables(frame.module()), std::vector<uint32_t>(5, untouched));
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), 1) << "the event is released as usual";
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(frame.module().pin_at(i).status(), STATUS_IDLE);
}

// The values lie just below and just above the eight pins and at the ends of the 32-bit and
// pointer-sized ranges.
INSTANTIATE_TEST_SUITE_P(Indices, PinIndexOutOfRange,
                         testing::Values(intptr_t{-1}, intptr_t{8}, intptr_t{9},
                                         intptr_t{INT32_MAX}, intptr_t{INT32_MIN}, INTPTR_MIN,
                                         INTPTR_MAX
#if INTPTR_MAX > INT32_MAX
                                         ,
                                         // Would name pin 1 if the index were cut to 32 bits.
                                         (intptr_t{1} << 32) + 1
#endif
                                         ));

TEST(PinIndexOutOfRange, WithNoPinsAtAllIsDropped)
{
    Options options;
    options.described_pins = 0;
    Frame frame(options);
    frame.open(0, 0);
    // Index 0 is already out of range here. The same update before open stops the program on
    // m_pins, so an open that makes no pins must still leave m_pins non-null.
    frame.queue_update(0, 0, STATUS_STREAMING, 1);
    frame.trace.clear();
    frame.process(0, 1);
    EXPECT_EQ(frame.trace, (Trace{"routine 0+1 @0"}));
}

struct ReportCase {
    int32_t pin;
    uint32_t clock;
    int32_t status;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << "pin" << c.pin << "_clock" << c.clock << "_status" << c.status;
}

class ReportStatus : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportStatus, SendsPinStatusWithTheClockAndReturnsTheHostsAnswer)
{
    const ReportCase& c = GetParam();
    Frame frame;
    // Eleven pins make index 10 valid, so an extra pin is reported as well as described ones.
    frame.open(0, 11);
    // Leaves only the report in the list, which the count of one below depends on.
    frame.calls.clear();
    // A value the test picks itself, so that getting it back proves the host's answer was passed
    // through.
    frame.pin_status_answer = 77;
    EXPECT_EQ(frame.module().pin_at(c.pin).report_status(c.clock, c.status), 77);
    // Fatal, since calls[0] is read next.
    ASSERT_EQ(frame.calls.size(), 1u);
    const HostCall& call = frame.calls[0];
    EXPECT_EQ(call.record, frame.record());
    EXPECT_EQ(call.opcode, HOST_PIN_STATUS);
    EXPECT_EQ(call.index, c.pin);
    EXPECT_EQ(call.value, c.status);
    // The clock must arrive without sign extension: with 64-bit pointers 0xFFFFFFF0 stays
    // 4294967280 and does not become -16. The cast through uintptr_t states the same for the
    // expected value.
    EXPECT_EQ(call.pointer, static_cast<intptr_t>(static_cast<uintptr_t>(c.clock)));
    EXPECT_EQ(call.fvalue, 0.0f);
    EXPECT_EQ(frame.module().pin_at(c.pin).status(), STATUS_IDLE) << "a report changes no status";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportStatus,
                         testing::Values(ReportCase{10, 500, STATUS_STREAMING},
                                         ReportCase{0, 0, STATUS_IDLE},
                                         ReportCase{3, 0xFFFFFFF0u, STATUS_ONE_OFF}));

TEST(SecondOpen, ReplacesThePinsOfTheFirst)
{
    Frame frame;
    frame.open(100, 8);
    frame.queue_update(100, word_pin, STATUS_STREAMING, 1);
    // Delivers the update before the second open; left queued, stamp 100 would be behind clock 300
    // and stop the program.
    frame.process(0, 1);
    ASSERT_EQ(frame.module().pin_at(word_pin).status(), STATUS_STREAMING);

    // The host now adds nothing, so the count falls from eight to the described pins and pin 7 is
    // gone.
    frame.open(300, 0);
    EXPECT_EQ(frame.module().SampleClock(), 300u);
    EXPECT_EQ(frame.module().pin_count(), described_pin_count);
    EXPECT_EQ(frame.module().pin_at(word_pin).status(), STATUS_IDLE) << "a fresh pin";
    // Pin 7 is checked against the new count and dropped, so the trace shows only the update of
    // pin 1. Had the first open's pins been kept, a line for pin 7 would come first.
    frame.queue_update(300, 7, STATUS_STREAMING, 2);          // was an extra pin
    frame.queue_update(300, list_pin, STATUS_STREAMING, 2);
    frame.trace.clear();
    frame.process(0, 1);
    EXPECT_EQ(frame.trace, (Trace{"pin 1 status 2 var aaaa0002 @300", "routine 0+1 @300"}));
}

}  // namespace
}  // namespace frame_test

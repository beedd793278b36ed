// The host record, the dispatcher's opcodes and their answers, call_host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "test_module.h"

namespace frame_test {
namespace {

// The scan works byte by byte, so the test needs no knowledge of the type behind a reserved field.
// A size of 0 gives true.
bool all_zero(const void* bytes, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

TEST(HostRecord, IsFilledAtConstructionAndCallsNothing)
{
    Frame frame;
    const HostRecord& r = *frame.record();
    EXPECT_EQ(r.magic, 0x8B097200u);
    // The inner cast picks the address of the ModuleBase part, because comparing void pointers
    // adjusts nothing. Code that casts module_object back must therefore start from that base.
    EXPECT_EQ(r.module_object, static_cast<void*>(static_cast<veltrane::ModuleBase*>(&frame.module())));
    EXPECT_EQ(r.fixed_one, 1);
    EXPECT_NE(r.dispatcher, nullptr);
    EXPECT_NE(r.process_entry, nullptr);
    EXPECT_TRUE(all_zero(r.reserved_a, sizeof r.reserved_a));
    EXPECT_EQ(r.reserved_b, 0);
    EXPECT_TRUE(all_zero(r.reserved_c, sizeof r.reserved_c));
    // The record lies inside the object it names.
    const auto* object = static_cast<const unsigned char*>(r.module_object);
    const auto* record = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_GE(record, object);
    // Both pointers are byte pointers, so adding sizeof(TestModule) gives the end of the whole
    // derived object in bytes.
    EXPECT_LT(record, object + sizeof(TestModule));

    EXPECT_TRUE(frame.trace.empty()) << "construction must not call the host";
    EXPECT_EQ(frame.module().SampleClock(), 0u);
    EXPECT_EQ(frame.module().pins(), nullptr);
    EXPECT_EQ(frame.module().get_sample_rate(), 44100.0f);
    EXPECT_EQ(frame.module().get_block_size(), 1024);
}

TEST(HostRecord, BothEntriesReachTheirModule)
{
    // Neither frame is opened, so queueing and processing are shown to work from construction on.
    // Only b receives the event and only a is processed, so a mix-up of the two records would show
    // in either check.
    Frame a, b;
    EXPECT_EQ(a.dispatch(OP_QUEUE_EMPTY), 1);
    b.queue_data(0, 1, 0);
    EXPECT_EQ(a.dispatch(OP_QUEUE_EMPTY), 1) << "instances share no queue";
    EXPECT_EQ(b.dispatch(OP_QUEUE_EMPTY), 0);

    a.process(3, 5);
    EXPECT_EQ(a.trace, (Trace{"routine 3+5 @0"}));
    EXPECT_EQ(a.module().SampleClock(), 5u);
    EXPECT_EQ(b.module().SampleClock(), 0u);
}

TEST(HostRecord, TheRecordNeverChangesWhileTheInstanceRuns)
{
    Frame frame;
    HostRecord before;
    // A byte copy takes the padding along as well, which the memcmp at the end also compares. A
    // member-wise copy need not preserve it.
    std::memcpy(&before, frame.record(), sizeof before);
    frame.open(100, 8);
    frame.dispatch(OP_SAMPLE_RATE, 0, 0, 0, 48000.0f);
    // The block covers clocks 100 to 163, so the update stamped 110 falls due inside it and the
    // comparison also covers a delivery.
    frame.queue_update(110, list_pin, STATUS_ONE_OFF, 3);
    frame.process(0, 64);
    frame.dispatch(OP_RESUME);
    EXPECT_EQ(std::memcmp(&before, frame.record(), sizeof before), 0);
}

// The answer of every opcode on an opened module, exactly 0 or 1.
struct AnswerCase {
    const char* name;
    int32_t opcode;
    int32_t index;
    // True passes the address of a zeroed scratch record, false passes 0. The null-record rows
    // differ from their partners in this field.
    bool with_pointer;
    bool query_answer;
    int32_t answer;
};

class DispatcherAnswer : public testing::TestWithParam<AnswerCase> {};

// Each row gets a new Frame, so no answer depends on an opcode sent by an earlier row. The Frame
// destructor closes the instance afterwards.
TEST_P(DispatcherAnswer, IsExactlyAsExpected)
{
    const AnswerCase& c = GetParam();
    Options options;
    options.query_answer = c.query_answer;
    Frame frame(options);
    frame.open(0);
    // Room for whichever record the opcode fills.
    union {
        PinDescription pin;
        ModuleDescription module;
        HostEvent event;
    } scratch;
    std::memset(&scratch, 0, sizeof scratch);
    const intptr_t pointer = c.with_pointer ? reinterpret_cast<intptr_t>(&scratch) : 0;
    EXPECT_EQ(frame.dispatch(c.opcode, c.index, 0, pointer, 0.0f), c.answer);
}

// Pin indices 0 to 5 are described, so described_pin_count, which is 6, is the first one refused.
// The row with -1 covers the other end: as the uint32_t that describe_pin takes, it would be
// 4294967295, also beyond the table.
constexpr AnswerCase answer_cases[] = {
    {"Open", OP_OPEN, 0, false, false, 0},
    {"SampleRate", OP_SAMPLE_RATE, 0, false, false, 0},
    {"BlockSize", OP_BLOCK_SIZE, 0, false, false, 0},
    {"Query4False", OP_QUERY_4, 0, true, false, 0},
    {"Query4True", OP_QUERY_4, 0, true, true, 1},
    {"Query5False", OP_QUERY_5, 0, true, false, 0},
    {"Query5True", OP_QUERY_5, 0, true, true, 1},
    {"DescribeFirstPin", OP_DESCRIBE_PIN, 0, true, false, 1},
    {"DescribeLastPin", OP_DESCRIBE_PIN, word_pin, true, false, 1},
    {"DescribePinPastTheLast", OP_DESCRIBE_PIN, described_pin_count, true, false, 0},
    {"DescribePinNegative", OP_DESCRIBE_PIN, -1, true, false, 0},
    {"DescribePinNullRecord", OP_DESCRIBE_PIN, 0, false, false, 0},
    {"QueueEvent", OP_QUEUE_EVENT, 0, true, false, 0},
    {"QueueEventNullRecord", OP_QUEUE_EVENT, 0, false, false, 0},
    {"Resume", OP_RESUME, 0, false, false, 0},
    {"DescribeModule", OP_DESCRIBE_MODULE, 0, true, false, 1},
    {"DescribeModuleNullRecord", OP_DESCRIBE_MODULE, 0, false, false, 0},
    {"QueueEmpty", OP_QUEUE_EMPTY, 0, false, false, 1},
    {"Opcode11", 11, 0, true, true, 0},
    {"Opcode14", 14, 0, true, true, 0},
    {"OpcodeMinus1", -1, 0, true, true, 0},
    {"OpcodeLargest", INT32_MAX, 0, true, true, 0},
    {"OpcodeSmallest", INT32_MIN, 0, true, true, 0},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which is why a row is called OpcodeMinus1 and not -1.
INSTANTIATE_TEST_SUITE_P(AllOpcodes, DispatcherAnswer, testing::ValuesIn(answer_cases),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Dispatcher, SampleRateComesFromFvalueAndBlockSizeFromValue)
{
    Frame frame;
    // The arguments that should be ignored carry plausible decoys. Here value is 96000 while
    // fvalue is 48000, and in the block size call fvalue is 512 while value is 256, so reading the
    // wrong one gives a wrong number.
    EXPECT_EQ(frame.dispatch(OP_SAMPLE_RATE, 7, 96000, 0, 48000.0f), 0);
    EXPECT_EQ(frame.module().get_sample_rate(), 48000.0f);
    EXPECT_EQ(frame.dispatch(OP_BLOCK_SIZE, 7, 256, 0, 512.0f), 0);
    EXPECT_EQ(frame.module().get_block_size(), 256);
    EXPECT_EQ(frame.module().get_sample_rate(), 48000.0f);
    EXPECT_TRUE(frame.trace.empty());
}

TEST(Dispatcher, UnknownOpcodesChangeNothing)
{
    Frame frame;
    frame.open(100);
    frame.queue_data(150, 1, 0);
    // Opening has already written its two host calls, so the trace is emptied to make any later
    // line count as a failure.
    frame.trace.clear();
    for (int32_t opcode : {11, 12, 13, 14, 100, -1, -2, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(opcode);
        // All four arguments are nonzero, so an opcode that strayed into a handler would be likely
        // to disturb the clock, rate, block size or queue checked below.
        EXPECT_EQ(frame.dispatch(opcode, 1, 2, reinterpret_cast<intptr_t>(&frame), 3.0f), 0);
    }
    EXPECT_TRUE(frame.trace.empty()) << "no module code and no host call";
    EXPECT_EQ(frame.module().SampleClock(), 100u);
    EXPECT_EQ(frame.module().get_sample_rate(), 44100.0f);
    EXPECT_EQ(frame.module().get_block_size(), 1024);
    EXPECT_EQ(frame.queued_stamps(), (std::vector<uint32_t>{150}));
}

TEST(Dispatcher, NullRecordsAreRefusedWithoutTouchingTheModule)
{
    Frame frame;
    frame.open(0);
    // The count is taken after the open and compared relatively, so descriptions requested while
    // opening do not matter.
    const int asked = frame.module().pin_descriptions_asked;
    EXPECT_EQ(frame.dispatch(OP_DESCRIBE_PIN, 0, 0, 0), 0);
    EXPECT_EQ(frame.module().pin_descriptions_asked, asked);
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EVENT, 0, 0, 0), 0);
    EXPECT_EQ(frame.dispatch(OP_QUEUE_EMPTY), 1);
}

TEST(Dispatcher, DescribePinPassesTheIndexAndTheCallersRecord)
{
    Frame frame;
    PinDescription d{};
    // The module has not been opened, so descriptions must be available before OP_OPEN. Index 2
    // selects the flag row, whose variable must be the field of this very instance.
    ASSERT_EQ(frame.dispatch(OP_DESCRIBE_PIN, flag_pin, 0, reinterpret_cast<intptr_t>(&d)), 1);
    EXPECT_STREQ(d.name, "flag");
    EXPECT_EQ(d.variable, &frame.module().m_flag);
    EXPECT_EQ(d.data_type, PIN_TYPE_FLAG);
    ModuleDescription m{};
    ASSERT_EQ(frame.dispatch(OP_DESCRIBE_MODULE, 0, 0, reinterpret_cast<intptr_t>(&m)), 1);
    EXPECT_STREQ(m.id, "Frame Test");
}

TEST(Dispatcher, TheBaseModuleDescribesNothing)
{
    // This object lives on the stack, so the test never sends OP_CLOSE, which destroys the module
    // itself.
    veltrane::ModuleBase base(nullptr);
    HostRecord* r = base.host_record();
    PinDescription pin{};
    ModuleDescription module{};
    EXPECT_EQ(r->dispatcher(r, OP_DESCRIBE_PIN, 0, 0, reinterpret_cast<intptr_t>(&pin), 0.0f), 0);
    EXPECT_EQ(r->dispatcher(r, OP_DESCRIBE_MODULE, 0, 0, reinterpret_cast<intptr_t>(&module), 0.0f), 0);
    EXPECT_EQ(r->dispatcher(r, OP_QUERY_4, 0, 0, 1, 0.0f), 0);
    EXPECT_EQ(r->dispatcher(r, OP_QUERY_5, 0, 0, 1, 0.0f), 0);
    // Opened without a host and without pins: no pin at all, the clock at 0.
    EXPECT_EQ(r->dispatcher(r, OP_OPEN, 0, 0, 0, 0.0f), 0);
    EXPECT_EQ(base.pin_count(), 0);
    // No derived class has installed a routine here. The default one must still accept a piece,
    // and the clock moves on by its 16 frames.
    r->process_entry(r, 0, 16);
    EXPECT_EQ(base.SampleClock(), 16u);
}

TEST(Dispatcher, CloseCallsOnCloseThenDestroysAndAnswersOne)
{
    // The flag is declared before the frame, because the module's destructor writes through its
    // address and may run as late as the frame's own destructor. The trace can be read after the
    // close since it belongs to the frame.
    bool destroyed = false;
    Options options;
    options.destroyed = &destroyed;
    Frame frame(options);
    frame.open(0);
    frame.trace.clear();
    EXPECT_EQ(frame.close(), 1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(frame.trace, (Trace{"close"}));
}

TEST(Dispatcher, CloseOnAnUnopenedInstanceAnswersOne)
{
    bool destroyed = false;
    Options options;
    options.destroyed = &destroyed;
    Frame frame(options);
    EXPECT_EQ(frame.close(), 1);
    EXPECT_TRUE(destroyed);
}

TEST(Dispatcher, OpenReadsTheClockThenThePinCount)
{
    Frame frame;
    frame.open(0xFFFFFFF0u, 0);  // a clock past 2^31 comes back unsigned
    EXPECT_EQ(frame.trace, (Trace{"host op=3 index=0 value=0 pointer=0",
                                  "host op=14 index=0 value=0 pointer=0"}));
    // As a signed 32-bit number this clock is -16, so widening or clamping the answer on its way
    // back would show here.
    EXPECT_EQ(frame.module().SampleClock(), 0xFFFFFFF0u);
    for (const HostCall& call : frame.calls) {
        EXPECT_EQ(call.record, frame.record()) << "the module passes its own record";
        EXPECT_EQ(call.fvalue, 0.0f);
    }
}

TEST(CallHost, PassesEveryArgumentAndReturnsTheHostsAnswer)
{
    Frame frame;
    frame.clock = 1234;
    // Every argument has a different value, so two that were swapped on the way to the host would
    // be noticed.
    EXPECT_EQ(frame.module().call_host(HOST_SAMPLE_CLOCK, 5, 6, 7, 0.5f), 1234);
    ASSERT_EQ(frame.calls.size(), 1u);
    const HostCall& call = frame.calls[0];
    EXPECT_EQ(call.record, frame.record());
    EXPECT_EQ(call.opcode, HOST_SAMPLE_CLOCK);
    EXPECT_EQ(call.index, 5);
    EXPECT_EQ(call.value, 6);
    EXPECT_EQ(call.pointer, 7);
    EXPECT_EQ(call.fvalue, 0.5f);
}

TEST(CallHost, WithoutAHostCallbackEveryCallAnswersZero)
{
    Frame frame({}, /*with_callback=*/false);
    EXPECT_EQ(frame.module().call_host(HOST_SAMPLE_CLOCK), 0);
    EXPECT_EQ(frame.module().call_host(HOST_PIN_COUNT), 0);
    frame.clock = 500;      // nobody asks
    frame.pin_count = 10;
    frame.dispatch(OP_OPEN);
    EXPECT_EQ(frame.module().SampleClock(), 0u);
    // The host's count of 10 is never fetched, and the module ends up with the six pins it
    // describes itself.
    EXPECT_EQ(frame.module().pin_count(), described_pin_count);
    EXPECT_EQ(frame.module().pin_at(list_pin).report_status(7, STATUS_STREAMING), 0);
    frame.queue_update(0, host_pin, STATUS_ONE_OFF, 5);  // HOST_PIN_VALUE goes nowhere
    frame.process(0, 4);
    // The update is still announced through on_pin_change although its value was not stored: the
    // variable keeps the untouched pattern, not 00000005. Stamped 0, it comes before the piece
    // that starts at clock 0.
    EXPECT_EQ(frame.trace, (Trace{"pin 3 status 1 var aaaaaaaa @0", "routine 0+4 @0"}));
    EXPECT_TRUE(frame.calls.empty());
}

}  // namespace
}  // namespace frame_test

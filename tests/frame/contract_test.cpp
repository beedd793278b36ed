// Breaches of the host contract stop the program with one report line on
// standard error: "Assertion failed: <condition>, file host_sdk/ModuleBase, line <n>".
#include <gtest/gtest.h>

#include <string>

#include "test_module.h"

namespace frame_test {
namespace {

// The whole report, for a condition written as a regular expression.
std::string report(const std::string& condition)
{
#if GTEST_USES_POSIX_RE
    // The anchors make the pattern cover all that the stopped process wrote, so a second line or
    // any extra text fails the test too.
    return "^Assertion failed: " + condition + ", file host_sdk/ModuleBase, line [0-9]+\n$";
#else
    // The Windows C runtime's abort may add its own words after the report.
    return "^Assertion failed: " + condition + ", file host_sdk/ModuleBase, line \\d+\n";
#endif
}

struct ContractCase {
    const char* name;
    // A plain function pointer, so a lambda given here cannot capture anything; each one builds
    // the Frame it needs.
    void (*provoke)();
    // Parentheses in the condition need escaping, as in SampleClock\\(\\); unescaped they would
    // form an empty group and not match the text.
    const char* condition;  // as a regular expression
};

class Contract : public testing::TestWithParam<ContractCase> {};

TEST_P(Contract, StopsWithTheWholeReport)
{
    const ContractCase& c = GetParam();
    // GoogleTest runs the provoking call in a child process, so the stop ends that process and the
    // remaining cases still run.
    EXPECT_DEATH(c.provoke(), report(c.condition));
}

const ContractCase contract_cases[] = {
    {"ZeroFrames", [] { Frame().process(0, 0); }, "sampleFrames > 0"},
    {"NegativeFrames", [] { Frame().process(0, -1); }, "sampleFrames > 0"},
    {"MostNegativeFrames",
     [] {
         // An event is already due at the clock, yet the report must be the one about the frame
         // count.
         Frame frame;
         frame.open(0);
         frame.queue_data(0, 1, 0);
         frame.process(0, INT32_MIN);
     },
     "sampleFrames > 0"},
    {"EventBehindTheClockAfterOpen",
     [] {
         // Queued before open at the module's clock 0; open then takes the host's clock.
         Frame frame;
         frame.queue_data(50, 1, 0);
         // Unlike OP_RESUME, open does not move queued events up: stamp 50 stays 50 samples
         // behind, and the next process call stops on it.
         frame.open(100);
         frame.process(0, 10);
     },
     "next_event->time_stamp >= current_sample_clock"},
    {"EventBehindTheClockAfterASecondOpen",
     [] {
         Frame frame;
         frame.open(0);
         frame.queue_update(20, 1, STATUS_ONE_OFF, 1);
         // Stamp 20 was valid at clock 0 and is 980 samples behind after this.
         frame.open(1000);
         frame.process(0, 10);
     },
     "next_event->time_stamp >= current_sample_clock"},
    {"EventDeliveredOffItsTime",
     [] {
         Frame frame;
         frame.open(0);
         HostEvent event{};
         event.time_stamp = 5;
         event.kind = EVENT_DATA;
         // Goes past the queue straight to delivery. The clock is 0 and the stamp 5: being early
         // breaks the rule as much as being late, since the two must be equal.
         frame.module().deliver_event(&event);
     },
     "e->time_stamp == SampleClock\\(\\)"},
    {"QueuedBeforeTheClock",
     [] {
         Frame frame;
         frame.open(100);
         frame.queue_data(99, 1, 0);
     },
     "p_event->time_stamp >= SampleClock\\(\\)"},
    {"QueuedBeforeTheClockAfterProcessing",
     [] {
         Frame frame;
         frame.process(0, 10);
         // The clock stands at 10 after ten frames, so 9 is the sample just produced and the
         // nearest stamp that is too late.
         frame.queue_data(9, 1, 0);
     },
     "p_event->time_stamp >= SampleClock\\(\\)"},
    {"QueuedBeforeTheClockAcrossTheWrap",
     [] {
         Frame frame;
         frame.open(2);
         // The stamp is the larger number but lies three samples before clock 2, counted across
         // the wrap.
         frame.queue_data(0xFFFFFFFFu, 1, 0);
     },
     "p_event->time_stamp >= SampleClock\\(\\)"},
    {"EventBehindTheClockAcrossTheWrapAfterOpen",
     [] {
         Frame frame;
         frame.open(0xFFFFFFF0u);
         frame.queue_data(0xFFFFFFF8u, 1, 0);
         // The stamp was 8 samples ahead when queued; from clock 4 it is 12 behind.
         frame.open(4);
         frame.process(0, 10);
     },
     "next_event->time_stamp >= current_sample_clock"},
    {"PinUpdateBeforeOpen",
     [] {
         Frame frame;
         frame.queue_update(0, 0, STATUS_ONE_OFF, 1);
         // Queueing an update needs no pins; the check comes when the event is delivered, here at
         // clock 0.
         frame.process(0, 1);
     },
     "m_pins != 0"},
    {"OutOfRangePinUpdateBeforeOpen",
     [] {
         Frame frame;
         // After open an index of -1 is dropped silently. Before open the missing pins are
         // reported first, whatever the index.
         frame.queue_update(3, -1, STATUS_ONE_OFF, 1);
         frame.process(0, 4);
     },
     "m_pins != 0"},
    {"PinAtBeforeOpen", [] { Frame().module().pin_at(0); }, "m_pins != 0"},
};

INSTANTIATE_TEST_SUITE_P(Checks, Contract, testing::ValuesIn(contract_cases),
                         [](const testing::TestParamInfo<ContractCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace frame_test

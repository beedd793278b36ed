// Routine selection, the last-control reset, the output status report and the
// sleep countdown, driven through pin updates as the frame delivers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "rig.h"
#include "variants.h"

namespace veltrane::test {
namespace {

// Drives one module instance per case through pin updates and block calls, then checks which
// routine is installed, what state survives and what the host was told. Most cases write settings
// straight into the module's fields, so nothing is chosen until a pin update arrives; that update
// picks the routine, may clear the last controls, reports the output status and loads the sleep
// countdown. Process calls then advance the clock, deliver queued events and use up the countdown.
// Expected outputs come from a second rig running the routine directly, and host traffic is read
// from the rig's call log.
constexpr int32_t frames = 64;

// The seed is local, so two rigs filled in turn get identical input and their outputs can be
// compared frame by frame. Elements are overwritten in place without resizing, so buffer pointers
// taken earlier stay valid and no new bind is needed.
void fill(Rig& rig)
{
    uint32_t seed = 7;
    for (size_t n = 0; n < rig.input.size(); ++n) {
        // Unsigned arithmetic wraps by definition. The top 24 bits of each value divided by 2^24
        // give a number in [0, 1) that a float holds exactly, so the input lies in [-0.5, 0.5).
        seed = seed * 1664525u + 1013904223u;
        rig.input[n] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        // A step inside the call tells Fast from Economy, and the values read
        // differently in plain units and in volts.
        rig.freq[n] = n < 16 ? 0.05f : 0.09f;
        rig.bandwidth[n] = 0.1f;
        rig.gain[n] = 0.6f;
        // The custom routines multiply the pins by ten: a0 is 0.5 up to frame 15 and 0.7 from
        // frame 16. Economy loads only the first frame of a call and so stays at 0.5.
        rig.a0[n] = n < 16 ? 0.05f : 0.07f;
        rig.a1[n] = 0.01f;
        rig.b1[n] = -0.02f;
    }
}

// One rule of the selection: every combination of the listed qualities, types and modes must lead
// to the same routine. The name serves only the failure messages.
struct SelectionRow {
    std::vector<int32_t> qualities, types, modes;
    const char* routine_name;
    Routine routine;
};

// Type 7 picks a custom routine whatever the mode; for the other types listed, mode 1 picks volts
// and modes 0 and 2 plain. Quality 0 means Economy, 1 and 2 both mean Fast. The rows expand to 3 +
// 3 + 6 + 6 + 6 + 12 = 36 combinations, each run with and without streaming.
const SelectionRow selection_table[] = {
    {{0}, {7}, {0, 1, 2}, "economy_custom", &Module::process_economy_custom},
    {{0}, {0, 3, 6}, {1}, "economy_volts", &Module::process_economy_volts},
    {{0}, {0, 3, 6}, {0, 2}, "economy_plain", &Module::process_economy_plain},
    {{1, 2}, {7}, {0, 1, 2}, "fast_custom", &Module::process_fast_custom},
    {{1, 2}, {0, 3, 6}, {1}, "fast_volts", &Module::process_fast_volts},
    {{1, 2}, {0, 3, 6}, {0, 2}, "fast_plain", &Module::process_fast_plain},
};

// Streaming input: the routine of the table is installed. Nothing streaming:
// process_with_sleep is, and runs that same routine.
VELTRANE_VARIANT_SUITE(Selection);

TYPED_TEST(Selection, TheTableWithAndWithoutStreaming)
{
    for (const SelectionRow& row : selection_table) {
        for (int32_t quality : row.qualities) {
            for (int32_t type : row.types) {
                for (int32_t mode : row.modes) {
                    for (bool streaming : {true, false}) {
                        const std::string name = std::string(row.routine_name) + " quality " +
                                                 std::to_string(quality) + " type " +
                                                 std::to_string(type) + " mode " +
                                                 std::to_string(mode) +
                                                 (streaming ? " streaming" : " idle");
                        Rig rig(44100.0f, frames);
                        // Gets the same buffers and settings but no pin update; it calls the
                        // expected routine itself and so supplies the reference output.
                        Rig direct(44100.0f, frames);
                        for (Rig* r : {&rig, &direct}) {
                            fill(*r);
                            r->m.m_quality = quality;
                            r->m.m_filter_type = type;
                            r->m.m_input_mode = mode;
                        }
                        // The settings above were plain field writes, so this update is what makes
                        // the module choose. Its status alone separates the two variants:
                        // streaming installs the routine itself, one-off installs the sleeping
                        // wrapper.
                        rig.m.pin_at(pin::input).apply_update(streaming ? STATUS_STREAMING : STATUS_ONE_OFF,
                                                     0);
                        EXPECT_EQ(rig.m.routine(),
                                  streaming ? as_sample_routine(row.routine)
                                            : as_sample_routine(&Module::process_with_sleep))
                            << name;
                        // The choice made from the settings is kept apart from the installed entry
                        // point. When idle the two differ, and the wrapper depends on this one to
                        // know what to run.
                        EXPECT_EQ(rig.m.selected_routine(), as_sample_routine(row.routine))
                            << name;
                        rig.m.process_block(0, frames);
                        direct.run(row.routine, 0, frames);
                        for (int32_t n = 0; n < frames; ++n)
                            ASSERT_TRUE(same_sample(rig.output[n], direct.output[n]))
                                << name << " frame " << n;
                    }
                }
            }
        }
    }
}

// Quality 1 with mode 1 would select a Fast volts routine for a designed type, so finding Economy
// plain here shows that opening ignores the settings; the table applies from a pin update onwards.
TYPED_TEST(Selection, OpenInstallsEconomyPlainWhateverTheSettings)
{
    Rig rig;
    rig.m.m_quality = 1;
    rig.m.m_input_mode = 1;
    rig.m.on_open();
    EXPECT_EQ(rig.m.routine(), as_sample_routine(&Module::process_economy_plain));
}

VELTRANE_VARIANT_SUITE(Reset);

TYPED_TEST(Reset, TheLastControlResetTable)
{
    struct Case {
        int32_t pin;
        int32_t type, mode;  // after the update
        bool reset;
    };
    // The rows follow one rule: type 7 blocks the reset; otherwise pin 11 resets in any mode,
    // while pins 4 and 12 reset only in mode 1. The remaining pins listed do not reset, even in
    // mode 1 with a designed type.
    const Case cases[] = {
        {4, 0, 1, true},   {12, 3, 1, true},  {4, 6, 0, false}, {12, 2, 0, false},
        {4, 5, 2, false},  {11, 0, 0, true},  {11, 4, 1, true}, {11, 1, 2, true},
        {4, 7, 1, false},  {11, 7, 0, false}, {11, 7, 1, false}, {12, 7, 1, false},
        {0, 0, 1, false},  {1, 0, 1, false},  {3, 0, 1, false}, {5, 0, 1, false},
        {9, 0, 1, false},  {10, 0, 1, false},
    };
    for (const Case& c : cases) {
        for (int32_t quality : {0, 1}) {
            const std::string name = "pin " + std::to_string(c.pin) + " type " +
                                     std::to_string(c.type) + " mode " + std::to_string(c.mode) +
                                     " quality " + std::to_string(quality);
            Rig rig(44100.0f, frames);
            rig.m.m_filter_type = c.type;
            rig.m.m_input_mode = c.mode;
            rig.m.m_quality = quality;
            // The stored values are all nonzero, so a reset to zero can be told from a value left
            // alone.
            rig.m.m_last_freq = 0.25f;
            rig.m.m_last_bandwidth = 0.5f;
            rig.m.m_last_gain = -0.75f;
            rig.m.m_last_filter_type = 3;
            rig.m.m_x1 = 0.125f;
            rig.m.m_y2 = -0.5f;
            const Coeffs before = coeffs_of(rig.m);
            // The update repeats the value its field already holds. A reset therefore depends on
            // which pin was updated and on the settings afterwards, not on whether the value
            // changed.
            const int32_t value = c.pin == 4 ? c.type : c.pin == 11 ? c.mode : quality;
            rig.m.pin_at(c.pin).apply_update(STATUS_ONE_OFF, value);
            ASSERT_EQ(rig.m.m_filter_type, c.type) << name;
            ASSERT_EQ(rig.m.m_input_mode, c.mode) << name;
            EXPECT_EQ(rig.m.m_last_freq, c.reset ? 0.0f : 0.25f) << name;
            EXPECT_EQ(rig.m.m_last_bandwidth, c.reset ? 0.0f : 0.5f) << name;
            EXPECT_EQ(rig.m.m_last_gain, c.reset ? 0.0f : -0.75f) << name;
            // Only the three control samples are cleared. The last type, the filter history and
            // the coefficients survive, so the sound carries on until the next call finds controls
            // that differ from zero and designs again.
            EXPECT_EQ(rig.m.m_last_filter_type, 3) << name;
            EXPECT_EQ(rig.m.m_x1, 0.125f) << name;
            EXPECT_EQ(rig.m.m_y2, -0.5f) << name;
            EXPECT_TRUE(same_bits(coeffs_of(rig.m), before)) << name;
        }
    }
}

// Back from Custom to the type of the last update with unchanged controls: in
// plain units nothing is reset and the custom coefficients stay; in volts the
// reset makes the next call design anew.
TYPED_TEST(Reset, ReturningFromCustom)
{
    for (int32_t mode : {0, 1}) {
        Rig rig(44100.0f, frames);
        fill(rig);
        rig.m.m_input_mode = mode;
        rig.m.pin_at(pin::input).apply_update(STATUS_STREAMING, 0);
        // All three calls start at offset 0 and read the same control samples, so returning to
        // type 0 presents exactly the controls and type of this first design.
        rig.m.process_block(0, frames);
        const Coeffs designed_first = coeffs_of(rig.m);
        rig.m.pin_at(pin::filter_type).apply_update(STATUS_ONE_OFF, 7);
        rig.m.process_block(0, frames);
        const Coeffs custom = coeffs_of(rig.m);
        // The first a0 sample, 0.05, times ten: proof that the custom routine really replaced the
        // designed coefficients before the type goes back.
        EXPECT_EQ(custom.a0, 0.5f);
        rig.m.pin_at(pin::filter_type).apply_update(STATUS_ONE_OFF, 0);
        rig.m.process_block(0, frames);
        if (mode == 0)
            EXPECT_TRUE(same_bits(coeffs_of(rig.m), custom)) << "plain units";
        else
            EXPECT_TRUE(same_bits(coeffs_of(rig.m), designed_first)) << "volts";
    }
}

// A second open (a new sample rate) forgets the controls of the last design, as
// construction does: unchanged control samples then design for the new rate,
// exactly as in an instance opened once at that rate. Open forgets the last
// filter type as LP, so for LP only the forgotten controls tell a redesign is
// due; without them the open design (1000 Hz, 3 octaves) would stay in force.
TYPED_TEST(Reset, ASecondOpenBehavesAsAFirstOpen)
{
    const struct {
        Routine routine;
        bool volts;
        int32_t type;
        bool zero_controls;  // then only the filter type tells a redesign is due
    } cases[] = {{&Module::process_economy_plain, false, 4, false},
                 {&Module::process_fast_plain, false, 4, false},
                 {&Module::process_economy_volts, true, 4, false},
                 {&Module::process_fast_volts, true, 4, false},
                 {&Module::process_fast_plain, false, 1, true},
                 {&Module::process_economy_plain, false, 0, false},
                 {&Module::process_fast_volts, true, 0, false}};
    for (const auto& c : cases) {
        auto prepare = [&](Rig& rig) {
            rig.m.m_filter_type = c.type;
            if (c.zero_controls)
                rig.set_controls(0.0f, 0.0f, 0.0f);
            else
                rig.set_controls(c.volts ? 0.45f : 50.0f, c.volts ? 0.3f : 0.1f, 0.6f);
            rig.bind();
        };
        const std::string name = "type " + std::to_string(c.type) + (c.volts ? " volts" : " plain");
        Rig reopened(44100.0f, 64);
        prepare(reopened);
        reopened.run(c.routine, 0, 64);  // silent input: the history stays zero
        reopened.m.store_sample_rate(48000.0f);
        reopened.m.on_open();
        Rig first(48000.0f, 64);
        prepare(first);
        for (Rig* rig : {&reopened, &first}) {
            rig->input = noise(64, 4);
            rig->bind();
            rig->run(c.routine, 0, 64);
        }
        EXPECT_TRUE(same_bits(coeffs_of(reopened.m), coeffs_of(first.m))) << name;
        for (size_t n = 0; n < 64; ++n)
            ASSERT_TRUE(same_sample(reopened.output[n], first.output[n])) << name << " frame " << n;
    }
}

VELTRANE_VARIANT_SUITE(Status);

TYPED_TEST(Status, OneReportForPinTenPerChangeWithTheClock)
{
    struct Case {
        const char* name;
        std::vector<int32_t> streaming_before;  // pins set streaming first
        int32_t pin, status;
        int32_t reported;
    };
    // The report says streaming when the updated pin itself streams or when one of the pins up to
    // 9 does. Pins 10 and 11 count only while they are the updated pin. With nothing streaming the
    // report is one-off, even if the update said idle, and an update that repeats the old status
    // is still reported.
    const Case cases[] = {
        {"one-off gain, nothing streams", {}, 3, STATUS_ONE_OFF, STATUS_ONE_OFF},
        {"input streams", {}, 0, STATUS_STREAMING, STATUS_STREAMING},
        {"b2 streams, type changes", {9}, 4, STATUS_ONE_OFF, STATUS_STREAMING},
        {"a0 streams, gain idles", {5}, 3, STATUS_IDLE, STATUS_STREAMING},
        {"changed pin 11 streams", {}, 11, STATUS_STREAMING, STATUS_STREAMING},
        {"changed pin 10 streams", {}, 10, STATUS_STREAMING, STATUS_STREAMING},
        {"pin 10 streams, not looked at when gain changes", {10}, 3, STATUS_ONE_OFF,
         STATUS_ONE_OFF},
        {"pin 11 streamed before, not looked at", {11}, 3, STATUS_ONE_OFF, STATUS_ONE_OFF},
        {"pin 12 streamed, now idle", {12}, 12, STATUS_IDLE, STATUS_ONE_OFF},
        {"input stops", {0}, 0, STATUS_IDLE, STATUS_ONE_OFF},
        {"unchanged status reported again", {3}, 3, STATUS_STREAMING, STATUS_STREAMING},
    };
    for (const Case& c : cases) {
        Rig rig(44100.0f, frames, 5000);
        fill(rig);
        for (int32_t pin : c.streaming_before)
            rig.m.pin_at(pin).apply_update(STATUS_STREAMING, 0);
        // Moves the clock from 5000 to 5037, so the report must carry the current clock and not
        // the one the rig started with.
        rig.m.process_block(0, 37);
        // Setup updates have produced reports of their own; dropping them lets the size check
        // below count just the update under test.
        rig.log.calls.clear();
        rig.m.pin_at(c.pin).apply_update(c.status, 0);
        ASSERT_EQ(rig.log.calls.size(), 1u) << c.name;
        const HostCall& call = rig.log.calls[0];
        EXPECT_EQ(call.opcode, HOST_PIN_STATUS) << c.name;
        EXPECT_EQ(call.index, pin::output) << c.name;
        EXPECT_EQ(call.value, c.reported) << c.name;
        EXPECT_EQ(call.pointer, 5037) << c.name;
        const bool ten_streamed = std::find(c.streaming_before.begin(), c.streaming_before.end(),
                                            10) != c.streaming_before.end();
        // The report goes to the host only. The module's own record for the output pin changes
        // solely when that pin is updated, so it can read idle while the host was told streaming.
        EXPECT_EQ(rig.m.pin_at(pin::output).status(),
                  c.pin == 10 ? c.status : ten_streamed ? STATUS_STREAMING : STATUS_IDLE)
            << c.name;
        // The reported status and the installed routine come from the same decision: the sleeping
        // wrapper is in place exactly when one-off was reported.
        EXPECT_EQ(rig.m.routine() == as_sample_routine(&Module::process_with_sleep),
                  c.reported == STATUS_ONE_OFF)
            << c.name;
    }
}

// Host calls of one kind after each of a run of process_block calls.
std::vector<int> sleeps_after_each(Rig& rig, std::initializer_list<int32_t> blocks)
{
    // The counts are running totals, not requests per block: {0, 0, 0, 1, 2} means one request in
    // the fourth block and another in the fifth. The blocks follow one another from offset 0, so
    // the rig's buffers must hold their sum.
    std::vector<int> counts;
    int32_t offset = 0;
    for (int32_t n : blocks) {
        rig.m.process_block(offset, n);
        offset += n;
        counts.push_back(rig.log.count(HOST_SLEEP));
    }
    return counts;
}


VELTRANE_VARIANT_SUITE(Sleep);

TYPED_TEST(Sleep, CountdownOfOneBlockSize)
{
    {
        Rig rig(44100.0f, 2048);
        rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
        EXPECT_EQ(rig.m.m_sleep_countdown, 1024);
        // The countdown goes 1024, 768, 512, 256, 0. It asks on reaching 0 and again at -256, so a
        // host that keeps calling is asked after each further block.
        EXPECT_EQ(sleeps_after_each(rig, {256, 256, 256, 256, 256}),
                  (std::vector<int>{0, 0, 0, 1, 2}));
        EXPECT_EQ(rig.m.m_sleep_countdown, -256);
        const HostCall& call = rig.log.calls.back();
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.pointer, 0);
        EXPECT_EQ(call.fvalue, 0.0f);
    }
    {
        Rig rig(44100.0f, 2048);
        // Must come before the update, since the update is what loads the countdown from the block
        // size.
        rig.m.store_block_size(257);
        rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
        EXPECT_EQ(sleeps_after_each(rig, {256, 1}), (std::vector<int>{0, 1}))
            << "countdown 1 does not ask, 0 does";
    }
    {
        Rig rig(44100.0f, 2048);
        rig.m.pin_at(pin::input).apply_update(STATUS_STREAMING, 0);
        // These 1536 frames exceed the countdown of 1024; an idle module would have asked in the
        // last three blocks.
        EXPECT_EQ(sleeps_after_each(rig, {256, 256, 256, 256, 256, 256}),
                  (std::vector<int>{0, 0, 0, 0, 0, 0}))
            << "a streaming input never sleeps";
    }
}

// A host that keeps calling long after the request: the count stays at its
// most negative value instead of wrapping round to a positive one.
TYPED_TEST(Sleep, CountdownHoldsAtItsMostNegativeValue)
{
    Rig rig(44100.0f, 512);
    rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
    // Set after the update, which would otherwise reload it. Taking 256 away would land 156 below
    // the smallest int32_t, so the count has to stop there, and both calls must still ask.
    rig.m.m_sleep_countdown = INT32_MIN + 100;
    EXPECT_EQ(sleeps_after_each(rig, {256, 256}), (std::vector<int>{1, 2}));
    EXPECT_EQ(rig.m.m_sleep_countdown, INT32_MIN);
}

TYPED_TEST(Sleep, AQueuedEventHoldsTheRequestBack)
{
    {
        Rig rig(44100.0f, 2048);
        rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
        // Due long after the 1280 frames run here, so it is still queued when the countdown runs
        // out in the fourth block, and its presence alone suppresses the request.
        const HostEvent far = support::pin_update(100000, pin::gain, STATUS_ONE_OFF, 0);
        rig.m.queue_event(&far);
        EXPECT_EQ(sleeps_after_each(rig, {256, 256, 256, 256, 256}),
                  (std::vector<int>{0, 0, 0, 0, 0}));
    }
    {
        // An event due where the fourth sub-block ends is still queued at its end;
        // its delivery at the start of the fifth call restarts the countdown.
        Rig rig(44100.0f, 4096);
        rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
        const HostEvent at_end = support::pin_update(1024, pin::filter_type, STATUS_ONE_OFF, 2);
        rig.m.queue_event(&at_end);
        // The countdown reaches 0 in the fourth block but the event is still waiting. Delivered at
        // frame 1024, it reloads 1024, which lasts through blocks five to eight.
        EXPECT_EQ(sleeps_after_each(rig, {256, 256, 256, 256, 256, 256, 256, 256}),
                  (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(rig.m.m_filter_type, 2);
    }
    {
        // A type change inside a sub-block restarts the countdown at its frame.
        Rig rig(44100.0f, 4096);
        rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
        const HostEvent mid = support::pin_update(512 + 100, pin::filter_type, STATUS_ONE_OFF, 1);
        rig.m.queue_event(&mid);
        // 1024 frames after frame 612 end inside the seventh sub-block (1536-1792).
        EXPECT_EQ(sleeps_after_each(rig, {256, 256, 256, 256, 256, 256, 256}),
                  (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
    }
}

// A host that answers the sleep request by queueing a wake-up at the clock the
// module runs at, and one that answers a status report with another update at
// the reported clock: both are delivered without stopping the host, the
// wake-up at the start of the next call, the update at once.
TYPED_TEST(Sleep, AHostThatAnswersWithAnEventFromInsideTheCall)
{
    Rig rig(44100.0f, 2048, 700);
    rig.m.store_block_size(256);
    rig.m.pin_at(pin::gain).apply_update(STATUS_ONE_OFF, 0);
    bool answered = false;
    rig.log.on_call = [&](const HostCall& call) {
        // Only the first sleep request is answered; status reports pass through here too and are
        // ignored.
        if (call.opcode != HOST_SLEEP || answered)
            return;
        answered = true;
        HostEvent wake = support::pin_update(rig.m.SampleClock(), pin::input, STATUS_STREAMING, 0);
        support::queue_event(call.record, wake);
    };
    // With a block size of 256 the first call already asks. The total stays at 1 after the second
    // because the wake-up makes the input stream before those frames run.
    EXPECT_EQ(sleeps_after_each(rig, {256, 256}), (std::vector<int>{1, 1}));
    EXPECT_EQ(rig.m.pin_at(pin::input).status(), STATUS_STREAMING) << "woken at the second call";
    EXPECT_EQ(rig.m.routine(), as_sample_routine(&Module::process_economy_plain));
    ASSERT_EQ(rig.log.count(HOST_PIN_STATUS), 2);  // the gain update first, then the wake-up
    EXPECT_EQ(rig.log.calls.back().pointer, 700 + 256) << "delivered before the second call's frames";

    Rig status(44100.0f, 2048, 100);
    int reports = 0;
    status.log.on_call = [&](const HostCall& call) {
        // The short circuit means only status reports are counted, and only the first is answered.
        // Answering each one would queue a further update at the same clock every time, and
        // delivery would not end.
        if (call.opcode != HOST_PIN_STATUS || ++reports != 1)
            return;
        HostEvent more = support::pin_update(static_cast<uint32_t>(call.pointer), pin::filter_type, STATUS_ONE_OFF, 1);
        support::queue_event(call.record, more);
    };
    // The clock starts at 100, so this falls 50 frames into the call. The answer carries the same
    // stamp, 150, and has to be picked up before the remaining frames, which is why both reports
    // show clock 150 and the queue ends empty.
    const HostEvent gain = support::pin_update(150, pin::gain, STATUS_STREAMING, 0);
    status.m.queue_event(&gain);
    status.m.process_block(0, 256);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(status.m.m_filter_type, 1);
    EXPECT_EQ(status.log.calls.back().pointer, 150);
    EXPECT_TRUE(status.m.queue_empty());
}

}  // namespace
}  // namespace veltrane::test

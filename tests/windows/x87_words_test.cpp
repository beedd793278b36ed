// The x87 control word and MXCSR a host has in force, against what the module
// does with them: the regimes it computes under are derived from the calling
// thread's words at the start of each stretch of work, and after every call the
// thread finds its own words again (control part: precision, rounding, flush to
// zero, denormals as zero, exception masks; the sticky flags are not state a
// caller keeps). Through the DLL, and through the same code linked into this
// program, whose scopes can be driven directly; and with an instance opened on
// one thread and run on another whose words differ.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dll.h"
#include "filter/module/entry.h"
#include "filter/shared/fp_control.h"
#include "host/instance.h"
#include "tests/support/layout_of.h"

namespace {

using windows_test::Dll;
using host_fp::mxcsr_control;
using test_support::layout_of;
using test_support::PinLayout;

// The state a host may have in force when it calls the module: its x87 word
// and its MXCSR. Most set both units alike, as the C runtime's _controlfp does.
struct HostWord {
    uint16_t word;
    uint32_t mxcsr;
    const char* what;
};

const HostWord host_words[] = {
    {0x037F, 0x1F80, "64-bit extended, all masked (MinGW programs)"},
    {0x027F, 0x1F80, "53-bit double, all masked (MSVC programs)"},
    {0x007F, 0x1F80, "24-bit single, all masked"},
    {0x0372, 0x1900, "64-bit, invalid, zero divide and overflow unmasked in both units"},
    {0x0260, 0x0000, "53-bit, every exception unmasked in both units"},
    {0x077F, 0x3F80, "64-bit, rounding down in both units"},
    {0x0B7F, 0x5F80, "64-bit, rounding up in both units"},
    {0x0F7F, 0x7F80, "64-bit, rounding toward zero in both units"},
    {0x077F, 0x1F80, "64-bit, rounding down on the x87 unit only"},
    {0x037F, 0x9FC0, "64-bit; SSE flushing to zero, denormals as zero"},
    // What audio threads carry.
    {0x0C7F, 0xFFC0, "24-bit, toward zero in both units; SSE flushing to zero, DAZ"},
    {0x0F7F, 0x9FC0, "64-bit, toward zero on the x87 unit only; SSE flushing to zero, DAZ"},
};

void PrintTo(const HostWord& w, std::ostream* os) { *os << w.what; }

using host_fp::describe;
using host_fp::Words;
using host_fp::words_now;

Words words_of(const HostWord& w) { return {w.word, mxcsr_control(w.mxcsr)}; }

// Sets the host's state, clearing the flags first so that nothing traps.
void set_host(const HostWord& w) { host_fp::load_words({w.word, w.mxcsr}); }

// Back to a state under which the test's own arithmetic may run: the defaults,
// round to nearest with all exceptions masked.
void set_test_state() { host_fp::load_words(host_fp::default_words); }

std::string row_name(const HostWord& w)
{
    char name[32];
    std::snprintf(name, sizeof name, "word_%04X_mxcsr_%04X", static_cast<unsigned>(w.word),
                  static_cast<unsigned>(w.mxcsr));
    return name;
}

class HostWords : public testing::TestWithParam<HostWord> {
protected:
    host_fp::FpGuard m_guard;
};

INSTANTIATE_TEST_SUITE_P(Rows, HostWords, testing::ValuesIn(host_words),
                         [](const testing::TestParamInfo<HostWord>& info) {
                             return row_name(info.param);
                         });

// The scopes of the linked code, driven directly. A call masks every exception
// and gives MXCSR the x87 word's rounding; coefficient work inside it rounds
// toward zero, derived from the words in force then; each puts back what it
// found.
TEST_P(HostWords, ScopesDeriveTheirRegimeFromTheWordsInForceAndPutThemBack)
{
    namespace fp = veltrane::fp_control;
    const HostWord& host = GetParam();
    Words in_call{}, in_design{}, after_design{}, after_call{};
    set_host(host);
    {
        fp::MaskedScope call;
        in_call = words_now();
        {
            fp::TruncatingScope design;
            in_design = words_now();
        }
        after_design = words_now();
    }
    after_call = words_now();

    set_host(host);
    const fp::ControlWords stored = fp::load_truncating();
    const Words loaded = words_now();
    fp::load(stored);
    const Words reloaded = words_now();
    set_test_state();

    const Words due_call{static_cast<uint16_t>(host.word | 0x003F),
                         mxcsr_control((host.mxcsr & ~host_fp::mxcsr_rounding_field) | 0x1F80u |
                                       host_fp::mxcsr_rounding_of(host.word))};
    const Words due_design{static_cast<uint16_t>(host.word | 0x0C3F), due_call.mxcsr | 0x6000u};
    EXPECT_EQ(describe(in_call), describe(due_call)) << "inside the call's scope";
    EXPECT_EQ(describe(in_design), describe(due_design)) << "inside coefficient work";
    EXPECT_EQ(describe(after_design), describe(due_call)) << "after coefficient work";
    EXPECT_EQ(describe(after_call), describe(words_of(host))) << "after the call's scope";

    EXPECT_EQ(describe({stored.x87, mxcsr_control(stored.mxcsr)}), describe(words_of(host)))
        << "what load_truncating stored";
    EXPECT_EQ(describe(loaded), describe({static_cast<uint16_t>(host.word | 0x0C3F),
                                          mxcsr_control(host.mxcsr | 0x6000u | 0x1F80u)}))
        << "what load_truncating loaded";
    EXPECT_EQ(describe(reloaded), describe(words_of(host))) << "after load";
}

// The module file a test drives, or the same code linked into this program.
struct Entry {
    const char* name;
    ModuleEntry entry;
};

std::vector<Entry> entries()
{
    return {{"the DLL", Dll::entry()}, {"the linked code", &veltrane::create_instance}};
}

// Every control call a host makes around a run, each with the host's words in
// force: after each the words are exactly the host's.
TEST_P(HostWords, MainDispatcherOpenAndCloseLeaveTheHostWords)
{
    const HostWord& host = GetParam();
    for (const Entry& e : entries()) {
        ASSERT_NE(e.entry, nullptr) << e.name;
        const char* steps[] = {"main", "sample rate and block size", "open and pin descriptions",
                               "close"};
        Words after[std::size(steps)]{};
        set_host(host);
        {
            host::Instance instance(e.entry);
            after[0] = words_now();
            const bool created = instance.valid();
            if (created) {
                instance.set_sample_rate(48000.0f);
                instance.set_block_size(256);
                after[1] = words_now();
                instance.open();
                after[2] = words_now();
                instance.close();
                after[3] = words_now();
            }
            set_test_state();
            ASSERT_TRUE(created) << e.name;
        }
        for (size_t i = 0; i < std::size(steps); ++i)
            EXPECT_EQ(describe(after[i]), describe(words_of(host)))
                << "after " << steps[i] << " through " << e.name;
    }
}

// One setting of the three list pins, and whether an input streams.
struct Routine {
    int32_t quality, filter_type, input_mode;
    bool streaming;
    const char* name;
};

const Routine routines[] = {
    {0, 0, 0, true, "economy_plain"},  {0, 4, 1, true, "economy_volts"},
    {0, 7, 0, true, "economy_custom"}, {1, 5, 0, true, "fast_plain"},
    {1, 6, 1, true, "fast_volts"},     {1, 7, 1, true, "fast_custom"},
    {1, 2, 0, false, "with_sleep_fast_plain"}, {0, 3, 1, false, "with_sleep_economy_volts"},
};

void PrintTo(const Routine& r, std::ostream* os) { *os << r.name; }

// The controls move at every frame of the first half and stand still in the
// second: the Fast routines design at every frame and the Economy ones at
// every call there, and neither designs once the controls have settled.
constexpr int32_t frames = 2048;
constexpr int32_t moving_frames = 1024;

// Calls of varied sizes; some with an event queued just before them, which
// splits the call ("Bandwidth" starts streaming; "Filter Type" is set again
// to the routine's filter type).
enum class Event { none, bandwidth_streams, filter_type };
struct Call {
    int32_t frames;
    Event event;
    int32_t event_delay;
};

constexpr Event none = Event::none;
const Call calls[] = {{1, none, 0},   {63, none, 0},  {128, none, 0},
                      {200, Event::bandwidth_streams, 50},
                      {56, none, 0},  {320, Event::filter_type, 7},
                      {256, none, 0}, {256, none, 0}, {100, none, 0},
                      {412, none, 0}, {256, none, 0}};

void fill_buffers(host::Instance& in, const Routine& r)
{
    const PinLayout pins = layout_of(in);
    float* const input = in.buffer(pins.input);
    float* control[PinLayout::control_count];
    for (int c = 0; c < PinLayout::control_count; ++c)
        control[c] = in.buffer(pins.controls[c]);
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t m = n < moving_frames ? n : moving_frames - 1;
        const float t = static_cast<float>(m) / moving_frames;
        input[n] = (n % 7 == 0) ? 0.5f : -0.25f;
        control[PinLayout::center_freq][n] = r.input_mode == 1 ? 0.3f + 0.4f * t : 50.0f + 200.0f * t;
        control[PinLayout::bandwidth][n] = r.input_mode == 1 ? 0.5f + 0.2f * t : 0.05f + 0.2f * t;
        control[PinLayout::gain][n] = r.input_mode == 1 ? 0.4f + 0.2f * t : -1.0f + 2.0f * t;
        // Custom: a stable low-pass that moves slowly.
        control[PinLayout::a0][n] = 0.01f + 0.001f * t;
        control[PinLayout::a1][n] = 0.02f;
        control[PinLayout::a2][n] = 0.01f;
        control[PinLayout::b1][n] = -0.15f;
        control[PinLayout::b2][n] = 0.06f;
    }
}

// An instance created and opened on the calling thread under the defaults.
std::unique_ptr<host::Instance> open_under_defaults(ModuleEntry entry)
{
    set_test_state();
    auto in = std::make_unique<host::Instance>(entry, frames);
    in->set_block_size(256);
    in->open();
    return in;
}

// What a run gave: the output, and every host call after which the thread's
// words were not the host's.
struct Outcome {
    std::vector<float> output;
    std::vector<std::string> changed;
};

// Sets the routine's pins and runs all of `calls` with `host` in force on the
// calling thread, the pin updates and events included; the test's state again
// afterwards. Nothing between the calls computes in floating point: a host's
// word may unmask every exception.
Outcome run_calls(host::Instance& in, const Routine& r, const HostWord& host)
{
    set_test_state();
    fill_buffers(in, r);
    const PinLayout pins = layout_of(in);  // before the host's words: it allocates
    const int32_t type_pin = pins.lists[PinLayout::filter_type];
    const int32_t bandwidth_pin = pins.controls[PinLayout::bandwidth];
    Words after_setup{}, after_event[std::size(calls)]{}, after_call[std::size(calls)]{};
    set_host(host);
    in.queue_pin_update(0, pins.lists[PinLayout::quality], STATUS_ONE_OFF, r.quality);
    in.queue_pin_update(0, type_pin, STATUS_ONE_OFF, r.filter_type);
    in.queue_pin_update(0, pins.lists[PinLayout::input_mode], STATUS_ONE_OFF, r.input_mode);
    in.queue_pin_update(0, pins.controls[PinLayout::center_freq], r.streaming ? STATUS_STREAMING : STATUS_ONE_OFF,
                        0);
    after_setup = words_now();
    int32_t offset = 0;
    for (size_t i = 0; i < std::size(calls); ++i) {
        const Call& c = calls[i];
        if (c.event == Event::bandwidth_streams)
            in.queue_pin_update(in.host_clock + c.event_delay, bandwidth_pin, STATUS_STREAMING, 0);
        else if (c.event == Event::filter_type)
            in.queue_pin_update(in.host_clock + c.event_delay, type_pin, STATUS_ONE_OFF, r.filter_type);
        after_event[i] = words_now();
        in.process(offset, c.frames);
        after_call[i] = words_now();
        offset += c.frames;
    }
    set_test_state();

    Outcome run;
    const Words due = words_of(host);
    if (after_setup != due)
        run.changed.push_back("the pin updates (" + describe(after_setup) + ")");
    offset = 0;
    for (size_t i = 0; i < std::size(calls); ++i) {
        const std::string call = "the call of " + std::to_string(calls[i].frames) +
                                 " frames at frame " + std::to_string(offset);
        if (after_event[i] != due)
            run.changed.push_back("the event before " + call + " (" + describe(after_event[i]) +
                                  ")");
        if (after_call[i] != due)
            run.changed.push_back(call + " (" + describe(after_call[i]) + ")");
        offset += calls[i].frames;
    }
    run.output.assign(in.buffer(pins.output), in.buffer(pins.output) + frames);
    return run;
}

// The first few of `lines`, one a line, and how many more there are.
std::string joined(const std::vector<std::string>& lines)
{
    constexpr size_t shown = 4;
    std::string text;
    for (size_t i = 0; i < lines.size() && i < shown; ++i)
        text += "\n  " + lines[i];
    if (lines.size() > shown)
        text += "\n  and " + std::to_string(lines.size() - shown) + " more";
    return text;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The words that decide the output: the rounding (the x87 word's, which both
// units follow), flush to zero and denormals as zero. Precision and exception
// masks decide nothing: the arithmetic is on the SSE unit, with every
// exception masked.
uint32_t output_key(const HostWord& w) { return (w.word & 0x0C00u) | (w.mxcsr & 0x8040u); }

class Routines : public testing::TestWithParam<Routine> {
protected:
    host_fp::FpGuard m_guard;
};

INSTANTIATE_TEST_SUITE_P(All, Routines, testing::ValuesIn(routines),
                         [](const testing::TestParamInfo<Routine>& info) {
                             return std::string(info.param.name);
                         });

// Opened under the defaults and run under each host's words: after every call
// the host's words are in force, and the output is the same bit for bit for
// every row whose words decide the output alike (24-, 53- and 64-bit precision;
// x87-only rounding and the same rounding in both units; exceptions masked and
// unmasked).
TEST_P(Routines, LeaveTheHostWordsAndFollowOnlyTheirRounding)
{
    const Routine& r = GetParam();
    for (const Entry& e : entries()) {
        ASSERT_NE(e.entry, nullptr) << e.name;
        std::vector<std::vector<float>> outputs;
        for (const HostWord& host : host_words) {
            auto in = open_under_defaults(e.entry);
            Outcome run = run_calls(*in, r, host);
            EXPECT_TRUE(run.changed.empty())
                << e.name << ", " << host.what << ": the words changed after"
                << joined(run.changed);
            for (int32_t n = 0; n < frames; ++n)
                ASSERT_EQ(run.output[n], run.output[n])
                    << e.name << ", " << host.what << ": NaN output at frame " << n;
            for (size_t j = 0; j < outputs.size(); ++j) {
                if (output_key(host_words[j]) == output_key(host)) {
                    EXPECT_TRUE(same_bits(run.output, outputs[j]))
                        << e.name << ": the output under " << host.what
                        << " differs from that under " << host_words[j].what;
                    break;
                }
            }
            outputs.push_back(std::move(run.output));
        }
    }
}

// The DLL opened on this thread under the defaults and run on another thread
// under that thread's words: its words are its own after every call, and the
// output is that of one thread that opens under the defaults and then runs
// under those words.
TEST(DllThreads, AnInstanceOpenedHereRunsOnAnotherThreadUnderThatThreadsWords)
{
    host_fp::FpGuard guard;
    const ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    for (const Routine& r : routines) {
        for (const HostWord& audio : host_words) {
            Outcome one_thread;
            {
                auto in = open_under_defaults(entry);
                one_thread = run_calls(*in, r, audio);
            }
            Outcome threaded;
            {
                auto in = open_under_defaults(entry);
                std::thread audio_thread([&] { threaded = run_calls(*in, r, audio); });
                audio_thread.join();
            }
            EXPECT_TRUE(threaded.changed.empty())
                << r.name << ", " << audio.what << ": the audio thread's words changed after"
                << joined(threaded.changed);
            EXPECT_TRUE(same_bits(threaded.output, one_thread.output))
                << r.name << ", " << audio.what << ": output differs from one thread's";
        }
    }
}

}  // namespace

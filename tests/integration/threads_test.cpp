// Both module files in a host that opens instances on one thread and runs
// them on another, while it opens, runs and closes other instances: the
// processing thread's floating-point words are its own after every call, and
// nothing another instance's open does reaches a running instance's output.
//
// The concurrency cases also run in the ThreadSanitizer build (preset tsan),
// which reports any memory an open writes while another instance reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/instance.h"
#include "host/module_file.h"
#include "tests/support/layout_of.h"
#if defined(__x86_64__) || defined(__i386__)
#include "tests/support/host_fp.h"
#endif

namespace integration {
namespace {

using test_support::layout_of;
using test_support::PinLayout;

constexpr int32_t buffer_frames = 4096;
constexpr int32_t block_frames = 256;

// The two module files, loaded once for the whole program as a host loads
// them, and their pins, found by name (both describe the same pins:
// exact_module_test).
struct Files {
    std::unique_ptr<host::ModuleFile> veltrane, exact;
    std::string error;
    PinLayout pins;
};

Files& files()
{
    static Files loaded = [] {
        Files f;
        f.veltrane = host::ModuleFile::open(VELTRANE_MODULE_FILE, f.error);
        if (f.veltrane != nullptr)
            f.exact = host::ModuleFile::open(VELTRANE_EXACT_MODULE_FILE, f.error);
        if (f.veltrane != nullptr)
            f.pins = layout_of(host::Instance(f.veltrane->entry()));
        return f;
    }();
    return loaded;
}

int32_t control_pin(PinLayout::Control c) { return files().pins.controls[c]; }
int32_t list_pin(PinLayout::List l) { return files().pins.lists[l]; }
int32_t output_pin() { return files().pins.output; }

// What an instance is set to, and how its controls move.
struct Patch {
    const char* name;
    bool exact;       // Veltrane Exact's file, else Veltrane's
    int32_t quality;  // 0 Economy, 1 Fast Modulation
    int32_t mode;     // 0 Hz/Octave/dB, 1 0 - 10 volts
    int32_t type;     // Filter Type item
};

void PrintTo(const Patch& p, std::ostream* os) { *os << p.name; }

ModuleEntry entry_of(const Patch& p)
{
    return p.exact ? files().exact->entry() : files().veltrane->entry();
}

// Noise in, and a centre frequency that moves at every frame. In 0 - 10 volts
// it sweeps 9.5 V to 11.5 V (9.7 kHz to 39.8 kHz asked), across 0.99 x the
// Nyquist frequency of every rate used here, so the pitch cap shapes the output.
void fill_buffers(host::Instance& in, const Patch& p)
{
    uint32_t state = 12345;
    for (int32_t i = 0; i < buffer_frames; ++i) {
        state = state * 1664525u + 1013904223u;
        in.buffer(files().pins.input)[i] = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
                                  static_cast<float>(1 << 24);
        const float sweep = static_cast<float>(i % 1024) / 1024.0f;
        in.buffer(control_pin(PinLayout::center_freq))[i] =
            p.mode == 1 ? 0.95f + 0.2f * sweep : 50.0f + 1950.0f * sweep;
        in.buffer(control_pin(PinLayout::bandwidth))[i] = p.mode == 1 ? 0.7f : 0.1f;
        in.buffer(control_pin(PinLayout::gain))[i] = p.mode == 1 ? 0.6f : 0.6f;
    }
}

// Creates and opens an instance at `rate`, sets the patch and fills its buffers.
std::unique_ptr<host::Instance> open_instance(const Patch& p, float rate)
{
    auto in = std::make_unique<host::Instance>(entry_of(p));
    in->set_sample_rate(rate);
    in->set_block_size(block_frames);
    in->open();
    return in;
}

void queue_settings(host::Instance& in, const Patch& p)
{
    in.queue_pin_update(in.host_clock, list_pin(PinLayout::filter_type), STATUS_ONE_OFF, p.type);
    in.queue_pin_update(in.host_clock, list_pin(PinLayout::input_mode), STATUS_ONE_OFF, p.mode);
    in.queue_pin_update(in.host_clock, list_pin(PinLayout::quality), STATUS_ONE_OFF, p.quality);
    in.queue_pin_update(in.host_clock, control_pin(PinLayout::center_freq), STATUS_STREAMING, 0);
}

void configure(host::Instance& in, const Patch& p)
{
    queue_settings(in, p);
    fill_buffers(in, p);
}

// Runs `calls` processing calls of block_frames frames, the buffer offset
// cycling through the buffers, and appends every call's output to `out`.
void process(host::Instance& in, int32_t calls, std::vector<float>& out)
{
    for (int32_t c = 0; c < calls; ++c) {
        const int32_t offset = (c * block_frames) % buffer_frames;
        in.process(offset, block_frames);
        const float* o = in.buffer(output_pin()) + offset;
        out.insert(out.end(), o, o + block_frames);
    }
}

// Bit for bit, NaNs as NaNs; the first difference, or -1.
int64_t first_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != a[i] && b[i] != b[i])
            continue;
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// The output of an instance that runs alone, opened and run on one thread.
std::vector<float> run_alone(const Patch& p, float rate, int32_t calls)
{
    std::vector<float> out;
    auto in = open_instance(p, rate);
    configure(*in, p);
    process(*in, calls, out);
    return out;
}

const Patch patches[] = {
    {"Veltrane_Economy_Plain_LP", false, 0, 0, 0},
    {"Veltrane_Economy_Volts_LP", false, 0, 1, 0},
    {"Veltrane_Fast_Plain_LowShelf", false, 1, 0, 5},
    {"Veltrane_Fast_Volts_BP", false, 1, 1, 2},
    {"Exact_Economy_Volts_LP", true, 0, 1, 0},
    {"Exact_Fast_Plain_LowShelf", true, 1, 0, 5},
    {"Exact_Fast_Volts_BP", true, 1, 1, 2},
};

class Threads : public testing::TestWithParam<Patch> {
protected:
    void SetUp() override
    {
        ASSERT_NE(files().veltrane, nullptr) << files().error;
        ASSERT_NE(files().exact, nullptr) << files().error;
    }
};

INSTANTIATE_TEST_SUITE_P(Patches, Threads, testing::ValuesIn(patches),
                         [](const testing::TestParamInfo<Patch>& info) { return info.param.name; });

// Opens at other rates between two stretches of a running instance change
// nothing of its output: the pitch cap is the instance's own.
TEST_P(Threads, AnOpenAtAnotherRateChangesNothingOfARunningInstance)
{
    const Patch& p = GetParam();
    const std::vector<float> alone = run_alone(p, 44100.0f, 32);
    for (float other_rate : {96000.0f, 22050.0f, 44100.0f}) {
        std::vector<float> out;
        auto running = open_instance(p, 44100.0f);
        configure(*running, p);
        process(*running, 16, out);
        {
            auto other = open_instance(p, other_rate);
            configure(*other, p);
            std::vector<float> discard;
            process(*other, 2, discard);
        }
        process(*running, 16, out);
        EXPECT_EQ(first_difference(out, alone), -1) << "another instance opened at " << other_rate;
    }
}

// One instance runs on its own thread while the test's thread creates, opens
// at two rates, runs and closes other instances as fast as it can.
TEST_P(Threads, OpensAndClosesElsewhereChangeNothingOfARunningInstance)
{
    const Patch& p = GetParam();
    constexpr int32_t calls = 96;
    const std::vector<float> alone = run_alone(p, 44100.0f, calls);

    auto running = open_instance(p, 44100.0f);
    configure(*running, p);
    std::atomic<bool> started{false}, done{false};
    std::vector<float> out;
    std::thread audio([&] {
        started = true;
        process(*running, calls, out);
        done = true;
    });
    while (!started)
        std::this_thread::yield();
    int32_t opened = 0;
    // At least a few opens, whatever the scheduling, then as many as fit.
    for (; opened < 4 || !done; ++opened) {
        auto other = open_instance(p, opened % 2 == 0 ? 96000.0f : 44100.0f);
        configure(*other, p);
        std::vector<float> discard;
        process(*other, 1, discard);
    }
    audio.join();
    EXPECT_EQ(first_difference(out, alone), -1) << opened << " instances opened meanwhile";
}

#if defined(__x86_64__) || defined(__i386__)

using host_fp::describe;
using host_fp::load_words;
using host_fp::Words;
using host_fp::words_now;

constexpr Words opener_words = host_fp::default_words;

// Runs the patch's processing calls with `audio` in force, recording every
// call after which the thread's words were not `audio`. The host's dispatcher
// calls (the patch's events) run on this thread too.
void process_under(host::Instance& in, const Patch& p, const Words& audio, int32_t calls,
                   std::vector<float>& out, std::vector<std::string>& changed)
{
    const Words before = words_now();
    std::vector<float> rows;
    rows.reserve(static_cast<size_t>(calls) * block_frames);
    fill_buffers(in, p);  // the test's own arithmetic, before any exception is unmasked
    load_words(audio);
    queue_settings(in, p);
    Words after_configure = words_now();
    std::vector<Words> after(static_cast<size_t>(calls));
    for (int32_t c = 0; c < calls; ++c) {
        const int32_t offset = (c * block_frames) % buffer_frames;
        in.process(offset, block_frames);
        after[static_cast<size_t>(c)] = words_now();
        const float* o = in.buffer(output_pin()) + offset;
        rows.insert(rows.end(), o, o + block_frames);
    }
    load_words(before);
    if (!(after_configure == audio))
        changed.push_back("the pin updates");
    for (int32_t c = 0; c < calls; ++c)
        if (!(after[static_cast<size_t>(c)] == audio))
            changed.push_back("processing call " + std::to_string(c));
    out.insert(out.end(), rows.begin(), rows.end());
}

// Opened on the test's thread with the default words, run on an audio thread
// with its own: the audio thread's words are its own after every call, the
// opener's after open and close, and the output is that of one thread that
// opens under the opener's words and then runs under the audio thread's.
TEST_P(Threads, EachThreadKeepsItsOwnFloatingPointWords)
{
    const Patch& p = GetParam();
    constexpr int32_t calls = 8;
    for (const host_fp::NamedWords& audio : host_fp::thread_words) {
        std::vector<float> reference, threaded;
        std::vector<std::string> changed_reference, changed;
        std::thread one([&] {
            load_words(opener_words);
            auto in = open_instance(p, 44100.0f);
            process_under(*in, p, audio.words, calls, reference, changed_reference);
        });
        one.join();

        host_fp::FpGuard guard;
        load_words(opener_words);
        auto in = open_instance(p, 44100.0f);
        const Words after_open = words_now();
        std::thread audio_thread(
            [&] { process_under(*in, p, audio.words, calls, threaded, changed); });
        audio_thread.join();
        in.reset();  // OP_CLOSE on the opener's thread
        const Words after_close = words_now();
        load_words(opener_words);

        EXPECT_EQ(describe(after_open), describe(opener_words)) << "after open; " << audio.what;
        EXPECT_EQ(describe(after_close), describe(opener_words)) << "after close; " << audio.what;
        EXPECT_TRUE(changed.empty()) << audio.what << ": words changed by " << changed.front()
                                     << " and " << changed.size() - 1 << " more";
        EXPECT_TRUE(changed_reference.empty()) << audio.what << ", one thread";
        EXPECT_EQ(first_difference(threaded, reference), -1) << audio.what;
    }
}

#endif

}  // namespace
}  // namespace integration

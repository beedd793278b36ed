// A driver of several channels through the module file's `main_channels`
// against lone drivers, one a channel, bit for bit: settings of every
// routine, a CV stream and a stream of pin samples, the bypass, runs longer
// than a piece; and a module file without that entry (as older builds and
// other modules are), which the channel set runs one instance a channel with
// the same output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/channel_set.h"
#include "host/driver.h"
#include "host/flavours.h"
#include "host/module_file.h"
#include "parameter_index.h"

namespace {

#if defined(VELTRANE_MODULE_FILE_HAS_NO_CHANNELS_ENTRY)
// The Windows DLL exports `main` alone: the channel sets run it one instance a
// channel (the channel set tests run them so).
TEST(ChannelsDriver, TheModuleFilesHaveNoChannelsEntry)
{
    for (const char* path : {VELTRANE_MODULE_FILE, VELTRANE_EXACT_MODULE_FILE}) {
        std::string error;
        // A missing channels entry is no failure to open: the file must open with a non-null
        // handle, and only then is its entry expected to be null.
        auto file = host::ModuleFile::open(path, error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(file->channels_entry(), nullptr) << path;
    }
}
#else
using host::PinLayout;

constexpr double rate = 44100.0;

// Repeatable noise: the same seed gives the same samples, so two drivers can be fed identical
// input without sharing a buffer. The unsigned multiply and add wrap modulo 2^32. The top 24 bits
// of the state fit a float exactly and map to -1 up to just below 1: seed 1 steps to 1015568748,
// which shifts to 3967065 and gives about -0.527.
std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> out(frames);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return out;
}

// One row of the table below. The numbers go to the driver as they stand, with no conversion by
// mode: the frequency is 800.0 in a row of mode 0 and 5.0 in one of mode 1.
struct Setting {
    const char* name;
    int32_t type, mode, quality;
    double freq, bandwidth, gain;  // volts
    bool cv, sweep;                // a CV stream on the frequency; a stream of its pin samples
};

const Setting settings[] = {
    {"economy plain low-pass", 0, 0, 0, 800.0, 1.0, 0.0, false, false},
    {"economy volts peak, CV", 4, 1, 0, 5.0, 6.0, 7.0, true, false},
    {"fast plain band-pass, swept", 2, 0, 1, 0.0, 0.5, 0.0, false, true},
    {"fast volts low shelf, CV", 5, 1, 1, 4.5, 5.0, 8.0, true, false},
    {"fast custom", 7, 0, 1, 0.0, 0.0, 0.0, false, false},
};

// Tells a driver the whole setting. The driver of several channels and the lone ones both go
// through here, so they get the same calls in the same order and can differ only in how they run.
// `cv` and `sweep` must point at the first frame of the coming run.
void tell(host::Driver& d, const Setting& s, const float* cv, const float* sweep)
{
    d.set_item(PinLayout::filter_type, s.type);
    d.set_item(PinLayout::input_mode, s.mode);
    d.set_item(PinLayout::quality, s.quality);
    d.set_control(PinLayout::center_freq, s.freq);
    d.set_control(PinLayout::bandwidth, s.bandwidth);
    d.set_control(PinLayout::gain, s.gain);
    // These five values are the same for every row, so the custom row needs no fields of its own.
    d.set_control(PinLayout::a0, 0.02);
    d.set_control(PinLayout::a1, 0.04);
    d.set_control(PinLayout::a2, 0.02);
    d.set_control(PinLayout::b1, -1.56);
    d.set_control(PinLayout::b2, 0.64);
    if (s.cv)
        d.connect_cv(PinLayout::center_freq, cv);
    if (s.sweep)
        d.stream_pin_samples(PinLayout::center_freq, sweep);
}

TEST(ChannelsDriver, EachChannelIsALoneDriver)
{
    for (const char* path : {VELTRANE_MODULE_FILE, VELTRANE_EXACT_MODULE_FILE}) {
        std::string error;
        auto file = host::ModuleFile::open(path, error);
        ASSERT_NE(file, nullptr) << error;
        ASSERT_NE(file->channels_entry(), nullptr) << path;
        for (const Setting& s : settings) {
            for (int32_t channels : {2, 3, 9}) {
                SCOPED_TRACE(std::string(path) + ", " + s.name + ", " + std::to_string(channels) + " channels");
                // Runs of 700 frames (bypassed in the second), 1, and 5000 (more than a piece).
                const uint32_t runs[] = {700, 700, 1, 5000};
                size_t total = 0;
                for (uint32_t r : runs)
                    total += r;
                // The streams cover all the runs end to end, 700 + 700 + 1 + 5000 = 6401 frames,
                // and each run reads its own stretch.
                std::vector<float> cv(total), sweep(total);
                for (size_t n = 0; n < total; ++n) {
                    // The periods of 97 and 500 frames do not divide the run lengths, so a stream
                    // left at an earlier run's start shows up. At frame 700, where the second run
                    // begins, the volts CV is 21 * 0.01 = 0.21 and the sweep is (20 + 200) / 10 =
                    // 22, against 0 and 2 at frame 0.
                    cv[n] = static_cast<float>(n % 97) * (s.mode == 1 ? 0.01f : 3.0f);
                    sweep[n] = static_cast<float>(20.0 + static_cast<double>(n % 500)) / 10.0f;
                }
                auto all = host::Driver::create_channels(file->channels_entry(), channels, rate, error);
                ASSERT_NE(all, nullptr) << error;
                EXPECT_EQ(all->channels(), channels);
                std::vector<std::vector<float>> in, out, expected;
                for (int32_t c = 0; c < channels; ++c) {
                    // A seed for each channel: with equal inputs, channels swapped or mixed up
                    // inside the driver would still match.
                    in.push_back(noise(total, 5u + static_cast<uint32_t>(c)));
                    out.emplace_back(total, 0.0f);
                    expected.emplace_back(total, 0.0f);
                }
                size_t at = 0;
                for (size_t r = 0; r < std::size(runs); ++r) {
                    // Told again before every run, since the stream pointers have to move on with
                    // `at`.
                    tell(*all, s, cv.data() + at, sweep.data() + at);
                    // Set on every run, not just the second, so that the third run switches the
                    // bypass off again and both changes are compared.
                    all->set_bypassed(r == 1);
                    std::vector<const float*> ins;
                    std::vector<float*> outs;
                    for (int32_t c = 0; c < channels; ++c) {
                        ins.push_back(in[c].data() + at);
                        outs.push_back(out[c].data() + at);
                    }
                    all->run(ins.data(), outs.data(), runs[r]);
                    at += runs[r];
                }
                for (int32_t c = 0; c < channels; ++c) {
                    // The lone driver is new for each channel and replays the same cuts from frame
                    // 0, so whatever state a driver carries from one run to the next builds up in
                    // the same way on both sides.
                    auto lone = host::Driver::create(file->entry(), rate, error);
                    ASSERT_NE(lone, nullptr) << error;
                    at = 0;
                    for (size_t r = 0; r < std::size(runs); ++r) {
                        tell(*lone, s, cv.data() + at, sweep.data() + at);
                        lone->set_bypassed(r == 1);
                        lone->run(in[c].data() + at, expected[c].data() + at, runs[r]);
                        at += runs[r];
                    }
                    // Exact equality of the floats, with no tolerance. A NaN fails even when both
                    // sides have it, as it never equals itself.
                    EXPECT_EQ(out[c], expected[c]) << "channel " << c + 1;
                }
            }
        }
    }
}

// A channel set's outputs over `path`, a run still, one gliding to a new
// frequency, one crossfading to the bypass.
std::vector<std::vector<float>> channel_set_output(const char* path, int flavour)
{
    std::string error;
    auto set = host::ChannelSet::create(host::flavours[flavour], path, rate, error);
    EXPECT_NE(set, nullptr) << error;
    // An ASSERT cannot be used in a function that returns a value, so a failed create returns an
    // empty result, which the caller's size check catches.
    if (set == nullptr)
        return {};
    set->activate();
    constexpr uint32_t frames = 3000;
    std::vector<std::vector<float>> in = {noise(frames, 1), noise(frames, 2)};
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    set->connect(host_test::index_of(*set, "in_l"), in[0].data());
    set->connect(host_test::index_of(*set, "in_r"), in[1].data());
    set->connect(host_test::index_of(*set, "out_l"), out[0].data());
    set->connect(host_test::index_of(*set, "out_r"), out[1].data());
    set->set(host_test::index_of(*set, "filter_type"), 0.0f);
    set->set(host_test::index_of(*set, "freq"), 600.0f);
    set->run(1000);
    set->set(host_test::index_of(*set, "freq"), 2400.0f);
    // Frames 1000 to 1999 pass as four runs of 250. `run` is given a count but no position, so
    // each piece connects all four buffers at its own offset first.
    for (uint32_t at = 1000; at < 2000; at += 250) {
        set->connect(host_test::index_of(*set, "in_l"), in[0].data() + at);
        set->connect(host_test::index_of(*set, "in_r"), in[1].data() + at);
        set->connect(host_test::index_of(*set, "out_l"), out[0].data() + at);
        set->connect(host_test::index_of(*set, "out_r"), out[1].data() + at);
        set->run(250);
    }
    set->set(host_test::index_of(*set, "enabled"), 0.0f);
    set->run(1000);
    return out;
}

TEST(ChannelsDriver, AModuleFileWithoutTheEntryRunsOneInstanceAChannelWithTheSameOutput)
{
    std::string error;
    auto file = host::ModuleFile::open(VELTRANE_MAIN_ONLY_MODULE_FILE, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->channels_entry(), nullptr);
    for (int flavour = 0; flavour < static_cast<int>(std::size(host::flavours)); ++flavour) {
        // The helper above connects a left and a right port by symbol, so only flavours of two
        // channels can go through it.
        if (host::flavours[flavour].channels != 2)
            continue;
        SCOPED_TRACE(host::flavours[flavour].key);
        const auto older = channel_set_output(VELTRANE_MAIN_ONLY_MODULE_FILE, flavour);
        const auto lanes = channel_set_output(VELTRANE_MODULE_FILE, flavour);
        // Must stop the test on failure: the last check indexes both channels.
        ASSERT_EQ(older.size(), 2u);
        EXPECT_EQ(older, lanes);
        // The two inputs are different noise, so the outputs must differ too. Without this, two
        // sets that both left silence would count as equal.
        EXPECT_NE(older[0], older[1]);
    }
}

#endif

}  // namespace

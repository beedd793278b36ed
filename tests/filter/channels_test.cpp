// The N-channel instance against one-channel instances: every channel's
// output bit for bit what a one-channel instance gives for it, and the same
// calls to the host, for every routine, type and channel count, with events
// at odd frames, controls still and moving, and inputs that reach the
// flush and the recovery from a result that is not finite; under every set
// of thread words the one-channel instance follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filter/module/channels.h"
#include "filter/module/entry.h"
#include "filter/module/pins.h"
#include "support/events.h"
#include "tests/filter/rig.h"
#include "tests/support/host_fp.h"
#include "variants.h"

namespace veltrane::test {
namespace {

constexpr int32_t total_frames = 900;

struct Start {
    const char* routine;
    int32_t quality, input_mode;
};

// The pin samples every instance of a case reads: controls still, moving at
// every frame, stepping at odd intervals, still again.
struct Controls {
    std::vector<float> freq, bandwidth, gain, a0, a1, a2, b1, b2;

    explicit Controls(bool volts)
    {
        for (std::vector<float>* v : {&freq, &bandwidth, &gain, &a0, &a1, &a2, &b1, &b2})
            v->assign(total_frames, 0.0f);
        for (int32_t n = 0; n < total_frames; ++n) {
            // Moving at every frame over [150, 290), every 7th frame over [290, 520).
            const int32_t moved = n < 150 ? 0 : n < 290 ? n - 150 : n < 520 ? 140 + (n - 290) / 7 * 7 : 370;
            const float t = static_cast<float>(moved) / 370.0f;
            freq[n] = volts ? 0.35f + 0.3f * t : 20.0f + 480.0f * t * t;
            bandwidth[n] = volts ? 0.6f - 0.2f * t : 0.1f + 0.05f * t;
            gain[n] = volts ? 0.45f + 0.25f * t : -0.9f + 1.8f * t;
            a0[n] = 0.002f + 0.001f * t;
            a1[n] = 0.004f;
            a2[n] = 0.002f;
            b1[n] = -0.17f + 0.01f * t;
            b2[n] = 0.074f;
        }
    }
};

// Channel c's input: noise, with a NaN and an infinity in channels 2, 6, ...
// (the recovery), results near and below the smallest float in channels 1,
// 3, ... from silence (the flush), and silence at the end, where the tails
// decay.
std::vector<float> input_of(int32_t c)
{
    std::vector<float> x = noise(total_frames, 17u + 31u * static_cast<uint32_t>(c));
    if (c % 2 == 0)
        for (int32_t n = 0; n < 60; ++n)
            x[n] = (n % 3 == 0 ? 1e-38f : 3e-41f) * (n % 2 == 0 ? 1.0f : -1.0f);
    if (c % 4 == 1) {
        x[333] = std::nanf("");
        x[334] = INFINITY;
    }
    for (int32_t n = 800; n < total_frames; ++n)
        x[n] = 0.0f;
    return x;
}

// Points a described audio pin at `buffer`, as a host does.
void connect(HostRecord* record, int32_t pin, float* buffer)
{
    PinDescription d{};
    ASSERT_EQ(record->dispatcher(record, OP_DESCRIBE_PIN, pin, 0, reinterpret_cast<intptr_t>(&d), 0.0f), 1);
    ASSERT_EQ(d.data_type, PIN_TYPE_AUDIO);
    *static_cast<float**>(d.variable) = buffer;
}

// One instance as a host drives it: the controls' buffers, the channels'
// inputs and outputs, the same script of events and calls.
struct Driven {
    support::RecordingHost host;
    HostRecord* record = nullptr;

    Driven(HostRecord* made, Controls& k, std::vector<std::vector<float>>& in,
           std::vector<std::vector<float>>& out, int32_t first_channel, int32_t channels)
        : record(made)
    {
        host.attach(record);
        record->dispatcher(record, OP_SAMPLE_RATE, 0, 0, 0, 48000.0f);
        record->dispatcher(record, OP_BLOCK_SIZE, 0, 256, 0, 0.0f);
        record->dispatcher(record, OP_OPEN, 0, 0, 0, 0.0f);
        const std::pair<int32_t, std::vector<float>*> controls[] = {
            {pin::center_freq, &k.freq}, {pin::bandwidth, &k.bandwidth}, {pin::gain, &k.gain},
            {pin::a0, &k.a0},           {pin::a1, &k.a1},               {pin::a2, &k.a2},
            {pin::b1, &k.b1},           {pin::b2, &k.b2}};
        for (const auto& [p, v] : controls)
            connect(record, p, v->data());
        for (int32_t c = 0; c < channels; ++c) {
            connect(record, c == 0 ? pin::input : pin::count + 2 * (c - 1), in[first_channel + c].data());
            connect(record, c == 0 ? pin::output : pin::count + 2 * (c - 1) + 1, out[first_channel + c].data());
        }
    }
    ~Driven() { record->dispatcher(record, OP_CLOSE, 0, 0, 0, 0.0f); }

    void update(uint32_t at, int32_t p, int32_t status, int32_t value)
    {
        support::queue_event(record, support::pin_update(at, p, status, value));
    }
};

// The script: the settings at frame 0, a type change, the input and the
// controls going one-off (the sleep countdown, then sleep requests) and a
// control streaming again, at odd frames; calls of odd lengths, some of them
// split there.
void play(Driven& d, const Start& s, int32_t type, int32_t second_type, const host_fp::Words* words)
{
    d.update(0, pin::filter_type, STATUS_ONE_OFF, type);
    d.update(0, pin::input_mode, STATUS_ONE_OFF, s.input_mode);
    d.update(0, pin::quality, STATUS_ONE_OFF, s.quality);
    for (int32_t p : {pin::input, pin::center_freq, pin::bandwidth, pin::gain})
        d.update(0, p, STATUS_STREAMING, 0);
    d.update(211, pin::filter_type, STATUS_ONE_OFF, second_type);
    d.update(403, pin::input, STATUS_ONE_OFF, 0);
    d.update(403, pin::center_freq, STATUS_ONE_OFF, 0);
    d.update(403, pin::bandwidth, STATUS_ONE_OFF, 0);
    d.update(403, pin::gain, STATUS_ONE_OFF, 0);
    int32_t done = 0;
    for (int32_t piece : {1, 37, 128, 333, 3, 190, 208}) {
        // Queued late, so that the queue is empty while the countdown ends.
        if (done + piece == total_frames)
            d.update(777, pin::center_freq, STATUS_STREAMING, 0);
        // The thread's words, if given, around each call as an audio thread has them.
        if (words != nullptr) {
            host_fp::FpGuard guard;
            host_fp::load_words(*words);
            d.record->process_entry(d.record, done, piece);
        } else {
            d.record->process_entry(d.record, done, piece);
        }
        done += piece;
    }
    ASSERT_EQ(done, total_frames);
}

struct Case {
    Start start;
    int32_t type, second_type, channels;
};

std::string case_name(const Case& c)
{
    return std::string(c.start.routine) + ", " + type_name(c.type) + " then " + type_name(c.second_type) + ", " +
           std::to_string(c.channels) + " channels";
}

// Runs the case through one N-channel instance and N one-channel ones and
// compares every output frame and the host calls.
void expect_channels_as_one(const Case& c, const host_fp::Words* words = nullptr)
{
    SCOPED_TRACE(case_name(c));
    Controls controls_n(c.start.input_mode == 1), controls_1(c.start.input_mode == 1);
    std::vector<std::vector<float>> in, out_n, out_1;
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        in.push_back(input_of(ch));
        out_n.emplace_back(total_frames, -7.0f);
        out_1.emplace_back(total_frames, -7.0f);
    }
    Driven lanes(create_channels_instance(&support::RecordingHost::callback, c.channels), controls_n, in, out_n,
                 0, c.channels);
    play(lanes, c.start, c.type, c.second_type, words);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        Driven one(create_instance(&support::RecordingHost::callback), controls_1, in, out_1, ch, 1);
        play(one, c.start, c.type, c.second_type, words);
        int32_t wrong = 0;
        for (int32_t n = 0; n < total_frames && wrong < 3; ++n) {
            if (!same_sample(out_n[ch][n], out_1[ch][n])) {
                ADD_FAILURE() << "channel " << ch + 1 << ", frame " << n << ": " << out_n[ch][n] << " where one channel gives "
                              << out_1[ch][n];
                ++wrong;
            }
        }
        if (ch == 0) {
            EXPECT_GT(one.host.count(HOST_SLEEP), 0);
            ASSERT_EQ(lanes.host.calls.size(), one.host.calls.size());
            for (size_t i = 0; i < one.host.calls.size(); ++i) {
                EXPECT_EQ(lanes.host.calls[i].opcode, one.host.calls[i].opcode) << "call " << i;
                EXPECT_EQ(lanes.host.calls[i].index, one.host.calls[i].index) << "call " << i;
                EXPECT_EQ(lanes.host.calls[i].value, one.host.calls[i].value) << "call " << i;
            }
        }
    }
}

const Start starts[] = {
    {"economy_plain", 0, 0}, {"economy_volts", 0, 1}, {"fast_plain", 1, 0}, {"fast_volts", 1, 1},
};

// 1, 2, odd counts, and more than the lanes of any unit (6: four side by
// side and a pair; 9: twice four and one).
constexpr int32_t channel_counts[] = {1, 2, 3, 6, 9};

VELTRANE_VARIANT_SUITE(Channels);

TYPED_TEST(Channels, EachChannelIsAOneChannelInstanceForEveryRoutineTypeAndCount)
{
    const int32_t custom = static_cast<int32_t>(FilterType::custom);
    std::vector<Case> cases;
    for (const Start& s : starts)
        for (int32_t type : designed_items())
            for (int32_t channels : channel_counts)
                cases.push_back({s, type, (type + 3) % custom, channels});
    for (int32_t channels : channel_counts) {
        // Custom from the first frame, a designed type after it and back; an unknown type.
        cases.push_back({{"economy_custom", 0, 0}, custom, 2, channels});
        cases.push_back({{"fast_custom", 1, 0}, custom, 4, channels});
        cases.push_back({{"economy_plain", 0, 0}, 1, custom, channels});
        cases.push_back({{"fast_volts", 1, 1}, 5, custom, channels});
        cases.push_back({{"fast_plain", 1, 0}, filter_type_count, 0, channels});
    }
    for (const Case& c : cases)
        expect_channels_as_one(c);
}

// Veltrane follows the thread's rounding, flush to zero and denormals as
// zero; Veltrane Exact none of them. Either way every channel is what a
// one-channel instance gives under the same words.
TYPED_TEST(Channels, EachChannelIsAOneChannelInstanceUnderEveryThreadsWords)
{
    for (const host_fp::NamedWords& w : host_fp::every_thread_words()) {
        SCOPED_TRACE(w.what);
        for (const Start& s : starts)
            for (int32_t type : {0, 4, 5})
                expect_channels_as_one({s, type, 2, 3}, &w.words);
        expect_channels_as_one({{"fast_custom", 1, 0}, static_cast<int32_t>(FilterType::custom), 6, 3}, &w.words);
        expect_channels_as_one({{"economy_custom", 0, 0}, static_cast<int32_t>(FilterType::custom), 1, 2},
                               &w.words);
    }
}

TYPED_TEST(Channels, DescribesTheOneChannelPinsThenEachFurtherChannelsAndNoMore)
{
    EXPECT_EQ(create_channels_instance(nullptr, 0), nullptr);
    EXPECT_EQ(create_channels_instance(nullptr, ChannelsModule::max_channels + 1), nullptr);
    HostRecord* r = create_channels_instance(nullptr, 12);
    ASSERT_NE(r, nullptr);
    ModuleDescription md{};
    ASSERT_EQ(r->dispatcher(r, OP_DESCRIBE_MODULE, 0, 0, reinterpret_cast<intptr_t>(&md), 0.0f), 1);
    EXPECT_STREQ(md.display_name, Variant::display_name);
    const auto describe = [&](int32_t index, PinDescription& d) {
        return r->dispatcher(r, OP_DESCRIBE_PIN, index, 0, reinterpret_cast<intptr_t>(&d), 0.0f) == 1;
    };
    Module one(nullptr);
    for (int32_t i = 0; i < pin::count; ++i) {
        PinDescription d{}, e{};
        ASSERT_TRUE(describe(i, d));
        ASSERT_TRUE(one.describe_pin(static_cast<uint32_t>(i), &e));
        EXPECT_STREQ(d.name, e.name);
        EXPECT_EQ(d.data_type, e.data_type);
        EXPECT_EQ(d.direction, e.direction);
    }
    for (int32_t c = 2; c <= 12; ++c) {
        PinDescription in{}, out{};
        ASSERT_TRUE(describe(pin::count + 2 * (c - 2), in));
        ASSERT_TRUE(describe(pin::count + 2 * (c - 2) + 1, out));
        EXPECT_EQ(std::string(in.name), "Input " + std::to_string(c));
        EXPECT_EQ(std::string(out.name), "  Output " + std::to_string(c));
        EXPECT_EQ(in.direction, PIN_DIR_INPUT);
        EXPECT_EQ(out.direction, PIN_DIR_OUTPUT);
        EXPECT_EQ(in.data_type, PIN_TYPE_AUDIO);
        EXPECT_EQ(out.data_type, PIN_TYPE_AUDIO);
    }
    PinDescription none{};
    EXPECT_FALSE(describe(pin::count + 2 * 11, none));
    r->dispatcher(r, OP_CLOSE, 0, 0, 0, 0.0f);
}

}  // namespace
}  // namespace veltrane::test

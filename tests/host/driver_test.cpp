// host::Driver over a fake module (fake_module.h): the layout check refusing
// descriptions it would drive wrongly and following the pins by name, the
// pin updates of a run, and a long run cut into processing calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_module.h"
#include "host/driver.h"
#if defined(__i386__) || defined(__x86_64__)
#include "tests/support/host_fp.h"
#endif

namespace {

using host::PinLayout;

// The driver runs at 48 kHz over the one shared fake. Call fake::reset() first: entry() keeps the
// pins and recordings as it finds them, and before the first reset there are no pins at all. When
// the layout is refused the result is null and the reason is in `error`.
std::unique_ptr<host::Driver> make_driver(std::string& error)
{
    return host::Driver::create(&fake::entry, 48000.0f, error);
}

// `change` edits the fake's descriptions in place, after the reset and before the driver reads
// them.
struct LayoutCase {
    const char* what;
    std::function<void(std::vector<PinDescription>&)> change;
};

TEST(Driver, RefusesAModuleWhosePinsDiffer)
{
    // The indices are positions in the fake's table: 4 is Filter Type, 7 is a2, 10 the output, 12
    // Quality. Each case spoils one thing only, so a refusal can be put down to that. The extra
    // pin is a copy of a0, which makes 14.
    const LayoutCase cases[] = {
        {"a pin fewer", [](auto& p) { p.pop_back(); }},
        {"a pin more", [](auto& p) { p.push_back(p[5]); }},
        {"Filter Type not a list", [](auto& p) { p[4].data_type = PIN_TYPE_AUDIO; }},
        {"Gain not audio", [](auto& p) { p[3].data_type = PIN_TYPE_WORD; }},
        {"Quality renamed", [](auto& p) { p[12].name = "Mode"; }},
        {"two pins named a1", [](auto& p) { p[7].name = "a1"; }},
        {"the output an input", [](auto& p) { p[10].direction = PIN_DIR_INPUT; }},
        {"Input an output", [](auto& p) { p[0].direction = PIN_DIR_OUTPUT; }},
        {"an audio pin without variable", [](auto& p) { p[2].variable = nullptr; }},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the fake, so without a reset the previous case's edit would still be
        // there and could cause the refusal by itself.
        fake::reset();
        c.change(fake::module().pins);
        std::string error;
        EXPECT_EQ(make_driver(error), nullptr);
        EXPECT_FALSE(error.empty());
        // Compares with the number created, so every instance that entry() handed out must have
        // been closed by the time create() returns null.
        EXPECT_EQ(fake::module().closed, fake::module().created) << "the refused instance is closed";
    }
}

TEST(Driver, FindsThePinsByTheirNames)
{
    fake::reset();
    // The whole description moves, its variable included, so position 2 now says Gain but still
    // points at buffer 3. The expected layout has bandwidth at 3 and gain at 2, which a driver
    // going by fixed positions would get wrong.
    std::swap(fake::module().pins[2], fake::module().pins[3]);  // Gain before Bandwidth
    std::string error;
    const auto driver = make_driver(error);
    ASSERT_NE(driver, nullptr) << error;
    const PinLayout& layout = driver->layout();
    EXPECT_EQ(layout.input, 0);
    EXPECT_EQ(layout.output, 10);
    EXPECT_EQ(layout.controls[PinLayout::bandwidth], 3);
    EXPECT_EQ(layout.controls[PinLayout::gain], 2);
    EXPECT_EQ(layout.lists[PinLayout::quality], 12);
    // `items` holds how many choices a list has, not a pin index: Filter Type's range text names
    // eight, Input Mode's two.
    EXPECT_EQ(layout.items[PinLayout::filter_type], 8);
    EXPECT_EQ(layout.items[PinLayout::input_mode], 2);
}

// Each run's pin updates, as (time stamp, pin, status, value).
TEST(Driver, TellsTheModuleWhatChangedAtTheRunsFirstFrame)
{
    fake::reset();
    std::string error;
    auto driver = make_driver(error);
    ASSERT_NE(driver, nullptr) << error;
    std::vector<float> audio(100, 0.25f), cv(100, 0.5f);
    struct Update {
        uint32_t time;
        intptr_t pin;
        int32_t status, value;
    };
    struct Step {
        const char* what;
        std::function<void(host::Driver&)> change;
        std::vector<Update> updates;
    };
    std::vector<Update> first;
    for (int32_t pin : {4, 11, 12})
        first.push_back({0, pin, STATUS_ONE_OFF, 0});
    for (int32_t pin : {1, 2, 3, 5, 6, 7, 8, 9})
        first.push_back({0, pin, STATUS_ONE_OFF, 0});
    first.push_back({0, 0, STATUS_STREAMING, 0});
    std::vector<Update> again = first;  // after a restart: the settings as they are then
    again[2].value = 1;
    const Step steps[] = {
        {"a new instance hears everything", [](host::Driver&) {}, first},
        {"nothing changed", [](host::Driver&) {}, {}},
        {"an item", [](host::Driver& d) { d.set_item(PinLayout::quality, 1); }, {{200, 12, STATUS_ONE_OFF, 1}}},
        {"a control", [](host::Driver& d) { d.set_control(PinLayout::a2, 1.0); }, {{300, 7, STATUS_ONE_OFF, 0}}},
        {"zero's other sign", [](host::Driver& d) { d.set_control(PinLayout::b1, -0.0); },
         {{400, 8, STATUS_ONE_OFF, 0}}},
        {"a CV stream", [&](host::Driver& d) { d.connect_cv(PinLayout::gain, cv.data()); },
         {{500, 3, STATUS_STREAMING, 0}}},
        {"a streaming control's value", [](host::Driver& d) { d.set_control(PinLayout::gain, 2.0); }, {}},
        {"CV replaced by pin samples", [&](host::Driver& d) { d.stream_pin_samples(PinLayout::gain, cv.data()); },
         {}},
        {"the stream gone", [](host::Driver& d) { d.connect_cv(PinLayout::gain, nullptr); },
         {{800, 3, STATUS_ONE_OFF, 0}}},
        {"restarted", [](host::Driver& d) { ASSERT_TRUE(d.restart()); }, again},
        {"a control set to the value it has", [](host::Driver& d) { d.set_control(PinLayout::a2, 1.0); }, {}},
        {"the input told once", [](host::Driver& d) { d.set_input_streaming(false); },
         {{200, 0, STATUS_ONE_OFF, 0}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fake::module().events.clear();
        step.change(*driver);
        driver->run(audio.data(), audio.data(), 0);  // no call, no update
        driver->run(audio.data(), audio.data(), 100);
        const auto& events = fake::module().events;
        ASSERT_EQ(events.size(), step.updates.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, EVENT_PIN_UPDATE);
            EXPECT_EQ(events[i].time_stamp, step.updates[i].time) << i;
            EXPECT_EQ(events[i].target, step.updates[i].pin) << i;
            EXPECT_EQ(events[i].first_word, step.updates[i].status) << i;
            EXPECT_EQ(events[i].second_word, step.updates[i].value) << i;
        }
    }
}

TEST(Driver, CutsALongRunIntoPiecesAndAddsTheCv)
{
    fake::reset();
    std::string error;
    auto driver = make_driver(error);
    ASSERT_NE(driver, nullptr) << error;
    // Two full pieces and a remainder of 808 frames, so the run must become three processing
    // calls, the last one short.
    const uint32_t frames = 2 * host::default_piece_frames + 808;
    std::vector<float> input(frames), output(frames), cv(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        input[f] = static_cast<float>(f);
        // Dividing by 1024 is exact in a float for these frame numbers, so the expected values
        // below need no tolerance.
        cv[f] = static_cast<float>(f) / 1024.0f;  // volts
    }
    driver->set_control(PinLayout::center_freq, 5.0);
    driver->set_control(PinLayout::b2, 2.5);
    driver->connect_cv(PinLayout::center_freq, cv.data());
    driver->run(input.data(), output.data(), frames);

    const auto& calls = fake::module().calls;
    ASSERT_EQ(calls.size(), 3u);
    const int32_t pieces[] = {host::default_piece_frames, host::default_piece_frames, 808};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].frames, pieces[i]) << i;
        // The run's frame at which piece i begins. The control's first sample there must be 5 V
        // plus that frame's CV, which shows that the CV pointer moves on with the pieces instead
        // of starting again at its first sample.
        const double at = static_cast<double>(i * host::default_piece_frames);
        EXPECT_EQ(calls[i].control_first[PinLayout::center_freq], host::pin_sample(5.0 + at / 1024.0)) << i;
        // A pin sample is a tenth of the volts, so 2.5 V reads 0.25. This control has no stream,
        // yet every piece must see its value.
        EXPECT_EQ(calls[i].control_first[PinLayout::b2], 0.25f) << i;
    }
    // The input is its own frame number, so a piece copied to the wrong place shows up as a wrong
    // value at a known frame.
    for (uint32_t f = 0; f < frames; ++f)
        ASSERT_EQ(output[f], 2.0f * input[f]) << "frame " << f;
}

// A CV sample is volts added to the control's volts, rounded to a pin sample
// once; a stream of pin samples is the pin's samples as they are.
TEST(Driver, AddsCvInVoltsBeforeTheOneRounding)
{
    fake::reset();
    std::string error;
    auto driver = make_driver(error);
    ASSERT_NE(driver, nullptr) << error;
    // 3 V + 0.5 V: rounding each to a pin sample and adding gives another float.
    ASSERT_NE(host::pin_sample(3.0) + host::pin_sample(0.5), host::pin_sample(3.5));
    struct Case {
        double volts;
        float cv;
    };
    // The sums also cover a large control value, a CV that lowers the control, a control at zero
    // and a sum of exactly zero.
    const Case cases[] = {{3.0, 0.5f}, {1000.0, 1.0f}, {5.0, -1.0f}, {0.0, 0.25f}, {-2.0, 2.0f}};
    float audio = 0.5f, out = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volts << " V + " << c.cv << " V");
        driver->set_control(PinLayout::gain, c.volts);
        // The stream is a single float, so the run after it must be one frame long.
        driver->connect_cv(PinLayout::gain, &c.cv);
        driver->run(&audio, &out, 1);
        // The sum is made in double and rounded to float once, in pin_sample: 3.0 + 0.5 gives 3.5
        // V and then 0.35f.
        EXPECT_EQ(fake::module().calls.back().control_first[PinLayout::gain], host::pin_sample(c.volts + c.cv));
    }
    const float samples = 0.123f;
    // Takes the place of the last case's CV. The control still stands at -2 V, so the result is
    // 0.123f only if neither the control's volts nor the scaling is applied.
    driver->stream_pin_samples(PinLayout::gain, &samples);
    driver->run(&audio, &out, 1);
    EXPECT_EQ(fake::module().calls.back().control_first[PinLayout::gain], 0.123f) << "pin samples as they are";
}

// While bypassed the output is the input, in place or not, across pieces,
// and the module goes on running on it; afterwards its output is back.
TEST(Driver, BypassPassesTheInputWhileTheModuleRuns)
{
    fake::reset();
    std::string error;
    auto driver = make_driver(error);
    ASSERT_NE(driver, nullptr) << error;
    // Long enough for two pieces, so the bypass is also checked across the cut between them.
    const uint32_t frames = host::default_piece_frames + 100;
    std::vector<float> input(frames), output(frames), in_place(frames);
    for (uint32_t f = 0; f < frames; ++f)
        input[f] = 0.001f * static_cast<float>(f) - 1.0f;
    // The fake writes twice its input, so the output can equal the input only if the driver passes
    // the input through itself.
    driver->set_bypassed(true);
    driver->run(input.data(), output.data(), frames);
    EXPECT_EQ(output, input);
    in_place = input;
    driver->run(in_place.data(), in_place.data(), frames);
    EXPECT_EQ(in_place, input) << "in place";
    // Two runs of two pieces each make four calls; fewer would mean the module stood still during
    // the bypass.
    EXPECT_EQ(fake::module().calls.size(), 4u) << "the module ran every piece";
    driver->set_bypassed(false);
    driver->run(input.data(), output.data(), frames);
    // Doubling a float is exact here, so equality holds for every frame, the first one after the
    // bypass included.
    for (uint32_t f = 0; f < frames; ++f)
        ASSERT_EQ(output[f], 2.0f * input[f]) << "frame " << f << " after the bypass";
}

// The rates the module designs for, and nothing else: a rate it would run as
// 44100 Hz is refused, with the rate in the error, before any instance exists.
TEST(Driver, RefusesRatesTheModuleDoesNotDesignFor)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double refused[] = {1.0, 50.0, 99.99, 0.0, -0.0, -48000.0, std::nan(""), inf, -inf, 1e6 + 1, 1e7, 1e300};
    for (double rate : refused) {
        SCOPED_TRACE(rate);
        fake::reset();
        std::string error;
        EXPECT_EQ(host::Driver::create(&fake::entry, rate, error), nullptr);
        EXPECT_NE(error.find("sample rate from 100 to 1000000 Hz"), std::string::npos) << error;
        EXPECT_EQ(fake::module().created, 0);
    }
    for (double rate : {100.0, 44100.0, 44100.5, 1e6}) {
        SCOPED_TRACE(rate);
        fake::reset();
        std::string error;
        EXPECT_NE(host::Driver::create(&fake::entry, rate, error), nullptr) << error;
    }
}

#if defined(__i386__) || defined(__x86_64__)
// The pin samples are the host's values: the same bits whatever words the
// calling thread has (each rounding, flush to zero, denormals as zero,
// unmasked exceptions), and the thread's words as they were after every run.
TEST(Driver, PinSamplesDoNotFollowTheThreadsWords)
{
    struct Step {
        double volts[2];  // center_freq (with CV), b1
        float cv;
    };
    // Values whose pin samples round (a tenth of most is no float), CV
    // included, and values near a float's smallest.
    const Step steps[] = {{{1000.7, 0.3}, 0.1f},       {{3.3, -2.9}, -0.7f},  {{-1.1, 1e-40}, 0.33f},
                          {{2.5e-44, -7.7}, 1e-39f}, {{0.9, 5e-324}, 3.7f}, {{12345.6789, -1e-38}, -1e-38f}};
    auto pin_samples = [&](const host_fp::Words& words) {
        fake::reset();
        std::string error;
        auto driver = make_driver(error);
        EXPECT_NE(driver, nullptr) << error;
        std::vector<float> seen;
        if (driver == nullptr)
            return seen;
        float audio = 0.0f, out = 0.0f;
        for (const Step& step : steps) {
            driver->set_control(PinLayout::center_freq, step.volts[0]);
            driver->set_control(PinLayout::b1, step.volts[1]);
            driver->connect_cv(PinLayout::center_freq, &step.cv);
            host_fp::load_words(words);
            driver->run(&audio, &out, 1);
            const host_fp::Words after = host_fp::words_now();
            host_fp::load_words(host_fp::default_words);
            EXPECT_EQ(after, words) << host_fp::describe(after);
            const fake::ProcessCall& call = fake::module().calls.back();
            seen.push_back(call.control_first[PinLayout::center_freq]);
            seen.push_back(call.control_first[PinLayout::b1]);
        }
        return seen;
    };
    host_fp::FpGuard guard;
    // The host's values: each sum and quotient rounded to nearest, subnormals kept.
    std::vector<float> expected;
    for (const Step& step : steps) {
        expected.push_back(static_cast<float>((step.volts[0] + static_cast<double>(step.cv)) / 10.0));
        expected.push_back(static_cast<float>(step.volts[1] / 10.0));
    }
    ASSERT_NE(expected[5], 0.0f) << "a subnormal pin sample among them";
    const std::vector<host_fp::NamedWords> words = host_fp::every_thread_words();
    for (const host_fp::NamedWords& w : words) {
        SCOPED_TRACE(w.what);
        const std::vector<float> seen = pin_samples(w.words);
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(std::memcmp(&seen[i], &expected[i], sizeof(float)), 0)
                << "sample " << i << ": " << seen[i] << " against " << expected[i];
    }
}
#endif

}  // namespace

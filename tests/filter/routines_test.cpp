// The six sample routines: change test, control mapping, refresh rate, custom
// loads, buffers, flush, recovery and the control words they leave in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filter/shared/batch.h"
#include "rig.h"
#include "variants.h"

namespace veltrane::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// --- change test -----------------------------------------------------------

VELTRANE_VARIANT_SUITE(ChangeTest);

TYPED_TEST(ChangeTest, NaNAndSignedZeroSemantics)
{
    const float ulp_above = std::nextafter(0.2f, 1.0f);
    struct Case {
        const char* name;
        float last_f, last_b, last_g;
        float f, b, g;
        int32_t last_type;  // the module's type is 4
        bool update;
    };
    const Case cases[] = {
        {"all equal", 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 4, false},
        {"freq NaN sample", 0.1f, 0.2f, 0.3f, nan, 0.2f, 0.3f, 4, false},
        {"bandwidth NaN sample", 0.1f, 0.2f, 0.3f, 0.1f, nan, 0.3f, 4, false},
        {"gain NaN sample", 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, nan, 4, false},
        {"NaN stored, NaN sample", nan, nan, nan, nan, nan, nan, 4, false},
        {"-0.0 sample, +0.0 stored", 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, 4, false},
        {"+0.0 sample, -0.0 stored", -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 4, false},
        {"freq NaN stored, number sample", nan, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 4, true},
        {"bandwidth NaN stored, number sample", 0.1f, nan, 0.3f, 0.1f, 0.2f, 0.3f, 4, true},
        {"gain NaN stored, number sample", 0.1f, 0.2f, nan, 0.1f, 0.2f, 0.3f, 4, true},
        {"bandwidth one ulp", 0.1f, 0.2f, 0.3f, 0.1f, ulp_above, 0.3f, 4, true},
        {"freq differs", 0.1f, 0.2f, 0.3f, 0.11f, 0.2f, 0.3f, 4, true},
        {"gain differs", 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, -0.3f, 4, true},
        {"type differs", 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 3, true},
        {"type differs, NaN samples", 0.1f, 0.2f, 0.3f, nan, nan, nan, 0, true},
    };
    const Coeffs sentinel{123.5f, 123.5f, 123.5f, 123.5f, 123.5f};
    for (const NamedRoutine& r : designing_routines) {
        for (const Case& c : cases) {
            const std::string name = std::string(r.name) + ": " + c.name;
            Rig rig(44100.0f, 4);
            rig.m.m_filter_type = 4;
            rig.m.m_last_filter_type = c.last_type;
            rig.m.m_last_freq = c.last_f;
            rig.m.m_last_bandwidth = c.last_b;
            rig.m.m_last_gain = c.last_g;
            rig.m.m_coefficients.a0 = rig.m.m_coefficients.a1 = rig.m.m_coefficients.a2 = rig.m.m_coefficients.b1 = rig.m.m_coefficients.b2 = 123.5f;
            rig.set_controls(c.f, c.b, c.g);
            rig.run(r.routine, 0, 1);
            EXPECT_EQ(!same_bits(coeffs_of(rig.m), sentinel), c.update) << name;
            const float f = c.update ? c.f : c.last_f;
            const float b = c.update ? c.b : c.last_b;
            const float g = c.update ? c.g : c.last_g;
            EXPECT_TRUE(same_sample(rig.m.m_last_freq, f)) << name;
            EXPECT_TRUE(same_sample(rig.m.m_last_bandwidth, b)) << name;
            EXPECT_TRUE(same_sample(rig.m.m_last_gain, g)) << name;
            EXPECT_EQ(bits_of(rig.m.m_last_freq), bits_of(f)) << name << " raw sample kept";
            EXPECT_EQ(rig.m.m_last_filter_type, c.update ? 4 : c.last_type) << name;
        }
    }
}

// --- plain units -----------------------------------------------------------

VELTRANE_VARIANT_SUITE(PlainUnits);

TYPED_TEST(PlainUnits, OneVoltIsOneHertzOctaveDecibel)
{
    for (const NamedRoutine& r : {designing_routines[0], designing_routines[2]}) {
        for (int32_t type : designed_items()) {
            Rig rig(44100.0f, 4);
            rig.m.m_filter_type = type;
            struct Case {
                float f, b, g;
                float hz, octaves, db;
            };
            const Case cases[] = {{100, 0.3f, 0, 1000, 3, 0},
                                  {250, 0.1f, 1.2f, 2500, 1, 12},
                                  {-5, 0, -2.5f, -50, 0, -25},
                                  {nan, nan, nan, nan, nan, nan}};
            for (const Case& c : cases) {
                rig.m.m_last_filter_type = -1;  // force the update
                rig.set_controls(c.f, c.b, c.g);
                rig.run(r.routine, 0, 1);
                EXPECT_TRUE(same_bits(coeffs_of(rig.m), designed(rig.m, c.hz, c.octaves, c.db)))
                    << r.name << " type " << type << " f " << c.f;
            }
        }
    }
}

// 0-10 V: a Fast routine's batches map each frame's samples as an Economy
// call maps its first frame (Module::take_volts): the bandwidth rule 22 / w - 2
// (w = 10 b + 1, 20 octaves where w is not positive), the pitch and the
// level. Fast runs every frame moving (the chunk straight from the pins) or
// every second frame still (the frames collected one by one); its last
// frame's design stays in force, and is Economy's of that frame alone. The
// last frequency samples are binary fractions whose table positions are
// exact: Economy rounds the position under the thread's mode, Veltrane's
// lanes under the truncating word.
VELTRANE_VARIANT_SUITE(VoltsUnits);

TYPED_TEST(VoltsUnits, FastBatchesMapAsEconomyMapsOneFrame)
{
    constexpr int32_t frames = 24;
    struct Case {
        const char* name;
        float f, b, g;  // the last frame's samples
    };
    const Case cases[] = {
        {"bandwidth below 0 V", 0.5f, -0.3f, 0.5f},
        {"w = 0", 0.5f, -0.1f, 0.5f},
        {"0 V bandwidth: 20 octaves", 0.5f, 0.0f, 0.5f},
        {"narrow", 0.625f, 0.05f, 0.7f},
        {"3 V", 0.375f, 0.3f, 0.2f},
        {"10 V: the narrowest", 0.5625f, 1.0f, 0.9f},
        {"above 10 V", 0.25f, 1.4f, 0.0f},
        {"NaN bandwidth", 0.5f, nan, 0.5f},
    };
    for (int32_t type : designed_items()) {
        for (const Case& c : cases) {
            for (int32_t hold : {1, 2}) {  // a new sample every `hold` frames
                Rig fast(44100.0f, frames);
                Rig economy(44100.0f, 1);
                for (Rig* rig : {&fast, &economy}) {
                    rig->m.m_filter_type = type;
                    rig->m.m_input_mode = static_cast<int32_t>(InputMode::volts);
                }
                for (int32_t n = 0; n < frames; ++n) {
                    const auto step = static_cast<float>((frames - 1 - n) / hold) * 0.003f;
                    fast.freq[static_cast<size_t>(n)] = c.f - step;
                    fast.bandwidth[static_cast<size_t>(n)] = c.b - step;
                    fast.gain[static_cast<size_t>(n)] = c.g - step;
                }
                economy.set_controls(c.f, c.b, c.g);
                fast.run(&Module::process_fast_volts, 0, frames);
                economy.run(&Module::process_economy_volts, 0, 1);
                const Coeffs x = coeffs_of(fast.m), y = coeffs_of(economy.m);
                EXPECT_TRUE(same_bits(x, y))
                    << c.name << ", type " << type << ", a new sample every " << hold << " frames";
            }
        }
    }
}

// --- refresh rate ------------------------------------------------------------

VELTRANE_VARIANT_SUITE(Refresh);

TYPED_TEST(Refresh, FastFollowsAStepInsideTheCallEconomyAtTheNextCall)
{
    constexpr int32_t frames = 64;
    constexpr int32_t step = 20;
    const std::vector<float> in = noise(frames * 2, 11);
    auto run = [&](Routine r, bool stepped, std::vector<int32_t> pieces) {
        auto rig = std::make_unique<Rig>(44100.0f, frames * 2);
        rig->input = in;
        rig->set_controls(0.5f, 0.2f, 0);  // 5 Hz or 5 V (440 Hz)
        if (stepped)
            for (int32_t n = step; n < frames * 2; ++n)
                rig->freq[static_cast<size_t>(n)] = 0.7f;
        rig->bind();
        int32_t offset = 0;
        for (int32_t piece : pieces) {
            rig->run(r, offset, piece);
            offset += piece;
        }
        return rig;
    };
    auto same_range = [](const std::vector<float>& x, const std::vector<float>& y, int32_t from,
                         int32_t to) {
        for (int32_t n = from; n < to; ++n)
            if (!same_sample(x[static_cast<size_t>(n)], y[static_cast<size_t>(n)]))
                return false;
        return true;
    };

    for (Routine fast : {&Module::process_fast_plain, &Module::process_fast_volts}) {
        const auto steady = run(fast, false, {frames});
        const auto one_call = run(fast, true, {frames});
        const auto split = run(fast, true, {step, frames - step});
        EXPECT_TRUE(same_range(one_call->output, split->output, 0, frames));
        EXPECT_TRUE(same_range(one_call->output, steady->output, 0, step));
        EXPECT_FALSE(same_range(one_call->output, steady->output, step, step + 1))
            << "frame of the step already uses the new coefficients";
    }
    for (Routine economy : {&Module::process_economy_plain, &Module::process_economy_volts}) {
        const auto steady = run(economy, false, {frames, frames});
        const auto stepped = run(economy, true, {frames, frames});
        EXPECT_TRUE(same_range(stepped->output, steady->output, 0, frames))
            << "the whole call keeps the coefficients of its first frame";
        EXPECT_FALSE(same_range(stepped->output, steady->output, frames, frames + 1));
        EXPECT_EQ(stepped->m.m_last_freq, 0.7f);
    }
}

// A Fast designing routine's chunk (64 frames) whose every frame changed is
// designed without the frame-by-frame change test; one frame that held still
// anywhere in it, or a new filter type, must send it back to that test. Each
// pattern: controls moving at every frame of a 200-frame call at offset 3
// (chunks start at frames 3, 67, 131 and 195 of the buffer), but at the frames
// listed, which hold still with a NaN frequency (the others as the frame
// before): the one kind of still frame whose design, if it were designed,
// would differ. Against the same routine in one-frame calls, where each call
// tests its one frame against the last update: output frame by frame,
// coefficients, the last update's samples and type.
TYPED_TEST(Refresh, FastChunksMovingAtEveryFrameButOne)
{
    constexpr int32_t offset = 3;
    constexpr int32_t chunk = Variant::fast_chunk;  // the second chunk starts at frame `chunk`
    constexpr int32_t frames = 2 * chunk + 72;
    struct Pattern {
        const char* name;
        std::vector<int32_t> still;  // frames, counted from the offset
        bool new_type = false;       // the type changes before the call
        bool change_bandwidth = false;  // the bandwidth moves instead of the frequency
        int32_t type = 5;               // Low Shelf, which reads no bandwidth; BP reads it
    };
    const Pattern patterns[] = {
        {"every frame", {}},
        {"every frame, bandwidth", {}, false, true},
        {"every frame, bandwidth, band-pass", {}, false, true, 2},
        {"still at the call's second frame", {1}},
        {"still at the second frame of a chunk", {chunk + 1}},
        {"still at the fourth frame of a chunk", {chunk + 3}},
        {"still at the fifth frame of a chunk", {chunk + 4}, false, true},
        {"still inside a chunk", {chunk + 11}},
        {"still at the last frame of a chunk", {2 * chunk - 1}},
        {"still at the call's last frame", {frames - 1}},
        {"two frames still, the second with the samples of the last update", {chunk + 16, chunk + 17}},
        {"a new filter type", {}, true},
    };
    for (Routine r : {&Module::process_fast_plain, &Module::process_fast_volts}) {
        const bool volts = r == &Module::process_fast_volts;
        for (const Pattern& p : patterns) {
            auto make = [&] {
                auto rig = std::make_unique<Rig>(44100.0f, offset + frames);
                rig->input = noise(offset + frames, 13);
                rig->m.m_filter_type = p.type;
                float f = volts ? 0.3f : 60.0f, b = 0.1f;
                for (int32_t n = 0; n < offset + frames; ++n) {
                    const auto i = static_cast<size_t>(n);
                    const int32_t k = n - offset;
                    const bool still = std::find(p.still.begin(), p.still.end(), k) != p.still.end();
                    if (!still) {
                        if (p.change_bandwidth)
                            b += 0.0007f;
                        else
                            f += volts ? 0.0005f : 11.0f;
                    }
                    rig->freq[i] = still ? nan : f;
                    rig->bandwidth[i] = b;
                    rig->gain[i] = volts ? 0.6f : 0.4f;
                }
                if (p.still.size() == 2)  // the second: the samples of the frame before the first
                    rig->freq[static_cast<size_t>(offset + p.still[1])] = f;
                rig->bind();
                rig->run(r, 0, offset);
                if (p.new_type)
                    rig->m.m_filter_type = 2;
                return rig;
            };
            const auto block = make();
            const auto single = make();
            block->run(r, offset, frames);
            for (int32_t n = offset; n < offset + frames; ++n)
                single->run(r, n, 1);
            const std::string name = std::string(volts ? "fast_volts: " : "fast_plain: ") + p.name;
            for (int32_t n = offset; n < offset + frames; ++n)
                ASSERT_TRUE(same_sample(block->output[static_cast<size_t>(n)],
                                        single->output[static_cast<size_t>(n)]))
                    << name << ", frame " << n;
            EXPECT_TRUE(same_bits(coeffs_of(block->m), coeffs_of(single->m))) << name;
            EXPECT_EQ(bits_of(block->m.m_last_freq), bits_of(single->m.m_last_freq)) << name;
            EXPECT_EQ(bits_of(block->m.m_last_bandwidth), bits_of(single->m.m_last_bandwidth))
                << name;
            EXPECT_EQ(bits_of(block->m.m_last_gain), bits_of(single->m.m_last_gain)) << name;
            EXPECT_EQ(block->m.m_last_filter_type, single->m.m_last_filter_type) << name;
        }
    }
}

// --- custom ----------------------------------------------------------------

VELTRANE_VARIANT_SUITE(Custom);

TYPED_TEST(Custom, UnitGainPassesTheInputExceptSubnormalsAndNegativeZero)
{
    const float sub = std::numeric_limits<float>::denorm_min();
    const float values[] = {0.25f, -0.75f, 1e-30f, 3e38f, -0.0f, 0.0f, sub, -sub, 1e-39f,
                            -1.17e-38f, std::numeric_limits<float>::min(), 1.0f, inf, nan, -2.0f};
    constexpr int32_t count = sizeof values / sizeof values[0];
    for (Routine r : {&Module::process_economy_custom, &Module::process_fast_custom}) {
        Rig rig(44100.0f, count);
        rig.input.assign(values, values + count);
        rig.a0.assign(count, 0.1f);
        rig.bind();
        rig.run(r, 0, count);
        EXPECT_EQ(rig.m.m_coefficients.a0, 1.0f);
        for (int32_t n = 0; n < count; ++n) {
            const float x = values[n];
            const bool flushed = std::fpclassify(x) == FP_ZERO || std::fpclassify(x) == FP_SUBNORMAL;
            EXPECT_TRUE(same_sample(rig.output[n], flushed ? 0.0f : x)) << "input " << x;
        }
    }
}

TYPED_TEST(Custom, FeedbackSignAndLoadRate)
{
    for (Routine r : {&Module::process_economy_custom, &Module::process_fast_custom}) {
        Rig rig(44100.0f, 8);
        rig.a0.assign(8, 0.1f);
        rig.b1.assign(8, -0.05f);
        rig.input[0] = 1.0f;
        rig.bind();
        rig.run(r, 0, 8);
        EXPECT_EQ(rig.m.m_coefficients.b1, -0.5f);
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(rig.output[n], std::ldexp(1.0f, -n)) << "frame " << n;
    }
    // Economy loads the pins at the call's first frame only, Fast at every frame.
    for (bool fast : {false, true}) {
        Rig rig(44100.0f, 8);
        rig.input.assign(8, 0.5f);
        rig.a0 = {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f};
        rig.bind();
        rig.run(fast ? &Module::process_fast_custom : &Module::process_economy_custom, 0, 8);
        EXPECT_EQ(rig.output[3], 0.5f);
        EXPECT_EQ(rig.output[4], fast ? 1.0f : 0.5f) << (fast ? "fast" : "economy");
        EXPECT_EQ(rig.m.m_last_freq, 0.0f);  // custom routines keep the last controls
        EXPECT_EQ(rig.m.m_last_filter_type, 0);
    }
}

// --- buffers -----------------------------------------------------------------

void configure(Rig& rig, uint32_t seed)
{
    rig.input = noise(rig.input.size(), seed);
    rig.m.m_filter_type = 4;
    rig.set_controls(0.3f, 0.05f, 0.6f);
    for (size_t n = 0; n < rig.freq.size(); ++n) {
        rig.freq[n] = n < 40 ? 120.0f : 0.6f;  // a step for the Fast routines
        rig.a0[n] = 0.05f;
        rig.a1[n] = 0.02f;
        rig.a2[n] = 0.01f;
        rig.b1[n] = n < 40 ? -0.03f : -0.04f;
        rig.b2[n] = 0.02f;
    }
    rig.bind();
}

VELTRANE_VARIANT_SUITE(Buffers);

TYPED_TEST(Buffers, InPlaceGivesTheSameOutputAsSeparateBuffers)
{
    for (const NamedRoutine& r : all_routines) {
        Rig separate(44100.0f, 96);
        Rig in_place(44100.0f, 96);
        configure(separate, 3);
        configure(in_place, 3);
        in_place.m.m_output_ptr = in_place.input.data();
        for (Rig* rig : {&separate, &in_place}) {
            rig->run(r.routine, 0, 50);
            rig->run(r.routine, 50, 46);
        }
        for (size_t n = 0; n < 96; ++n)
            ASSERT_TRUE(same_sample(separate.output[n], in_place.input[n])) << r.name << " " << n;
    }
}

TYPED_TEST(Buffers, WritesExactlyTheFramesOfTheCall)
{
    for (const NamedRoutine& r : all_routines) {
        for (int32_t frames : {1, 3}) {
            Rig rig(44100.0f, 16);
            configure(rig, 9);
            rig.output.assign(16, 77.0f);
            rig.bind();
            rig.run(r.routine, 5, frames);
            for (int32_t n = 0; n < 16; ++n) {
                const bool written = n >= 5 && n < 5 + frames;
                EXPECT_EQ(rig.output[n] != 77.0f, written) << r.name << " frame " << n;
            }
            EXPECT_EQ(rig.m.m_x1, rig.input[static_cast<size_t>(4 + frames)]) << r.name;
        }
    }
}

// Same input, three ways: one block, frame by frame, and pieces cut by events,
// all at a buffer offset whose earlier frames hold other controls and other
// coefficients, against one block of the same frames at offset 0. A routine
// that reads a control or a coefficient from the wrong frame of a piece shows
// here. The Economy routines get controls that are steady within the block,
// since they design once per call; the Fast ones get controls moving every frame.
TYPED_TEST(Buffers, SameInputThreeWays)
{
    constexpr int32_t base = 37;
    constexpr int32_t frames = 96;
    const bool fast_routine[] = {false, false, false, true, true, true};
    const bool volts_routine[] = {false, true, false, false, true, false};
    auto fill = [&](Rig& rig, int32_t first, bool fast, bool volts) {
        const std::vector<float> in = noise(frames, 21);
        for (int32_t n = 0; n < first + frames; ++n) {
            const auto i = static_cast<size_t>(n);
            const bool before = n < first;
            const float k = fast && !before ? static_cast<float>(n - first) : 0.0f;
            rig.input[i] = before ? 0.25f : in[static_cast<size_t>(n - first)];
            if (volts) {
                rig.freq[i] = before ? 0.9f : 0.4f + 0.003f * k;
                rig.bandwidth[i] = before ? 0.6f : 0.2f;
                rig.gain[i] = before ? 0.1f : 0.6f + 0.001f * k;
            } else {
                rig.freq[i] = before ? 150.0f : 50.0f + 3.0f * k;
                rig.bandwidth[i] = before ? 0.3f : 0.1f + 0.001f * k;
                rig.gain[i] = before ? -1.0f : 0.3f;
            }
            rig.a0[i] = before ? 0.09f : 0.05f + 0.0005f * k;
            rig.a1[i] = before ? -0.07f : 0.02f;
            rig.a2[i] = before ? 0.03f : 0.01f - 0.0002f * k;
            rig.b1[i] = before ? 0.01f : -0.03f - 0.0001f * k;
            rig.b2[i] = before ? -0.04f : 0.02f;
        }
        rig.m.m_filter_type = 4;
        rig.bind();
    };
    for (size_t r = 0; r < std::size(all_routines); ++r) {
        const NamedRoutine& routine = all_routines[r];
        Rig reference(44100.0f, frames);
        fill(reference, 0, fast_routine[r], volts_routine[r]);
        reference.run(routine.routine, 0, frames);

        Rig whole(44100.0f, base + frames);
        Rig single(44100.0f, base + frames);
        Rig pieces(44100.0f, base + frames);
        for (Rig* rig : {&whole, &single, &pieces})
            fill(*rig, base, fast_routine[r], volts_routine[r]);
        whole.run(routine.routine, base, frames);
        for (int32_t n = 0; n < frames; ++n)
            single.run(routine.routine, base + n, 1);
        pieces.m.install(as_sample_routine(routine.routine));
        for (uint32_t stamp : {5u, 6u, 17u, 40u, 40u, 41u, 80u}) {
            HostEvent e{};
            e.time_stamp = stamp;
            e.kind = EVENT_DATA;
            pieces.m.queue_event(&e);
        }
        pieces.m.process_block(base, frames);

        for (const auto& [way, rig] : {std::pair<const char*, Rig*>{"one block", &whole},
                                       {"frame by frame", &single},
                                       {"pieces", &pieces}}) {
            for (int32_t n = 0; n < frames; ++n) {
                ASSERT_TRUE(same_sample(rig->output[static_cast<size_t>(base + n)],
                                        reference.output[static_cast<size_t>(n)]))
                    << routine.name << ", " << way << ", frame " << n;
            }
            EXPECT_TRUE(same_bits(coeffs_of(rig->m), coeffs_of(reference.m)))
                << routine.name << ", " << way;
        }
    }
}

// --- flush and recovery --------------------------------------------------------

VELTRANE_VARIANT_SUITE(Flush);

TYPED_TEST(Flush, ZeroExponentResultsBecomePositiveZero)
{
    // A low-pass ringing out after the input stops decays through the subnormal
    // range; the custom routine passes tiny and negative-zero results.
    Rig rig(44100.0f, 20000);
    rig.input = noise(20000, 2);
    for (size_t n = 200; n < 20000; ++n)
        rig.input[n] = n % 2 ? -0.0f : 1e-42f;
    rig.bind();
    rig.set_controls(200, 0.1f, 0);
    rig.run(&Module::process_economy_plain, 0, 20000);
    int zeros = 0;
    for (float y : rig.output) {
        const uint32_t b = bits_of(y);
        ASSERT_TRUE((b & 0x7F800000u) != 0 || b == 0) << "output bits " << std::hex << b;
        zeros += b == 0;
    }
    EXPECT_GT(zeros, 1000);
    EXPECT_EQ(bits_of(rig.m.m_y1), 0u);
    EXPECT_EQ(bits_of(rig.m.m_y2), 0u);

    Rig negative(44100.0f, 4);
    negative.a0.assign(4, -0.1f);  // a0 = -1: +0.0 in, -0.0 out before the flush
    negative.input = {0.0f, 1e-40f, 0.0f, 2.0f};
    negative.bind();
    negative.run(&Module::process_fast_custom, 0, 4);
    EXPECT_EQ(bits_of(negative.output[0]), 0u);
    EXPECT_EQ(bits_of(negative.output[1]), 0u);
    EXPECT_EQ(bits_of(negative.output[2]), 0u);
    EXPECT_EQ(negative.output[3], -2.0f);
}

// One bad frame is output as it is; the history is cleared after it, so the
// following frames are those of a fresh filter fed the rest of the input.
VELTRANE_VARIANT_SUITE(Recovery);

TYPED_TEST(Recovery, NonFiniteFrameClearsTheHistory)
{
    constexpr int32_t frames = 400;
    constexpr int32_t bad = 150;
    struct Case {
        const char* name;
        Routine routine;
        float input, a0;  // at the bad frame
    };
    const Case cases[] = {
        {"economy_plain NaN input", &Module::process_economy_plain, nan, 0.05f},
        {"economy_plain +inf input", &Module::process_economy_plain, inf, 0.05f},
        {"fast_plain -inf input", &Module::process_fast_plain, -inf, 0.05f},
        {"economy_volts NaN input", &Module::process_economy_volts, nan, 0.05f},
        {"fast_volts +inf input", &Module::process_fast_volts, inf, 0.05f},
        {"fast_custom NaN coefficient", &Module::process_fast_custom, 0.25f, nan},
        {"fast_custom inf coefficient", &Module::process_fast_custom, 0.25f, inf},
        {"fast_custom overflowing result", &Module::process_fast_custom, 3e38f, 1.0f},
    };
    for (const Case& c : cases) {
        Rig rig(44100.0f, frames);
        Rig fresh(44100.0f, frames - bad - 1);
        for (Rig* r : {&rig, &fresh}) {
            r->m.m_filter_type = 0;
            r->set_controls(0.5f, 0.1f, 0.5f);
            r->a0.assign(r->a0.size(), 0.05f);
            r->a1.assign(r->a1.size(), 0.1f);
            r->b1.assign(r->b1.size(), 0.09f);  // strong feedback: a huge input overflows
            r->b2.assign(r->b2.size(), 0.05f);
        }
        rig.input = noise(frames, 17);
        rig.input[bad] = c.input;
        rig.a0[bad] = c.a0;
        fresh.input.assign(rig.input.begin() + bad + 1, rig.input.end());
        rig.bind();
        fresh.bind();
        rig.run(c.routine, 0, frames);
        fresh.run(c.routine, 0, frames - bad - 1);
        EXPECT_FALSE(std::isfinite(rig.output[bad])) << c.name;
        for (int32_t n = bad + 1; n < frames; ++n)
            ASSERT_TRUE(same_sample(rig.output[n], fresh.output[n - bad - 1]))
                << c.name << " frame " << n;
    }
}

// The Fast designing routines' recursion (Veltrane rounds its sums by mask
// there where the float is normal): every frame, output and history, as
// filter_frame gives it under the routines' regimes, for sums of every kind
// (normal, subnormal, zero, past FLT_MAX, infinite, NaN), controls still and
// moving, under every host word of the table.
VELTRANE_VARIANT_SUITE(FastRecursion);

TYPED_TEST(FastRecursion, EveryFrameIsTheDifferenceEquationUnderTheDesignRegime)
{
    constexpr int32_t frames = 600;
    struct Signal {
        const char* name;
        float scale;  // of the noise
        float special;  // at frames 200 and 401 (0: none)
    };
    const Signal signals[] = {
        {"noise", 1.0f, 0.0f},
        {"tiny", 2.2e-38f, 0.0f},        // sums about FLT_MIN, subnormal and zero
        {"huge", 3e38f, 0.0f},           // sums past FLT_MAX, 2^128 and beyond
        {"negative zeros", -0.0f, 0.0f}, // -0.0 sums where b1 > 0 (still: 15 kHz)
        {"inf", 1.0f, inf},
        {"nan", 1.0f, nan},
    };
#if defined(__x86_64__) || defined(__i386__)
    const auto& words = host_fp::thread_words;
#else
    const int words[] = {0};
#endif
    for (const auto& w : words) {
        for (const Signal& sig : signals) {
            for (int32_t type : {static_cast<int32_t>(FilterType::lp),
                                 static_cast<int32_t>(FilterType::eq_peak)}) {
                for (bool moving : {false, true}) {
                    Rig rig(44100.0f, frames);
                    rig.m.m_filter_type = type;
                    const std::vector<float> r = noise(frames, 7);
                    for (size_t n = 0; n < static_cast<size_t>(frames); ++n) {
                        rig.input[n] = r[n] * sig.scale;
                        rig.freq[n] = moving ? 50.0f + 0.37f * static_cast<float>(n) : 1500.0f;
                        rig.bandwidth[n] = 0.1f;
                        rig.gain[n] = 1.8f;  // 18 dB: the peak carries huge inputs past 2^128
                    }
                    if (sig.special != 0.0f || sig.special != sig.special)
                        rig.input[200] = rig.input[401] = sig.special;
                    rig.bind();
                    std::vector<float> want(static_cast<size_t>(frames));
                    History h{};
#if defined(__x86_64__) || defined(__i386__)
                    host_fp::FpGuard guard;
                    host_fp::load_words(w.words);
                    const std::string name = std::string(w.what) + ", " + sig.name + ", type " +
                                             std::to_string(type) + (moving ? ", moving" : ", still");
#else
                    static_cast<void>(w);
                    const std::string name = std::string(sig.name) + ", type " +
                                             std::to_string(type) + (moving ? ", moving" : ", still");
#endif
                    {
                        typename TypeParam::CallScope call;
                        typename TypeParam::DesignScope regime;
                        Coefficients k{};
                        for (size_t n = 0; n < static_cast<size_t>(frames); ++n) {
                            if (n == 0 || moving)
                                k = design(static_cast<FilterType>(type), rig.m.rate_figures(),
                                           static_cast<float>(10.0 * rig.freq[n]),
                                           static_cast<float>(10.0 * rig.bandwidth[n]),
                                           static_cast<float>(10.0 * rig.gain[n]));
                            want[n] = TypeParam::filter_frame(k, h, rig.input[n]);
                        }
                    }
                    rig.run(&Module::process_fast_plain, 0, 250);
                    rig.run(&Module::process_fast_plain, 250, frames - 250);
#if defined(__x86_64__) || defined(__i386__)
                    host_fp::load_words(host_fp::default_words);
#endif
                    for (size_t n = 0; n < static_cast<size_t>(frames); ++n)
                        ASSERT_TRUE(same_sample(rig.output[n], want[n]))
                            << name << ", frame " << n << ": " << rig.output[n] << " for " << want[n];
                    EXPECT_EQ(bits_of(rig.m.m_y1), bits_of(h.y1)) << name;
                    EXPECT_EQ(bits_of(rig.m.m_y2), bits_of(h.y2)) << name;
                }
            }
        }
    }
}

// --- control words -------------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)
// Whatever the thread's words, every routine, with an update or without,
// leaves them as it found them.
VELTRANE_VARIANT_SUITE(ControlWords);

TYPED_TEST(ControlWords, EveryRoutineLeavesTheThreadsWordsAsItFoundThem)
{
    for (const host_fp::NamedWords& w : host_fp::thread_words) {  // open ran under the defaults
        for (const NamedRoutine& r : all_routines) {
            for (bool update : {true, false}) {
                for (int32_t frames : {1, 5, 64}) {
                    Rig rig(44100.0f, 64);
                    configure(rig, 4);
                    rig.run(r.routine, 0, 64);  // the controls are now the last used ones
                    if (update)
                        rig.m.m_last_gain = 0.125f;
                    host_fp::FpGuard guard;
                    host_fp::load_words(w.words);
                    rig.run(r.routine, 0, frames);
                    const host_fp::Words after = host_fp::words_now();
                    host_fp::load_words(host_fp::default_words);
                    const std::string name = std::string(w.what) + ", " + r.name +
                                             (update ? ", update" : "") + ", frames " +
                                             std::to_string(frames);
                    EXPECT_EQ(describe(after), describe(w.words)) << name;
                }
            }
        }
    }
}

// The routines compute with every exception masked whatever the thread has
// unmasked: coefficients that overflow to infinity, infinity times zero and
// a division by a bandwidth term of zero give infinities and NaNs, no trap.
TYPED_TEST(ControlWords, NothingTrapsUnderAThreadsUnmaskedExceptions)
{
    for (const NamedRoutine& r : all_routines) {
        Rig rig(44100.0f, 8);
        rig.m.m_filter_type = 4;
        rig.set_controls(100.0f, -0.1f, 0.6f);  // 0-10 V bandwidth: w = 0, 22 / w
        rig.a0.assign(8, 3.4e38f);              // x 10 overflows to infinity
        rig.input.assign(8, 0.0f);              // infinity x 0
        rig.input[4] = 1e30f;
        rig.bind();
        host_fp::FpGuard guard;
        std::feclearexcept(FE_ALL_EXCEPT);
        host_fp::load_words({0x0340, 0x0000});  // every exception unmasked in both units
        rig.run(r.routine, 0, 8);
        host_fp::load_words(host_fp::default_words);
        std::feclearexcept(FE_ALL_EXCEPT);
        SUCCEED() << r.name;
    }
}
#endif

}  // namespace
}  // namespace veltrane::test

// Veltrane Exact's batch design units (filter/exact/units.h) against its one-lane
// design, which is `design`: every lane bit for bit, on every unit this CPU
// supports, at every edge of its controls and at random; and the one-lane
// design's bits themselves, the same in every build (natively and in the DLL
// under Wine). Linked against the exact filter library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter/exact/choice.h"
#include "filter/exact/units.h"
#include "filter/shared/volts.h"
#include "rig.h"
#include "support/digest.h"

namespace veltrane::test {

static_assert(Variant::exact, "exact_units_test.cpp belongs to the exact filter library's tests");
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

bool same_design(const Coefficients& x, const Coefficients& y)
{
    return same_bits(x.a0, y.a0) && same_bits(x.a1, y.a1) && same_bits(x.a2, y.a2) &&
           same_bits(x.b1, y.b1) && same_bits(x.b2, y.b2);
}

RateFigures rate_figures(float rate)
{
    return RateFigures{rate * 0.5f, ExactVariant::radians_per_hz(rate)};
}

struct Controls {
    std::vector<float> hz, octaves, db;
};

// Every edge of the design's controls, mixed at random so that the lanes of
// one register take different sides of every mask (the half angle's two
// reductions about rate / 4, sinh's series below 1 and exponential from 1,
// its argument held at 85, every limit of every control), then random
// controls over the whole range.
Controls controls_for(float rate, uint32_t seed)
{
    const float nyquist = rate * 0.5f;
    const float quarter = rate * 0.25f;
    const std::vector<float> freqs = {
        -inf, -1.0f, 0.0f, 1e-30f, 1e-6f, 1e-3f, 10.0f, quarter, std::nextafter(quarter, 0.0f),
        std::nextafter(quarter, inf), quarter * 0.999f, quarter * 1.001f, nyquist * 0.999f,
        std::nextafter(nyquist, 0.0f), nyquist, nyquist * 2.0f, inf, nan};
    const std::vector<float> octaves = {-inf, 0.0f, 1e-7f, 1e-6f, 0.05f, 1.0f,
                                        2.88f, 2.89f, 3.0f, 19.99f, 20.0f, 21.0f, inf, nan};
    const std::vector<float> gains = {-inf, -41.0f, -40.0f, -6.0f, -1e-3f, 0.0f,
                                      6.0f, 40.0f, 41.0f, inf, nan};
    std::mt19937 rng(seed);
    Controls c;
    const auto pick = [&](const std::vector<float>& v) { return v[rng() % v.size()]; };
    for (int i = 0; i < 600; ++i) {
        c.hz.push_back(pick(freqs));
        c.octaves.push_back(pick(octaves));
        c.db.push_back(pick(gains));
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 600; ++i) {
        c.hz.push_back(nyquist * unit(rng));
        c.octaves.push_back(20.0f * unit(rng) * unit(rng));
        c.db.push_back(80.0f * unit(rng) - 40.0f);
    }
    return c;
}

// The rows this CPU runs, narrowest first.
std::vector<const exact::UnitRow*> supported_units()
{
    std::vector<const exact::UnitRow*> rows(std::size(exact::units));
    std::transform(std::begin(exact::units), std::end(exact::units), rows.begin(),
                   [](const exact::UnitRow& u) { return &u; });
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const exact::UnitRow* u) { return !u->supported(); }),
               rows.end());
    return rows;
}

constexpr int32_t counts[] = {1, 3, 7, 8, 13, 40, batch::max_designs};

// Every unit this CPU runs gives, in every lane, at every count of a batch
// (whole registers and a last one padded), the one-lane design's bits; so
// does the batch design the routines call, which runs the widest once an
// open has chosen.
TEST(ExactUnits, EveryLaneIsTheOneLaneDesign)
{
    const std::vector<const exact::UnitRow*> units = supported_units();
    ASSERT_EQ(&exact::widest_supported(), units.back());
    exact::choose_once();  // as the first open does
    for (float rate : {8000.0f, 44100.0f, 192000.0f}) {
        const RateFigures r = rate_figures(rate);
        const Controls c = controls_for(rate, static_cast<uint32_t>(rate));
        const auto total = static_cast<int32_t>(c.hz.size());
        for (int32_t type : designed_items()) {
            const auto t = static_cast<FilterType>(type);
            std::vector<Coefficients> want(c.hz.size());
            for (int32_t i = 0; i < total; ++i)
                want[static_cast<size_t>(i)] = design(t, r, c.hz[i], c.octaves[i], c.db[i]);
            for (const exact::UnitRow* u : units) {
                for (int32_t count : counts) {
                    Coefficients got[batch::max_designs];
                    for (int32_t from = 0; from + count <= total; from += count) {
                        u->entries->design(t, r, &c.hz[from], &c.octaves[from], &c.db[from], count, got);
                        for (int32_t i = 0; i < count; ++i)
                            ASSERT_TRUE(same_design(got[i], want[static_cast<size_t>(from + i)]))
                                << u->name << " " << type_name(type) << " at " << rate << ", count "
                                << count << ": " << c.hz[from + i] << " Hz " << c.octaves[from + i]
                                << " oct " << c.db[from + i] << " dB";
                    }
                }
            }
            Coefficients got[batch::max_designs];
            batch::design(t, r, c.hz.data(), c.octaves.data(), c.db.data(), batch::max_designs, got);
            for (int32_t i = 0; i < batch::max_designs; ++i)
                ASSERT_TRUE(same_design(got[i], want[static_cast<size_t>(i)])) << type_name(type);
        }
    }
}

// The same for the 0-10 V mapping of a Fast batch: every lane of every unit,
// and the routines' map_batch (on the unit open chooses), give the one-frame
// curves' bits, at the curves' ends (-10 and 30 V, the cap, 0 V and the
// -40 dB floor, NaN and infinities) and at random.
TEST(ExactUnits, EveryLaneMapsVoltsAsOneFrame)
{
    exact::choose_once();  // as the first open does
    const std::vector<float> edges = {-inf, -3.0f, -1.0f, -1e-30f, 0.0f, 1e-30f, 5e-4f, 0.005f,
                                      0.05f, 0.0500001f, 0.5f, 0.6f, 1.0f, 1.1f, 3.0f, 3.1f,
                                      1e30f, inf, nan};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> volts_range(-0.2f, 1.2f);
    std::vector<float> samples;
    for (int i = 0; i < 400; ++i)
        samples.push_back(edges[rng() % edges.size()]);
    for (int i = 0; i < 400; ++i)
        samples.push_back(volts_range(rng));
    const auto total = static_cast<int32_t>(samples.size());
    for (float nyquist : {4000.0f, 22050.0f, 96000.0f}) {
        const volts::PitchCap cap = volts::pitch_cap(nyquist);
        // Pitches and levels from different samples, so that their masks differ.
        const auto level_of = [&](int32_t i) { return samples[static_cast<size_t>((i * 7 + 3) % total)]; };
        const auto check = [&](const char* name, const std::function<void(int32_t, float*, float*)>& map) {
            for (int32_t count : counts)
                for (int32_t from = 0; from + count <= total; from += count) {
                    float hz[batch::max_designs], db[batch::max_designs];
                    for (int32_t i = 0; i < count; ++i) {
                        hz[i] = samples[static_cast<size_t>(from + i)];
                        db[i] = level_of(from + i);
                    }
                    map(count, hz, db);
                    for (int32_t i = 0; i < count; ++i) {
                        const float p = samples[static_cast<size_t>(from + i)];
                        const float g = level_of(from + i);
                        ASSERT_TRUE(same_sample(hz[i], volts::pitch_hz(p, cap)))
                            << name << " at " << nyquist << ": " << p * 10 << " V";
                        ASSERT_TRUE(same_sample(db[i], volts::level_db(g)))
                            << name << " at " << nyquist << ": " << g * 10 << " V";
                    }
                }
        };
        for (const exact::UnitRow* u : supported_units())
            check(u->name, [&](int32_t n, float* hz, float* db) { u->entries->volts(cap, n, hz, db); });
        check("map_batch", [&](int32_t n, float* hz, float* db) { volts::map_batch(cap, n, hz, db); });
    }
}

// A gain, level or bandwidth the whole batch holds, as where only the
// frequency is modulated, gives A, the level and the octaves once: every lane
// must still be its own frame's, on every unit and through the routines'
// batch from 0-10 V, with the held value at every edge and one lane whose
// bits differ (the other zero, the other NaN, the next float) first, in the
// middle or last, for batches of one register and of several.
TEST(ExactUnits, HeldControlsGiveEveryLaneItsOwnDesign)
{
    const RateFigures r = rate_figures(44100.0f);
    const volts::PitchCap cap = volts::pitch_cap(22050.0f);
    const float held_values[] = {nan, -nan, inf, -inf, -41.0f, -0.0f, 0.0f, 1e-30f, 0.05f, 0.5f, 1.0f, 6.0f, 41.0f};
    const auto other_bits = [](float v) { return v == 0.0f || v != v ? -v : std::nextafter(v, inf); };
    const std::vector<const exact::UnitRow*> units = supported_units();
    // The widest chosen again however the test ends.
    struct Widest {
        ~Widest() { exact::choose(exact::widest_supported()); }
    } widest_again;
    for (int32_t type : designed_items()) {
        const auto t = static_cast<FilterType>(type);
        for (int32_t count : {3, 8, 13, 40, batch::max_designs}) {
            for (float held : held_values) {
                for (int odd : {-1, 0, 1, 2}) {  // none, or the lane that differs: first, middle, last
                    std::vector<float> hz, octaves, db;
                    for (int32_t i = 0; i < count; ++i) {
                        hz.push_back(0.1f + 0.005f * static_cast<float>(i));  // 0-10 V samples, or hertz
                        octaves.push_back(held);
                        db.push_back(held);
                    }
                    if (odd >= 0) {
                        const auto at = static_cast<size_t>(odd == 0 ? 0 : odd == 1 ? count / 2 : count - 1);
                        db[at] = other_bits(held);
                        octaves[count - 1 - static_cast<int32_t>(at)] = other_bits(held);
                    }
                    std::vector<Coefficients> plain(static_cast<size_t>(count)), mapped(plain.size());
                    for (size_t i = 0; i < plain.size(); ++i) {
                        const float f = hz[i] * 10000.0f;
                        plain[i] = design(t, r, f, octaves[i], db[i]);
                        mapped[i] = design(t, r, volts::pitch_hz(volts::pitch_position(hz[i]), cap),
                                           volts::bandwidth_octaves(octaves[i]), volts::level_db(db[i]));
                    }
                    std::vector<float> hertz(hz);
                    for (float& f : hertz)
                        f *= 10000.0f;
                    Coefficients got[batch::max_designs];
                    for (const exact::UnitRow* u : units) {
                        u->entries->design(t, r, hertz.data(), octaves.data(), db.data(), count, got);
                        for (size_t i = 0; i < plain.size(); ++i)
                            ASSERT_TRUE(same_design(got[i], plain[i]))
                                << u->name << " " << type_name(type) << " count " << count << " held "
                                << held << " odd " << odd << " lane " << i;
                        exact::choose(*u);
                        ExactVariant::design_batch_volts(t, r, cap, hz.data(), octaves.data(), db.data(),
                                                         count, got);
                        for (size_t i = 0; i < mapped.size(); ++i)
                            ASSERT_TRUE(same_design(got[i], mapped[i]))
                                << u->name << " 0-10 V " << type_name(type) << " count " << count
                                << " held " << held << " odd " << odd << " lane " << i;
                    }
                }
            }
        }
    }
}

// The unit the batches run on: the widest this CPU runs once an open has
// chosen, whichever unit a test chooses after that (an unsupported one: the
// widest), and the batch design and mapping the routines call run on it
// (here told apart by their entries, as every unit gives the same bits).
TEST(ExactUnits, OpenChoosesTheWidestAndATestMayChooseAnother)
{
    exact::choose_once();
    EXPECT_EQ(&exact::chosen(), &exact::widest_supported());
    exact::choose(exact::units[0]);
    exact::choose_once();  // a later open: the choice stands
    EXPECT_EQ(&exact::chosen(), &exact::units[0]);

    // A row whose entries count their calls, to see which row runs.
    static int designs = 0, mappings = 0;
    static const exact::Entries counting{
        [](FilterType, const RateFigures&, const float*, const float*, const float*, int32_t,
           Coefficients*) { ++designs; },
        [](const volts::PitchCap&, int32_t, float*, float*) { ++mappings; }};
    static const exact::UnitRow runs{"counting", 1, &counting, [] { return true; }};
    static const exact::UnitRow never{"never", 1, &counting, [] { return false; }};
    exact::choose(never);
    EXPECT_EQ(&exact::chosen(), &exact::widest_supported());
    exact::choose(runs);
    EXPECT_EQ(&exact::chosen(), &runs);
    const float hz = 1000.0f, octaves = 1.0f, db = 0.0f;
    Coefficients k{};
    batch::design(FilterType::lp, rate_figures(48000.0f), &hz, &octaves, &db, 1, &k);
    float p = 0.5f, g = 0.5f;
    volts::map_batch(volts::pitch_cap(24000.0f), 1, &p, &g);
    EXPECT_EQ(designs, 1);
    EXPECT_EQ(mappings, 1);
    exact::choose(exact::widest_supported());
}

// The one-lane design and the 0-10 V curves, over a grid, to the bit: the
// same digest natively and in the DLL under Wine (the 32-bit build's SSE2
// scalar code), so that a patch sounds the same in every build. The digest
// changes only when the design's arithmetic does, deliberately.
TEST(ExactUnits, DesignsGiveTheSameBitsInEveryBuild)
{
    std::vector<float> words;
    const auto add = [&](double x) {
        float pair[2];
        std::memcpy(pair, &x, sizeof x);
        words.push_back(pair[0]);
        words.push_back(pair[1]);
    };
    for (float rate : {44100.0f, 96000.0f})
        for (int32_t type : designed_items())
            for (float hz = 3.0f; hz < rate * 0.5f; hz *= 1.37f)
                for (float octaves : {1e-6f, 0.1f, 1.0f, 2.9f, 20.0f})
                    for (float db : {-40.0f, -3.0f, 0.0f, 12.0f}) {
                        const Coefficients k = design(static_cast<FilterType>(type),
                                                      rate_figures(rate), hz, octaves, db);
                        for (double x : {k.a0, k.a1, k.a2, k.b1, k.b2})
                            add(x);
                    }
    for (float v = -1.5f; v < 3.5f; v += 0.0137f) {
        words.push_back(volts::pitch_hz(v, volts::pitch_cap(96000.0f)));
        words.push_back(volts::level_db(v));
    }
    EXPECT_EQ(support::digest_of(words.data(), static_cast<int32_t>(words.size())),
              0xa65d1019ead5321bull)
        << words.size() << " words";
}

}  // namespace
}  // namespace veltrane::test

// The batch design's units (filter/table/units.h) against the one-lane unit, which
// is `design`: every lane bit for bit, on every unit this CPU supports, where
// the SIMD units round by mask and where they fall back to the conversions;
// the rule of rounding by mask itself; and the Fast routines on each unit
// against the same routines on the one-lane unit.
// Whether the one-lane unit keeps Veltrane's bits is for the independent
// reference (reference_test.cpp) and the output digests to judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "filter/table/choice.h"
#include "filter/shared/batch.h"
#include "filter/table/mask_rounding.h"
#include "filter/table/tables.h"
#include "rig.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace veltrane::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

std::vector<const batch::UnitRow*> supported_units()
{
    std::vector<const batch::UnitRow*> units;
    for (const batch::UnitRow& u : batch::units)
        if (u.supported())
            units.push_back(&u);
    return units;
}

// Coefficient comparison in which NaN matches NaN.
bool same_design(const Coefficients& x, const Coefficients& y)
{
    return same_sample(x.a0, y.a0) && same_sample(x.a1, y.a1) && same_sample(x.a2, y.a2) &&
           same_sample(x.b1, y.b1) && same_sample(x.b2, y.b2);
}

struct Controls {
    std::vector<float> hz, octaves, db;
    void add(float f, float b, float g)
    {
        hz.push_back(f);
        octaves.push_back(b);
        db.push_back(g);
    }
};

// Controls at every edge the design has, and random ones, for a rate.
Controls controls_for(const RateFigures& rate, uint32_t seed)
{
    Controls c;
    const float nyquist = rate.nyquist;
    const float freqs[] = {nyquist,
                           std::nextafter(nyquist, 0.0f),
                           std::nextafter(nyquist, inf),
                           static_cast<float>(static_cast<double>(nyquist) - 1.0),
                           nyquist * 0.99f,
                           0.0f,
                           -0.0f,
                           1e-45f,
                           1e-7f,
                           0.000001f,
                           1.0f,
                           20.0f,
                           1000.0f,
                           -5.0f,
                           1e30f,
                           inf,
                           -inf,
                           nan};
    const float widths[] = {0.0f, -0.0f, nan, 1e-7f, 0.000001f, 0.05f, 1.0f, 3.0f,
                            19.99f, 20.0f, 20.0001f, 25.0f, inf, -1.0f};
    const float gains[] = {-40.1f, -40.0f, -39.99f, 0.0f, 12.0f, 39.89f, 39.9f, 39.91f,
                           40.0f, 1e30f, -1e30f, inf, -inf, nan};
    for (float f : freqs)
        for (float b : widths)
            c.add(f, b, gains[(c.hz.size() * 7) % std::size(gains)]);
    for (float g : gains)
        for (float f : {20.0f, 1000.0f, nyquist * 0.5f})
            c.add(f, 1.0f, g);
    const std::vector<float> r = noise(3 * 400, seed);
    for (size_t i = 0; i < 400; ++i) {
        const float f = std::exp2(std::fabs(r[3 * i]) * 2 * std::log2(nyquist));  // 1 Hz up to Nyquist
        c.add(f, std::fabs(r[3 * i + 1]) * 12.0f, r[3 * i + 2] * 90.0f);
    }
    return c;
}

double double_of(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Random 64-bit patterns, the same for the same seed.
struct Bits {
    uint64_t state;
    uint64_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state ^ (state >> 29);
    }
};

// The MXCSR flags a host may run with besides the rounding: none, or flush to
// zero and denormals as zero (audio threads often have both).
#if defined(__i386__) || defined(__x86_64__)
constexpr uint32_t host_flags[] = {0u, 0x8040u};
void or_mxcsr(uint32_t flags) { _mm_setcsr(_mm_getcsr() | flags); }
#else
constexpr uint32_t host_flags[] = {0u};
void or_mxcsr(uint32_t) {}
#endif

// Toward zero, clearing the low 29 significand bits of a double gives its
// float exactly where the rule says (zero, infinity, FLT_MIN <= |x| < 2^128),
// and the rule is tight: just past each end of the range the AND is wrong.
TEST(MaskRounding, GivesTheConversionsBitsExactlyInsideItsRange)
{
    const double flt_min = mask_rounding::smallest_normal;
    const double past = mask_rounding::past_largest;
    const double inf64 = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        bool exact;  // whether the rule holds
        bool wrong;  // whether the AND is known to differ from the conversion
    };
    const Case edges[] = {
        {0.0, true, false},
        {-0.0, true, false},
        {flt_min, true, false},
        {-flt_min, true, false},
        {std::nextafter(flt_min, 1.0), true, false},
        {std::nextafter(flt_min, 0.0), false, true},  // subnormal float: fewer bits
        {-std::nextafter(flt_min, 0.0), false, true},
        {flt_min * 0.75 + 0x1p-150, false, true},  // a bit below the subnormal's last
        {0x1p-149 * 1.5, false, true},
        {0x1p-1074, false, false},  // subnormal doubles: zero as floats
        {-double_of(0x000B784951004330u), false, true},
        {1e-300, false, true},
        {std::numeric_limits<float>::max(), true, false},
        {std::nextafter(past, 0.0), true, false},  // rounds to FLT_MAX
        {-std::nextafter(past, 0.0), true, false},
        {past, false, true},  // FLT_MAX, not 2^128
        {-past, false, true},
        {1e300, false, true},
        {inf64, true, false},
        {-inf64, true, false},
        {double_of(0x7FF0000000000001u), false, true},  // a NaN whose payload the AND clears
        {std::numeric_limits<double>::quiet_NaN(), false, false},
        {1.0, true, false},
        {-3.0000001, true, false},
        {std::nextafter(1.0, 2.0), true, false},
    };
    const int saved_round = std::fegetround();
    for (uint32_t flags : host_flags) {
        std::fesetround(FE_TOWARDZERO);
        or_mxcsr(flags);
        auto conversion = [](double x) {
            volatile double in = x;
            volatile float f = static_cast<float>(in);
            return static_cast<double>(f);
        };
        auto same = [](double a, double b) { return bits_of(a) == bits_of(b); };
        for (const Case& c : edges) {
            EXPECT_EQ(mask_rounding::exact_for(c.x), c.exact) << c.x << " flags " << flags;
            const double mask = mask_rounding::round_by_mask(c.x);
            if (c.exact) {
                EXPECT_TRUE(same(mask, conversion(c.x))) << c.x << " flags " << flags;
            }
            if (c.wrong) {
                EXPECT_FALSE(same(mask, conversion(c.x))) << c.x << " flags " << flags;
            }
        }
        // Random patterns of every kind, and random doubles of the float range.
        Bits random{flags + 1u};
        for (int i = 0; i < 2000000; ++i) {
            uint64_t bits = random.next();
            if (i % 2 == 1)  // exponent 897 .. 1150, the float range
                bits = (bits & 0x800FFFFFFFFFFFFFu) | ((897u + bits % 254u) << 52);
            const double x = double_of(bits);
            if (mask_rounding::exact_for(x)) {
                ASSERT_TRUE(same(mask_rounding::round_by_mask(x), conversion(x)))
                    << std::hexfloat << x << " flags " << flags;
            }
        }
        std::fesetround(saved_round);
        fp_control::load(fp_control::ControlWords{fp_control::current().x87,
                                                  fp_control::current().mxcsr & ~flags});
    }
}

// The table of units: the one-lane unit first, which runs everywhere, then
// wider ones; each width divides a batch into whole registers.
TEST(BatchDesign, TheUnitTable)
{
    ASSERT_GE(batch::unit_count, 1);
    EXPECT_EQ(batch::units[0].width, 1) << batch::units[0].name;
    EXPECT_TRUE(batch::units[0].supported()) << batch::units[0].name;
    for (int32_t i = 1; i < batch::unit_count; ++i) {
        EXPECT_GT(batch::units[i].width, batch::units[i - 1].width) << batch::units[i].name;
        EXPECT_EQ(batch::max_designs % batch::units[i].width, 0) << batch::units[i].name;
    }
#if defined(__i386__) || defined(__x86_64__)
    // SSE2 at least: every x86 build has it.
    EXPECT_GE(supported_units().size(), 2u);
#endif
    EXPECT_EQ(&batch::widest_supported(), supported_units().back());
}

TEST(BatchDesign, EveryLaneIsTheOneLaneDesign)
{
    const auto units = supported_units();
    std::string tested;
    for (const batch::UnitRow* u : units)
        tested += std::string(" ") + u->name;
    RecordProperty("units", tested);
    std::printf("units tested:%s\n", tested.c_str());
    // The host's rounding at open sets the rate figures; upward rounding at
    // 8 kHz makes the largest frequency below Nyquist read a sine just below 0.
    for (int mode : {FE_TONEAREST, FE_UPWARD}) {
        for (float rate : {100.0f, 8000.0f, 44100.0f, 96000.0f, 192000.0f, 1e6f}) {
            std::fesetround(mode);
            Rig rig(rate);
            std::fesetround(FE_TONEAREST);
            const RateFigures figures = rig.m.rate_figures();
            const Controls c = controls_for(figures, static_cast<uint32_t>(rate));
            for (int32_t type : designed_items()) {
                const auto t = static_cast<FilterType>(type);
                std::vector<Coefficients> want(c.hz.size());
                {
                    fp_control::TruncatingScope scope;
                    for (size_t i = 0; i < want.size(); ++i)
                        want[i] = design(t, figures, c.hz[i], c.octaves[i], c.db[i]);
                }
                for (const batch::UnitRow* u : units) {
                    // Odd batch sizes too, so that the padded last register is checked.
                    for (int32_t count : {batch::max_designs, 1, 3, 5, 63}) {
                        for (size_t first = 0; first < want.size(); first += static_cast<size_t>(count)) {
                            const int32_t n = static_cast<int32_t>(
                                std::min<size_t>(static_cast<size_t>(count), want.size() - first));
                            // Past the batch: a pattern no design gives, which must stay.
                            Coefficients got[batch::max_designs + 1];
                            const Coefficients untouched{-7.25f, 7.25f, -7.25f, 7.25f, -7.25f};
                            std::fill(std::begin(got), std::end(got), untouched);
                            {
                                fp_control::TruncatingScope scope;
                                batch::design_on(*u, t, figures, &c.hz[first], &c.octaves[first],
                                                 &c.db[first], n, got);
                            }
                            for (int32_t l = n; l <= batch::max_designs; ++l)
                                ASSERT_TRUE(same_design(got[l], untouched))
                                    << u->name << " wrote past its " << n << " designs, at " << l;
                            for (int32_t l = 0; l < n; ++l) {
                                const size_t i = first + static_cast<size_t>(l);
                                ASSERT_TRUE(same_design(got[l], want[i]))
                                    << u->name << " type " << type << " rate " << rate
                                    << " mode " << mode << " lane " << l << ": " << c.hz[i]
                                    << " Hz " << c.octaves[i] << " oct " << c.db[i] << " dB";
                            }
                        }
                    }
                }
            }
        }
    }
}

// Each unit against the one-lane unit, lane by lane, for every type, on
// batches that round by mask and on batches that fall back to the conversions:
// controls at the floor of rounding by mask (2^-20 Hz and octaves) and every
// other edge, with one lane just below the floor at each position, random bit
// patterns of every kind, and rates whose figures lie inside and outside the
// domain, under hosts with and without flush to zero and denormals as zero.
TEST(BatchDesign, EveryLaneIsTheOneLaneDesignByMaskAndByConversion)
{
    const auto units = supported_units();
    const float floor_value = 0x1p-20f;
    const float below_floor = std::nextafter(floor_value, 0.0f);
    Rig rig(44100.0f);  // opened: the tables are filled
    // Rates far outside what open takes, their figures made as open makes
    // them: 6e12 Hz and 2.5 Hz inside the domain, 1e34 Hz outside. (Below
    // 2 Hz Nyquist - 1 is negative, and so would be the sine table positions.)
    std::vector<RateFigures> rates{rig.m.rate_figures()};
    for (float rate : {6e12f, 2.5f, 1e34f})
        rates.push_back(RateFigures{rate * 0.5f, Variant::radians_per_hz(rate)});

    for (const RateFigures& figures : rates) {
        const float nyquist = figures.nyquist;
        // Batches of 64 lanes, all inside the domain but for the lane marked.
        std::vector<Controls> batches;
        Controls edges;
        const float freqs[] = {floor_value, std::nextafter(floor_value, 1.0f), 0.000001f, 0.0f,
                               -1.0f, nan, inf, 1.0f, nyquist * 0.25f, nyquist * 0.5f,
                               nyquist * 0.99f, std::nextafter(nyquist, 0.0f), nyquist};
        const float widths[] = {floor_value, 0.0f, nan, 0.05f, 3.0f, 20.0f, 1e30f};
        const float gains[] = {-1e38f, -40.0f, 0.0f, 6.0f, 39.9f, 40.0f, 1e38f, inf, -inf, nan};
        for (float f : freqs)
            for (float b : widths)
                edges.add(f, b, gains[edges.hz.size() % std::size(gains)]);
        while (edges.hz.size() % batch::max_designs != 0)
            edges.add(1000.0f, 1.0f, 3.0f);
        batches.push_back(edges);
        for (size_t at : {size_t{0}, size_t{5}, size_t{63}}) {
            Controls one = edges;
            one.hz[at] = below_floor;  // the batch falls back
            batches.push_back(one);
            one = edges;
            one.octaves[at] = below_floor;
            batches.push_back(one);
        }
        Bits random{bits_of(figures.nyquist)};
        auto pattern = [&] {
            const auto b = static_cast<uint32_t>(random.next());
            float v;
            std::memcpy(&v, &b, sizeof v);
            return v;
        };
        // Sweeps of tiny frequencies and of tiny bandwidths (normal and
        // subnormal floats), where rounding by mask would differ.
        for (int e = 21; e < 150; e += 4) {
            Controls tiny_freq, tiny_width;
            for (int32_t l = 0; l < batch::max_designs; ++l) {
                const float fraction = 1.0f + static_cast<float>(l) / 64.0f;
                const float hz = std::min(20.0f * std::exp2(static_cast<float>(l) / 6.0f), nyquist);
                tiny_freq.add(std::ldexp(fraction, -e), 1.0f, 3.0f);
                tiny_width.add(hz, std::ldexp(fraction, -e), 3.0f);
            }
            batches.push_back(tiny_freq);
            batches.push_back(tiny_width);
        }
        for (int n = 0; n < 40; ++n) {
            Controls any, inside;
            for (int32_t l = 0; l < batch::max_designs; ++l) {
                any.add(pattern(), pattern(), pattern());
                float f = std::fabs(pattern()), b = std::fabs(pattern());
                while (!(f >= floor_value))
                    f = std::fabs(pattern());
                while (!(b >= floor_value))
                    b = std::fabs(pattern());
                inside.add(f, b, pattern());
            }
            batches.push_back(any);
            batches.push_back(inside);
        }

        for (uint32_t flags : host_flags) {
            or_mxcsr(flags);
            for (int32_t type : designed_items()) {
                const auto t = static_cast<FilterType>(type);
                for (const Controls& c : batches) {
                    Coefficients want[batch::max_designs], got[batch::max_designs];
                    fp_control::TruncatingScope scope;
                    for (int32_t l = 0; l < batch::max_designs; ++l)
                        want[l] = design(t, figures, c.hz[l], c.octaves[l], c.db[l]);
                    for (const batch::UnitRow* u : units) {
                        batch::design_on(*u, t, figures, c.hz.data(), c.octaves.data(),
                                         c.db.data(), batch::max_designs, got);
                        for (int32_t l = 0; l < batch::max_designs; ++l)
                            ASSERT_TRUE(same_design(got[l], want[l]))
                                << u->name << " type " << type << " nyquist " << nyquist
                                << " flags " << flags << " lane " << l << ": " << c.hz[l]
                                << " Hz " << c.octaves[l] << " oct " << c.db[l] << " dB";
                    }
                }
            }
            fp_control::load(fp_control::ControlWords{fp_control::current().x87,
                                                      fp_control::current().mxcsr & ~flags});
        }
    }
}

// Each unit's batch from 0-10 V samples against the frame's own mapping
// (filter/table/volts.h, and the bandwidth's 22 / (10 b + 1) - 2) and `design`, lane
// by lane under the truncating word: samples at every edge of the mapping
// (NaN, infinities, table positions past either end and past 2^31 and 2^128,
// the pitch cap, w = 10 b + 1 at and about 0 and past 2^128, gains about 0
// and tiny), and random bit patterns, at three rates, with and without flush
// to zero and denormals as zero.
TEST(BatchDesign, EveryLaneMapsZeroToTenVoltsAsOneFrameDoes)
{
    const auto units = supported_units();
    const float freqs[] = {nan, inf, -inf, -1e6f, -1.0001f, -1.0f, -0.5f, 0.0f, 0.3f, 0.5f,
                           1.05f, 1.0599f, 1.06f, 1.1997f, 1.1998f, 1.2f, 1e6f, 1e35f};
    const float widths[] = {nan, inf, -inf, -0.1f, std::nextafter(-0.1f, 0.0f),
                            std::nextafter(-0.1f, -1.0f), 0.0f, 0.35f, 0.9999999f, 1.0f, 2.5f,
                            0x1p100f, 1e38f, -1e38f};
    const float gains[] = {nan, inf, -1.0f, -0.0f, 0.0f, 1e-45f, 0x1p-21f, 0.001f, 0.199f,
                           0.2f, 0.5f, 1.0f, 1e30f, 1e38f};
    for (float rate : {8000.0f, 44100.0f, 1e6f}) {
        Rig rig(rate);
        const RateFigures figures = rig.m.rate_figures();
        const volts::PitchCap cap = rig.m.m_pitch_cap;
        Controls c;
        for (float f : freqs)
            for (float b : widths)
                c.add(f, b, gains[c.hz.size() % std::size(gains)]);
        Bits random{bits_of(rate)};
        auto pattern = [&] {
            const auto b = static_cast<uint32_t>(random.next());
            float v;
            std::memcpy(&v, &b, sizeof v);
            return v;
        };
        for (int n = 0; n < 64 * 40; ++n) {
            if (n % 2 == 0)
                c.add(pattern(), pattern(), pattern());
            else  // samples in 0-10 V
                c.add(std::fabs(pattern()) / 3e38f, std::fabs(pattern()) / 3e38f, std::fabs(pattern()) / 3e38f);
        }
        while (c.hz.size() % batch::max_designs != 0)
            c.add(0.5f, 0.5f, 0.5f);
        for (uint32_t flags : host_flags) {
            or_mxcsr(flags);
            for (int32_t type : designed_items()) {
                const auto t = static_cast<FilterType>(type);
                fp_control::TruncatingScope scope;
                for (size_t first = 0; first < c.hz.size(); first += batch::max_designs) {
                    Coefficients want[batch::max_designs], got[batch::max_designs];
                    for (size_t l = 0; l < batch::max_designs; ++l) {
                        const size_t i = first + l;
                        const float hz = volts::pitch_hz(volts::pitch_position(c.hz[i]), cap);
                        const auto w = static_cast<float>(10.0 * c.octaves[i] + 1.0);
                        const float octaves = w > 0.0f ? static_cast<float>(22.0 / w - 2.0) : 20.0f;
                        want[l] = design(t, figures, hz, octaves, volts::level_db(c.db[i]));
                    }
                    for (const batch::UnitRow* u : units) {
                        batch::design_volts_on(*u, t, figures, cap, &c.hz[first], &c.octaves[first],
                                               &c.db[first], batch::max_designs, got);
                        for (size_t l = 0; l < batch::max_designs; ++l) {
                            const size_t i = first + l;
                            ASSERT_TRUE(same_design(got[l], want[l]))
                                << u->name << " type " << type << " rate " << rate << " flags "
                                << flags << " lane " << l << ": " << c.hz[i] << " " << c.octaves[i]
                                << " " << c.db[i] << " (volts / 10)";
                        }
                    }
                }
            }
            fp_control::load(fp_control::ControlWords{fp_control::current().x87,
                                                      fp_control::current().mxcsr & ~flags});
        }
    }
}

// A bandwidth or gain that holds one value across a batch, as where only
// the frequency is modulated, is mapped and read once: each lane must still
// be its own frame's design, from hertz and from 0-10 V, with the held value
// at every edge, with one lane whose bits differ (the other zero, another
// NaN, the next float) at the first, the middle or the last place, with a
// lane below the floor of rounding by mask, and for batches of one register
// and of several.
TEST(BatchDesign, HeldControlsGiveEveryLaneItsOwnDesign)
{
    const auto units = supported_units();
    Rig rig(44100.0f);
    const RateFigures figures = rig.m.rate_figures();
    const volts::PitchCap cap = rig.m.m_pitch_cap;
    const float held_values[] = {nan, inf, -inf, -40.5f, -0.0f, 0.0f, 1e-7f, 0.05f, 0.5f, 1.0f, 3.0f, 39.95f, 1e30f};
    auto other_bits = [](float v) {
        if (v == 0.0f)
            return -v;
        if (v != v)
            return -v;  // a NaN of the other sign
        return std::nextafter(v, inf);
    };
    for (bool from_volts : {false, true}) {
        for (int32_t type : designed_items()) {
            const auto t = static_cast<FilterType>(type);
            for (int32_t count : {3, 9, 33, batch::max_designs}) {
                for (float held : held_values) {
                    for (int odd : {-1, 0, 1, 2}) {  // none, or the lane that differs: first, middle, last
                        for (bool below_floor : {false, true}) {
                            Controls c;
                            for (int32_t l = 0; l < count; ++l) {
                                // Plain: 30 Hz up; 0-10 V: from 1 V up.
                                const float f = from_volts ? 0.1f + 0.005f * static_cast<float>(l)
                                                           : 30.0f + 97.0f * static_cast<float>(l);
                                c.add(below_floor && l == count / 3 && !from_volts ? 0x1p-21f : f, held, held);
                            }
                            if (odd >= 0) {
                                const int32_t at = odd == 0 ? 0 : odd == 1 ? count / 2 : count - 1;
                                (type % 2 == 0 ? c.octaves : c.db)[static_cast<size_t>(at)] = other_bits(held);
                            }
                            fp_control::TruncatingScope scope;
                            std::vector<Coefficients> want(static_cast<size_t>(count));
                            for (size_t i = 0; i < want.size(); ++i) {
                                if (from_volts) {
                                    const float hz = volts::pitch_hz(volts::pitch_position(c.hz[i]), cap);
                                    const auto w = static_cast<float>(10.0 * c.octaves[i] + 1.0);
                                    const float octaves = w > 0.0f ? static_cast<float>(22.0 / w - 2.0) : 20.0f;
                                    want[i] = design(t, figures, hz, octaves, volts::level_db(c.db[i]));
                                } else {
                                    want[i] = design(t, figures, c.hz[i], c.octaves[i], c.db[i]);
                                }
                            }
                            for (const batch::UnitRow* u : units) {
                                Coefficients got[batch::max_designs];
                                if (from_volts)
                                    batch::design_volts_on(*u, t, figures, cap, c.hz.data(), c.octaves.data(),
                                                           c.db.data(), count, got);
                                else
                                    batch::design_on(*u, t, figures, c.hz.data(), c.octaves.data(),
                                                     c.db.data(), count, got);
                                for (size_t i = 0; i < want.size(); ++i)
                                    ASSERT_TRUE(same_design(got[i], want[i]))
                                        << u->name << " type " << type << (from_volts ? " volts" : " plain")
                                        << " count " << count << " held " << held << " odd " << odd
                                        << " lane " << i << ": " << c.hz[i] << " " << c.octaves[i] << " " << c.db[i];
                            }
                        }
                    }
                }
            }
        }
    }
}

// The Fast routines on every unit: the same outputs, coefficients and last
// controls as on the one-lane unit, for every item of the list (Custom among them
// and one past it), with controls that change at every frame, every
// second frame, at random frames, and not at all.
TEST(BatchDesign, FastRoutinesGiveTheSameBitsOnEveryUnit)
{
    constexpr int32_t frames = 300;
    struct Pattern {
        const char* name;
        bool (*changes)(int32_t frame, float random);
    };
    const Pattern patterns[] = {
        {"every frame", [](int32_t, float) { return true; }},
        {"every second frame", [](int32_t n, float) { return n % 2 == 0; }},
        {"random half", [](int32_t, float r) { return r > 0.0f; }},
        {"still", [](int32_t, float) { return false; }},
    };
    const batch::UnitRow& before = batch::chosen();
    // Every item of the list, and one past it.
    std::vector<int32_t> types = items_where([](const FilterTypeRow&) { return true; });
    types.push_back(filter_type_count + 1);
    for (const Pattern& pattern : patterns) {
        for (bool volts : {false, true}) {
            for (int32_t type : types) {
                auto run = [&](const batch::UnitRow& unit) {
                    auto rig = std::make_unique<Rig>(48000.0f, frames);
                    batch::choose(unit);
                    rig->m.m_filter_type = type;
                    const std::vector<float> r = noise(frames * 2, 99);
                    float f = volts ? 0.45f : 80.0f, b = 0.1f, g = 0.55f;
                    for (int32_t n = 0; n < frames; ++n) {
                        if (pattern.changes(n, r[static_cast<size_t>(n)])) {
                            f += volts ? 0.001f : 7.0f;
                            g = r[static_cast<size_t>(frames + n)] + (volts ? 0.5f : 0.0f);
                        }
                        rig->freq[static_cast<size_t>(n)] = f;
                        rig->bandwidth[static_cast<size_t>(n)] = b;
                        rig->gain[static_cast<size_t>(n)] = g;
                    }
                    rig->freq[17] = nan;  // never a change by itself
                    rig->input = noise(frames, 5);
                    rig->bind();
                    Routine routine = volts ? &Module::process_fast_volts : &Module::process_fast_plain;
                    rig->run(routine, 0, 100);
                    rig->run(routine, 100, 1);
                    rig->run(routine, 101, frames - 101);
                    return rig;
                };
                const auto one_lane = run(batch::units[0]);
                for (const batch::UnitRow* u : supported_units()) {
                    const auto wide = run(*u);
                    const std::string name = std::string(pattern.name) + (volts ? " volts" : " plain") +
                                             " type " + std::to_string(type) + " on " + u->name;
                    for (size_t n = 0; n < static_cast<size_t>(frames); ++n)
                        ASSERT_TRUE(same_sample(wide->output[n], one_lane->output[n])) << name << " frame " << n;
                    EXPECT_TRUE(same_design(coeffs_of(wide->m), coeffs_of(one_lane->m))) << name;
                    EXPECT_EQ(bits_of(wide->m.m_last_freq), bits_of(one_lane->m.m_last_freq)) << name;
                    EXPECT_EQ(bits_of(wide->m.m_last_gain), bits_of(one_lane->m.m_last_gain)) << name;
                    EXPECT_EQ(wide->m.m_last_filter_type, one_lane->m.m_last_filter_type) << name;
                }
            }
        }
    }
    batch::choose(before);
}

}  // namespace
}  // namespace veltrane::test

// The DLL under both x87 precisions a host may have in force when it opens and
// runs the module: 64-bit extended (0x037F) and 53-bit double (0x027F). The responses match the
// exact cookbook within the resolution of the tables; the structure (status
// reports, sleep requests, which routine runs) is exactly that of every build.
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dll.h"
#include "filter/shared/design.h"
#include "host/instance.h"
#include "tests/filter/cookbook.h"
#include "tests/support/layout_of.h"

namespace {

using windows_test::Dll;
using host_fp::set_x87_word;
using test_support::layout_of;
using test_support::PinLayout;

constexpr double rate = 44100.0;
const double pi = std::acos(-1.0);
constexpr int32_t frames = 4096;
constexpr int32_t custom_type = static_cast<int32_t>(veltrane::FilterType::custom);

// Hertz, octaves and decibels that a sample of "Center Freq", "Bandwidth" and
// "Gain" stands for, by input mode, computed here from the mapping rules.
struct Controls {
    float freq, bandwidth, gain;  // pin samples
    double hz, octaves, db;       // what they mean
};

Controls plain_controls(double hz, double octaves, double db)
{
    const auto f = static_cast<float>(hz / 10.0);
    const auto b = static_cast<float>(octaves / 10.0);
    const auto g = static_cast<float>(db / 10.0);
    return {f, b, g, 10.0 * f, 10.0 * b, 10.0 * g};
}

// 0-10 V: 1 V an octave with 5 V at 440 Hz; octaves = 22 / (10 b + 1) - 2;
// dB = 100 log10(V / 5) on the level scale.
Controls volts_controls(double hz, double octaves, double db)
{
    const auto f = static_cast<float>((5.0 + std::log2(hz / 440.0)) / 10.0);
    const auto b = static_cast<float>((22.0 / (octaves + 2.0) - 1.0) / 10.0);
    const auto g = static_cast<float>(5.0 * std::pow(10.0, db / 100.0) / 10.0);
    return {f,
            b,
            g,
            440.0 * std::pow(2.0, 10.0 * f - 5.0),
            22.0 / (10.0 * b + 1.0) - 2.0,
            100.0 * std::log10(10.0 * g / 5.0)};
}

std::complex<double> response(const veltrane::test::ExactCoeffs& k, double hz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / rate);
    return (k.a0 + k.a1 * z1 + k.a2 * z1 * z1) / (1.0 + k.b1 * z1 + k.b2 * z1 * z1);
}

// The transform of a measured impulse response at one frequency.
std::complex<double> measured(const float* h, double hz)
{
    std::complex<double> sum = 0.0;
    for (int32_t n = 0; n < frames; ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * pi * hz * n / rate);
    return sum;
}

double db_of(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

const char* precision_name(uint16_t word)
{
    return word == host_fp::x87_double ? "double_027F" : "extended_037F";
}

// An instance opened and run under `word`, with the settings given by pin updates at
// frame 0 and "Input" streaming so that no sleep countdown runs.
struct Rig {
    host::Instance instance;
    PinLayout pins;  // found by name
    Rig(ModuleEntry entry, uint16_t word, int32_t quality, int32_t type, int32_t mode)
        : instance(entry, frames), pins(layout_of(instance))
    {
        set_x87_word(word);
        instance.set_sample_rate(static_cast<float>(rate));
        instance.open();
        instance.queue_pin_update(0, pins.input, STATUS_STREAMING, 0);
        instance.queue_pin_update(0, pins.lists[PinLayout::quality], STATUS_ONE_OFF, quality);
        instance.queue_pin_update(0, pins.lists[PinLayout::input_mode], STATUS_ONE_OFF, mode);
        instance.queue_pin_update(0, pins.lists[PinLayout::filter_type], STATUS_ONE_OFF, type);
    }
    float* control(int control) { return instance.buffer(pins.controls[control]); }
    float* input() { return instance.buffer(pins.input); }
    float* output() { return instance.buffer(pins.output); }
    void fill(int control_pin, float value)
    {
        for (int32_t n = 0; n < frames; ++n)
            control(control_pin)[n] = value;
    }
    void run(int32_t block)
    {
        for (int32_t offset = 0; offset < frames; offset += block)
            instance.process(offset, block);
    }
};

struct Case {
    uint16_t word;
    int32_t type;     // a row of filter/shared/types.h
    int32_t mode;     // 0 plain units, 1 0-10 V
    int32_t quality;  // 0 Economy, 1 Fast
};

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    // The item name without spaces: test names take letters and digits.
    std::string type;
    for (const char* c = veltrane::filter_types[info.param.type].name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            type += *c;
    char name[96];
    std::snprintf(name, sizeof name, "%s_%s_%s_%s", precision_name(info.param.word), type.c_str(),
                  info.param.mode == 1 ? "volts" : "plain", info.param.quality == 1 ? "fast" : "economy");
    return name;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << case_name(testing::TestParamInfo<Case>(c, 0));
}

class Responses : public testing::TestWithParam<Case> {
protected:
    host_fp::FpGuard m_guard;
};

// The impulse response's transform against the exact cookbook design at points
// from two octaves below to three above the centre: within 0.05 dB where the
// response is above -40 dB, within 0.001 of it (linear) below.
TEST_P(Responses, MatchTheExactCookbook)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    const Case& c = GetParam();
    const Controls controls =
        c.mode == 1 ? volts_controls(1500.0, 1.5, 6.0) : plain_controls(1500.0, 1.5, 6.0);

    Rig rig(entry, c.word, c.quality, c.type, c.mode);
    veltrane::test::ExactCoeffs k;
    if (c.type == custom_type) {
        // Custom: the pins carry the coefficients in volts (a sample is a tenth).
        const veltrane::test::ExactCoeffs design =
            veltrane::test::cookbook(4, controls.hz, controls.octaves, controls.db, rate);
        const double wanted[5] = {design.a0, design.a1, design.a2, design.b1, design.b2};
        double got[5];
        for (int32_t i = 0; i < 5; ++i) {
            const auto sample = static_cast<float>(wanted[i] / 10.0);
            rig.fill(PinLayout::a0 + i, sample);
            got[i] = 10.0 * static_cast<double>(sample);
        }
        k = veltrane::test::ExactCoeffs{got[0], got[1], got[2], got[3], got[4]};
    } else {
        rig.fill(PinLayout::center_freq, controls.freq);
        rig.fill(PinLayout::bandwidth, controls.bandwidth);
        rig.fill(PinLayout::gain, controls.gain);
        k = veltrane::test::cookbook(c.type, controls.hz, controls.octaves, controls.db, rate);
    }
    rig.input()[0] = 1.0f;
    rig.run(256);
    set_x87_word(host_fp::x87_extended);

    for (double hz : {375.0, 750.0, 1000.0, 1500.0, 2250.0, 3000.0, 6000.0, 12000.0}) {
        const std::complex<double> want = response(k, hz);
        const std::complex<double> got = measured(rig.output(), hz);
        if (db_of(want) > -40.0)
            EXPECT_NEAR(db_of(got), db_of(want), 0.05) << "at " << hz << " Hz";
        else
            EXPECT_NEAR(std::abs(got), std::abs(want), 1e-3) << "at " << hz << " Hz";
    }
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (uint16_t word : {host_fp::x87_extended, host_fp::x87_double})
        for (const veltrane::FilterTypeRow& row : veltrane::filter_types)
            for (int32_t mode : {0, 1})
                for (int32_t quality : {0, 1})
                    if (row.designs || mode == 0)
                        cases.push_back(Case{word, static_cast<int32_t>(row.type), mode, quality});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Precisions, Responses, testing::ValuesIn(all_cases()), case_name);

class Structure : public testing::TestWithParam<uint16_t> {
protected:
    host_fp::FpGuard m_guard;
};

// A one-off change while nothing streams: one ONE_OFF report, then filtering
// for one block size of frames, then a sleep request at the end of every call
// from the one in which the countdown reaches zero.
TEST_P(Structure, ReportsAndSleepWhileNothingStreams)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    set_x87_word(GetParam());
    host::Instance instance(entry, 1024);
    instance.set_block_size(1024);
    instance.host_clock = 777;
    instance.open();
    instance.calls.clear();
    const PinLayout pins = layout_of(instance);
    instance.queue_pin_update(777, pins.controls[PinLayout::gain], STATUS_ONE_OFF, 0);
    for (int call = 1; call <= 5; ++call) {
        instance.process(0, 256);
        EXPECT_EQ(instance.calls_with(HOST_SLEEP).size(), call < 4 ? 0u : call - 3u)
            << "after call " << call;
    }
    const std::vector<host::HostCall> reports = instance.calls_with(HOST_PIN_STATUS);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].index, pins.output);
    EXPECT_EQ(reports[0].value, STATUS_ONE_OFF);
    EXPECT_EQ(reports[0].pointer, 777);
}

// Economy designs once per call, from the call's first frame; Fast designs
// whenever a control changes. With "Center Freq" moving inside the calls,
// Economy gives exactly the output of a steady frequency equal to each call's
// first sample; Fast does not.
TEST_P(Structure, EconomyDesignsOncePerCallFastEveryChange)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    constexpr int32_t block = 256;
    auto render = [&](int32_t quality, bool moving) {
        Rig rig(entry, GetParam(), quality, 0, 0);
        for (int32_t n = 0; n < frames; ++n) {
            const int32_t first = n - n % block;
            rig.input()[n] = (n % 50) < 25 ? 0.5f : -0.5f;
            rig.control(PinLayout::center_freq)[n] = 100.0f + static_cast<float>(moving ? n : first) * 0.05f;
            rig.control(PinLayout::bandwidth)[n] = 0.1f;
        }
        rig.run(block);
        const std::vector<host::HostCall> reports = rig.instance.calls_with(HOST_PIN_STATUS);
        EXPECT_EQ(reports.size(), 4u) << "one report per pin change";
        for (const host::HostCall& r : reports)
            EXPECT_TRUE(r.index == rig.pins.output && r.value == STATUS_STREAMING && r.pointer == 0);
        EXPECT_TRUE(rig.instance.calls_with(HOST_SLEEP).empty());
        return std::vector<float>(rig.output(), rig.output() + frames);
    };
    const std::vector<float> economy_moving = render(0, true);
    const std::vector<float> economy_steps = render(0, false);
    const std::vector<float> fast_moving = render(1, true);
    const std::vector<float> fast_steps = render(1, false);
    set_x87_word(host_fp::x87_extended);

    EXPECT_EQ(economy_moving, economy_steps);
    EXPECT_NE(fast_moving, fast_steps);
}

INSTANTIATE_TEST_SUITE_P(Precisions, Structure,
                         testing::Values(host_fp::x87_extended, host_fp::x87_double),
                         [](const testing::TestParamInfo<uint16_t>& info) {
                             return std::string(precision_name(info.param));
                         });

}  // namespace

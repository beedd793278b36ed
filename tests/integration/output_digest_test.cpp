// The module file's output, bit for bit, against digests recorded from the
// x86-64 build: every build must produce exactly these bits, so the 32-bit DLL
// (this test cross-built and run under Wine) produces those of the x86-64
// build. Each case runs under both x87 precisions a host may leave in force
// before open, 64-bit (0x037F, MinGW programs) and 53-bit (0x027F, MSVC
// programs); where the arithmetic is on the SSE unit neither may change a bit.
//
// Every case has its controls moving at every frame, so Fast redesigns at
// every frame and Economy at every call, through the whole range of each
// control, past the Nyquist clamp and the table ends. When a change of the
// module's arithmetic changes the output on purpose, the failure message
// gives the new digest of each case to record here.
//
// Not run under valgrind: it computes in round-to-nearest only, whatever
// rounding the module loads.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "filter/shared/types.h"
#include "host/instance.h"
#include "tests/support/layout_of.h"
#include "real_module.h"
#include "support/digest.h"
#include "tests/support/host_fp.h"

namespace {

constexpr int32_t frames = 4096;
const int32_t call_sizes[] = {1, 511, 512, 100, 412, 512, 512, 256, 256, 1024};  // 4096 frames

struct Case {
    int32_t type;     // a row of filter/shared/types.h
    int32_t mode;     // 0 plain units, 1 0-10 V
    int32_t quality;  // 0 Economy, 1 Fast
    uint64_t digest;  // of the output's bits, from the x86-64 build
};

// clang-format off
const Case cases[] = {
    {0, 0, 0, 0x72a50958faf707b0ull}, {0, 0, 1, 0x59ecec1395015e90ull},
    {0, 1, 0, 0x5a27a6a462e78aceull}, {0, 1, 1, 0x98a1a648881c4128ull},
    {1, 0, 0, 0xb16b73c380fcd098ull}, {1, 0, 1, 0xc8ab035f012e532full},
    {1, 1, 0, 0xea693ee340a1de80ull}, {1, 1, 1, 0x189df34b72450135ull},
    {2, 0, 0, 0x8de98f1033971b45ull}, {2, 0, 1, 0x73100824b130a328ull},
    {2, 1, 0, 0x63b01ef6d1f57b73ull}, {2, 1, 1, 0xd0dd7acad8c2d5aeull},
    {3, 0, 0, 0x83913c4d18ff9bebull}, {3, 0, 1, 0x3bd31031517ccabcull},
    {3, 1, 0, 0xbba801400d56aa10ull}, {3, 1, 1, 0x332efd9e88670739ull},
    {4, 0, 0, 0x1674d047e97f8b49ull}, {4, 0, 1, 0xa56f0e9439bad889ull},
    {4, 1, 0, 0xc9e73bf18a115b25ull}, {4, 1, 1, 0x41b3138e4c30d126ull},
    {5, 0, 0, 0xdc73ad3306aa8b55ull}, {5, 0, 1, 0x97f2068bd4cfaa16ull},
    {5, 1, 0, 0xc53970c32b421576ull}, {5, 1, 1, 0xfe73454993f1a073ull},
    {6, 0, 0, 0xca2f694de012b909ull}, {6, 0, 1, 0x71bcfe11fc7d7e17ull},
    {6, 1, 0, 0x0abe795e79d92203ull}, {6, 1, 1, 0xf1a410ed6c0fbed0ull},
    {7, 0, 0, 0x6336b3965d1889aeull}, {7, 0, 1, 0xdf6055ae4c8b0ab3ull},
};
// clang-format on

struct Param {
    uint16_t word;
    Case c;
};

// The type's item name without spaces (test names take letters and digits).
std::string type_identifier(int32_t type)
{
    std::string name;
    for (const char* c = veltrane::filter_types[type].name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

std::string name_of(const Param& p)
{
    char name[96];
    std::snprintf(name, sizeof name, "word_%04X_%s_%s_%s", static_cast<unsigned>(p.word),
                  type_identifier(p.c.type).c_str(), p.c.mode == 1 ? "volts" : "plain",
                  p.c.quality == 1 ? "fast" : "economy");
    return name;
}

void PrintTo(const Param& p, std::ostream* os) { *os << name_of(p); }

using veltrane::support::digest_of;
using test_support::layout_of;
using test_support::PinLayout;

// Where a control sweeps at frame n of the render: 0 at the start, 1 at the end.
float position(int32_t n) { return static_cast<float>(n) / (frames - 1); }

// Renders one case: 48 kHz, block size 512, opened under `word`, the settings
// as pin updates at frame 0 with "Input" streaming.
std::vector<float> render(ModuleEntry entry, uint16_t word, const Case& c)
{
    host::Instance instance(entry, frames);
    instance.set_sample_rate(48000.0f);
    instance.set_block_size(512);
    host_fp::set_x87_word(word);
    instance.open();
    const PinLayout pins = layout_of(instance);
    instance.queue_pin_update(0, pins.input, STATUS_STREAMING, 0);
    instance.queue_pin_update(0, pins.lists[PinLayout::filter_type], STATUS_ONE_OFF, c.type);
    instance.queue_pin_update(0, pins.lists[PinLayout::input_mode], STATUS_ONE_OFF, c.mode);
    instance.queue_pin_update(0, pins.lists[PinLayout::quality], STATUS_ONE_OFF, c.quality);
    float* const input = instance.buffer(pins.input);
    float* const freq = instance.buffer(pins.controls[PinLayout::center_freq]);
    float* const bandwidth = instance.buffer(pins.controls[PinLayout::bandwidth]);
    float* const gain = instance.buffer(pins.controls[PinLayout::gain]);
    float* coefficient[5];
    for (int i = 0; i < 5; ++i)
        coefficient[i] = instance.buffer(pins.controls[PinLayout::a0 + i]);

    // The inputs come from exact arithmetic only, no library function, so that
    // they are the same bits in every build.
    uint32_t noise = 12345;
    float hz = 20.0f;
    for (int32_t n = 0; n < frames; ++n, hz *= 1.00173f) {
        noise = noise * 1664525u + 1013904223u;
        input[n] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
        const float t = position(n);
        if (c.mode == 1) {
            freq[n] = 0.05f + 1.15f * t;       // 0.5 V to 12 V
            bandwidth[n] = 1.0f - t;           // 10 V to 0 V
            gain[n] = 0.02f + 0.98f * t;       // 0.2 V to 10 V
        } else {
            freq[n] = hz / 10.0f;              // 20 Hz up to 23.7 kHz
            bandwidth[n] = 0.01f + 0.49f * t;  // 0.1 to 5 octaves
            gain[n] = -4.5f + 9.0f * t;        // -45 dB to +45 dB
        }
        // Custom: a low pass whose coefficients move slowly, in volts.
        coefficient[0][n] = 0.01f + 0.002f * t;  // a0
        coefficient[1][n] = 0.02f;
        coefficient[2][n] = 0.01f;
        coefficient[3][n] = -0.15f + 0.01f * t;  // b1
        coefficient[4][n] = 0.06f;
    }
    int32_t offset = 0;
    for (int32_t size : call_sizes) {
        instance.process(offset, size);
        offset += size;
    }
    const float* const output = instance.buffer(pins.output);
    return std::vector<float>(output, output + frames);
}

class OutputDigests : public integration::RealModule, public testing::WithParamInterface<Param> {
protected:
    host_fp::FpGuard m_guard;
};

TEST_P(OutputDigests, AreThoseOfTheX86_64Build)
{
    const Param& p = GetParam();
    const std::vector<float> output = render(entry(), p.word, p.c);
    host_fp::set_x87_word(host_fp::x87_extended);
    host_fp::set_mxcsr(host_fp::mxcsr_all_masked);
    int32_t audible = 0;
    for (float v : output)
        audible += std::isfinite(v) && v != 0.0f;
    ASSERT_GT(audible, frames / 2) << "the render filtered next to nothing";
    const uint64_t digest = digest_of(output.data(), frames);
    EXPECT_EQ(digest, p.c.digest) << std::hex << "record {" << p.c.type << ", " << p.c.mode
                                  << ", " << p.c.quality << ", 0x" << digest << "ull}";
}

// Every type of the filter types' table has its digests: each mode and quality
// for a designed type, each quality in plain units for Custom (whose pins carry
// the coefficients, whatever the mode).
TEST(OutputDigestCases, CoverEveryFilterType)
{
    for (const veltrane::FilterTypeRow& row : veltrane::filter_types)
        for (int32_t mode : {0, 1})
            for (int32_t quality : {0, 1}) {
                if (!row.designs && mode == 1)
                    continue;
                int32_t found = 0;
                for (const Case& c : cases)
                    found += c.type == static_cast<int32_t>(row.type) && c.mode == mode && c.quality == quality;
                EXPECT_EQ(found, 1) << row.name << (mode == 1 ? " volts" : " plain")
                                    << (quality == 1 ? " fast" : " economy")
                                    << ": " << found << " cases, want 1 (add one with digest 0 and record the digest "
                                       "its failure gives)";
            }
}

std::vector<Param> all_params()
{
    std::vector<Param> all;
    for (uint16_t word : {host_fp::x87_extended, host_fp::x87_double})
        for (const Case& c : cases)
            all.push_back(Param{word, c});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputDigests, testing::ValuesIn(all_params()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return name_of(info.param);
                         });

}  // namespace

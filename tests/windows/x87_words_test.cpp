// The two x87 control words: what open saves from the host's word, what it
// derives for coefficient work, and their MXCSR companions, which carry the
// same rounding to the SSE unit that does the arithmetic; and that the host
// finds its own word (with the exceptions masked) and the saved companion back
// in force after every call into the DLL.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dll.h"
#include "filter/entry.h"
#include "filter/fp_control.h"
#include "host/instance.h"

namespace {

using windows_test::Dll;
using host_fp::mxcsr;
using host_fp::mxcsr_control;
using host_fp::set_mxcsr;
using host_fp::set_x87_word;
using host_fp::x87_word;

// The state a host may have in force when it opens the module: its x87 word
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
};

void PrintTo(const HostWord& w, std::ostream* os) { *os << w.what; }

// The companion of the saved word: the host's MXCSR with all exceptions masked
// and the rounding of the host's x87 word.
uint32_t saved_companion(const HostWord& w)
{
    return mxcsr_control((w.mxcsr & ~host_fp::mxcsr_rounding_field) |
                         host_fp::mxcsr_all_masked | host_fp::mxcsr_rounding_of(w.word));
}

// Sets the host's state, clearing the flags first so that nothing traps.
void set_host(const HostWord& w)
{
    set_mxcsr(host_fp::mxcsr_all_masked);
    set_x87_word(w.word);
    set_mxcsr(w.mxcsr);
}

// Back to a state under which the test's own arithmetic may run.
void set_test_state()
{
    set_x87_word(host_fp::x87_extended);
    set_mxcsr(host_fp::mxcsr_all_masked);
}

class X87Words : public testing::TestWithParam<HostWord> {
protected:
    host_fp::FpGuard m_guard;
};

// The module's words live in the DLL and are not exported; the same code linked
// into this program shows them.
TEST_P(X87Words, OpenSavesTheHostWordMaskedAndDerivesTheTruncatingWord)
{
    const HostWord& host = GetParam();
    HostRecord* record = veltrane::create_instance(nullptr);
    ASSERT_NE(record, nullptr);
    set_host(host);
    record->dispatcher(record, OP_OPEN, 0, 0, 0, 0.0f);
    const uint16_t in_force = x87_word();
    const uint32_t mxcsr_in_force = mxcsr();
    set_test_state();

    const auto masked = static_cast<uint16_t>(host.word | host_fp::x87_all_masked);
    EXPECT_EQ(veltrane::fp_control::saved_control_word, masked) << host.what;
    EXPECT_EQ(veltrane::fp_control::truncating_control_word, static_cast<uint16_t>(masked | 0x0C3F))
        << host.what;
    EXPECT_EQ(in_force, masked) << "word in force after open; " << host.what;

    EXPECT_EQ(mxcsr_control(veltrane::fp_control::saved_mxcsr), saved_companion(host))
        << std::hex << "saved companion; " << host.what;
    EXPECT_EQ(mxcsr_control(veltrane::fp_control::truncating_mxcsr),
              saved_companion(host) | 0x6000u)
        << std::hex << "truncating companion; " << host.what;
    EXPECT_EQ(mxcsr_control(mxcsr_in_force), saved_companion(host))
        << std::hex << "MXCSR in force after open; " << host.what;
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, 0, 0.0f), 1);
}

// The same through the DLL: what the host finds after open.
TEST_P(X87Words, DllLeavesTheHostWordMaskedAfterOpen)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    const HostWord& host = GetParam();
    host::Instance instance(entry);
    ASSERT_TRUE(instance.valid());
    set_host(host);
    instance.dispatch(OP_OPEN);
    const uint16_t in_force = x87_word();
    const uint32_t mxcsr_in_force = mxcsr();
    set_test_state();
    EXPECT_EQ(in_force, static_cast<uint16_t>(host.word | host_fp::x87_all_masked))
        << host.what;
    EXPECT_EQ(mxcsr_control(mxcsr_in_force), saved_companion(host)) << std::hex << host.what;
}

INSTANTIATE_TEST_SUITE_P(HostWords, X87Words, testing::ValuesIn(host_words),
                         [](const testing::TestParamInfo<HostWord>& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "word_%04X_mxcsr_%04X",
                                           static_cast<unsigned>(info.param.word),
                                           static_cast<unsigned>(info.param.mxcsr));
                             return std::string(name);
                         });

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

struct WordAndRoutine {
    uint16_t word;
    Routine routine;
};

void PrintTo(const WordAndRoutine& p, std::ostream* os)
{
    *os << std::hex << p.word << std::dec << ", " << p.routine.name;
}

class SavedWordBack : public testing::TestWithParam<WordAndRoutine> {
protected:
    host_fp::FpGuard m_guard;
};

// Controls that change at every frame make the Fast routines redesign at every
// frame and the Economy ones at every call; events split the calls. After each
// call the host's word and the saved companion are in force again, never the
// truncating ones.
TEST_P(SavedWordBack, AfterEveryCall)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    const WordAndRoutine& p = GetParam();
    const auto expected = static_cast<uint16_t>(p.word | host_fp::x87_all_masked);
    const uint32_t expected_mxcsr = host_fp::mxcsr_all_masked;  // rounding to nearest
    set_x87_word(p.word);

    constexpr int32_t frames = 1024;
    host::Instance instance(entry, frames);
    ASSERT_TRUE(instance.valid());
    instance.set_block_size(256);
    instance.open();
    ASSERT_EQ(x87_word(), expected) << "after open";
    ASSERT_EQ(mxcsr_control(mxcsr()), expected_mxcsr) << "after open";

    instance.queue_pin_update(0, 12, STATUS_ONE_OFF, p.routine.quality);
    instance.queue_pin_update(0, 4, STATUS_ONE_OFF, p.routine.filter_type);
    instance.queue_pin_update(0, 11, STATUS_ONE_OFF, p.routine.input_mode);
    instance.queue_pin_update(0, 1, p.routine.streaming ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
    for (int32_t n = 0; n < frames; ++n) {
        const float t = static_cast<float>(n) / frames;
        instance.buffer(0)[n] = (n % 7 == 0) ? 0.5f : -0.25f;
        instance.buffer(1)[n] = p.routine.input_mode == 1 ? 0.3f + 0.4f * t : 50.0f + 200.0f * t;
        instance.buffer(2)[n] = p.routine.input_mode == 1 ? 0.5f + 0.2f * t : 0.05f + 0.2f * t;
        instance.buffer(3)[n] = p.routine.input_mode == 1 ? 0.4f + 0.2f * t : -1.0f + 2.0f * t;
        // Custom: a stable low-pass that moves slowly.
        instance.buffer(5)[n] = 0.01f + 0.001f * t;
        instance.buffer(6)[n] = 0.02f;
        instance.buffer(7)[n] = 0.01f;
        instance.buffer(8)[n] = -0.15f;
        instance.buffer(9)[n] = 0.06f;
    }

    // Calls of varied sizes, with events inside some of them.
    const int32_t sizes[] = {1, 63, 128, 200, 56, 320, 256};
    int32_t offset = 0;
    for (int32_t size : sizes) {
        if (size == 200)
            instance.queue_pin_update(instance.host_clock + 50, 2, STATUS_STREAMING, 0);
        if (size == 320)
            instance.queue_pin_update(instance.host_clock + 7, 4, STATUS_ONE_OFF,
                                      p.routine.filter_type);
        instance.process(offset, size);
        offset += size;
        EXPECT_EQ(x87_word(), expected) << "after a call of " << size << " frames at frame "
                                        << offset - size;
        EXPECT_EQ(mxcsr_control(mxcsr()), expected_mxcsr)
            << std::hex << "MXCSR after a call of " << std::dec << size << " frames at frame "
            << offset - size;
    }
    for (int32_t n = 0; n < frames; ++n)
        ASSERT_EQ(instance.buffer(10)[n], instance.buffer(10)[n]) << "NaN output at frame " << n;
    set_x87_word(host_fp::x87_extended);
}

std::vector<WordAndRoutine> words_and_routines()
{
    std::vector<WordAndRoutine> all;
    for (uint16_t word : {host_fp::x87_extended, host_fp::x87_double})
        for (const Routine& r : routines)
            all.push_back(WordAndRoutine{word, r});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Routines, SavedWordBack, testing::ValuesIn(words_and_routines()),
                         [](const testing::TestParamInfo<WordAndRoutine>& info) {
                             char name[64];
                             std::snprintf(name, sizeof name, "word_%04X_%s", info.param.word,
                                           info.param.routine.name);
                             return std::string(name);
                         });

}  // namespace

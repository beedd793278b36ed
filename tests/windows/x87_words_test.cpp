// The two x87 control words: what open saves from the host's word, what it
// derives for coefficient work, and that the host finds its own word (with the
// exceptions masked) back in force after every call into the DLL.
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
using windows_test::set_x87_word;
using windows_test::x87_word;

struct HostWord {
    uint16_t word;
    const char* what;
};

// Words a host may have in force when it opens the module.
const HostWord host_words[] = {
    {0x037F, "64-bit extended, all masked (MinGW programs)"},
    {0x027F, "53-bit double, all masked (MSVC programs)"},
    {0x007F, "24-bit single, all masked"},
    {0x0372, "64-bit, invalid, zero divide and overflow unmasked"},
    {0x0260, "53-bit, every exception unmasked"},
    {0x077F, "64-bit, rounding down"},
    {0x0B7F, "64-bit, rounding up"},
    {0x0F7F, "64-bit, rounding toward zero"},
};

void PrintTo(const HostWord& w, std::ostream* os) { *os << w.what; }

class X87Words : public testing::TestWithParam<HostWord> {
protected:
    windows_test::X87Guard m_guard;
};

// The module's words live in the DLL and are not exported; the same code linked
// into this program shows them.
TEST_P(X87Words, OpenSavesTheHostWordMaskedAndDerivesTheTruncatingWord)
{
    const uint16_t host = GetParam().word;
    HostRecord* record = veltrane::create_instance(nullptr);
    ASSERT_NE(record, nullptr);
    set_x87_word(host);
    record->dispatcher(record, OP_OPEN, 0, 0, 0, 0.0f);
    const uint16_t in_force = x87_word();
    set_x87_word(windows_test::x87_extended);

    const auto masked = static_cast<uint16_t>(host | windows_test::x87_all_masked);
    EXPECT_EQ(veltrane::saved_control_word, masked) << GetParam().what;
    EXPECT_EQ(veltrane::truncating_control_word, static_cast<uint16_t>(masked | 0x0C3F))
        << GetParam().what;
    EXPECT_EQ(in_force, masked) << "word in force after open; " << GetParam().what;
    EXPECT_EQ(veltrane::fp_control::saved_mxcsr(), 0u) << "this build governs the x87 unit only";
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, 0, 0.0f), 1);
}

// The same through the DLL: the word the host finds after open.
TEST_P(X87Words, DllLeavesTheHostWordMaskedAfterOpen)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    const uint16_t host = GetParam().word;
    host::Instance instance(entry);
    ASSERT_TRUE(instance.valid());
    set_x87_word(host);
    instance.dispatch(OP_OPEN);
    const uint16_t in_force = x87_word();
    set_x87_word(windows_test::x87_extended);
    EXPECT_EQ(in_force, static_cast<uint16_t>(host | windows_test::x87_all_masked))
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(HostWords, X87Words, testing::ValuesIn(host_words),
                         [](const testing::TestParamInfo<HostWord>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "word_%04X", info.param.word);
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
    windows_test::X87Guard m_guard;
};

// Controls that change at every frame make the Fast routines redesign at every
// frame and the Economy ones at every call; events split the calls. After each
// call the host's word is in force again, never the truncating one.
TEST_P(SavedWordBack, AfterEveryCall)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    const WordAndRoutine& p = GetParam();
    const auto expected = static_cast<uint16_t>(p.word | windows_test::x87_all_masked);
    set_x87_word(p.word);

    constexpr int32_t frames = 1024;
    host::Instance instance(entry, frames);
    ASSERT_TRUE(instance.valid());
    instance.set_block_size(256);
    instance.open();
    ASSERT_EQ(x87_word(), expected) << "after open";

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
    }
    for (int32_t n = 0; n < frames; ++n)
        ASSERT_EQ(instance.buffer(10)[n], instance.buffer(10)[n]) << "NaN output at frame " << n;
    set_x87_word(windows_test::x87_extended);
}

std::vector<WordAndRoutine> words_and_routines()
{
    std::vector<WordAndRoutine> all;
    for (uint16_t word : {windows_test::x87_extended, windows_test::x87_double})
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

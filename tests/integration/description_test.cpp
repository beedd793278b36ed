// The module's description of itself and of its thirteen pins, read the way a
// host reads them: through OP_DESCRIBE_MODULE and OP_DESCRIBE_PIN only.
#include <cstring>
#include <set>
#include <string>

#include "host/instance.h"
#include "real_module.h"
#include "version.h"

namespace integration {
namespace {

// A caller's record followed by fields of its own that the module must not touch.
template <typename Record>
struct Guarded {
    // Must stay first and be passed by its own address, so that a write past its end lands in the
    // guard words.
    Record record;
    uintptr_t after[2];
};

// Recognised by its address, not its characters.
constexpr char kept_text[] = "kept by the caller";

// What the guard words hold after a memset with 0x5A.
uintptr_t pattern()
{
    // Built with the same memset as the guarded records, so it is right for any width of
    // uintptr_t: with 8 bytes, 0x5A5A5A5A5A5A5A5A.
    uintptr_t word;
    std::memset(&word, 0x5A, sizeof word);
    return word;
}

using Description = RealModule;

TEST_F(Description, NamesAndAboutText)
{
    host::Instance instance(entry());
    Guarded<ModuleDescription> d;
    // Fills the guard words along with the record, so one changed byte in them is noticed later.
    std::memset(&d, 0x5A, sizeof d);
    ASSERT_EQ(instance.dispatch(OP_DESCRIBE_MODULE, 0, 0, reinterpret_cast<intptr_t>(&d.record)),
              1);
    EXPECT_STREQ(d.record.display_name, "Veltrane");
    EXPECT_STREQ(d.record.id, "Quorvik Veltrane");

    const std::string about = d.record.about;
    const std::string head = "VeltraneV" VELTRANE_VERSION_SHORT "\n";
    ASSERT_EQ(about.compare(0, head.size(), head), 0) << about;
    // What follows the version line. The ASSERT before it makes sure the text is at least that
    // long, as substr would throw on a shorter one.
    const std::string credits = about.substr(head.size());
    ASSERT_FALSE(credits.empty());
    EXPECT_NE(credits.back(), '\n') << "no line feed after the last credit line";
    // Starts at 1 because the last line has no line feed: four credit lines have three.
    size_t lines = 1;
    for (size_t i = 0; i < credits.size(); ++i) {
        if (credits[i] == '\n') {
            ++lines;
            // A feed at the very start or right after another one would leave a line with no text.
            EXPECT_TRUE(i > 0 && credits[i - 1] != '\n') << "an empty credit line";
        }
    }
    EXPECT_EQ(lines, 4u) << credits;
    EXPECT_EQ(d.after[0], pattern()) << "fields after the record are the caller's";
    EXPECT_EQ(d.after[1], pattern());

    // The same three texts at any time, opened or not.
    instance.open();
    // EXPECT_EQ compares the addresses below, so the module must hand out the very same strings
    // again, not equal copies.
    ModuleDescription again{};
    ASSERT_TRUE(instance.describe_module(again));
    EXPECT_EQ(again.display_name, d.record.display_name);
    EXPECT_EQ(again.id, d.record.id);
    EXPECT_EQ(again.about, d.record.about);
}

struct PinRow {
    const char* name;
    int32_t direction;
    int32_t data_type;
    const char* default_text;
    const char* range_text;  // null: not written
};

// A row's position is the pin's index, so the order matters as much as the texts.
constexpr PinRow pin_table[] = {
    {"Input", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"Center Freq", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "1000", "20000,0,20000,0"},
    {"Bandwidth", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "3", "20,0,20,0"},
    {"Gain", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", "30,-30,30,-30"},
    {"Filter Type", PIN_DIR_INPUT, PIN_TYPE_LIST, "0",
     "LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf,Custom"},
    {"a0", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"a1", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"a2", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"b1", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"b2", PIN_DIR_INPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"  Output", PIN_DIR_OUTPUT, PIN_TYPE_AUDIO, "0", nullptr},
    {"Input Mode", PIN_DIR_SETTING, PIN_TYPE_LIST, "0", "Hz/Octave/dB,0 - 10 volts"},
    {"Quality", PIN_DIR_SETTING, PIN_TYPE_LIST, "0", "Economy,Fast Modulation"},
};

TEST_F(Description, TheThirteenPins)
{
    host::Instance instance(entry());
    // Collects the variables' addresses across the loop; insert() reports false when two pins
    // share one.
    std::set<void*> variables;
    for (int32_t i = 0; i < 13; ++i) {
        const PinRow& row = pin_table[i];
        SCOPED_TRACE(row.name);
        Guarded<PinDescription> d;
        std::memset(&d, 0x5A, sizeof d);
        // Set before the call, so that a pin without a range can be told from one that wrote
        // something: the pointer must come back unchanged. The 0x5A filling alone would leave an
        // invalid pointer here.
        d.record.range_text = kept_text;
        ASSERT_EQ(instance.dispatch(OP_DESCRIBE_PIN, i, 0, reinterpret_cast<intptr_t>(&d.record)),
                  1);
        EXPECT_STREQ(d.record.name, row.name);
        EXPECT_EQ(d.record.direction, row.direction);
        EXPECT_EQ(d.record.data_type, row.data_type);
        EXPECT_STREQ(d.record.default_text, row.default_text);
        if (row.range_text != nullptr) {
            EXPECT_STREQ(d.record.range_text, row.range_text);
        } else {
            EXPECT_EQ(d.record.range_text, kept_text) << "range_text is not written";
        }
        EXPECT_NE(d.record.variable, nullptr);
        EXPECT_TRUE(variables.insert(d.record.variable).second) << "each pin has its own variable";
        EXPECT_EQ(d.after[0], pattern()) << "fields after the record are the caller's";
        EXPECT_EQ(d.after[1], pattern());
    }
    // The two leading spaces belong to the name: two and the six letters of "Output" make eight.
    // This guards the table itself against being tidied.
    EXPECT_EQ(std::strlen(pin_table[10].name), 8u);
}

TEST_F(Description, PinsReadTheSameBeforeAndAfterOpen)
{
    host::Instance instance(entry());
    const std::vector<host::PinInfo> before = instance.describe_pins();
    // Checked before the comparison, since two empty lists would otherwise pass as equal.
    ASSERT_EQ(before.size(), 13u);
    instance.open();
    const std::vector<host::PinInfo> after = instance.describe_pins();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].variable, before[i].variable);
        EXPECT_EQ(after[i].range_text, before[i].range_text);
    }
}

// Unsigned, so that indices with the top bit set can be written plainly; the test casts them to
// the int32_t that dispatch takes.
class NoSuchPin : public RealModule, public testing::WithParamInterface<uint32_t> {};

TEST_P(NoSuchPin, AnswersZeroAndLeavesTheRecordAlone)
{
    host::Instance instance(entry());
    PinDescription d;
    std::memset(&d, 0x5A, sizeof d);
    PinDescription before;
    // Copied byte for byte, so that any padding matches too and memcmp reports only what the call
    // wrote.
    std::memcpy(&before, &d, sizeof d);
    EXPECT_EQ(instance.dispatch(OP_DESCRIBE_PIN, static_cast<int32_t>(GetParam()), 0,
                                reinterpret_cast<intptr_t>(&d)),
              0);
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
}

// 13 is the first index past the last pin. The last two become -1 and the lowest int32_t, which a
// check of the upper bound alone would let through.
INSTANTIATE_TEST_SUITE_P(Indices, NoSuchPin, testing::Values(13u, 1000u, 0xFFFFFFFFu, 0x80000000u));

}  // namespace
}  // namespace integration

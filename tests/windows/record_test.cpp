// The real host record and description records of the DLL, read at the byte
// offsets of the 32-bit layout as a host that knows only those offsets reads
// them, and driven through the entries found there as plain cdecl functions.
#include <windows.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dll.h"
#include "tests/filter/cookbook.h"
#include "version.h"

namespace {

using windows_test::Dll;

static_assert(sizeof(void*) == 4, "these tests are for the 32-bit DLL");

uint32_t word_at(const void* base, size_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(base) + offset, sizeof word);
    return word;
}

void put_word(void* base, size_t offset, uint32_t word)
{
    std::memcpy(static_cast<unsigned char*>(base) + offset, &word, sizeof word);
}

const char* text_at(const void* base, size_t offset)
{
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(word_at(base, offset)));
}

// The loaded module that contains a code address; null if none does.
HMODULE module_of(uint32_t address)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(address)), &module);
    return module;
}

// The two record entries as a host declares them from the layout alone.
typedef int32_t(__cdecl* RawDispatcher)(void* record, int32_t opcode, int32_t index,
                                         int32_t value, int32_t pointer, float fvalue);
typedef void(__cdecl* RawProcess)(void* record, int32_t buffer_offset, int32_t frames);

RawDispatcher dispatcher_of(void* record)
{
    return reinterpret_cast<RawDispatcher>(static_cast<uintptr_t>(word_at(record, 4)));
}

RawProcess process_entry_of(void* record)
{
    return reinterpret_cast<RawProcess>(static_cast<uintptr_t>(word_at(record, 44)));
}

int32_t address(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

constexpr size_t pin_description_bytes = 24;
constexpr int32_t pin_count = 13;
constexpr unsigned char untouched = 0xA5;

// Describes every pin through the raw dispatcher and stores the address of a
// buffer in the variable of every audio pin, as the host does after open.
void connect_buffers(void* record, std::vector<std::vector<float>>& buffers, size_t frames)
{
    buffers.assign(pin_count, std::vector<float>(frames, 0.0f));
    for (int32_t pin = 0; pin < pin_count; ++pin) {
        unsigned char d[pin_description_bytes] = {};
        ASSERT_EQ(dispatcher_of(record)(record, OP_DESCRIBE_PIN, pin, 0, address(d), 0.0f), 1);
        if (word_at(d, 8) != PIN_TYPE_AUDIO)
            continue;
        void* variable = reinterpret_cast<void*>(static_cast<uintptr_t>(word_at(d, 0)));
        put_word(variable, 0, static_cast<uint32_t>(address(buffers[pin].data())));
    }
}

// What the module sent to the host, argument by argument position.
struct Seen {
    HostRecord* record;
    int32_t opcode, index, value;
    intptr_t pointer;
    float fvalue;
};
std::vector<Seen> seen;
constexpr uint32_t host_clock = 5000;

int32_t recording_host(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                       intptr_t pointer, float fvalue)
{
    seen.push_back(Seen{record, opcode, index, value, pointer, fvalue});
    return opcode == HOST_SAMPLE_CLOCK ? static_cast<int32_t>(host_clock) : 0;
}

}  // namespace

TEST(DllRecord, FieldsAtTheirOffsetsAndEntriesInTheDll)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    void* record = entry(nullptr);
    ASSERT_NE(record, nullptr);

    EXPECT_EQ(word_at(record, 0), 0x8B097200u) << "magic at 0";
    EXPECT_EQ(word_at(record, 40), 1u) << "the fixed word 1 at 40";
    const HMODULE dll = GetModuleHandleA("Veltrane.dll");
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(module_of(word_at(record, 4)), dll) << "dispatcher at 4 is not code of the DLL";
    EXPECT_EQ(module_of(word_at(record, 44)), dll) << "process entry at 44 is not code of the DLL";
    // The record lies inside the module object that offset 32 names.
    const uint32_t object = word_at(record, 32);
    EXPECT_NE(object, 0u);
    EXPECT_LE(object, static_cast<uint32_t>(address(record)));
    for (size_t offset = 8; offset < 108; offset += 4) {
        if (offset == 32 || offset == 40 || offset == 44)
            continue;
        EXPECT_EQ(word_at(record, offset), 0u) << "reserved word at offset " << offset;
    }

    // The dispatcher found at offset 4, called as a plain cdecl function.
    RawDispatcher dispatch = dispatcher_of(record);
    EXPECT_EQ(dispatch(record, OP_QUEUE_EMPTY, 0, 0, 0, 0.0f), 1);
    EXPECT_EQ(dispatch(record, OP_SAMPLE_RATE, 0, 0, 0, 48000.0f), 0);
    EXPECT_EQ(dispatch(record, OP_OPEN, 0, 0, 0, 0.0f), 0);

    // The process entry found at offset 44 filters an impulse with the first
    // design of open: LP, 1000 Hz, 3 octaves, at the rate set before open.
    constexpr size_t frames = 256;
    std::vector<std::vector<float>> buffers;
    connect_buffers(record, buffers, frames);
    buffers[0][0] = 1.0f;
    process_entry_of(record)(record, 0, static_cast<int32_t>(frames));

    const veltrane::test::ExactCoeffs k = veltrane::test::cookbook(0, 1000.0, 3.0, 0.0, 48000.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < frames; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = k.a0 * x + k.a1 * x1 + k.a2 * x2 - k.b1 * y1 - k.b2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        ASSERT_NEAR(buffers[10][n], y, 2e-4) << "output frame " << n;
    }
    EXPECT_EQ(dispatch(record, OP_CLOSE, 0, 0, 0, 0.0f), 1);
}

TEST(DllRecord, DescriptionsWrittenAtTheirOffsetsAndNothingBeyond)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    void* record = entry(nullptr);
    ASSERT_NE(record, nullptr);
    RawDispatcher dispatch = dispatcher_of(record);

    unsigned char module[32];
    std::memset(module, untouched, sizeof module);
    ASSERT_EQ(dispatch(record, OP_DESCRIBE_MODULE, 0, 0, address(module), 0.0f), 1);
    EXPECT_STREQ(text_at(module, 0), "Veltrane");
    EXPECT_STREQ(text_at(module, 4), "Quorvik Veltrane");
    const char head[] = "VeltraneV" VELTRANE_VERSION_SHORT "\n";
    EXPECT_EQ(std::strncmp(text_at(module, 8), head, sizeof head - 1), 0) << text_at(module, 8);
    for (size_t i = 12; i < sizeof module; ++i)
        ASSERT_EQ(module[i], untouched) << "module description written at byte " << i;

    struct Expected {
        const char* name;
        uint32_t direction, data_type;
        bool has_range;
    };
    const Expected pins[pin_count] = {
        {"Input", PIN_DIR_INPUT, PIN_TYPE_AUDIO, false},
        {"Center Freq", PIN_DIR_INPUT, PIN_TYPE_AUDIO, true},
        {"Bandwidth", PIN_DIR_INPUT, PIN_TYPE_AUDIO, true},
        {"Gain", PIN_DIR_INPUT, PIN_TYPE_AUDIO, true},
        {"Filter Type", PIN_DIR_INPUT, PIN_TYPE_LIST, true},
        {"a0", PIN_DIR_INPUT, PIN_TYPE_AUDIO, false},
        {"a1", PIN_DIR_INPUT, PIN_TYPE_AUDIO, false},
        {"a2", PIN_DIR_INPUT, PIN_TYPE_AUDIO, false},
        {"b1", PIN_DIR_INPUT, PIN_TYPE_AUDIO, false},
        {"b2", PIN_DIR_INPUT, PIN_TYPE_AUDIO, false},
        {"  Output", PIN_DIR_OUTPUT, PIN_TYPE_AUDIO, false},
        {"Input Mode", PIN_DIR_SETTING, PIN_TYPE_LIST, true},
        {"Quality", PIN_DIR_SETTING, PIN_TYPE_LIST, true},
    };
    for (int32_t i = 0; i <= pin_count; ++i) {
        unsigned char d[40];
        std::memset(d, untouched, sizeof d);
        const int32_t answer = dispatch(record, OP_DESCRIBE_PIN, i, 0, address(d), 0.0f);
        if (i == pin_count) {
            EXPECT_EQ(answer, 0);
            for (size_t b = 0; b < sizeof d; ++b)
                ASSERT_EQ(d[b], untouched) << "pin " << i << " written at byte " << b;
            continue;
        }
        const Expected& pin = pins[i];
        ASSERT_EQ(answer, 1) << "pin " << i;
        EXPECT_NE(word_at(d, 0), 0u) << "variable of pin " << i;
        EXPECT_EQ(word_at(d, 4), pin.direction) << "direction of pin " << i;
        EXPECT_EQ(word_at(d, 8), pin.data_type) << "data type of pin " << i;
        EXPECT_STREQ(text_at(d, 12), pin.name) << "name of pin " << i;
        EXPECT_NE(word_at(d, 16), 0u) << "default text of pin " << i;
        if (pin.has_range)
            EXPECT_NE(word_at(d, 20), 0xA5A5A5A5u) << "range text of pin " << i;
        else
            EXPECT_EQ(word_at(d, 20), 0xA5A5A5A5u) << "range text of pin " << i << " written";
        for (size_t b = pin_description_bytes; b < sizeof d; ++b)
            ASSERT_EQ(d[b], untouched) << "pin " << i << " description written at byte " << b;
    }
    EXPECT_EQ(dispatch(record, OP_CLOSE, 0, 0, 0, 0.0f), 1);
}

// An event built at the byte offsets of the 24-byte layout reaches the module;
// the module answers through the host callback with the arguments in their
// places and its own record first.
TEST(DllRecord, EventAtItsOffsetsAndCallbackArgumentsInTheirPlaces)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    seen.clear();
    void* record = entry(&recording_host);
    ASSERT_NE(record, nullptr);
    RawDispatcher dispatch = dispatcher_of(record);
    ASSERT_EQ(dispatch(record, OP_OPEN, 0, 0, 0, 0.0f), 0);
    std::vector<std::vector<float>> buffers;
    connect_buffers(record, buffers, 64);
    seen.clear();

    unsigned char event[24];
    put_word(event, 0, host_clock + 16);      // time stamp
    put_word(event, 4, EVENT_PIN_UPDATE);     // kind
    put_word(event, 8, STATUS_STREAMING);     // status
    put_word(event, 12, 0);                   // value
    put_word(event, 16, 0);                   // pin 0, "Input"
    put_word(event, 20, 0);                   // queue link
    EXPECT_EQ(dispatch(record, OP_QUEUE_EVENT, 0, 0, address(event), 0.0f), 0);
    std::memset(event, 0xFF, sizeof event);   // the module keeps its own copy
    EXPECT_EQ(dispatch(record, OP_QUEUE_EMPTY, 0, 0, 0, 0.0f), 0);
    process_entry_of(record)(record, 0, 64);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].record, record);
    EXPECT_EQ(seen[0].opcode, HOST_PIN_STATUS);
    EXPECT_EQ(seen[0].index, 10);
    EXPECT_EQ(seen[0].value, STATUS_STREAMING);
    EXPECT_EQ(static_cast<uint32_t>(seen[0].pointer), host_clock + 16) << "sample clock of the report";
    EXPECT_EQ(seen[0].fvalue, 0.0f);
    EXPECT_EQ(dispatch(record, OP_QUEUE_EMPTY, 0, 0, 0, 0.0f), 1);
    EXPECT_EQ(dispatch(record, OP_CLOSE, 0, 0, 0, 0.0f), 1);
}

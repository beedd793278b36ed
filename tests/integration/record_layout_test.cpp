// The host record as a host that knows only the layout rule sees it: raw bytes
// at the offsets the rule gives for this build's address width.
#include <cstring>
#include <vector>

#include "host/instance.h"
#include "real_module.h"

namespace integration {
namespace {

// One field of the record by the layout rule: same order as the 32-bit record,
// address fields pointer-sized, all others 32-bit, natural alignment.
struct Field {
    // The numbers in the names are offsets in the 32-bit record; with wider addresses the fields
    // lie elsewhere.
    const char* name;
    // Bytes per element, and also the field's alignment.
    size_t width;
    size_t count;   // array elements
    size_t offset;  // filled by layout()
};

struct Layout {
    std::vector<Field> fields;
    size_t size;
    // An unknown name fails the test but still returns the first field, so the reference is valid;
    // fields must therefore not be empty. The reference lasts only as long as the Layout.
    const Field& operator[](const char* name) const
    {
        for (const Field& f : fields) {
            if (std::strcmp(f.name, name) == 0)
                return f;
        }
        ADD_FAILURE() << "no field " << name;
        return fields.front();
    }
};

// Places the fields one after another. With 4-byte addresses no padding arises and the size is
// 108. With 8-byte ones, dispatcher moves to 8, module_object to 40, "word 40" to 52 and
// process_entry to 56, and the size is 128.
Layout layout_rule(size_t address_width)
{
    Layout layout{{{"magic", 4, 1, 0},
                   {"dispatcher", address_width, 1, 0},
                   {"reserved 8", 4, 6, 0},
                   {"module_object", address_width, 1, 0},
                   {"reserved 36", 4, 1, 0},
                   {"word 40", 4, 1, 0},
                   {"process_entry", address_width, 1, 0},
                   {"reserved 48", 4, 15, 0}},
                  0};
    size_t offset = 0;
    size_t alignment = 1;
    for (Field& f : layout.fields) {
        // Rounds up to a multiple of the width: offset 4 with width 8 gives (4 + 7) / 8 * 8 = 8.
        offset = (offset + f.width - 1) / f.width * f.width;
        f.offset = offset;
        offset += f.width * f.count;
        alignment = f.width > alignment ? f.width : alignment;
    }
    // Tail padding brings the size to a multiple of the widest field: 124 becomes 128 with 8-byte
    // addresses.
    layout.size = (offset + alignment - 1) / alignment * alignment;
    return layout;
}

// Copies the bytes instead of casting the pointer, so neither alignment nor aliasing matters. T
// must be trivially copyable.
template <typename T>
T read_at(const HostRecord* record, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

using RecordLayout = RealModule;

// Holds the rule itself to known numbers, since the other tests rely on it. The last line then
// compares it with HostRecord at this build's own address width.
TEST_F(RecordLayout, TheRuleGivesTheFixedOffsetsFor32BitAddresses)
{
    const Layout rule = layout_rule(4);
    EXPECT_EQ(rule.size, 108u);
    EXPECT_EQ(rule["dispatcher"].offset, 4u);
    EXPECT_EQ(rule["module_object"].offset, 32u);
    EXPECT_EQ(rule["word 40"].offset, 40u);
    EXPECT_EQ(rule["process_entry"].offset, 44u);
    EXPECT_EQ(sizeof(HostRecord), layout_rule(sizeof(void*)).size);
}

TEST_F(RecordLayout, FieldsSitWhereTheRulePutsThem)
{
    host::Instance instance(entry(), 256, /*with_callback=*/false);
    ASSERT_TRUE(instance.valid());
    const HostRecord* record = instance.record();
    const Layout rule = layout_rule(sizeof(void*));

    EXPECT_EQ(read_at<uint32_t>(record, rule["magic"].offset), 0x8B097200u);
    EXPECT_EQ(read_at<int32_t>(record, rule["word 40"].offset), 1);
    const auto object = read_at<uintptr_t>(record, rule["module_object"].offset);
    EXPECT_NE(object, 0u);
    EXPECT_LE(object, reinterpret_cast<uintptr_t>(record)) << "the record lies inside the object";

    // Every byte outside the five named fields is zero, padding included.
    std::vector<bool> named(rule.size, false);
    // The named fields are single elements, so the width alone covers them.
    for (const char* name : {"magic", "dispatcher", "module_object", "word 40", "process_entry"}) {
        const Field& f = rule[name];
        for (size_t i = 0; i < f.width; ++i)
            named[f.offset + i] = true;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    for (size_t i = 0; i < rule.size; ++i) {
        // With 8-byte addresses this includes the gap at bytes 4 to 7 and the tail at 124 to 127.
        if (!named[i]) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

TEST_F(RecordLayout, EntriesReadFromTheirOffsetsDriveTheInstance)
{
    host::Instance instance(entry(), 256);
    HostRecord* record = instance.record();
    const Layout rule = layout_rule(sizeof(void*));
    // Both entries are called straight from the record's bytes, as a host without the struct would
    // do it.
    const auto dispatcher = read_at<DispatcherEntry>(record, rule["dispatcher"].offset);
    const auto process = read_at<ProcessEntry>(record, rule["process_entry"].offset);

    // Taken before the first direct call, so the comparison at the end spans describing, opening
    // and processing.
    std::vector<unsigned char> before(rule.size);
    std::memcpy(before.data(), record, rule.size);

    ModuleDescription description{};
    ASSERT_EQ(dispatcher(record, OP_DESCRIBE_MODULE, 0, 0, reinterpret_cast<intptr_t>(&description),
                         0.0f),
              1);
    EXPECT_STREQ(description.display_name, "Veltrane");
    EXPECT_EQ(dispatcher(record, OP_QUEUE_EMPTY, 0, 0, 0, 0.0f), 1);

    instance.open();
    // Uses fixed pin numbers, 10 for the output and 0 for the input, so a change in pin order must
    // be followed here.
    float* output = instance.buffer(10);
    ASSERT_NE(output, nullptr);
    instance.buffer(0)[0] = 0.5f;
    output[0] = -1.0f;  // a value the filter cannot produce from this input
    process(record, 0, 16);
    EXPECT_NE(output[0], -1.0f) << "the process entry ran the filter";

    EXPECT_EQ(std::memcmp(before.data(), record, rule.size), 0)
        << "nothing writes the record after construction";
}

}  // namespace
}  // namespace integration

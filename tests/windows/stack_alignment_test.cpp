// A 32-bit Windows caller guarantees only 4-byte stack alignment. Every entry
// the host calls - `main`, the dispatcher and the process entry - called with
// the stack pointer 4, 8 or 12 bytes past a 16-byte boundary does exactly what
// it does when called with the stack on a boundary.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dll.h"
#include "host/events.h"

// Calls `function` (cdecl) with `count` 32-bit arguments from `args`, the stack
// pointer at the call instruction `offset` bytes (0, 4, 8 or 12) past a 16-byte
// boundary, and returns what it returns in eax.
extern "C" uint32_t call_with_stack(const void* function, const uint32_t* args, uint32_t count,
                                    uint32_t offset) __asm__("veltrane_test_call_with_stack");
// Returns the stack pointer at the instruction that called it.
extern "C" uint32_t stack_at_call() __asm__("veltrane_test_stack_at_call");

__asm__(
    ".text\n"
    ".p2align 4\n"
    "veltrane_test_call_with_stack:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n"     // args
    "    movl 16(%ebp), %ecx\n"     // count
    "    leal 0(,%ecx,4), %edx\n"   // bytes of arguments
    "    movl %esp, %edi\n"
    "    subl %edx, %edi\n"
    "    subl $16, %edi\n"
    "    andl $-16, %edi\n"         // a boundary with room for the arguments below esp
    "    addl 20(%ebp), %edi\n"     // plus the offset
    "    movl %edi, %esp\n"
    "    cld\n"
    "    rep movsl\n"               // the arguments, first at the lowest address
    "    call *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n"
    ".p2align 4\n"
    "veltrane_test_stack_at_call:\n"
    "    leal 4(%esp), %eax\n"
    "    ret\n");

namespace {

using windows_test::Dll;

uint32_t word_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t word_of(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

uint32_t word_of(int32_t i) { return static_cast<uint32_t>(i); }

template <typename F>
const void* code_of(F* function)
{
    return reinterpret_cast<const void*>(function);
}

// Everything a host sees of one session but the record's address: the
// dispatcher's answers, the output samples' bits and the calls the module made
// to the host.
struct Transcript {
    std::vector<uint32_t> answers;
    std::vector<uint32_t> output_bits;
    std::vector<uint32_t> host_calls;  // opcode, index, value, pointer, fvalue bits per call
};

Transcript* current = nullptr;

int32_t recording_host(HostRecord*, int32_t opcode, int32_t index, int32_t value,
                       intptr_t pointer, float fvalue)
{
    for (uint32_t w : {word_of(opcode), word_of(index), word_of(value),
                       static_cast<uint32_t>(pointer), word_of(fvalue)})
        current->host_calls.push_back(w);
    return 0;  // sample clock 0, no extra pins
}

constexpr int32_t pin_count = 13;
constexpr int32_t output_pin = 10;
constexpr int32_t frames = 2048;

// A host that makes every call into the module through the trampoline.
class MisalignedHost {
public:
    MisalignedHost(ModuleEntry entry, uint32_t offset) : m_entry(entry), m_offset(offset)
    {
        current = &m_transcript;
    }

    uint32_t call(const void* function, std::initializer_list<uint32_t> args)
    {
        const std::vector<uint32_t> words(args);
        return call_with_stack(function, words.data(), static_cast<uint32_t>(words.size()),
                               m_offset);
    }

    uint32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                      const void* pointer = nullptr, float fvalue = 0.0f)
    {
        const uint32_t answer =
            call(code_of(m_record->dispatcher), {word_of(m_record), word_of(opcode),
                                                 word_of(index), word_of(value), word_of(pointer),
                                                 word_of(fvalue)});
        m_transcript.answers.push_back(answer);
        return answer;
    }

    void process(int32_t offset, int32_t count)
    {
        call(code_of(m_record->process_entry),
             {word_of(m_record), word_of(offset), word_of(count)});
    }

    void pin_update(uint32_t time, int32_t pin, int32_t status, int32_t value)
    {
        HostEvent e = host::pin_update(time, pin, status, value);
        dispatch(OP_QUEUE_EVENT, 0, 0, &e);
    }

    // A whole session: creation, the settings, Fast with the controls moving
    // in 0-10 V mode and the shelf's square root, a switch to Economy EQ Peak
    // and to Custom inside calls, then nothing streaming until the sleep request.
    Transcript run()
    {
        m_record = reinterpret_cast<HostRecord*>(
            static_cast<uintptr_t>(call(code_of(m_entry), {word_of(code_of(&recording_host))})));
        if (m_record == nullptr)
            return m_transcript;
        dispatch(OP_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
        dispatch(OP_BLOCK_SIZE, 0, 256);
        dispatch(OP_OPEN);
        ModuleDescription about{};
        dispatch(OP_DESCRIBE_MODULE, 0, 0, &about);
        connect_buffers();

        for (int32_t n = 0; n < frames; ++n) {
            const float t = static_cast<float>(n) / frames;
            m_buffers[0][n] = (n % 9 < 4) ? 0.5f : -0.375f;
            m_buffers[1][n] = 0.3f + 0.4f * t;    // 0-10 V "Center Freq", moving
            m_buffers[2][n] = 0.5f - 0.2f * t;    // "Bandwidth"
            m_buffers[3][n] = 0.45f + 0.2f * t;   // "Gain"
            m_buffers[5][n] = 0.01f + 0.001f * t; // Custom: a slowly moving low pass
            m_buffers[6][n] = 0.02f;
            m_buffers[7][n] = 0.01f;
            m_buffers[8][n] = -0.15f;
            m_buffers[9][n] = 0.06f;
        }
        pin_update(0, 0, STATUS_STREAMING, 0);
        pin_update(0, 4, STATUS_ONE_OFF, 5);   // Low Shelf
        pin_update(0, 11, STATUS_ONE_OFF, 1);  // 0-10 V
        pin_update(0, 12, STATUS_ONE_OFF, 1);  // Fast
        dispatch(OP_QUEUE_EMPTY);
        int32_t offset = 0;
        for (int32_t size : {1, 255, 512}) {
            process(offset, size);
            offset += size;
        }
        pin_update(offset + 100, 12, STATUS_ONE_OFF, 0);  // Economy
        pin_update(offset + 100, 4, STATUS_ONE_OFF, 4);   // EQ Peak
        pin_update(offset + 300, 4, STATUS_ONE_OFF, 7);   // Custom
        process(offset, 512);
        offset += 512;
        pin_update(offset + 10, 0, STATUS_ONE_OFF, 0);    // nothing streams any more
        for (; offset < frames; offset += 256)
            process(offset, 256);
        dispatch(OP_RESUME);
        dispatch(OP_CLOSE);

        for (float v : m_buffers[output_pin])
            m_transcript.output_bits.push_back(word_of(v));
        return m_transcript;
    }

private:
    void connect_buffers()
    {
        m_buffers.assign(pin_count, std::vector<float>(frames, 0.0f));
        for (int32_t pin = 0; pin < pin_count; ++pin) {
            PinDescription d{};
            if (dispatch(OP_DESCRIBE_PIN, pin, 0, &d) == 1 && d.data_type == PIN_TYPE_AUDIO)
                *static_cast<float**>(d.variable) = m_buffers[pin].data();
        }
    }

    ModuleEntry m_entry;
    uint32_t m_offset;
    HostRecord* m_record = nullptr;
    std::vector<std::vector<float>> m_buffers;
    Transcript m_transcript;
};

TEST(StackAlignment, TheTrampolineLeavesTheStackWhereItIsAsked)
{
    for (uint32_t offset : {0u, 4u, 8u, 12u}) {
        EXPECT_EQ(call_with_stack(code_of(&stack_at_call), nullptr, 0, offset) % 16, offset);
        const uint32_t args[] = {1, 2, 3, 4, 5};
        EXPECT_EQ(call_with_stack(code_of(&stack_at_call), args, 5, offset) % 16, offset);
    }
}

class MisalignedStack : public testing::TestWithParam<uint32_t> {
protected:
    host_fp::FpGuard m_guard;
};

TEST_P(MisalignedStack, EveryEntryDoesWhatItDoesAligned)
{
    ModuleEntry entry = Dll::entry();
    ASSERT_NE(entry, nullptr);
    const Transcript aligned = MisalignedHost(entry, 0).run();
    ASSERT_EQ(aligned.output_bits.size(), static_cast<size_t>(frames)) << "main returned null";
    size_t nonzero = 0;
    for (uint32_t b : aligned.output_bits)
        nonzero += (b & 0x7FFFFFFFu) != 0;
    ASSERT_GT(nonzero, static_cast<size_t>(frames / 2)) << "the session filtered nothing";

    const Transcript misaligned = MisalignedHost(entry, GetParam()).run();
    EXPECT_EQ(misaligned.answers, aligned.answers);
    EXPECT_EQ(misaligned.host_calls, aligned.host_calls);
    EXPECT_EQ(misaligned.output_bits, aligned.output_bits);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MisalignedStack, testing::Values(4u, 8u, 12u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "esp_plus_" + std::to_string(info.param);
                         });

}  // namespace

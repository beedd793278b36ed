// host_fp.h - the floating-point control state of the calling thread as a
// host sees and sets it on x86: the x87 control word and MXCSR, read and
// written directly, so that the host's view does not depend on the module's
// own helpers.
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace host_fp {

// The x87 control word.
inline uint16_t x87_word()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

// Clears the exception flags first, as a host that unmasks exceptions must, so
// that flags left by earlier work do not trap at the next instruction.
inline void set_x87_word(uint16_t word)
{
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

constexpr uint16_t x87_all_masked = 0x003F;  // invalid, denormal, zero, overflow, underflow, precision
constexpr uint16_t x87_extended = 0x037F;    // 64-bit significand, all masked: MinGW programs
constexpr uint16_t x87_double = 0x027F;      // 53-bit significand, all masked: MSVC programs

// MXCSR, the control and status register of the SSE unit, which does the
// module's arithmetic in both x86 builds. Its control part leaves out the six
// sticky exception flags.
inline uint32_t mxcsr() { return _mm_getcsr(); }
inline void set_mxcsr(uint32_t value) { _mm_setcsr(value); }
inline uint32_t mxcsr_control(uint32_t value) { return value & ~0x003Fu; }

constexpr uint32_t mxcsr_all_masked = 0x1F80;  // the same six exceptions, in the same order
constexpr uint32_t mxcsr_rounding_field = 0x6000;

// An x87 word's rounding field (bits 10-11) moved to where MXCSR keeps it
// (bits 13-14); both code the four modes alike.
constexpr uint32_t mxcsr_rounding_of(uint16_t word) { return (word & 0x0C00u) << 3; }

// A thread's words as a host sets and compares them: the x87 control word and
// the control part of MXCSR.
struct Words {
    uint16_t x87;
    uint32_t mxcsr;
    bool operator==(const Words& o) const { return x87 == o.x87 && mxcsr == o.mxcsr; }
    bool operator!=(const Words& o) const { return !(*this == o); }
};

inline Words words_now() { return {x87_word(), mxcsr_control(mxcsr())}; }

// Loads `w`, clearing every flag first so that unmasking an exception raises
// nothing.
inline void load_words(const Words& w)
{
    set_mxcsr(mxcsr_all_masked);
    set_x87_word(w.x87);
    set_mxcsr(w.mxcsr);
}

inline std::string describe(const Words& w)
{
    char text[48];
    std::snprintf(text, sizeof text, "x87 %04X, MXCSR %04X", static_cast<unsigned>(w.x87),
                  static_cast<unsigned>(w.mxcsr));
    return text;
}

// Round to nearest, every exception masked: what a thread starts with.
constexpr Words default_words{x87_extended, mxcsr_all_masked};

// Words that threads carry, for tables of cases: the defaults, and what audio
// threads and other hosts set (flush to zero, denormals as zero, other
// roundings and precisions, unmasked exceptions, the x87 unit rounding
// otherwise than the SSE unit).
struct NamedWords {
    const char* what;
    Words words;
};

inline const NamedWords thread_words[] = {
    {"defaults", default_words},
    {"53-bit, every exception unmasked", {0x0260, 0x0000}},
    {"round down, flush to zero, denormals as zero", {0x077F, 0xBFC0}},
    {"53-bit, round up, flush to zero, denormals as zero, invalid/zero-divide/overflow unmasked",
     {0x0A72, 0xD940}},
    {"x87 rounding down, SSE to nearest", {0x077F, 0x1F80}},
};

// thread_words, and before them each rounding of the SSE unit and its flush
// to zero with denormals as zero on their own: for what must not follow the
// thread's words at all.
inline std::vector<NamedWords> every_thread_words()
{
    std::vector<NamedWords> words = {
        {"round down", {x87_extended, 0x3F80}},
        {"round up", {x87_extended, 0x5F80}},
        {"round toward zero", {x87_extended, 0x7F80}},
        {"flush to zero, denormals as zero", {x87_extended, 0x9FC0}},
    };
    words.insert(words.end(), std::begin(thread_words), std::end(thread_words));
    return words;
}

// Restores the thread's x87 word and MXCSR when the test ends, whatever the test set.
class FpGuard {
public:
    FpGuard() : m_word(x87_word()), m_mxcsr(mxcsr()) {}
    ~FpGuard()
    {
        set_x87_word(m_word);
        set_mxcsr(m_mxcsr);
    }
    FpGuard(const FpGuard&) = delete;
    FpGuard& operator=(const FpGuard&) = delete;

private:
    uint16_t m_word;
    uint32_t m_mxcsr;
};

}  // namespace host_fp

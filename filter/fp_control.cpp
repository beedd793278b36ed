#include "fp_control.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELTRANE_X87 1
#if defined(__SSE__)
#include <xmmintrin.h>
#define VELTRANE_MXCSR 1
#endif
#else
#include <cfenv>
#endif

namespace veltrane::fp_control {

uint16_t saved_control_word = 0;
uint16_t truncating_control_word = 0;
uint32_t saved_mxcsr = 0;
uint32_t truncating_mxcsr = 0;

namespace {

#if defined(VELTRANE_X87)
constexpr uint16_t x87_all_exceptions = 0x003F;
constexpr uint16_t x87_rounding_field = 0x0C00;
constexpr uint16_t x87_round_toward_zero = 0x0C00;

uint16_t read_x87()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void write_x87(uint16_t word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}
#endif

#if defined(VELTRANE_MXCSR)
constexpr uint32_t sse_all_exceptions = 0x1F80;
constexpr uint32_t sse_rounding_field = 0x6000;
constexpr uint32_t sse_round_toward_zero = 0x6000;

// The rounding of an x87 word (bits 10-11) as MXCSR holds it (bits 13-14): the
// two fields code the four modes alike.
uint32_t sse_rounding_of(uint16_t x87_word)
{
    return (static_cast<uint32_t>(x87_word) & x87_rounding_field) << 3;
}
#endif

#if !defined(VELTRANE_X87)
int saved_rounding = FE_TONEAREST;
#endif

}  // namespace

void mask_exceptions_and_save()
{
#if defined(VELTRANE_X87)
    write_x87(static_cast<uint16_t>(read_x87() | x87_all_exceptions));
    saved_control_word = read_x87();
    truncating_control_word =
        static_cast<uint16_t>(saved_control_word | x87_round_toward_zero | x87_all_exceptions);
#if defined(VELTRANE_MXCSR)
    // The companions round as the x87 words say; the rest of MXCSR (flush to
    // zero, denormals as zero) stays as the caller had it.
    saved_mxcsr = (_mm_getcsr() & ~sse_rounding_field) | sse_all_exceptions |
                sse_rounding_of(saved_control_word);
    _mm_setcsr(saved_mxcsr);
    truncating_mxcsr = saved_mxcsr | sse_round_toward_zero | sse_all_exceptions;
#endif
#else
    // Traps are off by default on these platforms; only the rounding mode is kept.
    saved_rounding = std::fegetround();
    saved_control_word = static_cast<uint16_t>(saved_rounding);
    truncating_control_word = static_cast<uint16_t>(FE_TOWARDZERO);
#endif
}

void load_truncating()
{
#if defined(VELTRANE_X87)
    write_x87(truncating_control_word);
#if defined(VELTRANE_MXCSR)
    _mm_setcsr(truncating_mxcsr);
#endif
#else
    std::fesetround(FE_TOWARDZERO);
#endif
}

void load_saved()
{
#if defined(VELTRANE_X87)
    write_x87(saved_control_word);
#if defined(VELTRANE_MXCSR)
    _mm_setcsr(saved_mxcsr);
#endif
#else
    std::fesetround(saved_rounding);
#endif
}

ThreadWords save_and_load_nearest()
{
    ThreadWords words{};
#if defined(VELTRANE_X87)
    __asm__ __volatile__("fnstenv %0" : "=m"(words.x87) : : "memory");
    // All exceptions masked, 64-bit precision (bits 8-9 set), round to nearest.
    const uint16_t caller = words.x87[0];
    write_x87(static_cast<uint16_t>((caller & ~(x87_rounding_field | 0x0300u)) | 0x0300u |
                                    x87_all_exceptions));
#if defined(VELTRANE_MXCSR)
    constexpr uint32_t flush_to_zero = 0x8000;
    constexpr uint32_t denormals_are_zero = 0x0040;
    words.mxcsr = _mm_getcsr();
    _mm_setcsr((words.mxcsr & ~(sse_rounding_field | flush_to_zero | denormals_are_zero)) |
               sse_all_exceptions);
#endif
#else
    words.x87[0] = static_cast<uint16_t>(std::fegetround());
    std::fesetround(FE_TONEAREST);
#endif
    return words;
}

void restore(const ThreadWords& words)
{
#if defined(VELTRANE_X87)
    __asm__ __volatile__("fldenv %0" : : "m"(words.x87) : "memory");
#if defined(VELTRANE_MXCSR)
    _mm_setcsr(words.mxcsr);
#endif
#else
    std::fesetround(static_cast<int>(words.x87[0]));
#endif
}

}  // namespace veltrane::fp_control

/*
 * Reads, changes and puts back the calling thread's floating-point control state: the x87 word and
 * MXCSR through inline assembly and intrinsics on x86, the <cfenv> rounding mode elsewhere. The
 * two save functions work out the words wanted, load them only where they differ from those found,
 * and return a record that restore later undoes; restore is meant only for a record whose `loaded`
 * is set. The truncating functions keep no such flag: they load every time, and load puts the
 * earlier words back.
 */
#include "filter/shared/fp_control.h"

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

namespace {

#if defined(VELTRANE_X87)
constexpr uint16_t x87_all_exceptions = 0x003F;
constexpr uint16_t x87_rounding_field = 0x0C00;
constexpr uint16_t x87_round_toward_zero = 0x0C00;
constexpr uint16_t x87_precision_field = 0x0300;
constexpr uint16_t x87_extended_precision = 0x0300;

uint16_t read_x87()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void write_x87(uint16_t word)
{
    // Loading a word that unmasks an exception whose status flag is already raised makes a
    // following x87 instruction trap, which is why restore has a second path through the whole
    // environment.
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

// Stores the x87 environment; the unit then has all exceptions masked.
void save_x87_environment(uint16_t (&environment)[14])
{
    __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
}
#endif

#if defined(VELTRANE_MXCSR)
constexpr uint32_t sse_all_exceptions = 0x1F80;
constexpr uint32_t sse_rounding_field = 0x6000;
constexpr uint32_t sse_round_toward_zero = 0x6000;
constexpr uint32_t sse_flush_to_zero = 0x8000;
constexpr uint32_t sse_denormals_are_zero = 0x0040;

// The rounding of an x87 word (bits 10-11) as MXCSR holds it (bits 13-14): the
// two fields code the four modes alike.
uint32_t sse_rounding_of(uint16_t x87_word)
{
    // Three places up takes bits 10-11 to 13-14: 0x0C00 becomes 0x6000.
    return (static_cast<uint32_t>(x87_word) & x87_rounding_field) << 3;
}
#endif

}  // namespace

ControlWords current()
{
    ControlWords words{};
#if defined(VELTRANE_X87)
    words.x87 = read_x87();
#if defined(VELTRANE_MXCSR)
    words.mxcsr = _mm_getcsr();
#endif
#else
    words.x87 = static_cast<uint16_t>(std::fegetround());
#endif
    return words;
}

ControlWords load_truncating()
{
    const ControlWords words = current();
    load_truncating_from(words);
    return words;
}

void load_truncating_from(const ControlWords& words)
{
#if defined(VELTRANE_X87)
    // OR is enough because toward zero sets both rounding bits, whatever mode was there; precision
    // is kept, so 0x027F becomes 0x0E7F.
    write_x87(static_cast<uint16_t>(words.x87 | x87_round_toward_zero | x87_all_exceptions));
#if defined(VELTRANE_MXCSR)
    _mm_setcsr(words.mxcsr | sse_round_toward_zero | sse_all_exceptions);
#endif
#else
    (void)words;
    std::fesetround(FE_TOWARDZERO);
#endif
}

void load(const ControlWords& words)
{
#if defined(VELTRANE_X87)
    write_x87(words.x87);
#if defined(VELTRANE_MXCSR)
    _mm_setcsr(words.mxcsr);
#endif
#else
    std::fesetround(static_cast<int>(words.x87));
#endif
}

ThreadWords save_and_load_nearest()
{
    ThreadWords words{};
#if defined(VELTRANE_X87)
    const uint16_t x87 = read_x87();
    // The rounding bits are cleared since nearest is 00; 0x027F, for example, gives 0x037F.
    const auto nearest_x87 = static_cast<uint16_t>(
        (x87 & ~(x87_rounding_field | x87_precision_field)) | x87_extended_precision |
        x87_all_exceptions);
    bool as_due = x87 == nearest_x87;
#if defined(VELTRANE_MXCSR)
    const uint32_t mxcsr = _mm_getcsr();
    const uint32_t nearest_mxcsr =
        (mxcsr & ~(sse_rounding_field | sse_flush_to_zero | sse_denormals_are_zero)) |
        sse_all_exceptions;
    // The sticky flags are carried into nearest_mxcsr unchanged, so raised flags alone never force
    // a load.
    as_due = as_due && mxcsr == nearest_mxcsr;
    words.in_force.mxcsr = nearest_mxcsr;
#endif
    words.in_force.x87 = nearest_x87;
    // in_force is filled in before this return because the scopes hand it out even when nothing
    // was loaded.
    if (as_due)
        return words;
    words.loaded = true;
    // With every exception masked, reloading the control word cannot unmask a raised flag, so the
    // costlier environment is not needed.
    if ((x87 & x87_all_exceptions) == x87_all_exceptions) {
        words.x87[0] = x87;
    } else {
        save_x87_environment(words.x87);
        words.environment = true;
    }
    write_x87(nearest_x87);
#if defined(VELTRANE_MXCSR)
    words.mxcsr = mxcsr;
    _mm_setcsr(nearest_mxcsr);
#endif
#else
    words.loaded = true;
    words.x87[0] = static_cast<uint16_t>(std::fegetround());
    std::fesetround(FE_TONEAREST);
    words.in_force.x87 = static_cast<uint16_t>(FE_TONEAREST);
#endif
    return words;
}

ThreadWords save_and_mask()
{
    ThreadWords words{};
#if defined(VELTRANE_X87)
    const uint16_t x87 = read_x87();
    bool as_due = (x87 & x87_all_exceptions) == x87_all_exceptions;
#if defined(VELTRANE_MXCSR)
    const uint32_t mxcsr = _mm_getcsr();
    // Only rounding and masks change; flush to zero and denormals as zero stay as the caller set
    // them.
    const uint32_t due_mxcsr =
        (mxcsr & ~sse_rounding_field) | sse_all_exceptions | sse_rounding_of(x87);
    as_due = as_due && mxcsr == due_mxcsr;
    words.in_force.mxcsr = due_mxcsr;
#endif
    words.in_force.x87 = static_cast<uint16_t>(x87 | x87_all_exceptions);
    if (as_due)
        return words;
    words.loaded = true;
    // Must come before write_x87, so that the stored control word is the caller's own.
    save_x87_environment(words.x87);
    words.environment = true;
    write_x87(static_cast<uint16_t>(x87 | x87_all_exceptions));
#if defined(VELTRANE_MXCSR)
    words.mxcsr = mxcsr;
    _mm_setcsr(due_mxcsr);
#endif
#else
    // Traps are off by default on these platforms, and the rounding mode is
    // the thread's: nothing to load.
    words.in_force.x87 = static_cast<uint16_t>(std::fegetround());
#endif
    return words;
}

void restore(const ThreadWords& words)
{
#if defined(VELTRANE_X87)
    // fldenv brings back the status word with the control word, dropping flags raised since the
    // save.
    if (words.environment)
        __asm__ __volatile__("fldenv %0" : : "m"(words.x87) : "memory");
    else
        write_x87(words.x87[0]);
#if defined(VELTRANE_MXCSR)
    _mm_setcsr(words.mxcsr);
#endif
#else
    std::fesetround(static_cast<int>(words.x87[0]));
#endif
}

}  // namespace veltrane::fp_control

// fp_control.h - the two floating-point control words of coefficient work.
//
// Coefficient design runs with rounding toward zero, so that table positions
// truncate and every rounding to single precision goes toward zero; audio
// filtering runs in the regime the host had, with all exceptions masked so
// that nothing ever traps. `on_open` masks the exceptions and saves the words;
// the sample routines switch between them.
//
// On x86 both units are governed: the x87 control word (saved_control_word,
// truncating_control_word = saved | 0x0C3F) and, where SSE exists, MXCSR, so the
// regime holds whichever unit the compiler uses. The arithmetic runs on the SSE
// unit in both x86 builds (x86-64, and the 32-bit DLL, built for SSE2): each
// word has an MXCSR companion with all exceptions masked and the word's
// rounding, the rest of MXCSR as the caller had it at open. Elsewhere <cfenv>
// rounding modes stand in for the words.
//
// The words are process-wide and rewritten by every open, like the tables.
//
// Veltrane Exact keeps none of them: every call from the host that computes
// runs under a NearestScope, which saves the calling thread's words, loads
// round to nearest with all exceptions masked and restores the saved words
// when it ends. CallScope and DesignScope name what each variant uses.
#pragma once

#include <cstdint>

namespace veltrane::fp_control {

extern uint16_t saved_control_word;       // caller's x87 word with all six exceptions masked
extern uint16_t truncating_control_word;  // the same, rounding toward zero
// Their MXCSR companions, where the build has SSE (0 elsewhere): all exceptions
// masked, the word's rounding, the rest as the caller had it at open.
extern uint32_t saved_mxcsr;
extern uint32_t truncating_mxcsr;

// Masks all floating-point exceptions of the calling thread (rounding and
// precision untouched), then stores the words and their companions and loads the
// saved ones. Called by open; the masking stays.
void mask_exceptions_and_save();

// Loads truncating_control_word (and its MXCSR companion).
void load_truncating();
// Loads saved_control_word (and its MXCSR companion).
void load_saved();

// The truncating regime for the lifetime of the scope, the saved words
// afterwards: every stretch of coefficient work runs under one.
class TruncatingScope {
public:
    TruncatingScope() { load_truncating(); }
    ~TruncatingScope() { load_saved(); }
    TruncatingScope(const TruncatingScope&) = delete;
    TruncatingScope& operator=(const TruncatingScope&) = delete;
};

// The calling thread's words, as NearestScope saves them.
struct ThreadWords {
    // The x87 environment (control and status words among it, so that flags
    // raised inside the call never meet an exception the caller unmasked);
    // elsewhere its first word holds the <cfenv> rounding mode.
    alignas(4) uint16_t x87[14];
    uint32_t mxcsr;  // 0 where the build has no SSE
};

// Stores the calling thread's words, then loads round to nearest with all
// exceptions masked: on x87 also extended precision, in MXCSR also neither
// flush to zero nor denormals as zero, whatever the caller had.
ThreadWords save_and_load_nearest();
// Loads `words` again.
void restore(const ThreadWords& words);

// Round to nearest, exceptions masked, for the lifetime of the scope; the
// thread's own words again afterwards.
class NearestScope {
public:
    NearestScope() : m_saved(save_and_load_nearest()) {}
    ~NearestScope() { restore(m_saved); }
    NearestScope(const NearestScope&) = delete;
    NearestScope& operator=(const NearestScope&) = delete;

private:
    ThreadWords m_saved;
};

// No change of regime. (Constructor and destructor of its own, as the other
// scopes have, so that an unused-variable warning does not tell them apart.)
class NoScope {
public:
    NoScope() {}
    ~NoScope() {}
    NoScope(const NoScope&) = delete;
    NoScope& operator=(const NoScope&) = delete;
};

// CallScope: around everything a call from the host computes (open, the
// sample routines). DesignScope: around coefficient work inside such a call.
#if defined(VELTRANE_EXACT)
using CallScope = NearestScope;
using DesignScope = NoScope;
#else
using CallScope = NoScope;  // open masks the exceptions and saves the words
using DesignScope = TruncatingScope;
#endif

}  // namespace veltrane::fp_control

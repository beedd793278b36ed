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

}  // namespace veltrane::fp_control

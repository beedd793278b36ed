// host_words.h - the floating-point control words a call must leave in force.
//
// Veltrane leaves the words open saved (fp_control::saved_control_word and its
// MXCSR companion) in force after every call. Veltrane Exact saves nothing
// process-wide: after every call the host's own words are in force again, as
// they were before the call. The interpreters capture the host's words right
// before a call and check them right after it.
#pragma once

#include <cstdint>

#include "filter/fp_control.h"
#include "tests/support/host_fp.h"

namespace veltrane_fuzz {

struct HostWords {
    uint16_t x87;
    uint32_t mxcsr;
};

// The calling thread's words now: capture them right before a call.
inline HostWords host_words() { return {host_fp::x87_word(), host_fp::mxcsr()}; }

// Whether the words due after a call whose host had `before` are in force.
// The exception flags are sticky state, not part of the regime.
inline bool words_due_in_force(const HostWords& before)
{
#if defined(VELTRANE_EXACT)
    const HostWords due = before;
#else
    (void)before;
    const HostWords due{veltrane::fp_control::saved_control_word, veltrane::fp_control::saved_mxcsr};
#endif
    constexpr uint32_t flags = 0x3F;
    return host_fp::x87_word() == due.x87 && (host_fp::mxcsr() & ~flags) == (due.mxcsr & ~flags);
}

}  // namespace veltrane_fuzz

// host_words.h - the floating-point control words a call must leave in force.
//
// Neither module keeps a word of its own: after every call the host's own
// words are in force again, as they were before the call. The interpreters
// capture the host's words right before a call and check them right after it.
#pragma once

#include <cstdint>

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
    const HostWords& due = before;
    constexpr uint32_t flags = 0x3F;
    return host_fp::x87_word() == due.x87 && (host_fp::mxcsr() & ~flags) == (due.mxcsr & ~flags);
}

}  // namespace veltrane_fuzz

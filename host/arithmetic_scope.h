// arithmetic_scope.h - the host side's own arithmetic in one fixed regime.
//
// What the host side computes (a control's pin sample, a CV sample added to
// its control) is the host's value, the same whatever thread the host calls
// from: an audio thread that rounds upward or flushes subnormals to zero must
// not change the pin samples the module hears. So that arithmetic runs under
// this scope: round to nearest, no flush to zero, no denormals as zero, every
// exception masked, and the calling thread's words back as they were when
// the scope ends. The module's own calls (the processing call above all) run
// outside it, in the thread's regime, as the module expects.
//
// On x86 the host side computes on the SSE unit (both x86 builds), so MXCSR
// is the word that matters; a thread already in this regime costs one read.
// Elsewhere the <cfenv> default environment stands in.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VELTRANE_HOST_MXCSR 1
#else
#include <cfenv>
#endif

namespace host {

class ArithmeticScope {
public:
    ArithmeticScope();
    ~ArithmeticScope();
    ArithmeticScope(const ArithmeticScope&) = delete;
    ArithmeticScope& operator=(const ArithmeticScope&) = delete;

private:
    bool m_loaded = false;  // the thread's words were changed and are put back
#if defined(VELTRANE_HOST_MXCSR)
    uint32_t m_saved = 0;  // the thread's MXCSR
#else
    std::fenv_t m_environment{};  // the thread's environment
#endif
};

}  // namespace host

// fp_control.h - the floating-point regimes the module computes under.
//
// Scopes, each derived from the calling thread's own words when it starts and
// putting those words back when it ends, so that after any call from the host
// the thread's x87 word and MXCSR are what they were before it: Veltrane runs
// every call that computes under MaskedScope and its coefficient work under
// TruncatingScope (rounding toward zero, so that table positions truncate),
// Veltrane Exact every call under NearestScope. Each variant names the two it
// uses as CallScope and DesignScope (filter/table/variant.h,
// filter/exact/variant.h). (docs/internals.md, Floating-point control)
#pragma once

#include <cstdint>

namespace veltrane::fp_control {

// The calling thread's x87 control word and MXCSR (0 where the build has no
// SSE); where there is no x87 unit, `x87` holds the <cfenv> rounding mode.
struct ControlWords {
    uint16_t x87;
    uint32_t mxcsr;
};

// The calling thread's words now.
ControlWords current();

// Stores the calling thread's words, then loads them with rounding toward zero
// and all exceptions masked (on x87: the word OR 0x0C3F), the rest as they
// were. Returns what it stored.
ControlWords load_truncating();
// Loads `words` again.
void load(const ControlWords& words);
// Loads the truncating regime derived from `in_force`, the words known to be
// in force (what a MaskedScope left): load_truncating without reading them.
void load_truncating_from(const ControlWords& in_force);

// The truncating regime for the lifetime of the scope, the words in force at
// its start afterwards: every stretch of coefficient work runs under one.
// Runs inside a MaskedScope or NearestScope (or with the exceptions masked
// already), so that putting the words back never unmasks a raised flag.
//
// Reading MXCSR costs more than anything else a scope does (on some CPUs as
// much as a design's worth of arithmetic waiting on it), so a scope inside a
// call takes the words the call's scope left in force instead of reading
// them again: TruncatingScope(call.in_force()).
class TruncatingScope {
public:
    TruncatingScope() : m_saved(load_truncating()) {}
    explicit TruncatingScope(const ControlWords& in_force) : m_saved(in_force)
    {
        load_truncating_from(in_force);
    }
    ~TruncatingScope() { load(m_saved); }
    TruncatingScope(const TruncatingScope&) = delete;
    TruncatingScope& operator=(const TruncatingScope&) = delete;

private:
    ControlWords m_saved;
};

// The calling thread's state, as MaskedScope and NearestScope save it.
struct ThreadWords {
    // The x87 environment (control and status words among it, so that flags
    // raised inside the call never meet an exception the caller unmasked), or
    // only its first word, the control word, where the caller masks every x87
    // exception (`environment` says which); elsewhere its first word holds
    // the <cfenv> rounding mode.
    alignas(4) uint16_t x87[14];
    uint32_t mxcsr;    // 0 where the build has no SSE
    bool loaded;       // whether anything was loaded that must be put back
    bool environment;  // whether x87 holds the whole environment
    // The words in force once loaded (or as found, where nothing was loaded),
    // MXCSR's sticky flags as they were read.
    ControlWords in_force;
};

// Stores the calling thread's words, then loads round to nearest with all
// exceptions masked: on x87 also extended precision, in MXCSR also neither
// flush to zero nor denormals as zero. Unless the thread's words are so
// already: then `loaded` is false and nothing is saved. The whole x87
// environment is stored only where the caller's word unmasks an exception.
ThreadWords save_and_load_nearest();
// Masks every exception and gives MXCSR the x87 word's rounding, unless the
// thread's words are so already; then `loaded` is false and nothing is saved.
ThreadWords save_and_mask();
// Loads `words` again: the x87 environment or control word, as stored, and
// MXCSR.
void restore(const ThreadWords& words);

// Round to nearest, exceptions masked, for the lifetime of the scope; the
// thread's own words again afterwards. A thread whose words are so already
// costs two reads.
class NearestScope {
public:
    NearestScope() : m_saved(save_and_load_nearest()) {}
    ~NearestScope()
    {
        if (m_saved.loaded)
            restore(m_saved);
    }
    NearestScope(const NearestScope&) = delete;
    NearestScope& operator=(const NearestScope&) = delete;
    const ControlWords& in_force() const { return m_saved.in_force; }

private:
    ThreadWords m_saved;
};

// All exceptions masked, both units rounding as the x87 word says, for the
// lifetime of the scope; the thread's own words again afterwards. A thread
// whose words are so already (the usual case) costs two reads.
class MaskedScope {
public:
    MaskedScope() : m_saved(save_and_mask()) {}
    ~MaskedScope()
    {
        if (m_saved.loaded)
            restore(m_saved);
    }
    MaskedScope(const MaskedScope&) = delete;
    MaskedScope& operator=(const MaskedScope&) = delete;
    // The words in force inside the scope, for a TruncatingScope within it.
    const ControlWords& in_force() const { return m_saved.in_force; }

private:
    ThreadWords m_saved;
};

// No change of regime. (A constructor and destructor of its own, so that an
// unused-variable warning does not tell it from the other scopes.)
class NoScope {
public:
    NoScope() {}
    explicit NoScope(const ControlWords&) {}
    ~NoScope() {}
    NoScope(const NoScope&) = delete;
    NoScope& operator=(const NoScope&) = delete;
};

}  // namespace veltrane::fp_control

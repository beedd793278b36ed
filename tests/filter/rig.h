// rig.h - a filter Module with buffers the test owns and a host that records
// every call it receives.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/shared/fp_control.h"
#include "filter/module/module.h"
#include "filter/module/pins.h"
#include "support/events.h"
#include "support/pin_buffers.h"
#include "tests/support/host_fp.h"
#include "tests/support/recording_host.h"

namespace veltrane::test {

using support::HostCall;
using support::RecordingHost;

// Module with the current sample routine visible.
class ProbeModule : public Module {
public:
    using Module::Module;
    SampleRoutine routine() const { return m_sample_routine; }
    void install(SampleRoutine routine) { m_sample_routine = routine; }
};

using Routine = void (Module::*)(int32_t, int32_t);

template <class R>
ModuleBase::SampleRoutine as_sample_routine(R r)
{
    return static_cast<ModuleBase::SampleRoutine>(r);
}

struct NamedRoutine {
    const char* name;
    Routine routine;
};

inline const NamedRoutine all_routines[] = {
    {"economy_plain", &Module::process_economy_plain},
    {"economy_volts", &Module::process_economy_volts},
    {"economy_custom", &Module::process_economy_custom},
    {"fast_plain", &Module::process_fast_plain},
    {"fast_volts", &Module::process_fast_volts},
    {"fast_custom", &Module::process_fast_custom},
};

// The four that design from the control pins.
inline const NamedRoutine designing_routines[] = {
    {"economy_plain", &Module::process_economy_plain},
    {"economy_volts", &Module::process_economy_volts},
    {"fast_plain", &Module::process_fast_plain},
    {"fast_volts", &Module::process_fast_volts},
};

// An opened module whose pin buffers are vectors of the test.
class Rig : public support::PinBuffers {
public:
    explicit Rig(float rate = 44100.0f, int32_t frames = 1024, uint32_t clock = 0)
        : m(&RecordingHost::callback)
    {
        log.clock = clock;
        log.attach(m.host_record());
        m.store_sample_rate(rate);
        m.on_open();
        log.calls.clear();  // the clock and pin-count questions of open
        resize(frames);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void resize(int32_t frames)
    {
        for (std::vector<float>* v : {&input, &output, &freq, &bandwidth, &gain, &a0, &a1, &a2,
                                      &b1, &b2})
            v->assign(static_cast<size_t>(frames), 0.0f);
        bind();
    }

    void bind() { connect(m); }

    // Every frame of the three control buffers.
    void set_controls(float f, float b, float g)
    {
        freq.assign(freq.size(), f);
        bandwidth.assign(bandwidth.size(), b);
        gain.assign(gain.size(), g);
    }

    void run(Routine r, int32_t offset, int32_t frames) { (m.*r)(offset, frames); }

    RecordingHost log;  // declared first: attached to the module's record, detached last
    ProbeModule m;
};

using Coeffs = Coefficients;

inline Coeffs coeffs_of(const Module& m) { return m.m_coefficients; }

// MXCSR without its sticky exception flags: the part a control load sets.
inline uint32_t mxcsr_control(uint32_t mxcsr) { return mxcsr & ~0x3Fu; }

inline uint32_t bits_of(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline bool same_bits(const Coeffs& x, const Coeffs& y)
{
    return bits_of(x.a0) == bits_of(y.a0) && bits_of(x.a1) == bits_of(y.a1) &&
           bits_of(x.a2) == bits_of(y.a2) && bits_of(x.b1) == bits_of(y.b1) &&
           bits_of(x.b2) == bits_of(y.b2);
}

// Uniform noise in [-0.5, 0.5), the same for the same seed.
inline std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

// Output comparison: NaN matches NaN, everything else by its bits.
inline bool same_sample(float x, float y)
{
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y);
    return bits_of(x) == bits_of(y);
}

// Item indices of "Filter Type", as the pin stores them, from the filter
// types' table (filter/shared/types.h): the tests loop over these rather than
// over numbers, so that a new type is tested where its row says it belongs.
template <class Keep>
std::vector<int32_t> items_where(Keep keep)
{
    std::vector<int32_t> items;
    for (const FilterTypeRow& row : filter_types)
        if (keep(row))
            items.push_back(static_cast<int32_t>(row.type));
    return items;
}

// Every type the module designs.
inline std::vector<int32_t> designed_items()
{
    return items_where([](const FilterTypeRow& row) { return row.designs; });
}

// The designed types that read the gain.
inline std::vector<int32_t> gain_items()
{
    return items_where([](const FilterTypeRow& row) { return row.designs && row.reads_gain; });
}

// The designed types that read no bandwidth (the shelves, slope 1).
inline std::vector<int32_t> items_without_bandwidth()
{
    return items_where([](const FilterTypeRow& row) { return row.designs && !row.reads_bandwidth; });
}

// Items that design nothing: the table's other rows ("Custom"), the first
// index past the table, one far past it and a negative one.
inline std::vector<int32_t> undesigned_items()
{
    std::vector<int32_t> items = items_where([](const FilterTypeRow& row) { return !row.designs; });
    items.insert(items.end(), {filter_type_count, 1000, -1});
    return items;
}

// The item's name as the list shows it, for messages.
inline const char* type_name(int32_t item)
{
    const FilterTypeRow* row = filter_type_row(item);
    return row != nullptr ? row->name : "(not in the list)";
}

// The coefficients a design for the module's current type and rate gives, run
// under the variant's regimes as the routines run it (Veltrane: the truncating
// word); for a type that is not designed, the coefficients in force (which
// such a design leaves alone).
inline Coeffs designed(const Module& m, float hz, float octaves, float db)
{
    if (!is_designed(m.filter_type()))
        return m.m_coefficients;
    Variant::CallScope call;
    Variant::DesignScope scope;
    return design(m.filter_type(), m.rate_figures(), hz, octaves, db);
}

}  // namespace veltrane::test

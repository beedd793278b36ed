// batch.h - many designs at once, bit for bit `design` one by one.
//
// The Fast Modulation routines redesign at every frame whose controls moved;
// the designs of different frames do not depend on each other, so the
// routines collect the frames of a chunk that need a design and design them
// here together, several in the lanes of one SIMD register. Each variant's
// design is written once over a unit's operations (filter/table/kernel.h,
// filter/exact/kernel.h); `design` (filter/shared/design.h) is that kernel on
// a unit of one lane, and every lane of every SIMD unit gives its bits (tests
// compare them lane by lane). The units are in one table a variant
// (filter/table/units.h, filter/exact/units.h), the one a batch runs on chosen
// once per process at the first open (filter/table/choice.h,
// filter/exact/choice.h). (docs/internals.md, SIMD units: why batches, and
// why intrinsics rather than a SIMD library)
#pragma once

#include <cstdint>
#include <cstring>

#include "filter/shared/design.h"

namespace veltrane::volts {
struct PitchCap;  // each variant's own (filter/table/volts.h, filter/exact/volts.h)
}  // namespace veltrane::volts

namespace veltrane::batch {

// The largest number of designs one call takes.
constexpr int32_t max_designs = 128;

#if defined(VELTRANE_CHECKED_TABLES)
// Stops the program: a batch rounded by mask did not give the conversions'
// bits (the build with checked table reads compares every such batch).
[[noreturn]] void mask_rounding_mismatch();
#endif

// The signature of `design` below, and of every unit's entry (filter/table/units.h).
using DesignEntry = DesignBatch;

// The signature of every Veltrane unit's entry from 0-10 V samples (volts /
// 10), mapped as the Fast routines map them, the pitch capped at `cap`
// (TableVariant::design_batch_volts).
using VoltsEntry = void(FilterType type, const RateFigures& rate, const volts::PitchCap& cap,
                        const float* f, const float* b, const float* g, int32_t count,
                        Coefficients* out);

// Designs count (0 .. max_designs) frames of a designed type (is_designed)
// from their hertz, octaves and decibels into out[0 .. count), as `design`
// would one by one. Must run under the design regime (Veltrane: the
// truncating control word). Each variant runs them on the unit it chose at
// the first open (filter/table/choice.h, filter/exact/choice.h), every lane
// its one-lane design's bits.
inline void design(FilterType type, const RateFigures& rate, const float* freq,
                   const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    Variant::design_batch(type, rate, freq, bandwidth, gain, count, out);
}

// Whether x[0 .. count) all have x[0]'s bits (count >= 1): a control held
// across a batch, which a variant then maps and reads once.
inline bool holds(const float* x, int32_t count)
{
    uint32_t first;
    std::memcpy(&first, x, sizeof first);
    uint32_t differs = 0;
    for (int32_t i = 1; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        differs |= bits ^ first;
    }
    return differs == 0;
}

}  // namespace veltrane::batch

// filter/shared/batch.h - many designs at once, bit for bit `design` one by one.
//
// The Fast Modulation routines redesign at every frame whose controls moved.
// One design is a chain of dependent steps (table reads, roundings, three
// divisions), but the designs of different frames do not depend on each
// other: the routines collect the frames of a chunk that need a design and
// design them here together, several in the lanes of one SIMD register.
//
// Veltrane: every lane is `design` (filter/shared/design.h) to the bit: its design is written
// once (filter/table/kernel.h) over a unit's operations, and `design` is that kernel
// on a unit of one lane in plain scalar code (filter/table/design.cpp). The SIMD units run
// the same kernel: the same table reads and truncated positions, the same
// roundings to float (vector conversions round by MXCSR, which the truncating
// regime sets as it does for scalar code), the same order of operations and
// the same special cases; tests compare every lane of theirs with the one-lane
// unit's.
//
// The units (filter/table/units.h: the one-lane unit, SSE2, AVX2 and AVX-512F
// intrinsics) are chosen at run time (filter/table/choice.h). The SIMD units round
// by mask where that gives the conversions' bits (filter/table/kernel.h).
// A SIMD library was the first choice, but neither Debian package serves here:
// xsimd 8.1 converts neither double to float nor float to double between
// register widths (which every one of the design's roundings needs) and has no
// gathers, and Highway's run-time dispatch lives in its compiled library, which
// Debian ships only for the native architecture, not for the MinGW DLL.
#pragma once

#include <cstdint>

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
// truncating control word). Veltrane runs them on the unit filter/table/choice.h
// chose; Veltrane Exact on the widest unit of its own table (filter/exact/units.h),
// every lane its one-lane design's bits.
inline void design(FilterType type, const RateFigures& rate, const float* freq,
                   const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    Variant::design_batch(type, rate, freq, bandwidth, gain, count, out);
}

}  // namespace veltrane::batch

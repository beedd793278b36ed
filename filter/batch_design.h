// batch_design.h - many designs at once, bit for bit the scalar design.
//
// The Fast Modulation routines redesign at every frame whose controls moved.
// One design is a chain of dependent steps (table reads, roundings, three
// divisions), but the designs of different frames do not depend on each
// other: the routines collect the frames of a chunk that need a design and
// design them here together, several in the lanes of one SIMD register.
//
// Every lane is `design` (design.h) to the bit: the same table reads and
// truncated positions, the same roundings to float (vector conversions round
// by MXCSR, which the truncating regime sets as it does for scalar code), the
// same order of operations and the same special cases. The scalar function
// stays the definition; tests compare every lane with it.
//
// The code is SSE2 and AVX2 intrinsics (batch_kernel.h), chosen at run time.
// A SIMD library was the first choice, but neither Debian package serves here:
// xsimd 8.1 converts neither double to float nor float to double between
// register widths (which every one of the design's roundings needs) and has no
// gathers, and Highway's run-time dispatch lives in its compiled library, which
// Debian ships only for the native architecture, not for the MinGW DLL.
#pragma once

#include <cstdint>

#include "design.h"

namespace veltrane::batch {

// The widest unit a batch runs on.
enum class Width : int32_t {
    scalar = 1,  // the scalar design, one frame after the other
    sse2 = 2,    // two designs a register (double lanes); every x86 build
    avx2 = 4,    // four; where the CPU and the operating system support it
};

// The largest number of designs one call takes.
constexpr int32_t max_designs = 64;

// Designs count (0 .. max_designs) frames of a designed type (is_designed)
// from their hertz, octaves and decibels into out[0 .. count), as `design`
// would one by one. Must run under the design regime (Veltrane: the
// truncating control word).
void design(FilterType type, const RateFigures& rate, const float* freq, const float* bandwidth,
            const float* gain, int32_t count, Coefficients* out);

// Veltrane's build only (Veltrane Exact designs one frame after the other):
// the units, and the choice among them.

// The same on a given unit, which must be supported (tests and benchmarks).
void design_on(Width width, FilterType type, const RateFigures& rate, const float* freq,
               const float* bandwidth, const float* gain, int32_t count, Coefficients* out);

// What this CPU and operating system support, widest first.
Width widest_supported();
bool supported(Width width);

// Chooses the unit `design` runs on (an unsupported one: the widest there is).
// Never called on the audio thread.
void choose(Width width);
// The widest supported unit, unless one was chosen before. Called by open.
void choose_once();
Width chosen();

}  // namespace veltrane::batch

// batch_choice.h - the units Veltrane's batch design can run on, and the
// choice among them, made once per process at the first open.
//
// Veltrane's build only: Veltrane Exact designs one frame after the other, and
// no vector unit, and no process-wide choice, reaches its design.
#pragma once

#include <cstdint>

#include "batch_design.h"
#include "design.h"

namespace veltrane::batch {

// The widest unit a batch runs on.
enum class Width : int32_t {
    scalar = 1,  // the scalar design, one frame after the other
    sse2 = 2,    // two designs a register (double lanes); every x86 build
    avx2 = 4,    // four; where the CPU and the operating system support it
};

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

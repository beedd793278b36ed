// design_signatures.h - what a design is, as a function type: each variant
// (variant_table.h, variant_exact.h) declares its designs by these, and each
// batch unit's entry (batch_units.h) is a DesignBatch.
#pragma once

#include <cstdint>

#include "filter_types.h"

namespace veltrane {

struct Coefficients;  // design.h
struct RateFigures;

// The coefficients of one frame of a designed type for `freq` Hz, `bandwidth`
// octaves and `gain` dB (design.h says what each variant limits and how).
using DesignFrame = Coefficients(FilterType type, const RateFigures& rate, float freq, float bandwidth,
                                 float gain);

// `count` frames' designs at once into out[0 .. count), each as DesignFrame
// gives it (batch_design.h).
using DesignBatch = void(FilterType type, const RateFigures& rate, const float* freq,
                         const float* bandwidth, const float* gain, int32_t count, Coefficients* out);

}  // namespace veltrane

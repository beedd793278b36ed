// signatures.h - what a design is, as a function type: each variant
// (filter/table/variant.h, filter/exact/variant.h) declares its designs by
// these, and each batch unit's entry (filter/table/units.h) is a DesignBatch.
#pragma once

#include <cstdint>

#include "filter/shared/types.h"

namespace veltrane {

struct Coefficients;  // filter/shared/design.h
struct RateFigures;

// The coefficients of one frame of a designed type for `freq` Hz, `bandwidth`
// octaves and `gain` dB (filter/shared/design.h: what each variant limits).
using DesignFrame = Coefficients(FilterType type, const RateFigures& rate, float freq, float bandwidth,
                                 float gain);

// `count` frames' designs at once into out[0 .. count), each as DesignFrame
// gives it (filter/shared/batch.h).
using DesignBatch = void(FilterType type, const RateFigures& rate, const float* freq,
                         const float* bandwidth, const float* gain, int32_t count, Coefficients* out);

}  // namespace veltrane

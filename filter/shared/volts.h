// volts.h - the 0-10 V curves of "Center Freq", "Bandwidth" and "Gain", as this
// library's variant maps them.
//
// Pitch: 440 x 2^(V - 5) Hz at V volts, capped at 0.99 x the instance's
// Nyquist frequency. Level: 100 x log10(V / 5) dB, at least -40 dB, and
// -40 dB at or below 0 V (filter/shared/curves.h). A sample of 1.0 is 10 volts.
//
// Each variant brings its own mapping (filter/table/volts.h: Veltrane's table reads;
// filter/exact/volts.h: Veltrane Exact's double evaluation) through its variant
// header; this one names it for whoever maps a voltage. The bandwidth is the
// same in both: 22 / (V + 1) - 2 octaves. (docs/internals.md, Behaviour at
// the edges: On the pins)
#pragma once

#include "filter/shared/curves.h"
#include "variant.h"

namespace veltrane::volts {

// The octaves of one frame's "Bandwidth" sample (filter/shared/curves.h).
inline float bandwidth_octaves(float b) { return curves::bandwidth_octaves_of_sample(b); }

}  // namespace veltrane::volts

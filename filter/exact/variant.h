// variant.h - Veltrane Exact, as the variant a filter library is built as:
// what sets the exact module apart from Veltrane, built from the same
// sources.
//
// Coefficients and filter history are double; `design` (filter/exact/design.cpp)
// is the Audio EQ Cookbook in double with its own elementary functions
// (filter/exact/elementary.h), and the 0-10 V curves are evaluated in double
// too (filter/exact/volts.h). Every call from the host computes under
// NearestScope (round to nearest whatever the caller had), and nothing changes
// the regime around its design. The first open in the process chooses the
// unit the batches run on (filter/exact/batch.cpp).
//
// Each filter library has its variant's folder (filter/exact/ here) on its
// include path (filter/CMakeLists.txt), so that the shared code's
// `#include "variant.h"` finds this header, and veltrane::Variant below is
// ExactVariant. (docs/internals.md, Veltrane Exact's design)
#pragma once

#include <cstdint>

#include "filter/shared/signatures.h"
#include "filter/shared/difference_equation.h"
#include "filter/shared/fp_control.h"
#include "version.h"
#include "filter/exact/volts.h"

namespace veltrane {

struct ExactVariant {
    static constexpr bool exact = true;

    using Real = double;  // coefficients and filter history

    using CallScope = fp_control::NearestScope;  // around every call that computes
    using DesignScope = fp_control::NoScope;     // the call's regime serves its design

    static constexpr const char* display_name = "Veltrane Exact";
    static constexpr const char* identifier = "Quorvik Veltrane Exact";
    static constexpr const char* about_text =
        "Veltrane Exact" "V" VELTRANE_VERSION_SHORT "\n"
        "One biquad section with eight responses\n"
        "Coefficients after the Audio EQ Cookbook, exact in double precision\n"
        "Redesigned every sample under Fast Modulation\n"
        "Made by the Veltrane developers";

    // Radians per sample per hertz at `sample_rate`, in double.
    static Real radians_per_hz(float sample_rate) { return 6.28318530717958647693 / sample_rate; }

    // The design of one frame (filter/exact/design.cpp) and of up to
    // batch::max_designs frames at once (filter/exact/batch.cpp): filter/shared/design.h,
    // filter/shared/batch.h.
    static DesignFrame design;
    static DesignBatch design_batch;

    // Called at every open: the first in the process chooses the batches'
    // unit (exact::choose_once); opens meanwhile wait for it, later ones
    // write nothing.
    static void open_process_wide();

    // The batch from 0-10 V samples (volts / 10) of the Fast routines, each
    // mapped as Module::take_volts maps one frame, the pitch capped at `cap`:
    // the bandwidths frame by frame, the pitches and levels of the batch
    // together in SIMD lanes (volts::map_batch), then design_batch
    // (filter/exact/batch.cpp).
    static void design_batch_volts(FilterType type, const RateFigures& rate,
                                   const volts::PitchCap& cap, const float* f, const float* b,
                                   const float* g, int32_t count, Coefficients* out);

    // The most frames of a Fast chunk: one batch.
    static constexpr int32_t fast_chunk = 128;

    // One frame of the difference equation (filter/shared/difference_equation.h);
    // the history keeps y in double, the output is y rounded to float once.
    // Results of smaller magnitude than the smallest normal float (2^-126)
    // are stored and output as +0.0 (docs/internals.md, Veltrane Exact's
    // design: Its limits). A result that is not finite as a float is output
    // as it is, and the history is cleared so that the filter recovers once
    // its input and coefficients are finite again. (A template only so that
    // it can be written before the coefficient and history types:
    // filter/shared/design.h, filter/module/module.h.)
    template <class Coefficients, class History>
    static float filter_frame(const Coefficients& k, History& h, float x)
    {
        constexpr double flush_threshold = 1.17549435082228750797e-38;  // 2^-126
        constexpr uint32_t exponent_field = 0x7F800000u;
        double s = sum_frame(k, h, x);
        // Two comparisons, not fabs: the 32-bit build would take fabs to x87.
        if (s < flush_threshold && s > -flush_threshold)
            s = 0.0;
        h.y1 = s;
        const auto y = static_cast<float>(s);
        if ((float_bits(y) & exponent_field) == exponent_field)
            h = History{0.0, 0.0, 0.0, 0.0};
        return y;
    }

    // The Fast designing routines' frame: the same (their design changes no
    // regime here, and the history is double already).
    template <class Coefficients, class History>
    static float filter_frame_truncating(const Coefficients& k, History& h, float x)
    {
        return filter_frame(k, h, x);
    }
};

// The variant this library is built as.
using Variant = ExactVariant;

}  // namespace veltrane

// variant.h - Veltrane, as the variant a filter library is built as: what
// sets the table-designed module apart from Veltrane Exact, built from the
// same sources.
//
// Coefficients and filter history are float; `design` (filter/table/design.cpp) reads sine,
// cosine, hyperbolic sine and 10^(dB/40) from the process-wide tables under
// the truncating word; the 0-10 V curves are table reads too (filter/table/volts.h).
// Every call from the host computes under MaskedScope, coefficient work under
// TruncatingScope (filter/shared/fp_control.h). Open fills the tables once and chooses the
// unit the batch design runs on (filter/table/open.cpp).
//
// Each filter library has its variant's folder (filter/table/ here) on its
// include path (filter/CMakeLists.txt), so that the shared code's
// `#include "variant.h"` finds this header, and veltrane::Variant below is
// TableVariant. (docs/internals.md, Layout: The filter module, by role)
#pragma once

#include <cstdint>

#include "filter/shared/signatures.h"
#include "filter/shared/difference_equation.h"
#include "filter/shared/fp_control.h"
#include "filter/table/mask_rounding.h"
#include "filter/table/tables.h"
#include "version.h"
#include "filter/table/volts.h"

namespace veltrane {

struct TableVariant {
    static constexpr bool exact = false;

    using Real = float;  // coefficients and filter history

    using CallScope = fp_control::MaskedScope;        // around every call that computes
    using DesignScope = fp_control::TruncatingScope;  // around coefficient work inside one

    static constexpr const char* display_name = "Veltrane";
    static constexpr const char* identifier = "Quorvik Veltrane";
    static constexpr const char* about_text =
        "Veltrane" "V" VELTRANE_VERSION_SHORT "\n"
        "One biquad section with eight responses\n"
        "Coefficients after the Audio EQ Cookbook, from lookup tables\n"
        "Redesigned every sample under Fast Modulation\n"
        "Made by the Veltrane developers";

    // Radians per sample per hertz at `sample_rate`, from the single-precision
    // 2 pi the tables use.
    static Real radians_per_hz(float sample_rate)
    {
        return static_cast<float>(static_cast<double>(two_pi) / sample_rate);
    }

    // The design of one frame and of up to batch::max_designs frames at once
    // (filter/shared/design.h, filter/shared/batch.h): the cookbook forms over the tables, written
    // once as the batch kernel (filter/table/design.cpp, filter/table/batch.cpp).
    static DesignFrame design;
    static DesignBatch design_batch;
    // The batch from 0-10 V samples (volts / 10) of the Fast routines, mapped
    // in the lanes as Module::take_volts maps one frame under the truncating
    // word, the pitch capped at `cap`.
    static void design_batch_volts(FilterType type, const RateFigures& rate,
                                   const volts::PitchCap& cap, const float* f, const float* b,
                                   const float* g, int32_t count, Coefficients* out);

    // Once per process, at every open: fills the tables and chooses the batch
    // design's unit (the first open does, later ones wait for it and write nothing).
    static void open_process_wide();

    // The most frames of a Fast chunk: one batch.
    static constexpr int32_t fast_chunk = 128;

    // One frame of the difference equation (filter/shared/difference_equation.h), rounded
    // to float once. A result whose exponent field is zero (either zero, a
    // subnormal) becomes +0.0. A non-finite result is output as it is, and the
    // history is cleared so that the filter recovers once its input and
    // coefficients are finite again. (A template only so that it can be
    // written before the coefficient and history types: filter/shared/design.h, filter/module/module.h.)
    template <class Coefficients, class History>
    static float filter_frame(const Coefficients& k, History& h, float x)
    {
        return finish_frame(sum_frame(k, h, x), h);
    }

    // filter_frame's bits where the truncating word is in force (the Fast
    // designing routines run under it), for a history whose y1 and y2 are
    // double (FastHistory, filter/module/module.h), each holding a float's value. A sum whose
    // float is normal is rounded by mask (filter/table/mask_rounding.h): one AND instead of
    // a round trip through float on the recursion's path, and the next frame
    // reads the double as it is. Every other sum (tiny, zero, huge, not finite)
    // takes filter_frame's way.
    template <class Coefficients, class History>
    static float filter_frame_truncating(const Coefficients& k, History& h, float x)
    {
        const double s = sum_frame(k, h, x);
        if (mask_rounding::normal_float(s)) {
            const double y = mask_rounding::round_by_mask(s);
            h.y1 = y;
            return static_cast<float>(y);  // exact
        }
        return finish_frame(s, h);
    }

private:
    // The sum rounded to float once; zero-exponent results become +0.0, and a
    // non-finite one clears the history.
    template <class History>
    static float finish_frame(double s, History& h)
    {
        constexpr uint32_t exponent_field = 0x7F800000u;
        auto y = static_cast<float>(s);
        const uint32_t exponent = float_bits(y) & exponent_field;
        if (exponent == 0)
            y = 0.0f;
        h.y1 = y;
        if (exponent == exponent_field)
            h = History{0.0f, 0.0f, 0.0f, 0.0f};
        return y;
    }
};

// The variant this library is built as.
using Variant = TableVariant;

}  // namespace veltrane

// variant_table.h - Veltrane: what sets the table-designed module apart from
// Veltrane Exact, built from the same sources.
//
// Coefficients and filter history are float; `design` (design.cpp) reads sine,
// cosine, hyperbolic sine and 10^(dB/40) from the process-wide tables under
// the truncating word; the 0-10 V curves are table reads too (volts_table.h).
// Every call from the host computes under MaskedScope, coefficient work under
// TruncatingScope (fp_control.h). Open fills the tables once and chooses the
// unit the batch design runs on (variant_table.cpp).
#pragma once

#include <cstdint>

#include "design_signatures.h"
#include "difference_equation.h"
#include "fp_control.h"
#include "tables.h"
#include "version.h"
#include "volts_table.h"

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
    // (design.h, batch_design.h): the cookbook forms over the tables, written
    // once as the batch kernel (design.cpp, batch_design.cpp).
    static DesignFrame design;
    static DesignBatch design_batch;

    // Once per process, at every open: fills the tables and chooses the batch
    // design's unit (the first open does, later ones wait for it and write nothing).
    static void open_process_wide();

    // One frame of the difference equation (difference_equation.h), rounded
    // to float once. A result whose exponent field is zero (either zero, a
    // subnormal) becomes +0.0. A non-finite result is output as it is, and the
    // history is cleared so that the filter recovers once its input and
    // coefficients are finite again. (A template only so that it can be
    // written before the coefficient and history types: design.h, module.h.)
    template <class Coefficients, class History>
    static float filter_frame(const Coefficients& k, History& h, float x)
    {
        constexpr uint32_t exponent_field = 0x7F800000u;
        auto y = static_cast<float>(sum_frame(k, h, x));
        const uint32_t exponent = float_bits(y) & exponent_field;
        if (exponent == 0)
            y = 0.0f;
        h.y1 = y;
        if (exponent == exponent_field)
            h = History{0.0f, 0.0f, 0.0f, 0.0f};
        return y;
    }
};

}  // namespace veltrane

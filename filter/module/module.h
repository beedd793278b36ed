// module.h - the Veltrane filter module: one biquad section, eight responses.
//
// Module holds everything the filter keeps per instance: the pin buffer
// addresses (written by the host through the pin descriptions), the control
// samples of the last coefficient update, the filter history, the five
// coefficients, the sample-rate figures, the three list choices and the sleep
// countdown. Fields are public so that tests and benchmarks can observe the
// state; the host only ever sees the host record.
#pragma once

#include <cstdint>

#include "filter/shared/design.h"
#include "host_sdk/ModuleBase.h"
#include "filter/shared/volts.h"

namespace veltrane {

// The filter's memory within a call: input and output one and two frames back.
struct History {
    Real x1, x2, y1, y2;
};

// The same inside the Fast designing routines: y in double (Veltrane: each a
// float's value, as filter_frame_truncating keeps it; filter/table/variant.h).
struct FastHistory {
    Real x1, x2;
    double y1, y2;
};

class Module : public ModuleBase {
public:
    explicit Module(HostCallback host_callback);
    ~Module() override;

    // Any pin changed: report the output status, reset the remembered controls
    // where the settings require it, and choose the sample routine.
    void on_pin_change(Pin& pin) override;
    // OP_OPEN: first routine, pins, sample rate, pitch cap, tables, first design.
    void on_open() override;
    bool describe_module(ModuleDescription* description) override;
    bool describe_pin(uint32_t index, PinDescription* description) override;

    // The six sample routines (audio thread): Economy refreshes the coefficients
    // at most once per call, Fast at every frame whose controls changed.
    void process_economy_plain(int32_t buffer_offset, int32_t sampleFrames);
    void process_economy_volts(int32_t buffer_offset, int32_t sampleFrames);
    void process_economy_custom(int32_t buffer_offset, int32_t sampleFrames);
    void process_fast_plain(int32_t buffer_offset, int32_t sampleFrames);
    void process_fast_volts(int32_t buffer_offset, int32_t sampleFrames);
    void process_fast_custom(int32_t buffer_offset, int32_t sampleFrames);

    // Runs the routine the settings select, counts the frames down and, once a
    // block size of frames has passed with nothing queued, asks the host to sleep.
    void process_with_sleep(int32_t buffer_offset, int32_t sampleFrames);

    // Stores the design for m_filter_type from hertz, octaves and decibels in
    // m_coefficients; a type that is not designed ("Custom", unknown items)
    // keeps the coefficients in force. Must run under the truncating word.
    void design_coefficients(float freq, float bandwidth, float gain);

    RateFigures rate_figures() const { return RateFigures{m_nyquist, m_radians_per_hz}; }
    FilterType filter_type() const { return static_cast<FilterType>(m_filter_type); }

    // The routine the selection table gives for the current settings.
    SampleRoutine selected_routine() const;

    // Sample values follow the host's convention: 1.0 is 10 volts.
    float* m_input_ptr;       // pin 0 "Input"
    float* m_freq_ptr;        // pin 1 "Center Freq"
    float m_last_freq;        // "Center Freq" sample of the last update (raw)
    float* m_bandwidth_ptr;   // pin 2 "Bandwidth"
    float m_last_bandwidth;   // "Bandwidth" sample of the last update (raw)
    float* m_gain_ptr;        // pin 3 "Gain"
    float m_last_gain;        // "Gain" sample of the last update (raw)
    float* m_output_ptr;      // pin 10 "  Output", written by the routines
    float* m_a0_ptr;          // pins 5-9 "a0" .. "b2"
    float* m_a1_ptr;
    float* m_a2_ptr;
    float* m_b1_ptr;
    float* m_b2_ptr;
    float m_nyquist;          // Hz, sample rate x 0.5
    Real m_x1, m_x2;          // input one and two frames back
    Real m_y1, m_y2;          // output one and two frames back; never subnormal or -0.0
    Coefficients m_coefficients;  // in force: a0, a1, a2 feed-forward, b1, b2 feedback
    Real m_radians_per_hz;    // radians per sample per hertz: 2 pi / sample rate
    float m_sample_rate;      // Hz, captured at open
    volts::PitchCap m_pitch_cap;  // 0-10 V frequencies stay below it; set at open
    int32_t m_filter_type;    // 0-7, pin 4 "Filter Type" (a 16-bit list store)
    int32_t m_last_filter_type;
    int32_t m_input_mode;     // 0-1, pin 11 "Input Mode"
    int32_t m_quality;        // 0-1, pin 12 "Quality"
    int32_t m_sleep_countdown;  // frames left before the sleep request

protected:
    // What an N-channel instance (filter/module/channels.h) shares of the
    // control side: the sources, the change test, the mappings and the design.
    enum class Source { plain, volts, custom };

    // What a coefficient update designs from.
    struct DesignInputs {
        float hz, octaves, db;
    };

    // The routines' bodies, run inside the call's scope; `in_force` is what
    // that scope left in force, for the design scopes within.
    template <Source source>
    void run_economy(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                     int32_t sampleFrames);
    template <Source source>
    void run_fast_designing(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                            int32_t sampleFrames);
    int32_t filter_while_still(FastHistory& history, int32_t buffer_offset, int32_t from,
                               int32_t to);
    template <Source source>
    void filter_moving(FastHistory& history, int32_t first, int32_t frames);
    void run_fast_custom(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                         int32_t sampleFrames);
    // The difference equation over a piece with one set of coefficients.
    void filter_block(const Coefficients& k, int32_t buffer_offset, int32_t sampleFrames);

    // The control side, the same for one channel and for N
    // (filter/module/control_side.h, inline there). The change test: out of
    // line (what Economy calls once a call) and inline (the Fast routines'
    // test at every frame).
    bool controls_changed(float f, float b, float g) const;
    bool moved(float f, float b, float g) const;
    // The samples the change test compares with from now on.
    void remember(float f, float b, float g)
    {
        m_last_freq = f;
        m_last_bandwidth = b;
        m_last_gain = g;
    }
    // The change test fired: record the control samples, map them to what the
    // design takes.
    DesignInputs take_plain(float f, float b, float g);
    // What the design takes from samples in plain units.
    static DesignInputs plain_inputs(float f, float b, float g);
    DesignInputs take_volts(float f, float p, float b, float g);
    // Designs from `inputs` and records the filter type it designed for.
    void update(const DesignInputs& inputs);
    Coefficients custom_at(int32_t frame) const;
    void load_custom(int32_t frame);
    // Economy: the coefficients that serve the call whose first frame is at `frame`.
    template <Source source>
    void economy_update(const fp_control::ControlWords& in_force, int32_t frame);
    // A chunk of moving controls, designed: `count` designs, frame n's at
    // designed[n] where every frame changed, else designed[j] from frame at[j].
    struct MovingChunk {
        bool every_frame;
        bool designs;  // false: "Custom" or an unknown type, the coefficients in force stay
        int32_t count;
        int32_t at[Variant::fast_chunk];
        Coefficients designed[Variant::fast_chunk];
    };
    template <Source source>
    void design_moving(int32_t first, int32_t frames, MovingChunk& chunk);
};

}  // namespace veltrane

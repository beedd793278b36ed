// harness.h - a real filter instance for the benchmarks, driven as a host drives it.
//
// The instance is created and opened through its host record, its audio pins
// are pointed at buffers owned here, and its settings reach it the way a
// host sends them: as pin updates queued as events and delivered by a
// processing call. Nothing in the module is bypassed: every case runs
// ModuleBase::process_block, which calls the routine that the module chose.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "filter/module/module.h"
#include "filter/module/pins.h"
#include "support/events.h"
#include "support/pin_buffers.h"

namespace bench {

// The largest block any case processes.
constexpr int32_t max_frames = 8192;

// Filter Type items and the list settings, as the pins carry them.
constexpr int32_t lp_type = static_cast<int32_t>(veltrane::FilterType::lp);
constexpr int32_t low_shelf_type = static_cast<int32_t>(veltrane::FilterType::low_shelf);
constexpr int32_t custom_type = static_cast<int32_t>(veltrane::FilterType::custom);
constexpr int32_t plain_mode = static_cast<int32_t>(veltrane::InputMode::hz_octave_db);
constexpr int32_t volts_mode = static_cast<int32_t>(veltrane::InputMode::volts);
constexpr int32_t economy = static_cast<int32_t>(veltrane::Quality::economy);
constexpr int32_t fast = static_cast<int32_t>(veltrane::Quality::fast_modulation);

namespace pin = veltrane::pin;

constexpr float sample_rate = 44100.0f;

// The filter module as created by the entry; it only lets the harness see
// which routine is installed.
class ProbedModule : public veltrane::Module {
public:
    using Module::Module;
    SampleRoutine installed_routine() const { return m_sample_routine; }
};

// Still control samples that give a moderate filter in each input mode.
struct Controls {
    float freq, bandwidth, gain;
};
Controls still_controls(int32_t input_mode);

class Instance : public veltrane::support::PinBuffers {
public:
    Instance();   // creates and opens the module, connects the buffers
    ~Instance();  // closes it
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    ProbedModule& module() { return *m_module; }

    // Sends the three list settings as pin updates, with "Input" streaming so
    // that the selection table's routine is installed (or, with `streaming`
    // false, a one-off "Gain" change so that the sleeping routine is), and
    // delivers them with one frame of processing. Returns false if the module
    // did not install what the settings call for.
    bool select(int32_t filter_type, int32_t input_mode, int32_t quality, bool streaming = true);

    // Every frame of the three control buffers holds `c`. (The custom
    // coefficient pins always hold the low pass designed at open, in volts.)
    void hold_controls(Controls c);

    void queue_pin_update(uint32_t time_stamp, int32_t pin, int32_t status, int32_t value);
    void process(int32_t frames) { m_module->process_block(0, frames); }

private:
    HostRecord* m_record = nullptr;
    ProbedModule* m_module = nullptr;
};

// Per-unit timing: the case reports nanoseconds per `units_per_iteration`
// (samples, calls or events) under the counter `name`.
void report_per_unit(benchmark::State& state, const char* name, double units_per_iteration);

// Fills `v` with a ramp from `from` to `to`: every sample differs from the one
// before it, and the first from the last, so a control changes at every frame.
void fill_ramp(std::vector<float>& v, float from, float to);

// Deterministic noise in [-0.5, 0.5): the "Input" signal of every case.
std::vector<float> noise(int32_t frames);

}  // namespace bench

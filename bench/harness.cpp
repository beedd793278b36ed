/*
 * Sets up a filter module the way a host does and supplies the signals and counters the benchmark
 * cases use. An Instance owns the buffers, opens the module through the record's dispatcher and
 * connects the pins; hold_controls then writes straight into those buffers, while select queues
 * list settings as events. Queued events take effect only in a processing call, so select runs one
 * frame before it checks the result.
 */
#include "harness.h"

#include <algorithm>

namespace bench {

namespace {

// The host side: a clock at 0, no extra pins; status reports and sleep
// requests are taken and ignored, as a host that has nothing to do with them.
int32_t host_callback(HostRecord*, int32_t, int32_t, int32_t, intptr_t, float) { return 0; }

std::vector<float> buffer(float value = 0.0f)
{
    return std::vector<float>(static_cast<size_t>(max_frames), value);
}

}  // namespace

Controls still_controls(int32_t input_mode)
{
    // Plain units: 1000 Hz, 3 octaves, 6 dB. 0-10 V: 440 Hz, 3.5 octaves, about 4 dB.
    return input_mode == volts_mode ? Controls{0.5f, 0.3f, 0.55f} : Controls{100.0f, 0.3f, 0.6f};
}

Instance::Instance()
{
    input = noise(max_frames);
    for (std::vector<float>* v : {&output, &freq, &bandwidth, &gain, &a0, &a1, &a2, &b1, &b2})
        *v = buffer();
    m_module = new ProbedModule(&host_callback);
    m_record = m_module->host_record();
    m_record->dispatcher(m_record, OP_SAMPLE_RATE, 0, 0, 0, sample_rate);
    m_record->dispatcher(m_record, OP_BLOCK_SIZE, 0, 1024, 0, 0.0f);
    m_record->dispatcher(m_record, OP_OPEN, 0, 0, 0, 0.0f);

    ProbedModule& m = *m_module;
    // The pins point into these vectors from here on, so later code may overwrite elements but
    // must not resize them.
    connect(m);

    // The custom pins carry the open design's coefficients in volts (x 1/10).
    std::fill(a0.begin(), a0.end(), m.m_coefficients.a0 / 10.0f);
    std::fill(a1.begin(), a1.end(), m.m_coefficients.a1 / 10.0f);
    std::fill(a2.begin(), a2.end(), m.m_coefficients.a2 / 10.0f);
    std::fill(b1.begin(), b1.end(), m.m_coefficients.b1 / 10.0f);
    std::fill(b2.begin(), b2.end(), m.m_coefficients.b2 / 10.0f);
    hold_controls(still_controls(plain_mode));
}

Instance::~Instance()
{
    m_record->dispatcher(m_record, OP_CLOSE, 0, 0, 0, 0.0f);  // deletes the module
}

void Instance::hold_controls(Controls c)
{
    // The whole buffer is overwritten, so a ramp has to be written after this call.
    std::fill(freq.begin(), freq.end(), c.freq);
    std::fill(bandwidth.begin(), bandwidth.end(), c.bandwidth);
    std::fill(gain.begin(), gain.end(), c.gain);
}

void Instance::queue_pin_update(uint32_t time_stamp, int32_t pin, int32_t status, int32_t value)
{
    veltrane::support::queue_event(m_record,
                                   veltrane::support::pin_update(time_stamp, pin, status, value));
}

bool Instance::select(int32_t filter_type, int32_t input_mode, int32_t quality, bool streaming)
{
    const uint32_t now = m_module->SampleClock();
    if (streaming)
        queue_pin_update(now, pin::input, STATUS_STREAMING, 0);
    queue_pin_update(now, pin::filter_type, STATUS_ONE_OFF, filter_type);
    queue_pin_update(now, pin::input_mode, STATUS_ONE_OFF, input_mode);
    queue_pin_update(now, pin::quality, STATUS_ONE_OFF, quality);
    if (!streaming)
        queue_pin_update(now, pin::gain, STATUS_ONE_OFF, 0);
    // The updates all carry the current clock, so one frame delivers them.
    process(1);

    const veltrane::ModuleBase::SampleRoutine expected =
        streaming ? m_module->selected_routine()
                  : static_cast<veltrane::ModuleBase::SampleRoutine>(
                        &veltrane::Module::process_with_sleep);
    // selected_routine() is the module's own choice, so matching it does not show that the
    // requested settings arrived; the three stored values are compared as well.
    return m_module->installed_routine() == expected && m_module->m_filter_type == filter_type &&
           m_module->m_input_mode == input_mode && m_module->m_quality == quality;
}

void report_per_unit(benchmark::State& state, const char* name, double units_per_iteration)
{
    // The inverted rate is seconds per unit: 64 samples in an iteration of 128 ns give 2e-9,
    // printed as 2n.
    state.counters[name] = benchmark::Counter(
        units_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void fill_ramp(std::vector<float>& v, float from, float to)
{
    // Dividing by the size rather than size - 1 stops one step short of `to`: 50 to 1280 over 8192
    // frames steps by about 0.15 and ends near 1279.85.
    const double step = (static_cast<double>(to) - from) / static_cast<double>(v.size());
    for (size_t n = 0; n < v.size(); ++n)
        v[n] = static_cast<float>(from + step * static_cast<double>(n));
}

std::vector<float> noise(int32_t frames)
{
    std::vector<float> v(static_cast<size_t>(frames));
    uint32_t state = 22222u;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 - 0.5,
        // just under 0.5.
        x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

}  // namespace bench

// Routine selection, the last-control reset and the sleep countdown. Settled
// once per pin change, so that the per-frame loops carry no mode tests.
#include "module.h"

namespace veltrane {

namespace {

constexpr int32_t output_pin = 10;
constexpr int32_t filter_type_pin = 4;
constexpr int32_t input_mode_pin = 11;
constexpr int32_t quality_pin = 12;
constexpr int32_t custom_type = 7;
constexpr int32_t volts_mode = 1;

template <class Routine>
ModuleBase::SampleRoutine as_routine(Routine routine)
{
    return static_cast<ModuleBase::SampleRoutine>(routine);
}

}  // namespace

// "Custom" overrides the input mode; any quality but 0 is "Fast Modulation";
// any input mode but 1 is "Hz/Octave/dB".
ModuleBase::SampleRoutine Module::selected_routine() const
{
    if (m_quality == 0) {
        if (m_filter_type == custom_type)
            return as_routine(&Module::process_economy_custom);
        if (m_input_mode == volts_mode)
            return as_routine(&Module::process_economy_volts);
        return as_routine(&Module::process_economy_plain);
    }
    if (m_filter_type == custom_type)
        return as_routine(&Module::process_fast_custom);
    if (m_input_mode == volts_mode)
        return as_routine(&Module::process_fast_volts);
    return as_routine(&Module::process_fast_plain);
}

void Module::on_pin_change(Pin& pin)
{
    // Streaming test: any of the inputs 0-9, or the changed pin itself.
    int32_t output_status = STATUS_ONE_OFF;
    for (int32_t i = 0; i < output_pin; ++i) {
        if (pin_at(i).status() == STATUS_STREAMING) {
            output_status = STATUS_STREAMING;
            break;
        }
    }
    if (pin.status() == STATUS_STREAMING)
        output_status = STATUS_STREAMING;

    pin_at(output_pin).report_status(m_sample_clock, output_status);

    // Last-control reset: make the next change test redesign under the current
    // input mode. Changing only the quality under plain units needs no redesign.
    const int32_t changed = pin.index();
    const bool setting_pin =
        changed == filter_type_pin || changed == input_mode_pin || changed == quality_pin;
    if (setting_pin && m_filter_type != custom_type &&
        (m_input_mode == volts_mode || changed == input_mode_pin)) {
        m_last_freq = 0.0f;
        m_last_bandwidth = 0.0f;
        m_last_gain = 0.0f;
    }

    if (output_status == STATUS_ONE_OFF) {
        m_sleep_countdown = get_block_size();
        m_sample_routine = as_routine(&Module::process_with_sleep);
    } else {
        m_sample_routine = selected_routine();
    }
}

void Module::process_with_sleep(int32_t buffer_offset, int32_t sampleFrames)
{
    (this->*selected_routine())(buffer_offset, sampleFrames);
    // Held at the most negative count rather than wrapping, for a host that
    // keeps calling long after the request.
    const int64_t left = static_cast<int64_t>(m_sleep_countdown) - sampleFrames;
    m_sleep_countdown = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
    if (m_sleep_countdown <= 0 && queue_empty())
        call_host(HOST_SLEEP, 0, 0, 0, 0.0f);
}

}  // namespace veltrane

// Routine selection, the last-control reset and the sleep countdown. Settled
// once per pin change, so that the per-frame loops carry no mode tests.
#include "filter/module/module.h"
#include "filter/module/pins.h"

namespace veltrane {

namespace {

// "Custom" exactly: the unknown items above it are designing types that
// design nothing, so they run the plain or volts routines.
bool is_custom(int32_t filter_type) { return filter_type == static_cast<int32_t>(FilterType::custom); }
bool is_economy(int32_t quality) { return quality == static_cast<int32_t>(Quality::economy); }
bool is_volts(int32_t input_mode) { return input_mode == static_cast<int32_t>(InputMode::volts); }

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
    if (is_economy(m_quality)) {
        if (is_custom(m_filter_type))
            return as_routine(&Module::process_economy_custom);
        if (is_volts(m_input_mode))
            return as_routine(&Module::process_economy_volts);
        return as_routine(&Module::process_economy_plain);
    }
    if (is_custom(m_filter_type))
        return as_routine(&Module::process_fast_custom);
    if (is_volts(m_input_mode))
        return as_routine(&Module::process_fast_volts);
    return as_routine(&Module::process_fast_plain);
}

void Module::on_pin_change(Pin& pin)
{
    // Streaming test: any of the inputs 0-9, or the changed pin itself.
    int32_t output_status = STATUS_ONE_OFF;
    for (int32_t i = pin::input; i < pin::output; ++i) {
        if (pin_at(i).status() == STATUS_STREAMING) {
            output_status = STATUS_STREAMING;
            break;
        }
    }
    if (pin.status() == STATUS_STREAMING)
        output_status = STATUS_STREAMING;

    pin_at(pin::output).report_status(m_sample_clock, output_status);

    // Last-control reset: make the next change test redesign under the current
    // input mode. Changing only the quality under plain units needs no redesign.
    const int32_t changed = pin.index();
    const bool setting_pin =
        changed == pin::filter_type || changed == pin::input_mode || changed == pin::quality;
    if (setting_pin && !is_custom(m_filter_type) &&
        (is_volts(m_input_mode) || changed == pin::input_mode)) {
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

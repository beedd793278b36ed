#include "filter/module/module.h"

#include <cmath>

#include "filter/module/pins.h"
#include "filter/shared/limits.h"

namespace veltrane {

namespace {

// The rates the design's table reads are safe for. A host that sets a rate
// outside them (zero, negative, not finite, or absurd) gets this instance run
// at the default rate instead of non-finite tables and coefficients.
// (filter/shared/limits.h; in float, as the host gives the rate).
constexpr auto lowest_sample_rate = static_cast<float>(limits::lowest_rate);
constexpr auto highest_sample_rate = static_cast<float>(limits::highest_rate);
constexpr auto fallback_sample_rate = static_cast<float>(limits::fallback_rate);

struct PinRow {
    pin::Index index;            // the row's own place in the table
    float* Module::*audio;       // buffer-address field of an audio pin, or null
    int32_t Module::*list;       // item-index field of a list pin, or null
    int32_t direction;
    int32_t data_type;
    const char* name;
    const char* default_text;
    const char* range_text;      // null: not written
};

constexpr PinRow pin_table[] = {
    {pin::input, &Module::m_input_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Input", "0", nullptr},
    {pin::center_freq, &Module::m_freq_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Center Freq", "1000",
     "20000,0,20000,0"},
    {pin::bandwidth, &Module::m_bandwidth_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Bandwidth", "3",
     "20,0,20,0"},
    {pin::gain, &Module::m_gain_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Gain", "0", "30,-30,30,-30"},
    {pin::filter_type, nullptr, &Module::m_filter_type, PIN_DIR_INPUT, PIN_TYPE_LIST, "Filter Type", "0",
     filter_type_items},
    {pin::a0, &Module::m_a0_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "a0", "0", nullptr},
    {pin::a1, &Module::m_a1_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "a1", "0", nullptr},
    {pin::a2, &Module::m_a2_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "a2", "0", nullptr},
    {pin::b1, &Module::m_b1_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "b1", "0", nullptr},
    {pin::b2, &Module::m_b2_ptr, nullptr, PIN_DIR_INPUT, PIN_TYPE_AUDIO, "b2", "0", nullptr},
    {pin::output, &Module::m_output_ptr, nullptr, PIN_DIR_OUTPUT, PIN_TYPE_AUDIO, "  Output", "0", nullptr},
    {pin::input_mode, nullptr, &Module::m_input_mode, PIN_DIR_SETTING, PIN_TYPE_LIST, "Input Mode", "0",
     "Hz/Octave/dB,0 - 10 volts"},
    {pin::quality, nullptr, &Module::m_quality, PIN_DIR_SETTING, PIN_TYPE_LIST, "Quality", "0",
     "Economy,Fast Modulation"},
};

constexpr uint32_t described_pins = sizeof pin_table / sizeof pin_table[0];

constexpr bool rows_in_pin_order()
{
    for (uint32_t i = 0; i < described_pins; ++i)
        if (pin_table[i].index != static_cast<int32_t>(i))
            return false;
    return true;
}
static_assert(described_pins == pin::count, "one row per pin");
static_assert(rows_in_pin_order(), "the pin table lists the pins in the order of pin::Index");

}  // namespace

Module::Module(HostCallback host_callback)
    : ModuleBase(host_callback),
      m_input_ptr(nullptr),
      m_freq_ptr(nullptr),
      m_last_freq(0.0f),
      m_bandwidth_ptr(nullptr),
      m_last_bandwidth(0.0f),
      m_gain_ptr(nullptr),
      m_last_gain(0.0f),
      m_output_ptr(nullptr),
      m_a0_ptr(nullptr),
      m_a1_ptr(nullptr),
      m_a2_ptr(nullptr),
      m_b1_ptr(nullptr),
      m_b2_ptr(nullptr),
      m_nyquist(0.0f),
      m_x1(0.0f),
      m_x2(0.0f),
      m_y1(0.0f),
      m_y2(0.0f),
      m_coefficients{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      m_radians_per_hz(0.0f),
      m_sample_rate(0.0f),
      m_pitch_cap{},
      m_filter_type(0),
      m_last_filter_type(0),
      m_input_mode(0),
      m_quality(0),
      m_sleep_countdown(0)
{
}

Module::~Module() = default;

bool Module::describe_module(ModuleDescription* description)
{
    description->display_name = Variant::display_name;
    description->id = Variant::identifier;
    description->about = Variant::about_text;
    return true;
}

bool Module::describe_pin(uint32_t index, PinDescription* description)
{
    if (index >= described_pins)
        return false;
    const PinRow& row = pin_table[index];
    description->name = row.name;
    description->variable = row.audio != nullptr ? static_cast<void*>(&(this->*row.audio))
                                                 : static_cast<void*>(&(this->*row.list));
    description->direction = row.direction;
    description->data_type = row.data_type;
    description->default_text = row.default_text;
    if (row.range_text != nullptr)
        description->range_text = row.range_text;
    return true;
}

void Module::design_coefficients(float freq, float bandwidth, float gain)
{
    if (is_designed(filter_type()))
        m_coefficients = design(filter_type(), rate_figures(), freq, bandwidth, gain);
}

void Module::on_open()
{
    m_sample_routine = static_cast<SampleRoutine>(&Module::process_economy_plain);
    ModuleBase::on_open();

    // Exceptions masked while open computes; the thread's words are the
    // caller's again on return.
    Variant::CallScope call;

    float rate = get_sample_rate();
    if (!(rate >= lowest_sample_rate && rate <= highest_sample_rate))
        rate = fallback_sample_rate;
    m_sample_rate = rate;
    m_nyquist = static_cast<float>(static_cast<double>(m_sample_rate) * 0.5);
    m_pitch_cap = volts::pitch_cap(m_nyquist);
    m_radians_per_hz = Variant::radians_per_hz(m_sample_rate);

    // Once per process, whatever the variant keeps process-wide (Veltrane: the
    // tables, which depend on no instance, and the batch design's unit).
    Variant::open_process_wide();

    // Forget the controls the last design used, as construction does: after a
    // second open (a new sample rate, say) unchanged control samples must
    // redesign for this open's rate instead of keeping the open design below.
    // After construction these are zero already, so a first open is unchanged.
    m_last_freq = 0.0f;
    m_last_bandwidth = 0.0f;
    m_last_gain = 0.0f;
    m_last_filter_type = 0;

    Variant::DesignScope design_regime;
    design_coefficients(1000.0f, 3.0f, 0.0f);
}

}  // namespace veltrane

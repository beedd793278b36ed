// settings.h - what the user asks of the module: the three list choices and
// the control values, parsed from the command line and turned into pin samples.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "filter/shared/types.h"
#include "host/driver.h"
#include "host/pin_layout.h"
#include "sweep.h"

namespace tool {

// A mistake on the command line: a name we do not know, a number that does not
// parse or makes no sense. Exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Anything else that stops a command: files, the module file, the plot. Exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The module's control pins, as the driver names them (host/pin_layout.h:
// the pins are found by the names the module gives them, never by index).
using ControlPin = host::PinLayout::Control;
constexpr int control_count = host::PinLayout::control_count;

// Item indices of the list pins. The filter types are the module's own table
// (filter/shared/types.h, header-only: the tool links no filter code): what
// each type reads and whether it designs come from there; the names the user
// types are matched against the module's own item list (ItemLists).
using veltrane::FilterType;
constexpr int item_of(FilterType type) { return static_cast<int>(type); }
enum InputMode : int { MODE_PLAIN = 0, MODE_VOLTS = 1 };
enum Quality : int { ECONOMY = 0, FAST_MODULATION = 1 };

// One control: a constant, or a sweep from `from` to `to` across the file.
// Values are in the units of the input mode (Hz, octaves, dB, or volts); a
// coefficient is the coefficient itself.
struct Control {
    double from = 0.0;
    double to = 0.0;
    bool sweep = false;
    bool exponential = false;  // a frequency sweep in hertz

    // How the control runs across `frames` frames (sweep.h).
    SweepLaw law(long long frames) const { return SweepLaw(from, to, sweep, exponential, frames); }
    // The control's value at frame `frame` of `frames`.
    double value_at(long long frame, long long frames) const { return law(frames).at(frame); }
};

struct Settings {
    int filter_type = item_of(FilterType::lp);
    int input_mode = MODE_PLAIN;
    int quality = ECONOMY;
    Control freq{1000.0, 1000.0};    // the module's defaults: 1000 Hz,
    Control bandwidth{3.0, 3.0};     // 3 octaves,
    Control gain{0.0, 0.0};          // 0 dB (under "0 - 10 volts": 5 V each)
    std::array<Control, 5> coefficients{};  // a0, a1, a2, b1, b2

    // --q instead of --bandwidth: the bandwidth pin then carries, frame by
    // frame, the bandwidth that gives this Q at the frequency designed then.
    bool use_q = false;
    Control q{0.0, 0.0};

    // The control bound to a control pin.
    const Control& control(ControlPin pin) const;
    bool any_sweep() const;
    // Whether a control pin changes across the file (streams).
    bool pin_streams(ControlPin pin) const;
    // The value for a control pin at frame `frame` of `frames`, in the units of
    // the input mode (what host::pin_sample takes), for a file at `rate` Hz.
    double pin_value(ControlPin pin, long long frame, long long frames, double rate) const;
};

// A control pin's samples across a file of `frames` frames at `rate` Hz,
// block after block from the first frame: what Settings::pin_value gives,
// rounded to pin samples (host::pin_sample), computed in the host's regime.
class PinStream {
public:
    PinStream(const Settings& settings, ControlPin pin, long long frames, double rate);
    // The pin samples of the next `count` frames.
    void fill(float* samples, int count);

private:
    bool m_by_q;          // the bandwidth pin, from --q at the frequency designed
    int m_input_mode;
    double m_rate;
    SweepLaw m_law;       // the control; by Q, the frequency
    SweepLaw m_q;         // by Q, the Q
};

// Constant settings: every control at the start (or the end) of its sweep.
Settings at_start(const Settings& settings);
Settings at_end(const Settings& settings);

// The sample rates the module designs for, Hz; it runs any other as 44100 Hz.
using host::designs_for_rate;
using host::highest_rate;
using host::lowest_rate;
// "a sample rate from 100 to 1000000 Hz (...)", for the errors about a rate.
std::string sample_rate_range();

// How far the module takes a control in "Hz/Octave/dB"; past these it limits
// the value without a word, so the tool refuses them (volts mode takes any
// voltage, as a patch sends it).
constexpr double widest_band = 20.0;                          // octaves, above 0
constexpr double lowest_gain = -40.0, highest_gain = 40.0;    // dB: the amplitude table's reach
// The smallest --q, which asks for the widest band (at 0 Hz; less above it).
double lowest_q();

// The frequency the 0-10 V scale gives for `volts` (1 V an octave, 5 V at
// 440 Hz), where the pitch table reads it: from -10 V to just under 12 V.
double volts_to_hz(double volts);
// The frequency the module designs for a frequency control value (hertz, or
// volts under "0 - 10 volts"), with its limits: above 0, below Nyquist - 1 Hz
// in hertz; on the 0-10 V scale at most 0.99 of the Nyquist frequency.
double designed_hz(int input_mode, double freq_value, double rate);
// The bandwidth, in octaves, that gives quality factor `q` at `hz`:
// 1/Q = 2 sinh(ln 2 / 2 * BW * w0 / sin w0).
double octaves_for_q(double q, double hz, double rate);
// Whether a filter type reads the bandwidth pin, the gain pin; whether the
// module designs it from the controls; whether it is Custom (the coefficients
// from the pins). Items the table does not know do none of these.
bool uses_bandwidth(int filter_type);
bool uses_gain(int filter_type);
bool designs(int filter_type);
bool is_custom(int filter_type);

// The strings the user typed; empty means "not given".
struct SettingsText {
    std::string type, mode, quality, freq, bandwidth, gain, q;
    std::array<std::string, 5> coefficients;
};

// The item names of the three list pins, as the module describes them.
struct ItemLists {
    std::vector<std::string> filter_types, input_modes, qualities;
};

// Parses the user's text against the module's item lists. Throws UsageError
// naming the option and the value, for a value (or a sweep's end) that is not
// a finite number or that no 32-bit float holds (past about 3.4e38 either
// way: the module reads its controls as floats), and for a value in
// "Hz/Octave/dB" outside what the module takes: a frequency at or below 0, a
// bandwidth outside (0, 20] octaves, a gain outside [-40, 40] dB, a Q below
// lowest_q().
Settings parse_settings(const SettingsText& text, const ItemLists& items);

// Splits a comma-separated item list.
std::vector<std::string> split_items(const std::string& list);


// Parses a whole number option, at least `minimum`.
long long parse_count(const std::string& option, const std::string& text, long long minimum);
// Parses a finite number.
double parse_number(const std::string& option, const std::string& text);
// Parses a frequency in hertz: a number, optionally with "k" (thousands) and
// "Hz": 440, 1.5k, 1.5kHz, 96000Hz.
double parse_hertz(const std::string& option, const std::string& text);

}  // namespace tool

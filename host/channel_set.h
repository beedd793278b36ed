// channel_set.h - a plug-in's channels, driven as one by whatever plug-in
// format hosts them.
//
// create loads the module file, opens a host::Driver (driver.h) at the host's
// rate (refused outside the rates the module designs for): one for all the
// flavour's channels where the file makes instances of several channels
// (ModuleFile::channels_entry: one design a frame, the channels' recursions
// side by side), else one a channel; either way each channel's output is,
// bit for bit, what a one-channel driver gives for it. It describes the
// flavour's parameters from the module's pins (parameters.h). Every channel gets the same values: a list's item
// (item_of), a control's volts, the bypass toggle (runs_filter), the same CV
// streams; each channel its own input and output. A format's adapter says,
// parameter by parameter in the flavour's order, what the next run has, then
// runs.
//
// The DAW flavours (Flavour::daw) give the module's other pins their values
// (daw_controls.h): "Hz/Octave/dB", the bandwidth from Q at every design. A
// control that changes between runs glides (the "glide" control): while one
// glides, every channel is told Center Freq, Bandwidth and Gain frame by
// frame as pin samples, under "Fast Modulation"; once all have arrived, the
// controls are still again, under "Economy", as a still filter always is. The
// bypass toggle crossfades between the filtered and the input over
// fade_seconds (a raised cosine), the filter running all along; once the
// fade is done the output is the input bit for bit (bypassed) or the
// filter's output (enabled). The first run after create or activate takes
// every value at once, without a glide or a fade (presets, saved state).
// Until a format sets them, a DAW flavour's values are its parameters'
// defaults. The glides and the crossfade's blend are the host's arithmetic
// (arithmetic_scope.h). The modular flavour's parameters reach the pins as
// they stand, the bypass at once.
//
// Real time. set, connect and run allocate nothing, take no lock and make no
// system call (driver.h); create and activate allocate. A run of any length
// that glides or fades goes in pieces of buffer_frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/daw_controls.h"
#include "host/driver.h"
#include "host/flavours.h"
#include "host/module_file.h"
#include "host/parameters.h"

namespace host {

class ChannelSet {
public:
    // The bypass's crossfade, seconds; the frames a glide or a fade is made in at a time.
    static constexpr double fade_seconds = 0.005;
    static constexpr int32_t buffer_frames = 512;

    // Null, with `error` saying why, when the module file does not load, the
    // rate is not one the module designs for, or the module's pins are not
    // the flavour's. [control call]
    static std::unique_ptr<ChannelSet> create(const Flavour& flavour, const std::string& module_path, double rate,
                                              std::string& error);
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    // The flavour's parameters, in its order; `index` below is into these.
    const std::vector<Parameter>& parameters() const { return m_parameters; }

    // A new stretch of audio starts from new instances (no history, the clock
    // at 0); the ones made at create serve the first. [control call]
    void activate();

    // A value parameter's value (list, control, toggle) for the next runs of
    // every channel; a stream's parameter takes none. [audio thread]
    void set(uint32_t index, float value);
    // A stream parameter's buffer (a channel's input or output, a CV stream
    // in volts: null, none) for the next runs; it holds as many frames as
    // each run. A value parameter takes none. [audio thread]
    void connect(uint32_t index, float* buffer);
    // Runs every channel `frames` frames (0 included); a channel's input and
    // output may be one buffer. [audio thread]
    void run(uint32_t frames);

    // Whether the last run told the channels per-frame pin samples under
    // Fast Modulation (a control gliding) rather than still controls under
    // Economy. The modular flavour: never.
    bool told_per_frame() const { return m_told_gliding; }

private:
    ChannelSet() = default;
    void make_daw(double rate);
    void run_daw(uint32_t frames);
    // The module's items the DAW flavours use.
    static constexpr int32_t hz_octave_db = 0, economy = 0, fast_modulation = 1;
    void tell_still();
    void tell_gliding();
    // Frames [offset, offset + frames) of every channel, frames <= buffer_frames.
    void run_piece(uint32_t offset, uint32_t frames, bool gliding);
    // Every driver's run, each over its channels of the arrays (one a channel).
    void run_drivers(const float* const* inputs, float* const* outputs, uint32_t frames);

    int m_channels = 0;
    std::unique_ptr<ModuleFile> m_file;
    // One module instance for all channels, or one per channel; destroyed
    // before the file they run.
    std::unique_ptr<Driver> m_drivers[max_channels];
    int m_driver_count = 0;
    std::vector<Parameter> m_parameters;
    const float* m_input[max_channels] = {};
    float* m_output[max_channels] = {};
    bool m_fresh = true;  // the instances have not been activated yet

    // The DAW flavours'.
    bool m_daw = false;
    DawControls m_controls;
    bool m_told_gliding = false;  // the channels are told pin samples, under Fast Modulation
    bool m_told_still = false;    // the drivers hold the still controls as of m_still_aims
    uint32_t m_still_aims = 0;    // DawControls::aims() when they were told them
    bool m_enabled = true;        // what the toggle asks
    bool m_first_run = true;      // the next run takes every value at once
    int32_t m_fade_frames = 1;    // the crossfade's length
    int32_t m_fade = 0;           // where it is: 0 the input, m_fade_frames the filter's
    std::vector<float> m_fade_gain;  // the filter's share at each step, 0..m_fade_frames
    std::vector<float> m_gain;       // a piece's shares
    std::vector<float> m_wet[max_channels];  // a piece's filtered output while fading
};

}  // namespace host

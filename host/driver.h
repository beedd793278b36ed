// driver.h - one filter module instance driven for a plug-in format or a
// program: what every host-side wrapper needs, whatever its own format.
//
// The wrapper says, before each run, which item each list is on, each
// control's value in volts, which controls have a stream and whether the
// plug-in is bypassed; the driver owns the rest: it creates and opens the
// instance through the module's `main`, checks the module's pin layout
// (pin_layout.h), keeps the control pins' buffers, turns what changed since
// the last run into pin updates and status changes, and runs the audio in
// pieces of at most `piece_frames` frames.
//
// Pin updates. The first run after the instance was opened queues what a
// host queues for a new instance: the lists as one-off updates with their
// items, every control one-off (streaming while it has a stream) and the
// input streaming (unless the wrapper says otherwise). Later runs queue a
// one-off update for a list whose item changed or a control whose pin sample
// changed (bit for bit), and a status change when a stream is connected or
// disconnected or the input's status changed. Every update is due
// at the run's first frame.
//
// Control pins. A control's value is in volts, the unit the module reads it
// in (hertz, octaves, decibels under "Hz/Octave/dB", volts under "0 - 10
// volts"); its pin sample is pin_sample(volts), rounded once. A control has
// at most one stream, read from frame 0 of every run (it must hold as many
// frames as each run):
//   - a CV stream, in volts, added frame by frame to the control's volts
//     before the one rounding: the pin sample is pin_sample(volts + cv[f]), so
//     1.0 on a frequency CV is one octave under "0 - 10 volts" and one hertz
//     under "Hz/Octave/dB" (what a modular LV2 host's CV port means);
//   - a stream of pin samples, the pin's samples as they are, in place of the
//     control's value (a program that computes its own pin samples, such as
//     the tool's sweeps).
//
// Bypass. While bypassed, the output is the input, bit for bit, and the
// module still runs on the input (into a buffer of the driver's own), so its
// history stays warm: on the run that ends the bypass the output is what it
// would have been had the bypass never been on.
//
// Threads' words. The driver's arithmetic (the pin samples, the CV added to
// its control) runs round to nearest without flush to zero, whatever words
// the calling thread has (host/arithmetic_scope.h), so the module hears the
// same pin samples from any thread; the module's processing runs in the
// thread's own words. run() leaves the thread's words as it found them.
//
// Sample rates. create() refuses a rate outside lowest_rate..highest_rate,
// the rates the module designs for (it would run any other as 44100 Hz).
//
// Real time. run() allocates nothing, takes no lock and makes no system
// call: the control buffers and the bypass's output buffer are allocated at
// create, the module makes the records of the events it is told at open
// (ModuleBase), and the host callback keeps no state. create() and
// restart() allocate (the instance, its descriptions).
//
// The cost of a run. A wrapper tells the driver every setting before every
// run, most of them the same as last time; the setters note whether anything
// changed, so that a run after which nothing changed makes no pin sample,
// compares nothing and queues nothing, and the control buffers, whose
// addresses the module is given once at open, are refilled only where a
// stream or a new sample needs it. A run of a few frames then costs little
// more than the module's processing call.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/shared/limits.h"
#include "host/pin_layout.h"
#include "host_sdk/host_abi.h"

namespace host {

// The longest processing call a wrapper asks for: the pin buffers' usual length.
constexpr int32_t default_piece_frames = 4096;

// The sample rates the module designs for, Hz (filter/shared/limits.h: header
// only, on no other filter code).
using veltrane::limits::designs_for_rate;
using veltrane::limits::highest_rate;
using veltrane::limits::lowest_rate;

class Driver {
public:
    // Creates an instance through `entry`, sets `rate` Hz and a block size of
    // `piece_frames` and opens it. Null, with `error` saying why, when the
    // rate is not one the module designs for, the module makes no instance
    // or its pins are not the layout driven here.
    static std::unique_ptr<Driver> create(ModuleEntry entry, double rate, std::string& error,
                                          int32_t piece_frames = default_piece_frames);
    // The same for one instance of `channels` channels with the same controls,
    // made through the module file's `main_channels` (ModuleFile::channels_entry):
    // each channel's output is what a driver made by create gives for it.
    static std::unique_ptr<Driver> create_channels(ChannelsEntry entry, int32_t channels, double rate,
                                                   std::string& error,
                                                   int32_t piece_frames = default_piece_frames);
    ~Driver();  // closes the instance
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    const PinLayout& layout() const { return m_layout; }
    // The pins the open instance describes (describe_pins).
    const std::vector<PinInfo>& pins() const { return m_pins; }
    int32_t piece_frames() const { return m_piece_frames; }
    int32_t channels() const { return m_channels; }

    // What the next run tells the module. `list`, `control`: PinLayout's enums.
    void set_item(int list, int32_t item)
    {
        m_settings_changed |= item != m_item[list];
        m_item[list] = item;
    }
    // The control's value in volts (see "Control pins" above).
    void set_control(int control, double volts)
    {
        m_settings_changed |= !same_volts(volts, m_volts[control]);
        m_volts[control] = volts;
    }
    // A CV stream in volts, added to the control's volts frame by frame;
    // null: none. Replaces any stream the control had.
    void connect_cv(int control, const float* cv) { connect(control, cv, Stream::cv_volts); }
    // A stream of the control's pin samples, in place of its value; null:
    // none. Replaces any stream the control had.
    void stream_pin_samples(int control, const float* samples)
    {
        connect(control, samples, Stream::pin_samples);
    }
    // Whether the next runs pass the input through (see "Bypass" above).
    void set_bypassed(bool bypassed) { m_bypassed = bypassed; }
    // Whether the input streams (the default) or is told once, as for an
    // input that carries nothing: with nothing streaming the module finishes
    // a block's worth of sound and asks to sleep.
    void set_input_streaming(bool streams)
    {
        m_settings_changed |= streams != m_input_streams;
        m_input_streams = streams;
    }

    // Closes the instance and opens a new one (no history, clock at 0), which
    // hears every setting again at the next run. False when that fails; runs
    // then write silence.
    bool restart();

    // Runs `frames` frames (any number, 0 included) from `input` to `output`,
    // which may be the same buffer.
    void run(const float* input, float* output, uint32_t frames);
    // The same for every channel: channel c from inputs[c] to outputs[c].
    void run(const float* const* inputs, float* const* outputs, uint32_t frames);

private:
    enum class Stream { none, cv_volts, pin_samples };

    Driver() = default;
    static std::unique_ptr<Driver> make(ModuleEntry entry, ChannelsEntry channels_entry, int32_t channels,
                                        double rate, std::string& error, int32_t piece_frames);
    void connect(int control, const float* stream, Stream kind)
    {
        const Stream now = stream != nullptr ? kind : Stream::none;
        m_settings_changed |= now != m_stream_kind[control];
        m_stream[control] = stream;
        m_stream_kind[control] = now;
    }
    // Bit for bit (a copy to integers: a call to memcmp would cost more than the run saves).
    static bool same_volts(double a, double b)
    {
        uint64_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x == y;
    }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                     float fvalue = 0.0f);
    bool open_instance(std::string& error);
    void close_instance();
    void queue_pin_update(int32_t pin, int32_t status, int32_t value);
    void queue_updates();
    void run_piece(const float* const* inputs, float* const* outputs, uint32_t offset, int32_t frames);
    // Makes the control buffers hold frames [offset, offset + frames) of the run.
    void fill_controls(uint32_t offset, int32_t frames);

    ModuleEntry m_entry = nullptr;
    ChannelsEntry m_channels_entry = nullptr;  // instead of m_entry, for several channels
    int32_t m_channels = 1;
    HostRecord* m_record = nullptr;
    float m_rate = 0.0f;
    int32_t m_piece_frames = default_piece_frames;
    std::vector<PinInfo> m_pins;
    PinLayout m_layout;
    // Where it reads each channel's input and output buffer address.
    std::vector<float**> m_input_variable, m_output_variable;
    // Each control pin's samples, piece_frames long.
    std::vector<float> m_buffer[PinLayout::control_count];
    // Where the module's output goes while bypassed, piece_frames a channel.
    std::vector<float> m_bypass_output;

    // What the wrapper asks for.
    int32_t m_item[PinLayout::list_count] = {};
    double m_volts[PinLayout::control_count] = {};
    const float* m_stream[PinLayout::control_count] = {};
    Stream m_stream_kind[PinLayout::control_count] = {};
    bool m_input_streams = true;
    bool m_bypassed = false;

    // What the module was last told.
    bool m_told = false;  // false until the first run after an open
    int32_t m_told_item[PinLayout::list_count] = {};
    float m_told_sample[PinLayout::control_count] = {};
    double m_sampled_volts[PinLayout::control_count] = {};  // what m_told_sample was made from
    bool m_streaming[PinLayout::control_count] = {};
    bool m_input_streaming = false;
    int32_t m_filled[PinLayout::control_count] = {};  // frames of m_buffer holding m_told_sample
    // Frames every control buffer holds for any piece: the least of m_filled
    // while no control has a stream, else 0.
    int32_t m_ready_frames = 0;
    // A setter changed something since the last run told the module.
    bool m_settings_changed = true;
    uint32_t m_clock = 0;                             // frames run since the last open
};

}  // namespace host

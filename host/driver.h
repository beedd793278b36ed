// driver.h - one filter module instance driven for a plug-in format or a
// program: what every host-side wrapper needs, whatever its own format.
//
// The wrapper says, before each run, which item each list is on, each
// control's pin sample and which controls have a CV stream; the driver owns
// the rest: it creates and opens the instance through the module's `main`,
// checks the module's pin layout (pin_layout.h), keeps the control pins'
// buffers, turns what changed since the last run into pin updates and status
// changes, and runs the audio in pieces of at most `piece_frames` frames.
//
// Pin updates. The first run after the instance was opened queues what a
// host queues for a new instance: the lists as one-off updates with their
// items, every control one-off (streaming while it has a CV stream) and the
// input streaming (unless the wrapper says otherwise). Later runs queue a
// one-off update for a list whose item changed or a control whose pin sample
// changed (bit for bit), and a status change when a CV stream is connected or
// disconnected or the input's status changed. Every update is due
// at the run's first frame.
//
// Control pins. A control's pin buffer holds its pin sample, plus, frame by
// frame, its CV stream's sample where it has one. A control whose samples all
// come from its stream is given the pin sample -0.0f, the one float that
// leaves every sample x as x in x + -0.0f.
//
// Real time. run() allocates nothing, takes no lock and makes no system
// call: the control buffers are allocated at create, the module's event queue
// takes its own copies without allocating, and the host callback keeps no
// state. create() and restart() allocate (the instance, its descriptions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/pin_layout.h"
#include "host_sdk/host_abi.h"

namespace host {

// The longest processing call a wrapper asks for: the pin buffers' usual length.
constexpr int32_t default_piece_frames = 4096;

class Driver {
public:
    // Creates an instance through `entry`, sets `rate` Hz and a block size of
    // `piece_frames` and opens it. Null, with `error` saying why, when the
    // module makes no instance or its pins are not the layout driven here.
    static std::unique_ptr<Driver> create(ModuleEntry entry, float rate, std::string& error,
                                          int32_t piece_frames = default_piece_frames);
    ~Driver();  // closes the instance
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    const PinLayout& layout() const { return m_layout; }
    int32_t piece_frames() const { return m_piece_frames; }

    // What the next run tells the module. `list`, `control`: PinLayout's enums.
    void set_item(int list, int32_t item) { m_item[list] = item; }
    void set_control(int control, float sample) { m_sample[control] = sample; }
    // A stream of pin samples added to the control's, read from frame 0 of
    // every run; null: none. It must hold as many frames as each run.
    void connect_cv(int control, const float* cv) { m_cv[control] = cv; }
    // Whether the input streams (the default) or is told once, as for an
    // input that carries nothing: with nothing streaming the module finishes
    // a block's worth of sound and asks to sleep.
    void set_input_streaming(bool streams) { m_input_streams = streams; }

    // Closes the instance and opens a new one (no history, clock at 0), which
    // hears every setting again at the next run. False when that fails; runs
    // then write silence.
    bool restart();

    // Runs `frames` frames (any number, 0 included) from `input` to `output`,
    // which may be the same buffer.
    void run(const float* input, float* output, uint32_t frames);

private:
    Driver() = default;
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                     float fvalue = 0.0f);
    bool open_instance(std::string& error);
    void close_instance();
    void queue_pin_update(int32_t pin, int32_t status, int32_t value);
    void queue_updates();
    void run_piece(const float* input, float* output, uint32_t offset, int32_t frames);

    ModuleEntry m_entry = nullptr;
    HostRecord* m_record = nullptr;
    float m_rate = 0.0f;
    int32_t m_piece_frames = default_piece_frames;
    PinLayout m_layout;
    // Where the module reads each audio pin's buffer address, by pin index.
    std::vector<float**> m_pin_variable;
    // Each control pin's samples, piece_frames long.
    std::vector<float> m_buffer[PinLayout::control_count];

    // What the wrapper asks for.
    int32_t m_item[PinLayout::list_count] = {};
    float m_sample[PinLayout::control_count] = {};
    const float* m_cv[PinLayout::control_count] = {};
    bool m_input_streams = true;

    // What the module was last told.
    bool m_told = false;  // false until the first run after an open
    int32_t m_told_item[PinLayout::list_count] = {};
    float m_told_sample[PinLayout::control_count] = {};
    bool m_streaming[PinLayout::control_count] = {};
    bool m_input_streaming = false;
    int32_t m_filled[PinLayout::control_count] = {};  // frames of m_buffer holding m_told_sample
    uint32_t m_clock = 0;                             // frames run since the last open
};

}  // namespace host

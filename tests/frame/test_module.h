// test_module.h - a tiny module and a recording host for the frame's tests.
//
// TestModule describes up to six pins, one of each kind of data type, and
// writes every call the frame makes of it (routine pieces, pin changes, data
// events, deferred calls, close) as one readable line into a trace. The
// recording host (Frame) answers the host callback with a clock and a pin count
// it owns and writes every callback into the same trace, so a test sees the
// order of everything that happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_sdk/ModuleBase.h"
#include "support/events.h"
#include "tests/support/recording_host.h"

namespace frame_test {

using Trace = std::vector<std::string>;

// Pin indices of the test module's description table.
enum : int32_t {
    audio_pin = 0,  // PIN_TYPE_AUDIO
    list_pin = 1,   // PIN_TYPE_LIST
    flag_pin = 2,   // PIN_TYPE_FLAG
    host_pin = 3,   // PIN_TYPE_HOST
    other_pin = 4,  // a data type the frame does not know
    word_pin = 5,   // PIN_TYPE_WORD, the last described pin
    described_pin_count = 6
};
constexpr int32_t unknown_pin_type = 9;

// What every pin variable holds before any update: a pattern whose bytes show
// which of them an update wrote.
constexpr uint32_t untouched = 0xAAAAAAAAu;

struct Options {
    int32_t described_pins = described_pin_count;  // describe pins 0 .. n-1 (0 to 6)
    bool select_routine = true;   // false: keep the frame's default routine
    int32_t switch_pin = -1;      // a change of this pin installs the second routine
    bool query_answer = false;    // what answer_query_4 / answer_query_5 say
    bool* destroyed = nullptr;    // set to true by the destructor
    // A host call each routine piece ends with, as a module's sleep request or
    // status report does: this opcode (-1: none), with SampleClock() as `pointer`.
    int32_t piece_host_call = -1;
    // A status report for this pin that every pin change sends (-1: none).
    int32_t report_status_pin = -1;
};

// One piece the module was asked to produce.
struct RoutineCall {
    int routine;  // 1: the first routine, 2: the second
    int32_t buffer_offset;
    int32_t frames;
    uint32_t clock;  // SampleClock() during the call
};

class TestModule : public veltrane::ModuleBase {
public:
    TestModule(HostCallback host_callback, Trace& trace, const Options& options);
    ~TestModule() override;

    void on_pin_change(veltrane::Pin& pin) override;
    void on_close() override;
    bool describe_module(ModuleDescription* description) override;
    bool describe_pin(uint32_t index, PinDescription* description) override;
    bool answer_query_4(intptr_t pointer) override;
    bool answer_query_5(intptr_t pointer) override;
    void on_data_event(uint32_t time_stamp, int32_t data, int16_t tag) override;

    void first_routine(int32_t buffer_offset, int32_t sampleFrames);
    void second_routine(int32_t buffer_offset, int32_t sampleFrames);

    // The frame's pin array, for inspection.
    const veltrane::Pin* pins() const { return m_pins; }

    // Pin variables. Each is 32 bits wide whatever the pin stores, so that a
    // test sees the bytes beyond a narrow store.
    float* m_audio = nullptr;
    uint32_t m_list = untouched;
    uint32_t m_flag = untouched;
    uint32_t m_host_value = untouched;
    uint32_t m_other = untouched;
    uint32_t m_word = untouched;

    std::vector<RoutineCall> routine_calls;
    uint32_t last_data_stamp = 0;
    int pin_descriptions_asked = 0;

private:
    void record_piece(int routine, int32_t buffer_offset, int32_t frames);

    Trace& m_trace;
    Options m_options;
};

// A deferred call that writes "deferred <id> @<clock>" into the trace of
// `module` when it runs.
struct DeferredProbe {
    TestModule* module;
    Trace* trace;
    int id;
};
// A malloc'd deferred-call record for `probe`, owned by the event it goes with.
DeferredCall* make_deferred_call(DeferredProbe* probe);

using veltrane::support::HostCall;

// The host side: creates a TestModule the way `main` would, answers its host
// callback, and drives it only through the record's two entries.
class Frame : public veltrane::support::RecordingHost {
public:
    explicit Frame(const Options& options = {}, bool with_callback = true);
    ~Frame();  // closes the instance if a test did not
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    TestModule& module() { return *m_module; }
    HostRecord* record() { return m_record; }

    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                     float fvalue = 0.0f);
    // OP_OPEN with the host's clock and pin count set first.
    void open(uint32_t host_clock, int32_t host_pin_count = 0);
    int32_t close();  // OP_CLOSE; the module is gone afterwards
    void queue(const HostEvent& event);
    void queue_update(uint32_t time_stamp, intptr_t pin, int32_t status, int32_t value);
    void queue_data(uint32_t time_stamp, int32_t data, int32_t second_word);
    void queue_kind(uint32_t time_stamp, int32_t kind, intptr_t target = 0);
    void process(int32_t buffer_offset, int32_t frames);

    // The time stamps of the module's queue, head first.
    std::vector<uint32_t> queued_stamps() const;
    // The module's queue, head first: each event's stamp and first word (a
    // data event's data, a pin update's status).
    std::vector<std::pair<uint32_t, int32_t>> queued() const;

    // The recording host's answers (clock, pin_count, pin_status_answer), its
    // calls and its on_call reaction are the frame tests' host; every call also
    // goes into the trace.
    Trace trace;

protected:
    void recorded(const HostCall& call) override;

private:
    TestModule* m_module = nullptr;
    HostRecord* m_record = nullptr;
};

using veltrane::support::pin_update;

}  // namespace frame_test

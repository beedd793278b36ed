// ModuleBase.h - the base class of every module object.
//
// It holds what the host boundary needs (host callback, host record, sample
// rate, block size), owns the pins and a time-ordered queue of events, keeps
// the sample clock, and splits each processing call at the time stamps of
// queued events so that every event is delivered exactly at its sample.
// The hooks a module overrides (pin changes, open, close, descriptions, queries,
// data events) are virtual, with defaults that do nothing or answer false, except
// on_open, which reads the host's clock and builds the pins from the module's
// descriptions: a module that extends it calls it. Everything else is the
// frame's own and not virtual.
#pragma once

#include <cstdint>

#include "Pin.h"
#include "host_abi.h"

namespace veltrane {

class ModuleBase {
public:
    // A sample routine produces `sampleFrames` frames starting at `buffer_offset`
    // of every pin buffer. Audio thread; never called with fewer than 1 frame.
    using SampleRoutine = void (ModuleBase::*)(int32_t buffer_offset, int32_t sampleFrames);

    // Stores the callback (may be null) and fills the host record. Calls nothing.
    explicit ModuleBase(HostCallback host_callback);
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    // Called by a pin after it stored an update, before a one-off status falls back.
    virtual void on_pin_change(Pin& pin);
    // Releases the pins, and any events still queued with their deferred-call
    // records, without delivering or calling them.
    virtual ~ModuleBase();
    // Audio thread: runs the current routine piece by piece between the queued
    // events due in this block, delivering each event at its sample.
    void process_block(int32_t buffer_offset, int32_t sampleFrames);
    // Control call: one dispatcher opcode (OP_*); answers as the host expects.
    int32_t handle_opcode(int32_t opcode, int32_t index, int32_t value, intptr_t pointer,
                          float fvalue);
    // OP_OPEN: reads the host's sample clock, builds the pin array and makes
    // the spare event records that the first blocks' events take.
    virtual void on_open();
    // OP_CLOSE, just before the instance is destroyed.
    virtual void on_close();
    // OP_SAMPLE_RATE / OP_BLOCK_SIZE.
    void store_sample_rate(float rate);
    void store_block_size(int32_t size);
    float get_sample_rate();
    int32_t get_block_size();
    // Called by process_block with an event already unlinked from the queue,
    // when the sample clock equals its time stamp.
    void deliver_event(HostEvent* e);
    // OP_DESCRIBE_MODULE / OP_DESCRIBE_PIN: fill the caller's record.
    virtual bool describe_module(ModuleDescription* description);
    virtual bool describe_pin(uint32_t index, PinDescription* description);
    // OP_QUERY_5 / OP_QUERY_4: host-defined questions this frame answers with false.
    virtual bool answer_query_5(intptr_t pointer);
    virtual bool answer_query_4(intptr_t pointer);
    // OP_RESUME: re-reads the host clock and moves overdue events up to it.
    void on_resume();
    // An EVENT_DATA delivered at its time.
    virtual void on_data_event(uint32_t time_stamp, int32_t data, int16_t tag);

    uint32_t SampleClock() const { return m_sample_clock; }
    // The only path back to the host; 0 when there is no host callback.
    int32_t call_host(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                      float fvalue = 0.0f);
    // Copies a caller-owned event into the queue, in time order (equal time
    // stamps keep their queueing order).
    void queue_event(const HostEvent* p_event);
    // Pin `index` of the pin array; the pin array must exist (after open).
    // The index is not checked: internal callers pass indices they described.
    Pin& pin_at(int32_t index);

    HostRecord* host_record() { return &m_host_record; }
    int32_t pin_count() const { return m_pin_count; }
    bool queue_empty() const { return m_events == nullptr; }
    const HostEvent* queued_events() const { return m_events; }

protected:
    // The routine installed at construction: produces nothing.
    void default_sample_routine(int32_t buffer_offset, int32_t sampleFrames);

    HostCallback m_host_callback;
    HostRecord m_host_record;
    float m_base_sample_rate;
    int32_t m_block_size;
    Pin* m_pins;
    int32_t m_pin_count;        // elements of m_pins
    uint32_t m_sample_clock;    // time stamp of the next frame to produce
    SampleRoutine m_sample_routine;
    HostEvent* m_events;        // owned, ascending by time_stamp
    HostEvent* m_last_event;    // tail of m_events, so in-order appends need no walk

private:
    // Runs the current routine for one piece; events the host queues from its
    // callbacks meanwhile are due no earlier than the end of the piece.
    void run_piece(int32_t buffer_offset, int32_t frames);
    void release_pins();
    // Event records delivered and kept for the next queue_event, so that a
    // steady stream of events costs no allocator call. At most
    // spare_event_limit are kept; the rest go back to the allocator.
    HostEvent* take_event_record();
    void recycle_event_record(HostEvent* e);
    // Tops the spare records up to `count` (as far as memory allows).
    void reserve_event_records(int32_t count);
    static constexpr int32_t spare_event_limit = 4096;
    // Spare records made at open, so that the updates a host queues for a new
    // instance (every pin told once, and again before the records come back)
    // allocate nothing on its audio thread (2 KiB at most).
    static constexpr int32_t open_event_records = 64;

    uint32_t m_piece_end = 0;   // clock at the end of the piece being produced
    bool m_in_piece = false;    // a sample routine is running
    HostEvent* m_spare_events = nullptr;  // owned, linked through `next`
    int32_t m_spare_event_count = 0;
};

}  // namespace veltrane

#include "ModuleBase.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "contract.h"
#include "sample_clock.h"

namespace veltrane {

namespace {

ModuleBase* module_of(HostRecord* record)
{
    return static_cast<ModuleBase*>(record->module_object);
}

int32_t dispatcher_entry(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                         intptr_t pointer, float fvalue)
{
    ModuleBase* module = module_of(record);
    const int32_t answer = module->handle_opcode(opcode, index, value, pointer, fvalue);
    if (opcode == OP_CLOSE) {
        delete module;  // the record goes with it
        return 1;
    }
    return answer;
}

void process_entry(HostRecord* record, int32_t buffer_offset, int32_t sampleFrames)
{
    module_of(record)->process_block(buffer_offset, sampleFrames);
}

// Releases an event record, and the deferred-call record it owns, uncalled.
void release_event(HostEvent* e)
{
    if (e->kind == EVENT_DEFERRED_CALL)
        std::free(reinterpret_cast<DeferredCall*>(e->target));
    delete e;
}

}  // namespace

ModuleBase::ModuleBase(HostCallback host_callback)
    : m_host_callback(host_callback),
      m_host_record(),
      m_base_sample_rate(44100.0f),
      m_block_size(1024),
      m_pins(nullptr),
      m_pin_count(0),
      m_sample_clock(0),
      m_sample_routine(&ModuleBase::default_sample_routine),
      m_events(nullptr),
      m_last_event(nullptr)
{
    std::memset(&m_host_record, 0, sizeof m_host_record);
    m_host_record.magic = HOST_RECORD_MAGIC;
    m_host_record.dispatcher = &dispatcher_entry;
    m_host_record.module_object = this;
    m_host_record.fixed_one = 1;
    m_host_record.process_entry = &process_entry;
}

ModuleBase::~ModuleBase()
{
    release_pins();
    while (m_events) {
        HostEvent* e = m_events;
        m_events = e->next;
        release_event(e);
    }
    while (m_spare_events) {
        HostEvent* e = m_spare_events;
        m_spare_events = e->next;
        delete e;
    }
}

HostEvent* ModuleBase::take_event_record()
{
    HostEvent* e = m_spare_events;
    if (e == nullptr)
        return new (std::nothrow) HostEvent;
    m_spare_events = e->next;
    --m_spare_event_count;
    return e;
}

void ModuleBase::recycle_event_record(HostEvent* e)
{
    if (m_spare_event_count >= spare_event_limit) {
        delete e;
        return;
    }
    e->next = m_spare_events;
    m_spare_events = e;
    ++m_spare_event_count;
}

void ModuleBase::reserve_event_records(int32_t count)
{
    while (m_spare_event_count < count) {
        HostEvent* e = new (std::nothrow) HostEvent;
        if (e == nullptr)
            return;  // queue_event allocates when these run out
        e->next = m_spare_events;
        m_spare_events = e;
        ++m_spare_event_count;
    }
}

void ModuleBase::release_pins()
{
    delete[] m_pins;
    m_pins = nullptr;
    m_pin_count = 0;
}

void ModuleBase::on_pin_change(Pin&) {}

void ModuleBase::process_block(int32_t buffer_offset, int32_t sampleFrames)
{
    VELTRANE_CONTRACT(sampleFrames > 0);
    uint32_t current_sample_clock = m_sample_clock;
    const uint32_t end = current_sample_clock + static_cast<uint32_t>(sampleFrames);
    // From here on sampleFrames counts the frames still to do.
    for (;;) {
        if (m_events == nullptr) {
            VELTRANE_CONTRACT(sampleFrames > 0);
            run_piece(buffer_offset, sampleFrames);
            m_sample_clock = end;
            return;
        }
        HostEvent* next_event = m_events;
        VELTRANE_CONTRACT_AS(sample_clock::at_or_after(next_event->time_stamp, current_sample_clock),
                             "next_event->time_stamp >= current_sample_clock");
        int32_t piece = sampleFrames;
        const uint32_t until_event =
            sample_clock::frames_until(next_event->time_stamp, current_sample_clock);
        if (until_event < static_cast<uint32_t>(sampleFrames))
            piece = static_cast<int32_t>(until_event);
        if (piece != 0) {
            run_piece(buffer_offset, piece);
            current_sample_clock += static_cast<uint32_t>(piece);
            sampleFrames -= piece;
            m_sample_clock = current_sample_clock;
            if (sampleFrames == 0)
                return;  // the event stays queued for the next call
            buffer_offset += piece;
            continue;  // the routine's host calls may have queued events due now
        }
        m_events = next_event->next;
        if (m_events == nullptr)
            m_last_event = nullptr;
        deliver_event(next_event);
        recycle_event_record(next_event);
    }
}

void ModuleBase::run_piece(int32_t buffer_offset, int32_t frames)
{
    m_piece_end = m_sample_clock + static_cast<uint32_t>(frames);
    m_in_piece = true;
    (this->*m_sample_routine)(buffer_offset, frames);
    m_in_piece = false;
}

int32_t ModuleBase::handle_opcode(int32_t opcode, int32_t index, int32_t value, intptr_t pointer,
                                  float fvalue)
{
    switch (opcode) {
    case OP_OPEN: on_open(); return 0;
    case OP_CLOSE: on_close(); return 0;
    case OP_SAMPLE_RATE: store_sample_rate(fvalue); return 0;
    case OP_BLOCK_SIZE: store_block_size(value); return 0;
    case OP_QUERY_4: return answer_query_4(pointer) ? 1 : 0;
    case OP_QUERY_5: return answer_query_5(pointer) ? 1 : 0;
    case OP_DESCRIBE_PIN:
        return pointer != 0 &&
                       describe_pin(static_cast<uint32_t>(index),
                                    reinterpret_cast<PinDescription*>(pointer))
                   ? 1
                   : 0;
    case OP_QUEUE_EVENT:
        if (pointer != 0)
            queue_event(reinterpret_cast<const HostEvent*>(pointer));
        return 0;
    case OP_RESUME: on_resume(); return 0;
    case OP_DESCRIBE_MODULE:
        return pointer != 0 && describe_module(reinterpret_cast<ModuleDescription*>(pointer)) ? 1
                                                                                           : 0;
    case OP_QUEUE_EMPTY: return m_events == nullptr ? 1 : 0;
    default: return 0;
    }
}

void ModuleBase::on_open()
{
    m_sample_clock = static_cast<uint32_t>(call_host(HOST_SAMPLE_CLOCK));
    reserve_event_records(open_event_records);

    // One scratch description, reused for every call and never cleared between them.
    PinDescription description = {};
    int32_t described = 0;
    while (describe_pin(static_cast<uint32_t>(described), &description))
        ++described;

    int32_t count = call_host(HOST_PIN_COUNT);
    if (count < described)
        count = described;

    // A second open replaces the pins of the first.
    release_pins();
    m_pins = new (std::nothrow) Pin[static_cast<size_t>(count)];
    if (m_pins == nullptr && count > described) {
        // The host asked for more pins than can be made: keep the described ones.
        count = described;
        m_pins = new (std::nothrow) Pin[static_cast<size_t>(count)];
    }
    if (m_pins == nullptr)
        return;
    m_pin_count = count;

    // Bounded by the first count, so a module that answers differently the
    // second time cannot bind past the array.
    int32_t i = 0;
    while (i < described && describe_pin(static_cast<uint32_t>(i), &description)) {
        m_pins[i].bind(this, i, description.data_type, description.variable);
        ++i;
    }
    // Pins beyond the described ones share the last described pin's variable and
    // data type. Without any described pin they get no type and no variable:
    // their updates change only their status.
    int32_t extra_type = -1;
    void* extra_variable = nullptr;
    if (i > 0 && describe_pin(static_cast<uint32_t>(i - 1), &description)) {
        extra_type = description.data_type;
        extra_variable = description.variable;
    }
    for (int32_t k = described; k < count; ++k)
        m_pins[k].bind(this, k, extra_type, extra_variable);
}

void ModuleBase::on_close() {}

void ModuleBase::store_sample_rate(float rate) { m_base_sample_rate = rate; }

void ModuleBase::store_block_size(int32_t size) { m_block_size = size; }

float ModuleBase::get_sample_rate() { return m_base_sample_rate; }

int32_t ModuleBase::get_block_size() { return m_block_size; }

void ModuleBase::deliver_event(HostEvent* e)
{
    VELTRANE_CONTRACT(e->time_stamp == SampleClock());
    switch (e->kind) {
    case EVENT_PIN_UPDATE: {
        VELTRANE_CONTRACT(m_pins != 0);
        // An index outside the pin array names no pin: the update is dropped.
        if (e->target >= 0 && e->target < m_pin_count)
            pin_at(static_cast<int32_t>(e->target)).apply_update(e->first_word, e->second_word);
        break;
    }
    case EVENT_DATA:
        on_data_event(e->time_stamp, e->first_word,
                      static_cast<int16_t>(static_cast<uint16_t>(e->second_word & 0xFFFF)));
        break;
    case EVENT_DEFERRED_CALL: {
        auto* call = reinterpret_cast<DeferredCall*>(e->target);
        if (call != nullptr) {
            if (call->call_fn != nullptr)
                call->call_fn(call->call_arg);
            std::free(call);
        }
        e->target = 0;
        break;
    }
    default: break;
    }
}

bool ModuleBase::describe_module(ModuleDescription*) { return false; }

bool ModuleBase::describe_pin(uint32_t, PinDescription*) { return false; }

bool ModuleBase::answer_query_5(intptr_t) { return false; }

bool ModuleBase::answer_query_4(intptr_t) { return false; }

void ModuleBase::on_resume()
{
    m_sample_clock = static_cast<uint32_t>(call_host(HOST_SAMPLE_CLOCK));
    for (HostEvent* e = m_events; e != nullptr; e = e->next) {
        if (sample_clock::before(e->time_stamp, m_sample_clock))
            e->time_stamp = m_sample_clock;
    }
}

void ModuleBase::on_data_event(uint32_t, int32_t, int16_t) {}

int32_t ModuleBase::call_host(int32_t opcode, int32_t index, int32_t value, intptr_t pointer,
                              float fvalue)
{
    if (m_host_callback == nullptr)
        return 0;
    return m_host_callback(&m_host_record, opcode, index, value, pointer, fvalue);
}

void ModuleBase::queue_event(const HostEvent* p_event)
{
    VELTRANE_CONTRACT_AS(sample_clock::at_or_after(p_event->time_stamp, SampleClock()),
                         "p_event->time_stamp >= SampleClock()");
    HostEvent* e = take_event_record();
    if (e == nullptr)
        return;  // out of memory: the event is lost, the host is not
    e->time_stamp = p_event->time_stamp;
    e->kind = p_event->kind;
    e->first_word = p_event->first_word;
    e->second_word = p_event->second_word;
    e->target = p_event->target;
    e->next = nullptr;

    // A host may answer a call the routine makes (a sleep request, a status
    // report) by queueing an event at the clock it was given: the start of the
    // piece. When the routine returns, the clock reads the end of the piece, so
    // an event stamped inside the piece is due there instead: first thing after
    // the piece, behind the events already due then.
    if (m_in_piece && sample_clock::before(e->time_stamp, m_piece_end))
        e->time_stamp = m_piece_end;

    // Hosts queue in time order: appending at the tail keeps that O(1).
    if (m_last_event != nullptr && sample_clock::at_or_after(e->time_stamp, m_last_event->time_stamp)) {
        m_last_event->next = e;
        m_last_event = e;
        return;
    }
    // Otherwise walk past every event due at or before the new one.
    HostEvent** link = &m_events;
    while (*link != nullptr && sample_clock::at_or_after(e->time_stamp, (*link)->time_stamp))
        link = &(*link)->next;
    e->next = *link;
    *link = e;
    if (e->next == nullptr)
        m_last_event = e;
}

Pin& ModuleBase::pin_at(int32_t index)
{
    VELTRANE_CONTRACT(m_pins != 0);
    return m_pins[index];
}

void ModuleBase::default_sample_routine(int32_t, int32_t) {}

}  // namespace veltrane

/*
 * Drives one module instance from the host side and records what it calls back. The constructor
 * gets a record from the module's entry and enters it in a process-wide map, which lets the static
 * callback find the Instance a call belongs to. open() then reads the pins and gives the audio
 * pins their buffers, process() runs frames and advances the clock, and close() ends the record's
 * use. Everything sent to the module goes through that record, so calls belong between a
 * successful construction and close().
 */
#include "instance.h"

#include <map>

#include "events.h"

namespace host {

namespace {

// Which Instance a host record belongs to: the module passes its record with
// every callback. Our host drives its instances from one thread.
std::map<const HostRecord*, Instance*>& instances()
{
    static std::map<const HostRecord*, Instance*> table;
    return table;
}

}  // namespace

Instance::Instance(ModuleEntry entry, int32_t buffer_frames, bool with_callback)
    : m_buffer_frames(buffer_frames)
{
    m_record = entry(with_callback ? &Instance::callback : nullptr);
    // The record exists only once entry returns, so a callback made during entry finds no
    // Instance: it gets 0 and is not logged.
    if (m_record != nullptr)
        instances()[m_record] = this;
}

Instance::~Instance()
{
    // After an explicit close() the record is null, so the module is not closed twice.
    if (m_record != nullptr)
        close();
}

int32_t Instance::callback(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                           intptr_t pointer, float fvalue)
{
    auto found = instances().find(record);
    if (found == instances().end())
        return 0;
    Instance& self = *found->second;
    self.calls.push_back(HostCall{opcode, index, value, pointer, fvalue});
    switch (opcode) {
    case HOST_SAMPLE_CLOCK: return static_cast<int32_t>(self.host_clock);
    case HOST_PIN_COUNT: return self.host_pin_count;
    default: return 0;
    }
}

int32_t Instance::dispatch(int32_t opcode, int32_t index, int32_t value, intptr_t pointer,
                           float fvalue)
{
    return m_record->dispatcher(m_record, opcode, index, value, pointer, fvalue);
}

void Instance::open()
{
    dispatch(OP_OPEN);
    // Pins are read after OP_OPEN, and m_buffers gets its full size before any address is handed
    // out, since resizing it later could move the buffers.
    m_pins = describe_pins();
    m_buffers.assign(m_pins.size(), {});
    for (const PinInfo& pin : m_pins) {
        if (pin.data_type != PIN_TYPE_AUDIO || pin.variable == nullptr)
            continue;
        auto& samples = m_buffers[static_cast<size_t>(pin.index)];
        samples.assign(static_cast<size_t>(m_buffer_frames), 0.0f);
        // The host hands a buffer to an audio pin by storing its address in the
        // module variable the pin description names.
        *static_cast<float**>(pin.variable) = samples.data();
    }
}

int32_t Instance::close()
{
    const int32_t answer = dispatch(OP_CLOSE);
    // Erased only after OP_CLOSE, so callbacks made while closing still reach this Instance.
    instances().erase(m_record);
    m_record = nullptr;
    return answer;
}

bool Instance::describe_module(ModuleDescription& description)
{
    return dispatch(OP_DESCRIBE_MODULE, 0, 0, reinterpret_cast<intptr_t>(&description)) == 1;
}

std::vector<PinInfo> describe_pins(HostRecord* record)
{
    std::vector<PinInfo> pins;
    for (int32_t i = 0;; ++i) {
        PinDescription d{};
        // The first index not answered with 1 ends the list: with answers 1, 1, 0 the result is
        // pins 0 and 1.
        if (record->dispatcher(record, OP_DESCRIBE_PIN, i, 0, reinterpret_cast<intptr_t>(&d), 0.0f) != 1)
            break;
        PinInfo pin;
        pin.index = i;
        pin.name = d.name != nullptr ? d.name : "";
        pin.direction = d.direction;
        pin.data_type = d.data_type;
        pin.default_text = d.default_text != nullptr ? d.default_text : "";
        // Keeps a null range text distinct from an empty one, as both become "" below.
        pin.has_range = d.range_text != nullptr;
        pin.range_text = d.range_text != nullptr ? d.range_text : "";
        pin.variable = d.variable;
        pins.push_back(pin);
    }
    return pins;
}

std::vector<PinInfo> Instance::describe_pins() { return host::describe_pins(m_record); }

void Instance::queue_event(const HostEvent& event)
{
    HostEvent copy = event;  // the module takes its own copy; ours may go
    dispatch(OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&copy));
}

void Instance::queue_pin_update(uint32_t time_stamp, intptr_t pin, int32_t status, int32_t value)
{
    queue_event(pin_update(time_stamp, pin, status, value));
}

void Instance::process(int32_t buffer_offset, int32_t frames)
{
    m_record->process_entry(m_record, buffer_offset, frames);
    // Advanced after the call, so callbacks during a block read the clock of its first frame:
    // blocks of 64 and 32 frames see 0 and 64 if it began at 0.
    host_clock += static_cast<uint32_t>(frames);
}

float* Instance::buffer(int32_t pin)
{
    // Pins that are not audio have empty buffers and give null, as does every pin before open().
    if (pin < 0 || static_cast<size_t>(pin) >= m_buffers.size() || m_buffers[pin].empty())
        return nullptr;
    return m_buffers[static_cast<size_t>(pin)].data();
}

std::vector<HostCall> Instance::calls_with(int32_t opcode) const
{
    std::vector<HostCall> found;
    for (const HostCall& call : calls) {
        if (call.opcode == opcode)
            found.push_back(call);
    }
    return found;
}

}  // namespace host

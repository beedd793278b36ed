// instance.h - one module instance driven by our host.
//
// Stands in for the modular audio host: creates the instance through the
// module's `main`, answers the host callback (a sample clock and a pin count it
// owns, every call recorded with all six arguments), reads the descriptions,
// gives every audio pin a sample buffer by writing the buffer's address through
// the pin's `variable`, queues events and runs blocks through the process
// entry. It is also the example of how a host drives a module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_sdk/host_abi.h"

namespace host {

// One call the module made to the host callback.
struct HostCall {
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t pointer;
    float fvalue;
};

// A pin as the module described it.
struct PinInfo {
    int32_t index = 0;
    std::string name;
    int32_t direction = 0;
    int32_t data_type = 0;
    std::string default_text;
    bool has_range = false;
    std::string range_text;  // range or comma-separated item list
    void* variable = nullptr;
};

// The pins `record`'s module describes, in the order of their indices: every
// OP_DESCRIBE_PIN it answers, from pin 0 up to the first it does not. The one
// place the host side reads pin descriptions.
std::vector<PinInfo> describe_pins(HostRecord* record);

class Instance {
public:
    // Calls `entry` to create the instance. With `with_callback` false the module
    // gets a null host callback. `buffer_frames` sizes every pin buffer.
    explicit Instance(ModuleEntry entry, int32_t buffer_frames = 4096, bool with_callback = true);
    ~Instance();  // closes the instance if it is still alive
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return m_record != nullptr; }
    HostRecord* record() const { return m_record; }

    // Control calls.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                     float fvalue = 0.0f);
    void set_sample_rate(float rate) { dispatch(OP_SAMPLE_RATE, 0, 0, 0, rate); }
    void set_block_size(int32_t frames) { dispatch(OP_BLOCK_SIZE, 0, frames); }
    // OP_OPEN, then reads the pin descriptions and connects a buffer to every audio pin.
    void open();
    // OP_CLOSE: the instance is gone afterwards.
    int32_t close();
    bool describe_module(ModuleDescription& description);
    std::vector<PinInfo> describe_pins();
    void resume() { dispatch(OP_RESUME); }
    bool queue_empty() { return dispatch(OP_QUEUE_EMPTY) == 1; }

    // Events.
    void queue_event(const HostEvent& event);
    void queue_pin_update(uint32_t time_stamp, intptr_t pin, int32_t status, int32_t value);

    // Audio: runs frames [buffer_offset, buffer_offset + frames) of the pin
    // buffers through the process entry; the host clock advances by `frames`.
    void process(int32_t buffer_offset, int32_t frames);

    // Pin buffers, one per audio pin, `buffer_frames` floats each; null for
    // pins that are not audio pins. Valid after open.
    float* buffer(int32_t pin);
    const std::vector<PinInfo>& pins() const { return m_pins; }

    // What the host answers, and what the module asked of it.
    uint32_t host_clock = 0;     // HOST_SAMPLE_CLOCK
    int32_t host_pin_count = 0;  // HOST_PIN_COUNT
    std::vector<HostCall> calls;
    std::vector<HostCall> calls_with(int32_t opcode) const;

private:
    static int32_t callback(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                            intptr_t pointer, float fvalue);

    HostRecord* m_record = nullptr;
    int32_t m_buffer_frames;
    std::vector<PinInfo> m_pins;
    std::vector<std::vector<float>> m_buffers;
};

}  // namespace host

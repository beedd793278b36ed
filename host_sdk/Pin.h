// Pin.h - one connection point of a module.
//
// A pin binds its index to the module variable it feeds, remembers its data
// type and status, applies the pin updates that arrive as events, and reports
// status changes of the module's own pins to the host. Pins exist only as
// elements of ModuleBase::m_pins and are bound once, at open.
#pragma once

#include <cstdint>

#include "host_abi.h"

namespace veltrane {

class ModuleBase;

class Pin {
public:
    Pin() = default;
    virtual ~Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    // Gives the pin its module, index, data type (PIN_TYPE_*) and variable;
    // the status starts at STATUS_IDLE. `variable` is owned by the module.
    void bind(ModuleBase* module, int32_t index, int32_t data_type, void* variable);

    // Audio thread, from event delivery: store the status, store the value at the
    // variable in the width of the data type (or pass it to the host for
    // PIN_TYPE_HOST), tell the module, then let a one-off status fall back to idle.
    void apply_update(int32_t status, int32_t value);

    // Sends HOST_PIN_STATUS for this pin with the given status and sample clock;
    // returns the host's answer. The pin's own status is not changed.
    int32_t report_status(uint32_t clock, int32_t status);

    int32_t index() const { return m_index; }
    int32_t status() const { return m_status; }
    int32_t data_type() const { return m_data_type; }
    void* variable() const { return m_variable; }

private:
    void* m_variable = nullptr;
    ModuleBase* m_module = nullptr;
    int32_t m_index = 0;
    int32_t m_status = STATUS_IDLE;
    int32_t m_data_type = -1;  // no type: an update stores nothing
};

}  // namespace veltrane

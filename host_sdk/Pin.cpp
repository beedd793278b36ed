/*
 * Routes each pin update by the data type given at bind: into the bound variable, to the host, or
 * nowhere. bind must come first, since updates and reports go through m_module.
 */
#include "Pin.h"

#include <cstring>

#include "ModuleBase.h"

namespace veltrane {

void Pin::bind(ModuleBase* module, int32_t index, int32_t data_type, void* variable)
{
    m_module = module;
    m_index = index;
    m_data_type = data_type;
    m_variable = variable;
    m_status = STATUS_IDLE;
}

void Pin::apply_update(int32_t status, int32_t value)
{
    m_status = status;
    switch (m_data_type) {
    case PIN_TYPE_LIST: {
        // 16-bit store: the bytes beyond the item index are left alone.
        const auto item = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
        if (m_variable != nullptr)
            std::memcpy(m_variable, &item, sizeof item);
        break;
    }
    case PIN_TYPE_HOST:
        m_module->call_host(HOST_PIN_VALUE, m_index, value);
        break;
    case PIN_TYPE_FLAG: {
        // Testing against 0 keeps 256 a 1; its low byte alone would store 0.
        const uint8_t flag = value != 0 ? 1 : 0;
        if (m_variable != nullptr)
            std::memcpy(m_variable, &flag, sizeof flag);
        break;
    }
    case PIN_TYPE_WORD:
        if (m_variable != nullptr)
            std::memcpy(m_variable, &value, sizeof value);
        break;
    default:  // PIN_TYPE_AUDIO and unknown types: only the status changes
        break;
    }
    // Told before the reset below, so on_pin_change can still read STATUS_ONE_OFF from the pin.
    m_module->on_pin_change(*this);
    if (status == STATUS_ONE_OFF)
        m_status = STATUS_IDLE;
}

int32_t Pin::report_status(uint32_t clock, int32_t status)
{
    // A clock of 2^31 or more turns negative in a 32-bit intptr_t, bits unchanged.
    return m_module->call_host(HOST_PIN_STATUS, m_index, status, static_cast<intptr_t>(clock));
}

}  // namespace veltrane

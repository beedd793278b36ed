// Builds the boundary header as C++, pedantically, without anything of the frame.
#include "host_sdk/host_abi.h"

int32_t veltrane_abi_check_cxx(HostRecord* record, HostEvent* event, DeferredCall* call,
                               PinDescription* pin, ModuleDescription* module, ModuleEntry entry);

int32_t veltrane_abi_check_cxx(HostRecord* record, HostEvent* event, DeferredCall*,
                               PinDescription* pin, ModuleDescription*, ModuleEntry)
{
    event->kind = EVENT_PIN_UPDATE;
    pin->data_type = PIN_TYPE_AUDIO;
    return record->dispatcher(record, OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(event),
                              0.0f);
}

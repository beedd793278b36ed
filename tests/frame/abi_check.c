/* Builds the boundary header as plain C: a host written in C includes it as it is. */
#include "host_sdk/host_abi.h"

/* Uses every record type so that a declaration C does not accept cannot hide. */
int32_t veltrane_abi_check_c(HostRecord* record, HostEvent* event, DeferredCall* call,
                             PinDescription* pin, ModuleDescription* module, ModuleEntry entry)
{
    (void)call;
    (void)module;
    (void)entry;
    event->kind = EVENT_PIN_UPDATE;
    pin->data_type = PIN_TYPE_AUDIO;
    return record->dispatcher(record, OP_QUEUE_EVENT, 0, 0, (intptr_t)event, 0.0f);
}

// events.h - the HostEvent records a host passes with OP_QUEUE_EVENT (built
// as host/events.h builds them), and queueing one through a module's record,
// for tests and benchmarks that drive a module directly.
#pragma once

#include <cstdint>

#include "host/events.h"
#include "host_sdk/host_abi.h"

namespace veltrane::support {

using host::host_event;
using host::pin_update;

// Queues a copy of `e` through the record's dispatcher, as a host does; the
// module keeps its own copy.
inline void queue_event(HostRecord* record, const HostEvent& e)
{
    HostEvent copy = e;
    record->dispatcher(record, OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&copy), 0.0f);
}

}  // namespace veltrane::support

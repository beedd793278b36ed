// events.h - the HostEvent records a host passes with OP_QUEUE_EVENT, built
// for tests and benchmarks, and queueing one through a module's record.
#pragma once

#include <cstdint>

#include "host_sdk/host_abi.h"

namespace veltrane::support {

inline HostEvent host_event(uint32_t time_stamp, int32_t kind, int32_t first_word,
                            int32_t second_word, intptr_t target)
{
    HostEvent e{};
    e.time_stamp = time_stamp;
    e.kind = kind;
    e.first_word = first_word;
    e.second_word = second_word;
    e.target = target;
    return e;
}

// An update of pin `pin` to `status` and `value`.
inline HostEvent pin_update(uint32_t time_stamp, intptr_t pin, int32_t status, int32_t value)
{
    return host_event(time_stamp, EVENT_PIN_UPDATE, status, value, pin);
}

// Queues a copy of `e` through the record's dispatcher, as a host does; the
// module keeps its own copy.
inline void queue_event(HostRecord* record, const HostEvent& e)
{
    HostEvent copy = e;
    record->dispatcher(record, OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&copy), 0.0f);
}

}  // namespace veltrane::support

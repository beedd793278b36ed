// events.h - the HostEvent records a host passes with OP_QUEUE_EVENT, built
// the one way every host side here builds them (our host, the LV2 wrapper,
// the tests and benchmarks).
#pragma once

#include <cstdint>

#include "host_sdk/host_abi.h"

namespace host {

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

// An update of pin `pin` to `status` and `value`, due at `time_stamp`.
inline HostEvent pin_update(uint32_t time_stamp, intptr_t pin, int32_t status, int32_t value)
{
    return host_event(time_stamp, EVENT_PIN_UPDATE, status, value, pin);
}

}  // namespace host

// fake_module.h - a module with the filter's pin descriptions and none of its
// filtering, for tests of the host side: it answers the descriptions from a
// table a test may change, records every pin update and processing call, and
// writes twice its input to its output. One instance at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "host_sdk/host_abi.h"

namespace fake {

struct ProcessCall {
    int32_t frames;
    float control_first[8];  // each control pin's first sample, in the order of PinLayout
};

struct Module {
    HostRecord record{};
    std::vector<PinDescription> pins;  // what OP_DESCRIBE_PIN answers
    float* buffers[13] = {};           // the audio pins' variables: buffer addresses
    int32_t items[13] = {};            // the list pins' variables
    std::vector<HostEvent> events;     // pin updates, in the order queued
    std::vector<ProcessCall> calls;
    int created = 0, closed = 0;
};

// The one module; reset() makes its descriptions the filter's again and
// forgets what was recorded.
Module& module();
void reset();
// The module's exported `main`.
HostRecord* entry(HostCallback callback);

}  // namespace fake

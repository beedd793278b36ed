// contract.h - checks of the host contract.
//
// A breach of what the host must keep (zero frames, an event behind the clock,
// a pin update before open) is not survivable in a defined way: the check
// prints "Assertion failed: <condition>, file host_sdk/ModuleBase, line <n>" on
// standard error and stops the program abnormally. The checks stay on in
// release builds.
#pragma once

namespace veltrane {

[[noreturn]] void contract_failed(const char* condition, const char* file, int line);

}  // namespace veltrane

// All frame checks report the frame's source path, whatever file they sit in.
#define VELTRANE_CONTRACT(condition) VELTRANE_CONTRACT_AS(condition, #condition)

// A check whose report names the rule as a host reads it (`text`) where the code
// evaluates it in another form, such as a clock comparison across the wrap.
#define VELTRANE_CONTRACT_AS(condition, text)                                          \
    ((condition) ? static_cast<void>(0)                                                \
                 : ::veltrane::contract_failed(text, "host_sdk/ModuleBase", __LINE__))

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
#define VELTRANE_CONTRACT(condition)                                                   \
    ((condition) ? static_cast<void>(0)                                                \
                 : ::veltrane::contract_failed(#condition, "host_sdk/ModuleBase", __LINE__))

// fp_environment.h - the floating-point rounding mode a host runs its thread in.
//
// A host may open and drive the module under any rounding mode; the module
// saves the host's word at open and returns to it after every coefficient
// update. The interpreters pick the mode from the input and go back to
// round-to-nearest when they finish.
#pragma once

#include <cfenv>
#include <cstdint>

namespace veltrane_fuzz {

inline void host_rounding_mode(uint8_t choice)
{
    static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::fesetround(modes[choice % 4]);
}

}  // namespace veltrane_fuzz

// digest.h - a 64-bit digest of a run of samples, for comparing outputs bit
// for bit across builds (the x86-64 build and the DLL under Wine) without
// storing them: FNV-1a over the bytes of every sample's bit pattern.
#pragma once

#include <cstdint>
#include <cstring>

namespace veltrane::support {

inline uint64_t digest_of(const float* samples, int32_t count)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (int32_t n = 0; n < count; ++n) {
        uint32_t bits;
        std::memcpy(&bits, &samples[n], sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (bits >> shift) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

}  // namespace veltrane::support

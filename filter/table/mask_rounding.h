// mask_rounding.h - rounding a double to float toward zero with one AND.
//
// Where a double's float toward zero is normal, and for zero and infinity,
// that float is the double with its low 29 significand bits cleared
// (exact_for says where). The caller must be rounding toward zero: nothing
// here reads MXCSR. The SIMD units (filter/table/kernel.h) use the constants
// only, the functions being for baseline code: an inline function compiled
// into a unit's file could be the copy the linker keeps for everyone.
// (docs/internals.md, SIMD units: Rounding by mask)
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane::mask_rounding {

constexpr double smallest_normal = 1.17549435082228750797e-38;  // FLT_MIN
constexpr double past_largest = 340282366920938463463374607431768211456.0;  // 2^128
// The same as bit patterns (the magnitude's: sign clear).
constexpr uint64_t smallest_normal_bits = uint64_t{897} << 52;  // 2^-126
constexpr uint64_t past_largest_bits = uint64_t{1151} << 52;    // 2^128
constexpr uint64_t infinity_bits = uint64_t{2047} << 52;
// The double's bits a float keeps: sign, exponent, the top 23 significand bits.
constexpr uint64_t float_bits = ~((uint64_t{1} << 29) - 1);

// Whether x's float toward zero is normal: FLT_MIN <= |x| < 2^128. Judged on
// the bits, so that denormals as zero cannot fool it.
inline bool normal_float(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t magnitude_twice = bits << 1;
    return magnitude_twice - (smallest_normal_bits << 1) <
           ((past_largest_bits - smallest_normal_bits) << 1);
}

// Whether the AND gives x's float toward zero: where it is normal, and for
// zero and infinity.
inline bool exact_for(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t magnitude = bits & ~(uint64_t{1} << 63);
    return normal_float(x) || magnitude == 0 || magnitude == infinity_bits;
}

// x with its low 29 significand bits cleared: x's float toward zero where
// exact_for(x), widened back to double. On x86 an AND in the SSE register the
// double is in (a general register would cost two slow moves).
inline double round_by_mask(double x)
{
#if defined(__SSE2__)
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(float_bits)));
    return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(x), mask));
#else
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= float_bits;
    std::memcpy(&x, &bits, sizeof x);
    return x;
#endif
}

}  // namespace veltrane::mask_rounding

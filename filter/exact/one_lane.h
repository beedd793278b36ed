// one_lane.h - the one-lane unit of Veltrane Exact's kernel and functions
// (filter/exact/kernel.h, filter/exact/elementary.h): one double, plain scalar
// code. Its design is Veltrane Exact's `design`, its functions map the 0-10 V
// controls of one frame (both in filter/exact/design.cpp). In an unnamed
// namespace, as the kernel is.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "filter/shared/design.h"

namespace veltrane::exact {
namespace {

// One double: the scalar code every SIMD lane must equal.
struct OneLane {
    using D = double;
    using Mask = bool;  // what the comparisons give
    static constexpr int width = 1;

    static D set(double x) { return x; }
    static void store(D x, double* out) { *out = x; }
    static void store_designs(const D (&k)[5], Coefficients* out, int32_t)
    {
        *out = Coefficients{k[0], k[1], k[2], k[3], k[4]};
    }
    static D load_floats(const float* p) { return *p; }  // the float widened
    static D add(D a, D b) { return a + b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    static D div(D a, D b) { return a / b; }
    static D sqrt(D a) { return std::sqrt(a); }
    static Mask gt(D a, D b) { return a > b; }
    static Mask ge(D a, D b) { return a >= b; }
    static Mask lt(D a, D b) { return a < b; }
    static Mask le(D a, D b) { return a <= b; }
    static Mask bit_and(Mask a, Mask b) { return a && b; }
    static bool all(Mask a) { return a; }
    static bool any(Mask a) { return a; }
    static D select(Mask mask, D yes, D no) { return mask ? yes : no; }
    // The bits of 2^n, (n + 1023) << 52, from the low bits of n + 2^52 + 1023,
    // as the SIMD units build them.
    static D two_to(D n)
    {
        const double biased = n + 4503599627371519.0;  // 2^52 + 1023
        uint64_t bits;
        std::memcpy(&bits, &biased, sizeof bits);
        bits <<= 52;
        double power;
        std::memcpy(&power, &bits, sizeof power);
        return power;
    }
    // x = m 2^e, m in [1, 2), for positive, normal, finite x.
    static void split_exponent(D x, D& m, D& e)
    {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        e = static_cast<double>(static_cast<int32_t>((bits >> 52) & 0x7FF) - 1023);
        bits = (bits & 0x000FFFFFFFFFFFFFu) | 0x3FF0000000000000u;
        std::memcpy(&m, &bits, sizeof m);
    }
};

}  // namespace
}  // namespace veltrane::exact

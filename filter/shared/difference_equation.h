// difference_equation.h - the biquad's recursion for one frame, as both
// variants sum it:
//   y[n] = a2 x[n-2] + a1 x[n-1] + a0 x[n] - b2 y[n-2] - b1 y[n-1],
// in double, in this order (the order is part of the output: another order
// rounds differently). What each variant does with the sum (its rounding,
// its flush of tiny and non-finite results, the type its history keeps) is
// its own filter_frame (filter/table/variant.h, filter/exact/variant.h).
#pragma once

#include <cstdint>
#include <cstring>

namespace veltrane {

// The sum for input `x`, with the history moved on by one frame but for y1,
// which the caller stores from the sum it makes of it.
template <class Coefficients, class History>
double sum_frame(const Coefficients& k, History& h, float x)
{
    double s = static_cast<double>(k.a2) * static_cast<double>(h.x2);
    h.x2 = h.x1;
    s = s + static_cast<double>(k.a1) * static_cast<double>(h.x1);
    h.x1 = x;
    s = s + static_cast<double>(k.a0) * static_cast<double>(x);
    s = s - static_cast<double>(k.b2) * static_cast<double>(h.y2);
    h.y2 = h.y1;
    s = s - static_cast<double>(k.b1) * static_cast<double>(h.y2);  // h.y2 now holds the previous y1
    return s;
}

// The bits of a float, for the tests of its exponent field.
inline uint32_t float_bits(float y)
{
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    return bits;
}

}  // namespace veltrane

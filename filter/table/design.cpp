// Veltrane's design: the batch kernel (filter/table/kernel.h, where the cookbook
// forms are written) over a unit of one lane in plain scalar code. `design` is
// one run of it; the batch design's one-lane unit (filter/table/units.h) runs it over
// a whole batch, where no SIMD unit serves.
//
// Every operation is the double operation the kernel names, on floats widened
// to double, rounded to float where the kernel says so (by MXCSR: toward zero
// under the truncating word); select and abs, which only ever see floats, work
// in single precision. It needs no intrinsics: the 32-bit DLL compiles it to
// SSE2 scalar code like the rest of the module.
#include "filter/shared/design.h"

#include <cmath>

#include "filter/table/entries.h"
#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

struct OneLane {
    static constexpr int width = 1;
    using D = double;
    using Mask = bool;
    static constexpr bool rounds_by_mask = false;  // the definition: conversions
    static constexpr bool stores_coefficients = false;
    static constexpr bool loads_segments = true;
    static void gather_segment(const double* segments, const int32_t* index, D& lo, D& span)
    {
        lo = segments[2 * index[0]];
        span = segments[2 * index[0] + 1];
    }
    static constexpr bool rounds_toward_zero = false;  // from_int(truncate) it is

    static D set(double x) { return x; }
    static D load_floats(const float* p) { return *p; }
    static void store_floats(D x, float* out) { *out = static_cast<float>(x); }
    static D load(const double* p) { return *p; }
    static void store(D x, double* out) { *out = x; }
    static D to_float(D x) { return static_cast<float>(x); }
    static D add(D a, D b) { return a + b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    static D div(D a, D b) { return a / b; }
    static D sqrt(D a) { return std::sqrt(a); }
    static D neg(D a) { return -a; }
    // Of a float, in single precision like select.
    static D abs(D a) { return std::fabs(static_cast<float>(a)); }
    static Mask gt(D a, D b) { return a > b; }
    static Mask ge(D a, D b) { return a >= b; }
    static Mask lt(D a, D b) { return a < b; }
    static Mask le(D a, D b) { return a <= b; }
    static Mask bit_and(Mask a, Mask b) { return a && b; }
    static bool all(Mask a) { return a; }
    // Between floats, as every select of the kernel is: chosen in single
    // precision (exact for them), so that the compiler keeps the float
    // arithmetic that follows in single precision where that is exact, as it
    // does for float variables.
    static D select(Mask mask, D yes, D no)
    {
        return mask ? static_cast<float>(yes) : static_cast<float>(no);
    }
    static void truncate(D x, int32_t* out) { *out = static_cast<int32_t>(x); }
    static D from_int(const int32_t* i) { return *i; }
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        lo = table[index[0]];
        hi = table[index[0] + 1];
    }
};

}  // namespace

// Its row in filter/table/units.h: the first.
const Entries one_lane_entries{&Kernel<OneLane>::run, &Kernel<OneLane>::run_volts};

}  // namespace veltrane::batch

namespace veltrane {

// One lane of the kernel; for a type that is not designed, its zeros.
Coefficients TableVariant::design(FilterType type, const RateFigures& rate, float freq,
                                  float bandwidth, float gain)
{
    Coefficients k;
    batch::Kernel<batch::OneLane, 1>::run(type, rate, &freq, &bandwidth, &gain, 1, &k);
    return k;
}

}  // namespace veltrane

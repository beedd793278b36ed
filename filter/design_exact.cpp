// Veltrane Exact's design of one frame: its kernel (exact_kernel.h) on the
// one-lane unit (exact_one_lane.h), plain scalar code, which every SIMD
// unit's lanes equal to the bit. Also the one-lane row of the unit table
// (exact_units.h), with its 0-10 V mapping.
#include <cstdint>

#include "design.h"
#include "exact_kernel.h"
#include "exact_one_lane.h"
#include "exact_units.h"

namespace veltrane {

namespace exact {

const Entries one_lane_entries{&Kernel<OneLane>::run, &Kernel<OneLane>::map_volts};

}  // namespace exact

Coefficients ExactVariant::design(FilterType type, const RateFigures& rate, float freq,
                                  float bandwidth, float gain)
{
    if (!is_designed(type))
        return Coefficients{0.0, 0.0, 0.0, 0.0, 0.0};
    double k[5];
    exact::Kernel<exact::OneLane>::design(type, rate, freq, bandwidth, gain, k);
    return Coefficients{k[0], k[1], k[2], k[3], k[4]};
}

}  // namespace veltrane

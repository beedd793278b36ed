// Veltrane Exact's design of one frame: its kernel (filter/exact/kernel.h) on the
// one-lane unit (filter/exact/one_lane.h), plain scalar code, which every SIMD
// unit's lanes equal to the bit. Also the one-lane row of the unit table
// (filter/exact/units.h), with its 0-10 V mapping, and the mapping of one
// frame's pitch and level (filter/exact/volts.h).
#include <cstdint>

#include "filter/shared/design.h"
#include "filter/exact/kernel.h"
#include "filter/exact/one_lane.h"
#include "filter/exact/entries.h"
#include "filter/exact/volts.h"

namespace veltrane {

namespace exact {

const Entries one_lane_entries{&Kernel<OneLane>::run, &Kernel<OneLane>::map_volts};

}  // namespace exact

namespace volts {

float pitch_hz(float position, const PitchCap& cap)
{
    return static_cast<float>(exact::Kernel<exact::OneLane>::pitch_hz(position, cap.hz));
}

float level_db(float g)
{
    return static_cast<float>(exact::Kernel<exact::OneLane>::level_db(g));
}

}  // namespace volts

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

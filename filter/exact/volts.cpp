// Veltrane Exact's 0-10 V mapping (filter/exact/volts.h): its kernel
// (filter/exact/kernel.h) on the one-lane unit for one frame, on the widest
// unit this CPU runs (filter/exact/units.h) for a Fast batch; the same bits either
// way, natively and in the DLL.
#include "filter/exact/volts.h"

#include "filter/exact/kernel.h"
#include "filter/exact/one_lane.h"
#include "filter/exact/units.h"

namespace veltrane::volts {

float pitch_hz(float position, const PitchCap& cap)
{
    return static_cast<float>(exact::Kernel<exact::OneLane>::pitch_hz(position, cap.hz));
}

float level_db(float g)
{
    return static_cast<float>(exact::Kernel<exact::OneLane>::level_db(g));
}

void map_batch(const PitchCap& cap, int32_t count, float* hz, float* db)
{
    exact::widest_supported().entries->volts(cap, count, hz, db);
}

}  // namespace veltrane::volts

// Veltrane Exact's 0-10 V curves (volts_exact.h) in its own functions
// (exact_math.h) on the one-lane unit: the same bits natively and in the DLL.
#include "volts_exact.h"

#include "exact_math.h"
#include "exact_one_lane.h"

namespace veltrane::volts {

double exact_pitch_hz(double volts)
{
    return exact::Math<exact::OneLane>::exp2(volts - curves::pitch_reference_volts) *
           curves::pitch_reference_hz;
}

double exact_level_db_of_ratio(double ratio)
{
    return 100.0 * exact::Math<exact::OneLane>::log10(ratio);
}

}  // namespace veltrane::volts

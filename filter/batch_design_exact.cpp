// Veltrane Exact's batch design: one frame after the other. No vector unit,
// and no process-wide choice, reaches its design.
#include "batch_design.h"

namespace veltrane {

void ExactVariant::design_batch(FilterType type, const RateFigures& rate, const float* freq,
                                const float* bandwidth, const float* gain, int32_t count,
                                Coefficients* out)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = veltrane::design(type, rate, freq[i], bandwidth[i], gain[i]);
}

}  // namespace veltrane

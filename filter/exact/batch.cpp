// Veltrane Exact's batch design: the widest unit of its table (filter/exact/units.h)
// this CPU runs, found at every batch, so that nothing process-wide is chosen
// or kept; every unit gives the one-lane design's bits.
#include "filter/shared/batch.h"

#include "filter/exact/units.h"

namespace veltrane {

void ExactVariant::design_batch(FilterType type, const RateFigures& rate, const float* freq,
                                const float* bandwidth, const float* gain, int32_t count,
                                Coefficients* out)
{
    exact::widest_supported().entries->design(type, rate, freq, bandwidth, gain, count, out);
}

}  // namespace veltrane

// Veltrane Exact's batch design and 0-10 V mapping: the widest unit of its
// table (filter/exact/units.h) this CPU runs, found at every batch, so that
// nothing process-wide is chosen or kept; every unit gives the one-lane
// unit's bits.
#include "filter/shared/batch.h"

#include "filter/exact/units.h"
#include "filter/shared/volts.h"

namespace veltrane {

namespace volts {

void map_batch(const PitchCap& cap, int32_t count, float* hz, float* db)
{
    exact::widest_supported().entries->volts(cap, count, hz, db);
}

}  // namespace volts

void ExactVariant::design_batch(FilterType type, const RateFigures& rate, const float* freq,
                                const float* bandwidth, const float* gain, int32_t count,
                                Coefficients* out)
{
    exact::widest_supported().entries->design(type, rate, freq, bandwidth, gain, count, out);
}

void ExactVariant::design_batch_volts(FilterType type, const RateFigures& rate,
                                      const volts::PitchCap& cap, const float* f, const float* b,
                                      const float* g, int32_t count, Coefficients* out)
{
    float hz[batch::max_designs], octaves[batch::max_designs], db[batch::max_designs];
    for (int32_t n = 0; n < count; ++n) {
        hz[n] = volts::pitch_position(f[n]);
        octaves[n] = volts::bandwidth_octaves(b[n]);
        db[n] = g[n];
    }
    volts::map_batch(cap, count, hz, db);
    design_batch(type, rate, hz, octaves, db, count, out);
}

}  // namespace veltrane

// Veltrane Exact's batch design and 0-10 V mapping: which unit of the table
// (filter/exact/units.h) they run on, chosen once per process
// (filter/shared/unit_choice.h); every unit gives the one-lane unit's bits.
#include "filter/shared/batch.h"

#include "filter/exact/choice.h"

#include "filter/exact/units.h"
#include "filter/shared/unit_choice.h"
#include "filter/shared/volts.h"

namespace veltrane {

namespace exact {

namespace {

using Choice = unit_table::Choice<units>;

}  // namespace

void choose(const UnitRow& unit) { Choice::choose(unit); }
void choose_once() { Choice::choose_once(); }
const UnitRow& chosen() { return Choice::chosen(); }

}  // namespace exact

namespace volts {

void map_batch(const PitchCap& cap, int32_t count, float* hz, float* db)
{
    exact::Choice::chosen().entries->volts(cap, count, hz, db);
}

}  // namespace volts

void ExactVariant::open_process_wide()
{
    // The unit the Fast routines' batches run on.
    exact::choose_once();
}

void ExactVariant::design_batch(FilterType type, const RateFigures& rate, const float* freq,
                                const float* bandwidth, const float* gain, int32_t count,
                                Coefficients* out)
{
    exact::Choice::chosen().entries->design(type, rate, freq, bandwidth, gain, count, out);
}

void ExactVariant::design_batch_volts(FilterType type, const RateFigures& rate,
                                      const volts::PitchCap& cap, const float* f, const float* b,
                                      const float* g, int32_t count, Coefficients* out)
{
    float hz[batch::max_designs], octaves[batch::max_designs], db[batch::max_designs];
    // A bandwidth the whole batch holds (the same bits in every frame) is
    // mapped once.
    const bool held = count > 1 && batch::holds(b, count);
    const float held_octaves = held ? volts::bandwidth_octaves(b[0]) : 0.0f;
    for (int32_t n = 0; n < count; ++n) {
        hz[n] = volts::pitch_position(f[n]);
        octaves[n] = held ? held_octaves : volts::bandwidth_octaves(b[n]);
        db[n] = g[n];
    }
    volts::map_batch(cap, count, hz, db);
    design_batch(type, rate, hz, octaves, db, count, out);
}

}  // namespace veltrane

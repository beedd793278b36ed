// choice.h - the unit of its table (filter/table/units.h) Veltrane's batch
// design runs on, chosen once per process at the first open
// (filter/shared/unit_choice.h, as Veltrane Exact's: filter/exact/choice.h).
#pragma once

#include <cstdint>

#include "filter/shared/batch.h"
#include "filter/shared/design.h"
#include "filter/table/units.h"

namespace veltrane::batch {

// The same on a given unit, which must be supported (tests and benchmarks).
void design_on(const UnitRow& unit, FilterType type, const RateFigures& rate, const float* freq,
               const float* bandwidth, const float* gain, int32_t count, Coefficients* out);

// The same from 0-10 V samples (TableVariant::design_batch_volts).
void design_volts_on(const UnitRow& unit, FilterType type, const RateFigures& rate,
                     const volts::PitchCap& cap, const float* f, const float* b, const float* g,
                     int32_t count, Coefficients* out);

// Chooses the unit `design` runs on (an unsupported one: the widest there is).
// Never called on the audio thread.
void choose(const UnitRow& unit);
// The widest supported unit, unless one was chosen before. Called by open.
void choose_once();
const UnitRow& chosen();

}  // namespace veltrane::batch

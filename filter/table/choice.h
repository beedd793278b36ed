// filter/table/choice.h - the choice among the units Veltrane's batch design can run
// on (filter/table/units.h), made once per process at the first open.
//
// Veltrane's build only: Veltrane Exact runs the widest unit of its own table
// (filter/exact/units.h), found at every batch, with no process-wide choice.
#pragma once

#include <cstdint>

#include "filter/shared/batch.h"
#include "filter/table/units.h"
#include "filter/shared/design.h"

namespace veltrane::batch {

// The same on a given unit, which must be supported (tests and benchmarks).
void design_on(const UnitRow& unit, FilterType type, const RateFigures& rate, const float* freq,
               const float* bandwidth, const float* gain, int32_t count, Coefficients* out);

// The same from 0-10 V samples (TableVariant::design_batch_volts).
void design_volts_on(const UnitRow& unit, FilterType type, const RateFigures& rate,
                     const volts::PitchCap& cap, const float* f, const float* b, const float* g,
                     int32_t count, Coefficients* out);

// The widest unit this CPU and operating system support.
const UnitRow& widest_supported();

// Chooses the unit `design` runs on (an unsupported one: the widest there is).
// Never called on the audio thread.
void choose(const UnitRow& unit);
// The widest supported unit, unless one was chosen before. Called by open.
void choose_once();
const UnitRow& chosen();

}  // namespace veltrane::batch

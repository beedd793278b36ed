// choice.h - the unit of its table (filter/exact/units.h) Veltrane Exact's
// batch design and 0-10 V mapping run on, chosen once per process at the
// first open (filter/shared/unit_choice.h, as Veltrane's:
// filter/table/choice.h).
#pragma once

#include "filter/exact/units.h"

namespace veltrane::exact {

// Chooses the unit the batches run on (an unsupported one: the widest there
// is). Never called on the audio thread.
void choose(const UnitRow& unit);
// The widest supported unit, unless one was chosen before. Called by open.
void choose_once();
const UnitRow& chosen();

}  // namespace veltrane::exact

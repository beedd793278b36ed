// Veltrane's batch design: which unit of the table (filter/table/units.h) it
// runs on, chosen once per process (filter/shared/unit_choice.h).
#include "filter/shared/batch.h"

#include "filter/table/choice.h"

#include <cstdio>
#include <cstdlib>

#include "filter/shared/unit_choice.h"
#include "filter/table/units.h"

namespace veltrane::batch {

#if defined(VELTRANE_CHECKED_TABLES)
// Called from Kernel::run_either when the two runs of a batch differ under memcmp, so even a zero
// of the other sign stops the process.
void mask_rounding_mismatch()
{
    std::fprintf(stderr, "a batch design rounded by mask differs from its conversions\n");
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}
#endif

namespace {

using Choice = unit_table::Choice<units>;

}  // namespace

void choose(const UnitRow& unit) { Choice::choose(unit); }
// Only the first call can set the row; a later choose still replaces it.
void choose_once() { Choice::choose_once(); }
const UnitRow& chosen() { return Choice::chosen(); }

// Bypasses the process-wide choice and leaves it unchanged. The one-lane kernel's work arrays hold
// max_designs frames, so count must not exceed that.
void design_on(const UnitRow& unit, FilterType type, const RateFigures& rate, const float* freq,
               const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    unit.entries->design(type, rate, freq, bandwidth, gain, count, out);
}

// Samples are volts / 10: b = 0.5 is 5 V, giving 22 / (10 x 0.5 + 1) - 2, about 1.67 octaves.
void design_volts_on(const UnitRow& unit, FilterType type, const RateFigures& rate,
                     const volts::PitchCap& cap, const float* f, const float* b, const float* g,
                     int32_t count, Coefficients* out)
{
    unit.entries->volts(type, rate, cap, f, b, g, count, out);
}

}  // namespace veltrane::batch

namespace veltrane {

void TableVariant::design_batch(FilterType type, const RateFigures& rate, const float* freq,
                                const float* bandwidth, const float* gain, int32_t count,
                                Coefficients* out)
{
    // The row is read once per call, so a concurrent choose affects later batches, never part of
    // this one.
    batch::Choice::chosen().entries->design(type, rate, freq, bandwidth, gain, count, out);
}

void TableVariant::design_batch_volts(FilterType type, const RateFigures& rate,
                                      const volts::PitchCap& cap, const float* f, const float* b,
                                      const float* g, int32_t count, Coefficients* out)
{
    batch::Choice::chosen().entries->volts(type, rate, cap, f, b, g, count, out);
}

}  // namespace veltrane

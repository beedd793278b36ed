// Veltrane's batch design: which unit of the table (filter/table/units.h) it runs on.
#include "filter/shared/batch.h"

#include "filter/table/choice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "filter/table/units.h"

namespace veltrane::batch {

#if defined(VELTRANE_CHECKED_TABLES)
void mask_rounding_mismatch()
{
    std::fprintf(stderr, "a batch design rounded by mask differs from its conversions\n");
    std::fflush(stderr);
    std::abort();
}
#endif

namespace {

// Process-wide, like the tables: chosen at the first open (or by a test or a
// benchmark before it), then only read, on any thread. Atomic so that a read
// on an audio thread never meets a write half done; relaxed, since every value
// written is a complete, valid choice.
std::atomic<const UnitRow*> chosen_unit{&units[0]};
std::atomic<bool> chosen_once{false};

}  // namespace

const UnitRow& widest_supported() { return cpu::widest_supported(units); }

void choose(const UnitRow& unit)
{
    const UnitRow& chosen = unit.supported() ? unit : widest_supported();
    chosen_unit.store(&chosen, std::memory_order_relaxed);
    chosen_once.store(true, std::memory_order_relaxed);
}

void choose_once()
{
    // The first open chooses; opens on other threads meanwhile wait for it.
    static const bool chosen = [] {
        if (!chosen_once.load(std::memory_order_relaxed))
            choose(widest_supported());
        return true;
    }();
    static_cast<void>(chosen);
}

const UnitRow& chosen()
{
    return *chosen_unit.load(std::memory_order_relaxed);
}

void design_on(const UnitRow& unit, FilterType type, const RateFigures& rate, const float* freq,
               const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    unit.entry(type, rate, freq, bandwidth, gain, count, out);
}

void design_volts_on(const UnitRow& unit, FilterType type, const RateFigures& rate,
                     const volts::PitchCap& cap, const float* f, const float* b, const float* g,
                     int32_t count, Coefficients* out)
{
    unit.volts_entry(type, rate, cap, f, b, g, count, out);
}

}  // namespace veltrane::batch

namespace veltrane {

void TableVariant::design_batch(FilterType type, const RateFigures& rate, const float* freq,
                                const float* bandwidth, const float* gain, int32_t count,
                                Coefficients* out)
{
    batch::chosen_unit.load(std::memory_order_relaxed)->entry(type, rate, freq, bandwidth, gain, count,
                                                              out);
}

void TableVariant::design_batch_volts(FilterType type, const RateFigures& rate,
                                      const volts::PitchCap& cap, const float* f, const float* b,
                                      const float* g, int32_t count, Coefficients* out)
{
    batch::chosen_unit.load(std::memory_order_relaxed)->volts_entry(type, rate, cap, f, b, g, count,
                                                                    out);
}

}  // namespace veltrane

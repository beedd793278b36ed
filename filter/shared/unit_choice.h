// unit_choice.h - the unit of a table (filter/shared/unit_table.h) a
// variant's batch design runs on: chosen once per process, at the first
// open, and only read from then on.
//
// Both variants choose this way (filter/table/batch.cpp, filter/exact/batch.cpp):
// the first open takes the widest unit this CPU and operating system run;
// a test or a benchmark may choose another (`choose`) before or after it, to
// run the module on that unit. Every lane of every unit gives the one-lane
// unit's bits, so the choice changes no output, only the time a batch takes.
// Found once rather than at every batch: the batch then reads one pointer,
// where finding it again asks the CPU checks for every row above the widest
// supported one (a call and a load each). (docs/internals.md, SIMD units)
#pragma once

#include <atomic>
#include <type_traits>

#include "filter/shared/unit_table.h"

namespace veltrane::unit_table {

// The choice among the rows of `rows`, one per table, process-wide. Atomic
// so that a read on an audio thread never meets a write half done; relaxed,
// since every value written is a complete, valid choice. Until the first open
// (or a `choose`) the first row, which runs everywhere.
template <const auto& rows>
class Choice {
  public:
    using Row = std::remove_cv_t<std::remove_reference_t<decltype(rows[0])>>;

    static const Row& widest_supported() { return unit_table::widest_supported(rows); }

    // Chooses `unit` (an unsupported one: the widest there is). Never called
    // on the audio thread.
    static void choose(const Row& unit)
    {
        const Row& chosen = unit.supported() ? unit : widest_supported();
        s_chosen.store(&chosen, std::memory_order_relaxed);
        s_chosen_once.store(true, std::memory_order_relaxed);
    }

    // The widest supported unit, unless one was chosen before. Called by open.
    static void choose_once()
    {
        // The first open chooses; opens on other threads meanwhile wait for it.
        static const bool chosen = [] {
            if (!s_chosen_once.load(std::memory_order_relaxed))
                choose(widest_supported());
            return true;
        }();
        static_cast<void>(chosen);
    }

    static const Row& chosen() { return *s_chosen.load(std::memory_order_relaxed); }

  private:
    static inline std::atomic<const Row*> s_chosen{&rows[0]};
    static inline std::atomic<bool> s_chosen_once{false};
};

}  // namespace veltrane::unit_table

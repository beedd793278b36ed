// cases.h - the groups of benchmark cases, registered by main in the order
// they are printed, and the names the summary looks them up by.
//
// Case names:
//   floor/<frames>                                   ns/sample
//   plain_impl/<lp|shelf>/<still|every_sample>/<frames>  ns/sample
//   still/<routine>/<frames>                         ns/sample
//   moving/<routine>/<lp|shelf>/<every_sample|every_block>/<frames>  ns/sample
//   sleep/<frames>                                   ns/sample
//   design/<type>                                    ns/call
//   volts_update/<lp|shelf>                          ns/call
//   unit/<unit>/batch_design/<lp|low_shelf>          ns/design (batches of 64)
//   unit/<unit>/still/<fast_plain|fast_volts>/1024   ns/sample
//   unit/<unit>/moving/<fast_plain|fast_volts>/<lp|shelf>/every_sample/1024  ns/sample
//   events/none/<frames>                             ns/block
//   events/<time_order|reverse_order|shuffled>/<count>  ns/event, ns/block
#pragma once

#include <array>
#include <cstdint>

#include "filter/shared/types.h"

namespace bench {

void register_baseline_cases();
void register_module_cases();
void register_event_cases();
void register_scope_cases();  // bench_scopes.cpp

// design/<type>: one case for each type the module designs, named by its
// key in the filter types' table (filter/shared/types.h).

// Events per block of the growth cases. The density is the same in every
// case, one event every two frames, so that only the number of events queued
// at once grows: a block of n events has 2n frames, and the blocks without
// events that the per-event cost is taken over have the same sizes.
constexpr std::array<int32_t, 5> event_counts{0, 1, 16, 256, 4096};
constexpr int32_t event_block_frames(int32_t count) { return 2 * count; }

}  // namespace bench

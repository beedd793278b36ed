// sample_clock.h - comparing time stamps with the sample clock across its wrap.
//
// The sample clock and event time stamps are 32-bit frame counts that wrap at
// 2^32: after about 27 hours at 44.1 kHz, and at once for a host whose clock
// starts high. Compared as plain unsigned numbers, an event stamped just after
// the wrap would look far in the past and one just before it far in the
// future. So every comparison here is in serial-number arithmetic: the
// distance `stamp - clock` is taken modulo 2^32, and a stamp lies at or after
// the clock when that distance is below 2^31 frames (about 13.5 hours at
// 44.1 kHz). A stamp 2^31 frames or more ahead therefore reads as lying behind
// the clock. A host that keeps its stamps within that window of the clock, as
// every host that queues for the blocks it is about to run does, sees the same
// order as an unsigned comparison whenever no wrap lies between them.
#pragma once

#include <cstdint>

namespace veltrane::sample_clock {

// Frames from `clock` to `stamp`, modulo 2^32.
constexpr uint32_t frames_until(uint32_t stamp, uint32_t clock) { return stamp - clock; }

// True when `stamp` lies at or after `clock`, within half the clock's range.
constexpr bool at_or_after(uint32_t stamp, uint32_t clock)
{
    return frames_until(stamp, clock) < 0x80000000u;
}

// True when `stamp` lies strictly before `clock`.
constexpr bool before(uint32_t stamp, uint32_t clock) { return !at_or_after(stamp, clock); }

}  // namespace veltrane::sample_clock

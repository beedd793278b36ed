// entries.h - what each unit of Veltrane Exact (filter/exact/units.h) gives
// the module: its batch design and its 0-10 V mapping of a batch. Declared
// apart from the unit table, so that a unit's own file, compiled for its
// instruction set, defines its entries without compiling the table's CPU
// detection with that instruction set.
#pragma once

#include <cstdint>

#include "filter/shared/batch.h"
#include "filter/shared/volts.h"

namespace veltrane::exact {

// Designs count (0 .. batch::max_designs) frames as `design` one by one.
using DesignEntry = batch::DesignEntry;
// Maps count (0 .. batch::max_designs) frames in place: the pitch positions
// in `hz` to hertz under `cap`, the level samples in `db` to decibels, as
// volts::pitch_hz and volts::level_db one by one.
using VoltsEntry = void(const volts::PitchCap& cap, int32_t count, float* hz, float* db);

struct Entries {
    DesignEntry* design;
    VoltsEntry* volts;
};

// Each unit's, defined in its own file: filter/exact/design.cpp (plain scalar
// code), filter/exact/units/<isa>.cpp.
extern const Entries one_lane_entries;
#if defined(__i386__) || defined(__x86_64__)
extern const Entries sse2_entries, avx2_entries, avx512f_entries;
#endif

}  // namespace veltrane::exact

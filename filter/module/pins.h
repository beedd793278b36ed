// pins.h - the module's pins and the items of its two setting lists.
//
// One source for the pin order: the pin table in filter/module/module.cpp is checked
// against it at compile time, and the selection code, the unit tests, the
// benchmarks and the fuzz targets name pins through it. The host side never
// includes it: host/pin_layout.h finds the pins by the names the module
// describes (the driver, the LV2 plug-in and its Turtle generator, the tool,
// the integration tests); only the description test names the indices, as
// the other end of the contract.
// The "Filter Type" items are the rows of filter/shared/types.h.
#pragma once

#include <cstdint>

namespace veltrane {

namespace pin {
// Pin indices, in the order the module describes its pins.
enum Index : int32_t {
    input = 0,        // audio in
    center_freq = 1,  // Hz, or 0-10 V
    bandwidth = 2,    // octaves, or 0-10 V
    gain = 3,         // dB, or 0-10 V
    filter_type = 4,  // list: FilterType
    a0 = 5,           // Custom coefficients, in volts
    a1 = 6,
    a2 = 7,
    b1 = 8,
    b2 = 9,
    output = 10,      // audio out
    input_mode = 11,  // list: InputMode
    quality = 12,     // list: Quality
    count = 13,       // pins described
};
}  // namespace pin

// "Input Mode" items. Every item but `volts` reads plain units.
enum class InputMode : int32_t {
    hz_octave_db = 0,  // "Hz/Octave/dB": one volt is one hertz, octave or decibel
    volts = 1,         // "0 - 10 volts": mapped through the pitch and level tables
};

// "Quality" items. Every item but `economy` is Fast Modulation.
enum class Quality : int32_t {
    economy = 0,          // "Economy": at most one design per processing call
    fast_modulation = 1,  // "Fast Modulation": a design at every frame whose controls moved
};

}  // namespace veltrane

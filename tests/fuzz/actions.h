// actions.h - the two action interpreters shared by the fuzz targets and the
// regression replays.
//
// Each turns any byte string into a sequence of calls on a real Module and
// checks the module after every step. Both return an empty string when every
// check held, and otherwise a description of the first check that failed (the
// fuzz targets abort with it, the replays report it). Crashes and sanitizer
// reports stop the program as they happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrane_fuzz {

// Host actions on one instance made through create_instance: sample rate and
// block size, open, events of every kind, resume, processing calls with
// guarded pin buffers, descriptions and stray opcodes, close or destruction.
std::string run_host_actions(const uint8_t* data, size_t size);

// Coefficient design and the control mappings alone: design_coefficients
// under the truncating word with any inputs, and one-frame calls of the
// designing routines, with the tables filled for any sample rate.
std::string run_design_actions(const uint8_t* data, size_t size);

}  // namespace veltrane_fuzz

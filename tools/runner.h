// runner.h - the module file driven the way a host drives it, through
// host::Driver: one instance for all audio channels where the module file
// makes instances of several channels, else one per channel; the list choices and the
// controls (a constant, or a sweep streamed frame by frame) set before the
// first block, which the driver turns into pin updates and pin buffers.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/instance.h"
#include "host/module_file.h"
#include "settings.h"

namespace tool {

// A loaded module file with what it says about itself.
struct LoadedModule {
    std::unique_ptr<host::ModuleFile> file;
    std::string display_name, id, about;
    // The about text starts with the module's identity, its name and version
    // glued the host's way ("VeltraneV1.2"); `version` is what follows the V
    // ("1.2"), or empty when the first line is not of that form, and
    // `description` the lines after it (all of `about` when there is no version).
    std::string version, description;
    std::vector<host::PinInfo> pins;
    ItemLists items;
};

// Loads the module file and reads its descriptions from a first instance.
// Throws Failure when the file cannot be loaded or is not this module.
LoadedModule load_module(const std::string& path);

// The module file to run when --module names none: the one VELTRANE_MODULE
// names; else the one beside this executable (the build tree), or, where that
// is missing, the installed one in the library folder relative to it. With
// `exact` (--exact) it is Veltrane Exact's file, found the same way beside
// the executable or installed; VELTRANE_MODULE is then not read, since the
// command line asks for more than the environment's default.
std::string default_module_path(bool exact);
// The folder of this executable, ending in '/'.
std::string own_folder();

class Runner {
public:
    // Creates and opens `channels` instances at `rate` Hz with blocks of `block`
    // frames and sets, for the first block: the three list choices, and every
    // control as a constant (one-off) or a sweep (streaming). `frames` is the
    // length of the whole signal, across which the sweeps run.
    Runner(const LoadedModule& module, const Settings& settings, double rate, int block, int channels,
           long long frames);

    int block() const { return m_block; }
    // Audio buffers of one channel, `block` frames: fill the input, then run.
    float* input(int channel) { return m_inputs[static_cast<size_t>(channel)].data(); }
    const float* output(int channel) { return m_outputs[static_cast<size_t>(channel)].data(); }

    // Runs the next `frames` frames (1 to block) through every instance.
    void run(int frames);

private:
    int m_block;
    long long m_position = 0;  // frames already run
    std::vector<std::unique_ptr<host::Driver>> m_drivers;
    std::vector<std::vector<float>> m_inputs, m_outputs;  // per channel
    std::vector<const float*> m_input_at;  // each channel's buffers, as the drivers take them
    std::vector<float*> m_output_at;
    // Each swept control's pin samples for the block being run, in the order
    // of the driver's controls; empty for a constant. The same for every channel.
    std::array<std::vector<float>, control_count> m_sweeps;
    std::vector<PinStream> m_streams;  // where the samples of each swept control come from, in that order
};

}  // namespace tool

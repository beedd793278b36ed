// channel_set.h - a plug-in's module instances, one a channel, driven as one
// by whatever plug-in format hosts them.
//
// create loads the module file, opens a host::Driver (driver.h) per channel
// of the flavour at the host's rate (refused outside the rates the module
// designs for) and describes the flavour's parameters from the module's pins
// (parameters.h). Every channel gets the same values: a list's item
// (item_of), a control's volts, the bypass toggle (runs_filter), the same CV
// streams; each channel its own input and output. A format's adapter says,
// parameter by parameter in the flavour's order, what the next run has, then
// runs.
//
// Real time. set, connect and run allocate nothing, take no lock and make no
// system call (driver.h); create and activate allocate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/flavours.h"
#include "host/module_file.h"
#include "host/parameters.h"

namespace host {

class ChannelSet {
public:
    // Null, with `error` saying why, when the module file does not load, the
    // rate is not one the module designs for, or the module's pins are not
    // the flavour's. [control call]
    static std::unique_ptr<ChannelSet> create(const Flavour& flavour, const std::string& module_path, double rate,
                                              std::string& error);
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    // The flavour's parameters, in its order; `index` below is into these.
    const std::vector<Parameter>& parameters() const { return m_parameters; }

    // A new stretch of audio starts from new instances (no history, the clock
    // at 0); the ones made at create serve the first. [control call]
    void activate();

    // A value parameter's value (list, control, toggle) for the next runs of
    // every channel; a stream's parameter takes none. [audio thread]
    void set(uint32_t index, float value);
    // A stream parameter's buffer (a channel's input or output, a CV stream
    // in volts: null, none) for the next runs; it holds as many frames as
    // each run. A value parameter takes none. [audio thread]
    void connect(uint32_t index, float* buffer);
    // Runs every channel `frames` frames (0 included); a channel's input and
    // output may be one buffer. [audio thread]
    void run(uint32_t frames);

private:
    ChannelSet() = default;

    int m_channels = 0;
    std::unique_ptr<ModuleFile> m_file;
    // One module instance per channel; destroyed before the file they run.
    std::unique_ptr<Driver> m_drivers[max_channels];
    std::vector<Parameter> m_parameters;
    const float* m_input[max_channels] = {};
    float* m_output[max_channels] = {};
    bool m_fresh = true;  // the instances have not been activated yet
};

}  // namespace host

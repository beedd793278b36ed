// commands.h - the tool's three commands. Each throws UsageError or Failure
// (settings.h) with a one-line message when it cannot do its job.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runner.h"
#include "settings.h"

namespace tool {

struct RenderOptions {
    std::string input, output;
    std::string format;          // "", "wav", "aiff", "flac", "ogg", "caf"
    int block = 512;             // frames per processing call
    bool force = false;          // overwrite an existing output
    double progress_after = 1.0; // seconds before progress shows on a terminal
};

// Filters IN into OUT, one instance per channel, at the file's sample rate.
void render(const LoadedModule& module, const Settings& settings, const RenderOptions& options);

struct ResponseOptions {
    double rate = 44100.0;     // Hz
    long long length = 65536;  // impulse response, frames
    int points = 400;          // log-spaced from 10 Hz to Nyquist
    int block = 512;
    std::string csv, png;
    bool force = false;
};

// Measures the module's response from its impulse response and writes the
// CSV (and the plot) with the exact cookbook response beside it.
void response(const LoadedModule& module, const Settings& settings, const ResponseOptions& options);

// The module's description and pin table, as a host shows them.
void info(const LoadedModule& module, std::ostream& out);

// Draws response CSVs into one PNG with tools/plot_response.py. Throws Failure.
void plot(const std::vector<std::string>& csv_files, const std::string& png, const std::string& title,
          bool force);

}  // namespace tool

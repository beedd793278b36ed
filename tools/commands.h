// commands.h - the tool's commands. Each throws UsageError or Failure
// (settings.h) with a one-line message when it cannot do its job.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runner.h"
#include "settings.h"

namespace tool {

struct RenderOptions {
    std::string input, output;   // "-": standard input, standard output
    std::string format;          // --format: "", "wav", "aiff", "flac", "ogg", "caf"
    std::string bits, encoding;  // --bits, --encoding, or empty
    int block = 512;             // frames per processing call
    bool force = false;          // overwrite an existing output
    double progress_after = 1.0; // seconds before progress shows on a terminal
};

// Filters IN into OUT, all channels through one instance where the module
// file makes such instances (else one per channel), at the file's sample rate.
// `text` is what the user typed, for the warnings about it.
void render(const LoadedModule& module, const Settings& settings, const SettingsText& text,
            const RenderOptions& options);

// The longest impulse response `response` measures, frames.
constexpr long long max_response_length = 1 << 20;
// The most frequencies it writes.
constexpr long long max_response_points = 100000;

struct ResponseOptions {
    double rate = 44100.0;     // Hz
    long long length = 65536;  // impulse response, frames
    int points = 400;          // log-spaced from 10 Hz to Nyquist
    int block = 512;
    std::string csv, plot;     // either may be empty; csv "-" is standard output
    bool force = false;
};

// Measures the module's response from its impulse response and writes the
// CSV and/or the plot with the exact cookbook response beside it.
void response(const LoadedModule& module, const Settings& settings, const SettingsText& text,
              const ResponseOptions& options);

// The module's description and pin table, as a host shows them.
void info(const LoadedModule& module, std::ostream& out);

// The plot format its file name asks for: "png", "svg" or "pdf". Throws
// UsageError for any other name.
std::string plot_format(const std::string& path);

// Draws response CSVs into one plot with plot_response.py; `labels` names
// the curves (comma-separated, one per CSV), `exact_label` the dashed
// reference curves. Throws Failure.
void plot(const std::vector<std::string>& csv_files, const std::string& out, const std::string& title,
          const std::string& labels, const std::string& exact_label, bool force);

}  // namespace tool

// measure.h - the module's response, measured from its impulse response, and
// how far a design lands from the exact cookbook.
#pragma once

#include <complex>
#include <vector>

#include "cookbook.h"
#include "runner.h"

namespace tool {

// The module's output for a unit impulse at frame 0, `length` frames long,
// run in blocks of `block` frames.
std::vector<float> impulse_response(const LoadedModule& module, const Settings& settings, double rate,
                                    int block, long long length);

// The discrete-time Fourier transform of `h` at `hz`, summed directly.
std::complex<double> dtft(const std::vector<float>& h, double hz, double rate);

// Where a design departs most from the exact cookbook.
struct DesignMiss {
    bool measured = false;  // false: the response was not finite, nothing compared
    double worst_db = 0.0;  // largest |module - exact| in dB
    double at_hz = 0.0;     // where
};

// Compares the module's design for constant settings of a designed type with
// the exact cookbook, from 20 Hz to 0.45 x the rate wherever the exact
// response lies within 40 dB of its peak (the band that the accuracy table
// of docs/tool-guide.md, How exact the tables are, covers). Both impulse
// responses, the module's and the exact design's computed in double, are cut
// at the same short length (65536 frames) and compared bin by bin through one
// FFT each, so the cut affects both alike and the check costs a few
// milliseconds.
DesignMiss design_miss(const LoadedModule& module, const Settings& settings, double rate);

}  // namespace tool

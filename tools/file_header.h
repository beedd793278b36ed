// file_header.h - what a WAV, AIFF or CAF input's own header declares, where
// libsndfile's SF_INFO cannot say it.
//
// SF_INFO's sample rate is an int. AIFF stores its rate as an 80-bit float
// and CAF as a double, so a file may declare 44100.5 Hz (libsndfile reads
// AIFF's as 44100, truncated, and CAF's rounded) or 1e12 Hz (libsndfile
// reads that AIFF as 800000000 Hz and refuses that CAF, as it refuses a WAV
// past 2^31 Hz). And in a file SF_INFO counts the frames the data chunk
// holds, not the frames its header declares, so a file cut short reads as a
// shorter file. The tool reads these fields itself, to say what the file
// declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tool {

struct DeclaredHeader {
    bool has_rate = false;  // whether the rate was read (a format read here, its chunk found)
    double rate = 0.0;      // Hz, as the header stores it: any double, NaN and infinities too
    bool has_frames = false;  // whether the chunk that counts the frames was found
    long long frames = -1;    // the frames it declares; -1: a length the writer did not know
};

// Puts `size` bytes of the input from byte `offset` into `bytes`; false
// where they cannot be had (past the end, or beyond what can be looked at
// without consuming the input).
using ReadBytes = std::function<bool(uint64_t offset, size_t size, std::string& bytes)>;

// Reads the header of a WAV (RIFF or RIFX), AIFF (or AIFC) or CAF input:
// the rate from "fmt ", COMM or desc, the frames from the data chunk (WAV:
// its size over the frame size, uncompressed samples only) or COMM (AIFF).
// Walks the chunks until it has both, or the reads stop.
DeclaredHeader read_declared_header(const ReadBytes& read);

// A rate for a message: "44100", "1000000000000", "44100.5", "1e+300".
std::string hertz_text(double hz);

}  // namespace tool

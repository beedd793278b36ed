// formats.h - the file format and sample format of a rendered file.
#pragma once

#include <sndfile.h>

#include <string>

namespace tool {

struct FormatRequest {
    std::string output;    // OUT as named; "-" is standard output
    bool stream = false;   // OUT is standard output, a FIFO or a device: no name to go by
    std::string format;    // --format, or empty
    std::string bits;      // --bits, or empty
    std::string encoding;  // --encoding, or empty
};

// The libsndfile format to write: the container from OUT's extension or
// --format (which must agree), or the input's for a stream without a known
// extension (standard output, a FIFO, a device); the
// sample format from --bits and --encoding, else the input's where the
// container takes it (and libsndfile writes it), else the container's usual
// one for that input: Vorbis for Ogg, float from float, the same size from
// integer, 16-bit integer from a compressed input such as MP3 or Vorbis.
// Then `chosen`, if given, says which was chosen instead of the input's.
// WAV files holding floating-point samples, more than two channels or a
// channel map get the extensible header. Throws UsageError naming what is
// supported.
int output_format(const FormatRequest& request, const SF_INFO& input, bool input_has_channel_map,
                  std::string* chosen = nullptr);

// "WAV (extensible), 24-bit integer" for notes.
std::string describe_format(int format);

// The containers, for help texts: "wav, aiff (aif), flac, ogg (oga), caf".
std::string supported_containers();

}  // namespace tool

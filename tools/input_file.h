// input_file.h - where the audio to render comes from.
//
// IN names a file, or "-" for standard input. From a pipe (or a FIFO, or a
// socket) libsndfile reads only some formats as they stream: WAV, AIFF, AU,
// Ogg and MPEG audio. Others it needs to seek in: from a pipe, FLAC loses
// sync, CAF reads as empty, RF64 loses frames, ALAC does not open. So an
// input that cannot seek and does not start like one of the streaming
// formats is first copied ("spooled") into a temporary file in $TMPDIR
// (/tmp without it), which is read instead. That file has no name from the
// moment it is made, so nothing is left behind, however the tool ends.
#pragma once

#include <sndfile.h>

#include <string>

namespace tool {

// Opens IN for reading and fills `info`. Throws Failure naming IN (or
// "standard input") when it is missing, a folder, a terminal, or not audio
// libsndfile reads.
SNDFILE* open_input(const std::string& input, SF_INFO& info);

}  // namespace tool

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

#include "file_header.h"
#include "sound_file.h"

namespace tool {

// Opens IN for reading and fills `info`, and `header` with what IN's header
// declares (file_header.h; through a pipe, what its first 4096 bytes hold).
// header.frames is the frames IN should hold: as declared, or for an input
// that can seek and a format not read here, libsndfile's count. Throws
// Failure naming IN (or "standard input") when it is missing, a folder, a
// terminal, or not audio libsndfile reads (or declares a rate the module
// does not design for, which libsndfile may refuse).
SoundFile open_input(const std::string& input, SF_INFO& info, DeclaredHeader& header);

// How many frames of `channels` channels to read (and write) at once when
// they are run in blocks of `block` frames: whole blocks, about 65536 frames
// (fewer for many channels: at most 1 << 20 samples, 4 MiB of floats), at
// least one block. Large pieces make few system calls; a render's memory
// stays this piece, however long the file.
int io_piece_frames(int block, int channels);

// Whether IN can be rendered at libsndfile's rate: only when the rate IN
// declares is a whole number of hertz the module designs for. Throws Failure
// where it is not, naming the rate as IN declares it ("IN: a sample rate from
// 100 to 1000000 Hz ..., got 1000000000000 Hz", "IN: a sample rate of a whole
// number of hertz ..., got 44100.5 Hz"): libsndfile's int truncates AIFF's
// rate and rounds CAF's.
void check_input_rate(const std::string& name, const SF_INFO& info, const DeclaredHeader& header);

}  // namespace tool

// sound_file.h - an open libsndfile file, and the large pieces its bytes
// move in.
//
// libsndfile reads and writes converted samples (24-bit integers, say)
// through a buffer of 8 KB, one system call each. A file that can seek is
// instead opened through libsndfile's virtual I/O, served from a buffer of
// our own (BufferedFile), so its bytes move a mebibyte at a time whatever the
// encoding. Pipes are not: libsndfile reads them as they stream, through
// their descriptor.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tool {

// A descriptor that can seek, read and written through one buffer of
// `capacity` bytes. The file libsndfile sees starts at the descriptor's
// offset when it was given. Owns the descriptor.
class BufferedFile {
public:
    static constexpr size_t capacity = size_t{1} << 20;
    // A read or write of at least this many bytes bypasses the buffer.
    static constexpr size_t direct = capacity / 4;

    explicit BufferedFile(int fd);
    // Closes the descriptor, leaving its offset after the last byte written;
    // what is still buffered is lost unless flushed.
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Whether a descriptor can be used so: it seeks and does not append (an
    // appending descriptor writes every byte at the end, a header too).
    static bool suits(int fd);

    // The callbacks to give sf_open_virtual with this object.
    static SF_VIRTUAL_IO* io();

    // Writes what is buffered into the file; false where that fails.
    bool flush();
    // The first failure's errno, 0 while there is none.
    int error() const { return m_error; }

private:
    sf_count_t length();
    sf_count_t seek(sf_count_t offset, int whence);
    sf_count_t read(void* data, sf_count_t count);
    sf_count_t write(const void* data, sf_count_t count);
    bool fill(sf_count_t at);  // reads the buffer from file position `at`
    bool failed();             // records errno; false

    int m_fd;
    off_t m_base;                 // the descriptor's offset of file position 0
    sf_count_t m_position = 0;    // libsndfile's position in the file, bytes
    sf_count_t m_end = 0;         // the end of what was written, bytes
    std::vector<char> m_buffer;
    sf_count_t m_start = 0;       // file position of m_buffer[0]
    size_t m_cached = 0;          // bytes of the file read into the buffer
    size_t m_pending = 0;         // bytes written into the buffer, not yet into the file
    int m_error = 0;
};

// An open sound file; closed (and its buffer released) when it goes.
class SoundFile {
public:
    SoundFile() = default;
    SoundFile(SNDFILE* file, std::unique_ptr<BufferedFile> buffer);
    SoundFile(SoundFile&& other) noexcept;
    SoundFile& operator=(SoundFile&&) = delete;
    ~SoundFile();

    SNDFILE* get() const { return m_file; }
    // Closes it, writing out what is buffered; 0, or libsndfile's error code
    // (see failure() for the words).
    int close();
    // Whether an operation has failed: in libsndfile, or in the buffered I/O
    // (a read that fails looks to libsndfile like the end of the file).
    bool failed() const;
    // Why the last operation failed, in words: the system's where the
    // buffered I/O failed, else libsndfile's.
    std::string failure() const;
    std::string failure(int code) const;

private:
    SNDFILE* m_file = nullptr;
    std::unique_ptr<BufferedFile> m_buffer;
};

// Opens descriptor `fd` (owned, closed also on failure) with libsndfile in
// `mode` (SFM_READ, SFM_WRITE), buffered where BufferedFile::suits it and
// through the descriptor otherwise. A null file on failure; sf_strerror(nullptr)
// says why.
SoundFile open_sound(int fd, int mode, SF_INFO& info);

}  // namespace tool

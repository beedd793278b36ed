/*
 * Serves libsndfile from one buffer over a seekable descriptor, or hands it the descriptor itself
 * when seeking or positioned writes won't do. libsndfile's callbacks move a position kept here,
 * and pread and pwrite do the transfers at offsets worked out from it. The buffer holds either
 * bytes read or bytes waiting to be written, not both at once, so reading and measuring flush
 * first and writing drops what was cached. The first error sticks and outranks libsndfile's own
 * when a failure is put into words. A file being written needs close() before it is destroyed,
 * since the destructors do not flush.
 */
#include "sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tool {

namespace {

BufferedFile* self(void* user) { return static_cast<BufferedFile*>(user); }

}  // namespace

BufferedFile::BufferedFile(int fd) : m_fd(fd), m_base(lseek(fd, 0, SEEK_CUR)), m_buffer(capacity) {}

BufferedFile::~BufferedFile()
{
    // pread and pwrite leave the descriptor's own offset alone, so it has to be moved here for
    // whoever shares the descriptor.
    if (m_end > 0)
        lseek(m_fd, m_base + static_cast<off_t>(m_end), SEEK_SET);
    close(m_fd);
}

bool BufferedFile::suits(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return lseek(fd, 0, SEEK_CUR) >= 0 && flags >= 0 && (flags & O_APPEND) == 0;
}

bool BufferedFile::failed()
{
    // Later errors do not replace the first. A pwrite that returns 0 need not set errno, hence EIO
    // when it is zero.
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return false;
}

bool BufferedFile::flush()
{
    const char* data = m_buffer.data();
    size_t left = m_pending;
    off_t at = m_base + static_cast<off_t>(m_start);
    while (left > 0) {
        const ssize_t n = pwrite(m_fd, data, left, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_pending = 0;  // a failed write is not tried again
            return failed();
        }
        data += n;
        left -= static_cast<size_t>(n);
        at += n;
    }
    m_pending = 0;
    // An earlier failure makes this false even with nothing left to write.
    return m_error == 0;
}

bool BufferedFile::fill(sf_count_t at)
{
    m_start = at;
    // Emptied before the read, so a failure cannot leave old bytes filed under the new m_start.
    m_cached = 0;
    for (;;) {
        const ssize_t n = pread(m_fd, m_buffer.data(), m_buffer.size(), m_base + static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed();
        m_cached = static_cast<size_t>(n);
        return true;
    }
}

sf_count_t BufferedFile::length()
{
    // fstat does not see bytes still in the buffer. With m_base at 100 and 1100 bytes on disk, the
    // length is 1000.
    if (m_pending > 0 && !flush())
        return -1;
    struct stat status {};
    if (fstat(m_fd, &status) != 0) {
        failed();
        return -1;
    }
    return std::max<sf_count_t>(status.st_size - m_base, m_end);
}

sf_count_t BufferedFile::seek(sf_count_t offset, int whence)
{
    sf_count_t from = 0;
    if (whence == SEEK_CUR)
        from = m_position;
    else if (whence == SEEK_END && (from = length()) < 0)
        return -1;
    if (from + offset < 0)
        return -1;
    // Only the position changes: pending bytes stay put until write() finds that it no longer
    // follows on from them. A position past the end is accepted.
    m_position = from + offset;
    return m_position;
}

sf_count_t BufferedFile::read(void* data, sf_count_t count)
{
    if (m_pending > 0 && !flush())
        return 0;
    char* to = static_cast<char*>(data);
    sf_count_t done = 0;
    while (done < count) {
        const sf_count_t left = count - done;
        // A request may straddle the buffer's end. With bytes 0 to 1048575 cached, 1000 bytes from
        // 1048000 take 576 here, then the loop refills at 1048576 for the other 424.
        if (m_position >= m_start && m_position < m_start + static_cast<sf_count_t>(m_cached)) {
            const size_t from = static_cast<size_t>(m_position - m_start);
            const size_t n = std::min(m_cached - from, static_cast<size_t>(left));
            std::memcpy(to + done, m_buffer.data() + from, n);
            done += static_cast<sf_count_t>(n);
            m_position += static_cast<sf_count_t>(n);
            continue;
        }
        if (left >= static_cast<sf_count_t>(direct)) {
            // A large read (float samples, which libsndfile need not
            // convert) goes straight where it is wanted.
            const ssize_t n = pread(m_fd, to + done, static_cast<size_t>(left), m_base + static_cast<off_t>(m_position));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed();
            if (n <= 0)
                break;
            done += n;
            m_position += n;
            continue;
        }
        if (!fill(m_position) || m_cached == 0)
            break;  // an error, or the end of the file
    }
    return done;
}

sf_count_t BufferedFile::write(const void* data, sf_count_t count)
{
    m_cached = 0;  // what was read may be written over
    // Pending bytes must be one unbroken run from m_start, so a write after a seek elsewhere, such
    // as back to a header, flushes the run first.
    if (m_pending > 0 && m_position != m_start + static_cast<sf_count_t>(m_pending) && !flush())
        return 0;
    const bool large = static_cast<size_t>(count) >= direct;
    // With 1000000 bytes pending, 100000 more would pass the 1048576 capacity, so the buffer is
    // emptied first. A write below `direct` then fits.
    if (m_pending > 0 && (large || m_pending + static_cast<size_t>(count) > m_buffer.size()) && !flush())
        return 0;
    if (m_pending == 0)
        m_start = m_position;
    const char* from = static_cast<const char*>(data);
    if (large) {
        // Straight into the file, after what was buffered before it.
        off_t at = m_base + static_cast<off_t>(m_position);
        for (sf_count_t left = count; left > 0;) {
            const ssize_t n = pwrite(m_fd, from, static_cast<size_t>(left), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed();
                return 0;
            }
            from += n;
            left -= n;
            at += n;
        }
    } else {
        std::memcpy(m_buffer.data() + m_pending, from, static_cast<size_t>(count));
        m_pending += static_cast<size_t>(count);
    }
    m_position += count;
    m_end = std::max(m_end, m_position);
    // Once any operation has failed, writes report 0, so libsndfile sees the error too.
    return m_error == 0 ? count : 0;
}

SF_VIRTUAL_IO* BufferedFile::io()
{
    // One table serves every file; the object comes in through `user`.
    static SF_VIRTUAL_IO calls{
        [](void* user) { return self(user)->length(); },
        [](sf_count_t offset, int whence, void* user) { return self(user)->seek(offset, whence); },
        [](void* data, sf_count_t count, void* user) { return self(user)->read(data, count); },
        [](const void* data, sf_count_t count, void* user) { return self(user)->write(data, count); },
        [](void* user) { return self(user)->m_position; },
    };
    return &calls;
}

SoundFile::SoundFile(SNDFILE* file, std::unique_ptr<BufferedFile> buffer) : m_file(file), m_buffer(std::move(buffer)) {}

SoundFile::SoundFile(SoundFile&& other) noexcept : m_file(other.m_file), m_buffer(std::move(other.m_buffer))
{
    // Otherwise both objects would close the same handle.
    other.m_file = nullptr;
}

SoundFile::~SoundFile()
{
    if (m_file != nullptr)
        sf_close(m_file);
}

int SoundFile::close()
{
    // Closing may still write through the callbacks, for instance to update the header, so the
    // flush comes after it. The buffer outlives the handle, which keeps its errno for
    // failure(code).
    int code = sf_close(m_file);
    m_file = nullptr;
    if (m_buffer != nullptr && !m_buffer->flush() && code == 0)
        code = SF_ERR_SYSTEM;
    return code;
}

bool SoundFile::failed() const
{
    return sf_error(m_file) != SF_ERR_NO_ERROR || (m_buffer != nullptr && m_buffer->error() != 0);
}

std::string SoundFile::failure() const
{
    if (m_buffer != nullptr && m_buffer->error() != 0)
        return std::strerror(m_buffer->error());
    return sf_strerror(m_file);
}

std::string SoundFile::failure(int code) const
{
    if (m_buffer != nullptr && m_buffer->error() != 0)
        return std::strerror(m_buffer->error());
    return sf_error_number(code);
}

SoundFile open_sound(int fd, int mode, SF_INFO& info)
{
    if (!BufferedFile::suits(fd))
        return SoundFile(sf_open_fd(fd, mode, &info, SF_TRUE), nullptr);
    auto buffer = std::make_unique<BufferedFile>(fd);
    // libsndfile keeps this raw pointer. The object is on the heap, so moving the SoundFile does
    // not change its address.
    SNDFILE* file = sf_open_virtual(BufferedFile::io(), mode, &info, buffer.get());
    if (file == nullptr)
        return SoundFile();  // the buffer closes the descriptor
    return SoundFile(file, std::move(buffer));
}

}  // namespace tool

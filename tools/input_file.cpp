#include "input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_header.h"
#include "messages.h"
#include "output_file.h"
#include "settings.h"

namespace tool {

namespace {

std::string reason() { return std::string(" (") + std::strerror(errno) + ")"; }

// The first `size` bytes waiting in pipe `fd` (fewer at the end of the
// input), left there for libsndfile to read: tee(2) copies them into a pipe
// of our own without consuming them. False where it cannot look.
bool peek_pipe(int fd, size_t size, std::string& head)
{
    int copy[2];
    if (pipe(copy) != 0)
        return false;
    bool looked = true;
    for (;;) {
        const ssize_t n = tee(fd, copy[1], size, 0);  // waits for the first bytes
        if (n < 0 && errno == EINTR)
            continue;
        looked = n >= 0;
        if (n <= 0)
            break;
        head.resize(static_cast<size_t>(n));
        for (size_t got = 0; got < head.size();) {
            const ssize_t r = read(copy[0], &head[got], head.size() - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        if (head.size() >= size)
            break;
        // Fewer bytes than asked are waiting: wait for more, unless every
        // writer has gone and these are all there is.
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLHUP) != 0)
            break;
        usleep(10000);
    }
    close(copy[0]);
    close(copy[1]);
    return looked;
}

// The same for a socket, which can be read without consuming.
std::string peek_socket(int fd, size_t size)
{
    std::string head(size, '\0');
    ssize_t n;
    do
        n = recv(fd, head.data(), size, MSG_PEEK | MSG_WAITALL);
    while (n < 0 && errno == EINTR);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return head;
}

// Whether a file starting with `head` is one libsndfile reads as it streams:
// WAV (RIFF, RIFX), AIFF (FORM), AU (.snd either way round), Ogg, and MPEG
// audio (an ID3 tag or a frame's sync bits).
bool streams(const std::string& head)
{
    if (head.size() < 4)
        return true;  // too short to be anything: libsndfile says what it is not
    for (const char* magic : {"RIFF", "RIFX", "FORM", ".snd", "dns.", "OggS"}) {
        if (head.compare(0, 4, magic) == 0)
            return true;
    }
    const auto byte = [&head](size_t i) { return static_cast<unsigned char>(head[i]); };
    return head.compare(0, 3, "ID3") == 0 || (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0);
}

// "FLAC" for a note, by the file's first bytes; "" for one we cannot name.
std::string format_named_by(const std::string& head)
{
    struct Magic {
        const char* bytes;
        const char* name;
    };
    for (const Magic& m : {Magic{"fLaC", "FLAC"}, Magic{"caff", "CAF"}, Magic{"RF64", "RF64"}, Magic{"riff", "W64"}}) {
        if (head.compare(0, 4, m.bytes) == 0)
            return m.name;
    }
    return "";
}

// The header of an input that can seek, which starts at byte `start` of
// `fd`; read in place, so what libsndfile reads is left where it was.
DeclaredHeader header_at(int fd, off_t start)
{
    return read_declared_header([fd, start](uint64_t offset, size_t size, std::string& bytes) {
        bytes.assign(size, '\0');
        for (size_t got = 0; got < size;) {
            const ssize_t n = pread(fd, &bytes[got], size - got, start + static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    });
}

// The header of a pipe or socket, looked at without consuming it. No more
// than its first 4096 bytes: a pipe holds at least that much, and asking for
// more than it holds would wait for ever, its writer waiting for room. A
// header's fields come before the audio, which libsndfile waits for anyway.
DeclaredHeader header_in_stream(int fd, bool socket)
{
    constexpr uint64_t most = 4096;
    std::string head;  // the first bytes, as far as looked at yet
    return read_declared_header([&](uint64_t offset, size_t size, std::string& bytes) {
        const uint64_t end = offset + size;
        if (end > most)
            return false;
        if (head.size() < end) {
            head.clear();
            if (socket)
                head = peek_socket(fd, static_cast<size_t>(end));
            else if (!peek_pipe(fd, static_cast<size_t>(end), head))
                return false;
        }
        if (head.size() < end)
            return false;
        bytes = head.substr(static_cast<size_t>(offset), size);
        return true;
    });
}

// "IN: a sample rate from 100 to 1000000 Hz (...), got R Hz" where the
// module does not design for `rate`.
void refuse_rate_outside_range(const std::string& name, double rate)
{
    if (!designs_for_rate(rate))
        throw Failure(name + ": " + sample_rate_range() + ", got " + hertz_text(rate) + " Hz");
}

// Where temporary files go: $TMPDIR, else /tmp.
std::string temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Copies everything left in `from` into a new temporary file and returns it,
// positioned at its start. The file is unlinked as soon as it exists (with
// the interrupting signals held until then), so only the descriptor holds
// it and the system removes it when that closes, also if the tool is killed.
int spool(int from, const std::string& name)
{
    const std::string where = temporary_folder();
    std::string pattern = where + "/veltrane-input.XXXXXX";
    int fd;
    {
        sigset_t held, before;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before);
        fd = mkstemp(pattern.data());
        const int made = errno;
        if (fd >= 0)
            unlink(pattern.c_str());
        sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = made;
    }
    if (fd < 0)
        throw Failure("cannot make a temporary file in " + where + " to read " + name + " from" + reason());
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = read(from, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0 || !write_all(fd, chunk.data(), static_cast<size_t>(n))) {
            const std::string why = n < 0 ? "cannot read " + name : "cannot copy " + name + " into " + where;
            const std::string error = reason();
            close(fd);
            throw Failure(why + error);
        }
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        const std::string error = reason();
        close(fd);
        throw Failure("cannot read back " + name + " from " + where + error);
    }
    return fd;
}

// Where the header gave no count of frames: for an input that can seek, the
// count libsndfile gives (a FLAC's, from its stream info, say). Not through a
// pipe, where that count is the header's word, which may be a writer's
// "unknown" that this file does not read.
void count_frames(const SF_INFO& info, bool seeks, DeclaredHeader& header)
{
    if (!header.has_frames && seeks && info.frames >= 0 && info.frames != SF_COUNT_MAX) {
        header.has_frames = true;
        header.frames = info.frames;
    }
}

}  // namespace

SoundFile open_input(const std::string& input, SF_INFO& info, DeclaredHeader& header)
{
    header = DeclaredHeader{};
    const bool from_stdin = input == "-";
    const std::string name = from_stdin ? "standard input" : input;
    struct stat status {};
    int fd = STDIN_FILENO;
    if (from_stdin) {
        if (isatty(STDIN_FILENO) == 1)
            throw Failure("standard input is a terminal: pipe audio into veltrane, or name IN");
        if (fstat(STDIN_FILENO, &status) != 0)
            throw Failure("cannot read " + name + reason());
    } else {
        if (stat(input.c_str(), &status) != 0)
            throw Failure("input file not found: " + input);
        if (S_ISDIR(status.st_mode))
            throw Failure("input is a folder, not an audio file: " + input);
        if (S_ISREG(status.st_mode)) {
            const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw Failure("cannot read audio file: " + name + reason());
            header = header_at(fd, 0);
            SoundFile file = open_sound(fd, SFM_READ, info);
            if (file.get() == nullptr) {
                // libsndfile refuses a rate past an int's: say the rate instead.
                if (header.has_rate)
                    refuse_rate_outside_range(name, header.rate);
                throw Failure("cannot read audio file: " + name + " (" + sf_strerror(nullptr) + ")");
            }
            count_frames(info, true, header);
            return file;
        }
        // A FIFO, a socket or a device: read as standard input is.
        fd = open(input.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            throw Failure("cannot read " + name + reason());
    }
    const bool own = fd != STDIN_FILENO;

    // Whatever can seek (a file redirected into standard input) libsndfile
    // reads as it is; a pipe or socket only if its format streams.
    const bool streamed = lseek(fd, 0, SEEK_CUR) < 0;
    bool spooled = false;
    if (streamed) {
        std::string head;
        const bool looked = S_ISFIFO(status.st_mode) && peek_pipe(fd, 4, head);
        if (S_ISSOCK(status.st_mode))
            head = peek_socket(fd, 4);
        if (looked && head.empty()) {
            if (own)
                close(fd);
            throw Failure(name + " is empty: no audio came through it");
        }
        if (!head.empty() && !streams(head)) {
            const std::string format = format_named_by(head);
            note(name + (format.empty() ? " is in a format libsndfile may not read as it streams"
                                        : " is " + format + ", which libsndfile reads only from a file") +
                 ": copying it into a temporary file in " + temporary_folder() + " first");
            int copy = -1;
            try {
                copy = spool(fd, name);
            } catch (const Failure&) {
                if (own)
                    close(fd);
                throw;
            }
            if (own)
                close(fd);
            fd = copy;
            spooled = true;
        }
    }
    const bool seeks = !streamed || spooled;
    if (seeks)
        header = header_at(fd, lseek(fd, 0, SEEK_CUR));
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        header = header_in_stream(fd, S_ISSOCK(status.st_mode));
    // libsndfile closes a descriptor it was given to close also when it fails.
    SoundFile file(sf_open_fd(fd, SFM_READ, &info, fd != STDIN_FILENO ? SF_TRUE : SF_FALSE), nullptr);
    if (file.get() == nullptr && header.has_rate)
        refuse_rate_outside_range(name, header.rate);
    if (file.get() == nullptr)
        throw Failure("cannot read audio file: " + name + " (" + sf_strerror(nullptr) + ")" +
                      (streamed && !spooled
                           ? "; through a pipe libsndfile reads some encodings of this format only from a file: "
                             "name the file instead"
                           : ""));
    count_frames(info, seeks, header);
    return file;
}

int io_piece_frames(int block, int channels)
{
    constexpr long long frames = 1 << 16, most_samples = 1 << 20;
    const long long fit = std::min(frames, most_samples / std::max(channels, 1));
    return static_cast<int>(std::max<long long>(1, fit / block) * block);
}

void check_input_rate(const std::string& name, const SF_INFO& info, const DeclaredHeader& header)
{
    const double rate = header.has_rate ? header.rate : static_cast<double>(info.samplerate);
    if (!(rate > 0.0) || info.channels <= 0)
        throw Failure("audio file has no sample rate or no channels: " + name);
    refuse_rate_outside_range(name, rate);  // the module would design it as 44100 Hz
    if (rate != std::floor(rate))
        throw Failure(name + ": a sample rate of a whole number of hertz (libsndfile would read this one as " +
                      std::to_string(info.samplerate) + " Hz, and the output would say " +
                      std::to_string(info.samplerate) + " Hz), got " + hertz_text(rate) + " Hz");
}

}  // namespace tool

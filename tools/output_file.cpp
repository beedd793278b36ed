#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interrupt.h"
#include "settings.h"

namespace tool {

namespace {

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path after every symbolic link along the last component, also when the
// last link points to a file that does not exist yet.
std::string final_path(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            return path;
        const std::string to(link.data(), static_cast<size_t>(n));
        path = to[0] == '/' ? to : folder_of(path) + to;
    }
    throw Failure("too many symbolic links: " + path);
}

std::string reason() { return std::string(" (") + std::strerror(errno) + ")"; }

bool seekable(int fd) { return lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

namespace {

// Blocks the interrupting signals for a short stretch (a rename, a copy's
// bookkeeping), so that the handler never sees it half done.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &m_before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }

private:
    sigset_t m_before;
};

}  // namespace

void refuse_existing(const std::string& target, bool overwrite)
{
    if (target == "-")
        return;
    struct stat info {};
    if (stat(target.c_str(), &info) != 0)  // follows every link
        return;
    if (S_ISDIR(info.st_mode))
        throw Failure("output path is a folder: " + target);
    if (!S_ISREG(info.st_mode))
        return;  // written into, nothing stored is lost
    if (!overwrite)
        throw Failure("output file exists: " + target + " (use --force to overwrite it)");
    // Root may write anything; a file nobody may write says "keep me" all the same.
    if (access(target.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0)
        throw Failure("output file is read-only, not replaced: " + target);
}

OutputFile::OutputFile(const std::string& target, bool overwrite) : m_target(target)
{
    if (target.empty())
        throw Failure("no output file named");
    refuse_existing(target, overwrite);

    if (target == "-") {
        if (isatty(STDOUT_FILENO) == 1)
            throw Failure("standard output is a terminal: redirect it to a file or a program, or name OUT");
        m_path = target;
        m_destination = STDOUT_FILENO;
    } else {
        struct stat info {};
        if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            // Opened by its own name, which also reaches what links such as
            // /dev/stdout stand for. A FIFO waits here for its reader, as it
            // would for any writer.
            m_path = target;
            m_destination = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (m_destination < 0)
                throw Failure("cannot write output file: " + target + reason());
            m_close_destination = true;
        }
    }

    if (m_destination >= 0) {
        if (seekable(m_destination)) {
            m_mode = Mode::direct;
            m_fd = m_close_destination ? m_destination : dup(m_destination);
            m_destination = -1;
            m_close_destination = false;
            if (m_fd < 0)
                throw Failure("cannot write output file: " + target + reason());
            m_slot = remember_output(target, "", false);
            return;
        }
        m_mode = Mode::spool;
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/veltrane.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        m_fd = mkstemp(name.data());
        if (m_fd < 0)
            throw Failure("cannot make a temporary file in " + pattern.substr(0, pattern.rfind('/')) + reason());
        unlink(name.data());  // anonymous from now on: nothing to clean up
        m_slot = remember_output(target, "", true);
        return;
    }

    m_mode = Mode::replace;
    m_path = final_path(target);  // the file itself, new or old, in its own folder
    const size_t slash = m_path.rfind('/');
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    std::string pattern = folder_of(m_path) + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    {
        SignalsHeld held;  // no temporary file exists unremembered
        m_fd = mkstemp(buffer.data());
        if (m_fd < 0)
            throw Failure("cannot write output file: " + target + reason());
        m_temporary = buffer.data();
        m_slot = remember_output(target, m_temporary, true);
    }
    struct stat old {};
    if (stat(m_path.c_str(), &old) == 0) {
        // The replacement keeps the owner and mode of the file it replaces
        // (the owner where we may set it: root may, others only their groups).
        if (fchown(m_fd, old.st_uid, old.st_gid) != 0)
            (void)!fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);  // best effort: the group alone
        fchmod(m_fd, old.st_mode & 07777);  // after the owner, which may clear set-id bits
    } else {
        // mkstemp makes the file private; give it the permissions a new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(m_fd, 0666 & ~mask);
    }
}

OutputFile::~OutputFile()
{
    SignalsHeld held;
    if (m_fd >= 0)
        close(m_fd);
    if (m_close_destination && m_destination >= 0)
        close(m_destination);
    if (!m_committed && !m_temporary.empty())
        unlink(m_temporary.c_str());
    forget_output(m_slot);
}

int OutputFile::take_descriptor()
{
    const int fd = dup(m_fd);
    if (fd < 0)
        throw Failure("cannot write output file: " + m_target + reason());
    if (m_mode != Mode::direct)
        lseek(fd, 0, SEEK_SET);
    return fd;
}

void OutputFile::commit()
{
    const std::string failed = "cannot write output file: " + m_target;
    switch (m_mode) {
    case Mode::replace: {
        const int fd = m_fd;
        m_fd = -1;
        if (close(fd) != 0)
            throw Failure(failed + reason());
        SignalsHeld held;
        if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0)
            throw Failure(failed + reason());
        m_committed = true;
        forget_output(m_slot);
        m_slot = -1;
        break;
    }
    case Mode::direct:
        m_committed = true;
        break;
    case Mode::spool: {
        {
            SignalsHeld held;
            forget_output(m_slot);
            m_slot = remember_output(m_target, "", false);
        }
        if (lseek(m_fd, 0, SEEK_SET) != 0)
            throw Failure(failed + reason());
        std::vector<char> chunk(1 << 16);
        for (;;) {
            const ssize_t n = read(m_fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Failure(failed + reason());
            if (n == 0)
                break;
            if (!write_all(m_destination, chunk.data(), static_cast<size_t>(n)))
                throw Failure(failed + reason());
        }
        m_committed = true;
        break;
    }
    }
}

}  // namespace tool

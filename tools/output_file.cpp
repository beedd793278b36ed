#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <vector>

#include "settings.h"

namespace tool {

namespace {

// The temporary files alive now, for the signal handler. A command has at most
// a couple of outputs at a time.
constexpr int max_pending = 4;
char pending[max_pending][4096];

void remove_pending_and_exit(int signal_number)
{
    for (auto& path : pending) {
        if (path[0] != '\0')
            unlink(path);  // async-signal-safe
    }
    _exit(128 + signal_number);
}

void remember(const std::string& path)
{
    static bool handlers = false;
    if (!handlers) {
        std::signal(SIGINT, remove_pending_and_exit);
        std::signal(SIGTERM, remove_pending_and_exit);
        handlers = true;
    }
    for (auto& slot : pending) {
        if (slot[0] == '\0' && path.size() < sizeof slot) {
            std::memcpy(slot, path.c_str(), path.size() + 1);
            return;
        }
    }
}

void forget(const std::string& path)
{
    for (auto& slot : pending) {
        if (path == slot)
            slot[0] = '\0';
    }
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

void refuse_existing(const std::string& target, bool overwrite)
{
    struct stat info {};
    if (!overwrite && stat(target.c_str(), &info) == 0)
        throw Failure("output file exists: " + target + " (use --force to overwrite it)");
}

OutputFile::OutputFile(const std::string& target, bool overwrite) : m_target(target)
{
    if (target.empty())
        throw Failure("no output file named");
    refuse_existing(target, overwrite);
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw Failure("output path is a folder: " + target);

    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder_of(target) + "." + name + ".XXXXXX";
    if (slash == std::string::npos)
        pattern = "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_fd = mkstemp(buffer.data());
    if (m_fd < 0)
        throw Failure("cannot write output file: " + target + " (" + std::strerror(errno) + ")");
    m_temporary = buffer.data();
    remember(m_temporary);
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(m_fd, 0666 & ~mask);
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        close(m_fd);
    if (!m_committed && !m_temporary.empty()) {
        unlink(m_temporary.c_str());
        forget(m_temporary);
    }
}

void OutputFile::commit()
{
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (close(fd) != 0)
            throw Failure("cannot write output file: " + m_target + " (" + std::strerror(errno) + ")");
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw Failure("cannot write output file: " + m_target + " (" + std::strerror(errno) + ")");
    forget(m_temporary);
    m_committed = true;
}

}  // namespace tool

/*
 * Runs a program as a child process and gathers its standard output, standard error and exit code.
 * start builds the argument and environment lists, sets up the descriptors and signal state, and
 * spawns the child, handing back its pid and the test's ends of the pipes. finish then feeds input
 * and drains both outputs in one poll loop, closes what is left and reaps the child. A failed
 * start shows as pid -1, which finish turns into an Outcome with exit code -1. The run_tool
 * functions pair the two calls for the common cases.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace cli_test {

Running start(const Launch& launch)
{
    std::vector<std::string> args = launch.args;
    args.insert(args.begin(), launch.program);
    // These pointers refer into the strings of `args`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        // A variable the launch sets replaces the test's own (getenv finds the first).
        const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
        bool replaced = false;
        // `name` keeps its '=', so setting "PATH=x" drops an inherited "PATH=/bin" but not
        // "PATHEXT=y".
        for (const std::string& set : launch.environment)
            replaced = replaced || set.rfind(name, 0) == 0;
        if (!replaced)
            environment.emplace_back(*e);
    }
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        return {};
    // openpty gives master then slave, matching a pipe's read and write ends, so the code below
    // treats both alike.
    if (launch.terminal) {
        if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0)
            return {};
    } else if (pipe(err_pipe) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // If the child kept the write end of its own input, it would never read end of file there.
    for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // The child starts with the default signal actions, whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, and finish leaves SIGPIPE ignored in this process,
    // so later children would inherit that.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The child inherits the file-size limit; the test's own is put back at once
    // (the soft limit only: the hard one stays, so it may be raised again).
    rlimit own{};
    getrlimit(RLIMIT_FSIZE, &own);
    if (launch.file_size_limit > 0) {
        rlimit limited = own;
        limited.rlim_cur = static_cast<rlim_t>(launch.file_size_limit);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    Running running;
    // The program is taken as a path, with no PATH search; the result is an error number, not -1
    // with errno.
    const int failed = posix_spawn(&running.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (launch.file_size_limit > 0)
        setrlimit(RLIMIT_FSIZE, &own);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the test held these write ends, the reads in finish would not see end of file after
    // the child exits.
    for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]})
        close(fd);
    running.input = in_pipe[1];
    running.out = out_pipe[0];
    running.err = err_pipe[0];
    if (failed != 0) {
        for (int fd : {running.input, running.out, running.err})
            close(fd);
        return {};
    }
    return running;
}

Outcome finish(Running& running, const std::string& input, const std::string& err_so_far)
{
    Outcome outcome;
    outcome.err = err_so_far;
    if (running.pid < 0)
        return outcome;
    // Feeds the input while reading both outputs, so that no pipe fills up.
    size_t written = 0;
    pollfd fds[3] = {{running.out, POLLIN, 0}, {running.err, POLLIN, 0}, {running.input, POLLOUT, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    // Closing at once gives the child an immediate end of file; poll skips entries whose
    // descriptor is negative.
    if (input.empty()) {
        close(running.input);
        fds[2].fd = -1;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading early
    int open_outputs = 2;
    while (open_outputs > 0) {
        // The 20 seconds (20000 ms) count from the last event, not from the start of the run.
        if (poll(fds, 3, 20000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN, because a hang-up must reach read for the end to
            // be noticed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);  // a terminal reads EIO once the child has gone
                fds[i].fd = -1;
                --open_outputs;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // The close after the last byte is the child's end of input; a failed write, such as
            // EPIPE, also ends feeding while reading goes on.
            if (n <= 0 || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    waitpid(running.pid, &status, 0);
    // An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // With pid back at -1, a second finish on the same object returns early instead of touching
    // closed descriptors.
    running = Running{};
    return outcome;
}

Outcome run_tool(const std::vector<std::string>& args)
{
    Running running = start({args});
    return finish(running);
}

Outcome run_tool_with_input(const std::vector<std::string>& args, const std::string& input)
{
    Running running = start({args});
    return finish(running, input);
}

Outcome run_tool_on_terminal(const std::vector<std::string>& args)
{
    Launch launch{args};
    launch.terminal = true;
    Running running = start(launch);
    return finish(running);
}

}  // namespace cli_test

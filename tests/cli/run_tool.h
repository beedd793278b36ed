// run_tool.h - runs the built veltrane executable (or an installed copy) and
// collects what it says.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace cli_test {

struct Outcome {
    int exit_code = -1;  // 128 + the signal when a signal ended it
    std::string out;     // standard output
    std::string err;     // standard error (what the terminal showed, on a terminal)
};

struct Launch {
    Launch(std::vector<std::string> arguments = {}) : args(std::move(arguments)) {}
    std::vector<std::string> args;
    std::string program = VELTRANE_TOOL;
    std::vector<std::string> environment;  // "NAME=value", added to the test's own (replacing NAME there)
    bool terminal = false;                 // standard error on a pseudo-terminal
    long long file_size_limit = 0;         // bytes it may write into a file, as ulimit -f sets; 0: no limit
};

// A veltrane still running, with its standard input on a pipe the test holds.
struct Running {
    pid_t pid = -1;
    int input = -1;  // write end of its standard input
    int out = -1;    // read end of its standard output
    int err = -1;    // read end of its standard error (or the terminal's master)
};

Running start(const Launch& launch);
// Writes `input` to its standard input, closes it, and collects everything
// until it has ended. `err_so_far` is what was already read from its error side.
Outcome finish(Running& running, const std::string& input = "", const std::string& err_so_far = "");

// Runs veltrane with `args`; stdout and stderr go to pipes (not terminals),
// standard input is empty.
Outcome run_tool(const std::vector<std::string>& args);
// The same with `input` on its standard input.
Outcome run_tool_with_input(const std::vector<std::string>& args, const std::string& input);

// Runs veltrane with its standard error on a pseudo-terminal; `err` is what
// the terminal showed.
Outcome run_tool_on_terminal(const std::vector<std::string>& args);

}  // namespace cli_test

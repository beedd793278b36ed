// run_tool.h - runs the built veltrane executable and collects what it says.
#pragma once

#include <string>
#include <vector>

namespace cli_test {

struct Outcome {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs veltrane with `args`; stdout and stderr go to pipes (not terminals).
Outcome run_tool(const std::vector<std::string>& args);

// Runs veltrane with its standard error on a pseudo-terminal; `err` is what
// the terminal showed.
Outcome run_tool_on_terminal(const std::vector<std::string>& args);

}  // namespace cli_test

// The module file's dynamic symbol table, read with nm as a host's loader sees
// it: `main` and `main_channels` (the N-channel instance's entry of the native
// files) are the only functions the file defines for others to call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lines of `nm -D --defined-only` on the module file.
std::vector<std::string> defined_dynamic_symbols(std::string& error)
{
    // The single quotes keep a path with spaces as one shell word.
    const std::string command =
        std::string("'") + VELTRANE_NM + "' -D --defined-only '" + VELTRANE_MODULE_FILE + "'";
    // The deleter closes the pipe if an exception leaves the function early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::vector<std::string> lines;
    if (!pipe) {
        error = "cannot run " + command;
        return lines;
    }
    char buffer[512];
    // Each entry keeps its line feed, so the failure message can join them as they are.
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        lines.emplace_back(buffer);
    // release() gives up ownership first, or the deleter would close the stream a second time. The
    // status is also where a failed nm shows, since popen succeeds once the shell starts.
    const int status = pclose(pipe.release());
    if (status != 0)
        error = command + " failed with status " + std::to_string(status);
    return lines;
}

TEST(Exports, MainAndMainChannelsAreTheOnlyDefinedFunctions)
{
    std::string error;
    const std::vector<std::string> lines = defined_dynamic_symbols(error);
    ASSERT_TRUE(error.empty()) << error;

    std::vector<std::string> functions;
    for (const std::string& line : lines) {
        // "<address> <type> <name>[@version]"
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name))
            continue;
        const bool function = type == "T" || type == "t" || type == "W" || type == "w" ||
                              type == "i" || type == "I";
        if (function)
            functions.push_back(name.substr(0, name.find('@')));
    }
    std::sort(functions.begin(), functions.end());
    EXPECT_EQ(functions, (std::vector<std::string>{"main", "main_channels"})) << "nm output:\n"
                                                           << [&] {
                                                                  std::string all;
                                                                  for (const auto& l : lines)
                                                                      all += l;
                                                                  return all;
                                                              }();
}

}  // namespace

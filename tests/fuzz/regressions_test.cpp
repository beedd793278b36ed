// Replays every seed and every saved finding of the two fuzz targets through
// the same interpreters the fuzzers run, in the ordinary test suite: a fault
// once found stays found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actions.h"

namespace {

namespace fs = std::filesystem;

struct Replay {
    std::string target;  // "host" or "design"
    fs::path file;
};

// Files of corpus/<target> and regressions/<target>, sorted for a stable order.
std::vector<Replay> replays(const std::string& target)
{
    std::vector<Replay> found;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(VELTRANE_FUZZ_DIR) / folder / target;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                found.push_back({target, entry.path()});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Replay& a, const Replay& b) { return a.file < b.file; });
    return found;
}

void PrintTo(const Replay& replay, std::ostream* os) { *os << replay.file.string(); }

std::string test_name(const testing::TestParamInfo<Replay>& info)
{
    std::string name = info.param.file.parent_path().parent_path().filename().string() + "_" +
                       info.param.file.filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class FuzzReplay : public testing::TestWithParam<Replay> {};

TEST_P(FuzzReplay, RunsCleanThroughTheInterpreter)
{
    std::ifstream stream(GetParam().file, std::ios::binary);
    ASSERT_TRUE(stream) << GetParam().file;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                     std::istreambuf_iterator<char>());
    const std::string failure =
        GetParam().target == "host"
            ? veltrane_fuzz::run_host_actions(bytes.data(), bytes.size())
            : veltrane_fuzz::run_design_actions(bytes.data(), bytes.size());
    EXPECT_EQ(failure, "") << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Host, FuzzReplay, testing::ValuesIn(replays("host")), test_name);
INSTANTIATE_TEST_SUITE_P(Design, FuzzReplay, testing::ValuesIn(replays("design")), test_name);

}  // namespace

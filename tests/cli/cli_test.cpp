// The veltrane tool as a person uses it: its error paths, a render checked
// sample for sample against our host driving the module file directly, a
// response checked against the exact cookbook, the info page and progress.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module_file.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Outcome;
using cli_test::run_tool;

constexpr double pi = 3.14159265358979323846;

// A fresh folder per test, removed afterwards.
class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/veltrane_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string m_dir;
};

// Deterministic noise in [-0.5, 0.5).
std::vector<float> noise(size_t samples)
{
    std::vector<float> out(samples);
    uint32_t state = 12345u;
    for (float& x : out) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return out;
}

void write_float_wav(const std::string& file, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(out);
}

std::vector<float> read_audio(const std::string& file, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
    if (in == nullptr)
        return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    return samples;
}

std::string slurp(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t lines(const std::string& text)
{
    size_t count = 0;
    for (char ch : text)
        count += ch == '\n';
    return count;
}

// ---------------------------------------------------------------------------
// Errors: one line naming the problem and the value, a non-zero exit, and no
// file left behind in the output folder.

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // {in}, {out}, {junk}, {dir} are replaced
    int exit_code;
    std::vector<std::string> says;  // the line contains each of these
};

const ErrorCase error_cases[] = {
    {"MissingInput", {"render", "{dir}/missing.wav", "{out}"}, 1, {"not found", "missing.wav"}},
    {"InputNotAudio", {"render", "{junk}", "{out}"}, 1, {"cannot read audio file", "junk.wav"}},
    {"InputIsAFolder", {"render", "{dir}", "{out}"}, 1, {"folder", "{dir}"}},
    {"UnknownType", {"render", "{in}", "{out}", "--type", "Bandstopper"}, 2, {"--type", "'Bandstopper'"}},
    {"UnknownMode", {"render", "{in}", "{out}", "--mode", "kelvin"}, 2, {"--mode", "'kelvin'"}},
    {"UnknownQuality", {"render", "{in}", "{out}", "--quality", "best"}, 2, {"--quality", "'best'"}},
    {"FrequencyNotANumber", {"render", "{in}", "{out}", "--freq", "1k"}, 2, {"--freq", "'1k'"}},
    {"GainNotFinite", {"render", "{in}", "{out}", "--gain", "inf"}, 2, {"--gain", "'inf'"}},
    {"SweepEndNotANumber", {"render", "{in}", "{out}", "--bandwidth", "1:x"}, 2, {"--bandwidth", "'x'"}},
    {"BlockZero", {"render", "{in}", "{out}", "--block", "0"}, 2, {"--block", "at least 1", "0"}},
    {"BlockNotWhole", {"render", "{in}", "{out}", "--block", "12.5"}, 2, {"--block", "'12.5'"}},
    {"NegativeHertzSweep", {"render", "{in}", "{out}", "--freq=-100:1000"}, 2, {"--freq", "'-100:1000'"}},
    {"ZeroHertzSweep", {"render", "{in}", "{out}", "--freq", "0:1000"}, 2, {"--freq", "'0:1000'"}},
    {"OutputFolderMissing", {"render", "{in}", "{dir}/no/such/out.wav"}, 1, {"cannot write", "no/such/out.wav"}},
    {"OutputIsAFolder", {"render", "{in}", "{dir}/", "--force"}, 1, {"folder", "{dir}"}},
    {"UnknownFormat", {"render", "{in}", "{out}", "--format", "mp3"}, 2, {"--format", "'mp3'"}},
    {"ModuleNotAModule", {"--module", "{junk}", "render", "{in}", "{out}"}, 1, {"not a module file", "junk.wav"}},
    {"ModuleMissing", {"--module", "{dir}/none.so", "info"}, 1, {"module file", "none.so"}},
    {"UnknownOption", {"render", "{in}", "{out}", "--bogus"}, 2, {"--bogus"}},
    {"ResponseOfASweep", {"response", "--freq", "100:200", "--csv", "{dir}/r.csv"}, 2, {"sweep"}},
    {"ResponseWithoutCsv", {"response", "--type", "LP"}, 2, {"--csv"}},
    {"ResponseRateZero", {"response", "--rate", "0", "--csv", "{dir}/r.csv"}, 2, {"--rate", "0"}},
};

std::string replaced(std::string text, const std::map<std::string, std::string>& names)
{
    for (const auto& [key, value] : names) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

TEST_F(Cli, EveryMistakeGetsOneLineAnExitStatusAndLeavesNoFile)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    std::ofstream(path("junk.wav")) << "not audio\n";
    const std::map<std::string, std::string> names{
        {"{in}", path("in.wav")}, {"{out}", path("out.wav")}, {"{junk}", path("junk.wav")}, {"{dir}", m_dir}};
    const std::set<std::string> before = files();

    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(replaced(arg, names));
        const Outcome o = run_tool(args);
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        EXPECT_EQ(lines(o.err), 1u) << o.err;
        EXPECT_EQ(o.err.rfind("veltrane: ", 0), 0u) << o.err;
        for (const std::string& word : c.says)
            EXPECT_NE(o.err.find(replaced(word, names)), std::string::npos) << "missing '" << word << "' in " << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(files(), before) << "a file was left behind";
    }
}

TEST_F(Cli, ExistingOutputIsKeptUnlessForced)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    for (const char* name : {"out.wav", "r.csv"})
        std::ofstream(path(name)) << "keep me";
    const std::set<std::string> before = files();

    const Outcome render = run_tool({"render", path("in.wav"), path("out.wav")});
    EXPECT_EQ(render.exit_code, 1);
    EXPECT_NE(render.err.find("exists: " + path("out.wav")), std::string::npos) << render.err;
    const Outcome response = run_tool({"response", "--csv", path("r.csv")});
    EXPECT_EQ(response.exit_code, 1);
    EXPECT_NE(response.err.find("exists: " + path("r.csv")), std::string::npos) << response.err;
    EXPECT_EQ(slurp(path("out.wav")), "keep me");
    EXPECT_EQ(slurp(path("r.csv")), "keep me");
    EXPECT_EQ(files(), before);

    ASSERT_EQ(run_tool({"render", path("in.wav"), path("out.wav"), "--force"}).exit_code, 0);
    SF_INFO info;
    EXPECT_EQ(read_audio(path("out.wav"), info).size(), 1000u);
    EXPECT_EQ(files(), before);
}

// ---------------------------------------------------------------------------
// A render is what a host gets from the module file for the same settings.

struct RenderCase {
    const char* name;
    int channels;
    int filter_type, input_mode, quality, block;
    std::map<int, std::string> controls;  // pin -> "V" or "FROM:TO"; others: the pin's default
    std::vector<std::string> args;
};

const RenderCase render_cases[] = {
    {"FastEqPeakSweptInHertz", 2, 4, 0, 1, 100,
     {{1, "200:5000"}, {2, "1"}, {3, "-6:6"}},
     {"--type", "eq peak", "--quality", "Fast Modulation", "--freq", "200:5000", "--bandwidth", "1",
      "--gain=-6:6", "--block", "100"}},
    {"EconomyVoltsLowPassSweptInVolts", 1, 0, 1, 0, 64,
     {{1, "3:8"}, {2, "5"}, {3, "5"}},
     {"--type", "LP", "--mode", "volts", "--quality", "eco", "--freq", "3:8", "--bandwidth", "5", "--gain", "5",
      "--block", "64"}},
    {"FastCustomWithASweptCoefficient", 2, 7, 0, 1, 333,
     {{5, "0.2:1"}, {6, "0.25"}, {7, "0.1"}, {8, "-0.3"}, {9, "0.1"}},
     {"--type", "custom", "--quality", "fast", "--a0", "0.2:1", "--a1", "0.25", "--a2", "0.1", "--b1=-0.3",
      "--b2", "0.1", "--block", "333"}},
    {"HighPassWithTheModuleDefaults", 1, 1, 0, 0, 512, {{1, "300"}}, {"--type", "HP", "--freq", "300"}},
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class Render : public Cli, public ::testing::WithParamInterface<RenderCase> {};

struct Law {
    double from, to;
    bool sweep, exponential;
    double at(long long n, long long frames) const
    {
        if (!sweep)
            return from;
        const double t = static_cast<double>(n) / static_cast<double>(frames - 1);
        return exponential ? from * std::pow(to / from, t) : from + (to - from) * t;
    }
};

// The processing a host does: an instance per channel, list choices and
// control statuses as pin updates before the first block, controls in their
// pin buffers at 1.0 per 10 V.
std::vector<float> through_host(const RenderCase& c, const std::vector<float>& in, int rate, long long frames)
{
    std::string error;
    auto file = host::ModuleFile::open(VELTRANE_MODULE_FILE, error);
    EXPECT_NE(file, nullptr) << error;
    if (file == nullptr)
        return {};
    std::vector<std::unique_ptr<host::Instance>> instances;
    std::map<int, Law> laws;
    for (int ch = 0; ch < c.channels; ++ch) {
        auto instance = std::make_unique<host::Instance>(file->entry(), c.block);
        instance->set_sample_rate(static_cast<float>(rate));
        instance->set_block_size(c.block);
        instance->open();
        instance->queue_pin_update(0, 4, STATUS_ONE_OFF, c.filter_type);
        instance->queue_pin_update(0, 11, STATUS_ONE_OFF, c.input_mode);
        instance->queue_pin_update(0, 12, STATUS_ONE_OFF, c.quality);
        for (int pin : {1, 2, 3, 5, 6, 7, 8, 9}) {
            const auto given = c.controls.find(pin);
            const std::string text = given != c.controls.end()
                                         ? given->second
                                         : instance->pins()[static_cast<size_t>(pin)].default_text;
            const size_t colon = text.find(':');
            Law law{std::stod(text), std::stod(text.substr(colon == std::string::npos ? 0 : colon + 1)),
                    colon != std::string::npos, pin == 1 && c.input_mode == 0};
            laws[pin] = law;
            instance->queue_pin_update(0, pin, law.sweep ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
        }
        instance->queue_pin_update(0, 0, STATUS_STREAMING, 0);
        instances.push_back(std::move(instance));
    }
    std::vector<float> out(in.size());
    for (long long start = 0; start < frames; start += c.block) {
        const int n = static_cast<int>(std::min<long long>(c.block, frames - start));
        for (int ch = 0; ch < c.channels; ++ch) {
            host::Instance& instance = *instances[static_cast<size_t>(ch)];
            for (int i = 0; i < n; ++i) {
                instance.buffer(0)[i] = in[static_cast<size_t>((start + i) * c.channels + ch)];
                for (const auto& [pin, law] : laws)
                    instance.buffer(pin)[i] = static_cast<float>(law.at(start + i, frames) / 10.0);
            }
            instance.process(0, n);
            for (int i = 0; i < n; ++i)
                out[static_cast<size_t>((start + i) * c.channels + ch)] = instance.buffer(10)[i];
        }
    }
    return out;
}

TEST_P(Render, MatchesOurHostSampleForSample)
{
    const RenderCase& c = GetParam();
    const int rate = 48000;
    const long long frames = 10007;  // not a whole number of blocks
    const std::vector<float> in = noise(static_cast<size_t>(frames * c.channels));
    write_float_wav(path("in.wav"), rate, c.channels, in);

    std::vector<std::string> args{"render", path("in.wav"), path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run_tool(args);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "");

    SF_INFO info;
    const std::vector<float> rendered = read_audio(path("out.wav"), info);
    EXPECT_EQ(info.samplerate, rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::vector<float> expected = through_host(c, in, rate, frames);
    ASSERT_EQ(rendered.size(), expected.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool same = std::isnan(expected[i]) ? std::isnan(rendered[i])
                                                  : std::memcmp(&expected[i], &rendered[i], sizeof(float)) == 0;
        if (!same && differing++ == 0)
            first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << rendered[first] << " vs " << expected[first];
    double energy = 0.0;
    for (float y : rendered)
        energy += static_cast<double>(y) * y;
    EXPECT_GT(energy, 1.0) << "the render is silent";
}

INSTANTIATE_TEST_SUITE_P(Cases, Render, ::testing::ValuesIn(render_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The response CSV against the cookbook, computed here in double.

struct Cookbook {
    double b0, b1, b2, a0, a1, a2;
    double db(double hz, double rate) const
    {
        const std::complex<double> z = std::polar(1.0, -2.0 * pi * hz / rate);
        return 20.0 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
    }
};

Cookbook cookbook(int type, double f0, double octaves, double gain_db, double rate)
{
    const double w0 = 2 * pi * f0 / rate, c = std::cos(w0), s = std::sin(w0);
    const double alpha = s * std::sinh(std::log(2.0) / 2 * octaves * w0 / s);
    const double A = std::pow(10.0, gain_db / 40);
    const double shelf = 2 * std::sqrt(A) * (s / 2 * std::sqrt(2.0));  // 2 sqrt(A) alpha at slope 1
    switch (type) {
    case 0: return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case 4: return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
    default:
        return {A * ((A + 1) - (A - 1) * c + shelf), 2 * A * ((A - 1) - (A + 1) * c),
                A * ((A + 1) - (A - 1) * c - shelf), (A + 1) + (A - 1) * c + shelf, -2 * ((A - 1) + (A + 1) * c),
                (A + 1) + (A - 1) * c - shelf};
    }
}

struct ResponseCase {
    const char* name;
    std::vector<std::string> args;
    int type;
    double f0, octaves, gain;
    double passband_low, passband_high;  // Hz
    double tolerance_db;
};

// The tables read sine and cosine to about 1e-5 at 1 kHz, which moves these
// responses by well under 0.05 dB.
const ResponseCase response_cases[] = {
    {"LowPass", {"--type", "LP", "--freq", "1000", "--bandwidth", "1"}, 0, 1000, 1, 0, 10, 700, 0.05},
    {"EqPeak", {"--type", "EQ Peak", "--freq", "1000", "--bandwidth", "1", "--gain", "12"}, 4, 1000, 1, 12, 10, 20000,
     0.05},
    {"LowShelf", {"--type", "low shelf", "--freq", "1000", "--gain", "12"}, 5, 1000, 1, 12, 10, 20000, 0.05},
};

void PrintTo(const ResponseCase& c, std::ostream* out) { *out << c.name; }

class Response : public Cli, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(Response, MeasuredMagnitudeFollowsTheCookbookInThePassband)
{
    const ResponseCase& c = GetParam();
    std::vector<std::string> args{"response", "--rate", "44100", "--points", "200", "--csv", path("r.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run_tool(args);
    ASSERT_EQ(o.exit_code, 0) << o.err;

    const Cookbook exact = cookbook(c.type, c.f0, c.octaves, c.gain, 44100.0);
    std::ifstream csv(path("r.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "freq_hz,module_db,module_deg,cookbook_db,cookbook_deg,deviation_db");
    int rows = 0, checked = 0;
    double first_hz = 0, last_hz = 0;
    while (std::getline(csv, line)) {
        double hz, module_db, module_deg, cookbook_db, cookbook_deg, deviation;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &hz, &module_db, &module_deg, &cookbook_db,
                              &cookbook_deg, &deviation),
                  6)
            << line;
        first_hz = rows++ == 0 ? hz : first_hz;
        last_hz = hz;
        const double theory = exact.db(hz, 44100.0);
        if (!std::isfinite(theory)) {  // the low-pass zero at Nyquist
            EXPECT_LT(cookbook_db, -200.0) << "cookbook column at " << hz << " Hz";
            continue;
        }
        EXPECT_NEAR(cookbook_db, theory, 1e-4) << "cookbook column at " << hz << " Hz";
        EXPECT_NEAR(deviation, module_db - cookbook_db, 2e-6) << hz << " Hz";
        if (hz >= c.passband_low && hz <= c.passband_high) {
            ++checked;
            EXPECT_NEAR(module_db, theory, c.tolerance_db) << "module at " << hz << " Hz";
        }
    }
    EXPECT_EQ(rows, 200);
    EXPECT_DOUBLE_EQ(first_hz, 10.0);
    EXPECT_DOUBLE_EQ(last_hz, 22050.0);
    EXPECT_GT(checked, 50);
}

INSTANTIATE_TEST_SUITE_P(Cases, Response, ::testing::ValuesIn(response_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The info page shows what the module file describes.

TEST_F(Cli, InfoShowsTheModulesOwnDescriptionAndPins)
{
    const Outcome o = run_tool({"--module", VELTRANE_MODULE_FILE, "info"});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "");

    std::string error;
    auto file = host::ModuleFile::open(VELTRANE_MODULE_FILE, error);
    ASSERT_NE(file, nullptr) << error;
    host::Instance instance(file->entry());
    ModuleDescription description{};
    ASSERT_TRUE(instance.describe_module(description));
    EXPECT_EQ(o.out.rfind(std::string(description.display_name) + " (" + description.id + ")\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find(description.about), std::string::npos);

    const std::vector<host::PinInfo> pins = instance.describe_pins();
    ASSERT_EQ(pins.size(), 13u);
    size_t at = 0;
    for (const host::PinInfo& pin : pins) {
        SCOPED_TRACE(pin.name);
        // One row per pin, in index order: the index, then the name in quotes
        // (so that the two leading blanks of "  Output" show).
        const std::string start = "\n" + std::to_string(pin.index) + " ";
        at = o.out.find(start, at);
        ASSERT_NE(at, std::string::npos);
        const std::string row = o.out.substr(at + 1, o.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(row.find("\"" + pin.name + "\""), std::string::npos) << row;
        EXPECT_NE(row.find(pin.direction == PIN_DIR_OUTPUT ? "output" : pin.direction == PIN_DIR_SETTING ? "setting" : "input"),
                  std::string::npos)
            << row;
        EXPECT_NE(row.find(pin.data_type == PIN_TYPE_LIST ? "list" : "audio"), std::string::npos) << row;
        if (pin.data_type == PIN_TYPE_LIST) {
            std::stringstream items(pin.range_text);
            std::string item;
            for (int i = 0; std::getline(items, item, ','); ++i)
                EXPECT_NE(row.find(std::to_string(i) + " " + item), std::string::npos) << row;
        }
        at += 1;
    }
    EXPECT_NE(o.out.find("0 .. 20000 V"), std::string::npos) << "the Center Freq range, lower to upper";
}

// ---------------------------------------------------------------------------
// Progress goes to a terminal only. The hidden --progress-after 0 stands for
// a render that has been running for longer than a second.

TEST_F(Cli, ProgressShowsOnATerminalOnly)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(44100));
    const std::vector<std::string> args{"render", path("in.wav"), path("out.wav"), "--force", "--block", "64",
                                        "--progress-after", "0"};
    const Outcome piped = run_tool(args);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");

    const Outcome terminal = cli_test::run_tool_on_terminal(args);
    ASSERT_EQ(terminal.exit_code, 0) << terminal.err;
    EXPECT_NE(terminal.err.find("veltrane: rendering"), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find('%'), std::string::npos) << terminal.err;
}

}  // namespace

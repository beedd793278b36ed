// The veltrane tool as a person uses it: its error paths, a render checked
// sample for sample against our host driving the module file directly, a
// response checked against the exact cookbook, the info page and progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <iterator>
#include <thread>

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
#include "tools/sweep.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Outcome;
using cli_test::run_tool;

// Used by the cookbook and Butterworth formulas below, where a frequency in hertz becomes an
// angle: 2 pi hz / rate, so Nyquist (rate / 2) is an angle of pi.
constexpr double pi = 3.14159265358979323846;

// A fresh folder per test, removed afterwards.
class Cli : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so no test runs without a folder
    // of its own.
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the six X characters, so the pattern has to
        // be a writable array rather than a pointer to a literal.
        char pattern[] = "/tmp/veltrane_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // Runs after a failed ASSERT in the test body too. remove_all takes symbolic links away
    // without following them, and it can delete the read-only file, since deletion depends on the
    // folder's permissions and not on the file's.
    void TearDown() override { fs::remove_all(m_dir); }

    // Plain joining: nothing is created or checked, and a name may itself hold a folder, as
    // "sub/target.wav" does.
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    // The names directly in the test's folder: subfolders, dangling links and dot files are
    // listed, what lies inside a subfolder is not. Tests compare this set before and after a run
    // to catch a temporary file left behind; being sorted, it does not depend on the order the
    // file system returns.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Absolute and without a trailing slash; path() adds the slash, and the tables' {dir} stands
    // for this value.
    std::string m_dir;
};

// Deterministic noise in [-0.5, 0.5).
std::vector<float> noise(size_t samples)
{
    std::vector<float> out(samples);
    // The seed is fixed at each call, so two calls give the same samples and a shorter signal is
    // the start of a longer one. Tests rely on this when they compare two runs over separately
    // generated input.
    uint32_t state = 12345u;
    for (float& x : out) {
        // A linear congruential step; the unsigned product wraps modulo 2^32, which is well
        // defined for uint32_t. The first step takes 12345 to 87628868.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped, leaving 24, which a float holds exactly; dividing by 2^24
        // gives [0, 1). The first state, 87628868, becomes 342300, then 0.0204, then the sample
        // -0.4796.
        x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return out;
}

// The ASSERT inside ends this helper, not the test that called it; the failure is still recorded.
// The length of the data should be a multiple of the channel count, since the division drops an
// incomplete last frame.
void write_float_wav(const std::string& file, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // sf_writef_float counts frames, not samples: 6000 interleaved stereo values are 3000 frames.
    sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(out);
}

// Returns the samples interleaved, or an empty vector when the file is missing or is not audio.
// Callers therefore check the size or compare with a non-empty signal, which turns a file that
// cannot be opened into a failed expectation.
std::vector<float> read_audio(const std::string& file, SF_INFO& info)
{
    // libsndfile wants the format field zero when it opens a file for reading, so clearing it here
    // lets callers pass an uninitialised SF_INFO.
    info = SF_INFO{};
    SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
    if (in == nullptr)
        return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    return samples;
}

// A file that cannot be opened reads as an empty string, so comparing the result with "keep me"
// also fails when the file has gone.
std::string slurp(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts newline characters, so text after the last newline does not count: "a\nb" is 1. Expecting
// one line thus also demands that the message ends with a newline.
size_t lines(const std::string& text)
{
    size_t count = 0;
    for (char ch : text)
        count += ch == '\n';
    return count;
}

// Hand-built headers, for what libsndfile does not write: a rate that is not
// whole or no int holds, a data chunk declaring more frames than follow.
// 16-bit mono samples, a ramp.
void put(std::string& bytes, uint64_t value, int width, bool big_endian)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * (big_endian ? width - 1 - i : i))));
}

std::string ramp(int frames, bool big_endian)
{
    std::string samples;
    for (int i = 0; i < frames; ++i)
        put(samples, static_cast<uint64_t>(i * 100), 2, big_endian);
    return samples;
}

// A WAV at `rate` whose data chunk declares `declared_bytes` and holds `frames` frames.
std::string wav_bytes(uint64_t rate, uint64_t declared_bytes, int frames)
{
    std::string body = "WAVEfmt ";
    put(body, 16, 4, false);
    put(body, 1, 2, false);  // PCM
    put(body, 1, 2, false);  // mono
    put(body, rate, 4, false);
    put(body, rate * 2, 4, false);
    put(body, 2, 2, false);  // bytes a frame
    put(body, 16, 2, false);
    body += "data";
    put(body, declared_bytes, 4, false);
    body += ramp(frames, false);
    std::string file = "RIFF";
    put(file, body.size(), 4, false);
    return file + body;
}

// An AIFF at `rate` (an 80-bit float: 15-bit exponent, 64-bit significand)
// whose COMM declares `declared` frames and whose SSND holds `frames`.
std::string aiff_bytes(double rate, uint32_t declared, int frames)
{
    int exponent;
    const double fraction = std::frexp(rate, &exponent);  // [0.5, 1) x 2^exponent
    std::string body = "AIFFCOMM";
    put(body, 18, 4, true);
    put(body, 1, 2, true);
    put(body, declared, 4, true);
    put(body, 16, 2, true);
    put(body, static_cast<uint64_t>(exponent - 1 + 16383), 2, true);
    put(body, static_cast<uint64_t>(std::ldexp(fraction, 64)), 8, true);
    body += "SSND";
    put(body, 8 + 2 * static_cast<uint64_t>(declared), 4, true);
    put(body, 0, 8, true);  // offset, block size
    body += ramp(frames, true);
    std::string file = "FORM";
    put(file, body.size(), 4, true);
    return file + body;
}

// A CAF at `rate` (a double), 100 frames.
std::string caf_bytes(double rate)
{
    std::string file = "caff";
    put(file, 1, 2, true);
    put(file, 0, 2, true);
    file += "desc";
    put(file, 32, 8, true);
    uint64_t bits;
    std::memcpy(&bits, &rate, sizeof bits);
    put(file, bits, 8, true);
    file += "lpcm";
    for (uint64_t field : {2, 2, 1, 1, 16})  // flags (little-endian samples), bytes a packet, frames a packet, channels, bits
        put(file, field, 4, true);
    file += "data";
    put(file, 4 + 200, 8, true);
    put(file, 0, 4, true);  // edit count
    return file + ramp(100, false);
}

void write_bytes(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// ---------------------------------------------------------------------------
// Errors: one line naming the problem and the value, a non-zero exit, and no
// file left behind in the output folder.

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // {in}, {out}, {junk}, {dir}, {readonly}, {in2M}, {in50} ... are replaced
    int exit_code;
    std::vector<std::string> says;  // the line contains each of these
    const char* input = "";         // a file fed to its standard input
};

const ErrorCase error_cases[] = {
    {"MissingInput", {"render", "{dir}/missing.wav", "{out}"}, 1, {"not found", "missing.wav"}},
    {"InputNotAudio", {"render", "{junk}", "{out}"}, 1, {"cannot read audio file", "junk.wav"}},
    {"InputIsAFolder", {"render", "{dir}", "{out}"}, 1, {"folder", "{dir}"}},
    {"StandardInputEmpty", {"render", "-", "{out}"}, 1, {"standard input is empty"}},
    // The module designs other rates as 44100 Hz: a 2 MHz low-pass at 1 kHz would be -3 dB at 45 kHz.
    {"RateAboveTheModulesRange", {"render", "{in2M}", "{out}", "--type", "LP", "--freq", "1000", "--q", "0.7071"}, 1,
     {"in2M.wav", "a sample rate from 100 to 1000000 Hz", "got 2000000 Hz"}},
    {"RateBelowTheModulesRange", {"render", "{in50}", "{out}"}, 1,
     {"in50.wav", "a sample rate from 100 to 1000000 Hz", "got 50 Hz"}},
    // libsndfile truncates AIFF's 80-bit rate to an int, rounds CAF's double,
    // and refuses a WAV past 2^31 Hz: the rate named is the one the file declares.
    {"RateNotWhole", {"render", "{half}", "{out}"}, 1,
     {"half.aiff", "a sample rate of a whole number of hertz", "as 44100 Hz", "got 44100.5 Hz"}},
    {"RateNotWholeThroughAPipe", {"render", "-", "{out}"}, 1, {"standard input", "got 44100.5 Hz"}, "{half}"},
    {"CafRateNotWhole", {"render", "{halfcaf}", "{out}"}, 1, {"half.caf", "whole number", "got 48000.25 Hz"}},
    {"RateNoIntHolds", {"render", "{tera}", "{out}"}, 1,
     {"tera.aiff", "a sample rate from 100 to 1000000 Hz", "got 1000000000000 Hz"}},
    {"WavRateNoIntHolds", {"render", "{in3G}", "{out}"}, 1, {"in3G.wav", "100 to 1000000 Hz", "got 3000000000 Hz"}},
    {"UnknownType", {"render", "{in}", "{out}", "--type", "Bandstopper"}, 2, {"--type", "'Bandstopper'"}},
    {"UnknownMode", {"render", "{in}", "{out}", "--mode", "kelvin"}, 2, {"--mode", "'kelvin'"}},
    {"UnknownQuality", {"render", "{in}", "{out}", "--quality", "best"}, 2, {"--quality", "'best'"}},
    {"FrequencyNotANumber", {"render", "{in}", "{out}", "--freq", "1kk"}, 2, {"--freq", "'1kk'", "help render"}},
    {"GainNotFinite", {"render", "{in}", "{out}", "--gain", "inf"}, 2, {"--gain", "'inf'"}},
    {"SweepEndNotANumber", {"render", "{in}", "{out}", "--bandwidth", "1:x"}, 2, {"--bandwidth", "'x'"}},
    {"BlockZero", {"render", "{in}", "{out}", "--block", "0"}, 2, {"--block", "at least 1", "0"}},
    {"BlockNotWhole", {"render", "{in}", "{out}", "--block", "12.5"}, 2, {"--block", "'12.5'"}},
    {"NegativeHertzSweep", {"render", "{in}", "{out}", "--freq=-100:1000"}, 2, {"--freq", "'-100:1000'"}},
    {"ZeroHertzSweep", {"render", "{in}", "{out}", "--freq", "0:1000"}, 2, {"--freq", "'0:1000'"}},
    // In hertz, octaves and decibels a value the module would limit without a word.
    {"NegativeFrequency", {"render", "{in}", "{out}", "--freq=-100"}, 2, {"--freq", "above 0 Hz", "'-100'"}},
    {"ZeroFrequency", {"render", "{in}", "{out}", "--type", "BP", "--freq", "0"}, 2, {"--freq", "above 0 Hz", "'0'"}},
    {"NegativeBandwidth", {"render", "{in}", "{out}", "--bandwidth=-1"}, 2,
     {"--bandwidth", "above 0 and at most 20 octaves", "'-1'"}},
    {"BandwidthPastTwentyOctaves", {"render", "{in}", "{out}", "--type", "BP", "--bandwidth", "50"}, 2,
     {"--bandwidth", "at most 20 octaves", "'50'"}},
    {"BandwidthSweepEndsPastTwentyOctaves", {"render", "{in}", "{out}", "--type", "BP", "--bandwidth", "1:20.5"}, 2,
     {"--bandwidth", "at most 20 octaves", "'1:20.5'"}},
    {"GainPastTheModulesReach", {"render", "{in}", "{out}", "--type", "EQ Peak", "--gain", "40.5"}, 2,
     {"--gain", "from -40 to 40 dB", "'40.5'"}},
    {"GainSweepEndsBelowTheModulesReach", {"render", "{in}", "{out}", "--type", "ls", "--gain=0:-41"}, 2,
     {"--gain", "from -40 to 40 dB", "'0:-41'"}},
    {"QWiderThanTwentyOctaves", {"render", "{in}", "{out}", "--type", "BP", "--q", "0.0009"}, 2,
     {"--q", "at least 0.000977", "20 octaves", "'0.0009'"}},
    {"ResponseNegativeFrequency", {"response", "--type", "HP", "--freq=-100", "--csv", "{dir}/r.csv"}, 2,
     {"--freq", "above 0 Hz", "'-100'", "help response"}},
    {"OutputFolderMissing", {"render", "{in}", "{dir}/no/such/out.wav"}, 1, {"cannot write", "no/such/out.wav"}},
    {"OutputIsAFolder", {"render", "{in}", "{dir}/", "--force"}, 1, {"folder", "{dir}"}},
    {"UnknownFormat", {"render", "{in}", "{out}", "--format", "mp3"}, 2, {"--format", "'mp3'"}},
    {"ModuleNotAModule", {"--module", "{junk}", "render", "{in}", "{out}"}, 1, {"not a module file", "junk.wav"}},
    {"ModuleMissing", {"--module", "{dir}/none.so", "info"}, 1, {"module file", "none.so"}},
    {"ExactAndModule", {"render", "{in}", "{out}", "--exact", "--module", "{junk}"}, 2, {"--module", "--exact"}},
    {"UnknownOption", {"render", "{in}", "{out}", "--bogus"}, 2, {"--bogus", "help render"}},
    // A one-letter option names the long option it usually stands for, not another letter.
    {"ForceAsALetter", {"render", "{in}", "{out}", "-f"}, 2, {"unknown option '-f'", "did you mean '--force'"}},
    {"LetterOfOneLongOption", {"response", "-g", "6", "--csv", "{dir}/r.csv"}, 2,
     {"unknown option '-g'", "did you mean '--gain'", "help response"}},
    {"MistypedOption", {"render", "{in}", "{out}", "--bandwith", "1"}, 2,
     {"unknown option '--bandwith'", "did you mean '--bandwidth'", "help render"}},
    {"MistypedCommand", {"rendr", "{in}", "{out}"}, 2, {"unknown command 'rendr'", "did you mean 'render'"}},
    {"NoCommand", {"--quiet"}, 2, {"name a command"}},
    {"HelpOfNoCommand", {"help", "respons"}, 2, {"'respons'", "did you mean 'response'"}},
    {"QuietAndVerbose", {"-q", "-v", "info"}, 2, {"excludes"}},
    {"BandwidthAndQ", {"render", "{in}", "{out}", "--bandwidth", "1", "--q", "2"}, 2, {"--q", "--bandwidth"}},
    {"QNotPositive", {"render", "{in}", "{out}", "--q", "0"}, 2, {"--q", "'0'"}},
    {"OutExtensionUnknown", {"render", "{in}", "{dir}/out.mp3"}, 2, {".mp3", "wav, aiff", "--format", "help render"}},
    {"OutWithoutExtension", {"render", "{in}", "{dir}/out"}, 2, {"no extension", "--format"}},
    {"FormatAgainstExtension", {"render", "{in}", "{out}", "--format", "flac"}, 2, {"--format flac", ".wav", "disagree"}},
    {"BitsUnknown", {"render", "{in}", "{out}", "--bits", "20"}, 2, {"--bits", "20"}},
    {"EncodingUnknown", {"render", "{in}", "{out}", "--encoding", "dsd"}, 2, {"--encoding", "'dsd'"}},
    {"FloatInFlac", {"render", "{in}", "{dir}/out.flac", "--encoding", "float"}, 2,
     {"flac cannot hold 32-bit float", "16-bit integer"}},
    {"ResponseOfASweep", {"response", "--freq", "100:200", "--csv", "{dir}/r.csv"}, 2, {"sweep"}},
    {"ResponseWritesNothing", {"response", "--type", "LP"}, 2, {"--csv", "--plot"}},
    {"ResponseRateZero", {"response", "--rate", "0", "--csv", "{dir}/r.csv"}, 2, {"--rate", "0"}},
    {"ResponseRateAboveTheModulesRange", {"response", "--rate", "1000001", "--csv", "{dir}/r.csv"}, 2,
     {"--rate", "a sample rate from 100 to 1000000 Hz", "got 1000001"}},
    {"ResponseTooLong", {"response", "--length", "1048577", "--csv", "{dir}/r.csv"}, 2, {"--length", "1048576"}},
    {"ResponseTooManyPoints", {"response", "--points", "100001", "--csv", "{dir}/r.csv"}, 2, {"--points", "100000"}},
    {"PlotOfAnotherKind", {"response", "--plot", "{dir}/r.jpg"}, 2, {"--plot", ".png, .svg or .pdf", "r.jpg"}},
    {"ReadOnlyOutput", {"render", "{in}", "{readonly}", "--force"}, 1, {"read-only", "readonly.wav"}},
    {"ModuleFromTheEnvironment", {"info"}, 1, {"cannot read module file", "{dir}/elsewhere.so", "VELTRANE_MODULE"}},
};

// Replaces every occurrence of each key, going through the keys in map order, so a value put in by
// an earlier key is searched again for the later ones. The closing brace is part of a key, which
// keeps {in} from matching the start of {in2M}.
std::string replaced(std::string text, const std::map<std::string, std::string>& names)
{
    for (const auto& [key, value] : names) {
        // The search goes on behind the inserted value, so a value that contained its own key
        // could not make the loop run for ever.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

TEST_F(Cli, EveryMistakeGetsOneLineAnExitStatusAndLeavesNoFile)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    write_float_wav(path("in2M.wav"), 2000000, 1, noise(1000));
    write_float_wav(path("in50.wav"), 50, 1, noise(1000));
    write_bytes(path("half.aiff"), aiff_bytes(44100.5, 100, 100));
    write_bytes(path("half.caf"), caf_bytes(48000.25));
    write_bytes(path("tera.aiff"), aiff_bytes(1e12, 100, 100));
    write_bytes(path("in3G.wav"), wav_bytes(3000000000u, 200, 100));
    std::ofstream(path("junk.wav")) << "not audio\n";
    std::ofstream(path("readonly.wav")) << "keep me";
    fs::permissions(path("readonly.wav"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::map<std::string, std::string> names{
        {"{in}", path("in.wav")},         {"{out}", path("out.wav")},        {"{junk}", path("junk.wav")},
        {"{readonly}", path("readonly.wav")}, {"{in2M}", path("in2M.wav")},  {"{in50}", path("in50.wav")},
        {"{half}", path("half.aiff")},     {"{halfcaf}", path("half.caf")},   {"{tera}", path("tera.aiff")},
        {"{in3G}", path("in3G.wav")},      {"{dir}", m_dir}};
    const std::set<std::string> before = files();

    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.name);
        cli_test::Launch launch;
        for (const std::string& arg : c.args)
            launch.args.push_back(replaced(arg, names));
        if (std::string(c.name) == "ModuleFromTheEnvironment")
            launch.environment.push_back("VELTRANE_MODULE=" + path("elsewhere.so"));
        cli_test::Running running = cli_test::start(launch);
        const Outcome o = cli_test::finish(running, *c.input == '\0' ? "" : slurp(replaced(c.input, names)));
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        EXPECT_EQ(lines(o.err), 1u) << o.err;
        EXPECT_EQ(o.err.rfind("veltrane: ", 0), 0u) << o.err;
        for (const std::string& word : c.says)
            EXPECT_NE(o.err.find(replaced(word, names)), std::string::npos) << "missing '" << word << "' in " << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(files(), before) << "a file was left behind";
    }
    EXPECT_EQ(slurp(path("readonly.wav")), "keep me");
}

// First both commands must refuse, then a forced render must replace the file. The old files hold
// plain text, so the later read of 1000 samples can come only from a new render.
TEST_F(Cli, ExistingOutputIsKeptUnlessForced)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    for (const char* name : {"out.wav", "r.csv"})
        std::ofstream(path(name)) << "keep me";
    const std::set<std::string> before = files();

    const Outcome render = run_tool({"render", path("in.wav"), path("out.wav")});
    EXPECT_EQ(render.exit_code, 1);
    // The message has to carry the full path as it was given, so a user with several outputs can
    // tell which one exists.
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
    // The same set of names as before the forced render: OUT was replaced and no temporary file
    // stayed beside it.
    EXPECT_EQ(files(), before);
}

// A value that is not a finite number, or that no 32-bit float holds, is a
// mistake on the command line, for every control and a sweep's end alike:
// the module reads its controls as floats, so 1e39 would reach it as an
// infinity. The non-finite say so, not that they are too large. The largest
// a float holds still renders.
TEST_F(Cli, ValuesNoFloatHoldsAreRefused)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const char* const too_large = "a value a 32-bit float holds";
    const Case cases[] = {
        {{"--type", "Custom", "--a0", "nan"}, "--a0: not a finite number: 'nan'"},
        {{"--type", "Custom", "--a0", "inf"}, "--a0: not a finite number: 'inf'"},
        {{"--type", "Custom", "--b1", "-inf"}, "--b1: not a finite number: '-inf'"},
        {{"--type", "Custom", "--a2", "1e400"}, "--a2: not a finite number: '1e400'"},  // no double holds it either
        {{"--type", "Custom", "--a0", "1e39"}, too_large},
        {{"--type", "Custom", "--b2", "-1e39"}, too_large},
        {{"--type", "Custom", "--a1", "0:1e39"}, too_large},
        {{"--mode", "volts", "--gain", "1e39"}, too_large},  // volts take any value the pin carries
        {{"--mode", "volts", "--bandwidth", "nan"}, "--bandwidth: not a finite number: 'nan'"},
        {{"--freq", "1e36k"}, too_large},  // 1e39 Hz once its k is read
        {{"--type", "BP", "--q", "4e38"}, too_large},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", path("in.wav"), path("out.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.back());
        const Outcome o = run_tool(args);
        EXPECT_EQ(o.exit_code, 2) << o.err;
        EXPECT_EQ(lines(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("'" + c.options.back().substr(c.options.back().find(':') + 1) + "'"), std::string::npos)
            << o.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // 3.4e38 is a float (FLT_MAX is 3.40282e38): a0 x the input, within a float.
    const Outcome largest = run_tool({"render", path("in.wav"), path("out.wav"), "--type", "Custom", "--a0", "3.4e38"});
    EXPECT_EQ(largest.exit_code, 0) << largest.err;
}

// Each count at its least is a count the tool takes (one below is an error,
// in the table above).
TEST_F(Cli, CountsAtTheirLeastAreTaken)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(100));
    const std::vector<std::vector<std::string>> commands{
        {"render", path("in.wav"), path("out.wav"), "--block", "1"},
        {"response", "--length", "16", "--csv", path("length.csv")},
        {"response", "--points", "2", "--csv", path("points.csv")},
    };
    for (const auto& args : commands) {
        const auto count =
            std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
        SCOPED_TRACE(*count + " " + *(count + 1));
        const Outcome o = run_tool(args);
        EXPECT_EQ(o.exit_code, 0) << o.err;
    }
}

// ---------------------------------------------------------------------------
// A render is what a host gets from the module file for the same settings.

struct RenderCase {
    const char* name;
    int channels;
    int filter_type, input_mode, quality, block;
    std::map<int, std::string> controls;  // pin -> "V" or "FROM:TO"; others: the pin's default
    std::vector<std::string> args;
    const char* module = VELTRANE_MODULE_FILE;  // what the host runs; --exact in args picks the exact one
    const char* says = "";                      // the one warning line expected, if any
    long long frames = 10007;                   // not a whole number of blocks
};

const RenderCase render_cases[] = {
    {"FastEqPeakSweptInHertz", 2, 4, 0, 1, 100,
     {{1, "200:5000"}, {2, "1"}, {3, "-6:6"}},
     {"--type", "eq peak", "--quality", "Fast Modulation", "--freq", "200:5000", "--bandwidth", "1",
      "--gain=-6:6", "--block", "100"}},
    {"EconomyVoltsLowPassSweptInVolts", 1, 0, 1, 0, 64,
     {{1, "4:8"}, {2, "5"}, {3, "5"}},
     {"--type", "LP", "--mode", "volts", "--quality", "eco", "--freq", "4:8", "--bandwidth", "5", "--block", "64"}},
    {"FastCustomWithASweptCoefficient", 2, 7, 0, 1, 333,
     {{5, "0.2:1"}, {6, "0.25"}, {7, "0.1"}, {8, "-0.3"}, {9, "0.1"}},
     {"--type", "custom", "--quality", "fast", "--a0", "0.2:1", "--a1", "0.25", "--a2", "0.1", "--b1=-0.3",
      "--b2", "0.1", "--block", "333"}},
    {"HighPassWithTheModuleDefaults", 1, 1, 0, 0, 512, {{1, "300"}}, {"--type", "HP", "--freq", "300"},
     VELTRANE_MODULE_FILE, "the module's default bandwidth of 3 octaves is Q 0.40 at 300 Hz"},
    {"ExactFastRumbleHighPassSwept", 2, 1, 0, 1, 256,
     {{1, "20:200"}, {2, "1.9"}},
     {"--exact", "--type", "HP", "--quality", "fast", "--freq", "20:200", "--bandwidth", "1.9", "--block", "256"},
     VELTRANE_EXACT_MODULE_FILE},
    {"EconomyLowPassOnThreeChannels", 3, 0, 0, 0, 300, {{1, "900"}, {2, "1"}},
     {"--type", "LP", "--freq", "900", "--bandwidth", "1", "--block", "300"}},
    {"ExactEconomyNotchStereo", 2, 3, 0, 0, 512, {{1, "60"}, {2, "0.2"}},
     {"--exact", "--type", "notch", "--freq", "60", "--bandwidth", "0.2"}, VELTRANE_EXACT_MODULE_FILE},
    // Read and written in several pieces, of blocks that do not divide 65536
    // frames: Economy designs once a block, so every block must start where
    // it did.
    {"EconomyStereoSweepOverSeveralReads", 2, 0, 0, 0, 1000,
     {{1, "300:8000"}, {2, "1"}},
     {"--type", "LP", "--freq", "300:8000", "--bandwidth", "1", "--block", "1000"},
     VELTRANE_MODULE_FILE, "", 150001},
};

// googletest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds GetParam() to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class Render : public Cli, public ::testing::WithParamInterface<RenderCase> {};

// A control's value frame by frame: a sweep's values are the tool's sweep
// law's (tools/sweep.h, tested against its formula in sweep_test.cpp).
struct Law {
    double from, to;
    bool sweep, exponential;
    std::vector<double> values;  // a sweep's, frame by frame
    Law(double from_value, double to_value, bool swept, bool exp, long long frames)
        : from(from_value), to(to_value), sweep(swept), exponential(exp)
    {
        if (!sweep)
            return;
        tool::SweepLaw law(from, to, true, exponential, frames);
        law.seek(0);
        values.resize(static_cast<size_t>(frames));
        for (double& value : values)
            value = law.next();
    }
    double at(long long n) const { return sweep ? values[static_cast<size_t>(n)] : from; }
};

// The processing a host does: an instance per channel, list choices and
// control statuses as pin updates before the first block, controls in their
// pin buffers at 1.0 per 10 V.
std::vector<float> through_host(const RenderCase& c, const std::vector<float>& in, int rate, long long frames)
{
    std::string error;
    auto file = host::ModuleFile::open(c.module, error);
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
            const Law law(std::stod(text), std::stod(text.substr(colon == std::string::npos ? 0 : colon + 1)),
                          colon != std::string::npos, pin == 1 && c.input_mode == 0, frames);
            laws.insert_or_assign(pin, law);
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
                    instance.buffer(pin)[i] = static_cast<float>(law.at(start + i) / 10.0);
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
    const long long frames = c.frames;
    const std::vector<float> in = noise(static_cast<size_t>(frames * c.channels));
    write_float_wav(path("in.wav"), rate, c.channels, in);

    std::vector<std::string> args{"render", path("in.wav"), path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run_tool(args);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    if (*c.says == '\0') {
        EXPECT_EQ(o.err, "");
    } else {
        EXPECT_EQ(lines(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }

    SF_INFO info;
    const std::vector<float> rendered = read_audio(path("out.wav"), info);
    EXPECT_EQ(info.samplerate, rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);  // float WAV: extensible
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

// The row's name becomes the test's name, so it may hold only letters, digits and underscores and
// must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Cases, Render, ::testing::ValuesIn(render_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The response CSV against the cookbook, computed here in double.

struct Cookbook {
    // Here b is the numerator and a the denominator, with a0 not normalised to 1. The tool's
    // custom options use the letters the other way round: its --a0 to --a2 weigh the input and
    // --b1, --b2 the fed-back output.
    double b0, b1, b2, a0, a1, a2;
    double db(double hz, double rate) const
    {
        // The variable holds z^-1 on the unit circle, hence the negative angle, so the
        // coefficients multiply rising powers of it. Where the numerator is exactly zero, log10
        // gives minus infinity, and the caller has to test for that.
        const std::complex<double> z = std::polar(1.0, -2.0 * pi * hz / rate);
        return 20.0 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
    }
};

// A second calculation of the reference curve, separate from the tool's own, so that the CSV's
// cookbook column is checked as well as the module's.
Cookbook cookbook(int type, double f0, double octaves, double gain_db, double rate)
{
    const double w0 = 2 * pi * f0 / rate, c = std::cos(w0), s = std::sin(w0);
    // The bandwidth in octaves, with the factor w0 / s making up for the frequency warping of the
    // bilinear transform. For 1 octave at 1000 Hz and 44100 Hz: w0 = 0.1425, s = 0.1420, the sinh
    // is 0.3548 and alpha is 0.0504. s must not be 0, so f0 has to lie strictly between 0 and
    // Nyquist.
    const double alpha = s * std::sinh(std::log(2.0) / 2 * octaves * w0 / s);
    // The square root of the linear gain. The peak filter applies it once above and once below the
    // fraction, so 12 dB gives A = 1.995 and a gain of A * A = 3.98 at the centre.
    const double A = std::pow(10.0, gain_db / 40);
    // The cookbook's alpha for a shelf is s / 2 * sqrt((A + 1/A)(1/S - 1) + 2); with S = 1 the
    // first term vanishes and sqrt(2) remains, whatever the gain.
    const double shelf = 2 * std::sqrt(A) * (s / 2 * std::sqrt(2.0));  // 2 sqrt(A) alpha at slope 1
    // The numbers are the module's list indices, and only the three types of response_cases have a
    // formula: 0 low-pass, 4 peak, 5 low shelf.
    switch (type) {
    case 0: return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case 4: return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
    // The low shelf, which does not use octaves. A new table row with another type would land here
    // without a message, so it needs a case of its own first.
    default:
        return {A * ((A + 1) - (A - 1) * c + shelf), 2 * A * ((A - 1) - (A + 1) * c),
                A * ((A + 1) - (A - 1) * c - shelf), (A + 1) + (A - 1) * c + shelf, -2 * ((A - 1) + (A + 1) * c),
                (A + 1) + (A - 1) * c - shelf};
    }
}

struct ResponseCase {
    const char* name;
    std::vector<std::string> args;
    // Chooses the formula in cookbook() and has to agree with the --type in args; the next line
    // likewise repeats the frequency, bandwidth and gain given there.
    int type;
    double f0, octaves, gain;
    // Both ends are included. Only rows in this range are held to tolerance_db; outside it the
    // module may stray from the cookbook, while the CSV's cookbook column is still checked.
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
    // Veltrane misses this one by 3.8 dB; Veltrane Exact meets the cookbook.
    {"ExactLowPassAt50Hz", {"--exact", "--type", "LP", "--freq", "50", "--bandwidth", "1"}, 0, 50, 1, 0, 10, 500,
     0.001},
};

void PrintTo(const ResponseCase& c, std::ostream* out) { *out << c.name; }

class Response : public Cli, public ::testing::WithParamInterface<ResponseCase> {};

// Where the magnitude agrees, the phase must too: an impulse a frame late
// keeps every magnitude and turns the phase by 360 f / rate degrees. A design
// off by d dB in |H| is off by about d ln(10) / 20 radians in phase, so twice
// that bounds it; below -60 dB the float output's own rounding decides it.
TEST_P(Response, MeasuredResponseFollowsTheCookbookInThePassband)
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
    const double phase_tolerance = 2.0 * c.tolerance_db * std::log(10.0) / 20.0 * 180.0 / pi;  // degrees
    int rows = 0, checked = 0, phases = 0;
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
        if (std::fabs(module_db - cookbook_db) <= c.tolerance_db && cookbook_db > -60.0) {
            ++phases;
            EXPECT_NEAR(std::remainder(module_deg - cookbook_deg, 360.0), 0.0, phase_tolerance)
                << "module phase at " << hz << " Hz: " << module_deg << " degrees, the cookbook's " << cookbook_deg;
        }
    }
    EXPECT_GT(phases, 100);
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
    // Names the module file on the command line, so the page and the host instance below describe
    // the same file whatever module the tool would find by itself.
    const Outcome o = run_tool({"--module", VELTRANE_MODULE_FILE, "info"});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "");

    std::string error;
    auto file = host::ModuleFile::open(VELTRANE_MODULE_FILE, error);
    ASSERT_NE(file, nullptr) << error;
    // Built from the entry alone and not opened: describing the module and its pins needs no rate,
    // block size or processing.
    host::Instance instance(file->entry());
    ModuleDescription description{};
    ASSERT_TRUE(instance.describe_module(description));
    // The name, id and version as fields of their own: the about text's first
    // line glues name and version the host's way ("VeltraneV1.2"), and the
    // rest of it follows them.
    const std::string about = description.about, name = description.display_name;
    // The first line of the about text; the rest of it starts one character after the line break.
    const std::string identity = about.substr(0, about.find('\n'));
    ASSERT_EQ(identity.rfind(name + "V", 0), 0u) << identity;
    // Skips the name and the letter V: "VeltraneV1.2" with an 8-letter name leaves "1.2". The next
    // check accepts this as a prefix of the build's version, which may therefore carry further
    // parts.
    const std::string version = identity.substr(name.size() + 1);
    EXPECT_EQ(std::string(VELTRANE_VERSION).rfind(version, 0), 0u) << version;
    // The four heading lines are compared as one string from the start of the page, so their order
    // and the alignment of the values are part of the check.
    EXPECT_EQ(o.out.rfind("name:        " + name + "\nid:          " + description.id + "\nversion:     " + version +
                              "\nmodule file: " + VELTRANE_MODULE_FILE + "\n",
                          0),
              0u)
        << o.out;
    EXPECT_EQ(o.out.find(identity), std::string::npos) << o.out;
    // The about text without its first line has to stand as one unchanged paragraph between blank
    // lines.
    EXPECT_NE(o.out.find("\n\n" + about.substr(identity.size() + 1) + "\n\n"), std::string::npos) << o.out;

    const std::vector<host::PinInfo> pins = instance.describe_pins();
    // Fatal, because the checks below walk through all 13 pins, indices 0 to 12.
    ASSERT_EQ(pins.size(), 13u);
    // Carries the position of the last row found from one pin to the next, so rows in the wrong
    // order are not found.
    size_t at = 0;
    for (const host::PinInfo& pin : pins) {
        SCOPED_TRACE(pin.name);
        // One row per pin, in index order: the index, then the name in quotes
        // (so that the two leading blanks of "  Output" show).
        const std::string start = "\n" + std::to_string(pin.index) + " ";
        at = o.out.find(start, at);
        ASSERT_NE(at, std::string::npos);
        // From after the line break up to the next one: with breaks at 50 and 80 the row is the 29
        // characters in between. Cutting out the row keeps a word in a neighbouring row from
        // satisfying the checks.
        const std::string row = o.out.substr(at + 1, o.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(row.find("\"" + pin.name + "\""), std::string::npos) << row;
        EXPECT_NE(row.find(pin.direction == PIN_DIR_OUTPUT ? "output" : pin.direction == PIN_DIR_SETTING ? "setting" : "input"),
                  std::string::npos)
            << row;
        EXPECT_NE(row.find(pin.data_type == PIN_TYPE_LIST ? "list" : "audio"), std::string::npos) << row;
        // range_text lists the choices separated by commas; the page must show each with its
        // number, counting from 0, since that number is what the pin takes.
        if (pin.data_type == PIN_TYPE_LIST) {
            std::stringstream items(pin.range_text);
            std::string item;
            for (int i = 0; std::getline(items, item, ','); ++i)
                EXPECT_NE(row.find(std::to_string(i) + " " + item), std::string::npos) << row;
        }
        // Steps past the line break just matched; the next search then starts inside this row and
        // finds the following one.
        at += 1;
    }
    EXPECT_NE(o.out.find("0 .. 20000 V"), std::string::npos) << "the Center Freq range, lower to upper";
}

// ---------------------------------------------------------------------------
// Progress goes to a terminal only: the share done, the speed and the time
// left, or for an input of unknown length (Ogg from a pipe) the audio done
// and the speed. The hidden --progress-after 0 stands for a render that has
// been running for longer than a second.

// The last progress line a terminal showed: what follows its last "\r".
std::string last_progress(const std::string& shown)
{
    // Every update begins with a carriage return, so the terminal's text holds all the updates one
    // after the other. The last one is cut at the escape character that follows it. Without
    // progress the result is empty, and the caller's sscanf then fails to convert anything.
    const size_t at = shown.rfind("\rveltrane: rendering");
    return at == std::string::npos ? "" : shown.substr(at + 1, shown.find('\033', at) - at - 1);
}

TEST_F(Cli, ProgressShowsOnATerminalOnly)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(44100));
    // Small blocks and a delay of 0 make sure that even this one-second file shows progress.
    // --force is needed because later runs in this test write the same out.wav.
    const std::vector<std::string> args{"render", path("in.wav"), path("out.wav"), "--type", "BP", "--force",
                                        "--block", "64", "--progress-after", "0"};
    const Outcome piped = run_tool(args);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    // The same arguments without a terminal: even with a delay of 0 nothing may reach a log or a
    // pipe.
    EXPECT_EQ(piped.err, "");

    const Outcome terminal = cli_test::run_tool_on_terminal(args);
    ASSERT_EQ(terminal.exit_code, 0) << terminal.err;
    const std::string line = last_progress(terminal.err);
    int percent = -1, minutes = -1, seconds = -1;
    double speed = 0;
    // %% stands for the percent sign itself. The result counts converted values, so 4 means that
    // the share, the speed, the minutes and the seconds were all there.
    ASSERT_EQ(std::sscanf(line.c_str(), "veltrane: rendering %d%%, %lfx real time, %d:%d left", &percent, &speed,
                          &minutes, &seconds),
              4)
        << terminal.err;
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    EXPECT_GT(speed, 0.0);
    EXPECT_LT(seconds, 60);

    // Ogg through a pipe has no length to go by.
    ASSERT_EQ(run_tool({"render", path("in.wav"), path("in.ogg"), "--type", "BP"}).exit_code, 0);
    std::ifstream ogg(path("in.ogg"), std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the whole file is read byte for byte.
    const std::string audio((std::istreambuf_iterator<char>(ogg)), {});
    cli_test::Launch launch{{"render", "-", path("out.wav"), "--type", "BP", "--force", "--block", "64",
                             "--progress-after", "0"}};
    launch.terminal = true;
    cli_test::Running running = cli_test::start(launch);
    // finish() gets the audio to feed to the tool's standard input, which is a pipe even though
    // the error output is a terminal.
    const Outcome unknown = cli_test::finish(running, audio);
    ASSERT_EQ(unknown.exit_code, 0) << unknown.err;
    const std::string unknown_line = last_progress(unknown.err);
    ASSERT_EQ(std::sscanf(unknown_line.c_str(), "veltrane: rendering, %d:%d of audio, %lfx real time", &minutes,
                          &seconds, &speed),
              3)
        << unknown.err;
    EXPECT_GT(speed, 0.0);
}


// ---------------------------------------------------------------------------
// Warnings: one line each, "veltrane: warning: ...", and the command still
// does its job (exit 0, the output written). -q silences them.

struct WarningCase {
    const char* name;
    std::vector<std::string> args;  // {in8k}, {in48k}, {in100}, {in1M}, {loud8k}, {nan8k}, {out}, {dir} are replaced
    // One inner list per line, in the order the tool prints them; within a line the order of the
    // words is free. An empty outer list means that the settings must not warn at all.
    std::vector<std::vector<std::string>> warnings;  // each warning line contains these words
};

const WarningCase warning_cases[] = {
    {"NotchForHumMissesItsFrequency",
     {"render", "{in48k}", "{out}", "--type", "Notch", "--freq", "50", "--bandwidth", "0.3"},
     {{"Notch at 50 Hz", "48000 Hz", "misses the exact cookbook by", "dB (worst at", "docs/tool-guide.md: How exact the tables are",
       "--exact runs Veltrane Exact"}}},
    // Where Veltrane misses by decibels, Veltrane Exact has nothing to warn of.
    {"ExactModuleMeetsTheCookbookAtLowFrequencies",
     {"response", "--exact", "--rate", "96k", "--type", "HP", "--freq", "40", "--bandwidth", "1.9", "--csv",
      "{dir}/r.csv"},
     {}},
    {"ExactNotchForHum",
     {"render", "{in48k}", "{out}", "--type", "Notch", "--freq", "50", "--bandwidth", "0.3", "--exact"},
     {}},
    {"EqPeakAt96kHzMisses",
     {"response", "--rate", "96k", "--type", "EQ Peak", "--freq", "50", "--gain", "12", "--bandwidth", "1", "--csv",
      "{dir}/r.csv"},
     {{"EQ Peak at 50 Hz", "96000 Hz", "misses the exact cookbook"}}},
    {"SweepIsCheckedAtBothEnds",
     {"render", "{in48k}", "{out}", "--type", "LP", "--freq", "5k:30", "--bandwidth", "1"},
     {{"LP at 30 Hz", "misses the exact cookbook"}}},
    {"FrequencyPastNyquist",
     {"render", "{in8k}", "{out}", "--type", "LP", "--freq", "5000", "--bandwidth", "0.5"},
     {{"--freq 5000 Hz", "at or above Nyquist (4000 Hz", "designed at 3999 Hz"}, {"past Nyquist", "collapses"}}},
    {"BandPastNyquist",
     {"render", "{in8k}", "{out}", "--type", "LP", "--freq", "2000"},
     {{"3 octaves around 2000 Hz", "reaches 5657 Hz", "past Nyquist (4000 Hz)", "collapses"},
      {"LP without --bandwidth or --q", "Q 0.20 at 2000 Hz"}}},
    // LP and HP without --bandwidth or --q: not the -3 dB cutoff a user may expect.
    {"DefaultBandwidthOfALowPassIsNotButterworth",
     {"render", "{in48k}", "{out}", "--type", "LP", "--freq", "800"},
     {{"LP without --bandwidth or --q: the module's default bandwidth of 3 octaves is Q 0.40 at 800 Hz",
       "(-7.9 dB there, not a -3 dB cutoff)", "--q 0.7071 gives Butterworth"}}},
    // A sweep whose band comes to reach past Nyquist, told as what is heard.
    {"LowPassSweptIntoTheCollapseClosesAndFallsSilent",
     {"render", "{in8k}", "{out}", "--type", "LP", "--freq", "100:3990", "--bandwidth", "3"},
     {{"LP sweep: from 74 % of the file (1544 Hz) on, the low-pass closes again instead of opening further",
       "and from 98 % (3672 Hz) on it is silent", "--q 0.7071 (Butterworth) keeps it open"}}},
    {"HighPassSweptOutOfTheCollapseAtTheDefaultBandwidth",
     {"render", "{in48k}", "{out}", "--type", "HP", "--freq", "22k:1k"},
     {{"HP sweep: the high-pass is silent until 3 % of the file (19897 Hz)",
       "until 17 % (13008 Hz) it fades in instead of only growing fuller", "keeps its level"},
      {"Q 9.5e-06 at 22000 Hz and Q 0.40 at 1000 Hz", "-100.5 and -7.9 dB"}}},
    {"SweepByQNeverCollapses", {"render", "{in48k}", "{out}", "--type", "LP", "--freq", "1k:23k", "--q", "0.7071"}, {}},
    // The boundaries: exactly at Nyquist, and just below it.
    {"FrequencyAtNyquist",
     {"render", "{in8k}", "{out}", "--type", "Low Shelf", "--freq", "4000", "--gain", "3"},
     {{"--freq 4000 Hz", "at or above Nyquist (4000 Hz at 8000 Hz)", "designed at 3999 Hz"}}},
    {"FrequencyJustBelowNyquist", {"render", "{in8k}", "{out}", "--type", "Low Shelf", "--freq", "3999", "--gain", "3"}, {}},
    {"HugeFrequencyReadsAsANumber",
     {"render", "{in8k}", "{out}", "--type", "High Shelf", "--freq", "1e30", "--gain", "3"},
     {{"--freq 1e+30 Hz is at or above Nyquist", "designed at 3999 Hz"}}},
    // Volts take any voltage, as a patch sends it; the warning shows what the pitch table reads for it.
    {"VoltsFarPastThePitchTable",
     {"render", "{in8k}", "{out}", "--type", "Low Shelf", "--mode", "volts", "--freq", "440", "--gain", "100"},
     {{"--freq 440 V (56164 Hz) is above 0.99 x Nyquist (4000 Hz at 8000 Hz)", "designed at 3960 Hz"}}},
    // The ends of the rates and ranges the module takes are taken.
    {"ExactAtTheLowestRate", {"render", "{in100}", "{out}", "--exact", "--type", "LP", "--freq", "10", "--q", "0.7071"}, {}},
    {"ExactAtTheHighestRate",
     {"render", "{in1M}", "{out}", "--exact", "--type", "LP", "--freq", "1000", "--q", "0.7071"}, {}},
    {"WidestBand", {"render", "{in1M}", "{out}", "--exact", "--type", "BP", "--freq", "10", "--bandwidth", "20"}, {}},
    {"LowestQ", {"render", "{in1M}", "{out}", "--exact", "--type", "BP", "--freq", "10", "--q", "0.000977"}, {}},
    {"GainAcrossItsWholeReach",
     {"render", "{in8k}", "{out}", "--type", "EQ Peak", "--freq", "1000", "--bandwidth", "1", "--gain=-40:40"}, {}},
    {"VoltsPastNyquist",
     {"render", "{in8k}", "{out}", "--type", "BP", "--mode", "volts", "--freq", "10", "--bandwidth", "9"},
     {{"--freq 10 V", "14080 Hz", "above 0.99 x Nyquist", "designed at 3960 Hz"},
      {"0.2 octaves around 3960 Hz", "past Nyquist"}}},
    {"UnstableCustom",
     {"render", "{in8k}", "{out}", "--type", "Custom", "--a0", "1", "--b1", "1.5"},
     {{"unstable", "--b1 1.5", "|z| = 1.5", "infinite"}}},
    {"UnstableAtTheEndOfASweep",
     {"render", "{in8k}", "{out}", "--type", "Custom", "--a0", "1", "--b2", "0.5:1.2"},
     {{"unstable", "--b2 1.2", "|z| = 1.09545"}}},
    {"CustomOnTheEdgeOfStability",
     {"render", "{in8k}", "{out}", "--type", "Custom", "--a0", "1", "--b2", "1"},
     {{"edge of stability", "|z| = 1", "rings on without decaying"}}},
    {"CustomDoublePoleOnTheUnitCircle",
     {"render", "{in8k}", "{out}", "--type", "Custom", "--a0", "1", "--b1=-2", "--b2", "1"},
     {{"double pole on the unit circle", "--b1 -2, --b2 1: at z = 1", "grows without bound"}}},
    {"SilentCustom", {"render", "{in8k}", "{out}", "--type", "Custom"}, {{"all zero", "silence"}}},
    // Integer samples clip; float samples keep the peaks. A NaN has no integer either.
    {"ClippedSamples",
     {"render", "{loud8k}", "{out}", "--bits", "16", "--type", "BP", "--freq", "1000", "--bandwidth", "1"},
     {{"samples beyond full scale were clipped in {out}", "lower the gain", "--encoding float keeps the peaks"}}},
    {"NaNSamplesCountAsClipped",
     {"render", "{nan8k}", "{out}", "--bits", "16", "--type", "BP", "--freq", "1000", "--bandwidth", "1"},
     {{"3 samples beyond full scale (3 of them not a number) were clipped", "--encoding float keeps the peaks"}}},
    {"FloatSamplesKeepThePeaks",
     {"render", "{loud8k}", "{out}", "--encoding", "float", "--type", "BP", "--freq", "1000", "--bandwidth", "1"}, {}},
    {"ShelfIgnoresBandwidth",
     {"render", "{in8k}", "{out}", "--type", "Low Shelf", "--freq", "200", "--gain", "3", "--bandwidth", "2"},
     {{"--bandwidth does nothing for Low Shelf", "S = 1"}}},
    {"ShelfIgnoresQ", {"render", "{in8k}", "{out}", "--type", "hs", "--freq", "1k", "--q", "2"}, {{"--q does nothing"}}},
    {"LowPassIgnoresGain",
     {"render", "{in8k}", "{out}", "--type", "LP", "--freq", "500", "--gain", "6"},
     {{"--gain does nothing for LP", "EQ Peak and the shelves"}, {"LP without --bandwidth or --q", "Q 0.39 at 500 Hz"}}},
    {"DesignedTypeIgnoresCoefficients",
     {"render", "{in8k}", "{out}", "--type", "HP", "--freq", "500", "--a0", "1"},
     {{"--a0 ... --b2 do nothing for HP"}, {"HP without --bandwidth or --q"}}},
    {"CustomIgnoresFrequencyAndGain",
     {"render", "{in8k}", "{out}", "--type", "Custom", "--a0", "0.5", "--freq", "500", "--gain", "3"},
     {{"--freq does nothing for Custom"}, {"--gain does nothing for Custom"}}},
};

// Runs each row twice: first to compare the warnings line by line, then with -q, which has to give
// the same exit status and an empty standard error.
TEST_F(Cli, WarningsNameWhatTheSettingsWillNotDoAndTheWorkIsStillDone)
{
    write_float_wav(path("in8k.wav"), 8000, 1, noise(4000));
    write_float_wav(path("in48k.wav"), 48000, 1, noise(4000));
    write_float_wav(path("in100.wav"), 100, 1, noise(4000));
    write_float_wav(path("in1M.wav"), 1000000, 1, noise(4000));
    // Both copies start as the same noise. The loop below raises one to at most 4 times full
    // scale, so that integer output has to clip.
    std::vector<float> loud = noise(4000), with_nans = noise(4000);
    for (float& x : loud)
        x *= 8.0f;
    // Scaled down to at most 0.05, so that no ordinary sample comes near full scale and the three
    // NaNs are the only samples counted as clipped.
    for (float& x : with_nans)
        x *= 0.1f;
    for (size_t at : {100, 1000, 3000})  // each makes one NaN output; the filter starts again after it
        with_nans[at] = NAN;
    write_float_wav(path("loud8k.wav"), 8000, 1, loud);
    write_float_wav(path("nan8k.wav"), 8000, 1, with_nans);
    const std::map<std::string, std::string> names{
        {"{in8k}", path("in8k.wav")},     {"{in48k}", path("in48k.wav")}, {"{in100}", path("in100.wav")},
        {"{in1M}", path("in1M.wav")},     {"{loud8k}", path("loud8k.wav")}, {"{nan8k}", path("nan8k.wav")},
        {"{out}", path("out.wav")},       {"{dir}", m_dir}};
    for (const WarningCase& c : warning_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(replaced(arg, names));
        // Removing both outputs lets the existence check below prove that this very run wrote the
        // file, and it lets the rows do without --force.
        for (const char* written : {"out.wav", "r.csv"})
            fs::remove(path(written));
        const Outcome o = run_tool(args);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        // The exact number, so a warning the row does not expect fails it just as a missing one
        // does.
        EXPECT_EQ(lines(o.err), c.warnings.size()) << o.err;
        std::istringstream err(o.err);
        std::string line;
        for (const auto& words : c.warnings) {
            std::getline(err, line);
            EXPECT_EQ(line.rfind("veltrane: warning: ", 0), 0u) << line;
            for (const std::string& word : words)
                EXPECT_NE(line.find(replaced(word, names)), std::string::npos) << "missing '" << word << "' in " << line;
        }
        // In every row the first argument is the command, which decides between the two file
        // names.
        EXPECT_TRUE(fs::exists(path(args[0] == "render" ? "out.wav" : "r.csv")));

        args.push_back("-q");
        // The first run's output has to go, or the second would be refused because OUT exists.
        fs::remove(path(args[0] == "render" ? "out.wav" : "r.csv"));
        const Outcome quiet = run_tool(args);
        EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "") << "-q";
    }
}

// Past Nyquist the band collapses the design, and silent Custom coefficients
// make no response at all, but the CSV stays numbers: a zero the module and
// the exact response share deviates by 0, not NaN.
TEST_F(Cli, CollapsedAndSilentResponsesWriteNoNaN)
{
    const std::vector<std::vector<std::string>> cases{
        {"--rate", "8000", "--type", "LP", "--freq", "5000"},
        {"--rate", "8000", "--type", "LP", "--freq", "2000"},
        {"--type", "Custom"},
    };
    for (const auto& settings : cases) {
        // The last setting tells the three cases apart: 5000, 2000 and Custom.
        SCOPED_TRACE(settings.back());
        std::vector<std::string> args{"response", "--csv", "-"};
        args.insert(args.end(), settings.begin(), settings.end());
        const Outcome o = run_tool(args);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        EXPECT_TRUE(o.err.find("past Nyquist") != std::string::npos || o.err.find("silence") != std::string::npos)
            << o.err;
        // The header and 400 rows, the number of points the tool takes when --points is not given.
        EXPECT_EQ(lines(o.out), 401u);
        std::string lower = o.out;
        // Lower case catches every spelling, "NaN" and "-nan" included. The parameter is unsigned
        // char because std::tolower is undefined for negative values.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(lower.find("nan"), std::string::npos) << o.out.substr(0, 400);
    }
}

// The design warning's figure and frequency are those of the measured
// response: the worst deviation in the band the warning covers (20 Hz to
// 0.45 x the rate, where the exact response is within 40 dB of its peak).
// The warning's FFT bins and the CSV's log-spaced points sample the edge of
// the notch's 40 dB band differently, hence its wider tolerance.
TEST_F(Cli, DesignWarningAgreesWithTheMeasuredResponse)
{
    struct Case {
        std::vector<std::string> settings;
        // The tolerance is a fraction of the worst deviation, not decibels: 0.05 allows 5 % either
        // way.
        double rate, tolerance;
    };
    const Case cases[] = {
        {{"--type", "EQ Peak", "--freq", "50", "--gain", "12", "--bandwidth", "1", "--points", "4000"}, 96000, 0.05},
        {{"--type", "Notch", "--freq", "1000", "--bandwidth", "1", "--points", "10000"}, 44100, 0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings[1]);
        // std::to_string writes the rate as "96000.000000", so --rate has to accept a decimal
        // fraction. --force lets the second case replace the first one's CSV.
        std::vector<std::string> args{"response", "--rate", std::to_string(c.rate), "--csv", path("r.csv"), "--force"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const Outcome o = run_tool(args);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        double figure = 0, at = 0;
        const size_t by = o.err.find("cookbook by ");
        ASSERT_NE(by, std::string::npos) << o.err;
        // Reads the figure and its frequency straight from the warning's wording, so a change to
        // that sentence has to be made here too.
        ASSERT_EQ(std::sscanf(o.err.c_str() + by, "cookbook by %lf dB (worst at %lf Hz", &figure, &at), 2) << o.err;

        std::ifstream csv(path("r.csv"));
        std::string line;
        std::getline(csv, line);
        // The rows are kept because the limit of 40 dB below the peak is known only after the
        // whole file has been read; a second pass then looks for the worst deviation.
        std::vector<std::array<double, 3>> rows;  // hz, cookbook_db, deviation_db
        double peak = -1e9;
        while (std::getline(csv, line)) {
            double hz, m, md, e, ed, d;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &hz, &m, &md, &e, &ed, &d), 6);
            rows.push_back({hz, e, d});
            if (hz >= 20 && hz <= 0.45 * c.rate)
                peak = std::max(peak, e);
        }
        double worst = 0, worst_hz = 0;
        for (const auto& [hz, e, d] : rows) {
            // At 96000 Hz the band ends at 43200 Hz. Rows far below the peak are left out, since
            // near a notch or a zero a tiny absolute error is a huge one in decibels.
            if (hz >= 20 && hz <= 0.45 * c.rate && e >= peak - 40 && std::fabs(d) > worst)
                worst = std::fabs(d), worst_hz = hz;
        }
        // Makes sure that there is a real deviation to find; two figures near zero would agree
        // without proving anything.
        EXPECT_GT(worst, 1.0);
        EXPECT_NEAR(figure, worst, c.tolerance * worst);
        // Within 2 % of the frequency, as the two measurements sample the axis at different
        // points.
        EXPECT_NEAR(at, worst_hz, 0.02 * worst_hz);
    }
}

// ---------------------------------------------------------------------------
// Where the output goes: through symbolic links to their target, straight
// into a FIFO, over a regular file with its mode and owner kept, and never
// over a file without write permission.

TEST_F(Cli, OutputFollowsLinksWritesIntoFifosAndKeepsWhatItReplaces)
{
    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    const std::string in = path("in.wav");
    // Counts samples, which equals frames because every file in this test is mono.
    auto frames_in = [](const std::string& file) {
        SF_INFO info;
        return read_audio(file, info).size();
    };
    fs::create_directory(path("sub"));
    std::ofstream(path("sub/target.wav")) << "old";
    // The target is relative, so it is resolved from the folder the link lies in and not from the
    // tool's working directory.
    fs::create_symlink("sub/target.wav", path("link.wav"));
    fs::create_symlink("made.wav", path("dangling.wav"));

    // A link to an existing file is an existing file: kept unless forced.
    EXPECT_EQ(run_tool({"render", in, path("link.wav")}).exit_code, 1);
    EXPECT_EQ(slurp(path("sub/target.wav")), "old");
    ASSERT_EQ(run_tool({"render", in, path("link.wav"), "--force"}).exit_code, 0);
    // is_symlink looks at the link itself. Renaming a finished file over the link would leave a
    // regular file here and the old target unchanged.
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_EQ(fs::read_symlink(path("link.wav")), "sub/target.wav");
    EXPECT_EQ(frames_in(path("sub/target.wav")), 1000u);
    // A link to nothing yet makes its target.
    ASSERT_EQ(run_tool({"render", in, path("dangling.wav")}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(path("dangling.wav")));
    EXPECT_EQ(frames_in(path("made.wav")), 1000u);

    // A replaced file keeps its mode (private stays private) and, where we
    // may set it, its owner.
    const bool root = geteuid() == 0;
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
        SCOPED_TRACE(mode);
        // The second round reuses the file of the first, so the mode is set explicitly each time
        // before the render.
        std::ofstream(path("private.wav")) << "old";
        ASSERT_EQ(chmod(path("private.wav").c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path("private.wav").c_str(), 1234, 5678), 0);
        }
        ASSERT_EQ(run_tool({"render", in, path("private.wav"), "--force"}).exit_code, 0);
        struct stat info {};
        ASSERT_EQ(stat(path("private.wav").c_str(), &info), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(info.st_uid, 1234u);
            EXPECT_EQ(info.st_gid, 5678u);
        }
        EXPECT_EQ(frames_in(path("private.wav")), 1000u);
    }

    // A FIFO is written into, without --force, and stays a FIFO; without an
    // extension it gets the input's format. The test holds a write end of
    // its own until the tool has finished, so that the reader never waits for
    // a writer that does not come.
    for (const char* name : {"pipe.wav", "pipe"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(mkfifo(path(name).c_str(), 0644), 0);
        // On Linux, opening a FIFO for reading and writing returns at once, whereas opening one
        // end alone waits for the other.
        const int held = open(path(name).c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        std::string piped;
        // Has to run beside the tool: a FIFO holds a limited amount, so a writer without a reader
        // would stop. It fills piped by reference, which the test may read only after join().
        std::thread reader([&] {
            std::ifstream fifo(path(name), std::ios::binary);
            piped.assign(std::istreambuf_iterator<char>(fifo), {});
        });
        const Outcome fifo = run_tool({"render", in, path(name)});
        // The reader sees the end of the file only when the last writer has closed, and this
        // descriptor counts as one. Joining before closing it would wait for ever.
        close(held);
        reader.join();
        EXPECT_EQ(fifo.exit_code, 0) << fifo.err;
        EXPECT_TRUE(fs::is_fifo(path(name)));
        // Saved to a regular file first, because reading audio back needs a file that can be
        // opened by name.
        std::ofstream(path("from_pipe.wav"), std::ios::binary) << piped;
        EXPECT_EQ(frames_in(path("from_pipe.wav")), 1000u);
    }

    // Nothing else was made: no temporary files beside the outputs.
    EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "sub", "link.wav", "dangling.wav", "made.wav",
                                              "private.wav", "pipe.wav", "pipe", "from_pipe.wav"}));
    std::set<std::string> in_sub;
    for (const auto& entry : fs::directory_iterator(path("sub")))
        in_sub.insert(entry.path().filename().string());
    // files() does not look into subfolders, so the folder of the link's target is checked
    // separately; a temporary file for it could well be made there.
    EXPECT_EQ(in_sub, std::set<std::string>{"target.wav"});
}

// ---------------------------------------------------------------------------
// Output safety: a render or a CSV that cannot be finished (a file-size limit
// as ulimit -f sets, standing for a full disk; a full device; an input that
// fails half way) exits 1 with one line, leaves an old OUT as it was, and
// leaves no temporary file beside OUT or in $TMPDIR; a render into a pipe
// leaves no spool file in $TMPDIR.

struct SafetyCase {
    const char* name;
    std::vector<std::string> args;  // {in}, {bad}, {out} are replaced
    // Where it is null, there is no file to prepare or compare, and the test looks at standard
    // output instead.
    const char* out;                // the file OUT names in the test's folder, or null (- or a device)
    // Combines the two because an existing OUT without --force would be refused before the limit
    // or the bad input came into play.
    bool old_out;                   // OUT exists (holding "keep me") and --force is given
    // Applies to the launched tool, not to the test, which writes its own larger inputs freely.
    long long file_size_limit;      // bytes, 0: none
    int exit_code;
    std::vector<std::string> says;  // the one line on standard error contains each; none: nothing is said
};

// The rows limit a render to 65536 bytes and a CSV to 8192. /dev/full is a Linux device on which
// every write fails as on a full disk. The renders use BP because LP and HP without a bandwidth
// add a warning of their own, which would spoil the count of one line.
const SafetyCase safety_cases[] = {
    {"FileSizeLimitKeepsTheOldFile", {"render", "{in}", "{out}", "--type", "BP"}, "out.wav", true, 64 << 10, 1,
     {"cannot write output file: {out}", "File too large"}},
    {"FileSizeLimitMakesNoNewFile", {"render", "{in}", "{out}", "--type", "BP"}, "out.wav", false, 64 << 10, 1,
     {"cannot write output file: {out}", "File too large"}},
    {"InputFailingHalfWayKeepsTheOldFile", {"render", "{bad}", "{out}", "--type", "BP"}, "out.wav", true, 0, 1,
     {"cannot read audio file: {bad}"}},
    {"InputFailingHalfWayMakesNoNewFile", {"render", "{bad}", "{out}", "--type", "BP"}, "out.wav", false, 0, 1,
     {"cannot read audio file: {bad}"}},
    {"CsvPastAFileSizeLimitKeepsTheOldFile", {"response", "--csv", "{out}"}, "r.csv", true, 8 << 10, 1,
     {"cannot write output file: {out}", "File too large"}},
    {"PipeLeavesNoSpoolFile", {"render", "{in}", "-", "--type", "BP"}, nullptr, false, 0, 0, {}},
    {"PipePastAFileSizeLimitLeavesNoSpoolFile", {"render", "{in}", "-", "--type", "BP"}, nullptr, false, 64 << 10, 1,
     {"cannot write output file", "File too large"}},
    {"FullDevice", {"render", "{in}", "/dev/full", "--type", "BP"}, nullptr, false, 0, 1,
     {"cannot write output file: /dev/full", "No space left on device"}},
};

// For each row: set up OUT, run the tool with the limit and an empty $TMPDIR, then check the
// status, the message, the pipe, the old file and both folders.
TEST_F(Cli, AnOutputThatCannotBeFinishedKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const std::vector<float> long_noise = noise(100000);  // 400 kB of float WAV out, past every limit below
    write_float_wav(path("in.wav"), 44100, 1, long_noise);
    {
        // A FLAC file whose second half is garbage: the decoder loses sync there.
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* flac = sf_open(path("bad.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(flac, nullptr) << sf_strerror(nullptr);
        sf_writef_float(flac, long_noise.data(), static_cast<sf_count_t>(long_noise.size()));
        sf_close(flac);
        // Opened for both reading and writing, since output alone would truncate the file.
        std::fstream file(path("bad.flac"), std::ios::in | std::ios::out | std::ios::binary);
        // The header and the first half stay valid, so the tool opens the file and begins to
        // render before the error comes; a damaged header would test only the opening.
        file.seekp(static_cast<std::streamoff>(fs::file_size(path("bad.flac")) / 2));
        for (int i = 0; i < 20000; ++i)
            file.put(static_cast<char>(i * 7));
    }
    // Made before the runs so that $TMPDIR exists and starts empty; it is counted among the
    // expected names.
    fs::create_directory(path("tmp"));
    const std::map<std::string, std::string> names{{"{in}", path("in.wav")}, {"{bad}", path("bad.flac")}};

    for (const SafetyCase& c : safety_cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> case_names = names;
        case_names["{out}"] = c.out != nullptr ? path(c.out) : "";
        // The names that must exist after the run. OUT joins them only if it was there before, so
        // a failed render that creates it is caught.
        std::set<std::string> expected{"in.wav", "bad.flac", "tmp"};
        for (const char* earlier : {"out.wav", "r.csv"})
            fs::remove(path(earlier));
        if (c.out != nullptr) {
            if (c.old_out) {
                std::ofstream(path(c.out)) << "keep me";
                expected.insert(c.out);
            }
        }
        cli_test::Launch launch;
        for (const std::string& arg : c.args)
            launch.args.push_back(replaced(arg, case_names));
        if (c.old_out)
            launch.args.push_back("--force");
        launch.environment = {"TMPDIR=" + path("tmp")};
        launch.file_size_limit = c.file_size_limit;
        cli_test::Running running = cli_test::start(launch);
        const Outcome o = cli_test::finish(running);

        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        if (c.says.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_EQ(lines(o.err), 1u) << o.err;
        }
        for (const std::string& word : c.says)
            EXPECT_NE(o.err.find(replaced(word, case_names)), std::string::npos) << "missing '" << word << "' in " << o.err;
        // The one kind of row that succeeds into a pipe: the bytes are saved, read back and
        // counted, and the helper file is removed again before the folder is compared.
        if (c.out == nullptr && c.exit_code == 0) {
            std::ofstream(path("tmp.out"), std::ios::binary) << o.out;
            SF_INFO info;
            EXPECT_EQ(read_audio(path("tmp.out"), info).size(), long_noise.size()) << "the whole render, through the pipe";
            fs::remove(path("tmp.out"));
        } else if (c.out == nullptr) {
            // A reader must not receive the beginning of a render that then fails, so the pipe has
            // to stay empty.
            EXPECT_EQ(o.out, "") << "nothing reached the pipe";
        }
        if (c.old_out) {
            EXPECT_EQ(slurp(path(c.out)), "keep me");
        }
        EXPECT_EQ(files(), expected) << "OUT made or lost, or a temporary file left beside it";
        EXPECT_TRUE(fs::is_empty(path("tmp"))) << "a file left in $TMPDIR";
    }
}

// ---------------------------------------------------------------------------
// An interrupted render: the temporary file goes, the old OUT stays, the
// progress line is ended and the interruption is named; the tool ends by the
// signal. The input comes through a pipe that the test stops feeding, so the
// render is caught in the middle.

class Interrupted : public Cli, public ::testing::WithParamInterface<int> {};

// Feeds part of a WAV file, waits until the tool shows that it is rendering, sends the signal, and
// checks what is left. The test cannot hit the end of the render by chance, because the rest of
// the input is never sent.
TEST_P(Interrupted, LeavesTheOldOutputAndSaysSo)
{
    const int signal_number = GetParam();
    write_float_wav(path("long.wav"), 48000, 1, noise(480000));
    std::ifstream long_file(path("long.wav"), std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(long_file)), {});
    // The audio is in memory by now. With the file gone, the folder holds only out.wav, which
    // makes the count of two below meaningful.
    fs::remove(path("long.wav"));
    std::ofstream(path("out.wav")) << "keep me";

    cli_test::Launch launch{{"render", "-", path("out.wav"), "--force", "--progress-after", "0", "--block", "256"}};
    launch.terminal = true;
    cli_test::Running running = cli_test::start(launch);
    ASSERT_GT(running.pid, 0);
    // A fifth of the file, then wait until the render shows its progress.
    const size_t fed = audio.size() / 5;
    ASSERT_EQ(write(running.input, audio.data(), fed), static_cast<ssize_t>(fed));
    std::string shown;
    // Up to 200 waits of 50 ms, so about 10 seconds at most. The percent sign appears because the
    // WAV header states the full length although the data has not all arrived.
    for (int waited = 0; shown.find('%') == std::string::npos && waited < 200; ++waited) {
        pollfd terminal{running.err, POLLIN, 0};
        if (poll(&terminal, 1, 50) > 0) {
            char chunk[256];
            // poll has reported data or a hang-up, so this does not block; a result of 0 or below
            // adds nothing, and the loop runs on to its limit.
            const ssize_t n = read(running.err, chunk, sizeof chunk);
            if (n > 0)
                shown.append(chunk, static_cast<size_t>(n));
        }
    }
    ASSERT_NE(shown.find("rendering"), std::string::npos) << shown;
    std::set<std::string> during = files();
    // While the render runs, the new data goes into a second file and OUT is untouched; this is
    // what lets an interruption keep the old one.
    EXPECT_EQ(during.size(), 2u) << "out.wav and its temporary file";

    kill(running.pid, signal_number);
    // The text already read is handed over with the call, since it can no longer be read from the
    // terminal.
    const Outcome o = cli_test::finish(running, "", shown);
    // The shell's way of reporting an end by signal: 129 for SIGHUP, 130 for SIGINT and 143 for
    // SIGTERM.
    EXPECT_EQ(o.exit_code, 128 + signal_number) << o.err;
    const std::string name = signal_number == SIGHUP ? "SIGHUP" : signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    const size_t said = o.err.find("veltrane: interrupted by " + name + ": " + path("out.wav") + " left as it was");
    ASSERT_NE(said, std::string::npos) << o.err;
    // The tool ends the line with a newline, which the terminal turns into a carriage return and a
    // newline.
    EXPECT_EQ(o.err.substr(said - 2, 2), "\r\n") << "the progress line ends first: " << o.err;
    EXPECT_EQ(slurp(path("out.wav")), "keep me");
    EXPECT_EQ(files(), std::set<std::string>{"out.wav"});
}

// Each signal is a test of its own, so one that is not handled does not hide the results of the
// others.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGHUP ? "SIGHUP" : info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// ---------------------------------------------------------------------------
// Formats: the container from OUT's name or --format, the samples from
// --bits and --encoding or the input, extensible WAV for float samples and
// channel maps, the input's channel map kept.

struct FormatCase {
    const char* name;
    int in_format, channels;
    // Its extension chooses the container unless args holds --format, as in the row with "o.dat".
    const char* out;
    std::vector<std::string> args;
    // Container and sample type together, as libsndfile reports them when it reads OUT back. WAV
    // and WAVEX are different codes, so the plain and the extensible header are told apart.
    int expected;
    const char* note = nullptr;  // what -v says of samples chosen instead of the input's
};

// Among the WAV outputs, float and double samples and the six-channel file are WAVEX while the
// mono and stereo integer ones stay WAV. At 8 bits the container decides on the sign: WAV stores
// unsigned samples and AIFF signed ones.
const FormatCase format_cases[] = {
    // Compressed samples OUT's format cannot hold: its usual 16-bit, and -v says so.
    {"Mp3IntoWavIsSixteenBits", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, "o.wav", {},
     SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav cannot hold the input's MPEG Layer III samples: writing 16-bit integer"},
    {"VorbisIntoFlacIsSixteenBits", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, "o.flac", {},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac cannot hold the input's Vorbis samples: writing 16-bit integer"},
    {"FloatWavIsExtensible", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, "o.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
    {"SixteenBitsStayPlain", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"ExtensionChoosesFlacKeepingTheBits", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "o.flac", {},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"FormatNamesTheContainerOfAnOddName", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, "o.dat", {"--format", "aiff"},
     SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"BitsFromFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, "o.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"EightBitWavIsUnsigned", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "o.wav", {"--bits", "8"},
     SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {"EightBitAiffIsSigned", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "o.aif", {"--bits", "8"},
     SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
    {"DoubleFromBits", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "o.wav", {"--bits", "64"},
     SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE},
    {"FloatFromEncoding", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, "o.caf", {"--encoding", "float"},
     SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    {"ALaw", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "o.caf", {"--encoding", "alaw"}, SF_FORMAT_CAF | SF_FORMAT_ALAW},
    {"SixChannelsKeepTheirMap", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, "o.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
};

// For each row: write 500 frames in the input format, render them, and read back the header that
// libsndfile sees in OUT.
TEST_F(Cli, OutputFormatsFollowTheNameAndTheOptions)
{
    // 5.1 with side channels, not the default layout of six channels (rear).
    const int map[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                        SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(c.name);
        // Rows share the input's name and often OUT's, and no --force is given, so both files have
        // to go first.
        fs::remove(path("in.audio"));
        fs::remove(path(c.out));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = c.channels;
        info.format = c.in_format;
        SNDFILE* file = sf_open(path("in.audio").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // The map belongs to the header, so it is set before the first samples are written.
        if (c.channels == 6) {
            ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(map), sizeof map), SF_TRUE);
        }
        const std::vector<float> in = noise(static_cast<size_t>(500 * c.channels));
        sf_writef_float(file, in.data(), 500);
        sf_close(file);

        std::vector<std::string> args{"render", path("in.audio"), path(c.out), "--type", "BP"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The note is not a warning and appears only with -v. The check below searches for it, as
        // -v prints other lines too.
        if (c.note != nullptr)
            args.push_back("-v");
        const Outcome o = run_tool(args);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        if (c.note != nullptr) {
            EXPECT_NE(o.err.find(std::string("veltrane: ") + c.note), std::string::npos) << o.err;
        }
        SF_INFO out{};
        SNDFILE* written = sf_open(path(c.out).c_str(), SFM_READ, &out);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(out.format, c.expected) << std::hex << out.format;
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.frames, 500);
        // Only the row with six channels has set a map; the buffer starts as zeros, so values left
        // over from elsewhere cannot make it match.
        if (c.channels == 6) {
            int kept[6] = {};
            EXPECT_EQ(sf_command(written, SFC_GET_CHANNEL_MAP_INFO, kept, sizeof kept), SF_TRUE);
            EXPECT_TRUE(std::equal(std::begin(map), std::end(map), std::begin(kept)));
        }
        sf_close(written);
    }
}

// ---------------------------------------------------------------------------
// "-" is standard input and output, for audio and for the CSV.

TEST_F(Cli, DashIsStandardInputAndOutput)
{
    // 3000 stereo frames, so 6000 samples; this is the size expected of the piped render below.
    write_float_wav(path("in.wav"), 44100, 2, noise(2 * 3000));
    std::ifstream in_file(path("in.wav"), std::ios::binary);
    const std::string in_bytes((std::istreambuf_iterator<char>(in_file)), {});
    const std::vector<std::string> settings{"--type", "EQ Peak", "--freq", "2k", "--gain", "6", "--bandwidth", "1"};

    std::vector<std::string> args{"render", path("in.wav"), path("file.wav")};
    args.insert(args.end(), settings.begin(), settings.end());
    ASSERT_EQ(run_tool(args).exit_code, 0);
    args = {"render", "-", "-"};
    args.insert(args.end(), settings.begin(), settings.end());
    const Outcome piped = cli_test::run_tool_with_input(args, in_bytes);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    // Standard output carries the audio here, so a message has no place there, and with these
    // settings none is expected on standard error either.
    EXPECT_EQ(piped.err, "");
    std::ofstream(path("piped.wav"), std::ios::binary) << piped.out;
    SF_INFO a, b;
    const std::vector<float> from_files = read_audio(path("file.wav"), a);
    const std::vector<float> from_pipes = read_audio(path("piped.wav"), b);
    EXPECT_EQ(b.format, a.format);
    EXPECT_EQ(b.channels, 2);
    // Rules out that both files failed to open and two empty vectors compare equal.
    ASSERT_EQ(from_pipes.size(), 6000u);
    EXPECT_EQ(from_pipes, from_files);

    const Outcome csv = run_tool({"response", "--csv", "-", "--points", "50"});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("freq_hz,module_db,", 0), 0u);
    // The header and one line for each of the 50 points.
    EXPECT_EQ(lines(csv.out), 51u);
    // With "-" as OUT no file of that name may appear; piped.wav is the test's own.
    EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "file.wav", "piped.wav"}));
}

// ---------------------------------------------------------------------------
// Audio through a pipe renders as the same file does, whatever its format.
// What libsndfile cannot read as it streams is first copied into a temporary
// file in $TMPDIR, which never has a name there, so nothing is left behind:
// not after a render, not after an error, not after a signal. What it can
// read as it streams (WAV, Ogg) is not copied, so its render starts at once.

std::string bytes_of(const std::string& file)
{
    // Binary, so the bytes that go into the pipe are those of the file.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// As write_float_wav, but with the format as a parameter; libsndfile converts the float samples to
// that format, so compressed or integer files do not hold the input exactly.
void write_audio(const std::string& file, int format, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(out);
}

struct PipedCase {
    const char* name;
    int format;
    bool copied;                // first copied into a temporary file (-v says so)
    // A row with this set still has to render from the named file; only the piped run is expected
    // to fail.
    const char* fails = nullptr;  // the error it ends with instead
};

const PipedCase piped_cases[] = {
    {"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},   // from a pipe libsndfile loses sync
    {"Caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, true},      // ... reads no frames at all
    {"Rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},   // ... loses the last frames
    {"Wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
    {"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    // A WAV streams, but libsndfile reads GSM in it only from a file: the error says so.
    {"GsmInWav", SF_FORMAT_WAV | SF_FORMAT_GSM610, false, "only from a file: name the file instead"},
};

// Renders each input once by name and once through a pipe and compares the samples. The render by
// name is the reference, so losses of the input format affect both sides alike.
TEST_F(Cli, PipedInputRendersAsItsFileDoesWhateverItsFormat)
{
    fs::create_directory(path("tmp"));
    for (const PipedCase& c : piped_cases) {
        SCOPED_TRACE(c.name);
        write_audio(path("in.audio"), c.format, 44100, 1, noise(3000));
        ASSERT_EQ(run_tool({"render", path("in.audio"), path("file.wav"), "--type", "BP", "--force"}).exit_code, 0);

        // -v is there for the notice about the copy, from which the test learns which way the tool
        // took.
        cli_test::Launch launch{{"-v", "render", "-", path("piped.wav"), "--type", "BP", "--force"}};
        launch.environment = {"TMPDIR=" + path("tmp")};
        cli_test::Running running = cli_test::start(launch);
        const Outcome o = cli_test::finish(running, bytes_of(path("in.audio")));
        // Checked before the row splits into success and failure, so it holds for both.
        EXPECT_TRUE(fs::is_empty(path("tmp"))) << "a file left in $TMPDIR";
        if (c.fails != nullptr) {
            EXPECT_EQ(o.exit_code, 1);
            EXPECT_EQ(lines(o.err), 1u) << o.err;
            EXPECT_NE(o.err.find(c.fails), std::string::npos) << o.err;
            continue;
        }
        ASSERT_EQ(o.exit_code, 0) << o.err;
        // Compares two truth values: the notice has to appear when a copy is expected, and must
        // not appear when the format can be streamed.
        EXPECT_EQ(o.err.find("copying it into a temporary file in " + path("tmp") + " first") != std::string::npos,
                  c.copied)
            << o.err;
        SF_INFO a, b;
        const std::vector<float> from_file = read_audio(path("file.wav"), a);
        // Makes the next comparison meaningful: the reference holds the full signal and is not
        // empty.
        EXPECT_EQ(from_file.size(), 3000u);
        EXPECT_EQ(read_audio(path("piped.wav"), b), from_file);
    }
}

TEST_F(Cli, CopiedInputLeavesNothingInTmpdirAfterAnErrorOrASignal)
{
    fs::create_directory(path("tmp"));
    // FLAC's mark, then no FLAC: the error is the input's, in one line.
    cli_test::Launch launch{{"render", "-", path("out.wav"), "--type", "BP"}};
    launch.environment = {"TMPDIR=" + path("tmp")};
    cli_test::Running running = cli_test::start(launch);
    // 200004 bytes, more than a pipe holds by default, so the tool has to take in the data rather
    // than judge it by the first few bytes alone.
    const Outcome bad = cli_test::finish(running, "fLaC" + std::string(200000, 'x'));
    EXPECT_EQ(bad.exit_code, 1) << bad.err;
    EXPECT_EQ(lines(bad.err), 1u) << bad.err;
    EXPECT_NE(bad.err.find("cannot read audio file: standard input"), std::string::npos) << bad.err;
    EXPECT_TRUE(fs::is_empty(path("tmp"))) << "a file left in $TMPDIR";

    // Stopped half way through the copy.
    write_audio(path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, noise(441000));
    const std::string audio = bytes_of(path("in.flac"));
    // The same Launch is used again with its $TMPDIR; -v is added so that the tool says when it
    // starts to copy.
    launch.args.insert(launch.args.begin(), "-v");
    running = cli_test::start(launch);
    ASSERT_GT(running.pid, 0);
    // A write to a pipe may take just a part, so the loop goes on from where the last one stopped.
    // The second half is not sent, which leaves the tool waiting for input in the middle of the
    // copy.
    for (size_t fed = 0; fed < audio.size() / 2;) {
        const ssize_t n = write(running.input, audio.data() + fed, audio.size() / 2 - fed);
        ASSERT_GT(n, 0);
        fed += static_cast<size_t>(n);
    }
    std::string said;
    // Waits for the end of the notice, about 10 seconds at most, so that the signal arrives after
    // the tool has announced the copy. poll comes first because a read without data would block
    // past that limit.
    for (int waited = 0; said.find("first\n") == std::string::npos && waited < 200; ++waited) {
        pollfd err{running.err, POLLIN, 0};
        char chunk[256];
        const ssize_t n = poll(&err, 1, 50) > 0 ? read(running.err, chunk, sizeof chunk) : 0;
        if (n > 0)
            said.append(chunk, static_cast<size_t>(n));
    }
    ASSERT_NE(said.find("copying it into a temporary file"), std::string::npos) << said;
    kill(running.pid, SIGTERM);
    const Outcome stopped = cli_test::finish(running, "", said);
    // 128 + 15 = 143, the status for an end by SIGTERM.
    EXPECT_EQ(stopped.exit_code, 128 + SIGTERM) << stopped.err;
    EXPECT_TRUE(fs::is_empty(path("tmp"))) << "a file left in $TMPDIR";
    // No out.wav: the render had not begun, and the interruption must not leave an empty output.
    EXPECT_EQ(files(), (std::set<std::string>{"tmp", "in.flac"}));
}

// An input cut short of the frames its header declares renders the frames it
// holds and says so, from a file (where libsndfile counts only the frames
// there) and through a pipe (where it takes the header at its word). A
// length its writer could not know (0xFFFFFFFF, written into a pipe) is no
// such declaration.
TEST_F(Cli, AnInputCutShortRendersWhatItHoldsAndSaysSo)
{
    struct Case {
        const char* name;
        std::string bytes;  // 60 frames each
        bool piped;
        bool cut_short;
    };
    const Case cases[] = {
        {"WavFile", wav_bytes(44100, 200, 60), false, true},
        {"WavThroughAPipe", wav_bytes(44100, 200, 60), true, true},
        {"AiffFile", aiff_bytes(44100.0, 100, 60), false, true},
        {"WavOfUnknownLengthThroughAPipe", wav_bytes(44100, 0xFFFFFFFFu, 60), true, false},
        {"WavWhole", wav_bytes(44100, 120, 60), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path("in.audio"), c.bytes);
        const std::vector<std::string> args{"render", c.piped ? "-" : path("in.audio"), path("out.wav"), "--force"};
        const Outcome o = c.piped ? cli_test::run_tool_with_input(args, c.bytes) : run_tool(args);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        const std::string name = c.piped ? "standard input" : path("in.audio");
        if (c.cut_short)
            EXPECT_NE(o.err.find("veltrane: warning: " + name + ": the input ended early, 60 of 100 frames"),
                      std::string::npos)
                << o.err;
        else
            EXPECT_EQ(o.err.find("ended early"), std::string::npos) << o.err;
        SF_INFO info;
        const std::vector<float> out = read_audio(path("out.wav"), info);
        EXPECT_EQ(out.size(), 60u);
        EXPECT_EQ(info.samplerate, 44100);
    }
}

// ---------------------------------------------------------------------------
// The command line: help per command, the version with the module's identity,
// -v, kilohertz and --q.

TEST_F(Cli, HelpVersionAndVerbose)
{
    const Outcome help = run_tool({"help", "render"});
    ASSERT_EQ(help.exit_code, 0);
    // Both ways of asking have to give the same text, so the checks below cover them both.
    EXPECT_EQ(help.out, run_tool({"render", "--help"}).out);
    for (const char* says : {"Usage: veltrane render", "y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] - b1 y[n-1] - b2 y[n-2]",
                             "Butterworth", "S = 1", "--bits", "--q Q"})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;

    const Outcome version = run_tool({"--version"});
    ASSERT_EQ(version.exit_code, 0) << version.err;
    std::string error;
    auto file = host::ModuleFile::open(VELTRANE_MODULE_FILE, error);
    ASSERT_NE(file, nullptr) << error;
    host::Instance instance(file->entry());
    ModuleDescription description{};
    // Asks the module itself for its name and id, so the version text is compared with what the
    // file says and not with a copy kept here.
    ASSERT_TRUE(instance.describe_module(description));
    EXPECT_EQ(version.out.rfind(std::string("veltrane ") + VELTRANE_VERSION + "\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find(std::string("module: ") + description.display_name + " (" + description.id + ")"),
              std::string::npos)
        << version.out;
    EXPECT_NE(version.out.find(VELTRANE_MODULE_FILE), std::string::npos) << version.out;

    write_float_wav(path("in.wav"), 44100, 1, noise(1000));
    // The first of two renders that have to be equal; it also shows what -v reports about the
    // module file and the output format.
    const Outcome verbose = run_tool({"-v", "render", path("in.wav"), path("k.wav"), "--freq", "1.5k"});
    ASSERT_EQ(verbose.exit_code, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("veltrane: module file " + std::string(VELTRANE_MODULE_FILE)), std::string::npos);
    EXPECT_NE(verbose.err.find("WAV (extensible), 32-bit float"), std::string::npos) << verbose.err;
    ASSERT_EQ(run_tool({"render", path("in.wav"), path("hz.wav"), "--freq", "1500"}).exit_code, 0);
    SF_INFO info;
    EXPECT_EQ(read_audio(path("k.wav"), info), read_audio(path("hz.wav"), info)) << "1.5k is 1500 Hz";
}

// --q 0.7071 on a low-pass is Butterworth at any cutoff: -3.01 dB at the
// cutoff, as the bilinear Butterworth |H| = 1 / sqrt(1 + (tan(w/2) / tan(w0/2))^4).
TEST_F(Cli, QGivesTheBandwidthOfThatQuality)
{
    // One cutoff far below Nyquist and one high enough for the bilinear warping to matter, where a
    // bandwidth converted without it would miss the Butterworth curve.
    for (const char* cutoff : {"1000", "8000"}) {
        SCOPED_TRACE(cutoff);
        const Outcome o = run_tool({"response", "--type", "LP", "--freq", cutoff, "--q", "0.70710678118654752",
                                    "--points", "300", "--csv", path("q.csv"), "--force"});
        ASSERT_EQ(o.exit_code, 0) << o.err;
        // A Q was given, so the warning about the default bandwidth must not appear either.
        EXPECT_EQ(o.err, "");
        const double f0 = std::atof(cutoff), rate = 44100;
        std::ifstream csv(path("q.csv"));
        std::string line;
        std::getline(csv, line);
        int checked = 0;
        while (std::getline(csv, line)) {
            double hz, m, md, c, cd, d;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &hz, &m, &md, &c, &cd, &d), 6);
            // Stops at 19845 Hz. Towards Nyquist the tangent grows without bound and the exact
            // response falls to zero, so small errors would become large in decibels.
            if (hz >= 0.45 * rate)
                continue;
            // At the cutoff the ratio is 1 and the result -10 log10(2) = -3.01 dB; at a ratio of 2
            // it is -10 log10(17) = -12.3 dB.
            const double ratio = std::tan(pi * hz / rate) / std::tan(pi * f0 / rate);
            const double butterworth = -10.0 * std::log10(1.0 + std::pow(ratio, 4.0));
            EXPECT_NEAR(c, butterworth, 1e-4) << hz << " Hz";
            // The module is compared only down to -40 dB, about a ratio of 10; the cookbook column
            // is exact enough to be checked further down.
            if (butterworth > -40.0) {
                EXPECT_NEAR(m, butterworth, 0.05) << hz << " Hz";
            }
            ++checked;
        }
        // About 295 of the 300 log-spaced points lie below the limit, so this fails if the CSV was
        // short or the loop skipped too much.
        EXPECT_GT(checked, 250);
    }
}

// ---------------------------------------------------------------------------
// Installed: the tool, the module file, the plot script and the manual page
// under the prefix, and the tool finds the module and the script there.

TEST_F(Cli, InstalledToolFindsItsModuleAndPlotScript)
{
    const std::string prefix = path("prefix");
    // The command goes through a shell, hence the quotes around each path; the output goes to a
    // log that is shown if the installation fails.
    const std::string install = std::string("\"") + VELTRANE_CMAKE + "\" --install \"" + VELTRANE_BINARY_DIR +
                                "\" --prefix \"" + prefix + "\" > \"" + path("install.log") + "\" 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << slurp(path("install.log"));
    cli_test::Launch launch{{"--version"}};
    // The tool under test is now the installed copy, and it stays so for the later runs that reuse
    // this Launch.
    launch.program = prefix + "/bin/veltrane";
    cli_test::Running running = cli_test::start(launch);
    const Outcome version = cli_test::finish(running);
    ASSERT_EQ(version.exit_code, 0) << version.err;
    const size_t at = version.out.find("file " + prefix + "/");
    ASSERT_NE(at, std::string::npos) << version.out;
    // "file " has 5 characters, so the path starts at at + 5 and runs to the end of the line.
    const std::string module = version.out.substr(at + 5, version.out.find('\n', at) - at - 5);
    EXPECT_EQ(fs::path(module).parent_path().filename(), "veltrane") << module;
    EXPECT_EQ(fs::path(module).filename(), fs::path(VELTRANE_MODULE_FILE).filename());

    // --exact finds the exact module file installed beside it.
    launch.args = {"--exact", "--version"};
    running = cli_test::start(launch);
    const Outcome exact = cli_test::finish(running);
    ASSERT_EQ(exact.exit_code, 0) << exact.err;
    // Expected in the folder of the ordinary module; only the file name is taken from the build.
    const std::string exact_file = fs::path(module).parent_path() / fs::path(VELTRANE_EXACT_MODULE_FILE).filename();
    EXPECT_NE(exact.out.find("module: Veltrane Exact (Quorvik Veltrane Exact)"), std::string::npos) << exact.out;
    EXPECT_NE(exact.out.find("file " + exact_file + "\n"), std::string::npos) << exact.out;

    bool manual = false, script = false;
    // Searches the whole prefix, so the test does not depend on the folder that the installation
    // chooses for either file.
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        manual = manual || entry.path().filename() == "veltrane.1";
        script = script || entry.path().filename() == "plot_response.py";
    }
    EXPECT_TRUE(manual);
    EXPECT_TRUE(script);

    // VELTRANE_MODULE names another module file; --exact on the command line
    // wins over it.
    launch.args = {"info"};
    // Points back to the module in the build folder, which differs from the installed one, so the
    // page shows which of the two was used.
    launch.environment = {"VELTRANE_MODULE=" + std::string(VELTRANE_MODULE_FILE)};
    running = cli_test::start(launch);
    const Outcome info = cli_test::finish(running);
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("module file: " + std::string(VELTRANE_MODULE_FILE)), std::string::npos) << info.out;
    // The environment is still set in this Launch, so the run has both and shows which one wins.
    launch.args = {"info", "--exact"};
    running = cli_test::start(launch);
    const Outcome exact_info = cli_test::finish(running);
    ASSERT_EQ(exact_info.exit_code, 0) << exact_info.err;
    EXPECT_NE(exact_info.out.find("module file: " + exact_file + "\n"), std::string::npos) << exact_info.out;
}

// A plot without a CSV file, in the format its name asks for; nothing else
// is left behind.
TEST_F(Cli, PlotsWithoutACsvInTheFormatTheirNameSays)
{
    // Plots need Python with matplotlib. The command fails as well when Python itself is missing,
    // and in both cases the test is skipped rather than failed.
    if (std::system("/usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-matplotlib is not installed";
    const Outcome svg = run_tool({"response", "--type", "Notch", "--freq", "2k", "--plot", path("n.svg")});
    ASSERT_EQ(svg.exit_code, 0) << svg.err;
    // Looks into the contents, so a file with the right name but another format fails: an SVG
    // holds an <svg element, and a PDF begins with %PDF.
    EXPECT_NE(slurp(path("n.svg")).find("<svg"), std::string::npos);
    const Outcome pdf = run_tool({"response", "--type", "custom", "--a0", "0.5", "--a1", "0.5", "--plot", path("c.pdf")});
    ASSERT_EQ(pdf.exit_code, 0) << pdf.err;
    EXPECT_EQ(slurp(path("c.pdf")).rfind("%PDF", 0), 0u);
    // The response data has to reach the plot script somehow; whatever the tool uses for that must
    // not stay in this folder.
    EXPECT_EQ(files(), (std::set<std::string>{"n.svg", "c.pdf"}));
}

}  // namespace

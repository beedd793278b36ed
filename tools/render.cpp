#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "advice.h"
#include "commands.h"
#include "formats.h"
#include "input_file.h"
#include "interrupt.h"
#include "messages.h"
#include "output_file.h"

namespace tool {

namespace {

// "1:05" or "1:02:05" for a duration in seconds.
std::string clock_time(double seconds)
{
    const long long s = std::llround(std::max(0.0, seconds));
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// Shows how far a render has got, on standard error, only when that is a
// terminal and the render has taken longer than `after` seconds: the share
// done, the speed (seconds of audio per second, "x real time") and the time
// left at that speed; for an input of unknown length, the audio done and
// the speed.
class Progress {
public:
    Progress(double after, double rate) : m_after(after), m_rate(rate), m_terminal(isatty(STDERR_FILENO) == 1) {}

    void update(long long done, long long total)
    {
        if (!m_terminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        if (elapsed < m_after || std::chrono::duration<double>(now - m_last).count() < 0.1)
            return;
        m_last = now;
        const double audio = static_cast<double>(done) / m_rate;      // seconds rendered
        const double speed = audio / std::max(elapsed, 1e-3);          // x real time
        char speed_text[32];
        std::snprintf(speed_text, sizeof speed_text, speed < 10.0 ? "%.1fx" : "%.0fx", speed);
        if (total > 0 && total != SF_COUNT_MAX) {
            const double left = static_cast<double>(total - done) / m_rate / std::max(speed, 1e-9);
            std::fprintf(stderr, "\rveltrane: rendering %3d%%, %s real time, %s left\033[K",
                         static_cast<int>(100 * done / total), speed_text, clock_time(left).c_str());
        } else {
            std::fprintf(stderr, "\rveltrane: rendering, %s of audio, %s real time\033[K", clock_time(audio).c_str(),
                         speed_text);
        }
        std::fflush(stderr);
        m_shown = true;
        progress_line_opened();
    }

    // Erases the line; once the render is done, before anything else is said.
    void finish()
    {
        if (m_shown) {
            progress_line_erased();
            std::fprintf(stderr, "\r\033[K");
            m_shown = false;
        }
    }

    ~Progress() { finish(); }

private:
    double m_after;
    double m_rate;  // frames per second of audio
    bool m_terminal;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
};

// The `n` interleaved frames of `channels` channels at `frames` into the
// runner's inputs, and its outputs back. A stereo pair is spelt out: a
// loop of known stride vectorises.
void split(const float* frames, int n, int channels, Runner& runner)
{
    if (channels == 2) {
        float* left = runner.input(0);
        float* right = runner.input(1);
        for (int i = 0; i < n; ++i) {
            left[i] = frames[2 * i];
            right[i] = frames[2 * i + 1];
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        float* input = runner.input(c);
        for (int i = 0; i < n; ++i)
            input[i] = frames[static_cast<size_t>(i * channels + c)];
    }
}

void join(Runner& runner, int n, int channels, float* frames)
{
    if (channels == 2) {
        const float* left = runner.output(0);
        const float* right = runner.output(1);
        for (int i = 0; i < n; ++i) {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const float* output = runner.output(c);
        for (int i = 0; i < n; ++i)
            frames[static_cast<size_t>(i * channels + c)] = output[i];
    }
}

bool is_float_subtype(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

}  // namespace

void render(const LoadedModule& module, const Settings& settings, const SettingsText& text,
            const RenderOptions& options)
{
    SF_INFO in_info{};
    DeclaredHeader header;
    const SoundFile in = open_input(options.input, in_info, header);  // spooled first where libsndfile cannot stream it
    const std::string in_name = options.input == "-" ? "standard input" : options.input;
    check_input_rate(in_name, in_info, header);  // whole, one the module designs for, as the file declares it
    const long long frames = in_info.frames;
    if (settings.any_sweep() && (frames < 0 || frames == SF_COUNT_MAX))
        throw Failure("a sweep needs the length of the input, which is unknown: " + in_name);

    // A channel map (which speaker each channel feeds) goes with the audio.
    std::vector<int> channel_map(static_cast<size_t>(in_info.channels));
    const bool has_map = sf_command(in.get(), SFC_GET_CHANNEL_MAP_INFO, channel_map.data(),
                                    static_cast<int>(channel_map.size() * sizeof(int))) == SF_TRUE;

    refuse_existing(options.output, options.force);  // a folder or a kept file says so before anything else
    SF_INFO out_info{};
    out_info.samplerate = in_info.samplerate;
    out_info.channels = in_info.channels;
    struct stat out_status {};
    const bool stream = options.output == "-" || (stat(options.output.c_str(), &out_status) == 0 &&
                                                  !S_ISREG(out_status.st_mode) && !S_ISDIR(out_status.st_mode));
    std::string chosen;  // why the samples are not the input's, if they are not
    out_info.format = output_format({options.output, stream, options.format, options.bits, options.encoding},
                                    in_info, has_map, &chosen);

    for (const std::string& line : advice(module, settings, text, in_info.samplerate, true))
        warn(line);

    OutputFile target(options.output, options.force);
    note("module file " + module.file->path());
    note("writing " + (options.output == "-" ? std::string("standard output") : options.output) + ": " +
         describe_format(out_info.format) + ", " + std::to_string(in_info.channels) + " channel(s) at " +
         std::to_string(in_info.samplerate) + " Hz");
    if (!chosen.empty())
        note(chosen);
    SoundFile out = open_sound(target.take_descriptor(), SFM_WRITE, out_info);
    if (out.get() == nullptr)
        throw Failure("cannot write output file: " + options.output + " (" + sf_strerror(nullptr) + ")");
    // Once OUT is open, so that a mistake about OUT stays its one line.
    const std::string default_q = default_bandwidth_note(module, settings, text, in_info.samplerate);
    if (!default_q.empty())
        warn(default_q);
    if (has_map)
        sf_command(out.get(), SFC_SET_CHANNEL_MAP_INFO, channel_map.data(),
                   static_cast<int>(channel_map.size() * sizeof(int)));
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);  // saturate, never wrap around
    const bool clips = !is_float_subtype(out_info.format);

    const int channels = in_info.channels;
    const int block = options.block;
    Runner runner(module, settings, in_info.samplerate, block, channels, frames);
    // Read and written in pieces of many blocks, each block run as it comes.
    const int piece = io_piece_frames(block, channels);
    std::vector<float> interleaved(static_cast<size_t>(piece) * static_cast<size_t>(channels));
    Progress progress(verbosity() == Verbosity::quiet ? INFINITY : options.progress_after, in_info.samplerate);
    long long done = 0;
    long long clipped = 0;    // beyond full scale or NaN, in samples that cannot hold either
    long long not_numbers = 0;  // of them NaN
    for (;;) {
        const sf_count_t got = sf_readf_float(in.get(), interleaved.data(), piece);
        // A read that fails part way may still return the frames before the
        // failure; the next read would clear the error it leaves.
        if (got <= 0 || in.failed())
            break;
        for (int start = 0; start < got; start += block) {
            const int n = static_cast<int>(std::min<sf_count_t>(block, got - start));
            float* frames_here = interleaved.data() + static_cast<size_t>(start) * static_cast<size_t>(channels);
            split(frames_here, n, channels, runner);
            runner.run(n);
            join(runner, n, channels, frames_here);
        }
        if (clips) {
            // Counted a piece at a time (at most 1 << 20 samples) in ints, which vectorises.
            const int samples = static_cast<int>(got) * channels;
            int beyond = 0, nan = 0;
            for (int i = 0; i < samples; ++i) {
                beyond += !(std::fabs(interleaved[static_cast<size_t>(i)]) <= 1.0f);
                nan += std::isnan(interleaved[static_cast<size_t>(i)]);
            }
            clipped += beyond;
            not_numbers += nan;
        }
        if (sf_writef_float(out.get(), interleaved.data(), got) != got)
            throw Failure("cannot write output file: " + options.output + " (" + out.failure() + ")");
        done += got;
        progress.update(done, frames);
    }
    progress.finish();
    if (in.failed())
        throw Failure("cannot read audio file: " + in_name + " (" + in.failure() + ")");
    const int closed = out.close();
    if (closed != 0)
        throw Failure("cannot write output file: " + options.output + " (" + out.failure(closed) + ")");
    target.commit();
    note("rendered " + std::to_string(done) + " frames");
    if (header.has_frames && done < header.frames)
        warn(in_name + ": the input ended early, " + std::to_string(done) + " of " + std::to_string(header.frames) +
             " frames (its header declares more than it holds); rendered the " + std::to_string(done) + " there are");
    if (clipped > 0) {
        SF_INFO as_float = out_info;
        as_float.format = (out_info.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT;
        const std::string remedy = sf_format_check(&as_float) ? "--encoding float keeps the peaks"
                                                               : "a WAV, AIFF or CAF OUT with --encoding float keeps the peaks";
        warn(std::to_string(clipped) + " samples beyond full scale" +
             (not_numbers > 0 ? " (" + std::to_string(not_numbers) + " of them not a number)" : std::string()) +
             " were clipped in " + options.output + " (lower the gain or the input level; " + remedy + ")");
    }
}

}  // namespace tool

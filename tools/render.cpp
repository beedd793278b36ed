#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "commands.h"
#include "output_file.h"

namespace tool {

namespace {

// Shows how far a render has got, on standard error, only when that is a
// terminal and the render has taken longer than `after` seconds.
class Progress {
public:
    explicit Progress(double after) : m_after(after), m_terminal(isatty(STDERR_FILENO) == 1) {}

    void update(long long done, long long total)
    {
        if (!m_terminal || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        if (elapsed < m_after || std::chrono::duration<double>(now - m_last).count() < 0.1)
            return;
        m_last = now;
        std::fprintf(stderr, "\rveltrane: rendering %3d%%", static_cast<int>(100 * done / total));
        m_shown = true;
    }

    ~Progress()
    {
        if (m_shown)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    double m_after;
    bool m_terminal;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
};

struct SoundFile {
    SNDFILE* file = nullptr;
    ~SoundFile()
    {
        if (file != nullptr)
            sf_close(file);
    }
};

const std::map<std::string, int>& major_formats()
{
    static const std::map<std::string, int> formats{
        {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
        {"ogg", SF_FORMAT_OGG}, {"oga", SF_FORMAT_OGG},   {"caf", SF_FORMAT_CAF}};
    return formats;
}

std::string lower(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// The input's format, or the one named by --format or by OUT's extension.
int output_format(const std::string& chosen, const std::string& out_path, const SF_INFO& in)
{
    int major = in.format & SF_FORMAT_TYPEMASK;
    if (!chosen.empty()) {
        const auto found = major_formats().find(lower(chosen));
        if (found == major_formats().end())
            throw UsageError("--format: unknown format '" + chosen + "' (choose wav, aiff, flac, ogg, caf)");
        major = found->second;
    } else {
        const size_t dot = out_path.rfind('.');
        const size_t slash = out_path.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            const auto found = major_formats().find(lower(out_path.substr(dot + 1)));
            if (found != major_formats().end())
                major = found->second;
        }
    }
    const int subtype = in.format & SF_FORMAT_SUBMASK;
    SF_INFO probe = in;
    probe.format = major | subtype;
    if (sf_format_check(&probe))
        return probe.format;
    const bool was_float = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
                           subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
    if (major == SF_FORMAT_OGG)
        return major | SF_FORMAT_VORBIS;
    if (major == SF_FORMAT_FLAC)
        return major | SF_FORMAT_PCM_24;
    return major | (was_float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
}

bool is_float_subtype(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

}  // namespace

void render(const LoadedModule& module, const Settings& settings, const RenderOptions& options)
{
    struct stat status {};
    if (stat(options.input.c_str(), &status) != 0)
        throw Failure("input file not found: " + options.input);
    if (S_ISDIR(status.st_mode))
        throw Failure("input is a folder, not an audio file: " + options.input);

    SF_INFO in_info{};
    SoundFile in;
    in.file = sf_open(options.input.c_str(), SFM_READ, &in_info);
    if (in.file == nullptr)
        throw Failure("cannot read audio file: " + options.input + " (" + sf_strerror(nullptr) + ")");
    if (in_info.samplerate <= 0 || in_info.channels <= 0)
        throw Failure("audio file has no sample rate or no channels: " + options.input);
    const long long frames = in_info.frames;
    if (settings.any_sweep() && (frames < 0 || frames == SF_COUNT_MAX))
        throw Failure("a sweep needs the length of the input, which is unknown: " + options.input);

    SF_INFO out_info{};
    out_info.samplerate = in_info.samplerate;
    out_info.channels = in_info.channels;
    out_info.format = output_format(options.format, options.output, in_info);
    if (!sf_format_check(&out_info))
        throw Failure("cannot write this format with " + std::to_string(in_info.channels) +
                      " channels: " + options.output);

    OutputFile target(options.output, options.force);
    SoundFile out;
    out.file = sf_open_fd(target.descriptor(), SFM_WRITE, &out_info, SF_TRUE);
    if (out.file == nullptr)
        throw Failure("cannot write output file: " + options.output + " (" + sf_strerror(nullptr) + ")");
    target.release_descriptor();
    sf_command(out.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // saturate, never wrap around
    const bool clips = !is_float_subtype(out_info.format);

    const int channels = in_info.channels;
    Runner runner(module, settings, in_info.samplerate, options.block, channels, frames);
    std::vector<float> interleaved(static_cast<size_t>(options.block) * static_cast<size_t>(channels));
    Progress progress(options.progress_after);
    long long done = 0;
    long long clipped = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(in.file, interleaved.data(), options.block);
        if (got <= 0)
            break;
        const int n = static_cast<int>(got);
        for (int c = 0; c < channels; ++c) {
            float* input = runner.input(c);
            for (int i = 0; i < n; ++i)
                input[i] = interleaved[static_cast<size_t>(i * channels + c)];
        }
        runner.run(n);
        for (int c = 0; c < channels; ++c) {
            const float* output = runner.output(c);
            for (int i = 0; i < n; ++i) {
                interleaved[static_cast<size_t>(i * channels + c)] = output[i];
                clipped += clips && !(std::fabs(output[i]) <= 1.0f);
            }
        }
        if (sf_writef_float(out.file, interleaved.data(), got) != got)
            throw Failure("cannot write output file: " + options.output + " (" + sf_strerror(out.file) + ")");
        done += got;
        progress.update(done, frames);
    }
    if (sf_error(in.file) != SF_ERR_NO_ERROR)
        throw Failure("cannot read audio file: " + options.input + " (" + sf_strerror(in.file) + ")");
    const int closed = sf_close(out.file);
    out.file = nullptr;
    if (closed != 0)
        throw Failure("cannot write output file: " + options.output + " (" + sf_error_number(closed) + ")");
    target.commit();
    if (clipped > 0)
        std::fprintf(stderr,
                     "veltrane: warning: %lld samples beyond full scale were clipped in %s "
                     "(lower the gain or the input level)\n",
                     clipped, options.output.c_str());
}

}  // namespace tool

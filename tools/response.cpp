/*
 * Measures how a loaded module's filter responds and sets it beside the response of the exact
 * biquad for the same settings, as CSV rows, a plot or both. response() checks the options, takes
 * one impulse response from the module, then evaluates it and the biquad at the same frequencies
 * up to Nyquist. The rows gather in one string, which goes to the CSV output and, when the plot
 * would have no CSV on disk to read, to a TemporaryCsv that lives until plot() is done. Bad
 * options leave as UsageError, file trouble as Failure.
 */
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "advice.h"
#include "commands.h"
#include "cookbook.h"
#include "measure.h"
#include "messages.h"
#include "output_file.h"

namespace tool {

namespace {

constexpr double pi = 3.14159265358979323846;

// "Veltrane Exact: EQ Peak, 1000 Hz, 1 oct, 12 dB at 44100 Hz" for the plot:
// the module file's own name first, since two of them make responses.
std::string title(const LoadedModule& module, const Settings& s, double rate)
{
    const auto& types = module.items.filter_types;
    std::string text = module.display_name.empty() ? "" : module.display_name + ": ";
    // The cast turns a negative type into a huge index, so one comparison covers both ends of the
    // list; a type outside it adds no name.
    text += static_cast<size_t>(s.filter_type) < types.size() ? types[static_cast<size_t>(s.filter_type)] : "";
    char line[256];
    if (is_custom(s.filter_type)) {
        std::snprintf(line, sizeof line, ": a0 %g, a1 %g, a2 %g, b1 %g, b2 %g", s.coefficients[0].from,
                      s.coefficients[1].from, s.coefficients[2].from, s.coefficients[3].from,
                      s.coefficients[4].from);
        text += line;
    } else if (s.input_mode == MODE_VOLTS) {
        std::snprintf(line, sizeof line, ", freq %g V, bandwidth %g V, gain %g V", s.freq.from,
                      s.bandwidth.from, s.gain.from);
        text += line;
    } else {
        // The controls the type reads: the frequency, the bandwidth (or Q), the gain.
        std::snprintf(line, sizeof line, ", %g Hz", s.freq.from);
        text += line;
        if (uses_bandwidth(s.filter_type)) {
            // The same use_q test picks the format and the value, so the two must change together.
            std::snprintf(line, sizeof line, s.use_q ? ", Q %g" : ", %g oct", s.use_q ? s.q.from : s.bandwidth.from);
            text += line;
        }
        if (uses_gain(s.filter_type)) {
            std::snprintf(line, sizeof line, ", %g dB", s.gain.from);
            text += line;
        }
    }
    std::snprintf(line, sizeof line, " at %g Hz", rate);
    return text + line;
}

// A factor of 2 gives about 6.02 dB; a magnitude of 0 gives -inf, which deviation() has to cope
// with.
double decibels(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }
double degrees(std::complex<double> h) { return std::arg(h) * 180.0 / pi; }

// module_db - cookbook_db, also where both are -inf (a zero both share): 0.
double deviation(double module_db, double cookbook_db)
{
    // Subtracting -inf from -inf would give nan, so equal values are caught before the
    // subtraction. If only one side is -inf the result stays infinite.
    if (module_db == cookbook_db)
        return 0.0;
    return module_db - cookbook_db;
}

// A temporary CSV for the plot when no CSV file is written; removed with it.
class TemporaryCsv {
public:
    explicit TemporaryCsv(const std::string& text)
    {
        const char* folder = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the pattern would start at the root folder.
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                              "/veltrane-response.XXXXXX";
        // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a
        // zero byte rather than the string itself.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0)
            throw Failure("cannot make a temporary CSV for the plot in " + pattern.substr(0, pattern.rfind('/')));
        m_path = name.data();
        const bool written = write_all(fd, text);
        // close() stands first in the condition so that the descriptor is closed even when the
        // write failed.
        if (close(fd) != 0 || !written)
            throw Failure("cannot write a temporary CSV for the plot: " + m_path);
    }
    ~TemporaryCsv() { unlink(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

void response(const LoadedModule& module, const Settings& settings, const SettingsText& text,
              const ResponseOptions& options)
{
    if (settings.any_sweep())
        throw UsageError("a sweep has no single response: give response constant settings");
    if (options.csv.empty() && options.plot.empty())
        throw UsageError("name a --csv file or a --plot to write (--csv - writes to standard output)");
    if (!options.plot.empty())
        plot_format(options.plot);  // a wrong name is a usage error before any work
    // Both output names are checked ahead of the measurement, so a refused one stops the command
    // before that work is done.
    if (!options.csv.empty())
        refuse_existing(options.csv, options.force);
    if (!options.plot.empty())
        refuse_existing(options.plot, options.force);

    const std::vector<std::string> warnings = advice(module, settings, text, options.rate, true);
    for (const std::string& line : warnings)
        warn(line);

    const std::vector<float> h = impulse_response(module, settings, options.rate, options.block, options.length);

    // An impulse response cut off before it has died away measures a response
    // that is not the filter's; say so rather than hide it.
    double total = 0.0, tail = 0.0;
    bool finite = true;
    for (size_t n = 0; n < h.size(); ++n) {
        // The cast makes the product a double, so a large float sample does not overflow when
        // squared.
        const double e = static_cast<double>(h[n]) * h[n];
        finite = finite && std::isfinite(h[n]);
        total += e;
        // The tail is the last sixteenth of the samples: for 4096 of them, the final 256. With
        // fewer than 16 the division gives 0, the tail stays empty and no warning about length can
        // follow.
        if (n >= h.size() - h.size() / 16)
            tail += e;
    }
    // For custom coefficients, any line from advice() silences the unbounded-output warning below.
    const bool custom_warned = is_custom(settings.filter_type) && !warnings.empty();
    if (!finite && !custom_warned)
        warn("the module's output grows without bound for these settings (unstable filter); its columns read inf or nan");
    else if (finite && total > 0.0 && tail > 1e-12 * total)
        warn("the impulse response has not died away after " + std::to_string(options.length) +
             " frames; measure with a larger --length");

    const Biquad exact = exact_biquad(settings, options.rate);
    const double nyquist = options.rate * 0.5;
    std::string csv_text = "freq_hz,module_db,module_deg,cookbook_db,cookbook_deg,deviation_db\n";
    for (int k = 0; k < options.points; ++k) {
        const double t = options.points > 1 ? static_cast<double>(k) / (options.points - 1) : 0.0;
        // The points are evenly spaced in ratio: at 44100 Hz three points fall at 10, about 469.6
        // and 22050 Hz. The last is set to Nyquist outright, not left to the rounding of pow; a
        // single point is also the last, so it lies at Nyquist and not at 10 Hz.
        const double hz = k == options.points - 1 ? nyquist : 10.0 * std::pow(nyquist / 10.0, t);
        const std::complex<double> measured = dtft(h, hz, options.rate);
        const std::complex<double> ideal = frequency_response(exact, hz, options.rate);
        char row[256];
        std::snprintf(row, sizeof row, "%.6f,%.6f,%.4f,%.6f,%.4f,%.6f\n", hz, decibels(measured), degrees(measured),
                      decibels(ideal), degrees(ideal), deviation(decibels(measured), decibels(ideal)));
        csv_text += row;
    }

    if (!options.csv.empty()) {
        OutputFile csv(options.csv, options.force);
        const int fd = csv.take_descriptor();
        const bool written = write_all(fd, csv_text);
        // close() may overwrite errno, so the write's own error is kept for the message; errno is
        // read afterwards only when the write succeeded and close() failed.
        const int write_error = errno;
        const bool closed = close(fd) == 0;
        if (!written || !closed)
            throw Failure("cannot write output file: " + options.csv + " (" +
                          std::strerror(written ? errno : write_error) + ")");
        // Reached only when both the write and the close succeeded, so a failed CSV is never
        // committed.
        csv.commit();
    }
    if (!options.plot.empty()) {
        // A CSV sent to standard output ("-") leaves no file to plot from, so it needs the
        // temporary one just as a missing --csv does.
        const bool csv_on_disk = !options.csv.empty() && options.csv != "-";
        // Declared outside the if so that the file outlasts the plot() call; its destructor
        // removes it even when plot() throws.
        std::unique_ptr<TemporaryCsv> temporary;
        if (!csv_on_disk)
            temporary = std::make_unique<TemporaryCsv>(csv_text);
        const std::string exact_label =
            is_custom(settings.filter_type) ? "exact response of these coefficients" : "exact cookbook";
        const std::string curve = static_cast<size_t>(settings.filter_type) < module.items.filter_types.size()
                                      ? module.items.filter_types[static_cast<size_t>(settings.filter_type)]
                                      : "module";
        plot({csv_on_disk ? options.csv : temporary->path()}, options.plot, title(module, settings, options.rate),
             curve, exact_label, options.force);
    }
}

}  // namespace tool

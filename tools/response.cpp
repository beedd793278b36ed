#include <cmath>
#include <complex>
#include <string>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "cookbook.h"
#include "output_file.h"

namespace tool {

namespace {

constexpr double pi = 3.14159265358979323846;

// The module's output for a unit impulse at frame 0, `length` frames long.
std::vector<float> impulse_response(const LoadedModule& module, const Settings& settings, double rate,
                                    int block, long long length)
{
    Runner runner(module, settings, rate, block, 1, length);
    std::vector<float> response;
    response.reserve(static_cast<size_t>(length));
    for (long long done = 0; done < length;) {
        const int n = static_cast<int>(std::min<long long>(block, length - done));
        float* input = runner.input(0);
        for (int i = 0; i < n; ++i)
            input[i] = done + i == 0 ? 1.0f : 0.0f;
        runner.run(n);
        response.insert(response.end(), runner.output(0), runner.output(0) + n);
        done += n;
    }
    return response;
}

// The discrete-time Fourier transform of `h` at `hz`, summed directly. The
// rotating phasor is re-anchored every 1024 frames so that its rounding
// errors do not add up.
std::complex<double> dtft(const std::vector<float>& h, double hz, double rate)
{
    const double w = 2.0 * pi * hz / rate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> sum = 0.0;
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < h.size(); ++n) {
        if (n % 1024 == 0)
            phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += static_cast<double>(h[n]) * phasor;
        phasor *= step;
    }
    return sum;
}

// "EQ Peak, 1000 Hz, 1 oct, 12 dB at 44100 Hz" for the plot.
std::string title(const LoadedModule& module, const Settings& s, double rate)
{
    const auto& types = module.items.filter_types;
    std::string text = static_cast<size_t>(s.filter_type) < types.size() ? types[static_cast<size_t>(s.filter_type)] : "";
    char line[256];
    if (s.filter_type == CUSTOM)
        std::snprintf(line, sizeof line, ": a0 %g, a1 %g, a2 %g, b1 %g, b2 %g", s.coefficients[0].from,
                      s.coefficients[1].from, s.coefficients[2].from, s.coefficients[3].from,
                      s.coefficients[4].from);
    else if (s.input_mode == MODE_VOLTS)
        std::snprintf(line, sizeof line, ", freq %g V, bandwidth %g V, gain %g V", s.freq.from,
                      s.bandwidth.from, s.gain.from);
    else if (s.filter_type == LOW_SHELF || s.filter_type == HIGH_SHELF)
        std::snprintf(line, sizeof line, ", %g Hz, %g dB", s.freq.from, s.gain.from);
    else if (s.filter_type == EQ_PEAK)
        std::snprintf(line, sizeof line, ", %g Hz, %g oct, %g dB", s.freq.from, s.bandwidth.from, s.gain.from);
    else
        std::snprintf(line, sizeof line, ", %g Hz, %g oct", s.freq.from, s.bandwidth.from);
    text += line;
    std::snprintf(line, sizeof line, " at %g Hz", rate);
    return text + line;
}

double decibels(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }
double degrees(std::complex<double> h) { return std::arg(h) * 180.0 / pi; }

}  // namespace

void response(const LoadedModule& module, const Settings& settings, const ResponseOptions& options)
{
    if (settings.any_sweep())
        throw UsageError("a sweep has no single response: give response constant settings");
    if (options.csv.empty())
        throw UsageError("--csv: name the CSV file to write");
    refuse_existing(options.csv, options.force);
    if (!options.png.empty())
        refuse_existing(options.png, options.force);

    const std::vector<float> h = impulse_response(module, settings, options.rate, options.block, options.length);

    // An impulse response cut off before it has died away measures a response
    // that is not the filter's; say so rather than hide it.
    double total = 0.0, tail = 0.0;
    bool finite = true;
    for (size_t n = 0; n < h.size(); ++n) {
        const double e = static_cast<double>(h[n]) * h[n];
        finite = finite && std::isfinite(h[n]);
        total += e;
        if (n >= h.size() - h.size() / 16)
            tail += e;
    }
    if (!finite)
        std::fprintf(stderr, "veltrane: warning: the module's output grows without bound for these settings "
                             "(unstable filter); its columns read inf or nan\n");
    else if (total > 0.0 && tail > 1e-12 * total)
        std::fprintf(stderr,
                     "veltrane: warning: the impulse response has not died away after %lld frames; "
                     "measure with a larger --length\n",
                     options.length);

    const Biquad exact = exact_biquad(settings, options.rate);
    const double nyquist = options.rate * 0.5;

    OutputFile csv(options.csv, options.force);
    std::FILE* out = fdopen(csv.descriptor(), "w");
    if (out == nullptr)
        throw Failure("cannot write output file: " + options.csv);
    csv.release_descriptor();
    std::fprintf(out, "freq_hz,module_db,module_deg,cookbook_db,cookbook_deg,deviation_db\n");
    for (int k = 0; k < options.points; ++k) {
        const double t = options.points > 1 ? static_cast<double>(k) / (options.points - 1) : 0.0;
        const double hz = k == options.points - 1 ? nyquist : 10.0 * std::pow(nyquist / 10.0, t);
        const std::complex<double> measured = dtft(h, hz, options.rate);
        const std::complex<double> ideal = frequency_response(exact, hz, options.rate);
        std::fprintf(out, "%.6f,%.6f,%.4f,%.6f,%.4f,%.6f\n", hz, decibels(measured), degrees(measured),
                     decibels(ideal), degrees(ideal), decibels(measured) - decibels(ideal));
    }
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written)
        throw Failure("cannot write output file: " + options.csv);
    csv.commit();

    if (!options.png.empty())
        plot({options.csv}, options.png, title(module, settings, options.rate), options.force);
}

}  // namespace tool

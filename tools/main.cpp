// veltrane - render audio through the Veltrane module file, measure its
// responses and show what it says about itself, driving it through our host
// exactly as a host would.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "commands.h"
#include "version.h"

namespace {

// The options every command that runs the filter understands.
void add_settings(CLI::App& command, tool::SettingsText& text)
{
    command.add_option("--type", text.type,
                       "Filter type: LP, HP, BP, Notch, \"EQ Peak\", \"Low Shelf\", \"High Shelf\", Custom (default LP)");
    command.add_option("--mode", text.mode,
                       "Input mode: \"Hz/Octave/dB\" (hz) or \"0 - 10 volts\" (volts, where freq, bandwidth and gain default to 5 V); default hz");
    command.add_option("--quality", text.quality,
                       "Quality: Economy (eco) or \"Fast Modulation\" (fast); default Economy");
    command.add_option("--freq", text.freq,
                       "Centre frequency, Hz (or V): a constant or FROM:TO swept across the file (default 1000)");
    command.add_option("--bandwidth", text.bandwidth, "Bandwidth, octaves (or V), or FROM:TO (default 3)");
    command.add_option("--gain", text.gain, "Gain, dB (or V), or FROM:TO (default 0)");
    const char* names[5] = {"--a0", "--a1", "--a2", "--b1", "--b2"};
    for (size_t i = 0; i < 5; ++i)
        command.add_option(names[i], text.coefficients[i], "Custom coefficient (b1, b2 are fed back), or FROM:TO");
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Renders audio through the Veltrane biquad module and measures its responses.\n"
                 "Runs the built module file (Veltrane.so beside this program) the way a host does."};
    app.name("veltrane");
    app.set_version_flag("--version", VELTRANE_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    std::string module_path;
    app.add_option("--module", module_path, "Module file to run (default: the one built beside veltrane)");

    tool::SettingsText render_text, response_text;
    tool::RenderOptions render_options;
    std::string block_text = "512";
    CLI::App* render = app.add_subcommand("render", "Filter an audio file (WAV, AIFF, FLAC, Ogg) into another");
    render->add_option("IN", render_options.input, "Input audio file")->required();
    render->add_option("OUT", render_options.output, "Output audio file (written in IN's format unless chosen)")
        ->required();
    add_settings(*render, render_text);
    render->add_option("--block", block_text, "Frames per processing call (default 512)");
    render->add_option("--format", render_options.format, "Output format: wav, aiff, flac, ogg, caf");
    render->add_flag("--force", render_options.force, "Overwrite OUT if it exists");
    render->add_option("--progress-after", render_options.progress_after)->group("");

    tool::ResponseOptions response_options;
    std::string rate_text = "44100", length_text = "65536", points_text = "400";
    CLI::App* response = app.add_subcommand(
        "response", "Measure the module's magnitude and phase from its impulse response, beside the exact cookbook");
    add_settings(*response, response_text);
    response->add_option("--rate", rate_text, "Sample rate, Hz (default 44100)");
    response->add_option("--csv", response_options.csv, "CSV file to write")->required();
    response->add_option("--png", response_options.png, "Plot to write (needs python3-matplotlib)");
    response->add_option("--points", points_text, "Log-spaced frequencies from 10 Hz to Nyquist (default 400)");
    response->add_option("--length", length_text, "Impulse response length, frames (default 65536)");
    response->add_flag("--force", response_options.force, "Overwrite the CSV and the plot if they exist");

    CLI::App* info = app.add_subcommand("info", "Show the module's description and pin table");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "veltrane: %s (see veltrane --help)\n", e.what());
        return 2;
    }

    try {
        const tool::LoadedModule module =
            tool::load_module(module_path.empty() ? tool::default_module_path() : module_path);
        if (info->parsed()) {
            tool::info(module, std::cout);
        } else if (render->parsed()) {
            render_options.block = static_cast<int>(tool::parse_count("--block", block_text, 1));
            if (render_options.block > (1 << 20))
                throw tool::UsageError("--block: at most 1048576 frames, got " + block_text);
            tool::render(module, tool::parse_settings(render_text, module.items), render_options);
        } else if (response->parsed()) {
            response_options.rate = tool::parse_number("--rate", rate_text);
            if (response_options.rate < 100.0 || response_options.rate > 1e6)
                throw tool::UsageError("--rate: a sample rate from 100 to 1000000 Hz, got " + rate_text);
            response_options.length = tool::parse_count("--length", length_text, 16);
            response_options.points = static_cast<int>(tool::parse_count("--points", points_text, 2));
            tool::response(module, tool::parse_settings(response_text, module.items), response_options);
        }
    } catch (const tool::UsageError& e) {
        std::fprintf(stderr, "veltrane: %s\n", e.what());
        return 2;
    } catch (const tool::Failure& e) {
        if (*e.what() != '\0')  // empty: already explained by whoever failed
            std::fprintf(stderr, "veltrane: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrane: %s\n", e.what());
        return 1;
    }
    return 0;
}

// veltrane - render audio through the Veltrane module file, measure its
// responses and show what it says about itself, driving it through our host
// exactly as a host would.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "filter/shared/types.h"
#include "formats.h"
#include "interrupt.h"
#include "messages.h"
#include "version.h"

namespace {

// A type's name as the command line takes it: quoted where it holds a space.
std::string quoted_name(const veltrane::FilterTypeRow& row)
{
    const std::string name = row.name;
    // The quotes are part of the returned text, so a name such as "EQ Peak" can be copied from the
    // help into a shell and still arrive as one argument.
    return name.find(' ') == std::string::npos ? name : '"' + name + '"';
}

// The options a row of the types' table reads.
std::string options_of(const veltrane::FilterTypeRow& row)
{
    // A row with designs unset gets this fixed text, and its reads_bandwidth and reads_gain are
    // not looked at.
    if (!row.designs)
        return "--a0 --a1 --a2 --b1 --b2 only";
    std::string options = "--freq";
    if (row.reads_bandwidth)
        options += ", --bandwidth or --q";
    if (row.reads_gain)
        options += ", --gain";
    // This remark is part of the returned string, which types_table compares, so it also keeps a
    // type with gain alone off the line of a type that reads bandwidth too.
    if (!row.reads_bandwidth && row.reads_gain)
        options += " (the slope is fixed at S = 1: no bandwidth)";
    return options;
}

// The help's table of the types and the options they read, from the module's
// types' table: the types that read the same options on one line, in the
// table's order.
std::string types_table()
{
    constexpr size_t names_column = 20;  // the options start after two spaces and this
    std::string table =
        "Filter types and the options they read (an option the type does not read gets a warning):\n";
    // Marks the rows already printed as part of an earlier row's line. Its size comes from the
    // table itself, so a type added there appears in the help without a change here.
    std::vector<bool> listed(std::size(veltrane::filter_types), false);
    for (size_t i = 0; i < listed.size(); ++i) {
        if (listed[i])
            continue;
        // The option text doubles as the grouping key: two types share a line exactly when
        // options_of gives the same string for both. Rewording a branch there can split or join
        // lines here.
        const std::string options = options_of(veltrane::filter_types[i]);
        std::string names;
        // Starts at i, not i + 1, so row i always matches itself first and names cannot stay
        // empty.
        for (size_t j = i; j < listed.size(); ++j) {
            if (!listed[j] && options_of(veltrane::filter_types[j]) == options) {
                names += (names.empty() ? "" : ", ") + quoted_name(veltrane::filter_types[j]);
                listed[j] = true;
            }
        }
        table += "  " + names;
        // Names of up to 18 characters are padded to 20, which leaves at least two spaces before
        // the options; from 19 on, the options go to a line of their own, indented by 22. The test
        // also keeps the unsigned subtraction from wrapping when the names are longer than the
        // column.
        if (names.size() + 2 <= names_column)
            table += std::string(names_column - names.size(), ' ');
        else
            table += "\n" + std::string(2 + names_column, ' ');
        table += options + "\n";
    }
    return table;
}

// Shared by the footers of render and response. The figures agree with Q = 1 / (2 sinh(ln 2 / 2 *
// octaves)): 3 octaves give 1 / (2 * 1.237) = 0.40, and as a second-order low-pass has gain Q at
// its design frequency, that is 20 log10(0.404) = -7.9 dB. The text is typed by hand, so the
// limits and defaults it quotes have to be edited along with the code that applies them.
const char* const types_and_options =
    "\n"
    "Bandwidth, in octaves: for BP, Notch and EQ Peak the width of the band. For LP and HP it\n"
    "sets the resonance at --freq, not a -3 dB cutoff: 3 octaves (the default) is Q 0.40,\n"
    "-7.9 dB at --freq; 1.9 octaves is Butterworth (Q 0.7071, -3 dB at --freq; at high\n"
    "cutoffs give --q 0.7071, which follows the frequency); 1 octave is Q 1.41, a 3 dB peak.\n"
    "--q Q gives the bandwidth that makes quality factor Q at the designed frequency.\n"
    "\n"
    "Custom runs the difference equation\n"
    "  y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] - b1 y[n-1] - b2 y[n-2]\n"
    "so --a0 --a1 --a2 are the numerator (b0 b1 b2 in the usual naming, as scipy's b) and\n"
    "--b1 --b2 the denominator (a1 a2 there, with a0 = 1: divide by a0 first).\n"
    "\n"
    "Values are a constant or FROM:TO, swept across the file (a frequency in hertz\n"
    "exponentially, everything else linearly). Frequencies in hertz take k: 1.5k.\n"
    "Write negative values as --gain=-6. In hertz a frequency is above 0, a bandwidth above 0\n"
    "and at most 20 octaves, a gain from -40 to 40 dB (what the module takes). Under --mode\n"
    "volts, freq, bandwidth and gain are volts on the module's 0-10 V scales (5 V: 440 Hz,\n"
    "1.67 octaves, 0 dB), any voltage.\n"
    "Settings at or past Nyquist, bands reaching past it, unstable Custom coefficients and\n"
    "designs that miss the exact cookbook by more than 1 dB get a warning.";

// Starts with two newlines because types_and_options, which it follows in the footer, ends without
// one. The extensions are listed by hand here, while the help of --format takes them from
// supported_containers(), so a new container needs both.
const char* const render_notes =
    "\n\nFiles: IN and OUT may be - for standard input and output; a piped input that\n"
    "libsndfile cannot read as it streams (FLAC, CAF) is first copied into a temporary\n"
    "file in $TMPDIR. OUT's extension chooses the format (wav, aiff/aif, flac, ogg/oga,\n"
    "caf); --format must agree with it, and names the format for - or a name without\n"
    "one. --bits (8, 16, 24, 32, 64) and\n"
    "--encoding (int, unsigned, float, ulaw, alaw, vorbis, opus) choose the samples;\n"
    "otherwise they are the input's where the format takes them, else its usual ones\n"
    "(16-bit from MP3 or Vorbis, float from float, Vorbis in Ogg). WAV files with float\n"
    "samples, more than two channels or a channel map are written extensible, with the\n"
    "input's channel map. An existing OUT file is kept unless --force, and a file without\n"
    "write permission is never replaced; a symbolic link is followed to its file; a FIFO\n"
    "or device is written into. OUT appears only once complete: a failed or interrupted\n"
    "render leaves it as it was.";

// The length limit is written out here and in the help of --length, but main checks against
// tool::max_response_length; a change of that constant has to be repeated in both texts.
const char* const response_notes =
    "\n\nThe CSV (--csv FILE, or - for standard output) has the columns\n"
    "freq_hz,module_db,module_deg,cookbook_db,cookbook_deg,deviation_db at --points\n"
    "log-spaced frequencies from 10 Hz to Nyquist; the module's columns come from the DTFT of\n"
    "its impulse response (--length frames, at most 1048576), the cookbook's from the exact\n"
    "design in double (for Custom: the exact response of the coefficients). --plot draws it\n"
    "(.png, .svg or .pdf; needs python3-matplotlib).";

// The filter types as the command line takes them, from the module's table:
// LP, HP, ..., "EQ Peak", ... (a name with a space quoted).
std::string type_names()
{
    std::string names;
    for (const veltrane::FilterTypeRow& row : veltrane::filter_types)
        names += (names.empty() ? "" : ", ") + quoted_name(row);
    return names;
}

// The options every command that runs the filter understands.
void add_settings(CLI::App& command, tool::SettingsText& text)
{
    // Each option is bound to a string, not a number, since a value may be a sweep such as 100:8k;
    // tool::parse_settings turns the strings into settings later. CLI11 keeps references to them,
    // so `text` must outlive the parse. The default shown is looked up from a default-constructed
    // Settings, so it follows a change made there.
    command.add_option("--type", text.type,
                       "Filter type: " + type_names() + " (default " +
                           veltrane::filter_types[tool::Settings{}.filter_type].name + ")");
    command.add_option("--mode", text.mode,
                       "Input mode: \"Hz/Octave/dB\" (hz, default) or \"0 - 10 volts\" (volts)");
    command.add_option("--quality", text.quality,
                       "Quality: Economy (eco, default: redesigned once per block) or \"Fast Modulation\" (fast: every sample)");
    command.add_option("--freq", text.freq, "Centre or cutoff frequency, Hz (or V), e.g. 800, 1.5k, 100:8k (default 1000)");
    CLI::Option* bandwidth =
        command.add_option("--bandwidth", text.bandwidth, "Bandwidth, octaves (or V) (default 3); not for the shelves");
    CLI::Option* q = command.add_option("--q", text.q, "Quality factor instead of --bandwidth, e.g. 0.7071 (Butterworth)");
    // CLI11 applies an exclusion in both directions, so giving --q and --bandwidth together is a
    // parse error whichever comes first, and neither has to take precedence later.
    q->excludes(bandwidth);
    command.add_option("--gain", text.gain, "Gain, dB (or V), for EQ Peak and the shelves only (default 0)");
    // names, what and text.coefficients are matched by index alone, in the order a0, a1, a2, b1,
    // b2. Reordering one of them would store a value under another coefficient.
    const char* names[5] = {"--a0", "--a1", "--a2", "--b1", "--b2"};
    const char* what[5] = {"Custom: x[n] coefficient", "Custom: x[n-1] coefficient", "Custom: x[n-2] coefficient",
                           "Custom: y[n-1] coefficient, subtracted", "Custom: y[n-2] coefficient, subtracted"};
    for (size_t i = 0; i < 5; ++i)
        command.add_option(names[i], text.coefficients[i], std::string(what[i]) + " (default 0)");
}

// Edit distance, for suggestions.
size_t distance(const std::string& a, const std::string& b)
{
    // One row of the edit-distance table is enough. After round i, row[j] is the number of
    // insertions, deletions and substitutions that turn the first i characters of a into the first
    // j of b. It starts as the row for an empty a, where j insertions are needed.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's row[j - 1], which the loop has already overwritten by the
        // time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // On the right-hand side row[j] is still the previous round's value (delete from a),
            // row[j - 1] is already this round's (insert from b), and diagonal is the
            // substitution, free where the characters are equal. For "rendr" and "render" the
            // result is 1, the missing e.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// " (did you mean 'x'?)" for the closest candidate, or nothing when none is close.
std::string suggestion(const std::string& word, const std::vector<std::string>& candidates)
{
    std::string best;
    // One more than the edits allowed, because the comparison below is strict: up to 2 edits for
    // words of at most 8 characters, 3 for 9 to 11, and so on. "rendr" therefore finds "render",
    // while a word unlike every candidate gets no suggestion. Among equally close candidates the
    // first in the list is kept.
    size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        const size_t d = distance(word, candidate);
        if (d < best_distance) {
            best = candidate;
            best_distance = d;
        }
    }
    return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

// One spelling of an option, dashes included, as it is typed. An option with two spellings, such
// as -q and --quiet, makes two entries.
struct OptionName {
    std::string name;
    // Tells unknown_word whether the next argument belongs to this option and must not be examined
    // itself.
    bool takes_value;
    bool hidden;  // left out of the help (and of suggestions by letter)
};

// Lists the options of `app` alone, not those of its subcommands, which is why unknown_word joins
// the global list and the command's. Positionals such as IN have neither a long nor a short name
// and so add nothing.
std::vector<OptionName> option_names(const CLI::App& app)
{
    std::vector<OptionName> names;
    for (const CLI::Option* option : app.get_options()) {
        const bool value = option->get_expected_max() > 0;  // flags expect none
        // CLI11 leaves an option with an empty group name out of the help; --progress-after is set
        // up that way.
        const bool hidden = option->get_group().empty();
        for (const std::string& n : option->get_lnames())
            names.push_back({"--" + n, value, hidden});
        for (const std::string& n : option->get_snames())
            names.push_back({"-" + n, value, hidden});
    }
    return names;
}

// " (did you mean '--force'?)" for an unknown one-letter option such as -f.
// Every letter is one edit from every other, so edit distance would offer
// whichever short option comes first (-h); the letter instead names the long
// option it usually stands for: -f --force (as rm, cp and ln have it), -b
// --bits, -e --encoding and -r --rate (as sox has them), where the command
// has that option; else the only long option that starts with the letter.
std::string letter_suggestion(const std::string& option, const std::vector<OptionName>& known)
{
    // `known` holds the global options and those of the command in hand, so the answer depends on
    // the command: -r offers --rate under response, but nothing under render, which has no option
    // starting with r.
    const auto has = [&known](const std::string& name) {
        return std::any_of(known.begin(), known.end(), [&](const OptionName& o) { return o.name == name; });
    };
    static const std::map<char, std::string> usual{
        {'f', "--force"}, {'b', "--bits"}, {'e', "--encoding"}, {'r', "--rate"}};
    // Reads the character after the dash, so the caller must pass a name of exactly two
    // characters; unknown_word does so only where one_letter is true.
    const auto found = usual.find(option[1]);
    if (found != usual.end() && has(found->second))
        return " (did you mean '" + found->second + "'?)";
    std::string only;
    int starting = 0;
    for (const OptionName& o : known) {
        // Counts visible names with two dashes and at least two characters after them, so --q and
        // the one-letter options are passed over. Under response, -l finds only --length and
        // offers it.
        if (!o.hidden && o.name.size() > 3 && o.name[0] == '-' && o.name[1] == '-' && o.name[2] == option[1]) {
            only = o.name;
            ++starting;
        }
    }
    // With several matches the letter is ambiguous and nothing is offered: -m could be --module or
    // --mode.
    return starting == 1 ? " (did you mean '" + only + "'?)" : "";
}

// Tells a negative value from an option, as both start with a dash. strtod must consume something
// and stop at the end or at a colon, so "-6" and "-6:6" pass; of a sweep only the part before the
// colon is examined.
bool looks_like_number(const std::string& token)
{
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    return end != token.c_str() && (*end == '\0' || *end == ':');
}

// Finds the first unknown command or option before CLI11 sees them, so that
// the message can name it and suggest the closest valid one. Returns the
// message, or "" when everything is known; `command` is set to the command
// named.
std::string unknown_word(const CLI::App& app, const std::vector<CLI::App*>& commands, int argc, char** argv,
                         CLI::App*& command)
{
    // Until a command is named only the global options are known, so an option of a command placed
    // before it, as in "--freq 800 render", is reported as unknown.
    const std::vector<OptionName> global = option_names(app);
    std::vector<OptionName> known = global;
    command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string token = argv[i];
        // After "--" nothing is an option any more; the remaining words are left to CLI11.
        if (token == "--")
            return "";
        // A lone "-" has size 1 and is not taken for an option: it stands for standard input or
        // output.
        if (token.size() > 1 && token[0] == '-' && !looks_like_number(token)) {
            // Cuts "--gain=-6" down to "--gain" for the lookup. Without an equals sign find gives
            // npos and the whole token stays.
            const std::string name = token.substr(0, token.find('='));
            const auto found = std::find_if(known.begin(), known.end(), [&](const OptionName& o) { return o.name == name; });
            if (found == known.end()) {
                std::vector<std::string> candidates;
                for (const OptionName& o : known)
                    candidates.push_back(o.name);
                // The second test matters for a token such as "--=x", whose name is "--": two
                // characters long, but no letter.
                const bool one_letter = name.size() == 2 && name[1] != '-';
                return "unknown option '" + name + "'" + (command ? " for " + command->get_name() : std::string()) +
                       (one_letter ? letter_suggestion(name, known) : suggestion(name, candidates));
            }
            // Only the form with a separate value skips an argument; in "--gain=-6" the value is
            // in the token itself. Without the skip, the value of "--module render" would be taken
            // for the command. If the value is missing at the end, the loop simply ends and CLI11
            // reports it.
            if (found->takes_value && name == token)
                ++i;  // its value, whatever it looks like
            continue;
        }
        // Only the first plain word is checked as a command. Later ones, such as IN, OUT or the
        // topic of help, pass unexamined; main itself checks the topic.
        if (command == nullptr) {
            for (CLI::App* c : commands) {
                if (c->get_name() == token)
                    command = c;
            }
            if (command == nullptr) {
                std::vector<std::string> candidates;
                for (CLI::App* c : commands)
                    candidates.push_back(c->get_name());
                return "unknown command '" + token + "'" + suggestion(token, candidates) +
                       "; the commands are render, response, info and help";
            }
            // Global options stay in the list because app.fallthrough() lets them follow the
            // command.
            known = global;
            for (const OptionName& o : option_names(*command))
                known.push_back(o);
        }
    }
    return "";
}

// A null command means the error came before a command was recognised. The command help gets the
// general hint too, since "help help" is not a topic main accepts.
std::string help_hint(const CLI::App* command)
{
    if (command == nullptr || command->get_name() == "help")
        return " (see 'veltrane --help')";
    return " (see 'veltrane help " + command->get_name() + "')";
}

// Prints the tool's own version before loading the module, so that line appears even when the
// module cannot be loaded and the error follows it.
void print_version(const std::string& module_path)
{
    std::printf("veltrane %s\n", VELTRANE_VERSION);
    const tool::LoadedModule module = tool::load_module(module_path);
    std::printf("module: %s (%s), version %s, file %s\n", module.display_name.c_str(), module.id.c_str(),
                module.version.empty() ? "not stated" : module.version.c_str(), module.file->path().c_str());
}

}  // namespace

// Registers the options, checks the words with unknown_word, lets CLI11 parse, then runs one
// command. Returns 0 on success and after showing help, 2 for a mistake in the command line, which
// comes with a hint at the help, and 1 for a failure while doing the work.
int main(int argc, char** argv)
{
    CLI::App app{"Renders audio through the Veltrane biquad module and measures its responses.\n"
                 "Runs the module file the way a host does: the one --module or VELTRANE_MODULE names,\n"
                 "else Veltrane.so beside this program (the build tree) or in ../lib/veltrane (installed).\n"
                 "--exact runs VeltraneExact.so from there instead (even where VELTRANE_MODULE is set):\n"
                 "the exact cookbook at every frequency, for low frequencies and high rates."};
    app.name("veltrane");
    // Zero commands must be allowed for --version to work alone; a call without either is refused
    // further down.
    app.require_subcommand(0, 1);
    // Lets global options such as --quiet come after the command. CLI11 subcommands take this
    // setting over when they are created, so it has to come before the add_subcommand calls.
    app.fallthrough();
    std::string module_path;
    bool quiet = false, verbose = false, version = false, exact = false;
    CLI::Option* module_option = app.add_option("--module", module_path, "Module file to run");
    app.add_flag("--exact", exact,
                 "Run Veltrane Exact (VeltraneExact.so), the exact cookbook at every frequency, instead of Veltrane")
        ->excludes(module_option);
    CLI::Option* quiet_flag = app.add_flag("-q,--quiet", quiet, "No warnings and no progress, errors only");
    app.add_flag("-v,--verbose", verbose, "Say which module file runs and what is written")->excludes(quiet_flag);
    // A plain flag, acted on only after the parse, because the module file whose version is
    // printed depends on --module and --exact.
    app.add_flag("--version", version, "Print the version of veltrane and of the module file");
    app.footer("Run 'veltrane help COMMAND' for a command's options.");

    // Each command has its own set of texts. CLI11 writes into these and the option structures
    // during app.parse, so they must stay alive in main until then.
    tool::SettingsText render_text, response_text;
    tool::RenderOptions render_options;
    // Counts are kept as typed, so that tool::parse_count can judge them and a message can quote
    // them. The defaults here and for response below are repeated in the help texts and must agree
    // with them.
    std::string block_text = "512";
    CLI::App* render = app.add_subcommand("render", "Filter an audio file (WAV, AIFF, FLAC, Ogg, CAF) into another");
    render->add_option("IN", render_options.input, "Input audio file, or - for standard input")->required();
    render->add_option("OUT", render_options.output, "Output audio file, or - for standard output")->required();
    add_settings(*render, render_text);
    render->add_option("--block", block_text, "Frames per processing call (default 512)");
    render->add_option("--format", render_options.format, "Output format: " + tool::supported_containers());
    render->add_option("--bits", render_options.bits, "Bits per output sample: 8, 16, 24, 32, 64");
    render->add_option("--encoding", render_options.encoding,
                       "Output samples: int, unsigned, float, ulaw, alaw, vorbis, opus");
    render->add_flag("--force", render_options.force, "Overwrite OUT if it is an existing file");
    render->add_option("--progress-after", render_options.progress_after)->group("");
    render->footer(types_table() + types_and_options + render_notes);

    tool::ResponseOptions response_options;
    std::string rate_text = "44100", length_text = "65536", points_text = "400";
    CLI::App* response = app.add_subcommand(
        "response", "Measure the module's magnitude and phase from its impulse response, beside the exact cookbook");
    add_settings(*response, response_text);
    response->add_option("--rate", rate_text, "Sample rate, Hz, e.g. 48000 or 48k (default 44100)");
    response->add_option("--csv", response_options.csv, "CSV file to write, or - for standard output");
    response->add_option("--plot,--png", response_options.plot, "Plot to write: .png, .svg or .pdf");
    response->add_option("--points", points_text, "Log-spaced frequencies from 10 Hz to Nyquist (default 400)");
    response->add_option("--length", length_text, "Impulse response length, frames (default 65536, at most 1048576)");
    response->add_flag("--force", response_options.force, "Overwrite the CSV and the plot if they exist");
    response->footer(types_table() + types_and_options + response_notes);

    CLI::App* info = app.add_subcommand("info", "Show the module's description and pin table");
    std::string help_topic;
    CLI::App* help = app.add_subcommand("help", "Show the help of a command: veltrane help render");
    help->add_option("COMMAND", help_topic, "render, response or info");
    // Used to recognise, run and explain commands. A new command has to be added here, or
    // unknown_word refuses it before CLI11 sees it.
    const std::vector<CLI::App*> commands{render, response, info, help};

    // Set by unknown_word to the command it came across, also when it finds nothing wrong, so that
    // a parse error below, such as a missing OUT, can point to that command's help.
    CLI::App* named = nullptr;
    const std::string unknown = unknown_word(app, commands, argc, argv, named);
    if (!unknown.empty()) {
        std::fprintf(stderr, "veltrane: %s%s\n", unknown.c_str(), help_hint(named).c_str());
        return 2;
    }
    try {
        // Both help exceptions derive from ParseError in CLI11, so they must be caught before it;
        // otherwise a request for help would be printed as an error and return 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "veltrane: %s%s\n", e.what(), help_hint(named).c_str());
        return 2;
    }
    // --quiet and --verbose exclude each other in the parse, so the order of the tests here
    // decides nothing.
    tool::set_verbosity(quiet ? tool::Verbosity::quiet : verbose ? tool::Verbosity::verbose : tool::Verbosity::normal);
    tool::install_interrupt_handlers();

    // Declared outside the try block so that the handler for UsageError can name the command in
    // its hint. It is still null for an unknown help topic, which therefore gets the general hint.
    CLI::App* command = nullptr;
    try {
        const std::string path = module_path.empty() ? tool::default_module_path(exact) : module_path;
        if (version) {
            print_version(path);
            return 0;
        }
        // Handled before load_module, so help is shown without loading a module; the table of
        // types in it is compiled into the tool.
        if (help->parsed()) {
            if (help_topic.empty()) {
                std::cout << app.help();
                return 0;
            }
            for (CLI::App* c : commands) {
                if (c->get_name() == help_topic && c != help) {
                    // The argument is the program name CLI11 puts before the command's, so the
                    // usage line reads "veltrane render".
                    std::cout << c->help("veltrane");
                    return 0;
                }
            }
            std::vector<std::string> names{"render", "response", "info"};
            throw tool::UsageError("help: no command '" + help_topic + "'" + suggestion(help_topic, names));
        }
        // At most one command can have been parsed, as require_subcommand sets that limit.
        for (CLI::App* c : commands) {
            if (c->parsed())
                command = c;
        }
        if (command == nullptr)
            throw tool::UsageError("name a command: render, response, info or help");

        // Loaded before the settings are parsed because parse_settings needs module.items. A
        // module that fails to load is thus reported ahead of a bad value for --freq.
        const tool::LoadedModule module = tool::load_module(path);
        if (info->parsed()) {
            tool::info(module, std::cout);
        } else if (render->parsed()) {
            render_options.block = static_cast<int>(tool::parse_count("--block", block_text, 1));
            if (render_options.block > (1 << 20))
                throw tool::UsageError("--block: at most 1048576 frames, got " + block_text);
            tool::render(module, tool::parse_settings(render_text, module.items), render_text, render_options);
        } else if (response->parsed()) {
            // The limits come from designs_for_rate, which open_input and check_input_rate also
            // use, so response and render refuse the same rates. The message quotes the rate as
            // typed, for instance 48k, not the parsed number.
            response_options.rate = tool::parse_hertz("--rate", rate_text);
            if (!tool::designs_for_rate(response_options.rate))
                throw tool::UsageError("--rate: " + tool::sample_rate_range() + ", got " + rate_text);
            response_options.length = tool::parse_count("--length", length_text, 16);
            if (response_options.length > tool::max_response_length)
                throw tool::UsageError("--length: at most " + std::to_string(tool::max_response_length) +
                                       " frames, got " + length_text);
            // Stays a long long until it has been compared with the limit, so only a value within
            // range is narrowed to int.
            const long long points = tool::parse_count("--points", points_text, 2);
            if (points > tool::max_response_points)
                throw tool::UsageError("--points: at most " + std::to_string(tool::max_response_points) + ", got " +
                                       points_text);
            response_options.points = static_cast<int>(points);
            tool::response(module, tool::parse_settings(response_text, module.items), response_text,
                           response_options);
        }
    } catch (const tool::UsageError& e) {
        std::fprintf(stderr, "veltrane: %s%s\n", e.what(), help_hint(command).c_str());
        return 2;
    } catch (const tool::Failure& e) {
        if (*e.what() != '\0')  // empty: already explained by whoever failed
            std::fprintf(stderr, "veltrane: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        // Catches what the tool does not throw itself, such as std::bad_alloc, so that it ends
        // with a message and status 1 rather than through std::terminate.
        std::fprintf(stderr, "veltrane: %s\n", e.what());
        return 1;
    }
    return 0;
}

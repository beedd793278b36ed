// veltrane_peers - our LV2 plug-ins and the installed LV2 filters, side by
// side, through one small lilv host.
//
// For every plug-in found: the cost per frame of noise at 48 kHz (the same
// noise on every input channel) with still controls (1024-frame blocks),
// with the frequency changed every 32 frames (32-frame blocks), and with a
// new frequency every frame (our CV flavour's CV port under Fast Modulation
// in 1024-frame blocks; our Mono and Stereo flavours and the peers, which
// have no CV port, in 1-frame blocks), each the fastest of --repeat runs;
// for the plug-ins with more than one channel the same per channel, beside
// our Mono flavour's; and, where the plug-in's design is a cookbook
// design we can name, its worst deviation in dB from the exact cookbook
// (computed in double here) at 20, 50, 100 and 1000 Hz at 44.1 and 96 kHz,
// over 20 Hz to 0.45 x the rate where the exact response is within 40 dB of
// its peak, measured from a 65536-frame impulse response after one second
// of settling.
//
// Usage: veltrane_peers [--seconds S] [--repeat N] [--only NAME] [--speed-only] [--glide MS] [OUT.md]
//   --speed-only measures the costs alone, no deviations.
//   --only measures the plug-ins whose name in the table holds NAME (or one
//   of NAME's '|'-separated parts: --only "Mono|swh").
//   --glide sets our Mono and Stereo flavours' glide (default 0: off).
//   Writes the markdown table with the machine and the date to OUT.md (and
//   always to standard output). Our bundle is loaded from the build folder;
//   the peers from the system's LV2 path.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- The URID map and the features a plug-in may ask for ----

std::vector<std::string> uris;
LV2_URID map_uri(LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}
const char* unmap_uri(LV2_URID_Unmap_Handle, LV2_URID urid)
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

LV2_URID_Map map{nullptr, map_uri};
LV2_URID_Unmap unmap{nullptr, unmap_uri};
const int32_t max_block = 4096;
const int32_t min_block = 1;
const int32_t sequence_size = 65536;  // bytes of every atom port's buffer
std::vector<LV2_Options_Option> options;
LV2_Feature map_feature{LV2_URID__map, &map};
LV2_Feature unmap_feature{LV2_URID__unmap, &unmap};
LV2_Feature options_feature{LV2_OPTIONS__options, nullptr};
LV2_Feature bounded_feature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
const LV2_Feature* features[] = {&map_feature, &unmap_feature, &options_feature, &bounded_feature, nullptr};

void make_options()
{
    const LV2_URID int_type = map_uri(nullptr, LV2_ATOM__Int);
    options = {
        {LV2_OPTIONS_INSTANCE, 0, map_uri(nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), int_type, &max_block},
        {LV2_OPTIONS_INSTANCE, 0, map_uri(nullptr, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), int_type, &min_block},
        {LV2_OPTIONS_INSTANCE, 0, map_uri(nullptr, LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), int_type, &sequence_size},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    options_feature.data = options.data();
}

// ---- Exact cookbook designs, in double ----

enum class Design { lp_bw, peak_bw, notch_bw, lp_q };

struct Coefficients {
    double b0, b1, b2, a0, a1, a2;
};

// `width`: octaves (the _bw designs) or Q.
Coefficients cookbook(Design design, double rate, double freq, double width, double gain_db)
{
    const double w0 = 2.0 * M_PI * freq / rate;
    const double s = std::sin(w0), c = std::cos(w0);
    const double alpha = design == Design::lp_q ? s / (2.0 * width)
                                                : s * std::sinh(std::log(2.0) / 2.0 * width * w0 / s);
    const double a = std::pow(10.0, gain_db / 40.0);
    switch (design) {
    case Design::peak_bw: return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    case Design::notch_bw: return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
    default: return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    }
}

double cookbook_db(const Coefficients& k, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    return 20.0 * std::log10(std::abs((k.b0 + k.b1 * z1 + k.b2 * z2) / (k.a0 + k.a1 * z1 + k.a2 * z2)));
}

// ---- One plug-in under test ----

struct Peer {
    std::string name;       // as the table shows it
    std::string uri;
    std::string precision;  // float, double, mixed
    std::map<std::string, float> controls;  // settings by port symbol
    std::string freq_symbol;
    std::string cv_symbol;  // our frequency CV port; empty for the peers
    std::map<std::string, float> fast;      // settings for the every-frame case
    // A cookbook design to compare with, and how its width and gain are set.
    bool compared = false;
    Design design = Design::lp_bw;
    double width = 1.0, gain_db = 0.0;
    std::string label;  // design named in the table
};

struct Host {
    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audio_out;
    std::vector<float> controls;
    std::vector<std::vector<uint8_t>> atoms;
    std::vector<float> input, cv;
    int freq_port = -1, cv_port = -1;
    std::vector<uint32_t> audio_inputs;
    size_t channels() const { return audio_inputs.size(); }

    // `use_cv`: connect our frequency CV port (else it stays unconnected).
    Host(LilvWorld* w, const LilvPlugin* p, double rate, const Peer& peer, const std::map<std::string, float>& extra,
         bool use_cv = false)
        : world(w), plugin(p)
    {
        instance = lilv_plugin_instantiate(p, rate, features);
        if (instance == nullptr)
            return;
        const uint32_t ports = lilv_plugin_get_num_ports(p);
        controls.assign(ports, 0.0f);
        std::vector<float> defaults(ports, NAN), minimum(ports, NAN);
        lilv_plugin_get_port_ranges_float(p, minimum.data(), nullptr, defaults.data());
        LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
        LilvNode* cv_class = lilv_new_uri(w, LV2_CORE__CVPort);
        LilvNode* input_class = lilv_new_uri(w, LV2_CORE__InputPort);
        input.assign(max_block, 0.0f);
        cv.assign(max_block, 0.0f);
        atoms.resize(ports);
        audio_out.resize(ports);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
            const bool is_input = lilv_port_is_a(p, port, input_class);
            if (lilv_port_is_a(p, port, audio)) {
                if (is_input) {
                    lilv_instance_connect_port(instance, i, input.data());
                    audio_inputs.push_back(i);
                } else {
                    audio_out[i].assign(max_block, 0.0f);
                    lilv_instance_connect_port(instance, i, audio_out[i].data());
                }
            } else if (lilv_port_is_a(p, port, control)) {
                controls[i] = std::isnan(defaults[i]) ? (std::isnan(minimum[i]) ? 0.0f : minimum[i]) : defaults[i];
                auto set = peer.controls.find(symbol);
                if (set != peer.controls.end())
                    controls[i] = set->second;
                set = extra.find(symbol);
                if (set != extra.end())
                    controls[i] = set->second;
                if (symbol == peer.freq_symbol)
                    freq_port = static_cast<int>(i);
                lilv_instance_connect_port(instance, i, &controls[i]);
            } else if (lilv_port_is_a(p, port, atom)) {
                atoms[i].assign(65536, 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].data());
                sequence->atom.type = map_uri(nullptr, LV2_ATOM__Sequence);
                sequence->atom.size = is_input ? sizeof(LV2_Atom_Sequence_Body) : 65536 - sizeof(LV2_Atom);
                lilv_instance_connect_port(instance, i, sequence);
            } else if (lilv_port_is_a(p, port, cv_class)) {
                if (use_cv && symbol == peer.cv_symbol && !peer.cv_symbol.empty()) {
                    cv_port = static_cast<int>(i);
                    lilv_instance_connect_port(instance, i, cv.data());
                } else {
                    lilv_instance_connect_port(instance, i, nullptr);
                }
            } else {
                lilv_instance_connect_port(instance, i, nullptr);
            }
        }
        for (LilvNode* n : {audio, control, atom, cv_class, input_class})
            lilv_node_free(n);
        lilv_instance_activate(instance);
    }
    ~Host()
    {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    // Runs `frames` (<= max_block) of `in`, returns the first audio output.
    const float* run(const float* in, uint32_t frames)
    {
        std::memcpy(input.data(), in, frames * sizeof(float));
        for (size_t i = 0; i < atoms.size(); ++i) {
            if (atoms[i].empty())
                continue;
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].data());
            // Inputs stay empty; outputs get their capacity back before every run.
            if (sequence->atom.size != sizeof(LV2_Atom_Sequence_Body))
                sequence->atom.size = 65536 - sizeof(LV2_Atom);
        }
        lilv_instance_run(instance, frames);
        for (auto& out : audio_out)
            if (!out.empty())
                return out.data();
        return nullptr;
    }
};

std::vector<float> noise(size_t frames)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(frames);
    for (float& v : x)
        v = u(random);
    return x;
}

// ns per sample of `frames` frames in blocks of `block`, calling `before`
// ahead of each block with the block's first frame.
double time_run(Host& host, const std::vector<float>& x, uint32_t block,
                const std::function<void(size_t)>& before)
{
    volatile float sink = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at + block <= x.size(); at += block) {
        before(at);
        sink = sink + host.run(&x[at], block)[0];
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds * 1e9 / static_cast<double>(x.size() / block * block);
}

// A frequency moving through 200..5000 Hz, frame by frame; computed ahead
// of the timed runs, which only read it.
std::vector<float> moving_freqs(size_t frames)
{
    std::vector<float> freqs(frames);
    for (size_t f = 0; f < frames; ++f)
        freqs[f] = 1000.0f * std::exp2(2.3f * std::sin(static_cast<float>(f) * 0.0005f));
    return freqs;
}

struct Speeds {
    double still = NAN, every32 = NAN, every_frame = NAN;
    // The cost of a call: still controls in 32-frame and 1-frame runs, and the
    // every-32-frames case with the flavour's default glide (the DAW flavours').
    double still32 = NAN, still1 = NAN, every32_glide = NAN;
    size_t channels = 1;
};

// The fastest of `repeat` runs of `timed`.
double fastest(int repeat, const std::function<double()>& timed)
{
    double best = INFINITY;
    for (int i = 0; i < repeat; ++i)
        best = std::min(best, timed());
    return best;
}

Speeds measure_speed(LilvWorld* world, const LilvPlugin* plugin, const Peer& peer, double seconds, int repeat)
{
    Speeds speeds;
    const double rate = 48000.0;
    const std::vector<float> x = noise(static_cast<size_t>(rate * seconds));
    const std::vector<float> freqs = moving_freqs(x.size());
    {
        Host host(world, plugin, rate, peer, {});
        if (host.instance == nullptr || host.freq_port < 0)
            return speeds;
        speeds.channels = host.channels();
    }
    speeds.still = fastest(repeat, [&] {
        Host host(world, plugin, rate, peer, {});
        return time_run(host, x, 1024, [](size_t) {});
    });
    speeds.every32 = fastest(repeat, [&] {
        Host host(world, plugin, rate, peer, {});
        float& freq = host.controls[static_cast<size_t>(host.freq_port)];
        return time_run(host, x, 32, [&](size_t at) { freq = freqs[at]; });
    });
    speeds.still32 = fastest(repeat, [&] {
        Host host(world, plugin, rate, peer, {});
        return time_run(host, x, 32, [](size_t) {});
    });
    const size_t one_frame_runs = std::min(x.size(), static_cast<size_t>(rate * std::min(seconds, 2.0)));
    speeds.still1 = fastest(repeat, [&] {
        Host host(world, plugin, rate, peer, {});
        const std::vector<float> shorter(x.begin(), x.begin() + static_cast<long>(one_frame_runs));
        return time_run(host, shorter, 1, [](size_t) {});
    });
    if (peer.controls.count("glide") != 0) {
        speeds.every32_glide = fastest(repeat, [&] {
            Host host(world, plugin, rate, peer, {{"glide", 30.0f}});
            float& freq = host.controls[static_cast<size_t>(host.freq_port)];
            return time_run(host, x, 32, [&](size_t at) { freq = freqs[at]; });
        });
    }
    speeds.every_frame = fastest(repeat, [&] {
        Host host(world, plugin, rate, peer, peer.fast, true);
        float& freq = host.controls[static_cast<size_t>(host.freq_port)];
        if (host.cv_port >= 0) {
            // Our CV port: volts added to the control (hertz under Hz/Octave/dB),
            // a new value every frame, connected block by block as a host does.
            std::vector<float> cv(x.size());
            for (size_t f = 0; f < x.size(); ++f)
                cv[f] = freqs[f] - freq;
            return time_run(host, x, 1024, [&](size_t at) {
                lilv_instance_connect_port(host.instance, static_cast<uint32_t>(host.cv_port), &cv[at]);
            });
        }
        const size_t frames = std::min(x.size(), static_cast<size_t>(rate * std::min(seconds, 2.0)));
        const std::vector<float> shorter(x.begin(), x.begin() + static_cast<long>(frames));
        return time_run(host, shorter, 1, [&](size_t at) { freq = freqs[at]; });
    });
    return speeds;
}

// Worst deviation in dB from the exact cookbook at `freq` Hz and `rate`.
double deviation(LilvWorld* world, const LilvPlugin* plugin, const Peer& peer, double rate, double freq)
{
    Host host(world, plugin, rate, peer, {});
    if (host.instance == nullptr || host.freq_port < 0)
        return NAN;
    host.controls[static_cast<size_t>(host.freq_port)] = static_cast<float>(freq);
    std::vector<float> silence(1024, 0.0f);
    for (int i = 0; i < static_cast<int>(rate / 1024); ++i)
        host.run(silence.data(), 1024);  // settle any smoothing of the controls
    const size_t length = 65536;
    std::vector<double> h(length);
    std::vector<float> block(1024, 0.0f);
    for (size_t at = 0; at < length; at += 1024) {
        block[0] = at == 0 ? 1.0f : 0.0f;
        const float* y = host.run(block.data(), 1024);
        for (size_t f = 0; f < 1024; ++f)
            h[at + f] = y[f];
    }
    const Coefficients k = cookbook(peer.design, rate, freq, peer.width, peer.gain_db);
    const int points = 400;
    std::vector<double> w(points), exact(points);
    double peak = -1e9;
    for (int i = 0; i < points; ++i) {
        const double f = 20.0 * std::pow(0.45 * rate / 20.0, i / (points - 1.0));
        w[i] = 2.0 * M_PI * f / rate;
        exact[i] = cookbook_db(k, w[i]);
        peak = std::max(peak, exact[i]);
    }
    double worst = 0.0;
    for (int i = 0; i < points; ++i) {
        if (exact[i] < peak - 40.0)
            continue;
        std::complex<double> sum = 0.0;
        const std::complex<double> step = std::polar(1.0, -w[i]);
        std::complex<double> z = 1.0;
        for (size_t n = 0; n < length; ++n) {
            sum += h[n] * z;
            z *= step;
            if ((n & 1023) == 1023)
                z /= std::abs(z);  // keep the rotation on the unit circle
        }
        worst = std::max(worst, std::fabs(20.0 * std::log10(std::abs(sum)) - exact[i]));
    }
    return worst;
}

std::string cpu_name()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

std::string fixed(double v, int digits)
{
    if (std::isnan(v))
        return "—";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Whether `name` holds one of the '|'-separated parts of `only` (empty: every name).
bool named(const std::string& name, const std::string& only)
{
    for (size_t from = 0;;) {
        const size_t bar = only.find('|', from);
        const std::string part = only.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (name.find(part) != std::string::npos)
            return true;
        if (bar == std::string::npos)
            return false;
        from = bar + 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 10.0;
    int repeat = 3;
    bool speed_only = false;  // no deviations
    std::string only;  // measure only the plug-ins whose table name holds this
    std::string out_path;
    float glide_ms = 0.0f;  // our DAW flavours' glide
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::stod(argv[++i]);
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::stoi(argv[++i]));
        else if (arg == "--speed-only")
            speed_only = true;
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--glide" && i + 1 < argc)
            glide_ms = std::stof(argv[++i]);
        else
            out_path = arg;
    }
    make_options();
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);  // the system's LV2 path: the peers
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, VELTRANE_LV2_BUNDLE "/");
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);

    std::vector<Peer> peers;
    auto ours = [&](const std::string& name, const std::string& uri, const std::string& precision,
                    float type, Design design, double gain, const std::string& label) {
        Peer p{name, uri, precision, {{"filter_type", type}, {"bandwidth", 1.0f}, {"gain", static_cast<float>(gain)}},
               "freq", "freq_cv", {{"quality", 1.0f}}, true, design, 1.0, gain, label};
        peers.push_back(p);
    };
    for (const auto& [name, uri] : {std::pair<std::string, std::string>{"Veltrane CV", VELTRANE_LV2_URI},
                                    {"Veltrane Exact CV", VELTRANE_LV2_EXACT_URI}}) {
        ours(name, uri, "float", 0.0f, Design::lp_bw, 0.0, "LP");
        ours(name, uri, "float", 4.0f, Design::peak_bw, 12.0, "EQ Peak");
        ours(name, uri, "float", 3.0f, Design::notch_bw, 0.0, "Notch");
    }
    // The DAW flavours, without CV ports: a new frequency every frame comes in 1-frame blocks.
    for (const auto& [name, uri] :
         {std::pair<std::string, std::string>{"Veltrane Mono", VELTRANE_LV2_URI "-mono"},
          {"Veltrane Stereo", VELTRANE_LV2_URI "-stereo"},
          {"Veltrane Exact Mono", VELTRANE_LV2_EXACT_URI "-mono"},
          {"Veltrane Exact Stereo", VELTRANE_LV2_EXACT_URI "-stereo"}}) {
        // Their controls: Q in place of a bandwidth, no quality (they design at
        // every frame while a control glides); the glide off, so that a new
        // frequency every frame is designed at that frame, as the CV ones do.
        Peer p{name, uri, "float", {{"filter_type", 0.0f}, {"q", 0.707f}, {"glide", glide_ms}}, "freq", "", {}, true,
               Design::lp_q, 0.707, 0.0, "LP"};
        peers.push_back(p);
    }
    peers.push_back({"swh Single band parametric", "http://plugin.org.uk/swh-plugins/singlePara", "float",
                     {{"gain", 12.0f}, {"bw", 1.0f}}, "fc", "", {}, true, Design::peak_bw, 1.0, 12.0, "peak"});
    peers.push_back({"Calf Filter (stereo)", "http://calf.sourceforge.net/plugins/Filter", "double",
                     {{"mode", 0.0f}, {"res", 0.707f}, {"inertia", 5.0f}}, "freq", "", {}, true, Design::lp_q,
                     0.707, 0.0, "12 dB LP"});
    peers.push_back({"eq10q EQ1Q mono", "http://eq10q.sourceforge.net/eq/eq1qm", "mixed",
                     {{"filter1_enable", 1.0f}, {"filter1_gain", 12.0f}, {"filter1_q", 1.41f}}, "filter1_freq", "",
                     {}, false, Design::lp_bw, 1.0, 0.0, ""});
    peers.push_back({"LSP Parametric EQ x16 mono", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_mono", "float",
                     {{"ft_0", 1.0f}, {"g_0", 3.98f}}, "f_0", "", {}, false, Design::lp_bw, 1.0, 0.0, ""});
    peers.push_back({"x42-fil4 mono", "http://gareus.org/oss/lv2/fil4#mono", "float",
                     {{"sec1", 1.0f}, {"gain1", 12.0f}}, "freq1", "", {}, false, Design::lp_bw, 1.0, 0.0, ""});

    std::ostringstream table;
    table << "| plug-in | precision | still, 1024-frame blocks | frequency changed every 32 frames | "
             "a new frequency every frame | design compared | worst dB off the exact cookbook: "
             "44.1 kHz at 20 / 50 / 100 / 1000 Hz | 96 kHz at 20 / 50 / 100 / 1000 Hz |\n"
          << "|---|---|---:|---:|---:|---|---|---|\n";
    std::map<std::string, Speeds> timed;
    for (const Peer& peer : peers) {
        LilvNode* uri = lilv_new_uri(world, peer.uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin == nullptr) {
            std::cerr << "not installed: " << peer.name << " (" << peer.uri << ")\n";
            continue;
        }
        if (!named(peer.name, only))
            continue;
        std::cerr << "measuring " << peer.name << " " << peer.label << "\n";
        // Speed once per plug-in, with its first setting.
        if (timed.find(peer.name) == timed.end())
            timed[peer.name] = measure_speed(world, plugin, peer, seconds, repeat);
        const Speeds& s = timed[peer.name];
        std::string deviations[2];
        if (peer.compared && !speed_only) {
            for (int r = 0; r < 2; ++r) {
                const double rate = r == 0 ? 44100.0 : 96000.0;
                for (double f : {20.0, 50.0, 100.0, 1000.0})
                    deviations[r] += (deviations[r].empty() ? "" : " / ") + fixed(deviation(world, plugin, peer, rate, f), 4);
            }
        }
        const bool cv = !peer.cv_symbol.empty();
        table << "| " << peer.name << " | " << peer.precision << " | " << fixed(s.still, 1) << " | "
              << fixed(s.every32, 1) << " | " << fixed(s.every_frame, 1) << (cv ? " (CV port)" : " (1-frame blocks)")
              << " | " << (peer.compared ? peer.label : "not compared") << " | " << deviations[0] << " | "
              << deviations[1] << " |\n";
    }
    lilv_world_free(world);

    // Per channel: every plug-in with more than one channel beside our Mono
    // flavour of the same module (Calf's beside Veltrane Mono).
    std::ostringstream per_channel;
    per_channel << "| plug-in | channels | still, per channel | every 32 frames, per channel | every frame, per "
                   "channel | against the mono flavour (still / every 32 / every frame) |\n"
                << "|---|---:|---:|---:|---:|---|\n";
    for (const auto& [name, s] : timed) {
        if (s.channels < 2)
            continue;
        const double n = static_cast<double>(s.channels);
        const std::string mono = name.rfind("Veltrane Exact", 0) == 0 ? "Veltrane Exact Mono" : "Veltrane Mono";
        std::string ratios = "—";
        const auto m = timed.find(mono);
        if (m != timed.end()) {
            ratios = fixed(s.still / n / m->second.still, 2) + " / " + fixed(s.every32 / n / m->second.every32, 2) +
                     " / " + fixed(s.every_frame / n / m->second.every_frame, 2) + " (" + mono + ")";
        }
        per_channel << "| " << name << " | " << s.channels << " | " << fixed(s.still / n, 1) << " | "
                    << fixed(s.every32 / n, 1) << " | " << fixed(s.every_frame / n, 1) << " | " << ratios << " |\n";
    }

    // Per run: what a call costs beside what a frame costs, against the
    // cheapest peer per call (swh's single-band parametric).
    std::ostringstream per_run;
    per_run << "| plug-in | still, 1024-frame runs | still, 32-frame runs | 32 over 1024 | still, 1-frame runs | "
               "every 32 frames, glide off | every 32 frames, 30 ms glide |\n"
            << "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& [name, s] : timed) {
        per_run << "| " << name << " | " << fixed(s.still, 2) << " | " << fixed(s.still32, 2) << " | "
                << fixed(s.still32 / s.still, 2) << " | " << fixed(s.still1, 1) << " | " << fixed(s.every32, 2)
                << " | " << fixed(s.every32_glide, 2) << " |\n";
    }

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    std::ostringstream text;
    text << "# Veltrane's LV2 plug-ins and the installed LV2 filters\n\n"
         << "Written by `build/release/bin/veltrane_peers bench/peers/README.md` (the peers come from "
            "`bash bench/peers/setup.sh`) on " << cpu_name() << ", " << date << ", one core, "
         << seconds << " s of noise at 48 kHz (the 1-frame runs at most 2 s), the same on every input channel, "
            "each time the fastest of " << repeat << " runs. Times in ns per frame; "
            "stereo plug-ins filter two channels per frame. Veltrane and Veltrane Exact: Economy for the still "
            "and every-32-frames runs; for the every-frame run Fast Modulation, with the frequency on the CV "
            "port for the CV flavours and in 1-frame blocks for the Mono and Stereo flavours; every row of one "
            "plug-in shares its times. Deviations: settings as the design column says "
            "(bandwidth 1 octave or Q 0.707, gain +12 dB for the peaks); \"not compared\" where the peer's "
            "design is not a cookbook design this host can set up.\n\n"
         << table.str() << "\nPer channel, the plug-ins with more than one channel:\n\n" << per_channel.str()
         << "\nPer run, ns per frame (the glide off unless the column says otherwise; a 1-frame run's "
            "figure is the cost of the call):\n\n"
         << per_run.str();
    std::cout << text.str();
    if (!out_path.empty()) {
        std::ofstream out(out_path);
        out << text.str();
        if (!out)
            return 1;
    }
    return 0;
}

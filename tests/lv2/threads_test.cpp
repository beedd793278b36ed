// The plug-ins as every LV2 host runs them: instantiated on the host's main
// thread and run on its audio thread, whose floating-point words differ
// (flush to zero, denormals as zero, another rounding), while the main thread
// instantiates, runs and frees other instances at other rates. The audio
// thread's words are its own after every run, and the running instance's
// output is what it is alone; a stereo plug-in's two instances too. The
// ThreadSanitizer build (preset tsan) runs this program too.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bundle.h"
#if defined(__x86_64__) || defined(__i386__)
#include "tests/support/host_fp.h"
#define VELTRANE_TEST_X86 1
#endif

namespace {

using namespace lv2_test;
constexpr uint32_t run_frames = 64;
constexpr int runs = 96;

// One instance with its ports, found by symbol: band-pass, 0 - 10 volts,
// Fast Modulation; the frequency control steps through 9.5 V to 11.5 V (9.7
// to 39.8 kHz asked), across 0.99 x the Nyquist frequency of every rate used
// here. The DAW flavours (Stereo) take it in hertz, Q 2, gliding 30 ms to
// every step. A stereo plug-in gets the same input on both channels.
class Plugin {
public:
    Plugin(const LilvPlugin* plugin, double rate) : m_instance(lilv_plugin_instantiate(plugin, rate, nullptr))
    {
        if (m_instance == nullptr)
            return;
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        m_values.assign(count, 0.0f);
        const std::map<std::string, float> settings{{"filter_type", 2.0f}, {"input_mode", 1.0f},
                                                    {"quality", 1.0f},     {"bandwidth", 7.0f},
                                                    {"gain", 6.0f},        {"enabled", 1.0f},
                                                    {"q", 2.0f},           {"glide", 30.0f}};
        for (uint32_t i = 0; i < count; ++i) {
            const std::string symbol =
                lilv_node_as_string(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)));
            void* data = &m_values[i];
            if (symbol == "in" || symbol == "in_l" || symbol == "in_r")
                data = m_in;
            else if (symbol == "out" || symbol == "out_l")
                data = m_out[0];
            else if (symbol == "out_r")
                data = m_out[1];
            else if (symbol.size() > 3 && symbol.compare(symbol.size() - 3, 3, "_cv") == 0)
                data = nullptr;
            if (symbol == "freq")
                m_freq = i;
            if (symbol == "out_r")
                m_channels = 2;
            const auto setting = settings.find(symbol);
            if (setting != settings.end())
                m_values[i] = setting->second;
            lilv_instance_connect_port(m_instance.get(), i, data);
        }
        lilv_instance_activate(m_instance.get());
    }

    bool valid() const { return m_instance != nullptr && m_freq < m_values.size(); }
    int channels() const { return m_channels; }

    // Run number `n`: its input and frequency, then each channel's output appended to `out`.
    void run(int n, std::vector<float>& out)
    {
        m_values[m_freq] = 9.5f + 2.0f * static_cast<float>(n % 16) / 16.0f;
        uint32_t state = 777u + static_cast<uint32_t>(n);
        for (float& x : m_in) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
        lilv_instance_run(m_instance.get(), run_frames);
        for (int c = 0; c < m_channels; ++c)
            out.insert(out.end(), m_out[c], m_out[c] + run_frames);
    }

private:
    lv2_test::ActiveInstance m_instance;
    std::vector<float> m_values;  // every control port's value, by index
    uint32_t m_freq = UINT32_MAX;  // the frequency port
    int m_channels = 1;
    float m_in[run_frames] = {};
    float m_out[2][run_frames] = {};
};

#if defined(VELTRANE_TEST_X86)
using host_fp::load_words;
using host_fp::Words;
using host_fp::words_now;
constexpr Words default_words = host_fp::default_words;
// An audio thread's words: rounding down, flush to zero, denormals as zero.
constexpr Words audio_words{0x077F, 0xBFC0};
#else
// No words to keep elsewhere: the checks hold trivially.
struct Words {
    bool operator==(const Words&) const { return true; }
};
Words words_now() { return {}; }
void load_words(const Words&) {}
constexpr Words default_words{};
constexpr Words audio_words{};
#endif

bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A plug-in of the bundle, with the test's name for it.
struct Case {
    const char* uri;
    const char* name;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.uri; }

class Threads : public LilvBundle, public testing::WithParamInterface<Case> {};

// Run on the audio thread under its words, while the main thread churns.
TEST_P(Threads, RunOnTheAudioThreadWhileOthersComeAndGo)
{
    const LilvPlugin* p = plugin(GetParam().uri);
    ASSERT_NE(p, nullptr) << GetParam().uri;

    // Alone: instantiated and run on one thread, under the audio words.
    std::vector<float> alone;
    int channels = 0;
    std::thread([&] {
        load_words(default_words);
        Plugin solo(p, 44100.0);
        if (!solo.valid())
            return;
        channels = solo.channels();
        load_words(audio_words);
        for (int n = 0; n < runs; ++n)
            solo.run(n, alone);
        load_words(default_words);
    }).join();
    ASSERT_EQ(alone.size(), static_cast<size_t>(runs) * run_frames * static_cast<size_t>(channels));
    ASSERT_EQ(channels, std::string(GetParam().name).find("Stereo") != std::string::npos ? 2 : 1);

    load_words(default_words);
    Plugin running(p, 44100.0);
    ASSERT_TRUE(running.valid());
    std::vector<float> out;
    int changed_runs = 0;
    std::atomic<bool> started{false}, done{false};
    std::thread audio([&] {
        load_words(audio_words);
        started = true;
        for (int n = 0; n < runs; ++n) {
            running.run(n, out);
            changed_runs += !(words_now() == audio_words);
        }
        load_words(default_words);
        done = true;
    });
    while (!started)
        std::this_thread::yield();
    int created = 0, invalid = 0, changed_main = 0;
    for (; created < 4 || !done; ++created) {
        Plugin other(p, created % 2 == 0 ? 96000.0 : 44100.0);
        if (!other.valid()) {
            ++invalid;
            continue;
        }
        std::vector<float> discard;
        other.run(created, discard);
        changed_main += !(words_now() == default_words);
    }
    audio.join();
    EXPECT_EQ(invalid, 0) << "instances that could not be created";
    EXPECT_EQ(changed_main, 0) << "instances after which the main thread's words were not its own";
    EXPECT_EQ(changed_runs, 0) << "runs after which the audio thread's words were not its own";
    EXPECT_TRUE(same_bits(out, alone)) << created << " other instances meanwhile";
}

std::vector<Case> cases()
{
    std::vector<Case> c{{VELTRANE_LV2_URI, "Veltrane"}, {VELTRANE_LV2_URI "-stereo", "VeltraneStereo"}};
#ifdef VELTRANE_LV2_HAS_EXACT
    c.push_back({VELTRANE_LV2_EXACT_URI, "VeltraneExact"});
    c.push_back({VELTRANE_LV2_EXACT_URI "-stereo", "VeltraneExactStereo"});
#endif
    return c;
}

INSTANTIATE_TEST_SUITE_P(Plugins, Threads, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// The plug-ins as every LV2 host runs them: instantiated on the host's main
// thread and run on its audio thread, whose floating-point words differ
// (flush to zero, denormals as zero, another rounding), while the main thread
// instantiates, runs and frees other instances at other rates. The audio
// thread's words are its own after every run, and the running instance's
// output is what it is alone. The ThreadSanitizer build (preset tsan) runs
// this program too.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <atomic>
#include <cstdint>
#include <cstring>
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

// One instance with its ports: band-pass, 0 - 10 volts, Fast Modulation; the
// frequency control steps through 9.5 V to 11.5 V (9.7 to 39.8 kHz asked),
// across 0.99 x the Nyquist frequency of every rate used here.
class Plugin {
public:
    Plugin(const LilvPlugin* plugin, double rate) : m_instance(lilv_plugin_instantiate(plugin, rate, nullptr))
    {
        if (m_instance == nullptr)
            return;
        m_ports[PORT_FILTER_TYPE] = 2.0f;
        m_ports[PORT_INPUT_MODE] = 1.0f;
        m_ports[PORT_QUALITY] = 1.0f;
        m_ports[PORT_BANDWIDTH] = 7.0f;
        m_ports[PORT_GAIN] = 6.0f;
        m_ports[PORT_ENABLED] = 1.0f;
        for (uint32_t p = PORT_FILTER_TYPE; p < PORT_FREQ_CV; ++p)
            lilv_instance_connect_port(m_instance, p, &m_ports[p]);
        for (uint32_t p = PORT_FREQ_CV; p < PORT_ENABLED; ++p)
            lilv_instance_connect_port(m_instance, p, nullptr);
        lilv_instance_connect_port(m_instance, PORT_ENABLED, &m_ports[PORT_ENABLED]);
        lilv_instance_connect_port(m_instance, PORT_IN, m_in);
        lilv_instance_connect_port(m_instance, PORT_OUT, m_out);
        lilv_instance_activate(m_instance);
    }
    ~Plugin()
    {
        if (m_instance != nullptr) {
            lilv_instance_deactivate(m_instance);
            lilv_instance_free(m_instance);
        }
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool valid() const { return m_instance != nullptr; }

    // Run number `n`: its input and frequency, then the output appended to `out`.
    void run(int n, std::vector<float>& out)
    {
        m_ports[PORT_FREQ] = 9.5f + 2.0f * static_cast<float>(n % 16) / 16.0f;
        uint32_t state = 777u + static_cast<uint32_t>(n);
        for (float& x : m_in) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
        lilv_instance_run(m_instance, run_frames);
        out.insert(out.end(), m_out, m_out + run_frames);
    }

private:
    LilvInstance* m_instance;
    float m_ports[PORT_COUNT] = {};
    float m_in[run_frames] = {};
    float m_out[run_frames] = {};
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

class Threads : public LilvBundle, public testing::WithParamInterface<const char*> {};

// Run on the audio thread under its words, while the main thread churns.
TEST_P(Threads, RunOnTheAudioThreadWhileOthersComeAndGo)
{
    const LilvPlugin* p = plugin(GetParam());
    ASSERT_NE(p, nullptr) << GetParam();

    // Alone: instantiated and run on one thread, under the audio words.
    std::vector<float> alone;
    std::thread([&] {
        load_words(default_words);
        Plugin solo(p, 44100.0);
        if (!solo.valid())
            return;
        load_words(audio_words);
        for (int n = 0; n < runs; ++n)
            solo.run(n, alone);
        load_words(default_words);
    }).join();
    ASSERT_EQ(alone.size(), static_cast<size_t>(runs) * run_frames);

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

std::vector<const char*> uris()
{
    std::vector<const char*> u{VELTRANE_LV2_URI};
#ifdef VELTRANE_LV2_HAS_EXACT
    u.push_back(VELTRANE_LV2_EXACT_URI);
#endif
    return u;
}

INSTANTIATE_TEST_SUITE_P(Plugins, Threads, testing::ValuesIn(uris()),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Veltrane" : "VeltraneExact");
                         });

}  // namespace

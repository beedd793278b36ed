// The inline display as Ardour calls it: render on the GUI thread while run()
// runs on the audio thread with the frequency moving at every run. Each
// render gives a picture and the audio is what it is without the renders;
// the ThreadSanitizer build (preset tsan) runs this program too.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "../lv2/bundle.h"
#include "inline_display_extension.h"

namespace {

constexpr double rate = 48000.0;
constexpr uint32_t frames = 64;
constexpr int runs = 400;

class InlineDisplayThreads : public lv2_test::LilvBundle {};

// The mono plug-in's output over `runs` runs, its frequency stepping at each;
// while `render` is set, another thread renders its inline display meanwhile.
std::vector<float> run(const LilvPlugin* plugin, bool render, int& renders)
{
    std::atomic<int> queued{0};
    veltrane_lv2::InlineDisplayQueueDraw queue_draw{&queued,
                                                    [](void* q) { ++*static_cast<std::atomic<int>*>(q); }};
    const LV2_Feature queue{veltrane_lv2::queue_draw_uri, &queue_draw};
    const LV2_Feature* features[] = {&queue, nullptr};
    lv2_test::ActiveInstance instance(lilv_plugin_instantiate(plugin, rate, features));
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr)
        return {};
    std::vector<float> in(frames), out(frames), all;
    float controls[6] = {4.0f, 1000.0f, 2.0f, 9.0f, 30.0f, 1.0f};  // EQ Peak, Hz, Q, dB, glide, enabled
    lilv_instance_connect_port(instance.get(), 0, in.data());
    lilv_instance_connect_port(instance.get(), 1, out.data());
    for (uint32_t k = 0; k < 6; ++k)
        lilv_instance_connect_port(instance.get(), 2 + k, &controls[k]);
    lilv_instance_activate(instance.get());
    const auto* display = static_cast<const veltrane_lv2::InlineDisplayInterface*>(
        lilv_instance_get_extension_data(instance.get(), veltrane_lv2::inline_display_interface_uri));
    EXPECT_NE(display, nullptr);
    if (display == nullptr)
        return {};

    std::atomic<bool> done{false};
    std::atomic<int> drawn{0};
    std::thread gui;
    if (render) {
        gui = std::thread([&] {
            while (!done.load()) {
                const veltrane_lv2::InlineDisplayImage* image =
                    display->render(lilv_instance_get_handle(instance.get()), 160, 80);
                if (image != nullptr && image->width == 160)
                    ++drawn;
            }
        });
    }
    uint32_t noise = 1;
    for (int r = 0; r < runs; ++r) {
        controls[1] = 200.0f * static_cast<float>(1 + r % 40);
        for (float& x : in) {
            noise = noise * 1664525u + 1013904223u;
            x = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
        }
        lilv_instance_run(instance.get(), frames);
        all.insert(all.end(), out.begin(), out.end());
    }
    if (render) {
        while (drawn.load() < 3)
            std::this_thread::yield();
        done.store(true);
        gui.join();
    }
    EXPECT_EQ(queued.load(), runs) << "a drawing asked for at every run whose frequency moved";
    renders = drawn.load();
    return all;
}

TEST_F(InlineDisplayThreads, RenderWhileRunning)
{
    const LilvPlugin* plugin = this->plugin(VELTRANE_LV2_URI "-mono");
    ASSERT_NE(plugin, nullptr);
    int renders = 0;
    const std::vector<float> alone = run(plugin, false, renders);
    const std::vector<float> rendered = run(plugin, true, renders);
    EXPECT_GE(renders, 3);
    ASSERT_EQ(alone.size(), rendered.size());
    EXPECT_TRUE(alone == rendered) << "the renders change nothing of the audio";
}

}  // namespace

// Ardour's inline display of the DAW plug-ins, as a host calls it through
// lilv: run() asks for a drawing (the host's queue_draw) when a control
// changed and only then; render gives an ARGB32 picture within the size
// offered whose curve has its extreme at the frequency's column and follows
// the controls; the CV flavours offer no inline display.
#include <gtest/gtest.h>
#include <cairo.h>
#include <lilv/lilv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../lv2/bundle.h"
#include "inline_display.h"
#include "probe.h"
#include "ui/view.h"

namespace {

using veltrane_ui::View;

constexpr double rate = 44100.0;

class InlineDisplay : public lv2_test::LilvBundle {};

struct Host {
    int queued = 0;
    veltrane_lv2::InlineDisplayQueueDraw queue_draw{this, [](void* self) { ++static_cast<Host*>(self)->queued; }};
};

// Where the curve's peak (or notch) is in a rendered picture.
ui_test::Extreme extreme(const veltrane_lv2::InlineDisplayImage& image, bool lowest)
{
    return ui_test::curve_extreme(
        [&](int x, int y) {
            uint32_t argb;
            std::memcpy(&argb, image.data + y * image.stride + 4 * x, sizeof argb);
            return argb & 0xffffffu;
        },
        View(image.width, image.height, rate, false), lowest);
}

TEST_F(InlineDisplay, RendersTheCurveAndFollowsTheControls)
{
    struct Case {
        const char* uri;
        uint32_t first_control;  // the type's port; freq, q, gain, glide, enabled follow
        uint32_t audio_ports;
        const char* picture;  // the PNG's name
    };
    const Case cases[] = {
        {VELTRANE_LV2_URI "-mono", 2, 2, "inline_mono.png"},
        {VELTRANE_LV2_URI "-stereo", 4, 4, "inline_stereo.png"},
#ifdef VELTRANE_LV2_HAS_EXACT
        {VELTRANE_LV2_EXACT_URI "-mono", 2, 2, "inline_exact_mono.png"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        Host host;
        const LV2_Feature queue{veltrane_lv2::queue_draw_uri, &host.queue_draw};
        const LV2_Feature* features[] = {&queue, nullptr};
        lv2_test::ActiveInstance instance(lilv_plugin_instantiate(plugin(c.uri), rate, features));
        ASSERT_NE(instance, nullptr);
        std::vector<float> audio[4];
        for (uint32_t p = 0; p < c.audio_ports; ++p) {
            audio[p].assign(64, 0.0f);
            lilv_instance_connect_port(instance.get(), p, audio[p].data());
        }
        float controls[6] = {static_cast<float>(veltrane_ui::eq_peak), 1000.0f, 2.0f, 12.0f, 0.0f, 1.0f};
        for (uint32_t k = 0; k < 6; ++k)
            lilv_instance_connect_port(instance.get(), c.first_control + k, &controls[k]);
        lilv_instance_activate(instance.get());
        const auto* display = static_cast<const veltrane_lv2::InlineDisplayInterface*>(
            lilv_instance_get_extension_data(instance.get(), veltrane_lv2::inline_display_interface_uri));
        ASSERT_NE(display, nullptr);

        lilv_instance_run(instance.get(), 64);
        EXPECT_EQ(host.queued, 1) << "the controls are new";
        lilv_instance_run(instance.get(), 64);
        EXPECT_EQ(host.queued, 1) << "nothing changed";
        const veltrane_lv2::InlineDisplayImage* image = display->render(lilv_instance_get_handle(instance.get()), 300, 200);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 300);
        EXPECT_LE(image->height, 200);
        EXPECT_GE(image->stride, 4 * image->width);
        const View v(image->width, image->height, rate, false);
        const ui_test::Extreme peak = extreme(*image, false);
        EXPECT_GT(peak.columns, 0.9 * v.plot().w) << "the curve spans the picture";
        EXPECT_NEAR(peak.x, v.x_of_hz(1000.0), 2.5);

        controls[1] = 4000.0f;
        lilv_instance_run(instance.get(), 64);
        EXPECT_EQ(host.queued, 2) << "the frequency moved";
        image = display->render(lilv_instance_get_handle(instance.get()), 300, 200);
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(extreme(*image, false).x, v.x_of_hz(4000.0), 2.5);
        // The picture as a PNG beside the UI's, for people.
        cairo_surface_t* png = cairo_image_surface_create_for_data(image->data, CAIRO_FORMAT_ARGB32, image->width,
                                                                   image->height, image->stride);
        cairo_surface_write_to_png(png, (std::string(VELTRANE_UI_SCREENSHOT_DIR "/") + c.picture).c_str());
        cairo_surface_destroy(png);

        controls[0] = static_cast<float>(veltrane_ui::notch);
        lilv_instance_run(instance.get(), 64);
        image = display->render(lilv_instance_get_handle(instance.get()), 300, 200);
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(extreme(*image, true).x, v.x_of_hz(4000.0), 2.5) << "a notch now";
    }
}

TEST_F(InlineDisplay, NoneOnTheCvFlavours)
{
    lv2_test::ActiveInstance instance(lilv_plugin_instantiate(plugin(VELTRANE_LV2_URI), rate, nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(lilv_instance_get_extension_data(instance.get(), veltrane_lv2::inline_display_interface_uri), nullptr);
}

}  // namespace

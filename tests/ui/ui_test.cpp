// The DAW plug-ins' UI as a host runs it: the UI binary loaded from the
// bundle, instantiated into a window of this test's on a headless X server
// (xvfb.h) with the features hosts give (urid:map, ui:parent, ui:resize, the
// sample rate as an option), told the controls by port_event, driven by
// idle, and its window's pixels read back: the curve's extreme sits at the
// frequency's column, follows a port event and a resize, and drags, clicks
// and the wheel write the ports through write_function.
// gtest before Xlib, whose macros (None, Bool) would rename gtest's types.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "probe.h"
#include "ui/view.h"
#include "xvfb.h"

namespace {

using veltrane_ui::View;

const ::testing::Environment* const xvfb = ::testing::AddGlobalTestEnvironment(new ui_test::Xvfb);

constexpr double rate = 48000.0;

// The DAW flavours' control ports, by flavour (mono: after in, out; stereo:
// after two of each).
struct Ports {
    uint32_t type, freq, q, gain, enabled;
};
constexpr Ports mono_ports{2, 3, 4, 5, 7};
constexpr Ports stereo_ports{4, 5, 6, 7, 9};

class UiHost {
public:
    // `embedded`: in a window of the host's (ui:parent), else in one of the UI's own.
    UiHost(const std::string& plugin_uri, const Ports& ports, bool embedded = true, int width = 640,
           int height = 380)
        : m_ports(ports)
    {
        m_display = XOpenDisplay(nullptr);
        EXPECT_NE(m_display, nullptr);
        if (m_display == nullptr)
            return;
        m_parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, width, height, 0, 0, 0);
        XMapWindow(m_display, m_parent);
        XSync(m_display, False);

        m_library = dlopen(VELTRANE_LV2_BUNDLE "/veltrane_lv2_ui.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_library, nullptr) << dlerror();
        if (m_library == nullptr)
            return;
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(m_library, "lv2ui_descriptor"));
        m_descriptor = entry(0);
        EXPECT_STREQ(m_descriptor->URI, VELTRANE_LV2_UI_URI);
        EXPECT_EQ(entry(1), nullptr);

        m_map = {this, [](LV2_URID_Map_Handle self, const char* uri) {
                     auto& uris = static_cast<UiHost*>(self)->m_uris;
                     return uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1)).first->second;
                 }};
        m_resize = {this, [](LV2UI_Feature_Handle self, int w, int h) {
                        static_cast<UiHost*>(self)->m_asked = {w, h};
                        return 0;
                    }};
        m_options[0] = {LV2_OPTIONS_INSTANCE, 0, m_map.map(this, LV2_PARAMETERS__sampleRate), sizeof m_rate,
                        m_map.map(this, LV2_ATOM__Float), &m_rate};
        m_options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        const LV2_Feature map{LV2_URID__map, &m_map};
        const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(m_parent))};
        const LV2_Feature resize{LV2_UI__resize, &m_resize};
        const LV2_Feature options{LV2_OPTIONS__options, m_options};
        const LV2_Feature* features[] = {&map, &resize, &options, embedded ? &parent : nullptr, nullptr};
        LV2UI_Widget widget = nullptr;
        m_ui = m_descriptor->instantiate(
            m_descriptor, plugin_uri.c_str(), VELTRANE_LV2_BUNDLE,
            [](LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
                float value = 0.0f;
                if (format == 0 && size == sizeof value)
                    std::memcpy(&value, buffer, sizeof value);
                static_cast<UiHost*>(self)->m_written.push_back({port, value});
            },
            this, &widget, features);
        EXPECT_NE(m_ui, nullptr);
        m_widget = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
        m_idle = static_cast<const LV2UI_Idle_Interface*>(m_descriptor->extension_data(LV2_UI__idleInterface));
        m_resize_ui = static_cast<const LV2UI_Resize*>(m_descriptor->extension_data(LV2_UI__resize));
        EXPECT_NE(m_idle, nullptr);
        EXPECT_NE(m_resize_ui, nullptr);
    }
    ~UiHost()
    {
        if (m_ui != nullptr)
            m_descriptor->cleanup(m_ui);
        if (m_library != nullptr)
            dlclose(m_library);
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    bool ready() const { return m_ui != nullptr && m_idle != nullptr && m_resize_ui != nullptr; }

    void set(uint32_t port, float value) { m_descriptor->port_event(m_ui, port, sizeof value, 0, &value); }
    void set_controls(int type, float hz, float q, float db)
    {
        set(m_ports.type, static_cast<float>(type));
        set(m_ports.freq, hz);
        set(m_ports.q, q);
        set(m_ports.gain, db);
        set(m_ports.enabled, 1.0f);
    }
    // A few idle calls: the UI handles its events and draws.
    void idle()
    {
        for (int i = 0; i < 5; ++i) {
            XSync(m_display, False);
            ASSERT_EQ(m_idle->idle(m_ui), 0);
        }
    }
    int idle_once() { return m_idle->idle(m_ui); }
    // The window manager's request to close the UI's own window.
    void close_window()
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_widget;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        XSendEvent(m_display, m_widget, False, NoEventMask, &e);
        XSync(m_display, False);
    }
    void resize(int width, int height) { ASSERT_EQ(m_resize_ui->ui_resize(m_ui, width, height), 0); }

    // The UI window's pixels and size, as drawn now.
    XWindowAttributes attributes() const
    {
        XWindowAttributes a;
        XGetWindowAttributes(m_display, m_widget, &a);
        return a;
    }
    View view() const { return View(attributes().width, attributes().height, rate, true); }
    ui_test::Extreme extreme(bool lowest, const veltrane_ui::Colour& colour = veltrane_ui::sounds)
    {
        const XWindowAttributes a = attributes();
        XImage* image = XGetImage(m_display, m_widget, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        EXPECT_NE(image, nullptr);
        if (image == nullptr)
            return {};
        const ui_test::Extreme e = ui_test::curve_extreme(
            [&](int x, int y) { return static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu; },
            View(a.width, a.height, rate, true), lowest, colour);
        XDestroyImage(image);
        return e;
    }
    // The window as a PNG.
    void save(const std::string& path)
    {
        const XWindowAttributes a = attributes();
        XImage* image = XGetImage(m_display, m_widget, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
        unsigned char* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const uint32_t rgb = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
                std::memcpy(data + y * stride + 4 * x, &rgb, sizeof rgb);
            }
        cairo_surface_mark_dirty(png);
        cairo_surface_write_to_png(png, path.c_str());
        cairo_surface_destroy(png);
        XDestroyImage(image);
    }

    // Mouse events sent to the UI window, at its pixel (x, y).
    void button(int type, unsigned button, double x, double y)
    {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = m_display;
        e.xbutton.window = m_widget;
        e.xbutton.root = DefaultRootWindow(m_display);
        e.xbutton.x = static_cast<int>(std::lround(x));
        e.xbutton.y = static_cast<int>(std::lround(y));
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
        XSendEvent(m_display, m_widget, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    void motion(double x, double y)
    {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = m_display;
        e.xmotion.window = m_widget;
        e.xmotion.root = DefaultRootWindow(m_display);
        e.xmotion.x = static_cast<int>(std::lround(x));
        e.xmotion.y = static_cast<int>(std::lround(y));
        e.xmotion.state = Button1Mask;
        e.xmotion.same_screen = True;
        XSendEvent(m_display, m_widget, True, PointerMotionMask, &e);
    }

    // The last value the UI wrote to `port`, and whether it wrote one.
    bool written(uint32_t port, float& value) const
    {
        for (auto w = m_written.rbegin(); w != m_written.rend(); ++w)
            if (w->first == port) {
                value = w->second;
                return true;
            }
        return false;
    }
    std::pair<int, int> asked() const { return m_asked; }

private:
    Ports m_ports;
    Display* m_display = nullptr;
    Window m_parent = 0, m_widget = 0;
    void* m_library = nullptr;
    const LV2UI_Descriptor* m_descriptor = nullptr;
    LV2UI_Handle m_ui = nullptr;
    const LV2UI_Idle_Interface* m_idle = nullptr;
    const LV2UI_Resize* m_resize_ui = nullptr;
    std::map<std::string, LV2_URID> m_uris;
    LV2_URID_Map m_map{};
    LV2UI_Resize m_resize{};
    float m_rate = static_cast<float>(rate);
    LV2_Options_Option m_options[2]{};
    std::vector<std::pair<uint32_t, float>> m_written;
    std::pair<int, int> m_asked{0, 0};
};

// Pixels a curve's extreme may lie from its frequency's column: the column
// sampling and the line's width.
constexpr double slack = 2.5;

// The curve's peak or notch at the column of its frequency, for each module
// and flavour (the stereo flavour's ports are elsewhere) and for types with
// and without gain.
TEST(Ui, CurveExtremeAtTheFrequencysColumn)
{
    struct Case {
        const char* uri;
        Ports ports;
        int type;
        float hz, q, db;
        bool notch;  // the lowest point, else the highest
    };
    const Case cases[] = {
        {VELTRANE_LV2_URI "-mono", mono_ports, veltrane_ui::eq_peak, 1000.0f, 2.0f, 12.0f, false},
        {VELTRANE_LV2_URI "-stereo", stereo_ports, veltrane_ui::notch, 3000.0f, 4.0f, 0.0f, true},
        {VELTRANE_LV2_URI "-mono", mono_ports, veltrane_ui::bp, 300.0f, 2.0f, 0.0f, false},
#ifdef VELTRANE_LV2_HAS_EXACT
        {VELTRANE_LV2_EXACT_URI "-mono", mono_ports, veltrane_ui::notch, 50.0f, 7.2f, 0.0f, true},
        {VELTRANE_LV2_EXACT_URI "-stereo", stereo_ports, veltrane_ui::eq_peak, 120.0f, 1.0f, -9.0f, true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " at " + std::to_string(c.hz) + " Hz");
        UiHost host(c.uri, c.ports);
        ASSERT_TRUE(host.ready());
        host.set_controls(c.type, c.hz, c.q, c.db);
        host.idle();
        const ui_test::Extreme e = host.extreme(c.notch);
        EXPECT_GT(e.columns, 0.9 * host.view().plot().w) << "the curve spans the plot";
        EXPECT_NEAR(e.x, host.view().x_of_hz(c.hz), slack);
    }
}

// Veltrane's table design puts its "50 Hz" notch near 60 Hz: the curve shows
// it there, and the exact cookbook's curve beside it at 50 Hz.
TEST(Ui, TableDesignsLowNotchBesideTheExactOne)
{
    UiHost host(VELTRANE_LV2_URI "-mono", mono_ports);
    ASSERT_TRUE(host.ready());
    host.set_controls(veltrane_ui::notch, 50.0f, 7.2f, 0.0f);
    host.idle();
    const View v = host.view();
    EXPECT_NEAR(host.extreme(true, veltrane_ui::reference).x, v.x_of_hz(50.0), slack);
    const double sounds = host.extreme(true).x;
    EXPECT_GT(sounds, v.x_of_hz(55.0));
    EXPECT_LT(sounds, v.x_of_hz(65.0));
    host.save(VELTRANE_UI_SCREENSHOT_DIR "/ui_notch_50.png");
}

// A port event from the host (automation, a preset) moves the curve, and so
// does a resize from the host: the peak at the new frequency's column of the
// new size.
TEST(Ui, CurveFollowsPortEventsAndResizes)
{
    UiHost host(VELTRANE_LV2_URI "-mono", mono_ports);
    ASSERT_TRUE(host.ready());
    EXPECT_EQ(host.asked(), std::make_pair(640, 380)) << "the UI tells the host its size";
    host.set_controls(veltrane_ui::eq_peak, 1000.0f, 1.41f, 6.0f);
    host.idle();
    const double at_1k = host.extreme(false).x;
    EXPECT_NEAR(at_1k, host.view().x_of_hz(1000.0), slack);
    host.set(mono_ports.freq, 2000.0f);
    host.idle();
    const double at_2k = host.extreme(false).x;
    EXPECT_NEAR(at_2k - at_1k, host.view().x_of_hz(2000.0) - host.view().x_of_hz(1000.0), slack)
        << "an octave up";
    host.save(VELTRANE_UI_SCREENSHOT_DIR "/ui_peak_2k.png");

    host.resize(900, 500);
    host.idle();
    EXPECT_EQ(host.attributes().width, 900);
    EXPECT_NEAR(host.extreme(false).x, host.view().x_of_hz(2000.0), slack);
}

// Dragging the handle writes the frequency (the pointer's column) and, for a
// type with gain, the gain (its row); the wheel steps Q; the buttons write
// the type and the bypass.
TEST(Ui, HandlesWriteTheirPorts)
{
    UiHost host(VELTRANE_LV2_URI "-stereo", stereo_ports);
    ASSERT_TRUE(host.ready());
    host.set_controls(veltrane_ui::eq_peak, 1000.0f, 1.0f, 6.0f);
    host.idle();
    const View v = host.view();
    host.button(ButtonPress, Button1, v.x_of_hz(1000.0), v.y_of_db(6.0));
    host.motion(v.x_of_hz(2000.0), v.y_of_db(0.0));
    host.motion(v.x_of_hz(4000.0), v.y_of_db(-6.0));
    host.button(ButtonRelease, Button1, v.x_of_hz(4000.0), v.y_of_db(-6.0));
    host.idle();
    float hz = 0.0f, db = 0.0f;
    ASSERT_TRUE(host.written(stereo_ports.freq, hz));
    ASSERT_TRUE(host.written(stereo_ports.gain, db));
    EXPECT_NEAR(hz, 4000.0, 4000.0 * 0.01);
    EXPECT_NEAR(db, -6.0, 0.3);
    EXPECT_NEAR(host.extreme(true).x, v.x_of_hz(4000.0), slack) << "the curve follows the drag";

    float q = 0.0f;
    host.button(ButtonPress, Button4, v.x_of_hz(300.0), v.y_of_db(0.0));
    host.idle();
    ASSERT_TRUE(host.written(stereo_ports.q, q));
    EXPECT_NEAR(q, std::pow(2.0, 0.25), 1e-5) << "the wheel up: a quarter octave more Q";

    struct Click {
        veltrane_ui::Rect button;
        uint32_t port;
        float value;
    };
    const Click clicks[] = {
        {v.type_button(veltrane_ui::hp), stereo_ports.type, 1.0f},
        {v.type_button(veltrane_ui::high_shelf), stereo_ports.type, 6.0f},
        {v.bypass_button(), stereo_ports.enabled, 0.0f},
        {v.bypass_button(), stereo_ports.enabled, 1.0f},
    };
    for (const Click& c : clicks) {
        host.button(ButtonPress, Button1, c.button.x + c.button.w / 2, c.button.y + c.button.h / 2);
        host.idle();
        float value = -1.0f;
        ASSERT_TRUE(host.written(c.port, value));
        EXPECT_EQ(value, c.value) << "port " << c.port;
    }
}

// A host that gives no window to embed in gets one of the UI's own, which
// the window manager closes: idle says so.
TEST(Ui, ItsOwnWindowWithoutAParent)
{
    UiHost host(VELTRANE_LV2_URI "-mono", mono_ports, false);
    ASSERT_TRUE(host.ready());
    host.set_controls(veltrane_ui::lp, 1000.0f, 0.7071f, 0.0f);
    EXPECT_EQ(host.idle_once(), 0);
    EXPECT_GT(host.extreme(false).columns, 0.9 * host.view().plot().w) << "drawn";
    host.close_window();
    EXPECT_EQ(host.idle_once(), 1) << "closed";
}

// A plug-in that is not one of the bundle's DAW plug-ins gets no UI.
TEST(Ui, OnlyForTheDawFlavours)
{
    void* library = dlopen(VELTRANE_LV2_BUNDLE "/veltrane_lv2_ui.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    const LV2UI_Descriptor* d = entry(0);
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* features[] = {nullptr};
    EXPECT_EQ(d->instantiate(d, VELTRANE_LV2_URI, VELTRANE_LV2_BUNDLE, [](LV2UI_Controller, uint32_t, uint32_t,
                                                                          uint32_t, const void*) {},
                             nullptr, &widget, features),
              nullptr)
        << "the CV flavour";
    dlclose(library);
}

}  // namespace

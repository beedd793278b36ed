// x11_ui.cpp - the DAW flavours' UI (ui:X11UI): the picture of painter.h in
// an X11 window, drawn with cairo, which a host embeds in its own (ui:parent;
// suil does it for GTK and Qt hosts). Every DAW plug-in of the bundle names
// it; it learns from the plug-in's URI which module file to measure (in the
// bundle, beside this binary) and where the plug-in's ports are.
//
// The host drives it from its UI thread: port_event moves the controls (the
// curve is measured again where they changed), idle (ui:idleInterface)
// handles the window's events and draws when something changed, ui:resize
// resizes it to any size. Drags and clicks write the ports through the host's
// write_function: a drag in the plot puts the frequency at the pointer's
// column (logarithmic) and, for the types with a gain, the gain at its row;
// the wheel steps Q by a quarter octave; the top bar's buttons choose the
// type and toggle the bypass. Nothing of it runs on the audio thread; it
// never calls into the plug-in instance.
//
// A host that gives no window to embed in (no ui:parent) gets a window of
// the UI's own; idle returns 1 once it is closed.
//
// The sample rate, which the frequency axis ends at (its Nyquist frequency)
// and the curve is measured at: the host's, from the options feature
// (param:sampleRate), or 48 kHz where the host gives none.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "curves.h"
#include "lv2/kinds.h"
#include "painter.h"
#include "view.h"

namespace {

using veltrane_ui::Controls;
using veltrane_ui::View;

constexpr double default_rate = 48000.0;
constexpr int default_width = 640, default_height = 380;
// The wheel's step of Q: a quarter octave.
const double q_step = std::pow(2.0, 0.25);

// A port's index in `flavour`, by its symbol; -1 if it has none.
int port_of(const host::Flavour& flavour, const char* symbol)
{
    for (uint32_t p = 0; p < flavour.count; ++p)
        if (host::same_text(flavour.rows[p].symbol, symbol))
            return static_cast<int>(p);
    return -1;
}

const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// The host's sample rate from its options, or the default.
double rate_of(const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr)
        return default_rate;
    const LV2_URID rate_key = map->map(map->handle, LV2_PARAMETERS__sampleRate);
    const LV2_URID float_type = map->map(map->handle, LV2_ATOM__Float);
    const LV2_URID double_type = map->map(map->handle, LV2_ATOM__Double);
    const LV2_URID int_type = map->map(map->handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key != rate_key || o->value == nullptr)
            continue;
        if (o->type == float_type && o->size == sizeof(float))
            return *static_cast<const float*>(o->value);
        if (o->type == double_type && o->size == sizeof(double))
            return *static_cast<const double*>(o->value);
        if (o->type == int_type && o->size == sizeof(int32_t))
            return *static_cast<const int32_t*>(o->value);
    }
    return default_rate;
}

class Ui {
public:
    static Ui* create(const char* plugin_uri, const char* bundle_path, LV2UI_Write_Function write,
                      LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features,
                      std::string& error);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    void port_event(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();
    int resize(int width, int height);

private:
    Ui() = default;
    View view() const { return View(m_width, m_height, m_curves->rate(), true); }
    void handle(const XEvent& event);
    void press(int button, double x, double y);
    void drag_to(double x, double y);
    void write(int port, float value) const
    {
        if (port >= 0)
            m_write(m_controller, static_cast<uint32_t>(port), sizeof value, 0, &value);
    }
    void draw();

    Display* m_display = nullptr;
    Window m_window = 0;
    cairo_surface_t* m_surface = nullptr;
    int m_width = default_width, m_height = default_height;
    LV2UI_Write_Function m_write = nullptr;
    LV2UI_Controller m_controller = nullptr;
    int m_type = -1, m_freq = -1, m_q = -1, m_gain = -1, m_enabled = -1;
    const host::Flavour* m_flavour = nullptr;
    std::unique_ptr<veltrane_ui::Curves> m_curves;
    Controls m_controls;
    bool m_dirty = true;     // to be drawn again
    bool m_dragging = false; // button 1 held in the plot
    Atom m_delete = 0;       // WM_DELETE_WINDOW, a window of its own only
    bool m_closed = false;   // its window was closed
};

Ui* Ui::create(const char* plugin_uri, const char* bundle_path, LV2UI_Write_Function write,
               LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features,
               std::string& error)
{
    const veltrane_lv2::Kind* kind = plugin_uri != nullptr ? veltrane_lv2::find_kind(plugin_uri) : nullptr;
    if (kind == nullptr || !host::flavours[kind->flavour].daw) {
        error = std::string("no DAW plug-in of the bundle: ") + (plugin_uri != nullptr ? plugin_uri : "(none)");
        return nullptr;
    }
    if (bundle_path == nullptr || write == nullptr) {
        error = "no bundle path or write function";
        return nullptr;
    }
    std::unique_ptr<Ui> self(new Ui());
    self->m_write = write;
    self->m_controller = controller;
    self->m_flavour = &host::flavours[kind->flavour];
    self->m_type = port_of(*self->m_flavour, "filter_type");
    self->m_freq = port_of(*self->m_flavour, "freq");
    self->m_q = port_of(*self->m_flavour, "q");
    self->m_gain = port_of(*self->m_flavour, "gain");
    self->m_enabled = port_of(*self->m_flavour, "enabled");
    self->m_curves = veltrane_ui::Curves::create(veltrane_lv2::in_bundle(bundle_path, kind->module_file),
                                                 rate_of(features), kind->tables, error);
    if (self->m_curves == nullptr)
        return nullptr;

    self->m_display = XOpenDisplay(nullptr);
    if (self->m_display == nullptr) {
        error = "cannot open the X display";
        return nullptr;
    }
    const int screen = DefaultScreen(self->m_display);
    const void* parent_data = feature(features, LV2_UI__parent);
    const Window parent = parent_data != nullptr ? static_cast<Window>(reinterpret_cast<uintptr_t>(parent_data))
                                                 : RootWindow(self->m_display, screen);
    self->m_window = XCreateSimpleWindow(self->m_display, parent, 0, 0, static_cast<unsigned>(self->m_width),
                                         static_cast<unsigned>(self->m_height), 0, 0,
                                         BlackPixel(self->m_display, screen));
    XSelectInput(self->m_display, self->m_window,
                 ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XStoreName(self->m_display, self->m_window, "Veltrane");
    // The window's own visual, the parent's (a host's window need not have the screen's default).
    XWindowAttributes attributes;
    XGetWindowAttributes(self->m_display, self->m_window, &attributes);
    self->m_surface = cairo_xlib_surface_create(self->m_display, self->m_window, attributes.visual, self->m_width,
                                                self->m_height);
    if (parent_data == nullptr) {
        // A window of its own, without a host's to embed in: closing it closes the UI.
        self->m_delete = XInternAtom(self->m_display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(self->m_display, self->m_window, &self->m_delete, 1);
    }
    XMapRaised(self->m_display, self->m_window);
    XSync(self->m_display, False);

    const auto* host_resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    if (host_resize != nullptr)
        host_resize->ui_resize(host_resize->handle, self->m_width, self->m_height);
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(self->m_window));
    return self.release();
}

Ui::~Ui()
{
    if (m_surface != nullptr)
        cairo_surface_destroy(m_surface);
    if (m_display != nullptr) {
        if (m_window != 0)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
}

void Ui::port_event(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof(float) || buffer == nullptr)
        return;
    const float value = *static_cast<const float*>(buffer);
    const int p = static_cast<int>(port);
    if (p == m_type)
        m_controls.type = host::item_of(value, veltrane_ui::type_count);
    else if (p == m_freq && std::isfinite(value))
        m_controls.hz = value;
    else if (p == m_q && std::isfinite(value))
        m_controls.q = value;
    else if (p == m_gain && std::isfinite(value))
        m_controls.db = value;
    else if (p == m_enabled)
        m_controls.enabled = host::runs_filter(value);
    else
        return;
    m_dirty = true;
}

int Ui::idle()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event);
    }
    if (m_closed)
        return 1;
    if (m_dirty)
        draw();
    return 0;
}

int Ui::resize(int width, int height)
{
    if (width < 1 || height < 1)
        return 1;
    XResizeWindow(m_display, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(m_display);
    return 0;
}

void Ui::handle(const XEvent& event)
{
    switch (event.type) {
    case Expose: m_dirty = true; break;
    case ClientMessage:
        if (m_delete != 0 && static_cast<Atom>(event.xclient.data.l[0]) == m_delete)
            m_closed = true;
        break;
    case ConfigureNotify:
        if (event.xconfigure.width != m_width || event.xconfigure.height != m_height) {
            m_width = event.xconfigure.width;
            m_height = event.xconfigure.height;
            cairo_xlib_surface_set_size(m_surface, m_width, m_height);
            m_dirty = true;
        }
        break;
    case ButtonPress: press(static_cast<int>(event.xbutton.button), event.xbutton.x, event.xbutton.y); break;
    case MotionNotify:
        if (m_dragging)
            drag_to(event.xmotion.x, event.xmotion.y);
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1 && m_dragging) {
            drag_to(event.xbutton.x, event.xbutton.y);
            m_dragging = false;
        }
        break;
    default: break;
    }
}

void Ui::press(int button, double x, double y)
{
    const View v = view();
    if (button == Button4 || button == Button5) {
        const double q = button == Button4 ? m_controls.q * q_step : m_controls.q / q_step;
        m_controls.q = static_cast<float>(std::clamp(q, host::rows::q_range.minimum, host::rows::q_range.maximum));
        write(m_q, m_controls.q);
        m_dirty = true;
        return;
    }
    if (button != Button1)
        return;
    const int type = v.type_at(x, y);
    if (type >= 0) {
        m_controls.type = type;
        write(m_type, static_cast<float>(type));
        m_dirty = true;
    } else if (v.bypass_button().contains(x, y)) {
        m_controls.enabled = !m_controls.enabled;
        write(m_enabled, m_controls.enabled ? 1.0f : 0.0f);
        m_dirty = true;
    } else if (v.plot().contains(x, y)) {
        m_dragging = true;
        drag_to(x, y);
    }
}

void Ui::drag_to(double x, double y)
{
    const View v = view();
    const host::Range& freq = host::rows::daw_freq_range;
    const host::Range& gain = host::rows::daw_gain_range;
    const double hz = std::clamp(v.hz_of_x(x), freq.minimum, std::min(freq.maximum, v.highest_hz()));
    m_controls.hz = static_cast<float>(hz);
    write(m_freq, m_controls.hz);
    if (veltrane_ui::has_gain(m_controls.type)) {
        m_controls.db = static_cast<float>(std::clamp(v.db_of_y(y), gain.minimum, gain.maximum));
        write(m_gain, m_controls.db);
    }
    m_dirty = true;
}

void Ui::draw()
{
    m_dirty = false;
    const bool measured = m_curves->update(m_controls);
    cairo_t* cr = cairo_create(m_surface);
    cairo_push_group(cr);
    veltrane_ui::paint(cr, view(), m_controls, *m_curves, measured);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m_surface);
    // Drawn by the time idle returns, for a host (or a test) that looks.
    XSync(m_display, False);
}

// ---- The LV2 UI entry points ----

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* plugin_uri, const char* bundle_path,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    std::string error;
    Ui* ui = Ui::create(plugin_uri, bundle_path, write, controller, widget, features, error);
    if (ui == nullptr)
        std::fprintf(stderr, "%s: cannot instantiate the UI: %s\n", VELTRANE_LV2_UI_URI, error.c_str());
    return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<Ui*>(handle)->port_event(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return static_cast<Ui*>(handle)->idle(); }

int resize(LV2UI_Feature_Handle handle, int width, int height)
{
    return static_cast<Ui*>(handle)->resize(width, height);
}

const LV2UI_Idle_Interface idle_interface = {idle};
const LV2UI_Resize resize_interface = {nullptr, resize};

const void* extension_data(const char* uri)
{
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idle_interface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resize_interface;
    return nullptr;
}

const LV2UI_Descriptor descriptor = {VELTRANE_LV2_UI_URI, instantiate, cleanup, port_event, extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

// screen_grab - the whole screen of the X display DISPLAY names, for the
// jalv test (jalv_ui_test.py): writes it to a PNG and prints how many pixels
// are in the colour of the module's curve (ui/painter.h).
//
//   screen_grab OUT.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "probe.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_grab OUT.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "screen_grab: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a;
    XGetWindowAttributes(display, root, &a);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "screen_grab: no image\n");
        return 1;
    }
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    long curve = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const uint32_t rgb = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
            std::memcpy(data + y * stride + 4 * x, &rgb, sizeof rgb);
            curve += ui_test::is_colour(rgb, veltrane_ui::sounds) ? 1 : 0;
        }
    }
    cairo_surface_mark_dirty(png);
    cairo_surface_write_to_png(png, argv[1]);
    cairo_surface_destroy(png);
    XDestroyImage(image);
    XCloseDisplay(display);
    std::printf("%ld\n", curve);
    return 0;
}

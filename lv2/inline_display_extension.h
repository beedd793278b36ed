// inline_display_extension.h - the names and layouts of Ardour's
// inline-display extension, which no Debian package ships a header for: the
// interface a plug-in gives (its render), the picture it hands back and the
// host's queue_draw feature.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

#define VELTRANE_INLINE_DISPLAY "http://harrisonconsoles.com/lv2/inlinedisplay"

namespace veltrane_lv2 {

constexpr const char* inline_display_interface_uri = VELTRANE_INLINE_DISPLAY "#interface";
constexpr const char* queue_draw_uri = VELTRANE_INLINE_DISPLAY "#queue_draw";

// The picture handed to the host: ARGB32 pixels in native byte order
// (premultiplied alpha), owned by the plug-in.
struct InlineDisplayImage {
    unsigned char* data;
    int width;
    int height;
    int stride;  // bytes a row
};
// What extension_data gives for the interface's URI.
struct InlineDisplayInterface {
    // The picture, at most `width` x `height` pixels, or null. [host's GUI thread]
    InlineDisplayImage* (*render)(LV2_Handle instance, uint32_t width, uint32_t height);
};
// The host's feature: call queue_draw(handle) for render to be called again.
struct InlineDisplayQueueDraw {
    void* handle;
    void (*queue_draw)(void* handle);
};

}  // namespace veltrane_lv2

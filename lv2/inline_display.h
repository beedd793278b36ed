// inline_display.h - Ardour's inline display of a DAW plug-in: a small
// picture of its curve (the UI's, ui/painter.h, without labels) that the host
// shows in its mixer strip, drawn when the host asks for it.
//
// Threads. run() calls observe with the control values it used: it copies
// them into atomics and, where one changed, asks the host to draw again
// (queue_draw); nothing else, no allocation, no lock, no wait. The host calls
// render from a thread of its own (its GUI thread), maybe while run() runs:
// render reads only those atomics and what is its own, a curve measured
// through a module instance of its own (made at the first render: hosts
// without the extension never load it), and draws into an image the display
// owns, made at the first render and again at a new size, freed at cleanup.
//
// The extension's names and layouts: inline_display_extension.h.
#pragma once

#include <lv2/core/lv2.h>

#include <atomic>
#include <cairo.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/parameters.h"
#include "inline_display_extension.h"
#include "ui/curves.h"

namespace veltrane_lv2 {

class InlineDisplay {
public:
    InlineDisplay() = default;
    ~InlineDisplay();
    InlineDisplay(const InlineDisplay&) = delete;
    InlineDisplay& operator=(const InlineDisplay&) = delete;

    // At instantiate: the plug-in's module file, rate, whether the exact
    // cookbook's curve is drawn beside its module's, its parameters (the
    // control ports it reads) and the host's features. [allocates]
    void attach(const std::string& module_path, double rate, bool reference,
                const std::vector<host::Parameter>& parameters, const LV2_Feature* const* features);
    bool attached() const { return m_attached; }

    // The control ports' values as run() found them (null: the default).
    // [audio thread]
    void observe(const float* const* ports);

    // [host's GUI thread]
    InlineDisplayImage* render(uint32_t width, uint32_t height);

private:
    enum Control : int { type, freq, q, gain, enabled, count };
    bool m_attached = false;
    uint32_t m_port[count] = {};
    float m_default[count] = {};
    std::atomic<float> m_value[count];
    static_assert(std::atomic<float>::is_always_lock_free, "run() takes no lock");
    const InlineDisplayQueueDraw* m_queue = nullptr;

    // Render's own.
    std::string m_module_path;
    double m_rate = 48000.0;
    bool m_reference = false;
    bool m_failed = false;  // the curve's module did not load: no picture
    std::unique_ptr<veltrane_ui::Curves> m_curves;
    cairo_surface_t* m_surface = nullptr;
    InlineDisplayImage m_image = {};
};

}  // namespace veltrane_lv2

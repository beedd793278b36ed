/*
 * Draws a filter's response curve into a cairo image for the host, from control values that the
 * audio thread leaves in atomics. attach must come first: it finds the five control ports by
 * symbol and sets m_attached, without which observe and render do nothing. observe then stores
 * changed values and requests a redraw, and render turns the latest ones into a picture. The
 * module for the curve and the surface are made in render, so their cost never falls on observe.
 */
#include "inline_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/painter.h"
#include "ui/view.h"

namespace veltrane_lv2 {

namespace {

// Compares bits because a NaN never equals itself: with == a port holding NaN would count as
// changed at each call and keep asking for redraws.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

InlineDisplay::~InlineDisplay()
{
    if (m_surface != nullptr)
        cairo_surface_destroy(m_surface);
}

void InlineDisplay::attach(const std::string& module_path, double rate, bool reference,
                           const std::vector<host::Parameter>& parameters, const LV2_Feature* const* features)
{
    // In the order of the Control enum, since c indexes both this list and m_port, m_default and
    // m_value.
    const char* symbols[count] = {"filter_type", "freq", "q", "gain", "enabled"};
    for (int c = 0; c < count; ++c) {
        bool found = false;
        for (uint32_t p = 0; p < parameters.size() && !found; ++p) {
            if (parameters[p].symbol == symbols[c]) {
                m_port[c] = p;
                m_default[c] = static_cast<float>(parameters[p].default_value);
                m_value[c].store(m_default[c], std::memory_order_relaxed);
                found = true;
            }
        }
        if (!found)
            return;  // no DAW flavour: no picture
    }
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, queue_draw_uri) == 0)
            m_queue = static_cast<const InlineDisplayQueueDraw*>((*f)->data);
    m_module_path = module_path;
    m_rate = rate;
    m_reference = reference;
    m_attached = true;
}

void InlineDisplay::observe(const float* const* ports)
{
    if (!m_attached)
        return;
    bool changed = false;
    for (int c = 0; c < count; ++c) {
        const float* port = ports[m_port[c]];
        const float value = port != nullptr ? *port : m_default[c];
        if (!same_bits(value, m_value[c].load(std::memory_order_relaxed))) {
            m_value[c].store(value, std::memory_order_relaxed);
            changed = true;
        }
    }
    // One request covers all the changes of a call, and it comes after the stores.
    if (changed && m_queue != nullptr)
        m_queue->queue_draw(m_queue->handle);
}

InlineDisplayImage* InlineDisplay::render(uint32_t width, uint32_t height)
{
    if (!m_attached || m_failed || width == 0 || height == 0)
        return nullptr;
    if (m_curves == nullptr) {
        std::string error;
        m_curves = veltrane_ui::Curves::create(m_module_path, m_rate, m_reference, error);
        if (m_curves == nullptr) {
            std::fprintf(stderr, "veltrane: no inline display: %s\n", error.c_str());
            // Lasting, unlike a failed surface below: later calls return null at once instead of
            // loading the module again.
            m_failed = true;
            return nullptr;
        }
    }
    // As wide as offered, half as tall (at most what is offered).
    const int w = static_cast<int>(std::min<uint32_t>(width, 4096));
    // Offered 200 x 400 this gives 100 rows; offered 10 x 400 it gives 8, the floor, and 10 x 5
    // gives 5.
    const int h = static_cast<int>(std::min<uint32_t>(height, std::max<uint32_t>(width / 2, 8)));
    if (m_surface == nullptr || m_image.width != w || m_image.height != h) {
        if (m_surface != nullptr)
            cairo_surface_destroy(m_surface);
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m_surface);
            // Null makes the next call try again and keeps the destructor from destroying the
            // surface twice.
            m_surface = nullptr;
            return nullptr;
        }
        m_image = {cairo_image_surface_get_data(m_surface), w, h, cairo_image_surface_get_stride(m_surface)};
    }

    veltrane_ui::Controls controls;
    controls.type = host::item_of(m_value[type].load(std::memory_order_relaxed), veltrane_ui::type_count);
    controls.hz = m_value[freq].load(std::memory_order_relaxed);
    controls.q = m_value[q].load(std::memory_order_relaxed);
    controls.db = m_value[gain].load(std::memory_order_relaxed);
    controls.enabled = host::runs_filter(m_value[enabled].load(std::memory_order_relaxed));
    const bool measured = m_curves->update(controls);
    cairo_t* cr = cairo_create(m_surface);
    veltrane_ui::paint(cr, veltrane_ui::View(w, h, m_rate, false), controls, *m_curves, measured);
    cairo_destroy(cr);
    // Finishes cairo's pending drawing before the host reads the pixels directly through
    // m_image.data.
    cairo_surface_flush(m_surface);
    return &m_image;
}

}  // namespace veltrane_lv2

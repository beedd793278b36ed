/*
 * Turns a View's geometry, the controls and the measured curves into one picture, painted back to
 * front: background, grid, bars and readouts, then the curves and the handle clipped to the plot.
 * Positions come from the View and levels from Curves, and nothing is kept between calls. The
 * helpers pass settings on through the cairo context, so their order matters: the font face chosen
 * with the axis labels also serves the bars.
 */
#include "painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace veltrane_ui {

namespace {

void set(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void text_at(cairo_t* cr, const std::string& text, double x, double y, double align)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - align * (e.width + e.x_bearing), y);
    cairo_show_text(cr, text.c_str());
}

// The frequency's readout: a tenth of a hertz below 100 Hz, whole hertz above.
std::string hertz_text(double hz)
{
    // The format is chosen before rounding, so 99.96 Hz reads "100.0 Hz".
    char text[32];
    std::snprintf(text, sizeof text, hz < 100.0 ? "%.1f Hz" : "%.0f Hz", hz);
    return text;
}

void grid_and_axes(cairo_t* cr, const View& view)
{
    const Rect& p = view.plot();
    cairo_set_line_width(cr, 1.0);
    set(cr, grid);
    // A line each decade and at 2 and 5 of it, to the Nyquist frequency.
    for (double decade = 10.0; decade < view.highest_hz(); decade *= 10.0) {
        // At a rate of 48 kHz the last decade draws 10 and 20 kHz and stops before 50 kHz, which
        // is above 24 kHz.
        for (double m : {1.0, 2.0, 5.0}) {
            const double hz = decade * m;
            if (hz > view.highest_hz())
                break;
            // The half pixel centres the one-pixel line on a pixel column; on a whole coordinate
            // it would blur over two.
            const double x = std::floor(view.x_of_hz(hz)) + 0.5;
            cairo_move_to(cr, x, p.y);
            cairo_line_to(cr, x, p.y + p.h);
        }
    }
    for (double db = -view.top_db(); db <= view.top_db(); db += 12.0) {
        const double y = std::floor(view.y_of_db(db)) + 0.5;
        cairo_move_to(cr, p.x, y);
        cairo_line_to(cr, p.x + p.w, y);
    }
    cairo_stroke(cr);
    if (!view.labelled())
        return;
    set(cr, label);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11.0);
    // The 10 Hz label starts at the plot's left edge instead of being centred on it, which keeps
    // it clear of the dB column.
    for (double hz : {10.0, 100.0, 1000.0, 10000.0}) {
        if (hz >= view.highest_hz())
            break;
        text_at(cr, hz >= 1000.0 ? std::to_string(static_cast<int>(hz / 1000.0)) + "k" : std::to_string(static_cast<int>(hz)),
                view.x_of_hz(hz), p.y + p.h + 13.0, hz == 10.0 ? 0.0 : 0.5);
    }
    // With a top of 48 dB this labels -24, 0 and +24; the plot's two edges get no label.
    for (double db = 24.0 - view.top_db(); db < view.top_db(); db += 24.0) {
        char text[16];
        std::snprintf(text, sizeof text, "%+.0f dB", db);
        // The format's forced sign would print zero as "+0 dB".
        text_at(cr, db == 0.0 ? std::string("0 dB") : std::string(text), p.x - 4.0, view.y_of_db(db) + 4.0, 1.0);
    }
}

// A curve, one point a pixel column, clipped to the plot.
template <typename Db>
void curve(cairo_t* cr, const View& view, Db db)
{
    const Rect& p = view.plot();
    const double low = -view.top_db() - 10.0, high = view.top_db() + 10.0;
    for (double x = p.x; x <= p.x + p.w; x += 1.0) {
        double d = db(view.hz_of_x(x));
        // Levels off the scale are held 10 dB beyond the plot, where paint's clip hides them, so a
        // deep notch runs out of the picture and infinities become finite. NaN needs its own test
        // because clamp would return it unchanged.
        d = std::isnan(d) ? low : std::clamp(d, low, high);
        if (x == p.x)
            cairo_move_to(cr, x, view.y_of_db(d));
        else
            cairo_line_to(cr, x, view.y_of_db(d));
    }
    cairo_stroke(cr);
}

void button(cairo_t* cr, const Rect& r, const std::string& text, bool on)
{
    set(cr, on ? button_on : button_off);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
    set(cr, label);
    text_at(cr, text, r.x + r.w / 2.0, r.y + r.h / 2.0 + 4.0, 0.5);
}

// The type list's short names on the buttons.
const char* const short_names[type_count] = {"LP", "HP", "BP", "Notch", "Peak", "Lo shelf", "Hi shelf"};

void bars(cairo_t* cr, const View& view, const Controls& controls, const Curves& curves)
{
    cairo_set_font_size(cr, 11.0);
    for (int t = 0; t < type_count; ++t)
        button(cr, view.type_button(t), short_names[t], t == controls.type);
    button(cr, view.bypass_button(), controls.enabled ? "Enabled" : "Bypassed", controls.enabled);

    // The readouts, with units, then what each curve is.
    char text[160];
    // Curves::create guarantees a name for each type item, so the index holds while the type is
    // below type_count.
    const std::string& name = curves.type_names()[static_cast<size_t>(controls.type)];
    const std::string hz = hertz_text(controls.hz);
    if (controls.type == low_shelf || controls.type == high_shelf)  // no Q: their slope is fixed
        std::snprintf(text, sizeof text, "%s   %s   %+.1f dB", name.c_str(), hz.c_str(), controls.db);
    else if (has_gain(controls.type))
        std::snprintf(text, sizeof text, "%s   %s   Q %.2f   %+.1f dB", name.c_str(), hz.c_str(), controls.q,
                      controls.db);
    else
        std::snprintf(text, sizeof text, "%s   %s   Q %.2f", name.c_str(), hz.c_str(), controls.q);
    const double y = view.height() - 9.0;
    set(cr, label);
    cairo_set_font_size(cr, 12.0);
    text_at(cr, text, 8.0, y, 0.0);
    cairo_set_font_size(cr, 11.0);
    double x = view.width() - 8.0;
    if (curves.has_reference()) {
        set(cr, reference);
        text_at(cr, "exact cookbook", x, y, 1.0);
        cairo_text_extents_t e;
        cairo_text_extents(cr, "exact cookbook", &e);
        // Moves the right end of the next text to 16 pixels left of this one, so that the two
        // legends do not overlap.
        x -= e.x_advance + 16.0;
    }
    set(cr, controls.enabled ? sounds : bypassed);
    text_at(cr, controls.enabled ? "as it sounds" : "as it sounds (bypassed)", x, y, 1.0);
}

}  // namespace

Point handle_at(const View& view, const Controls& controls, const Curves& curves)
{
    const double db = has_gain(controls.type) ? controls.db : curves.sounds_db(controls.hz);
    const Rect& p = view.plot();
    // NaN passes through clamp, so it is sent to the plot's bottom edge explicitly.
    const double y = std::isnan(db) ? p.y + p.h : std::clamp(view.y_of_db(db), p.y, p.y + p.h);
    return {view.x_of_hz(controls.hz), y};
}

void paint(cairo_t* cr, const View& view, const Controls& controls, const Curves& curves, bool measured)
{
    // The restore at the end undoes the clip, font and line settings made here, leaving the
    // caller's context as it was.
    cairo_save(cr);
    set(cr, background);
    cairo_paint(cr);
    grid_and_axes(cr, view);
    if (view.labelled())
        bars(cr, view, controls, curves);

    const Rect& p = view.plot();
    cairo_rectangle(cr, p.x, p.y, p.w, p.h);
    // Clipping comes after the bars and axis labels, which lie outside the plot and would
    // otherwise vanish.
    cairo_clip(cr);
    const double width = 2.0;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The exact curve needs no measurement, so it is drawn even when `measured` is false, and
    // first, so that the module's curve lies over it.
    if (curves.has_reference()) {
        const double dash[] = {5.0, 3.0};
        cairo_set_dash(cr, dash, 2, 0.0);
        cairo_set_line_width(cr, width * 0.75);
        set(cr, reference);
        curve(cr, view, [&](double hz) { return curves.exact_db(hz); });
        // Without this reset the module's curve and the handle would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    if (measured) {
        cairo_set_line_width(cr, width);
        set(cr, controls.enabled ? sounds : bypassed);
        curve(cr, view, [&](double hz) { return curves.sounds_db(hz); });
        const Point h = handle_at(view, controls, curves);
        set(cr, handle);
        cairo_set_line_width(cr, 1.5);
        cairo_arc(cr, h.x, h.y, view.labelled() ? handle_radius : 3.0, 0.0, 2.0 * 3.14159265358979323846);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace veltrane_ui

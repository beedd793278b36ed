// view.h - where the curve's picture puts things at a given size, for the
// painter that draws it (painter.h) and the UI that takes clicks and drags on
// it (x11_ui.cpp): the plot with its logarithmic frequency axis (10 Hz to the
// Nyquist frequency) and its dB axis, and, in the labelled picture of the UI
// window, the type buttons, the bypass toggle and the readout line. The
// inline display's small picture is the plot alone.
#pragma once

#include <cmath>

namespace veltrane_ui {

// The DAW flavours' type list, by item (the names are the module's own).
enum TypeItem : int { lp, hp, bp, notch, eq_peak, low_shelf, high_shelf, type_count };

// Whether a type's response has a gain (its handle is at the frequency and
// the gain; the others' at the curve's level at the frequency).
constexpr bool has_gain(int type) { return type == eq_peak || type == low_shelf || type == high_shelf; }

// What the curve is drawn of: the controls as the ports carry them.
struct Controls {
    int type = lp;
    float hz = 1000.0f;  // Hz
    float q = 0.7071f;
    float db = 0.0f;     // dB
    bool enabled = true;
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class View {
public:
    static constexpr double lowest_hz = 10.0;
    static constexpr double bar = 28.0;     // the labelled picture's button bar and readout line, pixels
    static constexpr double margin = 44.0;  // the dB labels' column

    // A picture `width` x `height` pixels of an instance at `rate` Hz;
    // `labelled`: the UI's (bars and axis labels), else the plot alone.
    View(double width, double height, double rate, bool labelled)
        : m_width(width), m_height(height), m_rate(rate), m_labelled(labelled)
    {
        m_top_db = labelled ? 48.0 : 24.0;
        if (labelled)
            m_plot = Rect{margin, bar, width - margin - 8.0, height - 2.0 * bar - 16.0};
        else
            m_plot = Rect{0.0, 0.0, width, height};
        if (m_plot.w < 1.0)
            m_plot.w = 1.0;
        if (m_plot.h < 1.0)
            m_plot.h = 1.0;
    }

    double width() const { return m_width; }
    double height() const { return m_height; }
    double rate() const { return m_rate; }
    bool labelled() const { return m_labelled; }
    const Rect& plot() const { return m_plot; }
    double highest_hz() const { return m_rate / 2.0; }
    double top_db() const { return m_top_db; }  // the plot's top; its bottom is -top_db()

    // Pixel column of `hz`, and back (log frequency across the plot).
    double x_of_hz(double hz) const
    {
        return m_plot.x + m_plot.w * std::log(hz / lowest_hz) / std::log(highest_hz() / lowest_hz);
    }
    double hz_of_x(double x) const
    {
        return lowest_hz * std::exp((x - m_plot.x) / m_plot.w * std::log(highest_hz() / lowest_hz));
    }
    // Pixel row of `db`, and back.
    double y_of_db(double db) const { return m_plot.y + m_plot.h * (m_top_db - db) / (2.0 * m_top_db); }
    double db_of_y(double y) const { return m_top_db - (y - m_plot.y) / m_plot.h * 2.0 * m_top_db; }

    // The labelled picture's buttons: one a type along the top bar, the
    // bypass toggle at its right end.
    Rect type_button(int type) const
    {
        const double w = button_width();
        return Rect{4.0 + type * (w + 4.0), 3.0, w, bar - 6.0};
    }
    Rect bypass_button() const
    {
        const double w = button_width();
        return Rect{m_width - 4.0 - w * 1.5, 3.0, w * 1.5, bar - 6.0};
    }
    // The type button at a point, or -1.
    int type_at(double x, double y) const
    {
        for (int t = 0; t < type_count; ++t)
            if (type_button(t).contains(x, y))
                return t;
        return -1;
    }

private:
    double button_width() const
    {
        const double w = (m_width - 8.0) / (type_count + 2.0) - 4.0;
        return w < 20.0 ? 20.0 : w;
    }

    double m_width, m_height, m_rate;
    bool m_labelled;
    double m_top_db;
    Rect m_plot;
};

}  // namespace veltrane_ui

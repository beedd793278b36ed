// probe.h - finds the module's curve in a picture of it (the UI window's
// pixels or the inline display's image): in each pixel column of the plot,
// the rows drawn in the curve's colour (painter.h), away from its
// antialiased edges.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/painter.h"
#include "ui/view.h"

namespace ui_test {

// A picture: 0xRRGGBB at (x, y).
using Pixels = std::function<uint32_t(int x, int y)>;

// Whether a pixel is `c`, within a little of each channel.
inline bool is_colour(uint32_t rgb, const veltrane_ui::Colour& c)
{
    const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
    return std::fabs(r - c.r) < 0.12 && std::fabs(g - c.g) < 0.12 && std::fabs(b - c.b) < 0.12;
}

struct Extreme {
    double x = -1.0;  // the column, the mean of all at the extreme row; -1: no curve
    int columns = 0;  // columns that show the curve
};

// The curve's highest point (peak) or lowest (`lowest`) in the view's plot.
inline Extreme curve_extreme(const Pixels& pixels, const veltrane_ui::View& view, bool lowest,
                             const veltrane_ui::Colour& colour = veltrane_ui::sounds)
{
    const veltrane_ui::Rect& p = view.plot();
    int best = lowest ? -1 : 1 << 30;
    double sum = 0.0;
    int at = 0;
    Extreme e;
    for (int x = static_cast<int>(p.x) + 1; x < static_cast<int>(p.x + p.w) - 1; ++x) {
        int row = -1;
        for (int y = static_cast<int>(p.y); y < static_cast<int>(p.y + p.h); ++y) {
            if (is_colour(pixels(x, y), colour)) {
                row = y;
                if (!lowest)
                    break;
            }
        }
        if (row < 0)
            continue;
        ++e.columns;
        if (lowest ? row > best : row < best) {
            best = row;
            sum = 0.0;
            at = 0;
        }
        if (row == best) {
            sum += x;
            ++at;
        }
    }
    if (at > 0)
        e.x = sum / at;
    return e;
}

}  // namespace ui_test

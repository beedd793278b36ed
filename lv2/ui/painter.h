// painter.h - draws the curve's picture with cairo, for the UI window and the
// inline display alike: the grid and axes of a View, the exact cookbook's
// curve (dashed, where drawn), the module's curve, the handle at the
// frequency and gain and, in the labelled picture, the type buttons, the
// bypass toggle, the axis labels and the readouts with units.
//
// The colours are named here so that tests find the curve in a picture.
#pragma once

#include <cairo.h>

#include "curves.h"
#include "view.h"

namespace veltrane_ui {

struct Colour {
    double r, g, b;
};
constexpr Colour background{0.08, 0.09, 0.11};
constexpr Colour grid{0.22, 0.24, 0.28};
constexpr Colour label{0.70, 0.72, 0.76};
constexpr Colour sounds{1.00, 0.55, 0.10};      // the module's curve, as it sounds
constexpr Colour bypassed{0.45, 0.45, 0.45};    // the module's curve while bypassed
constexpr Colour reference{0.45, 0.75, 1.00};   // the exact cookbook's curve
constexpr Colour handle{1.00, 1.00, 1.00};
constexpr Colour button_on{0.30, 0.42, 0.60};
constexpr Colour button_off{0.16, 0.18, 0.21};

// The handle's radius, pixels.
constexpr double handle_radius = 7.0;

// The handle's centre: at the frequency and the gain, or for a type without
// gain at the module's curve's level at the frequency (held inside the plot).
struct Point {
    double x, y;
};
Point handle_at(const View& view, const Controls& controls, const Curves& curves);

// Draws the picture of `controls` into `cr`, whose surface is the view's
// size; `curves` were updated to `controls` (`measured`: they hold a curve).
void paint(cairo_t* cr, const View& view, const Controls& controls, const Curves& curves, bool measured);

}  // namespace veltrane_ui

#pragma once
// CSS gradients as scene brushes: the geometry of linear, radial and conic gradients
// for one tile, and colour stops and hints turned into an ordered stop list.

#include <quarn_paint/css_box.hpp>

#include <frelm/values.h>

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quarn_paint {

using skelform_sivotarn::GradientStop;
using skelform_sivotarn::SceneGradient;

// A hint between two stops becomes this many stops approximating its curve.
inline constexpr int HINT_CURVE_STOPS = 9;

struct GradientBrush {
    SceneGradient gradient;
    // Places the unit geometry of radial and conic gradients; none for linear ones.
    std::optional<SceneTransform> brush_transform;
};

// The brush for a gradient filling `tile` (device pixels); `scale` is device pixels
// per CSS pixel and `current` the element's colour.
GradientBrush build_gradient_brush(const frelm::Gradient& gradient, const SceneRect& tile, double scale,
                                   frelm::Rgba current);

// Appends the stops of `items` for a gradient line `line_length` CSS pixels long.
// Returns the first and last offset before a repeating gradient's renormalisation
// ((0, 1) when nothing was renormalised).
std::pair<float, float> resolve_gradient_stops(frelm::Rgba current, std::span<const frelm::ColorStop> items,
                                               float line_length, std::vector<GradientStop>& stops, bool repeating);

// A position resolved against a rectangle: its corner plus the components resolved
// against its width and height.
ScenePoint resolve_gradient_position(const frelm::LengthPercentage& x, const frelm::LengthPercentage& y,
                                     const SceneRect& rect);

}  // namespace quarn_paint

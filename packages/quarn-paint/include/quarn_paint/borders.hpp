#pragma once
// Which border sides and outlines are drawn, and border sides grouped by colour.

#include <quarn_paint/css_box.hpp>

#include <frelm/computed.h>

#include <array>
#include <optional>
#include <vector>

namespace quarn_paint {

// A line to draw: its width in CSS pixels and its colour.
struct VisibleLine {
    double width = 0;
    SceneColor color;
};

// A colour is drawn when any of its four components is non-zero (opaque black too).
bool color_visible(const SceneColor& color);

// A border side is drawn when its style is a line style (not none or hidden), its
// width is above 0 and its colour is visible. Every style draws as a solid band.
std::optional<VisibleLine> visible_border_side(const frelm::BorderSide& side, frelm::Rgba current);

// The outline is drawn when its style is a line style other than none, hidden and
// auto (the focus ring style, which is not drawn as a line) and its colour is visible.
// Its width is not tested: a zero-width outline fills an empty ring.
std::optional<VisibleLine> visible_outline(const frelm::ComputedValues& style);

// One fill of the border: a colour and the path of the sides that share it.
struct BorderFill {
    SceneColor color;
    ScenePath path;
};

// The sides (top, right, bottom, left; none for a side not drawn) as fills: ordered
// by colour (red, green, blue, alpha; equal colours keep their side order), with runs
// of one colour merged into one path so that no seam shows where they meet.
std::vector<BorderFill> border_fills(const CssBox& box, const std::array<std::optional<SceneColor>, 4>& sides);

// The band an inset shadow fills with the even-odd rule: the padding box with a
// rounded rectangle cut out, shrunk by (spread + blur) * scale and moved by the offset.
ScenePath inset_shadow_path(const CssBox& box, const frelm::BoxShadow& shadow, double scale);

// The rectangle that holds every shadow of the list (inset ones included): the border
// box grown by 2.5 blur + spread and moved by the offset, all times the scale.
SceneRect outset_shadow_bounds(const CssBox& box, const std::vector<frelm::BoxShadow>& shadows, double scale);

}  // namespace quarn_paint

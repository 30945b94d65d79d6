// Border and outline visibility, border fills by colour and shadow geometry.

#include <quarn_paint/borders.hpp>

#include <geom/geom.hpp>

#include <algorithm>

namespace quarn_paint {

using skelform_sivotarn::PathElement;

namespace {

// Decides for borders and outlines alike whether a style draws a line at all. Auto is rejected
// together with None and Hidden, so an outline of style Auto yields nothing from visible_outline.
bool line_style(frelm::LineStyle s) {
    return s != frelm::LineStyle::None && s != frelm::LineStyle::Hidden && s != frelm::LineStyle::Auto;
}

// Colour order for border fills; a comparison with NaN never reorders.
bool color_less(const SceneColor& a, const SceneColor& b) {
    // Channels are compared in the order r, g, b, a, and the first difference decides: blue (0, 0,
    // 1) sorts before red (1, 0, 0) because its r is smaller.
    if (a.r != b.r) return a.r < b.r;
    if (a.g != b.g) return a.g < b.g;
    if (a.b != b.b) return a.b < b.b;
    return a.a < b.a;
}

}  // namespace

// Only a colour with all four channels at zero counts as invisible. Alpha alone does not decide:
// (1, 0, 0, 0) still passes.
bool color_visible(const SceneColor& c) { return c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0; }

std::optional<VisibleLine> visible_border_side(const frelm::BorderSide& side, frelm::Rgba current) {
    if (!line_style(side.style)) return std::nullopt;
    // Dividing by a floating-point 60 keeps the fraction, so a stored width of 90 becomes 1.5.
    const double width = side.width / 60.0;
    // The negated test turns away zero, negative and NaN widths together.
    if (!(width > 0)) return std::nullopt;
    const SceneColor color = to_scene_color(side.color, current);
    if (!color_visible(color)) return std::nullopt;
    return VisibleLine{width, color};
}

// Unlike visible_border_side, this does not test the width, so the result can hold a line of width
// 0. The colour is resolved against the element's own colour.
std::optional<VisibleLine> visible_outline(const frelm::ComputedValues& style) {
    if (!line_style(style.outline_style)) return std::nullopt;
    const SceneColor color = to_scene_color(style.outline_color, style.color);
    if (!color_visible(color)) return std::nullopt;
    return VisibleLine{style.outline_width / 60.0, color};
}

// The entries of sides must follow the order of EDGES: top, right, bottom, left. An empty entry
// adds no segment, and four empty entries give an empty result.
std::vector<BorderFill> border_fills(const CssBox& box, const std::array<std::optional<SceneColor>, 4>& sides) {
    static constexpr Edge EDGES[] = {Edge::Top, Edge::Right, Edge::Bottom, Edge::Left};
    std::vector<BorderFill> segments;
    segments.reserve(4);
    for (int i = 0; i < 4; ++i) {
        if (sides[i]) segments.push_back({*sides[i], box.edge_segment(EDGES[i])});
    }
    // Stable insertion sort by colour.
    for (std::size_t i = 1; i < segments.size(); ++i) {
        // Swapping only on a strict "less" keeps sides of equal colour in their top-to-left order.
        // The merge below relies on equal colours having become neighbours.
        for (std::size_t j = i; j > 0 && color_less(segments[j].color, segments[j - 1].color); --j) {
            std::swap(segments[j], segments[j - 1]);
        }
    }
    std::vector<BorderFill> fills;
    fills.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size();) {
        // Segments of one colour become one fill; its path is sized for the whole run first.
        std::size_t end = i + 1, elements = segments[i].path.elements.size();
        // With top and left red and right blue, the sorted order is right, top, left. The first
        // run holds one segment and the second holds two, which gives two fills.
        for (; end < segments.size() && segments[end].color == segments[i].color; ++end)
            elements += segments[end].path.elements.size();
        // The run's end is found before this move, because the loop above still compares against
        // segments[i].color. Afterwards only the segments from i + 1 on are read.
        fills.push_back(std::move(segments[i]));
        auto& els = fills.back().path.elements;
        els.reserve(elements);
        for (std::size_t j = i + 1; j < end; ++j)
            els.insert(els.end(), segments[j].path.elements.begin(), segments[j].path.elements.end());
        i = end;
    }
    return fills;
}

// Returns the padding box contour, followed by the contour of the shadow's inner edge when there
// is one.
ScenePath inset_shadow_path(const CssBox& box, const frelm::BoxShadow& shadow, double s) {
    ScenePath path = box.padding_box_path();
    // Spread and blur both shrink the inner rectangle, then the offset moves it. With spread 2,
    // blur 4, offset_x 3 and scale 2, d is 12 and dx is 6, so a padding box from 0 to 100 gets an
    // inner edge from 18 to 94.
    const double d = (shadow.spread + shadow.blur) * s;
    const double dx = shadow.offset_x * s, dy = shadow.offset_y * s;
    const SceneRect& p = box.padding_box;
    const SceneRect inner{p.x0 + d + dx, p.y0 + d + dy, p.x1 - d + dx, p.y1 - d + dy};
    // When the inset uses up the box, no inner contour is added and the path is the whole padding
    // box. The test also keeps half positive, which std::clamp needs for its upper bound.
    if (inner.x0 < inner.x1 && inner.y0 < inner.y1) {
        const double half = std::min(inner.x1 - inner.x0, inner.y1 - inner.y0) / 2;
        const double r = std::clamp(box.mean_radius() - d, 0.0, half);
        const geom::BezPath rr = geom::rounded_rect_path({inner.x0, inner.y0, inner.x1, inner.y1}, {r, r, r, r},
                                                         ARC_TOLERANCE);
        for (const geom::PathEl& el : rr.elements()) {
            PathElement e;
            // The cast carries the tag over by number, so both enums must give the same values to
            // the same kinds of element.
            e.tag = static_cast<skelform_sivotarn::PathElementTag>(el.tag);
            for (int i = 0; i < 3; ++i) e.points[i] = {el.pts[i].x, el.pts[i].y};
            path.elements.push_back(e);
        }
    }
    return path;
}

SceneRect outset_shadow_bounds(const CssBox& box, const std::vector<frelm::BoxShadow>& shadows, double s) {
    // Starting from a zero rectangle means the bounds always include the point (0, 0), and an
    // empty shadow list returns that zero rectangle.
    SceneRect r{0, 0, 0, 0};
    const SceneRect& b = box.border_box;
    for (const frelm::BoxShadow& sh : shadows) {
        // Blur 4 and spread 2 at scale 1 give e = 12, so an unshifted shadow of a box from 10 to
        // 50 reaches from -2 to 62.
        const double e = 2.5 * sh.blur * s + sh.spread * s;
        const double dx = sh.offset_x * s, dy = sh.offset_y * s;
        r.x0 = std::min(r.x0, b.x0 - e + dx);
        r.y0 = std::min(r.y0, b.y0 - e + dy);
        r.x1 = std::max(r.x1, b.x1 + e + dx);
        r.y1 = std::max(r.y1, b.y1 + e + dy);
    }
    return r;
}

}  // namespace quarn_paint

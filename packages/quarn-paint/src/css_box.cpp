// Box geometry of one element: the four boxes, overlap-scaled radii, corner arcs split
// between neighbouring sides, and the paths built from them.

#include <quarn_paint/css_box.hpp>

#include "fatal.hpp"

#include <geom/geom.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn_paint {

using skelform_sivotarn::PathElement;

namespace {

constexpr double PI = std::numbers::pi;
// Room for a box outline with four corner arcs of a few cubics each, so a path is
// allocated once for ordinary radii.
constexpr std::size_t PATH_RESERVE = 24;

// Fixes the order of the radii array, which CssBox::make also relies on when it names the four
// entries. A value outside the enum falls through to entry 0.
std::size_t radius_index(Corner c) {
    switch (c) {
        case Corner::TopLeft: return 0;
        case Corner::TopRight: return 1;
        case Corner::BottomRight: return 2;
        case Corner::BottomLeft: return 3;
    }
    return 0;
}

bool is_left(Corner c) { return c == Corner::TopLeft || c == Corner::BottomLeft; }
bool is_top(Corner c) { return c == Corner::TopLeft || c == Corner::TopRight; }

// Width of the corner's left or right side, and of its top or bottom side.
double side_width(const Sides& s, Corner c) { return is_left(c) ? s.left : s.right; }
double end_width(const Sides& s, Corner c) { return is_top(c) ? s.top : s.bottom; }

ScenePoint corner_point(const SceneRect& r, Corner c) {
    return {is_left(c) ? r.x0 : r.x1, is_top(c) ? r.y0 : r.y1};
}

// Insets of a shape from the border box on the corner's two sides.
double side_inset(const CssBox& b, BoxShape shape, Corner c) {
    // Border and Outline both report no inset here; corner_ellipse adds the outline's growth
    // itself.
    switch (shape) {
        case BoxShape::Padding: return side_width(b.border, c);
        case BoxShape::Content: return side_width(b.border, c) + side_width(b.padding, c);
        default: return 0;
    }
}
double end_inset(const CssBox& b, BoxShape shape, Corner c) {
    switch (shape) {
        case BoxShape::Padding: return end_width(b.border, c);
        case BoxShape::Content: return end_width(b.border, c) + end_width(b.padding, c);
        default: return 0;
    }
}

const SceneRect& shape_rect(const CssBox& b, BoxShape shape) {
    switch (shape) {
        case BoxShape::Outline: return b.outline_box;
        case BoxShape::Border: return b.border_box;
        case BoxShape::Padding: return b.padding_box;
        case BoxShape::Content: return b.content_box;
    }
    return b.border_box;
}

// The first point of an empty path becomes a move_to whatever the flag says, so callers need to
// ask for a move only when they start a further contour.
void point_to(ScenePath& path, ScenePoint p, bool move) {
    path.elements.push_back(move || path.elements.empty() ? PathElement::move_to(p) : PathElement::line_to(p));
}

}  // namespace

// Only the radii are adjusted before they are stored; the border box, border and padding stay as
// passed. The other boxes are derived from them, so changing a field later leaves those boxes out
// of date.
CssBox CssBox::make(const SceneRect& border_box, const Sides& border, const Sides& padding, double outline_width,
                    const std::array<Radii, 4>& radii) {
    CssBox b;
    b.border_box = border_box;
    b.border = border;
    b.padding = padding;
    b.outline_width = outline_width;
    b.radii = radii;

    // Overlap: the smallest of side length / sum of the radii on it; 0/0 is ignored and
    // a zero sum never wins.
    const double w = border_box.x1 - border_box.x0;
    const double h = border_box.y1 - border_box.y0;
    const Radii& tl = radii[0];
    const Radii& tr = radii[1];
    const Radii& br = radii[2];
    const Radii& bl = radii[3];
    // The order of the sums is top, bottom, left, right. For a box 100 wide and 400 high with all
    // radii 80, the quotients are 0.625 and 2.5. The smaller one scales each radius to 50, and the
    // two corners then just fill the 100 wide side.
    const double quotients[] = {w / (tl.x + tr.x), w / (bl.x + br.x), h / (tl.y + bl.y), h / (tr.y + br.y)};
    double f = std::numeric_limits<double>::infinity();
    bool any = false;
    for (double q : quotients) {
        if (std::isnan(q)) continue;
        any = true;
        f = std::min(f, q);
    }
    // If each quotient was NaN, f is still infinite and the radii are left alone.
    if (any) {
        // The cap at 1 means radii are only ever shrunk, never enlarged to fill a side that has
        // room to spare.
        f = std::min(f, 1.0);
        if (f < 1) {
            for (Radii& r : b.radii) {
                r.x *= f;
                r.y *= f;
            }
        }
    }

    // std::min / std::max keep the first operand when the other is NaN.
    const ScenePoint lo{std::min(border_box.x0, border_box.x1), std::min(border_box.y0, border_box.y1)};
    const ScenePoint hi{std::max(border_box.x0, border_box.x1), std::max(border_box.y0, border_box.y1)};
    b.padding_box = {lo.x + border.left, lo.y + border.top, hi.x - border.right, hi.y - border.bottom};
    const SceneRect& p = b.padding_box;
    // Borders wider than the box turn the padding box inside out: a box from 0 to 10 with borders
    // of 8 on both sides gives x0 = 8 and x1 = 2. The edges are sorted to 2 and 8 before the
    // padding is taken off, while padding_box itself keeps the crossed values.
    const ScenePoint plo{std::min(p.x0, p.x1), std::min(p.y0, p.y1)};
    const ScenePoint phi{std::max(p.x0, p.x1), std::max(p.y0, p.y1)};
    b.content_box = {plo.x + padding.left, plo.y + padding.top, phi.x - padding.right, phi.y - padding.bottom};
    b.outline_box = {lo.x - outline_width, lo.y - outline_width, hi.x + outline_width, hi.y + outline_width};
    return b;
}

const Radii& CssBox::corner_radii(Corner c) const { return radii[radius_index(c)]; }

// Averages the horizontal and vertical radii of the four corners, eight values in all, after any
// overlap scaling done by make.
double CssBox::mean_radius() const {
    double sum = 0;
    for (const Radii& r : radii) sum += r.x + r.y;
    return sum / 8;
}

Ellipse CssBox::corner_ellipse(Corner corner, BoxShape shape) const {
    const Radii& r = corner_radii(corner);
    const SceneRect& bb = border_box;
    Ellipse e;
    // The centre always comes from the border box and its radii, whatever shape is asked for, so
    // the outline, border, padding and content ellipses of a corner are concentric.
    e.center = {is_left(corner) ? bb.x0 + r.x : bb.x1 - r.x, is_top(corner) ? bb.y0 + r.y : bb.y1 - r.y};
    double rx = r.x, ry = r.y;
    switch (shape) {
        case BoxShape::Outline:
            rx += outline_width;
            ry += outline_width;
            break;
        case BoxShape::Border: break;
        case BoxShape::Padding:
        case BoxShape::Content:
            // A radius of 20 with a border of 5 gives a padding radius of 15. The difference turns
            // negative once the inset exceeds the radius, and the absolute value below keeps the
            // result usable as a length. The path builders here ask for an inner ellipse only
            // while the inset is smaller than the radius.
            rx -= side_inset(*this, shape, corner);
            ry -= end_inset(*this, shape, corner);
            break;
    }
    e.radii = {std::abs(rx), std::abs(ry)};
    return e;
}

// Returns the part of a corner's quarter ellipse that belongs to one of the two sides meeting
// there. Angles grow clockwise on a y-down plane: 0 is right, PI / 2 bottom, PI left and 1.5 * PI
// top.
CornerArc CssBox::corner_arc(Corner corner, BoxShape shape, Edge edge, bool reversed) const {
    const Ellipse e = corner_ellipse(corner, shape);
    const double w_h = end_width(border, corner);
    const double w_v = side_width(border, corner);
    double t;
    // With no top or bottom border, t = 1 makes theta PI / 2 and the left or right side gets the
    // whole quarter. With no left or right border, theta is 0 and the top or bottom side gets it.
    // These cases also keep a zero width out of the division below.
    if (w_h == 0) {
        t = 1;
    } else if (w_v == 0) {
        t = 0;
    } else {
        // For a circular corner with equal widths b is 1, t is 1 / (1 + sqrt(2)), about 0.414, and
        // theta is PI / 4, so the two sides share the corner equally.
        const double b = (e.radii.y * w_v) / (e.radii.x * w_h);
        t = 1 / (1 + std::sqrt(2 / b));
    }
    const double theta = 2 * std::atan(t);

    double from = 0, to = 0;
    auto combo = [&](Edge ed, Corner c) { return edge == ed && corner == c; };
    // Two sides meeting at a corner use the same theta for a given shape. At the top left, Left
    // ends at PI + theta, exactly where Top begins, so their arcs neither overlap nor leave a gap.
    if (combo(Edge::Top, Corner::TopLeft)) {
        from = PI + theta, to = 1.5 * PI;
    } else if (combo(Edge::Top, Corner::TopRight)) {
        from = 1.5 * PI, to = 2 * PI - theta;
    } else if (combo(Edge::Right, Corner::TopRight)) {
        from = 2 * PI - theta, to = 2 * PI;
    } else if (combo(Edge::Right, Corner::BottomRight)) {
        from = 0, to = theta;
    } else if (combo(Edge::Bottom, Corner::BottomRight)) {
        from = theta, to = 0.5 * PI;
    } else if (combo(Edge::Bottom, Corner::BottomLeft)) {
        from = 0.5 * PI, to = PI - theta;
    } else if (combo(Edge::Left, Corner::BottomLeft)) {
        from = PI - theta, to = PI;
    } else if (combo(Edge::Left, Corner::TopLeft)) {
        from = PI, to = PI + theta;
    } else {
        // Reached when the edge does not touch the corner, such as Top with BottomLeft.
        fatal("internal error: entered unreachable code: Invalid edge/corner combination");
    }
    CornerArc arc{e.center, e.radii, from, to - from};
    // The same stretch is walked backwards with a negative sweep, which edge_segment needs for the
    // inner side of its contour.
    if (reversed) arc = {e.center, e.radii, to, from - to};
    return arc;
}

// Adds the arc after a move or a line to its start point. Without a new subpath, that line is what
// connects the arc to whatever came before it.
void append_arc(ScenePath& path, const CornerArc& arc, bool new_subpath) {
    const ScenePoint start{arc.center.x + arc.radii.x * std::cos(arc.start),
                           arc.center.y + arc.radii.y * std::sin(arc.start)};
    point_to(path, start, new_subpath);
    // The cubics go straight into the path (no scratch path per arc): the split and the
    // control points are geom's for an unrotated ellipse.
    const int n = geom::arc_segments(std::max(std::abs(arc.radii.x), std::abs(arc.radii.y)), arc.sweep,
                                     ARC_TOLERANCE);
    const double step = arc.sweep / n;
    // This is the usual handle length for a cubic that approximates a circular arc; a step of PI /
    // 2 gives about 0.552. It takes the sign of the step, so the handles of a reversed arc point
    // the other way.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // The cubics are worked out on the unit circle and stretched to the ellipse here, so one k
    // serves both axes.
    auto map = [&](double ux, double uy) {
        return ScenePoint{arc.center.x + ux * arc.radii.x, arc.center.y + uy * arc.radii.y};
    };
    double a0 = arc.start;
    for (int i = 0; i < n; ++i) {
        // The last end angle is taken from the full sweep instead of n rounded steps, so the arc
        // finishes where the next piece expects it.
        const double a1 = (i + 1 == n) ? arc.start + arc.sweep : arc.start + step * (i + 1);
        const double c0 = std::cos(a0), s0 = std::sin(a0);
        const double c1 = std::cos(a1), s1 = std::sin(a1);
        path.elements.push_back(
            PathElement::curve_to(map(c0 - k * s0, s0 + k * c0), map(c1 + k * s1, s1 - k * c1), map(c1, s1)));
        a0 = a1;
    }
}

void CssBox::shape_path(ScenePath& path, BoxShape shape, PathDirection direction) const {
    shape_path_from(path, shape, direction, false);
}

// Adds one contour of four corners and leaves it open; callers that want it closed push the close
// element themselves.
void CssBox::shape_path_from(ScenePath& path, BoxShape shape, PathDirection direction, bool new_subpath) const {
    static constexpr Corner CW[] = {Corner::TopLeft, Corner::TopRight, Corner::BottomRight, Corner::BottomLeft};
    // Each entry is where that corner's quarter begins, and the sweep then adds or subtracts PI /
    // 2. Clockwise, the top left runs from PI to 1.5 * PI; counterclockwise, it runs from 1.5 * PI
    // back to PI.
    static constexpr double CW_START[] = {PI, 1.5 * PI, 2 * PI, 2.5 * PI};
    static constexpr Corner CCW[] = {Corner::TopLeft, Corner::BottomLeft, Corner::BottomRight, Corner::TopRight};
    static constexpr double CCW_START[] = {1.5 * PI, 3 * PI, 2.5 * PI, 2 * PI};
    const bool cw = direction == PathDirection::Clockwise;
    const SceneRect& rect = shape_rect(*this, shape);
    for (int i = 0; i < 4; ++i) {
        const Corner corner = cw ? CW[i] : CCW[i];
        const Radii& r = corner_radii(corner);
        bool rounded = r.x != 0 && r.y != 0;
        if (rounded && (shape == BoxShape::Padding || shape == BoxShape::Content)) {
            // An inner corner stays round only while both insets are below the radii. With a
            // radius of 10 and a left border of 12, the padding box gets a sharp corner there.
            rounded = side_inset(*this, shape, corner) < r.x && end_inset(*this, shape, corner) < r.y;
        }
        // Only the first corner may open a subpath. The others must join on with lines, or the
        // contour would fall into pieces.
        const bool first = new_subpath && i == 0;
        if (rounded) {
            const Ellipse e = corner_ellipse(corner, shape);
            append_arc(path, {e.center, e.radii, cw ? CW_START[i] : CCW_START[i], cw ? PI / 2 : -PI / 2}, first);
        } else {
            point_to(path, corner_point(rect, corner), first);
        }
    }
}

ScenePath CssBox::border_box_path() const {
    ScenePath p;
    p.elements.reserve(PATH_RESERVE);
    shape_path(p, BoxShape::Border, PathDirection::Clockwise);
    p.elements.push_back(PathElement::close_path());
    return p;
}

ScenePath CssBox::padding_box_path() const {
    ScenePath p;
    p.elements.reserve(PATH_RESERVE);
    shape_path(p, BoxShape::Padding, PathDirection::Clockwise);
    p.elements.push_back(PathElement::close_path());
    return p;
}

ScenePath CssBox::content_box_path() const {
    ScenePath p;
    p.elements.reserve(PATH_RESERVE);
    shape_path(p, BoxShape::Content, PathDirection::Clockwise);
    p.elements.push_back(PathElement::close_path());
    return p;
}

ScenePath CssBox::outline_path() const {
    // The inner contour starts at its own first point (the arc's start on a rounded
    // corner): starting it at the border box's corner would cut a wedge out of the ring.
    ScenePath p;
    p.elements.reserve(2 * PATH_RESERVE);
    shape_path(p, BoxShape::Outline, PathDirection::Clockwise);
    p.elements.push_back(PathElement::close_path());
    // The border contour runs against the outline contour, so under a non-zero fill their windings
    // cancel inside the border box and only the ring is painted.
    shape_path_from(p, BoxShape::Border, PathDirection::CounterClockwise, true);
    p.elements.push_back(PathElement::close_path());
    return p;
}

ScenePath CssBox::shadow_clip_path(const SceneRect& bounds) const {
    ScenePath p;
    // The bounds are walked clockwise and the border box counterclockwise, so under the non-zero
    // rule the clip covers the bounds except for the box itself.
    p.elements = {PathElement::move_to({bounds.x0, bounds.y0}), PathElement::line_to({bounds.x1, bounds.y0}),
                  PathElement::line_to({bounds.x1, bounds.y1}), PathElement::line_to({bounds.x0, bounds.y1})};
    shape_path_from(p, BoxShape::Border, PathDirection::CounterClockwise, true);
    return p;
}

// Walks the outline of one border side: from the padding edge out to the border edge at the first
// corner, along the outside, and back in at the second. The return along the padding edge is not
// pushed as an element.
ScenePath CssBox::edge_segment(Edge edge) const {
    Corner first = Corner::TopLeft, second = Corner::TopRight;
    switch (edge) {
        case Edge::Top: first = Corner::TopLeft, second = Corner::TopRight; break;
        case Edge::Right: first = Corner::TopRight, second = Corner::BottomRight; break;
        case Edge::Bottom: first = Corner::BottomRight, second = Corner::BottomLeft; break;
        case Edge::Left: first = Corner::BottomLeft, second = Corner::TopLeft; break;
    }
    auto rounded = [&](Corner c) {
        const Radii& r = corner_radii(c);
        return r.x != 0 && r.y != 0;  // NaN counts as non-zero
    };
    auto inner_curve = [&](Corner c) {
        const Radii& r = corner_radii(c);
        // This is the same test shape_path_from applies to the padding shape, so a side's inner
        // corner is curved exactly when the padding box's corner is.
        return r.x > side_width(border, c) && r.y > end_width(border, c);
    };
    ScenePath p;
    p.elements.reserve(PATH_RESERVE);
    if (rounded(first)) {
        if (inner_curve(first)) {
            append_arc(p, corner_arc(first, BoxShape::Padding, edge, true));
        } else {
            point_to(p, corner_point(padding_box, first), true);
        }
        // For the top side, the inner arc has just run from 1.5 * PI back to PI + theta and this
        // one returns from PI + theta to 1.5 * PI. The line between them is the seam with the left
        // side.
        append_arc(p, corner_arc(first, BoxShape::Border, edge, false));
    } else {
        // A square corner needs no arcs: the line from the padding corner to the border corner is
        // the diagonal seam between the two sides.
        point_to(p, corner_point(padding_box, first), true);
        point_to(p, corner_point(border_box, first), false);
    }
    if (rounded(second)) {
        append_arc(p, corner_arc(second, BoxShape::Border, edge, false));
        if (inner_curve(second)) {
            append_arc(p, corner_arc(second, BoxShape::Padding, edge, true));
        } else {
            point_to(p, corner_point(padding_box, second), false);
        }
    } else {
        point_to(p, corner_point(border_box, second), false);
        point_to(p, corner_point(padding_box, second), false);
    }
    return p;
}

SceneColor to_scene_color(frelm::Rgba c) {
    // The float divisor avoids integer division; a channel of 255 becomes 1 and 51 becomes 0.2.
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

SceneColor to_scene_color(const frelm::Color& color, frelm::Rgba current) {
    return to_scene_color(color.resolve(current));
}

}  // namespace quarn_paint

// Gradient geometry and colour stops.

#include <quarn_paint/gradient.hpp>

#include "lengths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn_paint {

using skelform_sivotarn::LinearGradient;
using skelform_sivotarn::RadialGradient;
using skelform_sivotarn::SweepGradient;

namespace {

// A stop or hint position as a fraction of the line.
float position_fraction(const frelm::LengthPercentage& lp, float line_length) {
    // A percentage is stored as a fraction already, so it needs no line length.
    if (lp.kind == frelm::LengthPercentage::Kind::Percentage) return lp.value;
    // A length of 50 on a line of 200 gives 0.25. The line length must not be zero here, which
    // resolve_gradient_stops checks before calling.
    return resolve_length(lp, line_length) / line_length;
}

// Alpha is blended like the colour channels, each on its own; w = 0 gives a and w = 1 gives b.
SceneColor mix(const SceneColor& a, const SceneColor& b, float w) {
    return {a.r + w * (b.r - a.r), a.g + w * (b.g - a.g), a.b + w * (b.b - a.b), a.a + w * (b.a - a.a)};
}

// The stops between the previous stop (e, c1) and the next one (f, c2) for a hint at h.
void append_hint(std::vector<GradientStop>& stops, float hint, float f, const SceneColor& c2) {
    // Copied, not referenced: the pushes and the pop below change the vector and could leave a
    // reference dangling. The list must not be empty.
    const GradientStop prev = stops.back();
    const float e = prev.offset;
    const SceneColor c1 = prev.color;
    if (e < hint && hint < f) {
        // A hint halfway between the stops would give an exponent of 1, so extra stops would
        // change nothing.
        if (hint == (e + f) / 2) return;  // plain linear interpolation
        const float h = (hint - e) / (f - e);
        // The exponent is ln 0.5 / ln h, which makes the weight exactly one half at the hint. With
        // h = 0.25 it is 0.5, and 0.25 to the power 0.5 is 0.5.
        const float gamma = -0.6931472f / std::log(h);
        // Samples the power curve at p, so that straight blends between the added stops
        // approximate it.
        auto add = [&](float p) {
            const float w = std::pow((p - e) / (f - e), gamma);
            stops.push_back({p, mix(c1, c2, w)});
        };
        if (h > 0.5f) {
            // The last step, k = 13, lands on the hint itself. Between stops 0 and 1 with a hint
            // at 0.75, these samples run from about 0.40 to 0.75, and two more split the rest.
            for (int k = 7; k <= 13; ++k) add(e + (hint - e) * static_cast<float>(k) / 13);
            add(hint + (f - hint) / 3);
            add(hint + 2 * (f - hint) / 3);
        } else {
            add(e + (hint - e) / 3);
            add(e + 2 * (hint - e) / 3);
            // The mirrored case: k = 0 lands on the hint. For a hint at 0.25 between 0 and 1, the
            // samples run from 0.25 to about 0.60, after two in front of the hint.
            for (int k = 0; k <= 6; ++k) add(hint + (f - hint) * static_cast<float>(k) / 13);
        }
        return;
    }
    if (hint <= e) {
        // The colour changes at the hint: what came before holds up to it and the next
        // colour from it on.
        const bool drop = stops.size() == 1 || stops[stops.size() - 2].offset == hint;
        if (drop) stops.pop_back();
        stops.push_back({hint, c2});
    } else {
        // When the hint sits on the next stop, the previous colour holds up to it, and the
        // caller's own push of c2 at the same offset makes a hard edge.
        stops.push_back({hint, c1});
    }
}

}  // namespace

// Appends the colour stops as fractions of the line and returns the part of the line they cover.
// Without repetition that is 0 to 1. With repetition the offsets are stretched to fill 0 to 1, so
// the caller has to fit its geometry to the returned range.
std::pair<float, float> resolve_gradient_stops(frelm::Rgba current, std::span<const frelm::ColorStop> items,
                                               float line_length, std::vector<GradientStop>& stops, bool repeating) {
    const std::size_t n = items.size();
    // Held until the next colour stop is known, because a hint can only be worked out between two
    // stops; it is cleared after that stop.
    std::optional<float> hint;
    for (std::size_t i = 0; i < n; ++i) {
        const frelm::ColorStop& item = items[i];
        if (item.is_hint) {
            if (line_length != 0 && item.position) hint = position_fraction(*item.position, line_length);
            continue;
        }
        float f;
        if (item.position) {
            // On a line of zero length no position can be turned into a fraction, so positioned
            // stops are left out.
            if (line_length == 0) continue;
            f = position_fraction(*item.position, line_length);
        } else {
            // Spread evenly by index: three items give 0, 0.5 and 1. A single item gets 0, which
            // avoids a division by zero.
            f = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        }
        const SceneColor c2 = to_scene_color(item.color, current);
        // Extends the first colour back to the start of the line: a first stop at 0.2 yields stops
        // at 0 and 0.2. A repeating gradient must not get this extra stop, since its first offset
        // marks where the period begins.
        if (!repeating && i == 0 && f != 0) stops.push_back({0, c2});
        // A hint needs a stop before it; the grammar always gives one.
        if (hint && !stops.empty()) append_hint(stops, *hint, f, c2);
        hint.reset();
        stops.push_back({f, c2});
    }
    // Fewer than two stops span no range. This also keeps front() and back() below from being
    // called on an empty list.
    if (stops.size() < 2) return {0.0f, 1.0f};
    if (!repeating) {
        // The last colour fills the rest of the line.
        if (stops.back().offset < 1) stops.push_back({1, stops.back().color});
        return {0.0f, 1.0f};
    }
    const float p = stops.front().offset, q = stops.back().offset;
    if (p != 0 || q != 1) {
        const float k = std::max(1 / (q - p), 1e-7f);
        // Stops at 0.25 and 0.75 give k = 2 and become 0 and 1, while the original 0.25 and 0.75
        // are returned.
        for (GradientStop& s : stops) s.offset = (s.offset - p) * k;
        return {p, q};
    }
    return {p, 1.0f};
}

// Percentages are taken of the rectangle's full size and added to its top left corner: 50% 50% in
// a rectangle from 10, 0 to 110, 40 is the point 60, 20.
ScenePoint resolve_gradient_position(const frelm::LengthPercentage& x, const frelm::LengthPercentage& y,
                                     const SceneRect& rect) {
    return {rect.x0 + resolve_length(x, static_cast<float>(rect.x1 - rect.x0)),
            rect.y0 + resolve_length(y, static_cast<float>(rect.y1 - rect.y0))};
}

// The tile is already scaled. Linear gradients store their end points in tile coordinates; radial
// and conic ones are described around the origin and put in place by brush_transform.
GradientBrush build_gradient_brush(const frelm::Gradient& g, const SceneRect& tile, double scale,
                                   frelm::Rgba current) {
    constexpr double PI = std::numbers::pi;
    GradientBrush out;
    out.gradient.repeat = g.repeating ? 1 : 0;
    const double w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;

    switch (g.kind) {
        case frelm::Gradient::Kind::Linear: {
            const ScenePoint c{(tile.x0 + tile.x1) / 2, (tile.y0 + tile.y1) / 2};
            ScenePoint start, end;
            if (g.direction == frelm::Gradient::Direction::Angle) {
                // Angles run clockwise from straight up while y grows downwards: 0 degrees gives
                // the direction 0, -1 and 90 degrees gives 1, 0.
                const double phi = PI - g.angle_deg * PI / 180;
                const double dx = std::sin(phi), dy = std::cos(phi);
                // Half the line's length, chosen so that the perpendiculars at both ends touch the
                // tile's corners. At 90 degrees on a 200 by 100 tile it is 100, which reaches from
                // edge to edge.
                const double l = (std::abs(dx) * w + std::abs(dy) * h) / 2;
                start = {c.x - l * dx, c.y - l * dy};
                end = {c.x + l * dx, c.y + l * dy};
            } else if (g.direction == frelm::Gradient::Direction::Side && g.side_y == 0) {
                // A negative side_x points left, so the line starts at the right edge; side_y
                // works the same way for up and down below.
                start = {g.side_x < 0 ? tile.x1 : tile.x0, c.y};
                end = {g.side_x < 0 ? tile.x0 : tile.x1, c.y};
            } else if (g.direction == frelm::Gradient::Direction::Side) {
                start = {c.x, g.side_y < 0 ? tile.y1 : tile.y0};
                end = {c.x, g.side_y < 0 ? tile.y0 : tile.y1};
            } else {
                // Corner to corner: from the corner opposite the named one.
                start = {g.side_x > 0 ? tile.x0 : tile.x1, g.side_y > 0 ? tile.y0 : tile.y1};
                end = {g.side_x > 0 ? tile.x1 : tile.x0, g.side_y > 0 ? tile.y1 : tile.y0};
            }
            // Stop positions are in CSS pixels, so the scale is taken out again: a line of 400 at
            // scale 2 counts as 200, and a stop at 50 falls at 0.25.
            const float length = static_cast<float>(std::hypot(end.x - start.x, end.y - start.y) / scale);
            const auto [p, q] = resolve_gradient_stops(current, g.stops, length, out.gradient.stops, g.repeating);
            if (g.repeating && out.gradient.stops.size() >= 2) {
                // Both ends are moved from saved copies, since start is overwritten before end is
                // worked out. For a line from 0 to 200 and a range of 0.25 to 0.75, the period
                // runs from 50 to 150.
                const ScenePoint s0 = start, e0 = end;
                start = {s0.x + p * (e0.x - s0.x), s0.y + p * (e0.y - s0.y)};
                end = {e0.x + (1 - q) * (s0.x - e0.x), e0.y + (1 - q) * (s0.y - e0.y)};
            }
            out.gradient.kind = LinearGradient{start, end};
            return out;
        }
        case frelm::Gradient::Kind::Radial: {
            const ScenePoint c = resolve_gradient_position(g.position_x, g.position_y, tile);
            const double x = c.x - tile.x0, y = c.y - tile.y0;
            // Distances from the centre to the nearer and farther vertical edges; the next line
            // does the same for the horizontal ones.
            const double near_x = std::min(x, w - x), far_x = std::max(x, w - x);
            const double near_y = std::min(y, h - y), far_y = std::max(y, h - y);
            double rx = 0, ry = 0;
            using Extent = frelm::Gradient::RadialExtent;
            if (g.shape == frelm::Gradient::RadialShape::Circle) {
                double r = 0;
                switch (g.extent) {
                    case Extent::Explicit: r = resolve_length(g.radius_x, static_cast<float>(w)); break;
                    case Extent::ClosestSide: r = std::min(near_x, near_y); break;
                    case Extent::FarthestSide: r = std::max(far_x, far_y); break;
                    case Extent::ClosestCorner: r = std::hypot(near_x, near_y); break;
                    case Extent::FarthestCorner: r = std::hypot(far_x, far_y); break;
                }
                rx = ry = r;
            } else {
                switch (g.extent) {
                    case Extent::Explicit:
                        rx = resolve_length(g.radius_x, static_cast<float>(w));
                        ry = resolve_length(g.radius_y, static_cast<float>(h));
                        break;
                    case Extent::ClosestSide: rx = near_x, ry = near_y; break;
                    case Extent::FarthestSide: rx = far_x, ry = far_y; break;
                    // The factor sqrt2 keeps the ratio of the closest-side ellipse and makes it
                    // pass through the corner: at near_x, near_y the two squared terms are one
                    // half each and add up to 1.
                    case Extent::ClosestCorner: rx = near_x * std::numbers::sqrt2, ry = near_y * std::numbers::sqrt2; break;
                    case Extent::FarthestCorner: rx = far_x * std::numbers::sqrt2, ry = far_y * std::numbers::sqrt2; break;
                }
            }
            // Stops are measured along the horizontal radius, for ellipses too.
            const auto [p, q] =
                resolve_gradient_stops(current, g.stops, static_cast<float>(rx), out.gradient.stops, g.repeating);
            const double k = g.repeating && out.gradient.stops.size() >= 2 ? q - p : 1.0;
            // A unit circle at the origin; the transform stretches it to the radii and moves it to
            // the centre, so circles and ellipses share one form.
            out.gradient.kind = RadialGradient{{0, 0}, {0, 0}, 0.0f, 1.0f};
            out.brush_transform = SceneTransform{k * rx, 0, 0, k * ry, c.x, c.y};
            return out;
        }
        case frelm::Gradient::Kind::Conic: {
            const ScenePoint c = resolve_gradient_position(g.position_x, g.position_y, tile);
            // Conic stop positions are fractions of a turn.
            const auto [p, q] = resolve_gradient_stops(current, g.stops, 1.0f, out.gradient.stops, g.repeating);
            constexpr float TAU = 6.2831855f;
            SweepGradient sweep{{0, 0}, 0.0f, TAU};
            if (g.repeating && out.gradient.stops.size() >= 2 && (p != 0 || q != 1)) {
                // The stops were stretched to 0 to 1, so the sweep is narrowed instead: a range of
                // 0 to 0.25 sweeps a quarter turn and then repeats.
                sweep.start_angle = p * TAU;
                sweep.end_angle = q * TAU;
            }
            out.gradient.kind = sweep;
            // The sweep starts on the x axis but a conic gradient starts at the top, hence the
            // quarter turn back. With a start angle of 0, the x axis is turned to point up.
            const double psi = static_cast<double>(static_cast<float>(g.from_angle_deg * PI / 180)) - PI / 2;
            out.brush_transform = SceneTransform{std::cos(psi), std::sin(psi), -std::sin(psi), std::cos(psi), c.x, c.y};
            return out;
        }
    }
    // Reached only if the kind matches no case; the brush then has no stops added.
    return out;
}

}  // namespace quarn_paint

/*
 * Computes affine products and inverses, exact path bounds, and cubic outlines for arcs, circles
 * and rounded rectangles. The two outline builders both draw through append_arc, which asks
 * arc_segments how finely to split the sweep and adds one cubic per piece to the caller's path.
 * Bounds come from a walk that tracks the current point, treats curves as cubics and adds their
 * turning points to a growing box. Nothing is kept between calls.
 */
#include <geom/geom.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace geom {

// Both rectangles must have ordered corners. A default rectangle is not neutral: united with {5,
// 5, 6, 6} it gives {0, 0, 6, 6}, because the origin counts as a point.
Rect Rect::united(const Rect& o) const {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Affine Affine::rotate(double radians) {
    const double s = std::sin(radians);
    const double co = std::cos(radians);
    return {co, s, -s, co, 0, 0};
}

Affine Affine::inverse() const {
    const double det = determinant();
    // Only an exactly zero or non-finite determinant falls back to identity; a tiny one is still
    // inverted and gives very large coefficients.
    if (det == 0.0 || !std::isfinite(det)) return identity();
    const double inv = 1.0 / det;
    return {d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
}

Affine operator*(const Affine& t, const Affine& u) {
    return {t.a * u.a + t.c * u.b,
            t.b * u.a + t.d * u.b,
            t.a * u.c + t.c * u.d,
            t.b * u.c + t.d * u.d,
            t.a * u.e + t.c * u.f + t.e,
            t.b * u.e + t.d * u.f + t.f};
}

namespace {

// The `any` flag makes the first point set all four sides; without it the zero defaults would pull
// the origin into every box.
struct BoxAcc {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    void add(Point p) {
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

// Roots in (0, 1) of the derivative of one coordinate of a cubic.
int cubic_extrema(double p0, double p1, double p2, double p3, double out[2]) {
    // B'(t)/3 = a t^2 + b t + c
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    int n = 0;
    // The ends are left out because t = 0 and t = 1 are the curve's own end points, which the box
    // receives separately. At most two roots are kept, so `out` cannot overflow.
    auto keep = [&](double t) {
        if (t > 0.0 && t < 1.0) out[n++] = t;
    };
    // With no t^2 term the quadratic formula would divide by zero, so the linear equation is
    // solved instead. Heights 0, 10, 10, 0 give a = 0, b = -20, c = 10, hence t = 0.5 and a peak
    // of 7.5.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) keep(-c / b);
        return n;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return 0;
    const double sq = std::sqrt(disc);
    keep((-b + sq) / (2 * a));
    keep((-b - sq) / (2 * a));
    return n;
}

double cubic_at(double p0, double p1, double p2, double p3, double t) {
    const double mt = 1 - t;
    return mt * mt * mt * p0 + 3 * mt * mt * t * p1 + 3 * mt * t * t * p2 + t * t * t * p3;
}

// Adds p3 and the turning points but not p0, so the caller must already have put the start point
// in the box. Control points are never added, since the curve may not reach them.
void add_cubic(BoxAcc& box, Point p0, Point p1, Point p2, Point p3) {
    box.add(p3);
    double ts[2];
    int n = cubic_extrema(p0.x, p1.x, p2.x, p3.x, ts);
    for (int i = 0; i < n; ++i) box.add({cubic_at(p0.x, p1.x, p2.x, p3.x, ts[i]), cubic_at(p0.y, p1.y, p2.y, p3.y, ts[i])});
    n = cubic_extrema(p0.y, p1.y, p2.y, p3.y, ts);
    for (int i = 0; i < n; ++i) box.add({cubic_at(p0.x, p1.x, p2.x, p3.x, ts[i]), cubic_at(p0.y, p1.y, p2.y, p3.y, ts[i])});
}

}  // namespace

Rect bounding_box(const std::vector<PathEl>& els) {
    BoxAcc box;
    Point last{};
    Point start{};
    for (const PathEl& el : els) {
        switch (el.tag) {
            case PathTag::MoveTo:
                box.add(el.pts[0]);
                last = start = el.pts[0];
                break;
            case PathTag::LineTo:
                box.add(el.pts[0]);
                last = el.pts[0];
                break;
            case PathTag::QuadTo: {
                const Point c = el.pts[0];
                const Point p = el.pts[1];
                // Raises the quadratic to the identical cubic, whose control points lie two thirds
                // of the way from each end to c. From (0,0) via (5,-10) to (10,0), both get y =
                // -20/3, and the curve peaks at -5.
                const Point c1{last.x + (c.x - last.x) * 2.0 / 3.0, last.y + (c.y - last.y) * 2.0 / 3.0};
                const Point c2{p.x + (c.x - p.x) * 2.0 / 3.0, p.y + (c.y - p.y) * 2.0 / 3.0};
                add_cubic(box, last, c1, c2, p);
                last = p;
                break;
            }
            case PathTag::CurveTo:
                add_cubic(box, last, el.pts[0], el.pts[1], el.pts[2]);
                last = el.pts[2];
                break;
            case PathTag::ClosePath:
                // Closing returns the current point to the subpath's start, so a curve that
                // follows without a MoveTo is measured from there.
                last = start;
                break;
        }
    }
    if (!box.any) return {};
    return {box.x0, box.y0, box.x1, box.y1};
}

int arc_segments(double radius, double sweep, double accuracy) {
    const double r = std::abs(radius);
    const double total = std::abs(sweep);
    // The negated comparisons also catch NaN. Returning 1 rather than 0 means append_arc always
    // adds a cubic and never divides by zero.
    if (!(r > 0.0) || !(total > 0.0) || !std::isfinite(r) || !std::isfinite(total)) return 1;
    const double acc = accuracy > 0.0 ? accuracy : 1e-3;
    // Largest radial deviation of a cubic arc of angle theta built with the
    // usual tangent length 4/3 tan(theta/4).
    auto error = [&](double theta) {
        const double s = std::sin(theta / 4);
        const double c = std::cos(theta / 4);
        return r * 2.0 / 27.0 * std::pow(s, 6) / (c * c);
    };
    // Starts with pieces of at most a quarter turn, then adds one at a time until the error fits,
    // stopping at 4096. A full circle of radius 400 starts at 4 pieces with an error near 0.109,
    // so accuracy 0.1 takes 5 and 0.25 keeps 4.
    int n = std::max(1, static_cast<int>(std::ceil(total / (std::numbers::pi / 2))));
    while (n < 4096 && error(total / n) > acc) ++n;
    return n;
}

void append_arc(BezPath& path, Point center, Point radii, double start, double sweep,
                double x_rotation, double accuracy) {
    // The larger radius decides the count, as the unit-circle error is stretched most along that
    // axis.
    const int n = arc_segments(std::max(std::abs(radii.x), std::abs(radii.y)), sweep, accuracy);
    const double step = sweep / n;
    // Handle length on the unit circle, about 0.5523 for a quarter turn. It takes the sign of the
    // sweep, so negative sweeps bend the right way.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const double cr = std::cos(x_rotation);
    const double sr = std::sin(x_rotation);
    auto map = [&](double ux, double uy) {
        const double x = ux * radii.x;
        const double y = uy * radii.y;
        return Point{center.x + cr * x - sr * y, center.y + sr * x + cr * y};
    };
    double a0 = start;
    for (int i = 0; i < n; ++i) {
        // The last angle is taken from start + sweep directly, so rounding in the repeated steps
        // cannot shift the end point.
        const double a1 = (i + 1 == n) ? start + sweep : start + step * (i + 1);
        const double c0 = std::cos(a0), s0 = std::sin(a0);
        const double c1 = std::cos(a1), s1 = std::sin(a1);
        path.curve_to(map(c0 - k * s0, s0 + k * c0), map(c1 + k * s1, s1 - k * c1), map(c1, s1));
        a0 = a1;
    }
}

BezPath rounded_rect_path(const Rect& rect, const std::array<double, 4>& radii, double accuracy) {
    const double x0 = std::min(rect.x0, rect.x1), x1 = std::max(rect.x0, rect.x1);
    const double y0 = std::min(rect.y0, rect.y1), y1 = std::max(rect.y0, rect.y1);
    // Half the shorter side guarantees that two neighbouring corners never overlap along an edge.
    // Swapped rectangle corners were put in order above, so the limit is not negative.
    const double limit = std::min(x1 - x0, y1 - y0) / 2;
    std::array<double, 4> r{};
    for (int i = 0; i < 4; ++i) r[i] = std::clamp(radii[i], 0.0, std::max(limit, 0.0));
    constexpr double half_pi = std::numbers::pi / 2;
    BezPath path;
    // The outline begins on the left edge just below the top-left corner and runs along the top,
    // right and bottom. A zero radius skips its arc, and the adjoining lines then meet at the
    // corner itself.
    path.move_to({x0, y0 + r[0]});
    if (r[0] > 0) append_arc(path, {x0 + r[0], y0 + r[0]}, {r[0], r[0]}, std::numbers::pi, half_pi, 0, accuracy);
    path.line_to({x1 - r[1], y0});
    if (r[1] > 0) append_arc(path, {x1 - r[1], y0 + r[1]}, {r[1], r[1]}, -half_pi, half_pi, 0, accuracy);
    path.line_to({x1, y1 - r[2]});
    if (r[2] > 0) append_arc(path, {x1 - r[2], y1 - r[2]}, {r[2], r[2]}, 0, half_pi, 0, accuracy);
    path.line_to({x0 + r[3], y1});
    if (r[3] > 0) append_arc(path, {x0 + r[3], y1 - r[3]}, {r[3], r[3]}, half_pi, half_pi, 0, accuracy);
    // Closing draws the remaining left edge back to the MoveTo point.
    path.close_path();
    return path;
}

BezPath circle_path(Point center, double radius, double accuracy) {
    BezPath path;
    const Point start{center.x + radius, center.y};
    path.move_to(start);
    append_arc(path, center, {radius, radius}, 0, 2 * std::numbers::pi, 0, accuracy);
    // The arc's end is computed from cos/sin of 2*pi; pin it to the start exactly.
    PathEl last = path.elements().back();
    // BezPath gives only const access to its elements, so the final cubic is changed in a copy and
    // the path is rebuilt around it.
    last.pts[2] = start;
    BezPath out;
    for (std::size_t i = 0; i + 1 < path.elements().size(); ++i) out.push(path.elements()[i]);
    out.push(last);
    out.close_path();
    return out;
}

}  // namespace geom

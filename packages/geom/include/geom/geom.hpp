#pragma once
// Small 2-D geometry: points, rectangles, affine maps, Bezier paths and the
// curve approximations of rounded rectangles, circles and elliptical arcs.

#include <array>
#include <cstdint>
#include <vector>

namespace geom {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point&, const Point&) = default;
};

// Axis-aligned rectangle: left, top, right, bottom.
struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    // The smallest rectangle holding both.
    Rect united(const Rect& other) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = a*x + c*y + e, y' = b*x + d*y + f.
struct Affine {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double e = 0.0;
    double f = 0.0;

    static Affine identity() { return {}; }
    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotate(double radians);

    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    double determinant() const { return a * d - b * c; }
    // The inverse map; the identity when the map is singular.
    Affine inverse() const;
    // (*this * other) applies other first, then *this.
    friend Affine operator*(const Affine& t, const Affine& u);
    friend bool operator==(const Affine&, const Affine&) = default;
};

enum class PathTag : std::uint8_t { MoveTo = 0, LineTo = 1, QuadTo = 2, CurveTo = 3, ClosePath = 4 };

// One path element with up to three points (see PathTag for how many are used).
struct PathEl {
    PathTag tag = PathTag::MoveTo;
    std::array<Point, 3> pts{};

    friend bool operator==(const PathEl&, const PathEl&) = default;
};

class BezPath {
public:
    void move_to(Point p) { els_.push_back({PathTag::MoveTo, {p, {}, {}}}); }
    void line_to(Point p) { els_.push_back({PathTag::LineTo, {p, {}, {}}}); }
    void quad_to(Point c, Point p) { els_.push_back({PathTag::QuadTo, {c, p, {}}}); }
    void curve_to(Point c1, Point c2, Point p) { els_.push_back({PathTag::CurveTo, {c1, c2, p}}); }
    void close_path() { els_.push_back({PathTag::ClosePath, {}}); }
    void push(const PathEl& el) { els_.push_back(el); }
    void clear() { els_.clear(); }

    const std::vector<PathEl>& elements() const { return els_; }
    bool empty() const { return els_.empty(); }

private:
    std::vector<PathEl> els_;
};

// The exact bounding box of a sequence of path elements, curve extrema included.
// An empty sequence gives the zero rectangle.
Rect bounding_box(const std::vector<PathEl>& els);
inline Rect bounding_box(const BezPath& path) { return bounding_box(path.elements()); }

// Number of cubic segments needed so that an arc of the given radius and sweep
// (radians) stays within `accuracy` of the true circle; at least 1.
int arc_segments(double radius, double sweep, double accuracy);

// Appends an elliptical arc as cubics (no MoveTo): centre, radii, start angle,
// sweep angle (radians, positive turning from x towards y), rotation of the x axis.
// The last cubic ends exactly on the arc's end point.
void append_arc(BezPath& path, Point center, Point radii, double start, double sweep,
                double x_rotation, double accuracy);

// Closed outline of a rounded rectangle: MoveTo, edges as LineTo, each corner
// (radii top-left, top-right, bottom-right, bottom-left) a circular quarter arc as
// cubics, ClosePath. Radii are clamped to half the shorter side.
BezPath rounded_rect_path(const Rect& rect, const std::array<double, 4>& radii, double accuracy);

// Closed outline of a circle: MoveTo(centre + (r, 0)), cubics all the way round
// ending exactly at the start point, ClosePath.
BezPath circle_path(Point center, double radius, double accuracy);

}  // namespace geom

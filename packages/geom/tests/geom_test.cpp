/*
 * Checks the geometry functions against values worked out by hand and against true circles. Curve
 * accuracy is measured by sampling the produced cubics with a local evaluator, so the check does
 * not lean on the library's own curve code. Exact equality is used where a point must be hit
 * precisely, and small tolerances where trigonometry rounds.
 */
#include <geom/geom.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using geom::Affine;
using geom::BezPath;
using geom::PathTag;
using geom::Point;
using geom::Rect;

Point cubic(Point p0, Point p1, Point p2, Point p3, double t) {
    const double m = 1 - t;
    return {m * m * m * p0.x + 3 * m * m * t * p1.x + 3 * m * t * t * p2.x + t * t * t * p3.x,
            m * m * m * p0.y + 3 * m * m * t * p1.y + 3 * m * t * t * p2.y + t * t * t * p3.y};
}

// Largest distance between the path's cubics and the circle of (c, r).
double worst_circle_error(const BezPath& path, Point c, double r) {
    double worst = 0;
    Point last{};
    for (const auto& el : path.elements()) {
        // Keeps the current point up to date, because a CurveTo stores only its two control points
        // and its end.
        if (el.tag == PathTag::MoveTo || el.tag == PathTag::LineTo) last = el.pts[0];
        if (el.tag != PathTag::CurveTo) continue;
        // Takes 65 samples per cubic, both ends included; deviations inside and outside the circle
        // count alike.
        for (int i = 0; i <= 64; ++i) {
            const Point p = cubic(last, el.pts[0], el.pts[1], el.pts[2], i / 64.0);
            worst = std::max(worst, std::abs(std::hypot(p.x - c.x, p.y - c.y) - r));
        }
        last = el.pts[2];
    }
    return worst;
}

TEST(Affine, ProductInverseAndSingular) {
    // The right-hand factor acts first: (1, 1) scales to (2, 3), then moves to (12, 8).
    const Affine t = Affine::translate(10, 5) * Affine::scale(2, 3);
    const Point p = t.apply({1, 1});
    EXPECT_DOUBLE_EQ(p.x, 12);
    EXPECT_DOUBLE_EQ(p.y, 8);
    const Point back = t.inverse().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    EXPECT_EQ(Affine::scale(0, 1).inverse(), Affine::identity());
    // A positive quarter turn carries the x axis onto the y axis.
    const Point r = Affine::rotate(std::numbers::pi / 2).apply({1, 0});
    EXPECT_NEAR(r.x, 0, 1e-12);
    EXPECT_NEAR(r.y, 1, 1e-12);
}

TEST(Circle, StaysWithinAccuracyAndClosesExactly) {
    // Radius 400 with accuracy 0.1 is the case here that needs more than four cubics; the others
    // fit with quarter turns.
    for (double r : {0.5, 4.0, 40.0, 400.0}) {
        for (double acc : {0.25, 0.1}) {
            const BezPath path = geom::circle_path({10, 20}, r, acc);
            ASSERT_GE(path.elements().size(), 3u);
            EXPECT_EQ(path.elements().front().tag, PathTag::MoveTo);
            EXPECT_EQ(path.elements().front().pts[0], (Point{10 + r, 20}));
            EXPECT_EQ(path.elements().back().tag, PathTag::ClosePath);
            // The element before ClosePath is the final cubic, whose end must equal the start
            // exactly, not just nearly.
            const auto& last = path.elements()[path.elements().size() - 2];
            EXPECT_EQ(last.pts[2], (Point{10 + r, 20}));
            EXPECT_LE(worst_circle_error(path, {10, 20}, r), acc) << "r=" << r << " acc=" << acc;
        }
    }
}

TEST(Circle, MoreSegmentsForLargerRadius) {
    // At accuracy 0.25, radius 2 needs 4 cubics and radius 5000 needs 6, giving 6 and 8 elements
    // with MoveTo and ClosePath.
    EXPECT_LT(geom::circle_path({}, 2, 0.25).elements().size(), geom::circle_path({}, 5000, 0.25).elements().size());
    EXPECT_EQ(geom::arc_segments(0, std::numbers::pi, 0.25), 1);
}

TEST(RoundedRect, OutlineCornersAndBounds) {
    const BezPath path = geom::rounded_rect_path({0, 0, 100, 50}, {10, 0, 20, 5}, 0.25);
    const auto& els = path.elements();
    EXPECT_EQ(els.front().tag, PathTag::MoveTo);
    EXPECT_EQ(els.front().pts[0], (Point{0, 10}));
    EXPECT_EQ(els.back().tag, PathTag::ClosePath);
    // The limit is 25, so no radius is clamped, and the end points of the straight edges already
    // touch all four sides.
    EXPECT_EQ(geom::bounding_box(path), (Rect{0, 0, 100, 50}));
    // Every cubic of the top-left corner lies on its circle.
    BezPath corner;
    corner.move_to({0, 10});
    // Stops at the first LineTo, which is the top edge, so only the first corner's cubics are
    // collected.
    for (std::size_t i = 1; i < els.size() && els[i].tag == PathTag::CurveTo; ++i) corner.push(els[i]);
    EXPECT_GE(corner.elements().size(), 2u);
    EXPECT_LE(worst_circle_error(corner, {10, 10}, 10), 0.25);
    // Radii larger than half the shorter side are clamped.
    const Rect box = geom::bounding_box(geom::rounded_rect_path({0, 0, 10, 10}, {50, 50, 50, 50}, 0.25));
    // Radius 50 is cut to 5, which turns the outline into a circle that still fills the 10 by 10
    // box.
    EXPECT_NEAR(box.x0, 0, 1e-9);
    EXPECT_NEAR(box.x1, 10, 1e-9);
}

TEST(BoundingBox, IncludesCurveExtremaNotControlPoints) {
    BezPath path;
    path.move_to({0, 0});
    path.curve_to({0, 10}, {10, 10}, {10, 0});  // peaks at y = 7.5
    // The control points reach y = 10, so a box built from them would fail here.
    EXPECT_EQ(geom::bounding_box(path).y1, 7.5);
    BezPath quad;
    quad.move_to({0, 0});
    quad.quad_to({5, -10}, {10, 0});  // peaks at y = -5
    EXPECT_NEAR(geom::bounding_box(quad).y0, -5, 1e-12);
    EXPECT_EQ(geom::bounding_box(BezPath{}), (Rect{}));
}

TEST(Arc, EllipticalArcEndsOnItsEndPoint) {
    BezPath path;
    path.move_to({20, 0});
    // The half turn is split into two cubics that meet at (0, 10), the lowest point when y grows
    // downwards, which is why y1 comes out near 10.
    geom::append_arc(path, {0, 0}, {20, 10}, 0, std::numbers::pi, 0, 0.1);
    const Point end = path.elements().back().pts[2];
    EXPECT_NEAR(end.x, -20, 1e-9);
    EXPECT_NEAR(end.y, 0, 1e-9);
    EXPECT_NEAR(geom::bounding_box(path).y1, 10, 0.1);
}

}  // namespace

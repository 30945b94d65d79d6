// Tessellation rows: flattening, windings, joins and caps, read back through a
// recording renderer.

#include "test_support.hpp"

#include <cmath>
#include <numbers>

namespace {

using namespace sivo;
using sivo_test::Drawing;

// A path holds a range into the point array shared by the whole cache, so its points start at
// path.first and not at 0.
std::vector<std::pair<float, float>> path_points(const PathCache& cache, const FlattenedPath& path) {
    std::vector<std::pair<float, float>> out;
    for (std::uint32_t i = 0; i < path.count; ++i) {
        const PathPoint& p = cache.points()[path.first + i];
        out.emplace_back(p.x, p.y);
    }
    return out;
}

// Clockwise when y grows downwards. It begins a new path itself, so a test can call it again on
// the same context.
void clockwise_square(SivoContext& ctx) {
    ctx.begin_path();
    ctx.move_to(0, 0);
    ctx.line_to(10, 0);
    ctx.line_to(10, 10);
    ctx.line_to(0, 10);
    ctx.close_path();
}

TEST(Tessellation, RectangleSolidIsReversedHoleKeepsItsOrder) {
    Drawing d;
    clockwise_square(d.ctx);
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    const auto& cache = d.ctx.cache();
    ASSERT_EQ(cache.paths().size(), 1u);
    // The same corners read backwards, starting from the last one given, (0, 10). The first fill
    // vertex below is therefore (0, 10) too.
    const std::vector<std::pair<float, float>> reversed{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    EXPECT_EQ(path_points(cache, cache.paths()[0]), reversed);
    EXPECT_TRUE(cache.paths()[0].convex);
    // Fill vertices without fringe sit on the points, u = 0.5, v = 1.
    const auto& call = d.renderer.calls.back();
    ASSERT_EQ(call.paths[0].fill.count, 4u);
    EXPECT_EQ(call.paths[0].stroke.count, 0u);
    EXPECT_EQ(call.vertices[call.paths[0].fill.start], (SivoVertex{0, 10, 0.5f, 1}));
    EXPECT_EQ(call.bounds, (std::array<float, 4>{0, 0, 10, 10}));

    clockwise_square(d.ctx);
    // The winding command comes after the close and still applies to the square just drawn, whose
    // points then keep the order they were given in.
    d.ctx.append_commands(PathCommand::set_winding(Winding::Hole));
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    const std::vector<std::pair<float, float>> kept{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(path_points(d.ctx.cache(), d.ctx.cache().paths()[0]), kept);
}

// The single point is both the first and the last of its path. Count 0 and closed agree with the
// repeated-start case further down, where a last point equal to the first is dropped and closes
// the path.
TEST(Tessellation, LoneMoveFillsNothingAndStrokesTwoClosingVertices) {
    Drawing d;
    d.ctx.begin_path();
    d.ctx.move_to(5, 5);
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    const FlattenedPath& path = d.ctx.cache().paths().at(0);
    EXPECT_EQ(path.count, 0u);
    EXPECT_TRUE(path.closed);
    EXPECT_EQ(path.fill.count, 0u);
    EXPECT_EQ(path.stroke.count, 0u);

    d.ctx.begin_path();
    d.ctx.move_to(5, 5);
    ASSERT_TRUE(d.ctx.stroke(d.renderer));
    EXPECT_EQ(d.ctx.cache().paths().at(0).stroke.count, 2u);
}

// Without a move_to there is no current point to draw from. The fill still succeeds and leaves
// both the paths and the points empty.
TEST(Tessellation, CommandsBeforeAnyPointAreIgnored) {
    Drawing d;
    d.ctx.begin_path();
    d.ctx.line_to(5, 5);
    d.ctx.bezier_to(1, 1, 2, 2, 3, 3);
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    EXPECT_TRUE(d.ctx.cache().paths().empty());
    EXPECT_TRUE(d.ctx.cache().points().empty());
}

TEST(Tessellation, RepeatedPointsMergeAndARepeatedStartCloses) {
    Drawing d;
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.line_to(10, 0);
    d.ctx.line_to(10, 0.001f);  // within dist_tol of the previous point
    d.ctx.line_to(10, 10);
    d.ctx.line_to(0, 0);  // repeats the first point, no Close
    ASSERT_TRUE(d.ctx.stroke(d.renderer));
    const FlattenedPath& path = d.ctx.cache().paths().at(0);
    // Five points go in. (10, 0.001) merges into (10, 0) and the final (0, 0) is dropped as a
    // repeat of the start, which leaves (0, 0), (10, 0) and (10, 10).
    EXPECT_EQ(path.count, 3u);
    EXPECT_TRUE(path.closed);
}

TEST(Tessellation, CubicOnItsChordAddsOnlyItsEndPoint) {
    Drawing d;
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    // Both control points lie on the line from (0, 0) to (10, 0), so the curve is flat and needs
    // no subdivision: start plus end makes 2 points.
    d.ctx.bezier_to(3, 0, 6, 0, 10, 0);
    ASSERT_TRUE(d.ctx.stroke(d.renderer));
    EXPECT_EQ(d.ctx.cache().paths().at(0).count, 2u);

    // A real curve is subdivided, and only its final point is a corner.
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.bezier_to(0, 50, 50, 50, 50, 0);
    ASSERT_TRUE(d.ctx.stroke(d.renderer));
    const auto& cache = d.ctx.cache();
    const FlattenedPath& curve = cache.paths().at(0);
    ASSERT_GT(curve.count, 4u);
    EXPECT_TRUE(cache.points()[curve.first + curve.count - 1].flags & point_flags::CORNER);
    // The point after the start comes from subdivision. Without the corner flag it is told apart
    // from the joints the caller drew.
    EXPECT_FALSE(cache.points()[curve.first + 1].flags & point_flags::CORNER);
}

TEST(Tessellation, QuadBecomesCubicWithTwoThirdsControls) {
    Drawing d;
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.quad_to(3, 3, 6, 0);
    const PathCommand& cmd = d.ctx.commands().at(1);
    EXPECT_EQ(cmd.tag, PathCommandTag::BezierTo);
    // Each control is the end point moved two thirds of the way to (3, 3): from (0, 0) that gives
    // (2, 2), and from (6, 0) it gives (4, 2). Index 1 is read above because the move_to is
    // command 0.
    const std::array<float, 6> expected{2, 2, 4, 2, 6, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(cmd.data[i], expected[i], 1e-5) << i;
}

// Corner flags of the middle point of a two-segment polyline for a miter limit.
std::uint8_t corner_flags(float angle_degrees, float miter_limit) {
    Drawing d;
    const float a = angle_degrees * std::numbers::pi_v<float> / 180.0f;
    d.ctx.set_miter_limit(miter_limit);
    d.ctx.set_stroke_width(2);
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.line_to(100, 0);
    // Goes back from the corner at the given angle to the first segment, so the angle is the one
    // between the two segments: 90 leads to (100, 100), while 10 almost retraces the line.
    d.ctx.line_to(100 - 100 * std::cos(a), 100 * std::sin(a));
    EXPECT_TRUE(d.ctx.stroke(d.renderer));
    const auto& cache = d.ctx.cache();
    return cache.points()[cache.paths()[0].first + 1].flags;
}

TEST(Tessellation, MiterLimitBevelsSharpSpikesOnly) {
    struct Row {
        float angle, limit;
        bool bevel;
    };
    // A miter's length over the stroke width is 1 / sin(angle / 2): about 1.41 at 90 degrees, 3.86
    // at 30 and 11.5 at 10. A bevel is expected where that exceeds the limit, so 30 degrees passes
    // at 10 but not at 2.4.
    const Row rows[] = {{90, 10, false}, {90, 2.4f, false}, {30, 10, false}, {30, 2.4f, true}, {10, 10, true}};
    for (const Row& row : rows) {
        const std::uint8_t flags = corner_flags(row.angle, row.limit);
        EXPECT_EQ((flags & point_flags::BEVEL) != 0, row.bevel) << row.angle << " degrees, limit " << row.limit;
    }
}

TEST(Tessellation, SpikeFillUsesTheFixedMiterLimit) {
    // Fills bevel at 2.4 whatever the state's miter limit says.
    Drawing d(1.0f, true);
    d.ctx.set_miter_limit(100);
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    // The tip has a miter ratio of about 10, between the fixed 2.4 and the 100 set above, so a
    // bevel here shows that the state's limit was not used. The other two corners stay near 1.5.
    d.ctx.line_to(100, 10);
    d.ctx.line_to(0, 20);
    d.ctx.close_path();
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    const auto& path = d.ctx.cache().paths().at(0);
    EXPECT_GE(path.bevel_count, 1u);
    EXPECT_GT(path.stroke.count, 0u);  // anti-aliasing fringe
}

TEST(Tessellation, StarWhoseCornersAllTurnOneWayIsNotConvex) {
    // Every corner of a pentagram turns the same way, but it turns round twice: filling
    // it as one fan would fill its notches.
    Drawing d;
    d.ctx.begin_path();
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees add up to 720 over five points, two full turns. The pentagon below
        // steps by 72 degrees and makes one turn, so the turning direction of the corners alone
        // can't tell the two apart.
        const float a = -std::numbers::pi_v<float> / 2 + static_cast<float>(i) * 4 * std::numbers::pi_v<float> / 5;
        i == 0 ? d.ctx.move_to(48 + 40 * std::cos(a), 48 + 40 * std::sin(a))
               : d.ctx.line_to(48 + 40 * std::cos(a), 48 + 40 * std::sin(a));
    }
    d.ctx.close_path();
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    const auto& path = d.ctx.cache().paths().at(0);
    for (std::uint32_t i = 0; i < path.count; ++i) {
        EXPECT_TRUE(d.ctx.cache().points()[path.first + i].flags & point_flags::LEFT);
    }
    EXPECT_FALSE(path.convex);

    // A pentagon through the same points in order stays convex.
    d.ctx.begin_path();
    for (int i = 0; i < 5; ++i) {
        const float a = -std::numbers::pi_v<float> / 2 + static_cast<float>(i) * 2 * std::numbers::pi_v<float> / 5;
        i == 0 ? d.ctx.move_to(48 + 40 * std::cos(a), 48 + 40 * std::sin(a))
               : d.ctx.line_to(48 + 40 * std::cos(a), 48 + 40 * std::sin(a));
    }
    d.ctx.close_path();
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    EXPECT_TRUE(d.ctx.cache().paths().at(0).convex);
}

// Three points are enough for a polygon, but these lie on one line and no corner turns, so the
// path must not be marked convex.
TEST(Tessellation, StraightPolylineIsNotConvex) {
    Drawing d;
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.line_to(5, 0);
    d.ctx.line_to(10, 0);
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    EXPECT_FALSE(d.ctx.cache().paths().at(0).convex);
}

// Stroke vertex count of a 90-degree polyline with a round join, turning either way.
TEST(Tessellation, RoundJoinAtRightAngleHasFourArcPoints) {
    for (float turn : {50.0f, -50.0f}) {
        Drawing d;
        d.ctx.set_stroke_width(20);  // half width 10 at tolerance 0.25 gives ncap 8
        d.ctx.set_line_join(LineJoin::Round);
        d.ctx.begin_path();
        d.ctx.move_to(0, 0);
        d.ctx.line_to(50, 0);
        d.ctx.line_to(50, turn);
        ASSERT_TRUE(d.ctx.stroke(d.renderer));
        // The 8 divisions span a half circle, so the quarter turn of this join takes 4, and each
        // arc step emits two vertices.
        EXPECT_EQ(curve_divisions(10, std::numbers::pi_v<float>, 0.25f), 8u);
        // butt start 4, join 4 + 2 * 4, butt end 4
        EXPECT_EQ(d.ctx.cache().paths()[0].stroke.count, 20u) << turn;
        // Every arc vertex lies on the circle of radius 10 around the corner or at it.
        const auto& v = d.renderer.calls.back().vertices;
        const std::uint32_t s = d.ctx.cache().paths()[0].stroke.start;
        // The join occupies s + 4 to s + 15. Leaving out its first and last pair keeps the 8 arc
        // vertices, which are measured from the corner at (50, 0).
        for (std::uint32_t i = s + 6; i < s + 14; ++i) {
            const float r = std::hypot(v[i].x - 50, v[i].y);
            EXPECT_TRUE(std::abs(r - 10) < 1e-3f || r < 1e-3f) << r;
        }
    }
}

TEST(Tessellation, RoundCapsAndSquareCapsReachBeyondTheEnds) {
    struct Row {
        LineCap cap;
        std::uint32_t count;
        float reach;  // how far the outline goes past the end points
        float tol;    // a round cap's polygon only approaches its arc
    };
    // The 0 for Round is not compared, since its count is worked out from ncap below. A square cap
    // reaches half the stroke width, 5; the round one stays near 4.75 because no polygon vertex
    // lands on the farthest point of the arc.
    const Row rows[] = {{LineCap::Butt, 8, 0, 1e-4f}, {LineCap::Square, 8, 5, 1e-4f}, {LineCap::Round, 0, 4.75f, 0.01f}};
    for (const Row& row : rows) {
        Drawing d;
        d.ctx.set_stroke_width(10);
        d.ctx.set_line_cap(row.cap);
        d.ctx.begin_path();
        d.ctx.move_to(10, 20);
        d.ctx.line_to(60, 20);
        ASSERT_TRUE(d.ctx.stroke(d.renderer));
        const auto& path = d.ctx.cache().paths()[0];
        const std::uint32_t ncap = curve_divisions(5, std::numbers::pi_v<float>, 0.25f);
        const std::uint32_t expected = row.cap == LineCap::Round ? 4 * ncap + 4 : row.count;
        EXPECT_EQ(path.stroke.count, expected) << static_cast<int>(row.cap);
        float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
        const auto& v = d.renderer.calls.back().vertices;
        // The recorded list holds the vertices of the whole call, so the extent is taken over this
        // path's stroke range.
        for (std::uint32_t i = path.stroke.start; i < path.stroke.start + path.stroke.count; ++i) {
            min_x = std::min(min_x, v[i].x);
            max_x = std::max(max_x, v[i].x);
            min_y = std::min(min_y, v[i].y);
            max_y = std::max(max_y, v[i].y);
        }
        EXPECT_NEAR(min_x, 10 - row.reach, row.tol);
        EXPECT_NEAR(max_x, 60 + row.reach, row.tol);
        EXPECT_NEAR(min_y, 15, 1e-4);
        EXPECT_NEAR(max_y, 25, 1e-4);
    }
}

TEST(Tessellation, WithoutAntialiasingButtFringeVerticesCoincide) {
    Drawing d;
    d.ctx.set_stroke_width(4);
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.line_to(10, 0);
    ASSERT_TRUE(d.ctx.stroke(d.renderer));
    const auto& v = d.renderer.calls.back().vertices;
    const std::uint32_t s = d.ctx.cache().paths()[0].stroke.start;
    // A butt cap emits two pairs of vertices, which a fringe would set apart. With no fringe the
    // second pair falls on the first, and u stays at 0.5 across the whole stroke.
    EXPECT_EQ(v[s].x, v[s + 2].x);
    EXPECT_EQ(v[s].y, v[s + 2].y);
    EXPECT_EQ(v[s + 1].x, v[s + 3].x);
    EXPECT_EQ(v[s].x, 0.0f);  // the cap sits exactly at the end point
    for (std::uint32_t i = s; i < s + 8; ++i) EXPECT_EQ(v[i].u, 0.5f);
}

TEST(Tessellation, AntialiasedConvexFillHasAHalfFringe) {
    Drawing d(1.0f, true);
    clockwise_square(d.ctx);
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    const auto& path = d.ctx.cache().paths()[0];
    EXPECT_EQ(path.fill.count, 4u);
    // Two fringe vertices for each of the 4 points, plus 2 that close the strip. The same closing
    // pair is what remains when a lone move is stroked.
    EXPECT_EQ(path.stroke.count, 10u);
    const auto& v = d.renderer.calls.back().vertices;
    // Fill vertices are pulled in by half the fringe; fringe runs from u 0.5 to 1.
    EXPECT_NEAR(v[path.fill.start].x, 0.5f, 1e-5);
    EXPECT_NEAR(v[path.fill.start].y, 9.5f, 1e-5);
    EXPECT_EQ(v[path.stroke.start].u, 0.5f);
    EXPECT_EQ(v[path.stroke.start + 1].u, 1.0f);
}

TEST(Tessellation, CurveDivisions) {
    EXPECT_EQ(curve_divisions(0, std::numbers::pi_v<float>, 0.25f), 2u);  // not a number counts as 0
    // The value the round join test relies on for its half width of 10.
    EXPECT_EQ(curve_divisions(10, std::numbers::pi_v<float>, 0.25f), 8u);
}

}  // namespace

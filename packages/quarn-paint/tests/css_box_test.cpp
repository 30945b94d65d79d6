// Box geometry: boxes, radius overlap, corner splits and the paths drawn with them.

#include <quarn_paint/css_box.hpp>

#include "path_support.hpp"

#include <geom/geom.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace quarn_paint;
using quarn_paint_test::winding;
using skelform_sivotarn::PathElement;
using skelform_sivotarn::PathElementTag;

constexpr double PI = std::numbers::pi;

// Gives all four corners the same ellipse.
std::array<Radii, 4> uniform(double rx, double ry) { return {{{rx, ry}, {rx, ry}, {rx, ry}, {rx, ry}}}; }

// Compares the tag and the first point of each element, so the further points of a curve are not
// looked at. A wrong element count ends this helper, which keeps the loop within bounds, but the
// calling test carries on.
void expect_elements(const ScenePath& path, const std::vector<PathElement>& want) {
    ASSERT_EQ(path.elements.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(path.elements[i].tag, want[i].tag) << i;
        EXPECT_NEAR(path.elements[i].points[0].x, want[i].points[0].x, 1e-9) << i;
        EXPECT_NEAR(path.elements[i].points[0].y, want[i].points[0].y, 1e-9) << i;
    }
}

TEST(CssBox, BoxesNestByTheWidths) {
    // 100 x 50 CSS pixels at scale 2, border 1/2/3/4 and padding 5 (CSS px) scaled.
    const CssBox b = CssBox::make({0, 0, 200, 100}, {2, 4, 6, 8}, {10, 10, 10, 10}, 3, {});
    // The four widths are given in the order left, top, right, bottom: the right edge is 200 - 6 =
    // 194 and the bottom one 100 - 8 = 92. Padding then takes 10 more from each side, while the
    // outline grows the border box by 3.
    EXPECT_EQ(b.padding_box, (SceneRect{2, 4, 194, 92}));
    EXPECT_EQ(b.content_box, (SceneRect{12, 14, 184, 82}));
    EXPECT_EQ(b.outline_box, (SceneRect{-3, -3, 203, 103}));
    expect_elements(b.border_box_path(),
                    {PathElement::move_to({0, 0}), PathElement::line_to({200, 0}), PathElement::line_to({200, 100}),
                     PathElement::line_to({0, 100}), PathElement::close_path()});
}

// Each side allows a factor of its length over the sum of the two radii along it, and the smallest
// factor, if below 1, applies to all corners. In the second case 100 / 160 = 0.625 also shrinks
// the 10-pixel corner to 6.25, though that corner's own sides have room enough.
TEST(CssBox, RadiiAreScaledByTheSmallestOverlapFactor) {
    struct Case {
        const char* what;
        SceneRect box;
        std::array<Radii, 4> radii;
        std::array<Radii, 4> want;
    };
    const Case cases[] = {
        {"50% of 100 x 50 fits exactly", {0, 0, 100, 50}, uniform(50, 25), uniform(50, 25)},
        {"80 + 80 on a 100-wide top scales everything by 0.625",
         {0, 0, 100, 200},
         {{{80, 80}, {80, 80}, {10, 10}, {0, 0}}},
         {{{50, 50}, {50, 50}, {6.25, 6.25}, {0, 0}}}},
        {"no radii at all (0/0) stay", {0, 0, 100, 50}, {}, {}},
        {"one zero sum never wins", {0, 0, 100, 50}, {{{0, 0}, {0, 0}, {30, 30}, {30, 30}}},
         {{{0, 0}, {0, 0}, {30, 30}, {30, 30}}}},
    };
    for (const Case& c : cases) {
        const CssBox b = CssBox::make(c.box, {}, {}, 0, c.radii);
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(b.radii[i].x, c.want[i].x) << c.what << " corner " << i;
            EXPECT_DOUBLE_EQ(b.radii[i].y, c.want[i].y) << c.what << " corner " << i;
        }
    }
}

// The inner radius is the outer one less the border width. With 10 - 10 = 0 there is nothing to
// curve, so the path must consist of straight lines and hold no degenerate arc.
TEST(CssBox, PaddingCornerIsSquareWhenTheRadiusEqualsTheBorder) {
    const CssBox b = CssBox::make({0, 0, 100, 100}, {10, 10, 10, 10}, {}, 0, uniform(10, 10));
    const ScenePath p = b.padding_box_path();
    expect_elements(p, {PathElement::move_to({10, 10}), PathElement::line_to({90, 10}), PathElement::line_to({90, 90}),
                        PathElement::line_to({10, 90}), PathElement::close_path()});
    // One more pixel of radius and the corner is rounded: the path starts with the arc.
    const CssBox r = CssBox::make({0, 0, 100, 100}, {10, 10, 10, 10}, {}, 0, uniform(11, 11));
    const ScenePath q = r.padding_box_path();
    EXPECT_EQ(q.elements[0].tag, PathElementTag::MoveTo);
    // The inner radius is 11 - 10 = 1, so the arc begins on the left edge, one pixel below the
    // padding corner at (10, 10), and turns towards the top.
    EXPECT_NEAR(q.elements[0].points[0].x, 10, 1e-9);
    EXPECT_NEAR(q.elements[0].points[0].y, 11, 1e-9);
    EXPECT_EQ(q.elements[1].tag, PathElementTag::CurveTo);
}

// The split lies where the line from the outer corner through the inner border corner crosses the
// arc. With widths of 8 and 4 that line leaves (0, 0) in the direction (8, 4) and meets the circle
// around (10, 10) at (4, 2). Seen from the centre this is (-6, -8), an angle of atan(8 / 6) past
// PI, which equals 2 * atan(0.5).
TEST(CssBox, CornersSplitWhereTheBorderWidthsMeet) {
    struct Case {
        const char* what;
        Sides border;
        // Measured from PI, the left end of the top-left arc. Here y points down, so angles grow
        // clockwise and 1.5 PI is the top of the circle.
        double theta;
    };
    const Case cases[] = {
        {"equal widths", {4, 4, 4, 4}, PI / 4},
        {"left twice the top", {8, 4, 4, 4}, 2 * std::atan(0.5)},
        {"no top width", {4, 0, 4, 4}, PI / 2},
        {"no left width", {0, 4, 4, 4}, 0},
    };
    for (const Case& c : cases) {
        const CssBox b = CssBox::make({0, 0, 100, 100}, c.border, {}, 0, uniform(10, 10));
        // The top side owns the arc from the split up to 1.5 PI. Without a top width the split is
        // already there and the sweep is 0.
        const CornerArc top = b.corner_arc(Corner::TopLeft, BoxShape::Border, Edge::Top, false);
        EXPECT_NEAR(top.start, PI + c.theta, 1e-12) << c.what;
        EXPECT_NEAR(top.start + top.sweep, 1.5 * PI, 1e-12) << c.what;
        // The left side owns the rest. Asked for in reverse, it starts at the same split and runs
        // back to PI, hence the negative sweep; both sides must agree on the split or a gap would
        // show between them.
        const CornerArc left = b.corner_arc(Corner::TopLeft, BoxShape::Border, Edge::Left, true);
        EXPECT_NEAR(left.start, PI + c.theta, 1e-12) << c.what;
        EXPECT_NEAR(left.sweep, -c.theta, 1e-12) << c.what;
        EXPECT_EQ(left.center, (ScenePoint{10, 10}));
    }
    const CssBox b = CssBox::make({0, 0, 100, 100}, {4, 4, 4, 4}, {}, 0, uniform(10, 10));
    // At the bottom right the split is at PI / 4, and the bottom side's half ends at PI / 2,
    // straight down from the centre.
    const CornerArc br = b.corner_arc(Corner::BottomRight, BoxShape::Border, Edge::Bottom, false);
    EXPECT_NEAR(br.start, PI / 4, 1e-12);
    EXPECT_NEAR(br.sweep, PI / 4, 1e-12);
    EXPECT_EQ(br.center, (ScenePoint{90, 90}));
    // The padding ellipse keeps the centre and loses the widths.
    const Ellipse pad = b.corner_ellipse(Corner::BottomRight, BoxShape::Padding);
    // 10 - 4 = 6 on both axes.
    EXPECT_EQ(pad.radii.x, 6);
    EXPECT_EQ(pad.radii.y, 6);
}

// The top side ends at the two top corners, so asking for its bottom-left arc has no answer and
// must end the process with this message. The statement runs in a child process, so the other
// tests go on.
TEST(CssBoxDeathTest, CornerOffTheSideIsFatal) {
    const CssBox b = CssBox::make({0, 0, 100, 100}, {}, {}, 0, uniform(10, 10));
    EXPECT_DEATH((void)b.corner_arc(Corner::BottomLeft, BoxShape::Border, Edge::Top, false),
                 "Invalid edge/corner combination");
}

TEST(CssBox, EdgeSegmentsMeetAlongTheDiagonals) {
    const CssBox b = CssBox::make({0, 0, 10, 10}, {1, 1, 1, 1}, {}, 0, {});
    // A side starts at one inner corner, goes out to the outer corner, along the outer edge and
    // back in to the other inner corner. It is left open, as filling closes it. The line from (0,
    // 0) to (1, 1) belongs to both the top and the left side, so they touch without a gap or an
    // overlap.
    expect_elements(b.edge_segment(Edge::Top), {PathElement::move_to({1, 1}), PathElement::line_to({0, 0}),
                                                PathElement::line_to({10, 0}), PathElement::line_to({9, 1})});
    expect_elements(b.edge_segment(Edge::Left), {PathElement::move_to({1, 9}), PathElement::line_to({0, 10}),
                                                 PathElement::line_to({0, 0}), PathElement::line_to({1, 1})});
    // A rounded corner: the top side covers the outer band only on its side of the split.
    const CssBox r = CssBox::make({0, 0, 100, 100}, {4, 4, 4, 4}, {}, 0, uniform(20, 20));
    // The corner centre is (20, 20), the outer radius 20 and the inner one 16. The point (12, 3)
    // is about 18.8 away, so it lies in the band, and above the diagonal; (3, 12) is its mirror
    // image in the left side's half.
    const ScenePath top = r.edge_segment(Edge::Top);
    EXPECT_NE(winding(top, {50, 2}), 0);
    EXPECT_NE(winding(top, {12, 3}), 0);   // top part of the corner
    EXPECT_EQ(winding(top, {3, 12}), 0);   // left part of the corner
    EXPECT_EQ(winding(top, {50, 6}), 0);   // inside the padding box
    // A side of width 0 still has a path, of no area.
    const CssBox z = CssBox::make({0, 0, 10, 10}, {0, 0, 0, 0}, {}, 0, {});
    EXPECT_EQ(winding(z.edge_segment(Edge::Top), {5, 0.5}), 0);
}

TEST(CssBox, OutlineRingKeepsItsRoundedCorners) {
    // The outline is 5 pixels wide, so its ring reaches from -5 to 105 across and from -5 to 55
    // down.
    const CssBox b = CssBox::make({0, 0, 100, 50}, {}, {}, 5, uniform(10, 10));
    const ScenePath ring = b.outline_path();
    // The inner contour starts on its own arc, not at the border box's corner.
    int moves = 0;
    for (const auto& e : ring.elements) {
        if (e.tag != PathElementTag::MoveTo) continue;
        // Counts contours as it goes, so the check applies to the second one, the inner edge of
        // the ring.
        if (++moves == 2) {
            EXPECT_NEAR(e.points[0].x, 10, 1e-9);
            EXPECT_NEAR(e.points[0].y, 0, 1e-9);
        }
    }
    EXPECT_EQ(moves, 2);
    // About 12.7 from the corner centre at (10, 10), beyond the radius of 10, so the point belongs
    // to the ring and not to the element.
    EXPECT_NE(winding(ring, {1, 1}), 0);    // the wedge outside the rounded top-left corner
    EXPECT_NE(winding(ring, {99, 49}), 0);  // and the bottom-right one
    EXPECT_NE(winding(ring, {-3, 25}), 0);  // the band
    // A winding of 0 here means the inner contour runs against the outer one and cancels it.
    EXPECT_EQ(winding(ring, {50, 25}), 0);  // the element itself
    EXPECT_EQ(winding(ring, {6, 6}), 0);    // inside the rounded corner
    EXPECT_EQ(winding(ring, {-7, 25}), 0);  // outside

    const CssBox thin = CssBox::make({0, 0, 100, 50}, {}, {}, 0, uniform(10, 10));
    // At width 0 the two contours coincide, so they must cancel everywhere: in the middle, in the
    // corner wedge and close to the edge.
    for (ScenePoint p : {ScenePoint{50, 25}, ScenePoint{1, 1}, ScenePoint{0.5, 25}}) {
        EXPECT_EQ(winding(thin.outline_path(), p), 0) << p.x << "," << p.y;
    }
}

TEST(CssBox, ShadowClipCutsTheRoundedBorderBoxOut) {
    const CssBox b = CssBox::make({0, 0, 100, 50}, {}, {}, 0, uniform(10, 10));
    // The clip is the given rectangle less the rounded box, so a shadow shows around the element
    // but not beneath it. The corner point (1, 1) stays in the clip, while (99, 25), one pixel
    // inside the straight right edge, is cut out.
    const ScenePath clip = b.shadow_clip_path({-20, -20, 120, 70});
    EXPECT_NE(winding(clip, {-10, 25}), 0);
    EXPECT_NE(winding(clip, {1, 1}), 0);
    EXPECT_EQ(winding(clip, {50, 25}), 0);
    EXPECT_EQ(winding(clip, {99, 25}), 0);
}

// Corner arcs are written into the path directly; they must be geom's unrotated elliptical
// arcs point for point (quarter, split and reversed sweeps, ellipses, large radii that need
// several cubics, a zero radius).
TEST(CssBox, ArcsMatchGeomCubics) {
    const CornerArc arcs[] = {
        {{10, 10}, {10, 10}, PI, PI / 2},
        {{90, 40}, {10, 10}, 0, PI / 2},
        {{50, 50}, {30, 12}, 1.5 * PI, -PI / 2},
        {{5, 7}, {3, 4.5}, PI + 0.4, 0.7},
        {{200, 200}, {180, 150}, 2 * PI - 0.9, 0.9},
        {{0, 0}, {0, 0}, 0, PI / 2},
    };
    for (const CornerArc& arc : arcs) {
        ScenePath got;
        // The last argument asks for a leading MoveTo, which explains the extra element in the
        // count and the offset of one in the loop.
        append_arc(got, arc, true);
        geom::BezPath want;
        // The tolerance has to be the same as in the code under test, because it decides how many
        // cubics an arc is split into.
        geom::append_arc(want, {arc.center.x, arc.center.y}, {arc.radii.x, arc.radii.y}, arc.start, arc.sweep, 0,
                         ARC_TOLERANCE);
        ASSERT_EQ(got.elements.size(), want.elements().size() + 1) << arc.start;
        EXPECT_EQ(got.elements[0].tag, PathElementTag::MoveTo);
        EXPECT_DOUBLE_EQ(got.elements[0].points[0].x, arc.center.x + arc.radii.x * std::cos(arc.start));
        for (std::size_t i = 0; i < want.elements().size(); ++i) {
            const PathElement& g = got.elements[i + 1];
            EXPECT_EQ(g.tag, PathElementTag::CurveTo);
            for (int k = 0; k < 3; ++k) {
                // Compared exactly and not within a margin, so even a reordered calculation that
                // rounds differently would fail.
                EXPECT_EQ(g.points[k].x, want.elements()[i].pts[k].x) << "arc at " << arc.start << " cubic " << i;
                EXPECT_EQ(g.points[k].y, want.elements()[i].pts[k].y) << "arc at " << arc.start << " cubic " << i;
            }
        }
    }
}

TEST(CssBox, ColoursReachTheSceneUnpremultiplied) {
    // Red stays at 1 although alpha is about one half; premultiplied it would be halved as well.
    // 51 / 255 gives the 0.2.
    EXPECT_EQ(to_scene_color(frelm::Rgba{255, 0, 51, 128}), (SceneColor{1, 0, 0.2f, 128 / 255.0f}));
    EXPECT_EQ(to_scene_color(frelm::Color::current_color(), frelm::Rgba{0, 255, 0, 255}), (SceneColor{0, 1, 0, 1}));
}

}  // namespace

// Borders, outlines, box shadows and table decorations of real documents.
#include "doc_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn_paint::testing {
namespace {

using skelform_sivotarn::PathElementTag;

// Recorded colours are compared with these exactly, so any alpha other than 1 would fail to match.
constexpr SceneColor EDGE_RED{1, 0, 0, 1};
constexpr SceneColor EDGE_BLUE{0, 0, 1, 1};
constexpr SceneColor EDGE_BLACK{0, 0, 0, 1};

// Counts contours by their MoveTo elements: a side drawn as one contour adds 1, a ring with a hole
// adds 2. std::get throws when the op's shape is not a path, so callers filter by shape or rely on
// the op being one.
std::size_t subpaths(const RecordedOp& op) {
    const auto& path = std::get<ScenePath>(op.shape);
    return std::count_if(path.elements.begin(), path.elements.end(),
                         [](const auto& e) { return e.tag == PathElementTag::MoveTo; });
}

// The fills of one box's border: everything filled with a path after the background.
RecordingSink paint_box(const std::string& box_css) {
    // The tested declarations follow the size in the same rule, so they could override it. The
    // coordinates expected in the tests derive from this 40 x 30 box.
    PaintDoc d(".b { width: 40px; height: 30px; " + box_css + " }");
    d.add({d.el("div", {attr("class", "b")})});
    return d.paint_content();
}

// The subpath count of a fill stands for its number of sides. Dashed and double sides are expected
// as the same single contours as solid ones, while a hidden and a zero-width side drop out,
// leaving 4 - 2 = 2.
TEST(Borders, SidesOfOneColourShareAFillAndFillsFollowColourOrder) {
    struct Case {
        const char* css;
        std::vector<std::pair<SceneColor, std::size_t>> fills;  // colour, number of sides
    };
    const Case cases[] = {
        {"border: 2px solid red", {{EDGE_RED, 4}}},
        // top, right, bottom, left = red, blue, red, blue: blue sorts first.
        {"border: 2px solid; border-color: red blue", {{EDGE_BLUE, 2}, {EDGE_RED, 2}}},
        {"border: 2px solid black", {{EDGE_BLACK, 4}}},
        {"border: 2px dashed red; border-left-style: double", {{EDGE_RED, 4}}},
        {"border: 2px solid red; border-top-style: hidden; border-bottom-width: 0", {{EDGE_RED, 2}}},
        {"border: 2px solid transparent", {}},
    };
    for (const Case& c : cases) {
        const RecordingSink sink = paint_box(c.css);
        std::vector<std::pair<SceneColor, std::size_t>> got;
        // The shape check must come before subpaths(), which throws on a plain rectangle.
        for (const RecordedOp& op : sink.ops)
            if (op.kind == OpKind::Fill && std::holds_alternative<ScenePath>(op.shape))
                got.emplace_back(*op.solid(), subpaths(op));
        // Comparing whole vectors checks the number of fills, their order and their side counts at
        // once; a transparent border must leave the list empty.
        EXPECT_EQ(got, c.fills) << c.css;
    }
}

TEST(Borders, OutlineAutoIsNotPaintedAndAZeroWidthSolidOneStillFills) {
    const RecordingSink automatic = paint_box("outline: 3px auto blue");
    EXPECT_TRUE(fills_of(automatic, EDGE_BLUE).empty());
    const RecordingSink zero = paint_box("outline: 0 solid blue");
    // Stops here when there is no fill, because the next line indexes the first element.
    ASSERT_EQ(fills_of(zero, EDGE_BLUE).size(), 1u);
    EXPECT_EQ(subpaths(*fills_of(zero, EDGE_BLUE)[0]), 2u) << "outer and inner contour of the ring";
    const RecordingSink black = paint_box("outline: 2px solid black");
    EXPECT_EQ(fills_of(black, EDGE_BLACK).size(), 1u) << "an opaque black outline is drawn";
}

TEST(BoxShadows, OutsetShadowsShareOneClipAndTheFirstIsOnTop) {
    const RecordingSink sink =
        paint_box("border-radius: 4px; box-shadow: 1px 2px 3px 4px red, 0 0 0 0 rgba(0, 0, 0, 0), 0 0 5px blue");
    // The second of the three listed shadows has alpha 0, which leaves two.
    ASSERT_EQ(sink.count(OpKind::BoxShadow), 2u) << "the fully transparent shadow is skipped";
    // The pointers refer into sink.ops, which stays unchanged for the rest of the test.
    std::vector<const RecordedOp*> shadows;
    for (const RecordedOp& op : sink.ops)
        if (op.kind == OpKind::BoxShadow) shadows.push_back(&op);
    EXPECT_EQ(shadows[0]->color, EDGE_BLUE) << "drawn last to first";
    EXPECT_EQ(shadows[1]->color, EDGE_RED);
    // The offset (1, 2) travels in the transform, so the rectangle below stays relative to the
    // box: 0 - 4, 0 - 4, 40 + 4, 30 + 4.
    EXPECT_DOUBLE_EQ(shadows[1]->transform.e, 1);
    EXPECT_DOUBLE_EQ(shadows[1]->transform.f, 2);
    EXPECT_EQ(shadows[1]->rect, (SceneRect{-4, -4, 44, 34})) << "grown by the spread";
    EXPECT_DOUBLE_EQ(shadows[1]->std_dev, 3);
    EXPECT_DOUBLE_EQ(shadows[1]->radius, 4);
    EXPECT_EQ(sink.ops.front().kind, OpKind::PushClipLayer) << "one clip layer around both";
    // The order is push, blue, red, pop. A clip for each shadow would put something else at index
    // 3.
    EXPECT_EQ(sink.ops[3].kind, OpKind::PopLayer);
}

TEST(BoxShadows, InsetShadowsAreClippedEvenOddBandsWithoutOutsetLayer) {
    const RecordingSink inset = paint_box("box-shadow: inset 2px 2px 1px 1px red");
    EXPECT_EQ(inset.count(OpKind::BoxShadow), 0u);
    // Guards the indexing below: push the clip, fill the band, pop.
    ASSERT_EQ(inset.ops.size(), 3u);
    EXPECT_EQ(inset.ops[0].kind, OpKind::PushClipLayer);
    EXPECT_EQ(inset.ops[1].rule, FillRule::EvenOdd);
    EXPECT_EQ(subpaths(inset.ops[1]), 2u) << "padding box with the inner rectangle cut out";
    EXPECT_EQ(inset.ops[2].kind, OpKind::PopLayer);

    // 10 + 6 = 16 exceeds half the height, 30 / 2 = 15, so no inner rectangle is left to cut out.
    // In the case above, 1 + 1 = 2 leaves one of 36 x 26.
    const RecordingSink wide = paint_box("box-shadow: inset 0 0 10px 6px red");
    ASSERT_EQ(wide.ops.size(), 3u);
    EXPECT_EQ(subpaths(wide.ops[1]), 1u) << "spread + blur past half the box fills all of it";

    // One inset and one outset shadow: the outset clip bounds reach the inset one too.
    const RecordingSink both = paint_box("box-shadow: 0 0 red, inset 100px 0 red");
    ASSERT_EQ(both.ops.front().kind, OpKind::PushClipLayer);
    double max_x = 0;
    // Takes the rightmost first point over the clip path's elements. The expected 140 is the box's
    // right edge at 40 plus the inset shadow's offset of 100.
    for (const auto& e : std::get<ScenePath>(both.ops.front().shape).elements) max_x = std::max(max_x, e.points[0].x);
    EXPECT_DOUBLE_EQ(max_x, 140);
}

TEST(Tables, RowBandsAndCollapsedLines) {
    PaintDoc d("table { display: table; border-collapse: collapse } tr { display: table-row }"
               "td { display: table-cell; width: 20px; height: 10px; border-top: 2px solid blue }"
               ".r { background: red }");
    auto cell = [&] { return d.el("td"); };
    d.add({d.el("table", {}, {d.el("tr", {attr("class", "r")}, {cell(), cell()}), d.el("tr", {}, {cell(), cell()}),
                              d.el("tr", {attr("class", "r")}, {cell(), cell()})})});
    const RecordingSink sink = d.paint_content();
    const auto rows = fills_of(sink, EDGE_RED);
    // Two fills for four red-row cells show that the background is painted once per row.
    ASSERT_EQ(rows.size(), 2u) << describe(sink);
    const auto& first = std::get<SceneRect>(rows[0]->shape);
    const auto& third = std::get<SceneRect>(rows[1]->shape);
    EXPECT_DOUBLE_EQ(first.x0, 0);
    EXPECT_GT(first.x1, 0);
    EXPECT_GT(third.y0, first.y1) << "the middle row lies between the two bands";
    // Only the top side is visible: it gives the row lines (and the top line itself). The
    // cells' own top borders are paths of their own.
    std::vector<SceneRect> lines;
    // Both kinds of blue fill arrive here; keeping only rectangles separates the table's lines
    // from the cells' border paths.
    for (const RecordedOp* op : fills_of(sink, EDGE_BLUE))
        if (auto* r = std::get_if<SceneRect>(&op->shape)) lines.push_back(*r);
    ASSERT_EQ(lines.size(), 4u) << "three row lines and the top side\n" << describe(sink);
    for (const SceneRect& r : lines) {
        EXPECT_DOUBLE_EQ(r.x0, 0);
        EXPECT_DOUBLE_EQ(r.x1, first.x1) << "horizontal lines only span the table width";
        EXPECT_GE(r.y1 - r.y0, 2) << "at least the top side's width";
    }
}

}  // namespace
}  // namespace quarn_paint::testing

// Which borders and outlines are drawn, border fills by colour and shadow geometry.

#include <quarn_paint/borders.hpp>

#include "path_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quarn_paint;
using frelm::LineStyle;
using quarn_paint_test::winding;
using skelform_sivotarn::PathElementTag;

// Widths are stored as whole sixtieths of a pixel, so 2 px becomes 120; the cast drops any smaller
// fraction.
frelm::BorderSide side(LineStyle style, float width_px, frelm::Color color) {
    return {static_cast<std::int32_t>(width_px * 60), style, color};
}

// Zero alpha alone does not hide a side: red with alpha 0 counts as visible, while the transparent
// colour does not. The table compares only whether a side is drawn, so the double style is not
// checked for how it looks.
TEST(Borders, SideVisibility) {
    struct Case {
        const char* what;
        frelm::BorderSide side;
        bool visible;
    };
    const frelm::Rgba current{0, 0, 255, 255};
    const Case cases[] = {
        {"solid opaque black", side(LineStyle::Solid, 1, frelm::Color::from({0, 0, 0, 255})), true},
        {"transparent", side(LineStyle::Solid, 1, frelm::Color::transparent()), false},
        {"red with no alpha", side(LineStyle::Solid, 1, frelm::Color::from({255, 0, 0, 0})), true},
        {"currentColor", side(LineStyle::Dashed, 2, frelm::Color::current_color()), true},
        {"none", side(LineStyle::None, 1, frelm::Color::from({0, 0, 0, 255})), false},
        {"hidden", side(LineStyle::Hidden, 1, frelm::Color::from({0, 0, 0, 255})), false},
        {"zero width", side(LineStyle::Solid, 0, frelm::Color::from({0, 0, 0, 255})), false},
        {"double draws solid", side(LineStyle::Double, 3, frelm::Color::from({1, 2, 3, 255})), true},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_border_side(c.side, current).has_value(), c.visible) << c.what;
    // The 120 stored units must come back as 2 pixels, and currentColor must turn into the blue
    // passed as the second argument.
    const auto line = visible_border_side(side(LineStyle::Dashed, 2, frelm::Color::current_color()), current);
    EXPECT_EQ(line->width, 2);
    EXPECT_EQ(line->color, (SceneColor{0, 0, 1, 1}));
}

// The steps change one shared style whose width stays 0. As the solid outline is drawn at that
// width, the later refusals come from the style or the colour and not from the width.
TEST(Borders, OutlineVisibility) {
    frelm::ComputedValues style;
    style.outline_color = frelm::Color::from({0, 0, 0, 255});
    style.outline_width = 0;
    style.outline_style = LineStyle::Solid;
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_TRUE(visible_outline(style));  // a zero-width outline still fills its (empty) ring
    EXPECT_EQ(visible_outline(style)->width, 0);
    style.outline_style = LineStyle::Auto;  // the focus ring style is not a solid line
    EXPECT_FALSE(visible_outline(style));
    style.outline_style = LineStyle::Hidden;
    EXPECT_FALSE(visible_outline(style));
    style.outline_style = LineStyle::Dotted;
    style.outline_color = frelm::Color::transparent();
    EXPECT_FALSE(visible_outline(style));
}

TEST(Borders, SidesOfOneColourShareOneFill) {
    const CssBox box = CssBox::make({0, 0, 100, 50}, {4, 4, 4, 4}, {}, 0, {});
    const SceneColor red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // Each side is its own subpath beginning at an inner corner of the border, so the list of
    // MoveTo points shows which sides a fill holds and in what order.
    auto starts = [](const ScenePath& p) {
        std::vector<ScenePoint> out;
        for (const auto& e : p.elements) {
            if (e.tag == PathElementTag::MoveTo) out.push_back(e.points[0]);
        }
        return out;
    };
    const auto one = border_fills(box, {red, red, red, red});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(starts(one[0].path),
              (std::vector<ScenePoint>{{4, 4}, {96, 4}, {96, 46}, {4, 46}}));  // top, right, bottom, left
    EXPECT_NE(winding(one[0].path, {50, 1}), 0);
    // The middle of the box must stay empty even though all four sides share one path.
    EXPECT_EQ(winding(one[0].path, {50, 25}), 0);

    // Red, blue, red, blue: blue sorts first; each fill holds its two sides in order.
    const auto two = border_fills(box, {red, blue, red, blue});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].color, blue);
    // The right side starts at (96, 4) and the left one at (4, 46).
    EXPECT_EQ(starts(two[0].path), (std::vector<ScenePoint>{{96, 4}, {4, 46}}));
    EXPECT_EQ(two[1].color, red);
    EXPECT_EQ(starts(two[1].path), (std::vector<ScenePoint>{{4, 4}, {96, 46}}));

    // Sides that are not drawn are left out.
    const auto partial = border_fills(box, {std::nullopt, blue, std::nullopt, std::nullopt});
    // Missing sides must not produce an empty fill of their own.
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(starts(partial[0].path).size(), 1u);
}

TEST(Borders, InsetShadowIsABandInsideThePaddingBox) {
    const CssBox box = CssBox::make({0, 0, 100, 60}, {2, 2, 2, 2}, {}, 0, {});
    frelm::BoxShadow shadow;
    shadow.inset = true;
    shadow.spread = 5;
    shadow.blur = 3;
    shadow.offset_x = 2;
    const ScenePath band = inset_shadow_path(box, shadow, 1);
    // Even-odd: the band between the padding box and the inner rectangle.
    auto inside = [&](ScenePoint p) { return winding(band, p) % 2 != 0; };
    // The padding box runs from (2, 2) to (98, 58), so this point and the next lie 3 pixels in
    // from an edge, less than the spread of 5.
    EXPECT_TRUE(inside({5, 30}));
    EXPECT_TRUE(inside({50, 5}));
    EXPECT_FALSE(inside({50, 30}));
    EXPECT_FALSE(inside({1, 30}));  // the border
    // Spread and blur past half the padding box: the whole padding box.
    shadow.spread = 40;
    const ScenePath full = inset_shadow_path(box, shadow, 1);
    // 40 + 3 is more than half of the 56-pixel padding height, so no inner rectangle is left and
    // the path has no second contour.
    EXPECT_EQ(full.elements.size(), box.padding_box_path().elements.size());
}

TEST(Borders, OutsetShadowBoundsHoldEveryShadow) {
    const CssBox box = CssBox::make({0, 0, 100, 50}, {}, {}, 0, {});
    frelm::BoxShadow outset;
    outset.offset_x = 10;
    outset.blur = 2;
    frelm::BoxShadow inset;
    inset.inset = true;
    inset.offset_y = -20;
    // At scale 2 the offsets become 20 and -40. The other 10 on the right and bottom comes from
    // the blur, two and a half times its scaled size of 4. The top edge of -40 comes from the
    // inset shadow, so that entry counts too.
    const SceneRect r = outset_shadow_bounds(box, {outset, inset}, 2);
    EXPECT_EQ(r, (SceneRect{0, -40, 100 + 10 + 20, 50 + 10}));  // grown from (0, 0, 0, 0)
}

}  // namespace

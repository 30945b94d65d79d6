// An element's box and transform from computed style and layout sizes.

#include <quarn_paint/element_box.hpp>

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace quarn_paint;
using frelm::LengthPercentage;

TEST(ElementBox, SizesRadiiAndOutlineAreScaled) {
    frelm::ComputedValues style;
    const frelm::CornerRadius half{LengthPercentage::percent(0.5f), LengthPercentage::percent(0.5f)};
    style.border_top_left_radius = style.border_top_right_radius = half;
    style.border_bottom_right_radius = style.border_bottom_left_radius = half;
    style.outline_width = 2 * frelm::APP_UNITS_PER_PX;
    ElementLayout l;
    l.width = 100;
    l.height = 50;
    l.border_left = 1;
    l.padding_top = 3;
    const CssBox box = element_css_box(style, l, 2);
    EXPECT_EQ(box.border_box, (SceneRect{0, 0, 200, 100}));
    EXPECT_EQ(box.padding_box.x0, 2);
    EXPECT_EQ(box.content_box.y0, 6);
    EXPECT_EQ(box.outline_width, 4);
    // 50% of 100 x 50 is (50, 25) CSS pixels at every corner: nothing overlaps.
    for (const Radii& r : box.radii) {
        EXPECT_EQ(r.x, 100);
        EXPECT_EQ(r.y, 50);
    }
}

TEST(ElementBox, TransformIsMovedToTheElement) {
    frelm::ComputedValues style;
    ElementLayout l;
    l.width = 40;
    l.height = 20;
    EXPECT_EQ(element_transform(style, l, 10, 20, 1.5), (SceneTransform{1, 0, 0, 1, 15, 30}));

    // rotate(90deg) about the centre (default origin) of a 40 x 20 box at scale 1.
    style.rotate_none = false;
    style.rotate_angle_deg = 90;
    const SceneTransform t = element_transform(style, l, 100, 0, 1);
    EXPECT_NEAR(t.a, 0, 1e-6);
    EXPECT_NEAR(t.b, 1, 1e-6);
    EXPECT_NEAR(t.c, -1, 1e-6);
    EXPECT_NEAR(t.d, 0, 1e-6);
    // The box's centre (20, 10) stays where it is, moved to the element's place.
    EXPECT_NEAR(t.a * 20 + t.c * 10 + t.e, 120, 1e-4);
    EXPECT_NEAR(t.b * 20 + t.d * 10 + t.f, 10, 1e-4);
}

}  // namespace

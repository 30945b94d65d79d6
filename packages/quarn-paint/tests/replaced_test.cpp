// object-fit, object-position and the placement of replaced content.

#include <quarn_paint/replaced.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quarn_paint;
using frelm::ObjectFit;

TEST(Replaced, ObjectFitTable) {
    struct Case {
        float bw, bh;
        std::optional<FitSize> natural;
        ObjectFit fit;
        FitSize want;
    };
    const FitSize square{100, 100};
    // With a 100x100 natural size in a 200x100 box the side ratios are 2 and 1: Contain takes the
    // smaller and stays 100x100, Cover the larger and gives 200x200. ScaleDown never enlarges, so
    // only the 50x50 box shrinks it. Without a natural size the box itself is the answer, even for
    // None.
    const Case cases[] = {
        {200, 100, square, ObjectFit::Contain, {100, 100}},
        {200, 100, square, ObjectFit::Cover, {200, 200}},
        {200, 100, square, ObjectFit::Fill, {200, 100}},
        {200, 100, square, ObjectFit::None, {100, 100}},
        {200, 100, square, ObjectFit::ScaleDown, {100, 100}},
        {50, 50, square, ObjectFit::ScaleDown, {50, 50}},
        {50, 50, square, ObjectFit::None, {100, 100}},
        {200, 100, std::nullopt, ObjectFit::Contain, {200, 100}},
        {200, 100, std::nullopt, ObjectFit::None, {200, 100}},
        {0, 100, square, ObjectFit::Cover, {100, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(object_fit_size(c.bw, c.bh, c.natural, c.fit), c.want)
            << c.bw << "x" << c.bh << " fit " << static_cast<int>(c.fit);
    }
}

TEST(Replaced, ObjectPositionAndPlacement) {
    const auto half = frelm::LengthPercentage::percent(0.5f);
    EXPECT_EQ(object_position_offset(half, 200, 100, 1), 50);
    // A percentage applies to the free space, (400 - 200) * 0.5 = 100, and the scale of 2 leaves
    // it alone; a px length is multiplied by it, 7 * 2 = 14.
    EXPECT_EQ(object_position_offset(half, 400, 200, 2), 100);
    EXPECT_EQ(object_position_offset(frelm::LengthPercentage::px(7), 400, 200, 2), 14);
    EXPECT_EQ(content_pixels(99.9), 99);
    EXPECT_EQ(content_pixels(-3), 0);
    EXPECT_EQ(content_pixels(1e20), 4294967295.0f);

    // Under a rotation the content offset turns with the element.
    const SceneTransform rotate{0, 1, -1, 0, 100, 0};
    // The offset goes through the rotation first: x = 100 - 20 = 80, y = 10. The factors 2 and 3
    // then stretch the x and y columns.
    const SceneTransform t = place_content(rotate, 10, 20, 2, 3);
    EXPECT_EQ(t, (SceneTransform{0, 2, -3, 0, 100 - 20, 10}));
}

}  // namespace

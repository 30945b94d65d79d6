// Background tile sizes, positions, repetition and the drawing plans built on them.

#include <quarn_paint/background.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quarn_paint;
using frelm::BackgroundLayer;
using frelm::BackgroundSize;
using frelm::LengthPercentage;
using frelm::LengthPercentageAuto;
using Repeat = frelm::BackgroundRepeatKeyword;

LengthPercentageAuto px(float v) { return LengthPercentageAuto::px(v); }
LengthPercentageAuto pct(float f) { return {false, LengthPercentage::percent(f)}; }
const LengthPercentageAuto AUTO = LengthPercentageAuto::automatic();

BackgroundLayer sized(LengthPercentageAuto w, LengthPercentageAuto h) {
    BackgroundLayer l;
    l.size = {BackgroundSize::Kind::Explicit, w, h};
    return l;
}

TEST(Background, SizeForEveryKind) {
    struct Case {
        const char* what;
        BackgroundSize size;
        std::optional<Size2> natural;
        Size2 want;
    };
    const Size2 image{100, 100}, wide{40, 20};
    const Case cases[] = {
        {"contain", {BackgroundSize::Kind::Contain, AUTO, AUTO}, image, {100, 100}},
        {"cover", {BackgroundSize::Kind::Cover, AUTO, AUTO}, image, {200, 200}},
        {"cover without a natural size", {BackgroundSize::Kind::Cover, AUTO, AUTO}, std::nullopt, {200, 100}},
        {"auto auto with a natural size", {BackgroundSize::Kind::Explicit, AUTO, AUTO}, wide, {40, 20}},
        {"auto auto without", {BackgroundSize::Kind::Explicit, AUTO, AUTO}, std::nullopt, {200, 100}},
        {"auto width keeps the ratio", {BackgroundSize::Kind::Explicit, AUTO, px(50)}, wide, {100, 50}},
        {"auto width without a natural size", {BackgroundSize::Kind::Explicit, AUTO, px(50)}, std::nullopt, {200, 50}},
        {"auto height keeps the ratio", {BackgroundSize::Kind::Explicit, px(80), AUTO}, wide, {80, 40}},
        {"auto height without", {BackgroundSize::Kind::Explicit, px(80), AUTO}, std::nullopt, {80, 100}},
        {"percentages of the area", {BackgroundSize::Kind::Explicit, pct(0.5f), pct(0.25f)}, wide, {100, 25}},
    };
    for (const Case& c : cases) {
        BackgroundLayer l;
        l.size = c.size;
        EXPECT_EQ(background_size(l, 200, 100, c.natural), c.want) << c.what;
    }
}

TEST(Background, PositionIsTakenOfTheFreeSpace) {
    BackgroundLayer l = sized(px(100), px(20));
    l.position_x = LengthPercentage::percent(1);
    l.position_y = LengthPercentage::percent(0.5f);
    const BackgroundTile t = background_tile(l, 100, 100, std::nullopt);
    EXPECT_EQ(t.x, 0);  // 100% of no free space
    EXPECT_EQ(t.y, 40);
}

TEST(Background, RoundFitsWholeTiles) {
    struct Case {
        float tile;
        double want;
    };
    for (const Case& c : {Case{30, 100.0 / 3}, Case{300, 100}, Case{40, 100.0 / 3} /* 2.5 rounds up */, Case{29, 100.0 / 3}}) {
        BackgroundLayer l = sized(px(c.tile), px(c.tile));
        l.repeat_x = Repeat::Round;
        const BackgroundTile t = background_tile(l, 100, 100, std::nullopt);
        EXPECT_NEAR(t.width, c.want, 1e-9) << c.tile;
        EXPECT_EQ(t.height, c.tile) << c.tile;  // repeat-y untouched
    }
}

TEST(Background, SpaceSpreadsWholeTiles) {
    EXPECT_EQ(space_spacing(100, 30), (Spacing{3, 35}));
    EXPECT_EQ(space_spacing(50, 30), (Spacing{1, 30}));
    EXPECT_EQ(space_spacing(60, 30), (Spacing{2, 30}));
    EXPECT_EQ(space_spacing(-10, 30), (Spacing{1, 30}));
    EXPECT_EQ(space_spacing(1e12, 1e-3).count, 4294967295u);
}

TEST(Background, FirstTileStartsBeforeTheArea) {
    EXPECT_EQ(first_tile_offset(10, 30), 20);
    EXPECT_EQ(first_tile_offset(-10, 30), 10);
    EXPECT_EQ(first_tile_offset(0, 30), 0);
    EXPECT_EQ(first_tile_offset(60, 30), 0);
}

TEST(Background, GradientTilesCoverTheClipBoxAlignedToTheTile) {
    // A 120 x 120 border box with 10-pixel borders, 30 x 30 tiles at the padding box's
    // corner: tiles cover the border box from -20 on, one starting at 10.
    const CssBox box = CssBox::make({0, 0, 120, 120}, {10, 10, 10, 10}, {5, 5, 5, 5}, 0, {});
    BackgroundLayer l = sized(px(30), px(30));
    GradientTiles t = plan_gradient_tiles(l, box, 1);
    EXPECT_EQ(t.nx, 5u);
    EXPECT_EQ(t.start_x, -20);
    EXPECT_EQ(t.step_x, 30);
    EXPECT_EQ(t.tile_width, 30);
    EXPECT_TRUE(t.drawn());
    // Clipped to the padding box: the area is the origin box itself.
    l.clip = frelm::BoxArea::PaddingBox;
    t = plan_gradient_tiles(l, box, 1);
    EXPECT_EQ(t.start_x, 10);
    EXPECT_EQ(t.nx, 4u);  // 100 / 30 rounded up
    // Content origin inside a padding clip: aligned 5 pixels in.
    l.origin = frelm::BoxArea::ContentBox;
    t = plan_gradient_tiles(l, box, 1);
    EXPECT_EQ(t.start_x, 10 - 25);
    // Space and no-repeat on one axis each, at scale 2.
    BackgroundLayer s = sized(px(15), px(10));
    s.repeat_x = Repeat::Space;
    s.repeat_y = Repeat::NoRepeat;
    s.position_y = LengthPercentage::px(3);
    s.clip = frelm::BoxArea::PaddingBox;
    t = plan_gradient_tiles(s, CssBox::make({0, 0, 100, 100}, {}, {}, 0, {}), 2);
    EXPECT_EQ(t.nx, 3u);
    EXPECT_EQ(t.step_x, 35);
    EXPECT_EQ(t.start_x, 0);
    EXPECT_EQ(t.ny, 1u);
    EXPECT_EQ(t.start_y, 6);
}

TEST(Background, DefaultGradientLayerIsOneTile) {
    const GradientTiles t = plan_gradient_tiles(BackgroundLayer{}, CssBox::make({0, 0, 100, 100}, {}, {}, 0, {}), 1);
    EXPECT_EQ(t.nx, 1u);
    EXPECT_EQ(t.ny, 1u);
    EXPECT_EQ(t.start_x, 0);
    EXPECT_EQ(t.start_y, 0);
    EXPECT_EQ(t.tile_width, 100);
    EXPECT_EQ(t.tile_height, 100);
}

TEST(Background, TooManyGradientTilesDrawNothing) {
    // 600 x 400 one-pixel tiles.
    GradientTiles t = plan_gradient_tiles(sized(px(1), px(1)), CssBox::make({0, 0, 600, 400}, {}, {}, 0, {}), 1);
    EXPECT_EQ(t.nx * t.ny, 240000u);
    EXPECT_FALSE(t.drawn());
    // 20 x 25 = 500 tiles still draw.
    t = plan_gradient_tiles(sized(px(5), px(4)), CssBox::make({0, 0, 100, 100}, {}, {}, 0, {}), 1);
    EXPECT_EQ(static_cast<std::uint64_t>(t.nx) * t.ny, 500u);
    EXPECT_TRUE(t.drawn());
    // A count whose 32-bit product wraps to 0 is still far too many.
    t = plan_gradient_tiles(sized(px(1.0f / 1024), px(1.0f / 1024)), CssBox::make({0, 0, 64, 64}, {}, {}, 0, {}), 1);
    EXPECT_EQ(t.nx, 65536u);
    EXPECT_FALSE(t.drawn());
}

TEST(Background, RasterLayerTilesOverItsOriginBox) {
    // border-box clip, padding-box origin: the image repeats over the padding box only.
    const CssBox box = CssBox::make({0, 0, 120, 120}, {10, 10, 10, 10}, {}, 0, {});
    RasterPlan p = plan_raster_background(BackgroundLayer{}, box, 1, 10, 10);
    EXPECT_EQ(p.scale_x, 1);
    EXPECT_EQ(p.x.offset, 10);
    EXPECT_EQ(p.x.shape, 100);
    EXPECT_FALSE(p.x.space);
    // Twice the size at scale 2, positioned 5 CSS pixels in: the image space is scaled
    // by 4 and the first tile starts 30 device pixels before the padding box.
    BackgroundLayer l = sized(px(20), px(20));
    l.position_x = LengthPercentage::px(5);
    p = plan_raster_background(l, CssBox::make({0, 0, 240, 240}, {20, 20, 20, 20}, {}, 0, {}), 2, 10, 10);
    EXPECT_EQ(p.scale_x, 4);
    EXPECT_EQ(p.x.offset, 20 - 30);
    EXPECT_EQ(p.x.shape, (200 + 30) / 4.0);
    // No repeat: one image at its position; space: whole tiles at their steps.
    l.repeat_x = Repeat::NoRepeat;
    l.repeat_y = Repeat::Space;
    p = plan_raster_background(l, CssBox::make({0, 0, 100, 100}, {}, {}, 0, {}), 1, 10, 10);
    EXPECT_EQ(p.x.offset, 5);
    EXPECT_EQ(p.x.shape, 10);
    EXPECT_TRUE(p.y.space);
    EXPECT_EQ(p.y.count, 5u);
    EXPECT_EQ(p.y.step, 20);
    EXPECT_EQ(p.y.shape, 10);
}

TEST(Background, SvgLayerIsPlacedThroughTheElementTransform) {
    // A 50 x 50 SVG in a box with 10-pixel borders, drawn at scale 2 under a rotation
    // by 90 degrees: the padding box's corner goes through the rotation too.
    const CssBox box = CssBox::make({0, 0, 120, 120}, {10, 10, 10, 10}, {}, 0, {});
    const SceneTransform rotate{0, 1, -1, 0, 500, 0};
    BackgroundLayer l = sized(px(25), px(25));
    l.repeat_x = l.repeat_y = Repeat::NoRepeat;
    const SceneTransform t = svg_background_placement(l, box, 2, rotate, 50, 50);
    // The SVG's origin lands where the element's (10, 10) does.
    EXPECT_DOUBLE_EQ(t.e, 500 - 10);
    EXPECT_DOUBLE_EQ(t.f, 10);
    // Its x axis is the rotated one, scaled by 25 / 50 * 2.
    EXPECT_DOUBLE_EQ(t.a, 0);
    EXPECT_DOUBLE_EQ(t.b, 1);
}

TEST(Background, ClipPathsFollowTheBoxes) {
    const CssBox box = CssBox::make({0, 0, 100, 100}, {10, 10, 10, 10}, {5, 5, 5, 5}, 0, {});
    EXPECT_EQ(background_clip_path(box, frelm::BoxArea::ContentBox).elements[0].points[0], (ScenePoint{15, 15}));
    EXPECT_EQ(background_clip_path(box, frelm::BoxArea::PaddingBox).elements[0].points[0], (ScenePoint{10, 10}));
    EXPECT_EQ(background_clip_path(box, frelm::BoxArea::BorderBox).elements[0].points[0], (ScenePoint{0, 0}));
    EXPECT_FALSE(gradient_over_rounded_box(box));
    EXPECT_TRUE(gradient_over_rounded_box(CssBox::make({0, 0, 100, 100}, {}, {}, 0, {{{0, 0}, {0, 0}, {3, 0}, {0, 0}}})));
}

}  // namespace

// Scenes drawn through SivoWindowRenderer into a real X window (Xvfb + Mesa) and
// read back. Anti-aliasing is off, so pixel centres decide coverage exactly.

#include <skelform_sivotarn/window_renderer.hpp>

#include <trovane_test/display.hpp>
#include <trovane_test/scene_capture.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <string>

namespace {

using namespace skelform_sivotarn;

// Draws a set of small named scenes and checks single pixels of the result against colours worked
// out by hand. scenes() maps a name to a drawing callback, captures() renders the whole map on
// first use and keeps it, and each test picks its picture by name through CAPTURE. The names in
// the map and in the tests must therefore match. Pixel (x, y) is judged at its centre (x + 0.5, y
// + 0.5), which is why the probes on either side of an edge differ by a whole pixel.
constexpr int W = 128;
constexpr int H = 96;

using trovane_test::Capture;
using trovane_test::Scene;

// A file that cannot be opened yields an empty vector rather than an error, so a wrong font path
// shows up later as missing ink.
std::shared_ptr<const std::vector<std::uint8_t>> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

// Returns 0, FreeType's missing-glyph index, when the library or the face fails to load, and also
// when the font has no mapping for the character.
std::uint32_t glyph_index(const std::vector<std::uint8_t>& bytes, char32_t c) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::uint32_t id = 0;
    if (FT_Init_FreeType(&lib) == 0) {
        // FreeType reads the memory face from the caller's buffer without copying it, so bytes
        // must stay alive until FT_Done_Face.
        if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
            id = FT_Get_Char_Index(face, c);
            // The face is released before the library that owns it, and only on the branch where
            // it was opened.
            FT_Done_Face(face);
        }
        FT_Done_FreeType(lib);
    }
    return id;
}

// Visits the five points in steps of 144 degrees from the top, so the outline crosses itself and
// winds twice round the middle. For centre (48, 48) and radius 40 the points run (48, 8), about
// (71.5, 80.4), then about (10, 35.6).
ScenePath star_path(double cx, double cy, double r) {
    ScenePath p;
    for (int i = 0; i < 5; ++i) {
        const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;  // every second point
        const ScenePoint pt{cx + r * std::cos(a), cy + r * std::sin(a)};
        p.elements.push_back(i == 0 ? PathElement::move_to(pt) : PathElement::line_to(pt));
    }
    p.elements.push_back(PathElement::close_path());
    return p;
}

// A 32-sided polygon stands in for the circle. Reversing negates the angle, which keeps the same
// corners but walks them the other way, and that direction is what the non-zero rule looks at.
ScenePath polygon_circle(double cx, double cy, double r, bool reverse) {
    ScenePath p;
    const int n = 32;
    for (int i = 0; i < n; ++i) {
        const double a = (reverse ? -1 : 1) * 2 * std::numbers::pi * i / n;
        const ScenePoint pt{cx + r * std::cos(a), cy + r * std::sin(a)};
        p.elements.push_back(i == 0 ? PathElement::move_to(pt) : PathElement::line_to(pt));
    }
    p.elements.push_back(PathElement::close_path());
    return p;
}

// Takes two opposite corners, not a corner and a size, and walks them in one fixed direction, so
// two of these rectangles in one path wind the same way.
ScenePath rect_path(double x0, double y0, double x1, double y1) {
    ScenePath p;
    p.elements = {PathElement::move_to({x0, y0}), PathElement::line_to({x1, y0}), PathElement::line_to({x1, y1}),
                  PathElement::line_to({x0, y1}), PathElement::close_path()};
    return p;
}

// The appended elements start with their own move_to, so they form a second subpath of the same
// path instead of continuing the first.
void append(ScenePath& to, const ScenePath& more) {
    to.elements.insert(to.elements.end(), more.elements.begin(), more.elements.end());
}

const SceneColor RED{1, 0, 0, 1};
const SceneColor GREEN{0, 1, 0, 1};
const SceneColor BLUE{0, 0, 1, 1};
const SceneColor WHITE{1, 1, 1, 1};

// Each entry is drawn as a picture of its own. Probe coordinates in the tests below are derived
// from the numbers here, so the two have to change together.
std::map<std::string, Scene> scenes() {
    std::map<std::string, Scene> s;
    s["star"] = [](ScenePainter& p) {
        p.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, star_path(48, 48, 40));
    };
    s["rings"] = [](ScenePainter& p) {
        // Non-zero with the inner circle running against the outer one: a ring.
        ScenePath a = polygon_circle(20, 24, 16, false);
        append(a, polygon_circle(20, 24, 8, true));
        p.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, a);
        // Non-zero with both running the same way: a full disc.
        ScenePath b = polygon_circle(60, 24, 16, false);
        append(b, polygon_circle(60, 24, 8, false));
        p.fill(FillRule::NonZero, {}, SceneBrush{GREEN}, std::nullopt, b);
        // Even-odd: a ring whichever way the inner circle runs.
        ScenePath c = polygon_circle(100, 24, 16, false);
        append(c, polygon_circle(100, 24, 8, false));
        p.fill(FillRule::EvenOdd, {}, SceneBrush{BLUE}, std::nullopt, c);
        // An even-odd band between two rectangles running the same way, as inset
        // shadows are drawn.
        ScenePath band = rect_path(10, 50, 118, 90);
        append(band, rect_path(20, 60, 108, 80));
        p.fill(FillRule::EvenOdd, {}, SceneBrush{WHITE}, std::nullopt, band);
    };
    s["concave"] = [](ScenePainter& p) {
        // A "U": two arms joined at the bottom.
        ScenePath u;
        const ScenePoint pts[] = {{10, 10}, {30, 10}, {30, 60}, {70, 60}, {70, 10}, {90, 10}, {90, 80}, {10, 80}};
        for (std::size_t i = 0; i < std::size(pts); ++i) {
            u.elements.push_back(i == 0 ? PathElement::move_to(pts[i]) : PathElement::line_to(pts[i]));
        }
        u.elements.push_back(PathElement::close_path());
        p.fill(FillRule::NonZero, {}, SceneBrush{GREEN}, std::nullopt, u);
    };
    s["convex"] = [](ScenePainter& p) {
        p.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneRect{10, 10, 30, 30});
        // The translation moves the square to x 50 to 70, leaving black between it and the red
        // one.
        p.fill(FillRule::NonZero, SceneTransform::translate(40, 0), SceneBrush{BLUE}, std::nullopt,
               SceneRect{10, 10, 30, 30});
        // Drawn after both squares, so it blends over red in x 20 to 30, over black in the gap,
        // and over blue in x 50 to 60. Moving it earlier would change the blended colours.
        p.fill(FillRule::NonZero, {}, SceneBrush{SceneColor{0, 1, 0, 0.5f}}, std::nullopt, SceneRect{20, 20, 60, 40});
        p.fill(FillRule::NonZero, {}, SceneBrush{WHITE}, std::nullopt, SceneCircle{{100, 70}, 15});
    };
    s["stroke"] = [](ScenePainter& p) {
        StrokeStyle style;
        style.width = 4;
        // Four units wide and centred on y = 50, so it covers y 48 to 52, which is pixel rows 48
        // to 51.
        p.stroke(style, {}, SceneBrush{WHITE}, std::nullopt, SceneLine{{10, 50}, {100, 50}});
        style.width = 2;
        p.stroke(style, {}, SceneBrush{RED}, std::nullopt, SceneRect{20, 10, 60, 30});
    };
    s["gradient"] = [](ScenePainter& p) {
        SceneGradient g;
        g.kind = LinearGradient{{0, 0}, {100, 0}};
        g.stops = {{0, RED}, {1, BLUE}};
        p.fill(FillRule::NonZero, {}, SceneBrush{g}, std::nullopt, SceneRect{0, 0, 100, 40});
    };
    s["image"] = [](ScenePainter& p) {
        SceneImageBrush brush;
        // Four RGBA texels in row order: red and green on top, blue and white below.
        brush.image.data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
            255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
        brush.image.id = 1;
        brush.image.width = brush.image.height = 2;
        // The shape is given in image units and scaled by 20, so each texel becomes a 20 by 20
        // pixel block and the picture ends at 40.
        p.fill(FillRule::NonZero, SceneTransform::scale(20), SceneBrush{brush}, std::nullopt, SceneRect{0, 0, 2, 2});
    };
    s["shadow"] = [](ScenePainter& p) {
        p.draw_box_shadow({}, SceneRect{30, 30, 70, 70}, RED, 0, 4);
    };
    s["glyphs"] = [](ScenePainter& p) {
        // Held in a static so that the file is read once. The blob id 1 differs from the colour
        // font's 2, because the painter's font cache is keyed by blob id and face index, not by
        // the bytes.
        static const SceneFont outfit{{file_bytes(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf"), 1}, 0};
        static const std::uint32_t h = glyph_index(*outfit.data.data, U'H');
        // The translation puts the baseline at y = 60 and the first origin at x = 10. The second
        // glyph starts at 10 + 40.25 = 50.25, off the pixel grid.
        p.draw_glyphs(outfit, 48, false, {}, FillRule::NonZero, SceneBrush{WHITE}, 1, SceneTransform::translate(10, 60),
                      std::nullopt, {{h, 0, 0}, {h, 40.25f, 0}});
    };
    s["colour_glyph"] = [](ScenePainter& p) {
        static const SceneFont colour{{file_bytes(std::string(SIVO_TEST_FONT_DIR) + "/colour.ttf"), 2}, 0};
        // The brush is white, so any red or blue in the picture must come from the glyph's own
        // layers.
        p.draw_glyphs(colour, 40, false, {}, FillRule::NonZero, SceneBrush{WHITE}, 1, {}, std::nullopt, {{2, 10, 50}});
    };
    s["layers"] = [](ScenePainter& p) {
        p.push_clip_layer({}, SceneRect{0, 0, 50, 50});
        // Asks for the whole canvas, so the clip alone decides where the green stops.
        p.fill(FillRule::NonZero, {}, SceneBrush{GREEN}, std::nullopt, SceneRect{0, 0, W, H});
        p.pop_layer();
        // Both the alpha and the clip belong to this layer. The red fill starts at x = 0 but may
        // only appear from x = 60, at half strength.
        p.push_layer({}, 0.5f, {}, SceneRect{60, 0, 128, 96});
        p.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneRect{0, 60, W, H});
        p.pop_layer();
    };
    return s;
}

// Every scene drawn once, with the stencil read back too.
const std::map<std::string, Capture>& captures() {
    // A function-local static, so the scenes are drawn at the first call and later tests in the
    // same run share the pictures.
    static const std::map<std::string, Capture> result =
        trovane_test::capture_scenes("sivo pixel test", W, H, scenes(), /*with_stencil=*/true);
    return result;
}

// Declares c in the calling test, so it is used once per test body and not as the single statement
// of an if. The display check comes first because captures() draws, and the name is checked before
// at(), which would throw for an unknown one.
#define CAPTURE(name)                                              \
    TROVANE_REQUIRE_DISPLAY();                                     \
    ASSERT_TRUE(captures().contains(name)) << "scene not drawn";    \
    const Capture& c = captures().at(name)

using trovane_test::Px;
const Px BLACK_PX{0, 0, 0, 255};

TEST(Pixels, NonZeroStarFillsItsCentreOnce) {
    CAPTURE("star");
    // The centre has a winding number of 2. Non-zero paints it, where even-odd would leave a hole.
    EXPECT_EQ(c.at(48, 48), (Px{255, 0, 0, 255}));  // wound twice, filled once
    EXPECT_EQ(c.at(48, 12), (Px{255, 0, 0, 255}));  // top point
    EXPECT_EQ(c.at(20, 20), BLACK_PX);              // between two points
    EXPECT_EQ(c.at(48, 76), BLACK_PX);              // the notch between the lower points
    EXPECT_EQ(c.at(22, 60), BLACK_PX);              // the notch at the lower left
    EXPECT_EQ(c.at(120, 90), BLACK_PX);
}

TEST(Pixels, FillRulesCutHolesInRings) {
    CAPTURE("rings");
    const Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(c.at(20, 24), BLACK_PX);  // non-zero, inner circle reversed: a hole
    // The centre (8.5, 24.5) lies 11.5 from the circle's middle, between the inner radius 8 and
    // the outer 16. The probes at x = 48 and x = 88 have the same distance from their own circles.
    EXPECT_EQ(c.at(8, 24), red);
    EXPECT_EQ(c.at(20, 36), red);
    EXPECT_EQ(c.at(60, 24), green);     // non-zero, same direction: filled
    EXPECT_EQ(c.at(48, 24), green);
    EXPECT_EQ(c.at(100, 24), BLACK_PX); // even-odd: a hole
    EXPECT_EQ(c.at(88, 24), blue);
    EXPECT_EQ(c.at(64, 70), BLACK_PX);  // the band's inside
    // The band is 10 pixels wide on each side: x 10 to 20 here, y 50 to 60 and the lower right
    // corner in the next two checks.
    EXPECT_EQ(c.at(15, 70), white);
    EXPECT_EQ(c.at(64, 55), white);
    EXPECT_EQ(c.at(112, 85), white);
}

TEST(Pixels, ConcavePolygonLeavesItsNotchEmpty) {
    CAPTURE("concave");
    EXPECT_EQ(c.at(20, 20), (Px{0, 255, 0, 255}));
    EXPECT_EQ(c.at(80, 20), (Px{0, 255, 0, 255}));
    EXPECT_EQ(c.at(50, 70), (Px{0, 255, 0, 255}));
    // The arms cover x 10 to 30 and 70 to 90, and the base starts at y = 60. A fill of the convex
    // outline would paint this pixel.
    EXPECT_EQ(c.at(50, 30), BLACK_PX);  // inside the notch
    EXPECT_EQ(c.at(95, 50), BLACK_PX);
}

TEST(Pixels, ConvexFillsHaveExactEdges) {
    CAPTURE("convex");
    EXPECT_EQ(c.at(10, 10), (Px{255, 0, 0, 255}));
    // Column 29 has its centre at 29.5, inside the right edge at 30. Row 30 below has its centre
    // at 30.5 and is already outside.
    EXPECT_EQ(c.at(29, 15), (Px{255, 0, 0, 255}));
    EXPECT_EQ(c.at(9, 10), BLACK_PX);
    EXPECT_EQ(c.at(15, 30), BLACK_PX);
    EXPECT_EQ(c.at(55, 15), (Px{0, 0, 255, 255}));
    // Half-transparent green over red and over black.
    const Px over_red = c.at(25, 25);
    // Half of full red stays and half of full green is added, about 128 each. The tolerance of 2
    // leaves room for rounding in the blend.
    EXPECT_NEAR(over_red[0], 128, 2);
    EXPECT_NEAR(over_red[1], 128, 2);
    const Px over_black = c.at(35, 35);
    EXPECT_EQ(over_black[0], 0);
    EXPECT_NEAR(over_black[1], 128, 2);
    EXPECT_EQ(c.at(100, 70), (Px{255, 255, 255, 255}));
    // The circle's top is at y = 55. Row 54 has its centre 15.5 above the middle, outside the
    // radius of 15, and row 56 has it 13.5 above, inside.
    EXPECT_EQ(c.at(100, 54), BLACK_PX);
    EXPECT_EQ(c.at(100, 56), (Px{255, 255, 255, 255}));
}

TEST(Pixels, StrokesCoverTheirWidthWithButtEnds) {
    CAPTURE("stroke");
    for (int y : {48, 49, 50, 51}) EXPECT_EQ(c.at(50, y), (Px{255, 255, 255, 255})) << y;
    EXPECT_EQ(c.at(50, 47), BLACK_PX);
    EXPECT_EQ(c.at(50, 52), BLACK_PX);
    // Butt ends stop exactly at x = 10 and x = 100, so columns 10 to 99 are lit. A square or round
    // cap would reach into column 9.
    EXPECT_EQ(c.at(10, 50), (Px{255, 255, 255, 255}));
    EXPECT_EQ(c.at(9, 50), BLACK_PX);
    EXPECT_EQ(c.at(100, 50), BLACK_PX);
    // The outline is 2 wide and centred on x = 20, so it covers 19 to 21.
    EXPECT_EQ(c.at(20, 20), (Px{255, 0, 0, 255}));  // rectangle outline
    EXPECT_EQ(c.at(40, 20), BLACK_PX);              // its inside stays empty
}

TEST(Pixels, LinearGradientRunsFromFirstToLastStop) {
    CAPTURE("gradient");
    // Column 1 is sampled at 1.5 of 100, which leaves about 251 red and 4 blue. Column 50 is
    // sampled at 50.5, so the two channels differ by about 3, within the tolerance of 6.
    const Px left = c.at(1, 20), mid = c.at(50, 20), right = c.at(98, 20);
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[2], 15);
    EXPECT_GT(right[2], 240);
    EXPECT_LT(right[0], 15);
    EXPECT_NEAR(mid[0], mid[2], 6);
    EXPECT_EQ(c.at(110, 20), BLACK_PX);
}

TEST(Pixels, ImageFillsItsRectangle) {
    CAPTURE("image");
    EXPECT_EQ(c.at(5, 5), (Px{255, 0, 0, 255}));
    // The probes stay well away from the seams at 20, where neighbouring texels could be mixed.
    EXPECT_EQ(c.at(34, 5), (Px{0, 255, 0, 255}));
    EXPECT_EQ(c.at(5, 34), (Px{0, 0, 255, 255}));
    EXPECT_EQ(c.at(34, 34), (Px{255, 255, 255, 255}));
    EXPECT_EQ(c.at(41, 5), BLACK_PX);
}

TEST(Pixels, BoxShadowFadesOutsideTheRectangle) {
    CAPTURE("shadow");
    EXPECT_EQ(c.at(50, 50), (Px{255, 0, 0, 255}));
    const Px edge = c.at(30, 50);
    // On the rectangle's edge the shadow is about half strength, so a wide range is accepted
    // instead of one exact value.
    EXPECT_GT(edge[0], 60);
    EXPECT_LT(edge[0], 200);
    // The shadow is drawn out to three sigma, 12 pixels for a sigma of 4, so it ends at x = 18 and
    // this column stays black.
    EXPECT_EQ(c.at(15, 50), BLACK_PX);
    EXPECT_EQ(c.at(5, 5), BLACK_PX);
}

TEST(Pixels, OutfitGlyphRunHasInk) {
    CAPTURE("glyphs");
    // The bounds start inverted. With nothing lit, max_y - min_y is -96, so the height check fails
    // along with the ink count.
    int lit = 0, min_x = W, max_x = 0, min_y = H, max_y = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Half strength is the threshold, so faint edge pixels do not widen the measured box.
            if (c.at(x, y)[0] > 128) {
                ++lit;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
    }
    EXPECT_GT(lit, 150);
    EXPECT_GE(min_x, 10);
    EXPECT_LE(max_y, 60);  // above the baseline
    EXPECT_GT(max_y - min_y, 25);
}

TEST(Pixels, ColourGlyphShowsPaletteColours) {
    CAPTURE("colour_glyph");
    // Any white here would mean that the brush had replaced the palette colour.
    EXPECT_EQ(c.at(13, 13), (Px{255, 0, 0, 255}));  // the outer red layer
    EXPECT_EQ(c.at(30, 30), (Px{0, 0, 255, 255}));  // the inner blue layer
    EXPECT_EQ(c.at(60, 30), BLACK_PX);
}

TEST(Pixels, LayersClipAndFade) {
    CAPTURE("layers");
    EXPECT_EQ(c.at(10, 10), (Px{0, 255, 0, 255}));
    EXPECT_EQ(c.at(49, 49), (Px{0, 255, 0, 255}));
    EXPECT_EQ(c.at(50, 10), BLACK_PX);
    // Row 80 is within the red fill, so the clip edge at x = 60 is what keeps this pixel black.
    EXPECT_EQ(c.at(30, 80), BLACK_PX);  // outside the second layer's clip
    EXPECT_NEAR(c.at(80, 80)[0], 128, 2);
}

TEST(Pixels, StencilIsZeroAfterEveryFrame) {
    TROVANE_REQUIRE_DISPLAY();
    for (const auto& [name, capture] : captures()) {
        // Winding counts left in the stencil could leak into a later fill that tests it. all_of is
        // also true for an empty range, so this check depends on captures() asking for the
        // stencil.
        const bool all_zero = std::all_of(capture.stencil.begin(), capture.stencil.end(), [](std::uint8_t s) { return s == 0; });
        EXPECT_TRUE(all_zero) << name;
    }
}

}  // namespace

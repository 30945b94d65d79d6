// Box paths drawn through the scene painter into a real X window (Xvfb + Mesa) and read
// back: the outline ring keeps its hole and its rounded corners, an inset shadow is a
// band, and border sides meet at their corners. Anti-aliasing is off, so pixel centres
// decide coverage.

#include <quarn_paint/borders.hpp>
#include <quarn_paint/css_box.hpp>

#include <skelform_sivotarn/window_renderer.hpp>

#include <gtest/gtest.h>
#include <trovane_test/display.hpp>
#include <trovane_test/scene_capture.hpp>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quarn_paint;
using skelform_sivotarn::FillRule;
using skelform_sivotarn::SceneBrush;
using skelform_sivotarn::ScenePainter;

constexpr int W = 128;
constexpr int H = 96;
using trovane_test::Capture;
using trovane_test::Px;
const Px BLACK{0, 0, 0, 255}, RED{255, 0, 0, 255}, WHITE{255, 255, 255, 255};
const Px GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, YELLOW{255, 255, 0, 255};

void fill(ScenePainter& p, FillRule rule, const SceneTransform& t, SceneColor c, const ScenePath& path) {
    p.fill(rule, t, SceneBrush{c}, std::nullopt, path);
}

std::map<std::string, trovane_test::Scene> scenes() {
    std::map<std::string, trovane_test::Scene> s;
    s["outline"] = [](ScenePainter& p) {
        // A 40 x 30 box at (20, 20) with 10-pixel corners and a 6-pixel outline.
        const CssBox box = CssBox::make({0, 0, 40, 30}, {}, {}, 6, {{{10, 10}, {10, 10}, {10, 10}, {10, 10}}});
        fill(p, FillRule::NonZero, SceneTransform::translate(20, 20), {1, 0, 0, 1}, box.outline_path());
    };
    s["inset"] = [](ScenePainter& p) {
        // A 50 x 50 padding box at (70, 10); spread 5 and blur 3 leave a band 8 wide.
        const CssBox box = CssBox::make({0, 0, 50, 50}, {}, {}, 0, {});
        frelm::BoxShadow shadow;
        shadow.inset = true;
        shadow.spread = 5;
        shadow.blur = 3;
        fill(p, FillRule::EvenOdd, SceneTransform::translate(70, 10), {1, 1, 1, 1}, inset_shadow_path(box, shadow, 1));
    };
    s["borders"] = [](ScenePainter& p) {
        // Four colours on a 60 x 40 box at (10, 10), sides 6 wide, 12-pixel corners.
        const CssBox box = CssBox::make({0, 0, 60, 40}, {6, 6, 6, 6}, {}, 0, {{{12, 12}, {12, 12}, {12, 12}, {12, 12}}});
        const SceneColor top{1, 0, 0, 1}, right{0, 1, 0, 1}, bottom{0, 0, 1, 1}, left{1, 1, 0, 1};
        for (const BorderFill& f : border_fills(box, {top, right, bottom, left})) {
            fill(p, FillRule::NonZero, SceneTransform::translate(10, 10), f.color, f.path);
        }
    };
    return s;
}

const std::map<std::string, Capture>& captures() {
    static const std::map<std::string, Capture> result = trovane_test::capture_scenes("box paths pixel test", W, H, scenes());
    return result;
}

#define CAPTURE(name)                                                                   \
    TROVANE_REQUIRE_DISPLAY();                                                          \
    ASSERT_TRUE(captures().contains(name)) << "scene not drawn";                         \
    const Capture& c = captures().at(name)

TEST(BoxPixels, OutlineRingHasAHoleAndRoundedCorners) {
    CAPTURE("outline");
    EXPECT_EQ(c.at(40, 35), BLACK);  // the element itself
    EXPECT_EQ(c.at(16, 35), RED);    // the ring's left band
    EXPECT_EQ(c.at(40, 53), RED);    // its bottom band
    EXPECT_EQ(c.at(21, 21), RED);    // outside the rounded corner, inside the outline
    EXPECT_EQ(c.at(58, 48), RED);    // the same at the bottom-right corner
    EXPECT_EQ(c.at(26, 26), BLACK);  // inside the rounded corner
    EXPECT_EQ(c.at(15, 15), BLACK);  // outside the outline's own rounded corner
    EXPECT_EQ(c.at(12, 35), BLACK);  // outside the outline
}

TEST(BoxPixels, InsetShadowIsABand) {
    CAPTURE("inset");
    EXPECT_EQ(c.at(74, 35), WHITE);
    EXPECT_EQ(c.at(95, 14), WHITE);
    EXPECT_EQ(c.at(116, 56), WHITE);
    EXPECT_EQ(c.at(95, 35), BLACK);
    EXPECT_EQ(c.at(79, 19), BLACK);
    EXPECT_EQ(c.at(66, 35), BLACK);
}

TEST(BoxPixels, BorderSidesMeetAtTheirCorners) {
    CAPTURE("borders");
    EXPECT_EQ(c.at(40, 12), RED);
    EXPECT_EQ(c.at(67, 30), GREEN);
    EXPECT_EQ(c.at(40, 48), BLUE);
    EXPECT_EQ(c.at(12, 30), YELLOW);
    EXPECT_EQ(c.at(40, 30), BLACK);  // the padding box
    EXPECT_EQ(c.at(10, 10), BLACK);  // outside the rounded corner
    // Each side takes its half of a corner with equal widths.
    EXPECT_EQ(c.at(20, 12), RED);
    EXPECT_EQ(c.at(12, 20), YELLOW);
    EXPECT_EQ(c.at(60, 47), BLUE);
    EXPECT_EQ(c.at(67, 40), GREEN);
}

}  // namespace

// SVG trees drawn through the scene painter into a real X window (Xvfb + Mesa) and read
// back: the placement of a nested SVG under a moved group, and where a radial
// gradient's colours sit when its focal point is off centre.

#include <skelform_svg/render.hpp>
#include <skelform_sivotarn/window_renderer.hpp>
#include <svg_tree/parse.h>

#include <gtest/gtest.h>
#include <trovane_test/display.hpp>
#include <trovane_test/scene_capture.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace skelform_sivotarn;

constexpr int W = 128;
constexpr int H = 96;
using trovane_test::Capture;
using trovane_test::Px;
using trovane_test::Scene;

std::shared_ptr<const svg_tree::Tree> tree_of(const std::string& doc) {
    auto r = svg_tree::parse(doc, svg_tree::Options{});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.tree() : nullptr;
}

std::string base64(const std::string& in) {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = std::uint8_t(in[i]) << 16 | (i + 1 < in.size() ? std::uint8_t(in[i + 1]) << 8 : 0) |
                     (i + 2 < in.size() ? std::uint8_t(in[i + 2]) : 0);
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += i + 1 < in.size() ? A[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? A[v & 63] : '=';
    }
    return out;
}

std::map<std::string, Scene> scenes() {
    std::map<std::string, Scene> s;
    // A 10x10 document with a green square in its top-left quarter, shown 20x20 inside a
    // group moved to (40, 30), the whole SVG placed at (8, 4).
    static auto nested = tree_of(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='80'><g transform='translate(40 30)'>"
        "<image width='20' height='20' href='data:image/svg+xml;base64," +
        base64("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
               "<rect width='5' height='5' fill='#00ff00'/></svg>") +
        "'/></g></svg>");
    s["nested"] = [](ScenePainter& p) { skelform_svg::render_svg(p, *nested, SceneTransform::translate(8, 4)); };
    // Red at the focal point's end of the gradient, blue at the rim; focal point to the left.
    static auto radial = tree_of(
        "<svg xmlns='http://www.w3.org/2000/svg' width='128' height='96'>"
        "<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='64' cy='48' r='40' fx='34' fy='48'>"
        "<stop offset='0' stop-color='#ff0000'/><stop offset='1' stop-color='#0000ff'/></radialGradient>"
        "<rect width='128' height='96' fill='url(#g)'/></svg>");
    s["radial"] = [](ScenePainter& p) { skelform_svg::render_svg(p, *radial, SceneTransform{}); };
    return s;
}

const std::map<std::string, Capture>& captures() {
    static const std::map<std::string, Capture> result = trovane_test::capture_scenes("svg pixel test", W, H, scenes());
    return result;
}

#define CAPTURE(name)                                          \
    TROVANE_REQUIRE_DISPLAY();                                 \
    ASSERT_TRUE(captures().contains(name)) << "scene not drawn"; \
    const Capture& c = captures().at(name)

TEST(SvgPixels, NestedSvgUnderAMovedGroupKeepsItsPlace) {
    CAPTURE("nested");
    // The square covers (48..58, 34..44): placement 8,4 + group 40,30, scaled by 2.
    const Px GREEN{0, 255, 0, 255}, BLACK{0, 0, 0, 255};
    EXPECT_EQ(c.at(49, 35), GREEN);
    EXPECT_EQ(c.at(57, 43), GREEN);
    EXPECT_EQ(c.at(59, 39), BLACK);
    EXPECT_EQ(c.at(53, 45), BLACK);
    EXPECT_EQ(c.at(12, 8), BLACK);  // where it would be without the group's move
}

TEST(SvgPixels, RadialGradientIsDrawnAroundItsCircle) {
    CAPTURE("radial");
    // The painter draws its radial paint around the end centre: the circle's centre must
    // be the red end, and the focal point (to the left) more blue than the centre.
    Px centre = c.at(64, 48), focal = c.at(34, 48), rim = c.at(64, 90);
    EXPECT_GT(centre[0], 200) << int(centre[0]) << "," << int(centre[2]);
    EXPECT_LT(centre[2], 60);
    EXPECT_GT(focal[2], centre[2]);
    EXPECT_GT(rim[2], 200);
}

}  // namespace

// SVG trees drawn through the scene painter into a real X window (Xvfb + Mesa) and read
// back: the placement of a nested SVG under a moved group, and where a radial
// gradient's colours sit when its focal point is off centre.

#include <skelform_svg/render.hpp>
#include <skelform_sivotarn/window_renderer.hpp>
#include <svg_tree/parse.h>

#include <tarnwick/gpu.hpp>
#include <tarnwick/window.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <trovane_test/display.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace skelform_sivotarn;

constexpr int W = 128;
constexpr int H = 96;
using Px = std::array<std::uint8_t, 4>;

struct Capture {
    std::vector<std::uint8_t> rgba;  // top row first
    Px at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * W + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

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

using Scene = std::function<void(ScenePainter&)>;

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

Capture read_back() {
    Capture c;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    c.rgba.resize(rgba.size());
    for (int y = 0; y < H; ++y)
        std::copy_n(&rgba[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4, &c.rgba[static_cast<std::size_t>(y) * W * 4]);
    return c;
}

class Runner : public tarnwick::WindowEvents {
public:
    std::map<std::string, Scene> todo = scenes();
    std::map<std::string, Capture>& out;
    std::unique_ptr<tarnwick::GpuBackend> gpu;
    std::unique_ptr<SivoWindowRenderer> renderer;

    explicit Runner(std::map<std::string, Capture>& o) : out(o) {}
    void update() override {}
    void draw() override {
        if (!gpu) {
            gpu = tarnwick::new_rendering_backend();
            renderer = std::make_unique<SivoWindowRenderer>(*gpu);
        }
        if (todo.empty()) {
            tarnwick::order_quit();
            return;
        }
        auto it = todo.begin();
        gpu->begin_default_pass(tarnwick::PassAction::clear_color(0, 0, 0, 1));
        gpu->end_render_pass();
        render_with_ctx(*renderer, *gpu, [&](ScenePainter& painter) { it->second(painter); });
        out[it->first] = read_back();
        todo.erase(it);
        gpu->commit_frame();
    }
};

std::map<std::string, Capture>& captures() {
    static std::map<std::string, Capture> result;
    static bool ran = false;
    if (!ran) {
        ran = true;
        tarnwick::WindowConf conf = tarnwick::WindowConf::defaults();
        conf.window_title = "svg pixel test";
        conf.window_width = W;
        conf.window_height = H;
        conf.window_resizable = false;
#if defined(__SANITIZE_ADDRESS__)
        // Mesa leaves allocations behind in a library it unloads before the leak check.
        __lsan_disable();
#endif
        tarnwick::run_window(conf, [] { return std::make_unique<Runner>(result); });
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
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

// The framework in a real window (Xvfb on Linux, Wine's X11 driver for the Windows build):
// batched coloured and textured quads and bitmap text, read back from the framebuffer.

#include <gtest/gtest.h>

#include <cstdlib>

#include <orbispane/orbispane.hpp>
#include <orbispane/text.hpp>
#include <orbispane/texture.hpp>
#include <trovane_test/display.hpp>

// The GL driver (Mesa) leaves a few allocations behind in a library it unloads before the
// leak check, where they cannot be attributed or suppressed by name; leak checking stays on
// in every other test binary.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace orbispane {
namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

struct Probe {
    std::vector<std::uint8_t> pixels;  // rows bottom to top, as GL reads them
    int frames = 0;
    bool grabbed = false;
};

BatchVertex vertex(float x, float y, float u, float v, std::array<std::uint8_t, 4> color) {
    BatchVertex out;
    out.position = {x, y, 0};
    out.texcoord = {u, v};
    out.color = color;
    return out;
}

void quad(GlBatcher& gl, Rect r, Rect uv, std::array<std::uint8_t, 4> color) {
    const BatchVertex v[4] = {vertex(r.x, r.y, uv.x, uv.y, color),
                              vertex(r.x + r.w, r.y, uv.x + uv.w, uv.y, color),
                              vertex(r.x + r.w, r.y + r.h, uv.x + uv.w, uv.y + uv.h, color),
                              vertex(r.x, r.y + r.h, uv.x, uv.y + uv.h, color)};
    const std::uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    gl.geometry(v, i);
}

// Draws text with the font's cached glyphs, pen on the baseline.
void text(GlBatcher& gl, tarnwick::GpuBackend& backend, Font& font, const char* s, float x,
          float baseline, std::uint16_t size) {
    for (const char* c = s; *c; ++c) font.cache_glyph(static_cast<unsigned char>(*c), size);
    std::lock_guard lock(font.atlas()->mutex);
    SpriteAtlas& atlas = font.atlas()->atlas;
    gl.set_texture(atlas.texture(backend));
    const float aw = atlas.width(), ah = atlas.height();
    for (const char* c = s; *c; ++c) {
        const GlyphEntry g = *font.glyph(static_cast<unsigned char>(*c), size);
        const Rect r = *atlas.get(SpriteKey::id(g.sprite));
        const float top = baseline - static_cast<float>(g.offset_y) - r.h;
        quad(gl, Rect{x + static_cast<float>(g.offset_x), top, r.w, r.h},
             Rect{r.x / aw, r.y / ah, r.w / aw, r.h / ah}, {255, 255, 255, 255});
        x += g.advance;
    }
    gl.set_texture(std::nullopt);
}

Task drawing_task(Probe* probe) {
    const InternalGl gl = get_internal_gl();
    tarnwick::GpuBackend& backend = *gl.quad_context;
    const std::uint8_t checker[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    const tarnwick::TextureId texture = backend.new_texture_from_rgba8(2, 2, checker);
    backend.texture_set_filter(texture, tarnwick::FilterMode::Nearest, tarnwick::MipmapFilterMode::None);
    Font font = load_default_font(backend);
    const tarnwick::TextureId grab =
        backend.new_render_texture(tarnwick::TextureParams::defaults(WIDTH, HEIGHT));

    for (;;) {
        ++probe->frames;
        clear_background(Color{10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1});
        quad(*gl.quad_gl, Rect{20, 20, 60, 60}, Rect{0, 0, 1, 1}, {255, 0, 0, 255});
        quad(*gl.quad_gl, Rect{50, 50, 60, 60}, Rect{0, 0, 1, 1}, {0, 0, 255, 128});  // blended
        gl.quad_gl->set_texture(texture);
        quad(*gl.quad_gl, Rect{140, 20, 64, 64}, Rect{0, 0, 1, 1}, {255, 255, 255, 255});
        gl.quad_gl->set_texture(std::nullopt);
        text(*gl.quad_gl, backend, font, "Hi", 20, 200, 48);
        if (probe->frames == 3) {
            flush_batches(gl);
            grab_screen(TextureHandle{grab});
            probe->pixels.resize(std::size_t{WIDTH} * HEIGHT * 4);
            backend.read_pixels(grab, probe->pixels);
            probe->grabbed = true;
            co_return;  // the framework orders the quit
        }
        co_await next_frame();
    }
}

std::array<int, 4> pixel(const Probe& p, int x, int y) {
    const std::size_t i = (std::size_t(HEIGHT - 1 - y) * WIDTH + std::size_t(x)) * 4;
    return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2], p.pixels[i + 3]};
}

void expect_rgb(const Probe& p, int x, int y, int r, int g, int b) {
    const auto px = pixel(p, x, y);
    EXPECT_NEAR(px[0], r, 3) << "at " << x << "," << y;
    EXPECT_NEAR(px[1], g, 3) << "at " << x << "," << y;
    EXPECT_NEAR(px[2], b, 3) << "at " << x << "," << y;
}

TEST(WindowFrame, QuadsAndTextAreDrawnIntoTheWindow) {
    TROVANE_REQUIRE_DISPLAY();
    FrameworkConf conf = default_conf();
    conf.window.window_title = "orbispane frame test";
    conf.window.window_width = WIDTH;
    conf.window.window_height = HEIGHT;
    conf.window.window_resizable = false;
    Probe probe;
    start(conf, drawing_task(&probe));

    ASSERT_TRUE(probe.grabbed);
    EXPECT_EQ(probe.frames, 3);
    expect_rgb(probe, 5, 5, 10, 14, 22);          // background
    expect_rgb(probe, 30, 30, 255, 0, 0);         // red quad
    expect_rgb(probe, 100, 100, 5, 7, 139);       // blue at half alpha over the background
    expect_rgb(probe, 60, 60, 127, 0, 128);       // blue at half alpha over red
    expect_rgb(probe, 150, 30, 255, 0, 0);        // texel (0, 0)
    expect_rgb(probe, 190, 30, 0, 255, 0);        // texel (1, 0)
    expect_rgb(probe, 150, 70, 0, 0, 255);        // texel (0, 1)
    expect_rgb(probe, 190, 70, 255, 255, 0);      // texel (1, 1)

    // The text "Hi" at 48 pixels: white strokes between the baseline and the cap height,
    // nothing below the baseline.
    int bright = 0;
    for (int y = 150; y < 200; ++y) {
        for (int x = 20; x < 80; ++x) bright += pixel(probe, x, y)[0] > 200 ? 1 : 0;
    }
    EXPECT_GT(bright, 300);
    EXPECT_LT(bright, 2000);
    for (int x = 20; x < 80; ++x) expect_rgb(probe, x, 205, 10, 14, 22);
    // The left stem of "H" is solid in the middle of the letter.
    int stem = 0;
    for (int x = 20; x < 40; ++x) stem += pixel(probe, x, 180)[0] > 200 ? 1 : 0;
    EXPECT_GE(stem, 3);
}

}  // namespace
}  // namespace orbispane

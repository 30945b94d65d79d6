// Fonts and the glyph atlas: registration, quarter-pixel keys, packing, the reset
// when the atlas fills, and layered colour glyphs.

#include "test_support.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

using namespace sivo;
using sivo_test::Drawing;
using sivo_test::read_file;

// Glyph ids of characters, looked up with FreeType directly.
struct CharMap {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<std::uint8_t> bytes;
    explicit CharMap(const std::string& path) : bytes(read_file(path)) {
        FT_Init_FreeType(&lib);
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    }
    ~CharMap() {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    std::uint16_t operator()(char32_t c) const { return static_cast<std::uint16_t>(FT_Get_Char_Index(face, c)); }
};

struct Fonts : Drawing {
    std::uint64_t outfit = 0;
    CharMap chars{sivo_test::outfit_path()};
    Fonts() {
        auto id = ctx.fonts().add_font("outfit", read_file(sivo_test::outfit_path()));
        EXPECT_TRUE(id.ok());
        outfit = id.value();
    }
    Status run(float size, std::vector<SivoGlyph> glyphs, std::vector<GlyphQuad>& quads) {
        return ctx.fonts().render_glyphs(renderer, outfit, size, glyphs, quads);
    }
};

TEST(AtlasPacker, ShelvesWithPadding) {
    AtlasPacker p;
    EXPECT_EQ(p.allocate(5, 5), (AtlasPacker::Pos{0, 0}));
    EXPECT_EQ(p.x(), 6u);
    EXPECT_EQ(p.shelf_height(), 6u);
    EXPECT_EQ(p.allocate(5, 5), (AtlasPacker::Pos{6, 0}));
    EXPECT_EQ(p.allocate(0, 7), (AtlasPacker::Pos{0, 0}));  // no ink, no space
    EXPECT_EQ(p.x(), 12u);
    EXPECT_EQ(p.allocate(1020, 3), (AtlasPacker::Pos{0, 6}));  // new shelf
    AtlasPacker wide;
    EXPECT_EQ(wide.allocate(1023, 10), (AtlasPacker::Pos{0, 0}));
    AtlasPacker too_wide;
    EXPECT_EQ(too_wide.allocate(1024, 10), std::nullopt);
    AtlasPacker tall;
    EXPECT_EQ(tall.allocate(10, 1023), (AtlasPacker::Pos{0, 0}));
    EXPECT_EQ(tall.allocate(10, 1), (AtlasPacker::Pos{11, 0}));
    EXPECT_EQ(tall.allocate(1014, 1), std::nullopt);  // neither the shelf nor a new one
}

TEST(Fonts, RegistrationErrorsAndRebinding) {
    Drawing d;
    auto bad = d.ctx.fonts().add_font("bad", {1, 2, 3, 4});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), SivoError::font("Incorrect font data format"));
    EXPECT_EQ(bad.error().debug_text(), "Font(\"Incorrect font data format\")");

    auto first = d.ctx.fonts().add_font("same", read_file(sivo_test::outfit_path()));
    auto second = d.ctx.fonts().add_font("same", read_file(sivo_test::outfit_path()));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(d.ctx.fonts().font_by_name("same"), second.value());
    std::vector<GlyphQuad> quads;
    const SivoGlyph g{0, 0, 40};
    EXPECT_TRUE(d.ctx.fonts().render_glyphs(d.renderer, first.value(), 20, {&g, 1}, quads));
    EXPECT_EQ(quads.size(), 1u);

    const auto missing = d.ctx.fonts().render_glyphs(d.renderer, 77, 20, {&g, 1}, quads);
    EXPECT_EQ(missing, SivoError::font("Font 77 not found"));
}

TEST(Fonts, SpaceHasNoQuadAndTakesNoSpace) {
    Fonts f;
    std::vector<GlyphQuad> quads;
    ASSERT_TRUE(f.run(20, {{0, 20, f.chars('H')}, {12, 20, f.chars(' ')}, {20, 20, f.chars('i')}}, quads));
    EXPECT_EQ(quads.size(), 2u);
    EXPECT_EQ(f.ctx.fonts().cached_glyphs(), 2u);
    // The second inked glyph lands right after the first on the shelf.
    EXPECT_EQ(quads[1].s0 * 1024, (quads[0].s1 * 1024) + 1);
    // The glyph was uploaded into the atlas texture and kept in the CPU copy.
    const auto& atlas = f.renderer.textures.at(f.ctx.fonts().atlas_image());
    EXPECT_EQ(atlas.updates, 2u);
    EXPECT_EQ(atlas.pixels, f.ctx.fonts().atlas_pixels());
}

TEST(Fonts, QuarterPixelKeys) {
    Fonts f;
    std::vector<GlyphQuad> quads;
    const std::uint16_t h = f.chars('H');
    ASSERT_TRUE(f.run(20, {{10.0f, 20, h}, {10.3f, 20, h}, {10.6f, 20, h}, {10.1f, 20, h}}, quads));
    EXPECT_EQ(f.ctx.fonts().cached_glyphs(), 3u);  // 10.1 shares 10.0's entry
    const std::uint32_t size64 = 20 * 64;
    for (std::uint8_t sub : {0, 1, 2}) EXPECT_TRUE(f.ctx.fonts().has_glyph({f.outfit, h, size64, sub, 0}));

    ASSERT_TRUE(f.run(20, {{0.0f, 20, h}, {-0.25f, 20, h}}, quads));
    EXPECT_TRUE(f.ctx.fonts().has_glyph({f.outfit, h, size64, 3, 0}));
    // floor(-0.25) = -1: the quad starts one pixel further left (same glyph shape, shifted).
    EXPECT_NEAR(quads[1].x0 - quads[0].x0, -1.0f, 1.0f);
    EXPECT_LE(quads[1].x0, quads[0].x0);
}

TEST(Fonts, FullAtlasFlushesResetsAndLaysTheRunOutAgain) {
    Fonts f;
    std::vector<GlyphQuad> quads;
    // Nearly fill the atlas with large capitals.
    std::vector<SivoGlyph> filler;
    const std::u32string caps = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::size_t i = 0; i < caps.size(); ++i) filler.push_back({0, 0, f.chars(caps[i])});
    ASSERT_TRUE(f.run(250, filler, quads));
    EXPECT_EQ(quads.size(), filler.size());
    EXPECT_EQ(f.renderer.end_frames, 0);
    EXPECT_EQ(f.ctx.fonts().atlas_generation(), 0u);

    // A second run of new glyphs overflows it part-way.
    std::vector<SivoGlyph> run;
    const std::u32string lower = U"abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < lower.size(); ++i) run.push_back({static_cast<float>(i) * 100, 200, f.chars(lower[i])});
    ASSERT_TRUE(f.run(250, run, quads));
    EXPECT_EQ(f.renderer.end_frames, 1);  // what was recorded is drawn before the reset
    EXPECT_EQ(f.ctx.fonts().atlas_generation(), 1u);
    EXPECT_EQ(quads.size(), run.size());  // each glyph once
    EXPECT_EQ(f.ctx.fonts().cached_glyphs(), run.size());
    EXPECT_EQ(quads[0].t0, 0.0f);  // laid out again from the first glyph, into the emptied atlas
}

TEST(Fonts, RunThatCannotShareOneAtlasEnds) {
    Fonts f;
    std::vector<GlyphQuad> quads;
    std::vector<SivoGlyph> run;
    // Sixteen quarter-pixel variants of one glyph of about 330 x 290 pixels: nine fit.
    for (int i = 0; i < 16; ++i) run.push_back({(i % 4) * 0.25f, (i / 4) * 0.25f, f.chars('M')});
    const Status result = f.run(400, run, quads);
    EXPECT_EQ(result, SivoError::font("Glyph too large for atlas"));
    EXPECT_EQ(f.renderer.end_frames, 1);  // one reset only

    // A glyph wider than the whole atlas fails after one reset.
    Fonts g;
    const Status huge = g.run(2000, {{0, 0, g.chars('W')}}, quads);
    EXPECT_EQ(huge, SivoError::font("Glyph too large for atlas"));
    EXPECT_EQ(g.ctx.fonts().atlas_generation(), 1u);
}

TEST(Fonts, FaceIndexSelectsTheFaceOfACollection) {
    Drawing d;
    const auto bytes = read_file(sivo_test::test_font("pair.ttc"));
    auto face0 = d.ctx.fonts().add_font("zero", bytes, 0);
    auto face1 = d.ctx.fonts().add_font("one", bytes, 1);
    ASSERT_TRUE(face0.ok() && face1.ok());
    std::vector<GlyphQuad> quads;
    const SivoGlyph a{0, 20, 2};  // glyph "A": 1000 units wide in face 0, 500 in face 1
    ASSERT_TRUE(d.ctx.fonts().render_glyphs(d.renderer, face0.value(), 10, {&a, 1}, quads));
    EXPECT_EQ(quads.at(0).x1 - quads.at(0).x0, 10.0f);
    ASSERT_TRUE(d.ctx.fonts().render_glyphs(d.renderer, face1.value(), 10, {&a, 1}, quads));
    EXPECT_EQ(quads.at(0).x1 - quads.at(0).x0, 5.0f);
    EXPECT_FALSE(d.ctx.fonts().add_font("two", bytes, 2).ok());
}

// ---- colour glyphs (test font: A = red square under a blue inner square,
// B = foreground layer, C = half-transparent red, D = palette index out of range,
// E = an empty layer under the blue inner square)

struct ColourFont : Drawing {
    std::uint64_t font = 0;
    explicit ColourFont(const char* file = "colour.ttf") {
        auto id = ctx.fonts().add_font("colour", read_file(sivo_test::test_font(file)));
        EXPECT_TRUE(id.ok());
        font = id.value();
    }
    static std::array<std::uint8_t, 4> pixel(const GlyphImage& img, std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST(ColourGlyphs, LayersCompositeInPaletteColours) {
    ColourFont c;
    auto a = c.ctx.fonts().rasterize_glyph(c.font, 2, 20, 0, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 20u);
    EXPECT_EQ(a->height, 20u);
    EXPECT_EQ(a->left, 0);
    EXPECT_EQ(a->top, -20);
    using Px = std::array<std::uint8_t, 4>;
    EXPECT_EQ(ColourFont::pixel(*a, 1, 1), (Px{255, 0, 0, 255}));    // outer layer
    EXPECT_EQ(ColourFont::pixel(*a, 10, 10), (Px{0, 0, 255, 255}));  // the opaque top layer hides it

    auto fg = c.ctx.fonts().rasterize_glyph(c.font, 3, 20, 0, 0);
    ASSERT_TRUE(fg);
    EXPECT_EQ(ColourFont::pixel(*fg, 5, 5), (Px{255, 255, 255, 255}));

    auto half = c.ctx.fonts().rasterize_glyph(c.font, 4, 20, 0, 0);
    ASSERT_TRUE(half);
    EXPECT_EQ(ColourFont::pixel(*half, 5, 5), (Px{128, 0, 0, 128}));  // premultiplied

    // A layer without ink is left out of the bounds.
    auto inner = c.ctx.fonts().rasterize_glyph(c.font, 8, 20, 0, 0);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->left, 5);
    EXPECT_EQ(inner->top, -15);
    EXPECT_EQ(inner->width, 10u);
    EXPECT_EQ(ColourFont::pixel(*inner, 0, 0), (Px{0, 0, 255, 255}));

    EXPECT_FALSE(c.ctx.fonts().rasterize_glyph(c.font, 5, 20, 0, 0));  // index past the palette
    EXPECT_FALSE(c.ctx.fonts().rasterize_glyph(c.font, 6, 20, 0, 0));  // no layers
}

TEST(ColourGlyphs, PartialCoverageIsPremultiplied) {
    ColourFont c;
    // Shifted by half a pixel the edge columns are half covered.
    auto a = c.ctx.fonts().rasterize_glyph(c.font, 2, 20, 0.5f, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 21u);
    const auto edge = ColourFont::pixel(*a, 0, 5);
    EXPECT_NEAR(edge[0], 128, 1);
    EXPECT_EQ(edge[0], edge[3]);
    EXPECT_EQ(edge[1], 0);
}

TEST(ColourGlyphs, AtlasHoldsColourPixelsAndPlainGlyphsOtherwise) {
    ColourFont c;
    std::vector<GlyphQuad> quads;
    const std::vector<SivoGlyph> run{{0, 20, 2}, {30, 20, 5}};
    ASSERT_TRUE(c.ctx.fonts().render_glyphs(c.renderer, c.font, 20, run, quads));
    ASSERT_EQ(quads.size(), 2u);
    const auto& atlas = c.ctx.fonts().atlas_pixels();
    auto at = [&](const GlyphQuad& q, int dx, int dy) {
        const std::size_t x = static_cast<std::size_t>(q.s0 * 1024) + dx, y = static_cast<std::size_t>(q.t0 * 1024) + dy;
        const std::uint8_t* p = &atlas[(y * 1024 + x) * 4];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(quads[0], 10, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(quads[1], 10, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));  // white coverage

    ColourFont plain("nopalette.ttf");  // colour table without palette: plain coverage
    EXPECT_FALSE(plain.ctx.fonts().rasterize_glyph(plain.font, 2, 20, 0, 0));
    ASSERT_TRUE(plain.ctx.fonts().render_glyphs(plain.renderer, plain.font, 20, run, quads));
    EXPECT_EQ(quads.size(), 2u);
}

}  // namespace

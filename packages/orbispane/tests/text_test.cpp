// Bitmap fonts on the built-in monospace font.

#include <gtest/gtest.h>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

// Rasterises glyphs of the built-in font into a shared sprite atlas and reads back their metrics
// and pixels, without a window or framework context. The members are built in declaration order,
// as the atlas needs the backend and the font needs the atlas. Fixture and font share the atlas,
// so a test can follow a glyph from its entry through the sprite id to a rectangle and its pixels.
// Glyphs are cached before they are looked up.
struct FontFixture : ::testing::Test {
    std::shared_ptr<testing::Recording> gpu = std::make_shared<testing::Recording>();
    std::unique_ptr<tarnwick::GpuBackend> backend = testing::recording_backend(gpu);
    std::shared_ptr<SharedAtlas> atlas = std::make_shared<SharedAtlas>(*backend, tarnwick::FilterMode::Nearest);
    // std::get throws if loading returned an error, so a broken built-in font fails the test
    // before its body runs.
    Font font = std::get<Font>(Font::load_from_bytes(atlas, default_font_bytes()));
};

TEST_F(FontFixture, CachingTwiceRasterisesOnce) {
    font.cache_glyph('A', 13);
    font.cache_glyph('A', 13);
    EXPECT_EQ(atlas->atlas.sprite_count(), 1u);
    // Ids start at 100001, so getting 100002 shows that the second cache_glyph() took none. The
    // check itself uses up an id.
    EXPECT_EQ(atlas->atlas.new_unique_id(), 100002u);  // one id taken
    const auto glyph = font.glyph('A', 13);
    ASSERT_TRUE(glyph);
    EXPECT_TRUE(atlas->atlas.get(SpriteKey::id(glyph->sprite)));
}

TEST_F(FontFixture, SizesAreCachedSeparately) {
    font.cache_glyph('g', 13);
    font.cache_glyph('g', 14);
    EXPECT_TRUE(font.has_glyph('g', 13));
    EXPECT_TRUE(font.has_glyph('g', 14));
    EXPECT_EQ(atlas->atlas.sprite_count(), 2u);
    // 'g' descends below the baseline.
    EXPECT_LT(font.glyph('g', 14)->offset_y, 0);
}

TEST_F(FontFixture, MonospaceAdvanceAndWhiteCoverage) {
    font.cache_glyph('i', 20);
    font.cache_glyph('W', 20);
    EXPECT_FLOAT_EQ(font.glyph('i', 20)->advance, font.glyph('W', 20)->advance);
    const auto w = *font.glyph('W', 20);
    const Rect r = *atlas->atlas.get(SpriteKey::id(w.sprite));
    // Reads the atlas's image in memory; no texture upload is needed first.
    const Image bitmap = atlas->atlas.image().sub_image(r);
    int covered = 0;
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        for (std::uint32_t x = 0; x < bitmap.width; ++x) {
            const auto px = bitmap.get_pixel(x, y);
            // Pixels are white even where the glyph is absent; the shape is held in alpha alone.
            EXPECT_EQ(px[0], 255);
            covered += px[3] > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 20);
}

TEST_F(FontFixture, MissingCharactersUseGlyphZero) {
    font.cache_glyph(0x10FFFD, 16);  // a private-use character no font carries
    font.cache_glyph(0xF0000, 16);
    // The two characters have separate entries, so equal sizes and equal bytes show that both were
    // drawn from the same fallback glyph.
    const auto a = *font.glyph(0x10FFFD, 16), b = *font.glyph(0xF0000, 16);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_GT(a.width, 0);
    EXPECT_EQ(atlas->atlas.image().sub_image(*atlas->atlas.get(SpriteKey::id(a.sprite))).bytes,
              atlas->atlas.image().sub_image(*atlas->atlas.get(SpriteKey::id(b.sprite))).bytes);
}

TEST_F(FontFixture, SpaceGetsAnEntryWithItsAdvance) {
    font.cache_glyph(' ', 13);
    const auto space = font.glyph(' ', 13);
    ASSERT_TRUE(space);
    EXPECT_GT(space->advance, 5.0f);
    EXPECT_EQ(space->width, 0);
    // Even a glyph of zero width has a sprite, so text drawing can look it up without a special
    // case.
    EXPECT_TRUE(atlas->atlas.get(SpriteKey::id(space->sprite)));
}

TEST_F(FontFixture, BytesThatAreNotAFontAreRefused) {
    const std::uint8_t text[] = "this is not a font, only some text of sufficient length";
    auto result = Font::load_from_bytes(atlas, text);
    ASSERT_TRUE(std::holds_alternative<FrameworkError>(result));
    EXPECT_EQ(std::get<FrameworkError>(result).kind, FrameworkError::Kind::FontError);
    // A table directory that points past the data.
    std::vector<std::uint8_t> truncated(default_font_bytes().begin(), default_font_bytes().begin() + 200);
    EXPECT_TRUE(std::holds_alternative<FrameworkError>(Font::load_from_bytes(atlas, truncated)));
    // Both refused loads must leave the shared atlas as it was, with no sprites and nothing to
    // upload.
    EXPECT_EQ(atlas->atlas.sprite_count(), 0u);
    EXPECT_FALSE(atlas->atlas.dirty());
}

}  // namespace
}  // namespace orbispane

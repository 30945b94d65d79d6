// Images, the texture store and the sprite atlas.

#include <gtest/gtest.h>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Checks pixel images in memory, the atlas that packs them into one texture, and the store that
// hands out keys for GPU textures. Atlas tests paint each sprite in its own red shade, so a pixel
// read back tells which sprite lies there. Packing happens in the atlas's image, and the GPU sees
// the result only when texture() is called, which the recorded calls make visible. The store tests
// need just a backend that records deletions.
Image image(std::uint16_t w, std::uint16_t h, std::uint8_t shade) {
    return gen_image_color(w, h, Color{shade / 255.0f, 0, 0, 1});
}

struct AtlasFixture : ::testing::Test {
    std::shared_ptr<testing::Recording> gpu = std::make_shared<testing::Recording>();
    std::unique_ptr<tarnwick::GpuBackend> backend = testing::recording_backend(gpu);
    SpriteAtlas atlas{*backend, tarnwick::FilterMode::Linear};
};

TEST(Image, ColourChannelsAreTruncatedAndClamped) {
    const Image img = gen_image_color(2, 1, Color{1.5f, 0.5f, -1, 0.999f});
    EXPECT_EQ(img.bytes.size(), 8u);
    // 1.5 and -1 are clamped to 255 and 0; 0.5 * 255 = 127.5 becomes 127 and 0.999 * 255 = 254.7
    // becomes 254.
    EXPECT_EQ(img.get_pixel(1, 0), (std::array<std::uint8_t, 4>{255, 127, 0, 254}));
    EXPECT_TRUE(gen_image_color(0, 5, Color{}).bytes.empty());
}

TEST(Image, SubImageCopiesTheRectangle) {
    Image img = gen_image_color(4, 4, Color{});
    img.set_pixel(2, 1, {1, 2, 3, 4});
    const Image sub = img.sub_image(Rect{1, 1, 2, 2});
    EXPECT_EQ(sub.width, 2);
    // Pixel (2, 1) of the source, less the rectangle's origin (1, 1), is (1, 0) here.
    EXPECT_EQ(sub.get_pixel(1, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // A negative width gives an empty image, unlike a rectangle that leaves the image, which is
    // fatal.
    EXPECT_EQ(img.sub_image(Rect{0, 0, -3, 2}).width, 0);
}

TEST(ImageDeathTest, OutOfRangeAccessIsFatal) {
    Image img = gen_image_color(4, 4, Color{});
    // Columns 3 and 4 are asked for, but the last one is 3.
    EXPECT_DEATH(img.sub_image(Rect{3, 0, 2, 1}), "out of bounds");
    EXPECT_DEATH(img.get_pixel(4, 0), "x < width");
    EXPECT_DEATH(img.set_pixel(0, 4, {}), "y < height");
}

TEST_F(AtlasFixture, PacksRowsWithTheirGaps) {
    EXPECT_EQ(atlas.new_unique_id(), 100001u);
    atlas.cache_sprite(SpriteKey::id(1), image(10, 10, 1));
    atlas.cache_sprite(SpriteKey::id(2), image(20, 5, 2));
    EXPECT_EQ(atlas.get(SpriteKey::id(1)), (Rect{2, 0, 10, 10}));
    // The first sprite uses 2 + 10 + 2 = 14 columns, so this one starts at 14 + 2 = 16 and leaves
    // the cursor at 16 + 20 + 2 = 38.
    EXPECT_EQ(atlas.get(SpriteKey::id(2)), (Rect{16, 0, 20, 5}));
    EXPECT_EQ(atlas.cursor_x(), 38);
    // A new row starts 4 pixels below the tallest image of the previous one.
    atlas.cache_sprite(SpriteKey::id(3), image(480, 3, 3));
    atlas.cache_sprite(SpriteKey::id(4), image(7, 7, 4));
    // 38 + 480 passes the width of 512, so a new row starts at y = 0 + 10 + 4 = 14.
    EXPECT_EQ(atlas.get(SpriteKey::id(3)), (Rect{2, 14, 480, 3}));
    EXPECT_EQ(atlas.get(SpriteKey::id(4)), (Rect{484, 14, 7, 7}));  // 2 pixels after the first
    EXPECT_EQ(atlas.image().get_pixel(16, 0)[0], 2);
}

TEST_F(AtlasFixture, WideImagesFitOrGrowTheAtlas) {
    atlas.cache_sprite(SpriteKey::id(1), image(510, 4, 1));
    // 2 + 510 = 512 ends exactly at the right edge; one more column, as below, doubles both sides.
    EXPECT_EQ(atlas.get(SpriteKey::id(1)), (Rect{2, 0, 510, 4}));
    EXPECT_EQ(atlas.width(), 512);

    SpriteAtlas other(*backend, tarnwick::FilterMode::Linear);
    other.cache_sprite(SpriteKey::id(1), image(511, 4, 1));
    EXPECT_EQ(other.width(), 1024);
    EXPECT_EQ(other.height(), 1024);
    EXPECT_EQ(other.get(SpriteKey::id(1)), (Rect{2, 0, 511, 4}));
}

TEST_F(AtlasFixture, GrowthKeepsEveryImage) {
    // With its gaps a sprite takes 64 by 64 pixels, so 512 by 512 holds 8 * 8 = 64 of them and 80
    // force a growth.
    for (std::uint64_t i = 0; i < 80; ++i) {
        // Shades start at 1 so that the first sprite differs from zeroed pixels.
        atlas.cache_sprite(SpriteKey::id(i), image(60, 60, static_cast<std::uint8_t>(i + 1)));
    }
    EXPECT_EQ(atlas.width(), 1024);
    EXPECT_EQ(atlas.sprite_count(), 80u);
    for (std::uint64_t i = 0; i < 80; ++i) {
        const auto r = atlas.get(SpriteKey::id(i));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->w, 60);
        EXPECT_EQ(r->h, 60);
        const Image copy = atlas.image().sub_image(*r);
        EXPECT_EQ(copy.get_pixel(30, 30)[0], i + 1) << i;
    }
}

TEST_F(AtlasFixture, UploadsOnlyWhenChangedAndRecreatesAfterGrowth) {
    gpu->clear();
    atlas.texture(*backend);
    // Nothing has been cached yet, so asking for the texture uploads nothing.
    EXPECT_EQ(gpu->count("texture_update"), 0u);
    atlas.cache_sprite(SpriteKey::id(1), image(3, 3, 1));
    atlas.texture(*backend);
    atlas.texture(*backend);
    EXPECT_EQ(gpu->count("texture_update"), 1u);

    gpu->clear();
    atlas.cache_sprite(SpriteKey::id(2), image(600, 3, 1));  // grows to 1024
    const tarnwick::TextureId t = atlas.texture(*backend);
    const auto calls = gpu->filtered({"delete_texture", "new_texture_from_rgba8", "texture_set_filter",
                                      "texture_update"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "new_texture_from_rgba8 1024x1024 t" + std::to_string(t.value));
    // The filter belongs to the texture object, so a recreated one has to be given it again.
    EXPECT_EQ(calls[2], "texture_set_filter t" + std::to_string(t.value) + " linear");
}

TEST(TextureStore, KeysGoStaleWhenTheirSlotIsFreed) {
    auto gpu = std::make_shared<testing::Recording>();
    auto backend = testing::recording_backend(gpu);
    TextureStore store;
    const TextureKey a = store.insert(tarnwick::TextureId::managed(10));
    const TextureKey b = store.insert(tarnwick::TextureId::managed(11));
    EXPECT_EQ(a.index, 1u);  // slot 0 is reserved
    EXPECT_EQ(store.live(), 2u);
    store.schedule_removal(a);
    store.schedule_removal(a);  // twice: deleted once
    // Scheduling leaves the key usable; it stops resolving in delete_removed(), so a texture can
    // still be used until then.
    EXPECT_EQ(store.resolve(a), tarnwick::TextureId::managed(10));
    store.delete_removed(*backend);
    EXPECT_EQ(gpu->count("delete_texture"), 1u);
    EXPECT_FALSE(store.resolve(a));
    EXPECT_EQ(store.resolve(b), tarnwick::TextureId::managed(11));
    EXPECT_EQ(store.live(), 1u);
    EXPECT_TRUE(store.removed().empty());
    // The freed slot is reused with a new generation; the old key stays stale.
    const TextureKey c = store.insert(tarnwick::TextureId::managed(12));
    EXPECT_EQ(c.index, a.index);
    // Without the generation, the old key would now resolve to the new texture in the same slot.
    EXPECT_NE(c.generation, a.generation);
    EXPECT_FALSE(store.resolve(a));
    // An index beyond the slots resolves to nothing instead of failing.
    EXPECT_FALSE(store.resolve(TextureKey{77, 0}));
}

}  // namespace
}  // namespace orbispane

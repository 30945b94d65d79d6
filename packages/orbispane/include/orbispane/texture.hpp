#pragma once
// Pixel images, the framework's texture references, the deferred deletion of framework-owned
// textures, and the sprite atlas that packs many small images into one texture.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <orbispane/math.hpp>
#include <tarnwick/gpu.hpp>

namespace orbispane {

// RGBA8 pixels, rows top to bottom; bytes.size() == width * height * 4.
struct Image {
    std::vector<std::uint8_t> bytes;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    // Copies the rectangle (x, y, w, h); w and h become whole numbers, negative ones 0.
    // A rectangle reaching outside the image is fatal.
    Image sub_image(Rect rect) const;
    // Coordinates outside the image are fatal.
    std::array<std::uint8_t, 4> get_pixel(std::uint32_t x, std::uint32_t y) const;
    void set_pixel(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba);
};

// Every pixel the colour, each channel trunc(clamp(c * 255, 0, 255)).
Image gen_image_color(std::uint16_t width, std::uint16_t height, Color color);

// A slot of the texture store: (index, generation).
struct TextureKey {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    friend bool operator==(const TextureKey&, const TextureKey&) = default;
};

// Framework-owned textures; keys go stale when their slot is freed at the end of a frame.
class TextureStore {
public:
    TextureStore();

    // Puts a texture into a free slot and returns its key.
    TextureKey insert(tarnwick::TextureId texture);
    // The texture of a key; none for a stale or out-of-range key or a free slot.
    std::optional<tarnwick::TextureId> resolve(TextureKey key) const;
    // Queues a key for deletion at the end of the frame.
    void schedule_removal(TextureKey key);
    // End-of-frame deletion: deletes the queued textures and frees their slots.
    void delete_removed(tarnwick::GpuBackend& backend);

    std::size_t live() const noexcept { return live_; }
    const std::vector<TextureKey>& removed() const noexcept { return removed_; }

private:
    struct Slot {
        std::optional<tarnwick::TextureId> texture;
        std::uint32_t next_free = 0;
        std::uint32_t generation = 0;
    };
    bool valid(TextureKey key) const;

    std::vector<Slot> slots_;
    std::optional<std::uint32_t> free_head_;
    std::size_t live_ = 0;
    std::vector<TextureKey> removed_;
};

// A store key shared by reference count; the last release queues the key for removal in the
// framework context's texture store.
class SharedTextureKey {
public:
    explicit SharedTextureKey(TextureKey key);
    SharedTextureKey(const SharedTextureKey&) = delete;
    SharedTextureKey& operator=(const SharedTextureKey&) = delete;
    ~SharedTextureKey();
    TextureKey key() const noexcept { return key_; }

private:
    TextureKey key_;
    std::uint64_t context_generation_;  // the context whose store holds the key
};

// The framework's reference to a texture: a backend texture, a shared store key or a plain
// store key.
struct TextureHandle {
    std::variant<tarnwick::TextureId, std::shared_ptr<SharedTextureKey>, TextureKey> ref;

    // Same raw texture, or the same store slot and generation.
    friend bool operator==(const TextureHandle& a, const TextureHandle& b);
};

// Copies the current framebuffer (from its origin, the texture's size) into the texture.
// A stale or out-of-range store key copies into the batcher's white texture.
void grab_screen(const TextureHandle& texture);

// Identifies a cached atlas image.
struct SpriteKey {
    enum class Kind : std::uint8_t { Id, Texture, Texture32 };
    Kind kind = Kind::Id;
    std::uint64_t value = 0;

    static SpriteKey id(std::uint64_t value) { return {Kind::Id, value}; }
    friend bool operator==(const SpriteKey&, const SpriteKey&) = default;
};

struct SpriteKeyHash {
    std::size_t operator()(const SpriteKey& key) const noexcept;
};

// One RGBA image collecting small images, packed in rows, doubled when full, uploaded to its
// texture lazily by texture().
class SpriteAtlas {
public:
    // A 512 x 512 transparent image and its texture (created with the nearest filter; the
    // given filter applies whenever the texture is recreated).
    SpriteAtlas(tarnwick::GpuBackend& backend, tarnwick::FilterMode filter);

    std::uint64_t new_unique_id();  // the first id is 100001
    std::optional<Rect> get(SpriteKey key) const;
    // Places the image and records its rectangle under key (replacing an earlier entry).
    void cache_sprite(SpriteKey key, Image image);
    // Uploads the image when it changed (recreating the texture after a growth).
    tarnwick::TextureId texture(tarnwick::GpuBackend& backend);

    const Image& image() const noexcept { return image_; }
    std::uint16_t width() const noexcept { return image_.width; }
    std::uint16_t height() const noexcept { return image_.height; }
    bool dirty() const noexcept { return dirty_; }
    std::uint16_t cursor_x() const noexcept { return cursor_x_; }
    std::uint16_t cursor_y() const noexcept { return cursor_y_; }
    std::size_t sprite_count() const noexcept { return sprites_.size(); }

private:
    void grow(SpriteKey key, Image image);

    Image image_;
    tarnwick::TextureId texture_;
    std::unordered_map<SpriteKey, Rect, SpriteKeyHash> sprites_;
    std::uint16_t cursor_x_ = 0;
    std::uint16_t cursor_y_ = 0;
    std::uint16_t max_line_height_ = 0;
    bool dirty_ = false;
    tarnwick::FilterMode filter_;
    std::uint64_t unique_id_ = 100000;
};

}  // namespace orbispane

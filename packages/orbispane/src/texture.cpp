/*
 * Handles images on the CPU, the lifetime of GPU textures and the packing of sprites into one
 * growing atlas. TextureStore gives out keys made of a slot index and a generation; dropping a
 * SharedTextureKey queues its key, and delete_removed later frees the texture and makes old keys
 * invalid. SpriteAtlas collects sprites in a CPU image and uploads it when texture is next called.
 * Growing the atlas moves its sprites and replaces the GPU texture, so rectangles and texture ids
 * have to be fetched again rather than kept.
 */
#include <orbispane/texture.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context.hpp"
#include "fatal.hpp"

namespace orbispane {

namespace {

// Clamps, then drops the fraction instead of rounding: 0.5 gives 127.5 and so 127, and 1.2 gives
// 255.
std::uint8_t channel_byte(float c) {
    return static_cast<std::uint8_t>(std::trunc(std::clamp(c * 255.0f, 0.0f, 255.0f)));
}

std::uint32_t whole(float v) {
    // Written as a negated comparison so that NaN gives 0 along with zero and negative values.
    if (!(v > 0.0f)) return 0;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

Image gen_image_color(std::uint16_t width, std::uint16_t height, Color color) {
    Image image;
    image.width = width;
    image.height = height;
    const std::uint8_t px[4] = {channel_byte(color.r), channel_byte(color.g),
                                channel_byte(color.b), channel_byte(color.a)};
    // Widening to size_t first avoids int overflow, which 65535 x 65535 would cause.
    image.bytes.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) std::memcpy(&image.bytes[i], px, 4);
    return image;
}

// Copies a rectangle after cutting its fields down to whole pixels. It must lie inside the image:
// on a 10-pixel-wide image, x = 8 with w = 3 reaches 11 and is fatal. An empty width or height
// skips its own bounds check.
Image Image::sub_image(Rect rect) const {
    const std::uint32_t x0 = whole(rect.x), y0 = whole(rect.y);
    const std::uint32_t w = whole(rect.w), h = whole(rect.h);
    if ((w > 0 && x0 + w > width) || (h > 0 && y0 + h > height)) {
        detail::fatal("index out of bounds: sub_image rectangle outside the image");
    }
    Image out;
    out.width = static_cast<std::uint16_t>(w);
    out.height = static_cast<std::uint16_t>(h);
    out.bytes.resize(std::size_t{w} * h * 4);
    for (std::uint32_t row = 0; w > 0 && row < h; ++row) {
        const std::size_t src = (std::size_t{y0 + row} * width + x0) * 4;
        std::memcpy(out.bytes.data() + std::size_t{row} * w * 4, bytes.data() + src, std::size_t{w} * 4);
    }
    return out;
}

std::array<std::uint8_t, 4> Image::get_pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width) detail::fatal("assertion failed: x < width");
    if (y >= height) detail::fatal("assertion failed: y < height");
    // Pixels are stored row by row at four bytes each: in an image 4 wide, pixel (1, 2) starts at
    // byte (2 * 4 + 1) * 4 = 36.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

void Image::set_pixel(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba) {
    if (x >= width) detail::fatal("assertion failed: x < width");
    if (y >= height) detail::fatal("assertion failed: y < height");
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    std::memcpy(&bytes[i], rgba.data(), 4);
}

// ---- TextureStore ----

TextureStore::TextureStore() {
    // With this slot occupied, insert hands out indices from 1 upwards.
    slots_.push_back(Slot{});  // reserved slot 0
    removed_.reserve(200);
}

// A key is valid while its generation matches the slot's. Freeing a slot raises the generation, so
// keys from before no longer match even after the slot is reused.
bool TextureStore::valid(TextureKey key) const {
    return key.index < slots_.size() && slots_[key.index].generation == key.generation;
}

TextureKey TextureStore::insert(tarnwick::TextureId texture) {
    std::uint32_t index;
    // Reuses the most recently freed slot. After freeing 3 and then 5, the head is 5 and links to
    // 3, which links to itself; two inserts take 5 and 3 and leave the list empty.
    if (free_head_) {
        index = *free_head_;
        const Slot& slot = slots_[index];
        free_head_.reset();
        if (slot.next_free != index) free_head_ = slot.next_free;
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(Slot{});
    }
    slots_[index].texture = texture;
    ++live_;
    return TextureKey{index, slots_[index].generation};
}

std::optional<tarnwick::TextureId> TextureStore::resolve(TextureKey key) const {
    if (!valid(key)) return std::nullopt;
    return slots_[key.index].texture;
}

// Just queues the key. It keeps resolving until delete_removed runs, so draws already using the
// texture are not cut off.
void TextureStore::schedule_removal(TextureKey key) {
    removed_.push_back(key);
}

void TextureStore::delete_removed(tarnwick::GpuBackend& backend) {
    std::vector<TextureKey> keys;
    // Taking the queue into a local vector leaves removed_ free to receive new keys during the
    // loop.
    keys.swap(removed_);
    for (TextureKey key : keys) {
        // Also catches a key queued twice, since the first pass has already raised the generation.
        if (!valid(key)) continue;
        Slot& slot = slots_[key.index];
        // The reserved slot 0 has no texture either, so it never enters the free list.
        if (!slot.texture) continue;  // already free
        backend.delete_texture(*slot.texture);
        slot.texture.reset();
        // A free slot chains to the previous head; a slot pointing to itself ends the chain.
        slot.next_free = free_head_ ? *free_head_ : key.index;
        free_head_ = key.index;
        --live_;
        ++slot.generation;
    }
    // If something was queued in the meantime, removed_ is left alone so that those keys are not
    // lost.
    if (removed_.empty()) {
        keys.clear();
        removed_.swap(keys);  // keep the storage
    }
}

SharedTextureKey::SharedTextureKey(TextureKey key)
    : key_(key), context_generation_(detail::context_generation()) {}

// Queues the texture instead of deleting it here. If the context is gone or has been replaced,
// nothing is done, because the same key could match an unrelated texture in the new context's
// store.
SharedTextureKey::~SharedTextureKey() {
    detail::Context* ctx = detail::context_if_alive();
    if (ctx != nullptr && context_generation_ == detail::context_generation()) {
        ctx->textures.schedule_removal(key_);
    }
}

// Raw ids equal only raw ids. Otherwise the keys are compared, so a shared and a plain reference
// to the same key are equal, and so are two handles that have no key.
bool operator==(const TextureHandle& a, const TextureHandle& b) {
    auto key_of = [](const TextureHandle& h) -> std::optional<TextureKey> {
        if (auto* shared = std::get_if<std::shared_ptr<SharedTextureKey>>(&h.ref)) {
            return *shared ? std::optional<TextureKey>((*shared)->key()) : std::nullopt;
        }
        if (auto* key = std::get_if<TextureKey>(&h.ref)) return *key;
        return std::nullopt;
    };
    auto* ra = std::get_if<tarnwick::TextureId>(&a.ref);
    auto* rb = std::get_if<tarnwick::TextureId>(&b.ref);
    if (ra || rb) return ra && rb && *ra == *rb;
    return key_of(a) == key_of(b);
}

void grab_screen(const TextureHandle& texture) {
    detail::Context& ctx = detail::get_context();
    tarnwick::TextureId id = ctx.gl->white_texture();
    if (const auto* raw = std::get_if<tarnwick::TextureId>(&texture.ref)) {
        id = *raw;
    } else {
        const TextureKey key = std::holds_alternative<TextureKey>(texture.ref)
                                   ? std::get<TextureKey>(texture.ref)
                                   : std::get<std::shared_ptr<SharedTextureKey>>(texture.ref)->key();
        if (auto resolved = ctx.textures.resolve(key)) id = *resolved;
    }
    const tarnwick::TextureParams params = ctx.quad_context->texture_params(id);
    const std::uint32_t name = ctx.quad_context->texture_raw_id(id);
    std::uint32_t format = 0x1908;  // GL_RGBA
    switch (params.format) {
        case tarnwick::TextureFormat::Rgb8: format = 0x1907; break;  // GL_RGB
        case tarnwick::TextureFormat::Rgba8:
        case tarnwick::TextureFormat::Rgba16F: format = 0x1908; break;
        case tarnwick::TextureFormat::Depth16:
        case tarnwick::TextureFormat::Depth32: format = 0x1902; break;  // GL_DEPTH_COMPONENT
        case tarnwick::TextureFormat::Alpha: format = 0x8229; break;    // GL_R8
    }
    constexpr std::uint32_t TEXTURE_2D = 0x0DE1;
    tarnwick::gl_bind_texture(TEXTURE_2D, name);
    // Redefines level 0 from the lower-left corner of the framebuffer at the texture's own size,
    // without scaling: a 128x128 texture receives the 128x128 pixels in that corner.
    tarnwick::gl_copy_tex_image_2d(TEXTURE_2D, 0, format, 0, 0, static_cast<std::int32_t>(params.width),
                                   static_cast<std::int32_t>(params.height), 0);
}

// ---- SpriteAtlas ----

std::size_t SpriteKeyHash::operator()(const SpriteKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.value) ^ (static_cast<std::size_t>(key.kind) << 1);
}

SpriteAtlas::SpriteAtlas(tarnwick::GpuBackend& backend, tarnwick::FilterMode filter)
    : image_(gen_image_color(512, 512, Color{0, 0, 0, 0})), filter_(filter) {
    texture_ = backend.new_texture_from_rgba8(512, 512, image_.bytes);
    backend.texture_set_filter(texture_, tarnwick::FilterMode::Nearest,
                               tarnwick::MipmapFilterMode::None);
}

std::uint64_t SpriteAtlas::new_unique_id() {
    // Increments before returning, so the starting value is never given out.
    return ++unique_id_;
}

// The rectangle is in atlas pixels, not in 0..1 coordinates, and holds until the atlas next grows.
std::optional<Rect> SpriteAtlas::get(SpriteKey key) const {
    auto it = sprites_.find(key);
    if (it == sprites_.end()) return std::nullopt;
    return it->second;
}

// Packs sprites in rows from left to right. In an empty 512-pixel atlas, a 10x12 sprite lands at
// (2, 0) and moves the cursor to 14; an 8-pixel-wide one then lands at x = 16. Caching an existing
// key again points it to the new place.
void SpriteAtlas::cache_sprite(SpriteKey key, Image image) {
    const std::uint32_t x = cursor_x_, y = cursor_y_;
    const std::uint32_t w = image.width, h = image.height;
    const std::uint32_t atlas_w = image_.width, atlas_h = image_.height;
    std::uint32_t dest_x, dest_y;
    bool row_full;
    if (x + w < atlas_w) {
        max_line_height_ = static_cast<std::uint16_t>(std::max<std::uint32_t>(max_line_height_, h));
        cursor_x_ = static_cast<std::uint16_t>(x + w + 4);
        dest_x = x + 2;
        dest_y = y;
        // The test above ignores the 2-pixel offset. This one catches a sprite that the offset
        // would push past the right edge.
        row_full = x + w + 2 > atlas_w;
    } else {
        // The next row starts 4 pixels below the tallest sprite of this one: a row at y = 0 with
        // height 12 is followed by one at 16.
        cursor_y_ = static_cast<std::uint16_t>(y + max_line_height_ + 4);
        cursor_x_ = static_cast<std::uint16_t>(w + 2);
        max_line_height_ = static_cast<std::uint16_t>(h);
        dest_x = 2;
        dest_y = cursor_y_;
        row_full = w + 2 > atlas_w;
    }
    if (row_full || dest_y + h > atlas_h) {
        // The cursors have already moved here, which does no harm because grow resets them before
        // packing again.
        grow(key, std::move(image));
        return;
    }
    dirty_ = true;
    for (std::uint32_t row = 0; w > 0 && row < h; ++row) {
        const std::size_t src = std::size_t{row} * w * 4;
        const std::size_t dst = (std::size_t{dest_y + row} * atlas_w + dest_x) * 4;
        std::memcpy(image_.bytes.data() + dst, image.bytes.data() + src, std::size_t{w} * 4);
    }
    sprites_[key] = Rect{static_cast<float>(dest_x), static_cast<float>(dest_y),
                         static_cast<float>(w), static_cast<float>(h)};
}

void SpriteAtlas::grow(SpriteKey key, Image image) {
    // Doubling 32768 would give 65536, which does not fit the 16-bit image size.
    if (image_.width >= 32768 || image_.height >= 32768) {
        detail::fatal("sprite atlas cannot grow beyond 32768 pixels");
    }
    // A copy is needed because cache_sprite fills sprites_ again during the loop below.
    std::vector<std::pair<SpriteKey, Rect>> entries(sprites_.begin(), sprites_.end());
    sprites_.clear();
    cursor_x_ = cursor_y_ = max_line_height_ = 0;
    Image old = std::move(image_);
    image_ = gen_image_color(static_cast<std::uint16_t>(old.width * 2),
                             static_cast<std::uint16_t>(old.height * 2), Color{0, 0, 0, 0});
    // cache_sprite may call grow again from here. That works because old and entries are locals,
    // while the sprites already placed are in sprites_ and get packed again by the inner call.
    for (const auto& [old_key, rect] : entries) cache_sprite(old_key, old.sub_image(rect));
    cache_sprite(key, std::move(image));
}

// Uploads pending sprites and returns the texture. If the atlas has grown since the last upload,
// the old texture is deleted and a new one made, so an id from an earlier call may be dead.
tarnwick::TextureId SpriteAtlas::texture(tarnwick::GpuBackend& backend) {
    if (dirty_) {
        dirty_ = false;
        const auto [tw, th] = backend.texture_size(texture_);
        if (tw != image_.width || th != image_.height) {
            backend.delete_texture(texture_);
            texture_ = backend.new_texture_from_rgba8(image_.width, image_.height, image_.bytes);
            backend.texture_set_filter(texture_, filter_, tarnwick::MipmapFilterMode::None);
        }
        backend.texture_update(texture_, image_.bytes);
    }
    return texture_;
}

}  // namespace orbispane

#pragma once
// Bitmap fonts: TrueType glyphs rasterised on demand into a sprite atlas and cached by
// (character, pixel size). Text is drawn from the atlas rectangles of the cached glyphs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <orbispane/texture.hpp>

namespace orbispane {

// Failure values of framework operations; to_string gives the variant name with its text.
struct FrameworkError {
    enum class Kind : std::uint8_t { FontError, FileError, ShaderError, ImageError, UnknownError };
    Kind kind = Kind::UnknownError;
    std::string message;
    std::string to_string() const;
};

// A sprite atlas shared by several owners behind a mutex.
struct SharedAtlas {
    std::mutex mutex;
    SpriteAtlas atlas;
    SharedAtlas(tarnwick::GpuBackend& backend, tarnwick::FilterMode filter) : atlas(backend, filter) {}
};

struct GlyphEntry {
    std::int32_t offset_x = 0;  // left edge of the bitmap from the pen position
    std::int32_t offset_y = 0;  // bottom edge of the bitmap from the baseline, upwards
    float advance = 0;
    std::uint64_t sprite = 0;   // atlas sprite id
    std::uint16_t width = 0, height = 0;
};

struct ParsedFont;

// Copies share the parsed font, the atlas and the glyph cache.
class Font {
public:
    // Parses the bytes (copied); text of the reader's failure as FontError.
    static std::variant<Font, FrameworkError> load_from_bytes(std::shared_ptr<SharedAtlas> atlas,
                                                              std::span<const std::uint8_t> bytes);

    // Rasterises the glyph into the atlas unless (character, size) is cached already.
    // A character the font lacks uses glyph 0.
    void cache_glyph(std::uint32_t character, std::uint16_t size);
    bool has_glyph(std::uint32_t character, std::uint16_t size) const;
    std::optional<GlyphEntry> glyph(std::uint32_t character, std::uint16_t size) const;
    // Ascender of the font at a pixel size (em size).
    float ascent(std::uint16_t size) const;

    const std::shared_ptr<SharedAtlas>& atlas() const noexcept { return atlas_; }

private:
    struct GlyphCache {
        std::mutex mutex;
        std::map<std::pair<std::uint32_t, std::uint16_t>, GlyphEntry> glyphs;
    };
    std::shared_ptr<const ParsedFont> font_;
    std::shared_ptr<SharedAtlas> atlas_;
    std::shared_ptr<GlyphCache> cache_;
};

// The built-in monospace font's bytes.
std::span<const std::uint8_t> default_font_bytes();

// The built-in font in a new atlas with the linear filter; a failure is fatal.
Font load_default_font(tarnwick::GpuBackend& backend);

}  // namespace orbispane

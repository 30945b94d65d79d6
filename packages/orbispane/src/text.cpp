/*
 * Parses TrueType data with stb_truetype, whose implementation is compiled into this source, and
 * turns glyphs into sprites in a shared atlas. Font::load_from_bytes checks and copies the data;
 * cache_glyph then rasterizes one character at one pixel size, stores the pixels in the atlas and
 * records metrics and sprite id in the glyph cache. glyph and has_glyph just look into that cache,
 * so a glyph has to be cached before it can be found. The atlas and the cache have separate
 * mutexes, which are never held together here.
 */
#include <orbispane/text.hpp>

#include <algorithm>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb/stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "fatal.hpp"

extern const unsigned char orbispane_default_font[];
// Needed beside the array because sizeof cannot be applied to an array declared without a length.
extern const std::size_t orbispane_default_font_size;

namespace orbispane {

// info points into bytes, so bytes must not be resized or reassigned once stbtt_InitFont has run.
struct ParsedFont {
    std::vector<std::uint8_t> bytes;
    stbtt_fontinfo info{};
};

namespace {

// Reads a big-endian value; the caller must make sure that at + 3 is inside the vector. Widening
// to 32 bits before the shift keeps a high first byte from shifting into the sign bit of an int.
std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A single TrueType/OpenType font whose table records all lie inside the data.
bool table_directory_fits(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12) return false;
    const std::uint32_t tag = read_u32(b, 0);
    if (tag != 0x00010000u && tag != 0x4F54544Fu /* OTTO */ && tag != 0x74727565u /* true */) {
        return false;
    }
    // The table count is a big-endian 16-bit value at byte 4. The records follow the 12-byte
    // header at 16 bytes each, so 10 tables need at least 172 bytes.
    const std::size_t tables = (std::size_t{b[4]} << 8) | b[5];
    if (12 + tables * 16 > b.size()) return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + i * 16;
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap around and pass
        // the test below.
        const std::uint64_t offset = read_u32(b, record + 8), length = read_u32(b, record + 12);
        if (offset + length > b.size()) return false;
    }
    return true;
}

}  // namespace

std::string FrameworkError::to_string() const {
    // Indexed by the numeric value of kind, so the order must follow the enumerators of Kind.
    static const char* const NAMES[] = {"FontError", "FileError", "ShaderError", "ImageError",
                                        "UnknownError"};
    return std::string(NAMES[static_cast<int>(kind)]) + "(" + message + ")";
}

std::variant<Font, FrameworkError> Font::load_from_bytes(std::shared_ptr<SharedAtlas> atlas,
                                                         std::span<const std::uint8_t> bytes) {
    auto parsed = std::make_shared<ParsedFont>();
    // Copies the input, so the caller may release its buffer after the call. The copy has to be
    // complete before stbtt_InitFont stores a pointer to it.
    parsed->bytes.assign(bytes.begin(), bytes.end());
    // The reader trusts the offsets inside the file, so check the table directory first.
    if (!table_directory_fits(parsed->bytes) ||
        !stbtt_InitFont(&parsed->info, parsed->bytes.data(), 0)) {
        return FrameworkError{FrameworkError::Kind::FontError, "the data is not a TrueType font"};
    }
    Font font;
    font.font_ = std::move(parsed);
    font.atlas_ = std::move(atlas);
    // Each loaded font starts with an empty cache of its own, even when several fonts share an
    // atlas.
    font.cache_ = std::make_shared<GlyphCache>();
    return font;
}

bool Font::has_glyph(std::uint32_t character, std::uint16_t size) const {
    std::lock_guard lock(cache_->mutex);
    return cache_->glyphs.count({character, size}) != 0;
}

// Returns a copy made under the lock, or nullopt if this character was not cached at exactly this
// size.
std::optional<GlyphEntry> Font::glyph(std::uint32_t character, std::uint16_t size) const {
    std::lock_guard lock(cache_->mutex);
    auto it = cache_->glyphs.find({character, size});
    if (it == cache_->glyphs.end()) return std::nullopt;
    return it->second;
}

// Converts font units to pixels: with 2048 units per em and size 32 the scale is 1/64, so an
// ascent of 1900 units gives about 29.7 pixels.
float Font::ascent(std::uint16_t size) const {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font_->info, &ascent, &descent, &gap);
    return static_cast<float>(ascent) * stbtt_ScaleForMappingEmToPixels(&font_->info, size);
}

// Rasterizes a character once per size; a repeated call returns early. A character the font lacks
// is cached under its own code with the image of glyph 0.
void Font::cache_glyph(std::uint32_t character, std::uint16_t size) {
    if (has_glyph(character, size)) return;
    const stbtt_fontinfo& info = font_->info;
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(character));  // 0 when missing
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, size);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    // Blank glyphs such as a space have an empty box. They skip rasterizing but still get an
    // entry, because their advance is needed for layout.
    const int width = std::max(0, x1 - x0), height = std::max(0, y1 - y0);
    std::vector<unsigned char> coverage(static_cast<std::size_t>(width) * height);
    if (width > 0 && height > 0) {
        stbtt_MakeGlyphBitmap(&info, coverage.data(), width, height, width, scale, scale, glyph);
    }
    int advance = 0, left_bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &left_bearing);

    std::uint64_t id;
    {
        std::lock_guard lock(atlas_->mutex);
        id = atlas_->atlas.new_unique_id();
    }
    {
        Image image;
        image.width = static_cast<std::uint16_t>(width);
        image.height = static_cast<std::uint16_t>(height);
        image.bytes.resize(coverage.size() * 4);
        for (std::size_t i = 0; i < coverage.size(); ++i) {
            // White pixels with the coverage as alpha let a colour multiplied in at draw time tint
            // the glyph.
            image.bytes[i * 4 + 0] = 255;
            image.bytes[i * 4 + 1] = 255;
            image.bytes[i * 4 + 2] = 255;
            image.bytes[i * 4 + 3] = coverage[i];
        }
        // The image is built before the lock is taken, so other users of the atlas wait only for
        // the insertion.
        std::lock_guard lock(atlas_->mutex);
        atlas_->atlas.cache_sprite(SpriteKey::id(id), std::move(image));
    }
    GlyphEntry entry;
    entry.offset_x = x0;
    // The box has y pointing down from the baseline, so -y1 is the height of the bottom edge above
    // it. With y0 = -9 and y1 = 2 the glyph is 11 pixels high and offset_y is -2.
    entry.offset_y = -y1;
    entry.advance = static_cast<float>(advance) * scale;
    entry.sprite = id;
    entry.width = static_cast<std::uint16_t>(width);
    entry.height = static_cast<std::uint16_t>(height);
    std::lock_guard lock(cache_->mutex);
    // Written last, so an entry that glyph returns already has its sprite in the atlas.
    cache_->glyphs[{character, size}] = entry;
}

std::span<const std::uint8_t> default_font_bytes() {
    return {orbispane_default_font, orbispane_default_font_size};
}

// Creates a separate atlas with linear filtering for this font; a failure to parse the built-in
// data is fatal.
Font load_default_font(tarnwick::GpuBackend& backend) {
    auto atlas = std::make_shared<SharedAtlas>(backend, tarnwick::FilterMode::Linear);
    auto font = Font::load_from_bytes(std::move(atlas), default_font_bytes());
    if (auto* error = std::get_if<FrameworkError>(&font)) {
        detail::fatal("failed to load the built-in font: " + error->to_string());
    }
    return std::get<Font>(std::move(font));
}

}  // namespace orbispane

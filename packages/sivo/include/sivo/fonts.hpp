#pragma once
// Fonts of the vector context and the glyph atlas: one 1024 x 1024 premultiplied
// RGBA texture filled shelf by shelf with rasterised glyphs keyed by font, glyph,
// size and quarter-pixel offset.

#include <sivo/renderer.hpp>
#include <sivo/types.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

inline constexpr std::uint32_t ATLAS_SIZE = 1024;

struct GlyphKey {
    std::uint64_t font = 0;
    std::uint16_t glyph = 0;
    std::uint32_t size64 = 0;  // pixel size times 64
    std::uint8_t sub_x = 0;    // quarter pixels, 0..3
    std::uint8_t sub_y = 0;

    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphEntry {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;  // in the atlas
    std::int32_t left = 0, top = 0;                     // from the origin's whole pixel, y down
};

// Texture rectangle and pixel rectangle of one glyph of a run.
struct GlyphQuad {
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One rasterised glyph: premultiplied RGBA rows of width * 4 bytes.
struct GlyphImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    std::int32_t left = 0, top = 0;
};

// Shelf packer with one pixel of padding right of and below every glyph.
class AtlasPacker {
public:
    AtlasPacker(std::uint32_t width = ATLAS_SIZE, std::uint32_t height = ATLAS_SIZE) : width_(width), height_(height) {}

    struct Pos {
        std::uint32_t x, y;
        friend bool operator==(const Pos&, const Pos&) = default;
    };
    std::optional<Pos> allocate(std::uint32_t w, std::uint32_t h);
    void reset() { x_ = y_ = shelf_height_ = 0; }

    std::uint32_t x() const { return x_; }
    std::uint32_t y() const { return y_; }
    std::uint32_t shelf_height() const { return shelf_height_; }

private:
    std::uint32_t width_, height_;
    std::uint32_t x_ = 0, y_ = 0, shelf_height_ = 0;
};

// A glyph outline in raster space (y down), as the font reader draws it.
class GlyphPen {
public:
    enum class Tag : std::uint32_t { MoveTo = 0, LineTo = 1, CurveTo = 2, QuadTo = 3, Close = 4 };
    struct Element {
        Tag tag;
        float pts[6];
    };

    // Font-space coordinates (y up); every y is negated as it is stored.
    void move_to(float x, float y) { els_.push_back({Tag::MoveTo, {x, -y}}); }
    void line_to(float x, float y) { els_.push_back({Tag::LineTo, {x, -y}}); }
    void quad_to(float cx, float cy, float x, float y) { els_.push_back({Tag::QuadTo, {cx, -cy, x, -y}}); }
    void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
        els_.push_back({Tag::CurveTo, {c1x, -c1y, c2x, -c2y, x, -y}});
    }
    void close() { els_.push_back({Tag::Close, {}}); }

    const std::vector<Element>& elements() const { return els_; }
    bool empty() const { return els_.empty(); }
    void clear() { els_.clear(); }

private:
    std::vector<Element> els_;
};

// An 8-bit coverage mask and its placement in whole pixels, y down.
struct CoverageMask {
    std::vector<std::uint8_t> coverage;  // rows of width bytes, top row first
    std::int32_t left = 0, top = 0;
    std::uint32_t width = 0, height = 0;
};

class SivoFonts {
public:
    explicit SivoFonts(std::uint64_t atlas_image);
    ~SivoFonts();
    SivoFonts(SivoFonts&&) noexcept;
    SivoFonts& operator=(SivoFonts&&) noexcept;

    // Registers a font file (the face at `face_index` of a collection) under a name.
    // Fails with Font "Incorrect font data format" when the bytes do not parse.
    Result<std::uint64_t> add_font(std::string_view name, std::vector<std::uint8_t> bytes,
                                   std::uint32_t face_index = 0);
    std::optional<std::uint64_t> font_by_name(std::string_view name) const;

    // One quad per inked glyph of the run (positions in scaled pixels) into `quads`,
    // which is emptied first. Rasterises and uploads missing glyphs; a full atlas is
    // flushed through the renderer, reset and the run laid out again.
    Status render_glyphs(SivoRenderer& renderer, std::uint64_t font, float size, std::span<const SivoGlyph> glyphs,
                         std::vector<GlyphQuad>& quads);

    // The layered colour form of a glyph (colour table version 0, palette 0), or none.
    std::optional<GlyphImage> rasterize_glyph(std::uint64_t font, std::uint16_t glyph, float size, float ox,
                                              float oy);

    // Fills a pen's path by the non-zero rule, shifted by (ox, oy) pixels.
    CoverageMask rasterize_path(const GlyphPen& pen, float ox, float oy);

    std::uint64_t atlas_image() const;
    std::uint64_t atlas_generation() const;
    const std::vector<std::uint8_t>& atlas_pixels() const;
    std::size_t cached_glyphs() const;
    bool has_glyph(const GlyphKey& key) const;
    const AtlasPacker& packer() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sivo

// Fonts, glyph rasterisation (outlines and coverage through FreeType, layered
// colour glyphs) and the shelf-packed glyph atlas.

#include <sivo/fonts.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_COLOR_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace sivo {

namespace {

struct GlyphKeyHash {
    // Folds the key fields into one running value, so their order matters. The two sub-pixel steps
    // share one word: sub_x 3 and sub_y 1 are mixed in as 769.
    std::size_t operator()(const GlyphKey& k) const noexcept {
        std::uint64_t h = 0xcbf29ce484222325ull;
        auto mix = [&](std::uint64_t v) {
            h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            h *= 0x100000001b3ull;
        };
        mix(k.font);
        mix(k.glyph);
        mix(k.size64);
        mix(static_cast<std::uint64_t>(k.sub_x) << 8 | k.sub_y);
        return static_cast<std::size_t>(h);
    }
};

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() {
        // A failed start leaves a null handle, which add_font and rasterize test before they use
        // the library.
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
    // Copying is disabled because two owners would release the same library twice.
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
};

// A registered font: its bytes and the parsed face, which reads from them.
struct FontSlot {
    std::vector<std::uint8_t> bytes;
    FT_Face face = nullptr;
    // The destructor body runs before the members are destroyed, so the face is released while its
    // bytes still exist.
    ~FontSlot() {
        if (face) FT_Done_Face(face);
    }
};

std::uint32_t saturate_u32(float v) {
    // Converting an out-of-range float to an integer is undefined, hence the explicit limits. The
    // negated test also sends NaN to 0.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    // As a float this limit rounds up to 2147483648, so the first value that no longer fits is
    // already caught.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::uint8_t sub_pixel(float x) {
    // Gives the quarter-pixel step, 0 to 3, measured from the floor. Adding 1 brings negative
    // fractions into range: 2.6 gives 2, and -0.25 becomes 0.75 and gives 3.
    float fx = x - std::trunc(x) + 1.0f;
    fx -= std::trunc(fx);
    const float q = std::trunc(fx * 4.0f);
    return static_cast<std::uint8_t>(std::clamp(q, 0.0f, 255.0f));
}

// Collects a FreeType outline (26.6, y up) into a pen.
struct PenSink {
    GlyphPen* pen;
    // True while a contour has been started but not yet closed.
    bool open = false;
};
constexpr float FT_UNIT = 1.0f / 64.0f;

int pen_move(const FT_Vector* to, void* user) {
    auto* s = static_cast<PenSink*>(user);
    // FreeType reports no end of contour, so a new move closes the previous one and outline closes
    // the last. Returning 0 keeps the decomposition going; another value would stop it.
    if (s->open) s->pen->close();
    s->pen->move_to(to->x * FT_UNIT, to->y * FT_UNIT);
    s->open = true;
    return 0;
}
int pen_line(const FT_Vector* to, void* user) {
    static_cast<PenSink*>(user)->pen->line_to(to->x * FT_UNIT, to->y * FT_UNIT);
    return 0;
}
int pen_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<PenSink*>(user)->pen->quad_to(c->x * FT_UNIT, c->y * FT_UNIT, to->x * FT_UNIT, to->y * FT_UNIT);
    return 0;
}
int pen_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<PenSink*>(user)->pen->curve_to(c1->x * FT_UNIT, c1->y * FT_UNIT, c2->x * FT_UNIT, c2->y * FT_UNIT,
                                               to->x * FT_UNIT, to->y * FT_UNIT);
    return 0;
}

// One glyph of the layered colour form, painted with a solid palette entry.
struct ColorLayer {
    std::uint32_t glyph = 0;
    // Multiplied with the alpha of the palette entry when the layer is rendered.
    float alpha = 1.0f;
    std::uint16_t palette_index = 0;  // 0xFFFF: the foreground colour
};

// Receives the walk over a colour glyph and keeps the solid, untransformed layers.
struct ColorLayerCollector {
    std::vector<ColorLayer> layers;
    void paint_solid_glyph(std::uint32_t glyph, std::uint16_t palette_index, float alpha, bool has_transform) {
        // A transformed layer is dropped, not drawn in the wrong place.
        if (has_transform) return;
        layers.push_back({glyph, alpha, palette_index});
    }
};

struct RenderedLayer {
    CoverageMask mask;
    // The colour is not premultiplied here; that happens when the layers are composited.
    std::uint8_t r, g, b, a;
};

}  // namespace

std::optional<AtlasPacker::Pos> AtlasPacker::allocate(std::uint32_t w, std::uint32_t h) {
    // An empty image takes no room, so the position returned for it is not reserved.
    if (w == 0 || h == 0) return Pos{0, 0};
    // One spare texel on the right and below keeps neighbours apart. The sums use 64 bits so that
    // large sizes cannot wrap round and appear to fit.
    const std::uint64_t hp = static_cast<std::uint64_t>(h) + 1;
    // Tries the current shelf first. It is the last one opened, so it can still grow taller as
    // long as the atlas has the height.
    if (static_cast<std::uint64_t>(x_) + w + 1 <= width_ &&
        static_cast<std::uint64_t>(y_) + std::max<std::uint64_t>(shelf_height_, hp) <= height_) {
        const Pos at{x_, y_};
        x_ += w + 1;
        shelf_height_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(shelf_height_, hp));
        return at;
    }
    // Checked before anything changes, so a failed request leaves the packer as it was.
    if (static_cast<std::uint64_t>(w) + 1 > width_ ||
        static_cast<std::uint64_t>(y_) + shelf_height_ + hp > height_) {
        return std::nullopt;
    }
    // Opens a shelf below the current one; space left on earlier shelves is not used again. With a
    // width of 100 and x_ at 90, an image 20 wide needs 111, so it goes to x = 0 on the new shelf
    // and x_ becomes 21.
    y_ += shelf_height_;
    shelf_height_ = static_cast<std::uint32_t>(hp);
    x_ = w + 1;
    return Pos{0, y_};
}

struct SivoFonts::Impl {
    // Must stay declared before the fonts. Members are destroyed in reverse order, and the faces
    // have to be released before the library that made them.
    FtLibrary ft;
    std::vector<std::unique_ptr<FontSlot>> fonts;
    // A copy of the atlas texels in main memory, four bytes per texel, written alongside the
    // texture updates.
    std::vector<std::uint8_t> atlas = std::vector<std::uint8_t>(std::size_t{ATLAS_SIZE} * ATLAS_SIZE * 4, 0);
    std::unordered_map<std::string, std::uint64_t> names;
    std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs;
    std::uint64_t atlas_image = 0;
    // Counts atlas resets. A change tells render_glyphs that texture coordinates it has already
    // produced are out of date.
    std::uint64_t generation = 0;
    AtlasPacker packer;

    FT_Face face(std::uint64_t id) const {
        // An id is an index into the fonts; an unknown id or an empty slot gives null.
        if (id >= fonts.size() || !fonts[id]) return nullptr;
        return fonts[id]->face;
    }

    // The glyph's unhinted outline at the pixel size; false when it has none.
    bool outline(FT_Face f, std::uint32_t glyph, std::uint32_t size64, GlyphPen& pen) {
        // Cleared first, so that a failure cannot leave the previous glyph's path behind.
        pen.clear();
        if (size64 == 0) return true;  // nothing to draw at size 0
        // At 72 dpi one point is one pixel, so the size in 64ths passes straight through: 16
        // pixels is 1024. The zero width means the same as the height.
        if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(size64), 72, 72) != 0) return false;
        if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
        if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
        FT_Outline_Funcs funcs{};
        funcs.move_to = pen_move;
        funcs.line_to = pen_line;
        funcs.conic_to = pen_conic;
        funcs.cubic_to = pen_cubic;
        PenSink sink{&pen, false};
        if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink) != 0) return false;
        if (sink.open) pen.close();
        return true;
    }

    CoverageMask rasterize(const GlyphPen& pen, float ox, float oy) {
        CoverageMask mask;
        if (!ft.lib) return mask;
        // Works in two passes. This one counts the points and finds their bounds, and the second
        // fills a FreeType outline of exactly that size. Failures return an empty mask, which
        // callers recognise by its zero width or height.
        float minx = std::numeric_limits<float>::max(), miny = minx;
        float maxx = -minx, maxy = -minx;
        std::size_t npoints = 0, ncontours = 0;
        for (const auto& el : pen.elements()) {
            int n = 0;
            switch (el.tag) {
                case GlyphPen::Tag::MoveTo: ++ncontours; n = 1; break;
                case GlyphPen::Tag::LineTo: n = 1; break;
                case GlyphPen::Tag::QuadTo: n = 2; break;
                case GlyphPen::Tag::CurveTo: n = 3; break;
                case GlyphPen::Tag::Close: break;
            }
            for (int i = 0; i < n; ++i) {
                // Control points count towards the bounds too. A curve stays within the hull of
                // its points, so the box may be too large but does not cut off ink.
                const float x = el.pts[2 * i] + ox, y = el.pts[2 * i + 1] + oy;
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
            npoints += static_cast<std::size_t>(n);
        }
        // FreeType outline counts are stored here as shorts, so larger paths are refused before
        // the casts below.
        if (npoints == 0 || ncontours == 0 || npoints > 32767 || ncontours > 32767) return mask;
        // Rounds outwards to whole pixels: x from 1.3 to 4.2 gives left 1, right 5 and a width of
        // 4.
        const float left = std::floor(minx), top = std::floor(miny);
        const float right = std::ceil(maxx), bottom = std::ceil(maxy);
        // The negated comparisons also reject NaN bounds, and the upper limit bounds the size of
        // the mask.
        if (!(right - left >= 1.0f) || !(bottom - top >= 1.0f) || right - left > 16384.0f || bottom - top > 16384.0f) {
            return mask;
        }
        const auto width = static_cast<std::uint32_t>(right - left);
        const auto height = static_cast<std::uint32_t>(bottom - top);

        FT_Outline outline{};
        if (FT_Outline_New(ft.lib, static_cast<FT_UInt>(npoints), static_cast<FT_Int>(ncontours), &outline) != 0) {
            return mask;
        }
        int p = 0, c = -1;
        auto add = [&](float x, float y, char tag) {
            outline.points[p].x = static_cast<FT_Pos>(std::lround((x + ox - left) * 64.0f));
            // FreeType fills a bitmap with positive pitch from the highest y down, so y is flipped
            // to put the smallest y in row 0. With bottom at 10, a point at y = 2 becomes 8
            // pixels, or 512 units.
            outline.points[p].y = static_cast<FT_Pos>(std::lround((bottom - (y + oy)) * 64.0f));
            outline.tags[p] = tag;
            ++p;
        };
        for (const auto& el : pen.elements()) {
            switch (el.tag) {
                case GlyphPen::Tag::MoveTo:
                    // A contour is stored as the index of its last point, known only once the next
                    // one starts. The final contour is ended after the loop.
                    if (c >= 0) outline.contours[c] = static_cast<short>(p - 1);
                    ++c;
                    add(el.pts[0], el.pts[1], FT_CURVE_TAG_ON);
                    break;
                case GlyphPen::Tag::LineTo: add(el.pts[0], el.pts[1], FT_CURVE_TAG_ON); break;
                case GlyphPen::Tag::QuadTo:
                    add(el.pts[0], el.pts[1], FT_CURVE_TAG_CONIC);
                    add(el.pts[2], el.pts[3], FT_CURVE_TAG_ON);
                    break;
                case GlyphPen::Tag::CurveTo:
                    // FreeType expects both cubic controls directly before the on-curve point, so
                    // this order must hold.
                    add(el.pts[0], el.pts[1], FT_CURVE_TAG_CUBIC);
                    add(el.pts[2], el.pts[3], FT_CURVE_TAG_CUBIC);
                    add(el.pts[4], el.pts[5], FT_CURVE_TAG_ON);
                    break;
                case GlyphPen::Tag::Close: break;
            }
        }
        if (c >= 0) outline.contours[c] = static_cast<short>(p - 1);
        outline.n_points = static_cast<short>(p);
        outline.n_contours = static_cast<short>(c + 1);
        outline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;  // non-zero fill; keeps the owner flag

        // FreeType draws into the buffer it is given and does not clear it, so the mask has to
        // start at zero.
        mask.coverage.assign(std::size_t{width} * height, 0);
        FT_Bitmap bitmap{};
        bitmap.rows = height;
        bitmap.width = width;
        bitmap.pitch = static_cast<int>(width);
        bitmap.buffer = mask.coverage.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        const FT_Error err = FT_Outline_Get_Bitmap(ft.lib, &outline, &bitmap);
        // Released before the error is checked, so that both outcomes free the outline.
        FT_Outline_Done(ft.lib, &outline);
        if (err != 0) return CoverageMask{};
        mask.left = static_cast<std::int32_t>(left);
        mask.top = static_cast<std::int32_t>(top);
        mask.width = width;
        mask.height = height;
        return mask;
    }

    std::optional<GlyphImage> color_glyph(FT_Face f, std::uint32_t glyph, std::uint32_t size64, float ox, float oy);
    void reset_atlas() {
        // Cache, packer and texels must be reset together: a surviving entry would point at space
        // that the packer hands out again. The texture itself is not touched here.
        glyphs.clear();
        packer.reset();
        std::fill(atlas.begin(), atlas.end(), std::uint8_t{0});
        ++generation;
    }
};

std::optional<GlyphImage> SivoFonts::Impl::color_glyph(FT_Face f, std::uint32_t glyph, std::uint32_t size64,
                                                       float ox, float oy) {
    // 1. The glyph's layers in the colour table; none means no colour form.
    FT_UInt layer_glyph = 0, color_index = 0;
    FT_LayerIterator it{};
    // A null pointer makes the iterator start at the first layer.
    it.p = nullptr;
    ColorLayerCollector collector;
    bool any = false;
    while (FT_Get_Color_Glyph_Layer(f, glyph, &layer_glyph, &color_index, &it)) {
        any = true;
        collector.paint_solid_glyph(layer_glyph, static_cast<std::uint16_t>(color_index), 1.0f, false);
    }
    // Without a colour form the result is empty, and render_glyphs falls back to the plain
    // outline.
    if (!any) return std::nullopt;
    // 2. Palette 0.
    FT_Palette_Data palette_data{};
    if (FT_Palette_Data_Get(f, &palette_data) != 0 || palette_data.num_palettes == 0) return std::nullopt;
    FT_Color* palette = nullptr;
    if (FT_Palette_Select(f, 0, &palette) != 0 || palette == nullptr) return std::nullopt;
    const std::size_t entries = palette_data.num_palette_entries;
    // Copied because the palette array belongs to the face.
    std::vector<FT_Color> colors(palette, palette + entries);

    // 4. Every layer rasterised on its own.
    std::vector<RenderedLayer> rendered;
    GlyphPen pen;
    for (const ColorLayer& layer : collector.layers) {
        // A layer that cannot be outlined abandons the whole colour form, while one without ink is
        // merely skipped.
        if (!outline(f, layer.glyph, size64, pen)) return std::nullopt;
        if (pen.empty()) continue;
        CoverageMask mask = rasterize(pen, ox, oy);
        if (mask.width == 0 || mask.height == 0) continue;
        // A layer in the foreground colour keeps this opaque white.
        RenderedLayer out{std::move(mask), 255, 255, 255, 255};
        std::uint8_t palette_alpha = 255;
        if (layer.palette_index != 0xFFFF) {
            // An index outside the palette also abandons the colour form instead of reading past
            // the end.
            if (layer.palette_index >= colors.size()) return std::nullopt;
            const FT_Color& col = colors[layer.palette_index];
            out.r = col.red;
            out.g = col.green;
            out.b = col.blue;
            palette_alpha = col.alpha;
        }
        const auto alpha8 = static_cast<std::uint32_t>(std::lround(255.0f * std::clamp(layer.alpha, 0.0f, 1.0f)));
        // Adding 127 before the division rounds to the nearest value instead of down.
        out.a = static_cast<std::uint8_t>((palette_alpha * alpha8 + 127) / 255);
        rendered.push_back(std::move(out));
    }
    if (rendered.empty()) return std::nullopt;

    // 6. Bounds of all layers.
    std::int32_t left = std::numeric_limits<std::int32_t>::max(), top = left;
    std::int32_t right = std::numeric_limits<std::int32_t>::min(), bottom = right;
    for (const auto& l : rendered) {
        left = std::min(left, l.mask.left);
        top = std::min(top, l.mask.top);
        right = std::max(right, l.mask.left + static_cast<std::int32_t>(l.mask.width));
        bottom = std::max(bottom, l.mask.top + static_cast<std::int32_t>(l.mask.height));
    }
    GlyphImage image;
    image.width = static_cast<std::uint32_t>(right - left);
    image.height = static_cast<std::uint32_t>(bottom - top);
    image.left = left;
    image.top = top;
    image.pixels.assign(std::size_t{image.width} * image.height * 4, 0);

    // 7. Source-over, bottom layer first, in 8-bit premultiplied arithmetic.
    for (const auto& l : rendered) {
        const std::uint32_t colour[3] = {l.r, l.g, l.b};
        for (std::uint32_t row = 0; row < l.mask.height; ++row) {
            for (std::uint32_t col = 0; col < l.mask.width; ++col) {
                const std::uint32_t c = l.mask.coverage[std::size_t{row} * l.mask.width + col];
                if (c == 0) continue;
                // Cannot be negative, because left and top are the minimum over the layers.
                const std::size_t cx = static_cast<std::size_t>(l.mask.left - left) + col;
                const std::size_t cy = static_cast<std::size_t>(l.mask.top - top) + row;
                std::uint8_t* dst = &image.pixels[(cy * image.width + cx) * 4];
                // The layer is premultiplied as it is blended. Coverage 128 on an opaque layer
                // gives a = 128, and a colour value of 200 then adds 100 to an empty pixel.
                const std::uint32_t a = (c * l.a + 127) / 255;
                const std::uint32_t inv = 255 - a;
                for (int k = 0; k < 3; ++k) {
                    dst[k] = static_cast<std::uint8_t>(
                        std::min<std::uint32_t>(255, (a * colour[k] + 127) / 255 + (inv * dst[k] + 127) / 255));
                }
                dst[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, a + (inv * dst[3] + 127) / 255));
            }
        }
    }
    return image;
}

SivoFonts::SivoFonts(std::uint64_t atlas_image) : impl_(std::make_unique<Impl>()) { impl_->atlas_image = atlas_image; }
// Defined here, where Impl is complete, because the unique_ptr needs the full type to delete it. A
// move hands over the pointer and leaves the source without an Impl.
SivoFonts::~SivoFonts() = default;
SivoFonts::SivoFonts(SivoFonts&&) noexcept = default;
SivoFonts& SivoFonts::operator=(SivoFonts&&) noexcept = default;

Result<std::uint64_t> SivoFonts::add_font(std::string_view name, std::vector<std::uint8_t> bytes,
                                         std::uint32_t face_index) {
    auto slot = std::make_unique<FontSlot>();
    // The slot takes the bytes before the face is created, because FreeType keeps a pointer to
    // them instead of copying. Moving the slot's unique_ptr later does not move the bytes.
    slot->bytes = std::move(bytes);
    if (!impl_->ft.lib || slot->bytes.empty() ||
        FT_New_Memory_Face(impl_->ft.lib, slot->bytes.data(), static_cast<FT_Long>(slot->bytes.size()),
                           static_cast<FT_Long>(face_index), &slot->face) != 0) {
        // Keeps the slot's destructor from releasing a face that was never created.
        slot->face = nullptr;
        return SivoError::font("Incorrect font data format");
    }
    std::uint64_t id = impl_->fonts.size();
    // An empty slot is reused first; otherwise the id is the next index.
    auto free_slot = std::find(impl_->fonts.begin(), impl_->fonts.end(), nullptr);
    if (free_slot != impl_->fonts.end()) {
        id = static_cast<std::uint64_t>(free_slot - impl_->fonts.begin());
        *free_slot = std::move(slot);
    } else {
        impl_->fonts.push_back(std::move(slot));
    }
    // Adding a name again points it at the new font, while the earlier font stays reachable by its
    // id.
    impl_->names[std::string(name)] = id;
    return id;
}

std::optional<std::uint64_t> SivoFonts::font_by_name(std::string_view name) const {
    auto it = impl_->names.find(std::string(name));
    if (it == impl_->names.end()) return std::nullopt;
    return it->second;
}

std::optional<GlyphImage> SivoFonts::rasterize_glyph(std::uint64_t font, std::uint16_t glyph, float size, float ox,
                                                     float oy) {
    FT_Face f = impl_->face(font);
    if (!f) return std::nullopt;
    // Returns only the colour form, so a plain outline glyph also gives an empty result. The atlas
    // and its cache are not involved.
    return impl_->color_glyph(f, glyph, saturate_u32(size * 64.0f), ox, oy);
}

CoverageMask SivoFonts::rasterize_path(const GlyphPen& pen, float ox, float oy) {
    return impl_->rasterize(pen, ox, oy);
}

Status SivoFonts::render_glyphs(SivoRenderer& renderer, std::uint64_t font, float size,
                                std::span<const SivoGlyph> glyphs, std::vector<GlyphQuad>& quads) {
    Impl& m = *impl_;
    const std::uint32_t size64 = saturate_u32(size * 64.0f);
    std::uint64_t generation0 = m.generation;
    // A run may reset the atlas once. Should a pass that began on the emptied atlas
    // fill it again, the run's inked glyphs cannot share one atlas and it fails
    // instead of resetting forever.
    bool reset_in_this_run = false;
    GlyphPen pen;

restart:
    // A restarted pass discards the quads made so far, since their texture coordinates belong to
    // the emptied atlas.
    quads.clear();
    for (const SivoGlyph& g : glyphs) {
        // The quarter-pixel step is part of the key, so one glyph may be cached in up to 16
        // variants per size. An x of 10.3 gives step 1 and is rasterised with an offset of 0.25.
        const GlyphKey key{font, g.id, size64, sub_pixel(g.x), sub_pixel(g.y)};
        GlyphEntry entry;
        if (auto hit = m.glyphs.find(key); hit != m.glyphs.end()) {
            entry = hit->second;
        } else {
            FT_Face f = m.face(font);
            if (!f) return SivoError::font("Font " + std::to_string(font) + " not found");
            const float ox = static_cast<float>(key.sub_x) / 4.0f;
            const float oy = static_cast<float>(key.sub_y) / 4.0f;
            std::optional<GlyphImage> image = m.color_glyph(f, g.id, size64, ox, oy);
            if (!image) {
                // A glyph without ink, such as a space, produces no quad and no cache entry, so it
                // is examined again in the next run.
                if (!m.outline(f, g.id, size64, pen) || pen.empty()) continue;
                CoverageMask mask = m.rasterize(pen, ox, oy);
                if (mask.width == 0 || mask.height == 0) continue;
                GlyphImage white;
                white.width = mask.width;
                white.height = mask.height;
                white.left = mask.left;
                white.top = mask.top;
                white.pixels.resize(mask.coverage.size() * 4);
                for (std::size_t i = 0; i < mask.coverage.size(); ++i) {
                    // Coverage is written to all four channels, which makes premultiplied white
                    // that the paint can tint.
                    std::memset(&white.pixels[i * 4], mask.coverage[i], 4);
                }
                image = std::move(white);
            }

            auto pos = m.packer.allocate(image->width, image->height);
            if (!pos) {
                if (reset_in_this_run) return SivoError::font("Glyph too large for atlas");
                // Draws already queued may still use the present atlas, so they have to be flushed
                // before its space is given to other glyphs.
                if (Status flushed = renderer.end_frame(); !flushed) return flushed;
                m.reset_atlas();
                reset_in_this_run = true;
                pos = m.packer.allocate(image->width, image->height);
                // The atlas is empty at this point, so a second refusal means that this image
                // alone does not fit.
                if (!pos) return SivoError::font("Glyph too large for atlas");
            }

            const std::size_t row_bytes = std::size_t{image->width} * 4;
            for (std::uint32_t row = 0; row < image->height; ++row) {
                // Image rows are packed tightly while atlas rows are ATLAS_SIZE texels apart, so
                // they are copied one at a time.
                std::memcpy(&m.atlas[(std::size_t{pos->y} + row) * ATLAS_SIZE * 4 + std::size_t{pos->x} * 4],
                            &image->pixels[row * row_bytes], row_bytes);
            }
            if (Status up = renderer.update_texture(m.atlas_image, pos->x, pos->y, image->width, image->height,
                                                    image->pixels);
                !up) {
                // Returns before the entry is stored, so the cache does not list a glyph whose
                // upload failed.
                return SivoError::texture(up.error().debug_text());
            }
            entry = {pos->x, pos->y, image->width, image->height, image->left, image->top};
            m.glyphs.emplace(key, entry);
        }

        // The glyph that caused the reset is cached by now, so the new pass finds it. Recording
        // the new generation first prevents another restart without another reset.
        if (m.generation != generation0) {
            generation0 = m.generation;
            goto restart;
        }

        constexpr float inv = 1.0f / static_cast<float>(ATLAS_SIZE);
        GlyphQuad q;
        // Converts texel positions to the range 0 to 1.
        q.s0 = static_cast<float>(entry.x) * inv;
        q.t0 = static_cast<float>(entry.y) * inv;
        q.s1 = static_cast<float>(entry.x + entry.width) * inv;
        q.t1 = static_cast<float>(entry.y + entry.height) * inv;
        // Only the whole pixel counts here, because the fraction is already part of the rasterised
        // image: x = 10.3 with left = 1 starts at 11. The 64-bit sum cannot overflow even when the
        // position was clamped to a limit.
        const std::int64_t x0 = static_cast<std::int64_t>(saturate_i32(std::floor(g.x))) + entry.left;
        const std::int64_t y0 = static_cast<std::int64_t>(saturate_i32(std::floor(g.y))) + entry.top;
        q.x0 = static_cast<float>(x0);
        q.y0 = static_cast<float>(y0);
        q.x1 = static_cast<float>(x0 + entry.width);
        q.y1 = static_cast<float>(y0 + entry.height);
        quads.push_back(q);
    }
    return {};
}

std::uint64_t SivoFonts::atlas_image() const { return impl_->atlas_image; }
std::uint64_t SivoFonts::atlas_generation() const { return impl_->generation; }
// Returns a reference to the live copy, so its contents change when later runs add glyphs or reset
// the atlas.
const std::vector<std::uint8_t>& SivoFonts::atlas_pixels() const { return impl_->atlas; }
std::size_t SivoFonts::cached_glyphs() const { return impl_->glyphs.size(); }
bool SivoFonts::has_glyph(const GlyphKey& key) const { return impl_->glyphs.contains(key); }
const AtlasPacker& SivoFonts::packer() const { return impl_->packer; }

}  // namespace sivo

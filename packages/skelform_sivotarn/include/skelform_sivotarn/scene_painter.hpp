#pragma once
// ScenePainter: the SceneSink on the vector drawing context. Every operation is
// self-contained (save, transform, paint, path, one draw call, restore); layers
// clip to the bounding box of their clip shape and apply their alpha per operation.
// Fills honour the fill rule through subpath windings: NonZero keeps each subpath's
// orientation, EvenOdd makes every subpath after the first a hole (exact for rings
// and disjoint or overlapping pairs; a single self-crossing subpath fills as NonZero).

#include <skelform_sivotarn/scene.hpp>

#include <sivo/context.hpp>
#include <sivo/renderer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace skelform_sivotarn {

// Fonts are keyed by their byte buffer's id and the face index.
struct FontKey {
    std::uint64_t blob_id = 0;
    std::uint32_t face_index = 0;
    friend auto operator<=>(const FontKey&, const FontKey&) = default;
};

struct CustomTextureEntry {
    CustomTexture::Kind kind = CustomTexture::Kind::Pixels;
    std::uint32_t native_handle = 0;
    std::uint64_t image = 0;
    std::uint32_t width = 0, height = 0;
};

struct ImageTextureEntry {
    std::uint64_t image = 0;
    std::uint32_t width = 0, height = 0;
};

// What the painter keeps across frames (owned by the window renderer).
struct PainterCaches {
    std::map<FontKey, std::uint64_t> font_ids;
    std::unordered_map<std::uint64_t, CustomTextureEntry> custom_textures;
    std::unordered_map<std::uint64_t, ImageTextureEntry> image_textures;
};

// Registers an existing GPU texture (a GL name) as a vector-library image:
// (gl name, width, height, image flags) -> image id.
using AddTextureRecord = std::function<std::optional<std::uint64_t>(std::uint32_t, std::uint32_t, std::uint32_t,
                                                                    std::uint32_t)>;

struct PaintCounters {
    std::chrono::nanoseconds fill_time{0};
    std::chrono::nanoseconds stroke_time{0};
    std::chrono::nanoseconds glyph_time{0};
    std::uint32_t fills = 0, strokes = 0, glyph_runs = 0, glyphs = 0;
};

class ScenePainter {
public:
    ScenePainter(sivo::SivoContext& ctx, sivo::SivoRenderer& renderer, PainterCaches& caches,
                 AddTextureRecord add_texture_record = {});

    void fill(FillRule rule, const SceneTransform& transform, const SceneBrush& brush,
              const std::optional<SceneTransform>& brush_transform, const SceneShape& shape);
    void stroke(const StrokeStyle& style, const SceneTransform& transform, const SceneBrush& brush,
                const std::optional<SceneTransform>& brush_transform, const SceneShape& shape);
    void draw_glyphs(const SceneFont& font, float font_size, bool hint, std::span<const std::int16_t> coords,
                     FillRule style, const SceneBrush& brush, float brush_alpha, const SceneTransform& transform,
                     const std::optional<SceneTransform>& glyph_transform, std::vector<SceneGlyph> glyphs);
    void draw_box_shadow(const SceneTransform& transform, const SceneRect& rect, const SceneColor& color,
                         double radius, double std_dev);
    void push_layer(const SceneBlendMode& blend, float alpha, const SceneTransform& transform,
                    const SceneShape& clip);
    void push_clip_layer(const SceneTransform& transform, const SceneShape& clip);
    void pop_layer();

    const PaintCounters& counters() const { return counters_; }
    std::uint32_t layer_depth() const { return layer_depth_; }

    // Brush to paint, in the operation's user space (exposed for tests).
    sivo::SivoPaint brush_to_paint(const SceneBrush& brush);
    std::optional<std::uint64_t> register_font(const SceneFont& font);

private:
    std::optional<std::pair<sivo::SivoPaint, SceneRect>> custom_paint_to_paint(const CustomPaint& request);
    std::optional<std::uint64_t> image_texture(const SceneImage& image);
    // With a fill rule, each subpath of a ScenePath gets the winding that rule asks for.
    void shape_to_path(const SceneShape& shape, std::optional<FillRule> rule = std::nullopt);
    void intersect_clip(const SceneTransform& transform, const SceneShape& clip);
    template <class Call>
    void timed(std::chrono::nanoseconds& total, Call&& call);

    sivo::SivoContext& ctx_;
    sivo::SivoRenderer& renderer_;
    PainterCaches& caches_;
    AddTextureRecord add_texture_record_;
    std::uint32_t layer_depth_ = 0;
    PaintCounters counters_;
    std::vector<sivo::SivoGlyph> run_;
    std::vector<ScenePoint> subpath_;
};

static_assert(SceneSink<ScenePainter>);

}  // namespace skelform_sivotarn

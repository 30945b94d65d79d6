#pragma once
// Draws an SVG render tree into a SceneSink: groups become layers where they need one,
// paths fills and strokes, images textured rectangles (or nested trees), and plainly
// filled text glyph runs (other text its outlines).

#include <skelform_sivotarn/scene.hpp>
#include <svg_tree/tree.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace skelform_svg {

namespace sk = skelform_sivotarn;

/// Faces already turned into scene fonts during one draw (a failed load is kept too).
using FontCache = std::map<svg_tree::FaceId, std::optional<sk::SceneFont>>;

// ---- conversions --------------------------------------------------------------------

sk::SceneTransform svg_transform_to_scene(const svg_tree::Transform& t);
sk::ScenePath svg_path_to_scene_path(const std::vector<svg_tree::PathSegment>& segments);
/// A brush and its transform; none for a pattern.
std::optional<std::pair<sk::SceneBrush, sk::SceneTransform>> svg_paint_to_brush(const svg_tree::Paint& paint,
                                                                                float opacity);
sk::StrokeStyle svg_stroke_to_style(const svg_tree::Stroke& stroke);

/// An embedded raster decoded once per image node: the brush (its id is fixed for the
/// node's lifetime) or nothing when the bytes do not decode.
std::optional<sk::SceneImageBrush> svg_raster_brush(const svg_tree::Image& image);

/// The face's scene font: the database's one shared buffer for it, so every draw names
/// the same font.
std::optional<sk::SceneFont> svg_scene_font(svg_tree::FontDatabase& db, svg_tree::FaceId face);

/// The colour's alpha as the renderer rounds it: trunc(clamp(a*255 + 0.5, 0, 255)) / 255.
float svg_alpha(float opacity);

// ---- drawing ------------------------------------------------------------------------

/// The translucent red box over a node that cannot be drawn; the box is in the node's
/// own space and placed by its transform (Q·P·S).
template <sk::SceneSink Sink>
void svg_error_fill(Sink& sink, const sk::SceneTransform& transform, const svg_tree::Rect& box) {
    const sk::SceneRect rect{box.x, box.y, double(box.x) + box.width, double(box.y) + box.height};
    sink.fill(sk::FillRule::NonZero, transform, sk::SceneBrush{sk::SceneColor{1, 0, 0, 0.5f}}, std::nullopt, rect);
}

template <sk::SceneSink Sink>
void fill_svg_path(Sink& sink, const svg_tree::Path& path, const sk::SceneTransform& transform,
                   const sk::ScenePath& scene_path) {
    if (!path.fill) return;
    auto brush = svg_paint_to_brush(path.fill->paint, path.fill->opacity);
    if (!brush) return svg_error_fill(sink, transform, path.bounding_box);
    const auto rule = path.fill->rule == svg_tree::FillRule::EvenOdd ? sk::FillRule::EvenOdd : sk::FillRule::NonZero;
    sink.fill(rule, transform, brush->first, brush->second, scene_path);
}

template <sk::SceneSink Sink>
void stroke_svg_path(Sink& sink, const svg_tree::Path& path, const sk::SceneTransform& transform,
                     const sk::ScenePath& scene_path) {
    if (!path.stroke) return;
    auto brush = svg_paint_to_brush(path.stroke->paint, path.stroke->opacity);
    if (!brush) return svg_error_fill(sink, transform, path.bounding_box);
    sink.stroke(svg_stroke_to_style(*path.stroke), transform, brush->first, brush->second, scene_path);
}

template <sk::SceneSink Sink>
void render_svg_tree(Sink& sink, const svg_tree::Group& group, const sk::SceneTransform& p,
                     const sk::SceneTransform& q, svg_tree::FontDatabase* db, FontCache& fonts);

namespace detail {

template <sk::SceneSink Sink>
void render_group_node(Sink& sink, const svg_tree::Group& g, const sk::SceneTransform& p,
                       const sk::SceneTransform& q, svg_tree::FontDatabase* db, FontCache& fonts) {
    const sk::SceneTransform layer = q * (p * svg_transform_to_scene(g.abs_transform));
    const sk::SceneBlendMode blend{std::uint8_t(g.blend_mode), 3};
    const sk::SceneTransform identity;
    const svg_tree::Path* clip = nullptr;
    if (g.clip_path && !g.clip_path->root.children.empty())
        clip = std::get_if<svg_tree::Path>(&g.clip_path->root.children.front().kind);
    if (clip) {
        sink.push_layer(blend, g.opacity, layer, svg_path_to_scene_path(clip->data));
        render_svg_tree(sink, g, identity, q, db, fonts);
        sink.pop_layer();
    } else if (!(g.opacity >= 1) || g.blend_mode != svg_tree::BlendMode::Normal) {
        const auto& b = g.layer_bounding_box;
        double x0 = b.x, x1 = double(b.x) + b.width, y0 = b.y, y1 = double(b.y) + b.height;
        const sk::SceneRect rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        sink.push_layer(blend, g.opacity, layer, rect);
        render_svg_tree(sink, g, identity, q, db, fonts);
        sink.pop_layer();
    } else {
        render_svg_tree(sink, g, identity, q, db, fonts);
    }
}

template <sk::SceneSink Sink>
void render_path_node(Sink& sink, const svg_tree::Path& path, const sk::SceneTransform& p,
                      const sk::SceneTransform& q) {
    if (!path.visible) return;
    const sk::SceneTransform f = q * (p * svg_transform_to_scene(path.abs_transform));
    const sk::ScenePath scene_path = svg_path_to_scene_path(path.data);
    if (path.paint_order == svg_tree::PaintOrder::FillAndStroke) {
        fill_svg_path(sink, path, f, scene_path);
        stroke_svg_path(sink, path, f, scene_path);
    } else {
        stroke_svg_path(sink, path, f, scene_path);
        fill_svg_path(sink, path, f, scene_path);
    }
}

template <sk::SceneSink Sink>
void render_image_node(Sink& sink, const svg_tree::Image& image, const sk::SceneTransform& p,
                       const sk::SceneTransform& q, svg_tree::FontDatabase* db, FontCache& fonts) {
    if (!image.visible) return;
    const sk::SceneTransform t = p * svg_transform_to_scene(image.abs_transform);
    if (image.kind == svg_tree::ImageKind::Svg) {
        if (!image.tree) return;
        svg_tree::FontDatabase* nested_db = image.tree->fontdb ? image.tree->fontdb.get() : db;
        if (nested_db == db) {
            render_svg_tree(sink, image.tree->root, t, q, db, fonts);
        } else {
            FontCache nested_fonts;  // face ids belong to the nested tree's database
            render_svg_tree(sink, image.tree->root, t, q, nested_db, nested_fonts);
        }
        return;
    }
    const sk::SceneTransform placed = q * t;
    const svg_tree::Rect pixels{0, 0, float(image.pixel_width), float(image.pixel_height)};
    auto brush = svg_raster_brush(image);
    if (!brush) return svg_error_fill(sink, placed, pixels);
    const sk::SceneRect rect{0, 0, double(brush->image.width), double(brush->image.height)};
    sink.fill(sk::FillRule::NonZero, placed, sk::SceneBrush{*brush}, std::nullopt, rect);
}

inline bool text_as_glyph_runs(const svg_tree::Text& text, double k) {
    if (k == 0 || !std::isfinite(k)) return false;
    for (const svg_tree::TextSpan& span : text.spans) {
        if (!span.visible || !span.fill || span.stroke || span.underline || span.overline || span.line_through)
            return false;
        if (!std::holds_alternative<svg_tree::Color>(span.fill->paint)) return false;
    }
    return true;
}

template <sk::SceneSink Sink>
void render_text_node(Sink& sink, const svg_tree::Text& text, const sk::SceneTransform& p,
                      const sk::SceneTransform& q, svg_tree::FontDatabase* db, FontCache& fonts) {
    const sk::SceneTransform t = p * svg_transform_to_scene(text.abs_transform);
    const sk::SceneTransform f = q * t;
    const double k = std::sqrt(f.a * f.a + f.b * f.b);
    if (!db || !text_as_glyph_runs(text, k)) {
        render_svg_tree(sink, text.flattened, t, q, db, fonts);
        return;
    }
    for (const svg_tree::TextSpan& span : text.spans) {
        if (span.glyphs.empty()) continue;
        const auto& c = std::get<svg_tree::Color>(span.fill->paint);
        const float alpha = float(std::trunc(std::clamp(std::round(double(span.fill->opacity) * 255.0), 0.0, 255.0))) / 255.f;
        const sk::SceneBrush brush{sk::SceneColor{c.r / 255.f, c.g / 255.f, c.b / 255.f, alpha}};
        const float size = float(double(span.font_size) * k);
        std::size_t start = 0;
        while (start < span.glyphs.size()) {
            std::size_t end = start + 1;
            while (end < span.glyphs.size() && span.glyphs[end].font == span.glyphs[start].font) ++end;
            const svg_tree::FaceId face = span.glyphs[start].font;
            auto cached = fonts.find(face);
            if (cached == fonts.end()) cached = fonts.emplace(face, svg_scene_font(*db, face)).first;
            if (cached->second) {
                std::vector<sk::SceneGlyph> glyphs;
                glyphs.reserve(end - start);
                for (std::size_t i = start; i < end; ++i) {
                    const auto& g = span.glyphs[i];
                    const double x = g.transform.tx, y = g.transform.ty;
                    glyphs.push_back({g.glyph_id, float(f.a * x + f.c * y + f.e), float(f.b * x + f.d * y + f.f)});
                }
                sink.draw_glyphs(*cached->second, size, true, std::span<const std::int16_t>{}, sk::FillRule::NonZero,
                                 brush, 1.0f, sk::SceneTransform{}, std::nullopt, std::move(glyphs));
            }
            start = end;
        }
    }
}

}  // namespace detail

/// Draws the group's children. P: transform inherited from an enclosing tree (identity at
/// the top); Q: where the SVG's user space sits in the scene. The document painter passes
/// the tree's root group, identity, its placement, the tree's database and an empty cache.
template <sk::SceneSink Sink>
void render_svg_tree(Sink& sink, const svg_tree::Group& group, const sk::SceneTransform& p,
                     const sk::SceneTransform& q, svg_tree::FontDatabase* db, FontCache& fonts) {
    for (const svg_tree::Node& node : group.children) {
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, svg_tree::Group>) detail::render_group_node(sink, n, p, q, db, fonts);
                else if constexpr (std::is_same_v<T, svg_tree::Path>) detail::render_path_node(sink, n, p, q);
                else if constexpr (std::is_same_v<T, svg_tree::Image>) detail::render_image_node(sink, n, p, q, db, fonts);
                else detail::render_text_node(sink, n, p, q, db, fonts);
            },
            node.kind);
    }
}

/// A whole tree at placement Q.
template <sk::SceneSink Sink>
void render_svg(Sink& sink, const svg_tree::Tree& tree, const sk::SceneTransform& q) {
    FontCache fonts;
    render_svg_tree(sink, tree.root, sk::SceneTransform{}, q, tree.fontdb.get(), fonts);
}

}  // namespace skelform_svg

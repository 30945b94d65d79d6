/*
 * Converts parsed SVG values into the scene types that the drawing templates of render.hpp pass to
 * a sink. Transforms, paths, paints and strokes are plain value conversions that keep no state.
 * Rasters are different: the first draw of an image node decodes it and stores the outcome in the
 * node's memo, under its mutex, and later draws reuse it. An empty optional means that there is
 * nothing to draw with, and the templates answer it with the red error box for paints and rasters,
 * or by skipping the glyphs for fonts.
 */
#include <skelform_svg/render.hpp>

#include "net/decode/image_decode.h"

#include <geom/image_id.hpp>

#include <algorithm>

namespace skelform_svg {

// The scene order is a, b, c, d, e, f with x' = a*x + c*y + e and y' = b*x + d*y + f, so ky comes
// before kx. Swapping them would go unnoticed for moves and scales and show up only under rotation
// or skew.
sk::SceneTransform svg_transform_to_scene(const svg_tree::Transform& t) {
    return {double(t.sx), double(t.ky), double(t.kx), double(t.sy), double(t.tx), double(t.ty)};
}

sk::ScenePath svg_path_to_scene_path(const std::vector<svg_tree::PathSegment>& segments) {
    sk::ScenePath out;
    // The extra room covers two inserted moves; a path with more closed subpaths just makes the
    // vector grow.
    out.elements.reserve(segments.size() + 2);
    auto pt = [](const std::array<float, 2>& p) { return sk::ScenePoint{double(p[0]), double(p[1])}; };
    // Changed only by a Move, so several closes in a row without a new Move all return to the same
    // point.
    sk::ScenePoint subpath_start;
    bool after_close = false;
    using K = svg_tree::PathSegment::Kind;
    for (const svg_tree::PathSegment& s : segments) {
        // After a close, every subpath starts again with a move to the closed one's start.
        if (after_close) out.elements.push_back(sk::PathElement::move_to(subpath_start));
        // Cleared before the switch so that a Close can set it again. A path that ends in a Close
        // gets no trailing move, because the insertion waits for a following segment.
        after_close = false;
        switch (s.kind) {
            case K::Move:
                subpath_start = pt(s.p[0]);
                out.elements.push_back(sk::PathElement::move_to(subpath_start));
                break;
            case K::Line: out.elements.push_back(sk::PathElement::line_to(pt(s.p[0]))); break;
            case K::Quad: out.elements.push_back(sk::PathElement::quad_to(pt(s.p[0]), pt(s.p[1]))); break;
            case K::Cubic:
                out.elements.push_back(sk::PathElement::curve_to(pt(s.p[0]), pt(s.p[1]), pt(s.p[2])));
                break;
            case K::Close:
                out.elements.push_back(sk::PathElement::close_path());
                after_close = true;
                break;
        }
    }
    return out;
}

// Adding 0.5 before truncating rounds to the nearest of 255 steps: 0.5 gives 127.5 + 0.5 = 128,
// hence 128/255. An opacity of 1 reaches 255.5 and is clamped to 255, which gives exactly 1.
float svg_alpha(float opacity) {
    return float(std::trunc(std::clamp(double(opacity) * 255.0 + 0.5, 0.0, 255.0))) / 255.f;
}

namespace {

std::vector<sk::GradientStop> scene_stops(const std::vector<svg_tree::Stop>& stops, float opacity) {
    std::vector<sk::GradientStop> out;
    out.reserve(stops.size());
    for (const svg_tree::Stop& s : stops) {
        // The two opacities are multiplied before rounding, so the result is rounded once: 0.5 x
        // 0.5 is 0.25, then 64.25, then 64/255. A product that is not finite becomes fully
        // transparent.
        const double a = double(s.opacity) * opacity;
        const float alpha = std::isfinite(a) ? float(std::trunc(std::clamp(std::clamp(a, 0.0, 1.0) * 255.0 + 0.5, 0.0, 255.0))) / 255.f
                                             : 0.f;
        out.push_back({s.offset, {s.color.r / 255.f, s.color.g / 255.f, s.color.b / 255.f, alpha}});
    }
    return out;
}

}  // namespace

std::optional<std::pair<sk::SceneBrush, sk::SceneTransform>> svg_paint_to_brush(const svg_tree::Paint& paint,
                                                                                float opacity) {
    // The transform in the returned pair places the brush, not the shape. A solid colour looks the
    // same everywhere, so identity is enough for it.
    if (const auto* c = std::get_if<svg_tree::Color>(&paint)) {
        return std::pair{sk::SceneBrush{sk::SceneColor{c->r / 255.f, c->g / 255.f, c->b / 255.f, svg_alpha(opacity)}},
                         sk::SceneTransform{}};
    }
    if (const auto* l = std::get_if<std::shared_ptr<const svg_tree::LinearGradient>>(&paint)) {
        sk::SceneGradient g;
        // The end points stay in the gradient's own coordinates; the transform returned beside the
        // brush maps them into the shape's space.
        g.kind = sk::LinearGradient{{(*l)->x1, (*l)->y1}, {(*l)->x2, (*l)->y2}};
        g.stops = scene_stops((*l)->stops, opacity);
        return std::pair{sk::SceneBrush{std::move(g)}, svg_transform_to_scene((*l)->transform)};
    }
    if (const auto* r = std::get_if<std::shared_ptr<const svg_tree::RadialGradient>>(&paint)) {
        // The focal point is where the gradient starts (radius 0); the circle ends it.
        sk::SceneGradient g;
        g.kind = sk::RadialGradient{{(*r)->fx, (*r)->fy}, {(*r)->cx, (*r)->cy}, 0.0f, (*r)->r};
        g.stops = scene_stops((*r)->stops, opacity);
        return std::pair{sk::SceneBrush{std::move(g)}, svg_transform_to_scene((*r)->transform)};
    }
    return std::nullopt;  // pattern
}

sk::StrokeStyle svg_stroke_to_style(const svg_tree::Stroke& stroke) {
    sk::StrokeStyle style;
    style.width = stroke.width;
    style.miter_limit = stroke.miter_limit;
    const sk::StrokeCap cap = stroke.cap == svg_tree::LineCap::Round    ? sk::StrokeCap::Round
                              : stroke.cap == svg_tree::LineCap::Square ? sk::StrokeCap::Square
                                                                        : sk::StrokeCap::Butt;
    style.start_cap = style.end_cap = cap;
    switch (stroke.join) {
        case svg_tree::LineJoin::Miter:
        // Both miter kinds end up as the same join, so the difference between them is lost here.
        case svg_tree::LineJoin::MiterClip: style.join = sk::StrokeJoin::Miter; break;
        case svg_tree::LineJoin::Round: style.join = sk::StrokeJoin::Round; break;
        case svg_tree::LineJoin::Bevel: style.join = sk::StrokeJoin::Bevel; break;
    }
    if (stroke.dash) {
        style.dash_pattern.assign(stroke.dash->lengths.begin(), stroke.dash->lengths.end());
        style.dash_offset = stroke.dash->offset;
    }
    return style;
}

namespace {

// What an image node's memo holds: the decoded brush, or nothing after a failed decode.
struct DecodedRaster {
    // Read together with the memo pointer: a null memo value means not tried yet, while a
    // DecodedRaster with an empty brush means tried and failed.
    std::optional<sk::SceneImageBrush> brush;
};

quarn_dom::RasterFormat raster_format(svg_tree::ImageKind kind) {
    switch (kind) {
        case svg_tree::ImageKind::Jpeg: return quarn_dom::RasterFormat::Jpeg;
        case svg_tree::ImageKind::Png: return quarn_dom::RasterFormat::Png;
        case svg_tree::ImageKind::Gif: return quarn_dom::RasterFormat::Gif;
        case svg_tree::ImageKind::Webp: return quarn_dom::RasterFormat::Webp;
        // Svg has no raster format and falls through to Unknown; render_image_node draws nested
        // trees before it would ask for a brush.
        case svg_tree::ImageKind::Svg: break;
    }
    return quarn_dom::RasterFormat::Unknown;
}

}  // namespace

std::optional<sk::SceneImageBrush> svg_raster_brush(const svg_tree::Image& image) {
    if (!image.memo || !image.data) return std::nullopt;
    // Held through decoding and storing, so two threads drawing the same node cannot both decode
    // it and end up with different image ids.
    std::lock_guard lock(image.memo->mutex);
    // The memo value is cast without a check, so this slot must hold nothing but a DecodedRaster.
    if (image.memo->value) return std::static_pointer_cast<const DecodedRaster>(image.memo->value)->brush;
    auto decoded = std::make_shared<DecodedRaster>();
    quarn_dom::ImageDecodeResult result = quarn_dom::decode_raster_as(raster_format(image.kind), *image.data);
    if (result.ok()) {
        quarn_dom::RgbaImage& pixels = result.image();
        sk::SceneImageBrush brush;
        brush.image.width = pixels.width;
        brush.image.height = pixels.height;
        brush.image.format = sk::ImageFormat::Rgba8;
        // Width and height are copied above; the pixel buffer itself is moved, so pixels must not
        // be read after this.
        brush.image.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels.pixels));
        brush.image.id = geom::next_image_id();
        brush.alpha = 1;
        brush.quality = 1;
        decoded->brush = std::move(brush);
    }
    // Stored after a failure too, so broken bytes are not decoded again on each frame.
    image.memo->value = decoded;
    return decoded->brush;
}

// The blob carries the id that the database gives with the bytes; making a new id here would turn
// the same face into a different font on each draw.
std::optional<sk::SceneFont> svg_scene_font(svg_tree::FontDatabase& db, svg_tree::FaceId face) {
    auto bytes = db.face_bytes(face);
    if (!bytes) return std::nullopt;
    return sk::SceneFont{sk::SceneBlob{bytes->bytes, bytes->id}, bytes->index};
}

}  // namespace skelform_svg

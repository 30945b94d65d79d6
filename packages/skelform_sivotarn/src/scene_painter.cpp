// Scene operations turned into calls on the vector drawing context.

#include <skelform_sivotarn/custom_paint.hpp>
#include <skelform_sivotarn/scene_painter.hpp>

#include <geom/geom.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace skelform_sivotarn {

using sivo::SivoColor;
using sivo::SivoPaint;

namespace {

// Tolerance handed to the geom builders for circles and rounded rectangles. It applies in the
// shape's own coordinates, because the curves are built before the context transform acts on them.
constexpr double ARC_ACCURACY = 0.25;

SivoColor to_sivo(const SceneColor& c) { return {c.r, c.g, c.b, c.a}; }

// Keeps the a to f order, in which x' = a*x + c*y + e and y' = b*x + d*y + f, the same layout
// intersect_clip works out by hand. Values narrow from double to float here.
sivo::SivoTransform to_sivo(const SceneTransform& t) {
    return {static_cast<float>(t.a), static_cast<float>(t.b), static_cast<float>(t.c),
            static_cast<float>(t.d), static_cast<float>(t.e), static_cast<float>(t.f)};
}

SivoPaint transparent_paint() { return SivoPaint::color({0, 0, 0, 0}); }

sivo::LineJoin to_sivo(StrokeJoin j) {
    switch (j) {
        case StrokeJoin::Bevel: return sivo::LineJoin::Bevel;
        case StrokeJoin::Miter: return sivo::LineJoin::Miter;
        case StrokeJoin::Round: return sivo::LineJoin::Round;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return sivo::LineJoin::Miter;
}

sivo::LineCap to_sivo(StrokeCap c) {
    switch (c) {
        case StrokeCap::Butt: return sivo::LineCap::Butt;
        case StrokeCap::Square: return sivo::LineCap::Square;
        case StrokeCap::Round: return sivo::LineCap::Round;
    }
    return sivo::LineCap::Butt;
}

float f(double v) { return static_cast<float>(v); }

// Appends to the context's current path without beginning a new one, so the caller must have
// called begin_path. Within an element the control points come first and the end point last:
// pts[1] for a quad, pts[2] for a cubic.
void add_geom_path(sivo::SivoContext& ctx, const geom::BezPath& path) {
    for (const geom::PathEl& el : path.elements()) {
        switch (el.tag) {
            case geom::PathTag::MoveTo: ctx.move_to(f(el.pts[0].x), f(el.pts[0].y)); break;
            case geom::PathTag::LineTo: ctx.line_to(f(el.pts[0].x), f(el.pts[0].y)); break;
            case geom::PathTag::QuadTo:
                ctx.quad_to(f(el.pts[0].x), f(el.pts[0].y), f(el.pts[1].x), f(el.pts[1].y));
                break;
            case geom::PathTag::CurveTo:
                ctx.bezier_to(f(el.pts[0].x), f(el.pts[0].y), f(el.pts[1].x), f(el.pts[1].y), f(el.pts[2].x),
                              f(el.pts[2].y));
                break;
            case geom::PathTag::ClosePath: ctx.close_path(); break;
        }
    }
}

geom::Point gp(const ScenePoint& p) { return {p.x, p.y}; }

// The smallest axis-aligned rectangle holding the shape's outline.
geom::Rect shape_bounds(const SceneShape& shape) {
    struct Visitor {
        geom::Rect operator()(const SceneRect* r) const {
            // Corners may arrive in either order; x0 = 10, x1 = 4 gives the span 4 to 10. Callers
            // can then rely on x0 <= x1 and y0 <= y1.
            return {std::min(r->x0, r->x1), std::min(r->y0, r->y1), std::max(r->x0, r->x1), std::max(r->y0, r->y1)};
        }
        // Rounding only cuts into the corners, so the plain rectangle is already the bound.
        geom::Rect operator()(const SceneRoundedRect* r) const { return (*this)(&r->rect); }
        geom::Rect operator()(const SceneCircle* c) const {
            // A negative radius would otherwise swap the minimum and maximum sides.
            const double r = std::abs(c->radius);
            return {c->center.x - r, c->center.y - r, c->center.x + r, c->center.y + r};
        }
        geom::Rect operator()(const SceneLine* l) const {
            return {std::min(l->p0.x, l->p1.x), std::min(l->p0.y, l->p1.y), std::max(l->p0.x, l->p1.x),
                    std::max(l->p0.y, l->p1.y)};
        }
        geom::Rect operator()(const ScenePath* p) const {
            std::vector<geom::PathEl> els;
            els.reserve(p->elements.size());
            for (const PathElement& e : p->elements) {
                geom::PathEl el;
                // The cast relies on PathElementTag and geom::PathTag giving the same number to
                // the same kind of element. Reordering either enum would silently change the
                // bounds of path clips.
                el.tag = static_cast<geom::PathTag>(e.tag);
                // All three slots are copied whatever the tag; the tag decides which of them carry
                // meaning.
                for (int i = 0; i < 3; ++i) el.pts[i] = gp(e.points[i]);
                els.push_back(el);
            }
            return geom::bounding_box(els);
        }
    };
    return std::visit(Visitor{}, shape.view());
}

void add_duration(std::chrono::nanoseconds& total, std::chrono::nanoseconds add) {
    // The limit is compared with max - add rather than with total + add, so the test itself cannot
    // overflow. If the maximum were 100, adding 5 to a total of 96 would stop the program, because
    // 96 > 95.
    if (add.count() > 0 && total.count() > std::numeric_limits<std::chrono::nanoseconds::rep>::max() - add.count()) {
        std::fputs("overflow when adding durations\n", stderr);
        std::abort();
    }
    total += add;
}

}  // namespace

// The context, renderer and caches are held by reference and must outlive the painter. The texture
// callback may be empty, in which case native custom textures cannot be registered and their
// brushes resolve to nothing.
ScenePainter::ScenePainter(sivo::SivoContext& ctx, sivo::SivoRenderer& renderer, PainterCaches& caches,
                           AddTextureRecord add_texture_record)
    : ctx_(ctx), renderer_(renderer), caches_(caches), add_texture_record_(std::move(add_texture_record)) {}

// Adds the duration of one draw call to a counter. Path building and brush resolution happen
// before this, so their cost is not included, and the call's own result is discarded. The steady
// clock never runs backwards, so the added time is not negative.
template <class Call>
void ScenePainter::timed(std::chrono::nanoseconds& total, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    (void)call();
    add_duration(total, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start));
}

// ---- shapes -----------------------------------------------------------------------

namespace {

// Twice the signed area of a subpath's control polygon, with the sign the path cache
// gives a subpath it keeps as solid (the cache's own area measure).
double cache_area(const std::vector<ScenePoint>& pts) {
    double area = 0;
    // Sums a fan of triangles that share the first point. For (0,0), (10,0), (10,10), (0,10) each
    // of the two triangles gives -100, so the result is -200: twice the area of 100, negative for
    // this direction and positive for the reverse. Fewer than three points give 0.
    for (std::size_t i = 2; i < pts.size(); ++i) {
        const ScenePoint& a = pts[0];
        const ScenePoint& b = pts[i - 1];
        const ScenePoint& c = pts[i];
        area += (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
    }
    return area;
}

}  // namespace

// Replaces the context's current path with the shape. The operation's transform must already be on
// the context, because the mirroring test reads it from the top state. Without a rule, as for
// strokes, no winding commands are emitted.
void ScenePainter::shape_to_path(const SceneShape& shape, std::optional<FillRule> rule) {
    ctx_.begin_path();
    // Subpath orientation as the state transform leaves it: a mirroring transform
    // turns every subpath round.
    const sivo::SivoTransform& m = ctx_.top_state().transform;
    // A negative determinant means the transform mirrors. With a = 1, d = -1 and b = c = 0 it is
    // -1, so orientation flips; a pure rotation has determinant 1 and keeps it.
    const bool mirrored = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c < 0;
    struct Visitor {
        sivo::SivoContext& ctx;
        std::optional<FillRule> rule;
        bool mirrored;
        std::vector<ScenePoint>& pts;  // control polygon of the open subpath (reused storage)
        // The fill rule is not consulted for rectangles, rounded rectangles, circles or lines.
        // Each is one simple outline, which covers the same area under either rule.
        void operator()(const SceneRect* r) const {
            ctx.move_to(f(r->x0), f(r->y0));
            ctx.line_to(f(r->x1), f(r->y0));
            ctx.line_to(f(r->x1), f(r->y1));
            ctx.line_to(f(r->x0), f(r->y1));
            ctx.close_path();
        }
        void operator()(const SceneRoundedRect* r) const {
            add_geom_path(ctx, geom::rounded_rect_path({r->rect.x0, r->rect.y0, r->rect.x1, r->rect.y1}, r->radii,
                                                       ARC_ACCURACY));
        }
        void operator()(const SceneCircle* c) const {
            add_geom_path(ctx, geom::circle_path(gp(c->center), c->radius, ARC_ACCURACY));
        }
        void operator()(const SceneLine* l) const {
            ctx.move_to(f(l->p0.x), f(l->p0.y));
            ctx.line_to(f(l->p1.x), f(l->p1.y));
        }
        // The path cache turns each subpath to the orientation its winding names and
        // the renderer fills by the non-zero rule. For a fill rule, each subpath of a
        // path gets its winding: under NonZero the one it already has (so a subpath
        // running against its enclosing one cuts a hole), under EvenOdd solid for the
        // first and hole for every later one (so nested and overlapping subpaths
        // alternate, as the even-odd rule has them for rings).
        void finish_subpath(std::vector<ScenePoint>& pts, std::size_t& index) const {
            // An empty point list means no subpath has started yet, as at the first MoveTo.
            // Returning before the index advances keeps index 0 for the first real subpath.
            if (!rule || pts.empty()) return;
            sivo::Winding w = sivo::Winding::Solid;
            if (*rule == FillRule::EvenOdd) {
                w = index == 0 ? sivo::Winding::Solid : sivo::Winding::Hole;
            } else {
                // The points are in the shape's own coordinates, while the winding must name the
                // orientation after the transform, hence the sign flip. The -200 square above is a
                // Hole when unmirrored and Solid when mirrored; in both cases its direction is
                // kept. Zero area counts as Solid.
                const double area = cache_area(pts) * (mirrored ? -1.0 : 1.0);
                w = area >= 0 ? sivo::Winding::Solid : sivo::Winding::Hole;
            }
            ctx.append_commands(sivo::PathCommand::set_winding(w));
            pts.clear();
            ++index;
        }
        void operator()(const ScenePath* p) const {
            pts.clear();
            std::size_t index = 0;
            for (const PathElement& e : p->elements) {
                const auto& q = e.points;
                // This bookkeeping has to run before the drawing switch below. On a MoveTo it
                // appends the winding of the subpath just ended, and that command must come before
                // the context starts the next subpath.
                if (rule) {
                    switch (e.tag) {
                        case PathElementTag::MoveTo: finish_subpath(pts, index); pts.push_back(q[0]); break;
                        case PathElementTag::LineTo: pts.push_back(q[0]); break;
                        case PathElementTag::QuadTo: pts.insert(pts.end(), {q[0], q[1]}); break;
                        // Control points are kept along with the end point, so the area is that of
                        // the control polygon and not of the flattened curve.
                        case PathElementTag::CurveTo: pts.insert(pts.end(), {q[0], q[1], q[2]}); break;
                        // Closing adds no point, since the area sum already treats the polygon as
                        // closed. The subpath is finished by the next MoveTo or by the end of the
                        // path.
                        case PathElementTag::ClosePath: break;
                    }
                }
                switch (e.tag) {
                    case PathElementTag::MoveTo: ctx.move_to(f(q[0].x), f(q[0].y)); break;
                    case PathElementTag::LineTo: ctx.line_to(f(q[0].x), f(q[0].y)); break;
                    case PathElementTag::QuadTo: ctx.quad_to(f(q[0].x), f(q[0].y), f(q[1].x), f(q[1].y)); break;
                    case PathElementTag::CurveTo:
                        ctx.bezier_to(f(q[0].x), f(q[0].y), f(q[1].x), f(q[1].y), f(q[2].x), f(q[2].y));
                        break;
                    case PathElementTag::ClosePath: ctx.close_path(); break;
                }
            }
            // The last subpath has no MoveTo after it, so its winding is set here.
            finish_subpath(pts, index);
        }
    };
    std::visit(Visitor{ctx_, rule, mirrored, subpath_}, shape.view());
}

// ---- brushes ----------------------------------------------------------------------

std::optional<std::uint64_t> ScenePainter::image_texture(const SceneImage& image) {
    // Image textures are cached by image id, and a hit compares only the dimensions. An id must
    // therefore stand for fixed pixels: new contents under the same id and size are not uploaded.
    // A changed size drops the old texture and creates another.
    auto it = caches_.image_textures.find(image.id);
    if (it != caches_.image_textures.end()) {
        if (it->second.width == image.width && it->second.height == image.height) return it->second.image;
        (void)renderer_.delete_texture(it->second.image);
        caches_.image_textures.erase(it);
    }
    // Checked only after the cache, so an image that was uploaded earlier can still be drawn once
    // its bytes are gone.
    if (!image.data) return std::nullopt;
    // Declared outside the branch because the span may point into it until the texture has been
    // created.
    std::vector<std::uint8_t> swapped;
    std::span<const std::uint8_t> pixels = *image.data;
    if (image.format == ImageFormat::Bgra8) {
        swapped = swap_red_blue(pixels);
        pixels = swapped;
    }
    auto made = renderer_.create_texture(sivo::TextureKind::Rgba, image.width, image.height, 0, pixels);
    // A failure leaves no cache entry, so the next use of the image tries again.
    if (!made) return std::nullopt;
    caches_.image_textures[image.id] = {made.value(), image.width, image.height};
    return made.value();
}

// Asks the registered source to render, puts the result in a cached texture and returns an image
// paint with the rectangle it occupies, in the operation's user space. An empty result means there
// is nothing to paint. The cache holds one entry per source id, either native or pixels.
std::optional<std::pair<SivoPaint, SceneRect>> ScenePainter::custom_paint_to_paint(const CustomPaint& request) {
    // The shared pointer keeps the source alive through render, even though the registry's lock
    // was released when the lookup returned.
    const std::shared_ptr<CustomPaintSource> source = lookup_custom_paint_source(request.source_id);
    if (!source) return std::nullopt;
    const CustomTexture tex = source->render(request.width, request.height, request.scale);
    // Refusing zero sizes here also keeps zero out of the divisors in the scaling below.
    if (tex.kind == CustomTexture::Kind::Nothing || tex.width == 0 || tex.height == 0) return std::nullopt;

    std::uint64_t image = 0;
    auto existing = caches_.custom_textures.find(request.source_id);
    if (tex.kind == CustomTexture::Kind::Native) {
        // A native texture is registered once and its image id reused while the source keeps
        // returning the same handle. A new handle, or an earlier pixel entry, leads to
        // replacement.
        if (existing != caches_.custom_textures.end() && existing->second.kind == CustomTexture::Kind::Native &&
            existing->second.native_handle == tex.native_handle) {
            image = existing->second.image;
        } else {
            if (existing != caches_.custom_textures.end()) {
                (void)renderer_.delete_texture(existing->second.image);
                // The entry goes together with its texture, before the new registration is tried.
                // If that fails, the cache does not keep the id of a deleted image.
                caches_.custom_textures.erase(existing);
            }
            std::optional<std::uint64_t> registered;
            if (add_texture_record_) registered = add_texture_record_(tex.native_handle, tex.width, tex.height, 0);
            if (!registered) return std::nullopt;
            image = *registered;
            caches_.custom_textures[request.source_id] = {CustomTexture::Kind::Native, tex.native_handle, image,
                                                          tex.width, tex.height};
        }
    } else {
        if (!tex.pixels) return std::nullopt;
        // Pixels of unchanged size are written into the existing texture, so the image id stays
        // the same from frame to frame. A different size or an earlier native entry needs a new
        // texture.
        if (existing != caches_.custom_textures.end() && existing->second.kind == CustomTexture::Kind::Pixels &&
            existing->second.width == tex.width && existing->second.height == tex.height) {
            image = existing->second.image;
            (void)renderer_.update_texture(image, 0, 0, tex.width, tex.height, *tex.pixels);
        } else {
            if (existing != caches_.custom_textures.end()) {
                (void)renderer_.delete_texture(existing->second.image);
                caches_.custom_textures.erase(existing);
            }
            auto made = renderer_.create_texture(sivo::TextureKind::Rgba, tex.width, tex.height, 0,
                                                 std::span<const std::uint8_t>(*tex.pixels));
            if (!made) return std::nullopt;
            image = made.value();
            caches_.custom_textures[request.source_id] = {CustomTexture::Kind::Pixels, 0, image, tex.width,
                                                          tex.height};
        }
    }

    const double W = request.width, H = request.height;
    // The smaller ratio fits the whole texture inside the request without distortion, and the
    // offsets centre it. A 100x100 texture in a 200x100 request gives s = min(2, 1) = 1, so it is
    // drawn 100x100 at x0 = 50, y0 = 0.
    double s = std::min(W / tex.width, H / tex.height);
    if (std::isnan(s)) s = W / tex.width;
    const float h2 = static_cast<float>(s * tex.height);
    const float y0 = static_cast<float>((H - h2) * 0.5);
    const float w2 = static_cast<float>(tex.width * s);
    const float x0 = static_cast<float>((W - w2) * 0.5);
    const SivoPaint paint = SivoPaint::image_pattern(x0, y0, w2, h2, 0, image, 1);
    // Covers just the fitted image, so the margins left by centring are not part of what fill
    // paints.
    const SceneRect rect{std::min(x0, x0 + w2), std::min(y0, y0 + h2), std::max(x0, x0 + w2), std::max(y0, y0 + h2)};
    return std::pair{paint, rect};
}

// Resolves a brush to one context paint, falling back to a transparent one. It may create or
// update textures in the caches as it goes, so it is more than a plain conversion.
SivoPaint ScenePainter::brush_to_paint(const SceneBrush& brush) {
    struct Visitor {
        ScenePainter& self;
        SivoPaint operator()(const SceneColor& c) const { return SivoPaint::color(to_sivo(c)); }
        SivoPaint operator()(const SceneGradient& g) const {
            // Needed before front() and back(), which are undefined on an empty list.
            if (g.stops.empty()) return transparent_paint();
            // The paint takes two colours, so the first and last stops supply them; stops in
            // between have no influence. A single stop gives the same colour at both ends.
            const SivoColor first = to_sivo(g.stops.front().color);
            const SivoColor last = to_sivo(g.stops.back().color);
            if (const auto* lin = std::get_if<LinearGradient>(&g.kind)) {
                return SivoPaint::linear_gradient(f(lin->start.x), f(lin->start.y), f(lin->end.x), f(lin->end.y),
                                                  first, last);
            }
            if (const auto* rad = std::get_if<RadialGradient>(&g.kind)) {
                return SivoPaint::radial_gradient(f(rad->end_center.x), f(rad->end_center.y), rad->start_radius,
                                                  rad->end_radius, first, last);
            }
            return SivoPaint::color(first);  // sweep: flat
        }
        SivoPaint operator()(const SceneImageBrush& b) const {
            const auto image = self.image_texture(b.image);
            if (!image) return transparent_paint();
            // The pattern starts at the user-space origin with one unit per image pixel; any
            // scaling comes from the operation's transform.
            return SivoPaint::image_pattern(0, 0, static_cast<float>(b.image.width),
                                            static_cast<float>(b.image.height), 0, *image, b.alpha);
        }
        SivoPaint operator()(const SceneCustomBrush& c) const {
            if (!c.value) return transparent_paint();
            // The pointer form of any_cast yields null for another type instead of throwing, so a
            // foreign value ends as transparent. Only the paint is used here; fill calls
            // custom_paint_to_paint itself because it also needs the rectangle.
            if (const auto* request = std::any_cast<CustomPaint>(c.value.get())) {
                if (auto made = self.custom_paint_to_paint(*request)) return made->first;
            }
            return transparent_paint();
        }
    };
    return std::visit(Visitor{*this}, brush);
}

// Returns the context's font id, adding the font on first use. The cache is consulted before the
// data pointer, so a font already added needs no bytes, and a failed addition is not remembered.
std::optional<std::uint64_t> ScenePainter::register_font(const SceneFont& font) {
    const FontKey key{font.data.id, font.index};
    if (auto it = caches_.font_ids.find(key); it != caches_.font_ids.end()) return it->second;
    if (!font.data.data) return std::nullopt;
    char name[64];
    // The name is built from both parts of the key, so two faces of one buffer get different
    // names: blob 255 with face 0 becomes "font_ff_0". The longest possible name is 32 characters,
    // well within the buffer.
    std::snprintf(name, sizeof name, "font_%llx_%u", static_cast<unsigned long long>(key.blob_id), key.face_index);
    auto added = ctx_.fonts().add_font(name, *font.data.data, font.index);
    if (!added) return std::nullopt;
    caches_.font_ids.emplace(key, added.value());
    return added.value();
}

// ---- operations -------------------------------------------------------------------

void ScenePainter::fill(FillRule rule, const SceneTransform& transform, const SceneBrush& brush,
                        const std::optional<SceneTransform>&, const SceneShape& shape) {
    ctx_.save();
    // Applied before the paint and path are set up, so that both are given in the operation's user
    // space and shape_to_path sees the final orientation.
    ctx_.transform(to_sivo(transform));
    std::optional<std::pair<SivoPaint, SceneRect>> custom;
    if (const auto* c = std::get_if<SceneCustomBrush>(&brush); c && c->value) {
        if (const auto* request = std::any_cast<CustomPaint>(c->value.get())) custom = custom_paint_to_paint(*request);
    }
    // A resolved custom paint is drawn over its own fitted rectangle, and the shape passed in is
    // not used. In all other cases the shape is filled with the converted brush under the given
    // rule.
    if (custom) {
        ctx_.set_fill_paint(custom->first);
        shape_to_path(custom->second);
    } else {
        ctx_.set_fill_paint(brush_to_paint(brush));
        shape_to_path(shape, rule);
    }
    timed(counters_.fill_time, [&] { return ctx_.fill(renderer_); });
    ++counters_.fills;
    ctx_.restore();
}

void ScenePainter::stroke(const StrokeStyle& style, const SceneTransform& transform, const SceneBrush& brush,
                          const std::optional<SceneTransform>&, const SceneShape& shape) {
    ctx_.save();
    ctx_.transform(to_sivo(transform));
    ctx_.set_stroke_width(f(style.width));
    ctx_.set_line_join(to_sivo(style.join));
    // One cap is set for the whole stroke, taken from start_cap.
    ctx_.set_line_cap(to_sivo(style.start_cap));
    ctx_.set_miter_limit(f(style.miter_limit));
    ctx_.set_stroke_paint(brush_to_paint(brush));
    // No fill rule is passed, since windings only matter for interiors.
    shape_to_path(shape);
    timed(counters_.stroke_time, [&] { return ctx_.stroke(renderer_); });
    ++counters_.strokes;
    ctx_.restore();
}

void ScenePainter::draw_glyphs(const SceneFont& font, float font_size, bool, std::span<const std::int16_t>, FillRule,
                               const SceneBrush& brush, float, const SceneTransform& transform,
                               const std::optional<SceneTransform>&, std::vector<SceneGlyph> glyphs) {
    const std::optional<std::uint64_t> id = register_font(font);
    // Leaves before save, so there is nothing to restore.
    if (!id) return;
    ctx_.save();
    ctx_.transform(to_sivo(transform));
    ctx_.set_fill_paint(brush_to_paint(brush));
    ctx_.set_font(*id);
    ctx_.set_font_size(font_size);
    // The font and brush have been resolved by now, so even an empty run fills the caches. This
    // exit must restore the state saved above.
    if (glyphs.empty()) {
        ctx_.restore();
        return;
    }
    std::vector<sivo::SivoGlyph>& run = run_;
    // The member buffer is cleared but keeps its capacity, which spares an allocation per run.
    run.clear();
    // The context's glyph ids are 16 bits wide, so only the low half is kept; ids up to 65535 pass
    // unchanged.
    for (const SceneGlyph& g : glyphs) run.push_back({g.x, g.y, static_cast<std::uint16_t>(g.id & 0xFFFF)});
    timed(counters_.glyph_time, [&] { return ctx_.draw_text(renderer_, run); });
    ++counters_.glyph_runs;
    counters_.glyphs += static_cast<std::uint32_t>(run.size());
    ctx_.restore();
}

void ScenePainter::draw_box_shadow(const SceneTransform& transform, const SceneRect& rect, const SceneColor& color,
                                   double radius, double std_dev) {
    ctx_.save();
    ctx_.transform(to_sivo(transform));
    const float x0 = f(rect.x0), y0 = f(rect.y0);
    const float w = f(rect.x1 - rect.x0), h = f(rect.y1 - rect.y0);
    // Same colour with zero alpha, so the shadow's edge fades in opacity without shifting towards
    // another hue.
    SceneColor clear = color;
    clear.a = 0;
    ctx_.set_fill_paint(SivoPaint::box_gradient(x0, y0, w, h, f(radius), f(std_dev), to_sivo(color), to_sivo(clear)));
    // The painted area extends three standard deviations past the rectangle on each side, leaving
    // room for the fade. With std_dev = 4, a rectangle from 0 to 100 is painted from -12 to 112.
    const double g = 3.0 * std_dev;
    ctx_.begin_path();
    ctx_.move_to(f(rect.x0 - g), f(rect.y0 - g));
    ctx_.line_to(f(rect.x0 - g), f(rect.y1 + g));
    ctx_.line_to(f(rect.x1 + g), f(rect.y1 + g));
    ctx_.line_to(f(rect.x1 + g), f(rect.y0 - g));
    ctx_.close_path();
    timed(counters_.fill_time, [&] { return ctx_.fill(renderer_); });
    // Shadows are drawn as fills, so they share the fill counter and fill time.
    ++counters_.fills;
    ctx_.restore();
}

// Narrows the scissor to the box around the transformed clip bounds. The transform is applied by
// hand and never put on the context, so operations inside the layer do not inherit it. A 10x10
// square turned by 45 degrees clips to roughly -7.07 to 7.07 across and 0 to 14.14 down.
void ScenePainter::intersect_clip(const SceneTransform& t, const SceneShape& clip) {
    const geom::Rect b = shape_bounds(clip);
    const geom::Point corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    // Starting from the opposite extremes lets the first finite corner replace all four values.
    double min_x = std::numeric_limits<double>::max(), min_y = min_x;
    double max_x = -min_x, max_y = -min_x;
    for (const geom::Point& p : corners) {
        const double x = t.a * p.x + t.c * p.y + t.e;
        const double y = t.b * p.x + t.d * p.y + t.f;
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    // The scissor takes an origin and a size, not two corners.
    ctx_.intersect_scissor(f(min_x), f(min_y), f(max_x - min_x), f(max_y - min_y));
}

// The saved state stays open until the matching pop_layer, so the alpha and scissor set here reach
// the operations drawn in between, whose own save and restore pairs nest inside it.
void ScenePainter::push_layer(const SceneBlendMode&, float alpha, const SceneTransform& transform,
                              const SceneShape& clip) {
    ctx_.save();
    ctx_.set_global_alpha(alpha);
    intersect_clip(transform, clip);
    ++layer_depth_;
}

// Like push_layer, but the global alpha is left as the enclosing state has it. It also needs a
// matching pop_layer.
void ScenePainter::push_clip_layer(const SceneTransform& transform, const SceneShape& clip) {
    ctx_.save();
    intersect_clip(transform, clip);
    ++layer_depth_;
}

void ScenePainter::pop_layer() {
    // Without this check an extra pop would restore a state this painter's layers did not save,
    // and the unsigned depth would wrap around.
    if (layer_depth_ == 0) return;
    ctx_.restore();
    --layer_depth_;
}

}  // namespace skelform_sivotarn

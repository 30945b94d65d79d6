// The drawing context: state stack, paints, scissor, path commands and the
// fill, stroke and text calls.

#include <sivo/context.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sivo {

// ---- value types ----------------------------------------------------------

void SivoTransform::multiply(const SivoTransform& s) {
    // Products that later lines would overwrite are kept in temporaries: b still needs the old a,
    // d the old c and f the old e. The result takes a point through this transform first and then
    // through s, so a translation by 10 multiplied by a scale of 2 gives e = 20.
    const float t0 = a * s.a + b * s.c;
    const float t2 = c * s.a + d * s.c;
    const float t4 = e * s.a + f * s.c + s.e;
    b = a * s.b + b * s.d;
    d = c * s.b + d * s.d;
    f = e * s.b + f * s.d + s.f;
    a = t0;
    c = t2;
    e = t4;
}

SivoTransform SivoTransform::inverse() const {
    const double det = static_cast<double>(a) * d - static_cast<double>(c) * b;
    // A nearly singular matrix gives the identity instead of a division by almost zero. A uniform
    // scale of 0.0005 has a determinant of 2.5e-7 and takes this path, so the result is not an
    // inverse for very small scales.
    if (det > -1e-6 && det < 1e-6) return identity();
    const double inv = 1.0 / det;
    return {static_cast<float>(d * inv),
            static_cast<float>(-b * inv),
            static_cast<float>(-c * inv),
            static_cast<float>(a * inv),
            static_cast<float>((static_cast<double>(c) * f - static_cast<double>(d) * e) * inv),
            static_cast<float>((static_cast<double>(b) * e - static_cast<double>(a) * f) * inv)};
}

float SivoTransform::average_scale() const {
    // Averages the two axis lengths, so a scale of 2 by 4 gives 3 and a pure rotation gives 1.
    return (std::sqrt(a * a + c * c) + std::sqrt(b * b + d * d)) * 0.5f;
}

SivoPaint SivoPaint::color(SivoColor c) {
    SivoPaint p;
    p.inner_color = c;
    p.outer_color = c;
    return p;
}

SivoPaint SivoPaint::linear_gradient(float sx, float sy, float ex, float ey, SivoColor inner, SivoColor outer) {
    constexpr float large = 1e5f;
    float dx = ex - sx, dy = ey - sy;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Coincident end points have no direction, so the gradient falls back to pointing along +y and
    // avoids dividing by zero.
    if (len > 0.0001f) {
        dx /= len;
        dy /= len;
    } else {
        dx = 0;
        dy = 1;
    }
    SivoPaint p;
    // The gradient is the far edge of a huge box whose centre lies well behind the start point.
    // From x = 0 to x = 100 the centre is at -100000 and the half-height 100050, which puts the
    // edge at x = 50, halfway, with a feather of 100.
    p.transform = {dy, -dx, dx, dy, sx - dx * large, sy - dy * large};
    p.extent = {large, large + len * 0.5f};
    p.radius = 0;
    p.feather = std::max(1.0f, len);
    p.inner_color = inner;
    p.outer_color = outer;
    return p;
}

SivoPaint SivoPaint::radial_gradient(float cx, float cy, float inner_radius, float outer_radius, SivoColor inner,
                                     SivoColor outer) {
    // A box whose half-size equals its corner radius is a circle. Inner radius 10 and outer radius
    // 30 give a circle of radius 20 with a feather of 20, centred between the two.
    const float r = (inner_radius + outer_radius) * 0.5f;
    SivoPaint p;
    p.transform = SivoTransform::translate(cx, cy);
    p.extent = {r, r};
    p.radius = r;
    p.feather = std::max(1.0f, outer_radius - inner_radius);
    p.inner_color = inner;
    p.outer_color = outer;
    return p;
}

SivoPaint SivoPaint::box_gradient(float x, float y, float w, float h, float radius, float feather, SivoColor inner,
                                  SivoColor outer) {
    SivoPaint p;
    // The paint's origin is the centre of the box, which is why the extent holds half-sizes.
    p.transform = SivoTransform::translate(x + w * 0.5f, y + h * 0.5f);
    p.extent = {w * 0.5f, h * 0.5f};
    p.radius = radius;
    p.feather = std::max(1.0f, feather);
    p.inner_color = inner;
    p.outer_color = outer;
    return p;
}

SivoPaint SivoPaint::image_pattern(float ox, float oy, float w, float h, float angle, std::uint64_t image,
                                   float alpha) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    SivoPaint p;
    p.transform = {cs, sn, -sn, cs, ox, oy};
    // Unlike the gradients, a pattern keeps its full size here, and its origin is the corner (ox,
    // oy) about which it is rotated.
    p.extent = {w, h};
    p.image = image;
    p.inner_color = p.outer_color = {1, 1, 1, alpha};
    p.radius = 0;
    p.feather = 0;
    return p;
}

const char* SivoError::kind_name() const {
    switch (kind) {
        case Kind::Texture: return "Texture";
        case Kind::Shader: return "Shader";
        case Kind::Font: return "Font";
    }
    // Reached only when kind holds a value outside the enumerators, so the function still returns
    // a valid string.
    return "Texture";
}

std::string SivoError::debug_text() const { return std::string(kind_name()) + "(\"" + message + "\")"; }

SivoState default_state() { return SivoState{}; }

// ---- context --------------------------------------------------------------

SivoContext::SivoContext(std::uint64_t atlas_image) : fonts_(atlas_image) { states_.push_back(default_state()); }

Result<SivoContext> SivoContext::create(SivoRenderer& renderer) {
    Result<std::uint64_t> atlas =
        renderer.create_texture(TextureKind::Rgba, ATLAS_SIZE, ATLAS_SIZE, image_flags::PREMULTIPLIED, std::nullopt);
    // The fonts need the atlas handle at construction, so no context is built when the texture
    // cannot be created.
    if (!atlas) return atlas.error();
    return SivoContext(atlas.value());
}

void SivoContext::begin_frame(SivoRenderer& renderer, std::optional<SivoColor> clear) {
    const auto [width, height] = renderer.viewport();
    (void)renderer.device_pixel_ratio();
    renderer.set_view_size(width, height);
    if (clear) renderer.clear(*clear);
    const float dpr = renderer.device_pixel_ratio();
    // Lengths are divided by the pixel ratio so that curve accuracy and fringe stay constant in
    // device pixels. A ratio of 2 gives 0.125, 0.005 and 0.5.
    tess_tol_ = 0.25f / dpr;
    dist_tol_ = 0.01f / dpr;
    fringe_width_ = 1.0f / dpr;
    device_px_ratio_ = dpr;
    // Saves left unbalanced by the previous frame are dropped here, and drawing starts from
    // exactly one default state.
    states_.clear();
    states_.push_back(default_state());
}

void SivoContext::save() {
    if (states_.empty()) return;
    states_.push_back(states_.back());
}

void SivoContext::restore() {
    // The bottom state is kept, so a surplus restore does nothing and top_state still finds an
    // entry.
    if (states_.size() > 1) states_.pop_back();
}

SivoState& SivoContext::top_state() {
    // The constructor and begin_frame both push a state and restore keeps the last one. An empty
    // stack therefore means a broken invariant, and the process stops rather than hand out a
    // reference to nothing.
    if (states_.empty()) {
        std::fputs("sivo: the state stack is empty\n", stderr);
        std::abort();
    }
    return states_.back();
}

const SivoState& SivoContext::top_state() const { return const_cast<SivoContext*>(this)->top_state(); }

void SivoContext::transform(const SivoTransform& m) {
    SivoState& s = top_state();
    SivoTransform t = m;
    // The new transform acts before the current one. With a scale of 2 in force, a translation by
    // 10 moves later points by 20.
    t.multiply(s.transform);
    s.transform = t;
}

void SivoContext::set_fill_paint(const SivoPaint& paint) {
    SivoState& s = top_state();
    s.fill = paint;
    // The paint is fixed to the transform in force now; later calls to transform do not move it.
    s.fill.transform.multiply(s.transform);
}

void SivoContext::set_stroke_paint(const SivoPaint& paint) {
    SivoState& s = top_state();
    s.stroke = paint;
    s.stroke.transform.multiply(s.transform);
}

void SivoContext::intersect_scissor(float x, float y, float w, float h) {
    SivoState& s = top_state();
    auto set_scissor = [&](float rx, float ry, float rw, float rh) {
        SivoTransform t = SivoTransform::translate(rx + rw * 0.5f, ry + rh * 0.5f);
        t.multiply(s.transform);
        s.scissor.transform = t;
        s.scissor.extent = {rw * 0.5f, rh * 0.5f};
    };
    // A negative extent means that no scissor is set. Sizes are clamped to zero before storing,
    // because a negative one would read as unset and stop clipping.
    if (s.scissor.extent[0] < 0.0f) {
        set_scissor(x, y, std::max(w, 0.0f), std::max(h, 0.0f));
        return;
    }
    SivoTransform p = s.scissor.transform;
    // Brings the old scissor into the current coordinate space, where x, y, w and h are given.
    p.multiply(s.transform.inverse());
    const float ex = s.scissor.extent[0], ey = s.scissor.extent[1];
    // Half-size of the axis-aligned box around the old scissor. When the two spaces are rotated
    // against each other this box is larger than the old area: a half-size of 10 by 10 turned by
    // 45 degrees becomes about 14.1.
    const float tex = ex * std::abs(p.a) + ey * std::abs(p.c);
    const float tey = ex * std::abs(p.b) + ey * std::abs(p.d);
    const float ax = p.e - tex, ay = p.f - tey;
    const float aw = tex * 2, ah = tey * 2;
    const float minx = std::max(ax, x);
    const float miny = std::max(ay, y);
    const float maxx = std::min(ax + aw, x + w);
    const float maxy = std::min(ay + ah, y + h);
    // Disjoint rectangles give a zero size. Old 0 to 10 and new 20 to 30 yield minx 20 and maxx
    // 10, clamped to width 0.
    set_scissor(minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

void SivoContext::begin_path() {
    // Neither fill nor stroke clears the commands, so one path can be filled and then stroked
    // until this is called.
    commands_.clear();
    cache_.clear();
}

void SivoContext::append_commands(PathCommand command) {
    // Points are transformed as they are appended, so a later change of transform affects only
    // later commands.
    const SivoTransform& t = top_state().transform;
    auto map_point = [&](int i) {
        const auto [x, y] = t.apply(command.data[i], command.data[i + 1]);
        command.data[i] = x;
        command.data[i + 1] = y;
    };
    switch (command.tag) {
        case PathCommandTag::MoveTo:
        case PathCommandTag::LineTo:
            // Saved before mapping, because quad_to combines this point with arguments that are
            // still untransformed.
            last_point_ = {command.data[0], command.data[1]};
            map_point(0);
            break;
        case PathCommandTag::BezierTo:
            last_point_ = {command.data[4], command.data[5]};
            map_point(0);
            map_point(2);
            map_point(4);
            break;
        case PathCommandTag::Close:
        case PathCommandTag::Winding: break;
    }
    commands_.push_back(command);
}

void SivoContext::quad_to(float cx, float cy, float x, float y) {
    constexpr float two_thirds = 2.0f / 3.0f;
    const auto [x0, y0] = last_point_;
    // Raises the quadratic to an equal cubic by moving both end points two thirds of the way to
    // the control point. Start (0, 0), control (30, 60) and end (60, 0) give the controls (20, 40)
    // and (40, 40).
    bezier_to(x0 + two_thirds * (cx - x0), y0 + two_thirds * (cy - y0), x + two_thirds * (cx - x),
              y + two_thirds * (cy - y), x, y);
}

void SivoContext::close_path() { append_commands(PathCommand::close()); }

Status SivoContext::fill(SivoRenderer& renderer) {
    const SivoState& s = top_state();
    // A copy, so that the global alpha is not multiplied into the saved paint again on each draw.
    SivoPaint paint = s.fill;
    cache_.flatten_paths(commands_, dist_tol_, tess_tol_);
    const float w = s.shape_antialias ? fringe_width_ : 0.0f;
    cache_.expand_fill(w, LineJoin::Miter, 2.4f, fringe_width_);
    paint.inner_color.a *= s.global_alpha;
    paint.outer_color.a *= s.global_alpha;
    return renderer.fill(paint, s.composite, s.scissor, fringe_width_, cache_.bounds(), cache_.paths(),
                         cache_.vertices());
}

Status SivoContext::stroke(SivoRenderer& renderer) {
    const SivoState& s = top_state();
    SivoPaint paint = s.stroke;
    // The path points are already transformed, so the width has to be scaled to match before it is
    // capped at 200.
    float width = std::clamp(s.stroke_width * s.transform.average_scale(), 0.0f, 200.0f);
    // A stroke thinner than the fringe is drawn at fringe width and faded instead. Width 0.5 with
    // a fringe of 1 is drawn 1 wide with its alpha multiplied by 0.25.
    if (width < fringe_width_) {
        const float alpha = std::clamp(width / fringe_width_, 0.0f, 1.0f);
        paint.inner_color.a *= alpha * alpha;
        paint.outer_color.a *= alpha * alpha;
        width = fringe_width_;
    }
    paint.inner_color.a *= s.global_alpha;
    paint.outer_color.a *= s.global_alpha;
    cache_.flatten_paths(commands_, dist_tol_, tess_tol_);
    const float fringe = s.shape_antialias ? fringe_width_ : 0.0f;
    cache_.expand_stroke(width * 0.5f, fringe, s.line_cap, s.line_join, s.miter_limit, tess_tol_);
    return renderer.stroke(paint, s.composite, s.scissor, fringe_width_, width, cache_.paths(), cache_.vertices());
}

Status SivoContext::draw_text(SivoRenderer& renderer, std::span<const SivoGlyph> glyphs) {
    const SivoState& s = top_state();
    // Rounding the scale up to a hundredth lets nearby scales share cached glyph sizes: 1.234
    // becomes 1.24.
    const float scale = std::ceil(s.transform.average_scale() / 0.01f) * 0.01f * device_px_ratio_;
    scaled_.clear();
    for (const SivoGlyph& g : glyphs) scaled_.push_back({g.x * scale, g.y * scale, g.id});
    if (Status err = fonts_.render_glyphs(renderer, s.font, s.font_size * scale, scaled_, quads_); !err) return err;

    // The fonts may have flushed the renderer; the state is unchanged by that.
    const SivoState& st = top_state();
    std::vector<SivoVertex>& verts = cache_.vertices();
    // Text borrows the path cache's vertex buffer, which is harmless to the current path because
    // fill and stroke rebuild from the commands.
    verts.clear();
    const float inv = scale != 0.0f ? 1.0f / scale : 0.0f;
    for (const GlyphQuad& q : quads_) {
        // Quads come back in raster pixels, so they are divided by the scale and then transformed.
        // Mapping the four corners separately keeps rotated and skewed text correct.
        const auto [ax, ay] = st.transform.apply(q.x0 * inv, q.y0 * inv);
        const auto [bx, by] = st.transform.apply(q.x1 * inv, q.y1 * inv);
        const auto [cx, cy] = st.transform.apply(q.x1 * inv, q.y0 * inv);
        const auto [dx, dy] = st.transform.apply(q.x0 * inv, q.y1 * inv);
        verts.push_back({ax, ay, q.s0, q.t0});
        verts.push_back({bx, by, q.s1, q.t1});
        verts.push_back({cx, cy, q.s1, q.t0});
        verts.push_back({ax, ay, q.s0, q.t0});
        verts.push_back({dx, dy, q.s0, q.t1});
        verts.push_back({bx, by, q.s1, q.t1});
    }
    SivoPaint paint = st.fill;
    // The atlas replaces any image in the fill paint, so an image pattern does not show in text.
    paint.image = fonts_.atlas_image();
    paint.inner_color.a *= st.global_alpha;
    paint.outer_color.a *= st.global_alpha;
    return renderer.triangles(paint, st.composite, st.scissor, verts);
}

}  // namespace sivo

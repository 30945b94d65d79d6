// Recording and flushing of the vector library's draw calls on the GpuBackend.

#include "renderer_core.hpp"

#include <tarnwick/window.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sivotarn {

using sivo::CompositeOperation;
using sivo::FlattenedPath;
using sivo::SivoError;
using sivo::SivoPaint;
using sivo::SivoScissor;
using sivo::SivoTransform;
using sivo::SivoVertex;
using sivo::Status;

namespace {

// Pass variants, the first byte of a pipeline key.
enum Variant : std::uint8_t {
    // STENCIL, FRINGE and COVER are the three passes of one general fill and run in that order:
    // count winding, draw the soft edge outside the shape, then paint inside it and reset the
    // stencil. The other variants work without stencil state.
    STENCIL = 0,
    FRINGE = 1,
    COVER = 2,
    CONVEX_FILL = 3,
    STROKE = 4,
    TRIANGLES = 5,
};

// Half of one 8-bit step below full, about 0.998. It goes into the second uniform block of a
// stroke, while the other blocks carry -1.
constexpr float STROKE_THRESHOLD = 1.0f - 0.5f / 255.0f;

// Maps factor to factor with no default case, so a new enumerator can be reported by the compiler.
// A value outside the enum falls through to one().
tarnwick::BlendFactor to_gpu(sivo::BlendFactor f) {
    using tarnwick::BlendFactor;
    using tarnwick::BlendValue;
    switch (f) {
        case sivo::BlendFactor::Zero: return BlendFactor::zero();
        case sivo::BlendFactor::One: return BlendFactor::one();
        case sivo::BlendFactor::SrcColor: return BlendFactor::of(BlendValue::SourceColor);
        case sivo::BlendFactor::OneMinusSrcColor: return BlendFactor::one_minus(BlendValue::SourceColor);
        case sivo::BlendFactor::DstColor: return BlendFactor::of(BlendValue::DestinationColor);
        case sivo::BlendFactor::OneMinusDstColor: return BlendFactor::one_minus(BlendValue::DestinationColor);
        case sivo::BlendFactor::SrcAlpha: return BlendFactor::of(BlendValue::SourceAlpha);
        case sivo::BlendFactor::OneMinusSrcAlpha: return BlendFactor::one_minus(BlendValue::SourceAlpha);
        case sivo::BlendFactor::DstAlpha: return BlendFactor::of(BlendValue::DestinationAlpha);
        case sivo::BlendFactor::OneMinusDstAlpha: return BlendFactor::one_minus(BlendValue::DestinationAlpha);
        case sivo::BlendFactor::SrcAlphaSaturate: return BlendFactor::source_alpha_saturate();
    }
    return BlendFactor::one();
}

// Column-major 4x4 of an affine map; only the upper-left 3x3 is used.
void write_matrix(float out[16], const SivoTransform& t) {
    // The translation sits in the third column, not the fourth: moving by (5, 7) puts 5 in out[8]
    // and 7 in out[9], with the 1 at out[10]. Code that expects a usual 4x4 translation at out[12]
    // would read zeros.
    const float m[16] = {t.a, t.b, 0, 0, t.c, t.d, 0, 0, t.e, t.f, 1, 0, 0, 0, 0, 0};
    std::memcpy(out, m, sizeof m);
}

// Scales colour by alpha, so (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). Paint colours go
// through here before they reach the uniform block.
void premultiplied(float out[4], const sivo::SivoColor& c) {
    out[0] = c.r * c.a;
    out[1] = c.g * c.a;
    out[2] = c.b * c.a;
    out[3] = c.a;
}

// Rounds up to a power of two so that a slowly growing scene does not reallocate at each flush:
// 22000 vertices give room for 32768. The result counts elements, not bytes.
std::uint32_t grown(std::size_t needed, std::uint32_t minimum) {
    const std::size_t p = std::bit_ceil(needed);
    return static_cast<std::uint32_t>(std::max<std::size_t>(minimum, p));
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

WindowMetrics WindowMetrics::from_window() {
    // Both values are lambdas that ask the window on each call, so a resize or a move to another
    // display shows up without rebuilding the renderer.
    return {[] { return tarnwick::screen_size(); }, [] { return tarnwick::dpi_scale(); }};
}

std::pair<tarnwick::BlendState, tarnwick::BlendState> composite_to_blend(const CompositeOperation& op) {
    tarnwick::BlendState color{tarnwick::Equation::Add, to_gpu(op.src_rgb), to_gpu(op.dst_rgb)};
    tarnwick::BlendState alpha{tarnwick::Equation::Add, to_gpu(op.src_alpha), to_gpu(op.dst_alpha)};
    return {color, alpha};
}

sivo::Result<RendererCore> RendererCore::create(tarnwick::GpuBackend& gpu, WindowMetrics metrics) {
    tarnwick::NewShaderResult shader =
        gpu.new_shader(tarnwick::ShaderSource::glsl(vertex_shader_source(), fragment_shader_source()), shader_meta());
    // The shader is checked before any buffer or texture is made, so a failed build returns with
    // nothing else to release.
    if (const auto* err = std::get_if<tarnwick::GlShaderError>(&shader)) return SivoError::shader(err->to_string());

    RendererCore r;
    r.metrics_ = std::move(metrics);
    r.shader_ = std::get<tarnwick::ShaderId>(shader);
    // The initial sizes here must match the starting values of vertex_capacity_ and
    // index_capacity_, because flush compares against those fields to decide when to reallocate.
    const tarnwick::BufferId vb =
        gpu.new_buffer(tarnwick::BufferType::VertexBuffer, tarnwick::BufferUsage::Stream,
                       tarnwick::BufferSource::empty(std::size_t{INITIAL_VERTEX_CAPACITY} * sizeof(SivoVertex),
                                                     sizeof(SivoVertex)));
    // 32-bit indices: a single call with more than 65535 vertices still addresses them all.
    const tarnwick::BufferId ib = gpu.new_buffer(
        tarnwick::BufferType::IndexBuffer, tarnwick::BufferUsage::Stream,
        tarnwick::BufferSource::empty(std::size_t{INITIAL_INDEX_CAPACITY} * sizeof(std::uint32_t), sizeof(std::uint32_t)));
    static constexpr std::uint8_t placeholder[4 * 4 * 4] = {
        255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 0, 255,
        0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 255,
        255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 0, 255,
        0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 255};
    // Gives image slot 0 a valid texture from the start, so calls that have no image can still be
    // drawn with complete bindings. The table is 4 x 4 pixels of 4 bytes, 64 in all.
    const tarnwick::TextureId tex = gpu.new_texture_from_rgba8(4, 4, placeholder);
    // flush later replaces vertex_buffers[0], index_buffer and images[0] in place, so each list
    // needs its one entry from here on.
    r.bindings_.vertex_buffers = {vb};
    r.bindings_.index_buffer = ib;
    r.bindings_.images = {tex};
    return r;
}

std::array<float, 2> RendererCore::viewport() const {
    const auto [w, h] = metrics_.screen_size();
    return {w, h};
}

float RendererCore::device_pixel_ratio() const { return metrics_.dpi_scale(); }

void RendererCore::set_view_size(float width, float height) {
    view_size_ = {width, height};
    // A new frame: its first flush starts from a cleared stencil buffer.
    stencil_needs_clear_ = true;
}

void RendererCore::clear(tarnwick::GpuBackend& gpu, sivo::SivoColor c) {
    // Passes the colour as given, without multiplying by alpha, and leaves depth and stencil
    // alone. The clear goes to the backend at once instead of joining calls_, so calls recorded
    // earlier but not yet flushed are drawn after it.
    gpu.clear(std::array<float, 4>{c.r, c.g, c.b, c.a}, std::nullopt, std::nullopt);
}

// ---- textures -------------------------------------------------------------------

std::uint64_t RendererCore::insert_record(const TextureRecord& record) {
    // Keys are indices into textures_. The most recently freed slot is taken first: with keys 0 to
    // 3 in use, deleting 1 and then 2 makes the next insert return 2, then 1, then 4.
    if (!free_keys_.empty()) {
        const std::uint64_t key = free_keys_.back();
        free_keys_.pop_back();
        textures_[key] = record;
        return key;
    }
    textures_.push_back(record);
    return textures_.size() - 1;
}

const TextureRecord* RendererCore::record(std::uint64_t image) const {
    // Covers both a key past the end and a slot emptied by delete_texture. The returned pointer
    // goes into textures_, so it must not be kept across an insert, which may move the storage, or
    // across a reset of that slot.
    if (image >= textures_.size() || !textures_[image]) return nullptr;
    return &*textures_[image];
}

std::optional<tarnwick::TextureId> RendererCore::texture_of(std::uint64_t image) const {
    const TextureRecord* rec = record(image);
    if (!rec) return std::nullopt;
    return rec->texture;
}

sivo::Result<std::uint64_t> RendererCore::create_texture(tarnwick::GpuBackend& gpu, sivo::TextureKind kind,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t flags,
                                                             std::optional<std::span<const std::uint8_t>> pixels) {
    const std::size_t bpp = kind == sivo::TextureKind::Rgba ? 4 : 1;
    // Widening before the multiplication keeps the product out of 32-bit arithmetic. A 2x2 Rgba
    // texture needs 16 bytes and a 2x2 Alpha one needs 4.
    const std::size_t size = std::size_t{width} * height * bpp;
    // Declared outside the branch because bytes may point into it and has to stay valid until
    // new_texture has run.
    std::vector<std::uint8_t> zeros;
    std::span<const std::uint8_t> bytes;
    if (pixels) {
        // The size must match exactly; longer data is refused as well as shorter, before any GPU
        // texture is created.
        if (pixels->size() != size) {
            return SivoError::texture("texture data of " + std::to_string(pixels->size()) + " bytes for " +
                                      std::to_string(width) + "x" + std::to_string(height));
        }
        bytes = *pixels;
    } else {
        // Without pixels the texture starts as zeros, so its content is defined before the first
        // update_texture.
        zeros.assign(size, 0);
        bytes = zeros;
    }
    tarnwick::TextureParams params = tarnwick::TextureParams::defaults(width, height);
    params.format = kind == sivo::TextureKind::Rgba ? tarnwick::TextureFormat::Rgba8 : tarnwick::TextureFormat::Alpha;
    params.wrap = tarnwick::TextureWrap::Clamp;
    const bool nearest = (flags & sivo::image_flags::NEAREST) != 0;
    params.min_filter = nearest ? tarnwick::FilterMode::Nearest : tarnwick::FilterMode::Linear;
    // One flag drives both filters, so an image is either nearest or linear in both directions,
    // and no mipmaps are used.
    params.mag_filter = params.min_filter;
    params.mipmap_filter = tarnwick::MipmapFilterMode::None;
    const tarnwick::TextureId id =
        gpu.new_texture(tarnwick::TextureAccess::Static, tarnwick::TextureSource::from_bytes(bytes), params);
    return insert_record({id, flags, false, kind});
}

sivo::Status RendererCore::update_texture(tarnwick::GpuBackend& gpu, std::uint64_t image, std::uint32_t x,
                                              std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> pixels) {
    const TextureRecord* rec = record(image);
    if (!rec) return SivoError::texture("texture '" + std::to_string(image) + "' not found");
    // The upload is issued immediately, while recorded calls wait for the flush. A call recorded
    // before this update therefore samples the new pixels.
    gpu.update_texture_part(rec->texture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), pixels);
    return {};
}

sivo::Status RendererCore::delete_texture(std::uint64_t image) {
    const TextureRecord* rec = record(image);
    if (!rec) return SivoError::texture("texture '" + std::to_string(image) + "' not found");
    // Only textures created here are queued for deletion; an external one just loses its record,
    // and its owner keeps the GL object.
    if (!rec->external) deferred_deletes_.push_back(rec->texture);
    textures_[image].reset();
    // The key can be handed out again before the next flush. Calls already recorded are unaffected
    // because they hold the TextureId, not just the key.
    free_keys_.push_back(image);
    return {};
}

std::uint64_t RendererCore::add_texture_record(std::uint32_t gl_name, std::uint32_t, std::uint32_t,
                                                   std::uint32_t flags) {
    // The size arguments are ignored and the kind is fixed to Rgba. The external mark is what
    // keeps delete_texture from queueing this GL name.
    return insert_record({tarnwick::TextureId::raw(gl_name), flags, true, sivo::TextureKind::Rgba});
}

// Must run after the recorded calls have been drawn, since those may still sample the queued
// textures. flush calls it last, and also on its empty path, so deletions do not pile up when
// nothing is drawn.
void RendererCore::release_deferred(tarnwick::GpuBackend& gpu) {
    for (const tarnwick::TextureId& t : deferred_deletes_) gpu.delete_texture(t);
    deferred_deletes_.clear();
}

// ---- uniforms ---------------------------------------------------------------------

FragUniforms RendererCore::convert_paint(const SivoPaint& paint, const SivoScissor& scissor, float width,
                                             float fringe, float stroke_thr) const {
    // Zero initialisation matters: the branches below fill only the fields they need, and
    // view_size stays zero until flush writes it.
    FragUniforms u{};
    write_matrix(u.paint_mat, SivoTransform::identity());
    premultiplied(u.inner_col, paint.inner_color);
    premultiplied(u.outer_col, paint.outer_color);

    // A negative extent means no scissor. scissor_mat stays all zero, which sends every position
    // to the origin, and the extent of 1 around it then contains every pixel.
    if (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f) {
        u.scissor_ext[0] = u.scissor_ext[1] = 1.0f;
        u.scissor_scale[0] = u.scissor_scale[1] = 1.0f;
    } else {
        const SivoTransform& t = scissor.transform;
        // The inverse takes a position into the scissor's own space, where the box is centred on
        // the origin and can be compared with its extent.
        write_matrix(u.scissor_mat, t.inverse());
        u.scissor_ext[0] = scissor.extent[0];
        u.scissor_ext[1] = scissor.extent[1];
        // Turns distances in scissor space into fringe units, one factor per axis. An unrotated
        // scale of 2 with a fringe of 0.5 gives 4. The fringe must not be zero, as it divides here
        // and in stroke_mult.
        u.scissor_scale[0] = std::sqrt(t.a * t.a + t.c * t.c) / fringe;
        u.scissor_scale[1] = std::sqrt(t.b * t.b + t.d * t.d) / fringe;
    }

    u.extent[0] = paint.extent[0];
    u.extent[1] = paint.extent[1];
    // Half the stroke plus half a fringe, in fringe units: width 4 with fringe 1 gives 2.5. Fills
    // pass the fringe as the width, which makes this exactly 1.
    u.stroke_mult = (width * 0.5f + fringe * 0.5f) / fringe;
    u.stroke_thr = stroke_thr;

    if (paint.image) {
        const TextureRecord* rec = record(*paint.image);
        // An image key with no record falls back to the colour type with a zero matrix, so every
        // position maps to one point. Radius and feather stay zero, and the draw still goes ahead
        // without an error.
        if (!rec) {
            u.type = 0;
            std::memset(u.paint_mat, 0, sizeof u.paint_mat);
            return u;
        }
        u.type = 1;
        // The kind is tested before the flags, so PREMULTIPLIED has no effect on an Alpha texture.
        if (rec->kind == sivo::TextureKind::Alpha) {
            u.tex_type = 2;
        } else {
            u.tex_type = (rec->flags & sivo::image_flags::PREMULTIPLIED) ? 0 : 1;
        }
        SivoTransform m = paint.transform;
        if (rec->flags & sivo::image_flags::FLIP_Y) {
            // The flip maps y to extent[1] - y: with a height of 64, 10 becomes 54 and 0 becomes
            // 64. It is combined with the paint transform before inversion, so it acts within the
            // image, not on the screen.
            SivoTransform flipped{1, 0, 0, -1, 0, paint.extent[1]};
            flipped.multiply(paint.transform);
            m = flipped;
        }
        write_matrix(u.paint_mat, m.inverse());
        return u;
    }
    u.type = 0;
    u.radius = paint.radius;
    u.feather = paint.feather;
    write_matrix(u.paint_mat, paint.transform.inverse());
    return u;
}

// ---- recording --------------------------------------------------------------------

void RendererCore::append_strip(std::uint32_t s, std::uint32_t count) {
    // Written as k + 2 < count because count - 2 would wrap around for an unsigned count below 2.
    // Fewer than three vertices add nothing.
    for (std::uint32_t k = 0; k + 2 < count; ++k) {
        if (k % 2 == 0) {
            indices_.insert(indices_.end(), {s + k, s + k + 1, s + k + 2});
        } else {
            indices_.insert(indices_.end(), {s + k + 1, s + k, s + k + 2});
        }
    }
}

sivo::Status RendererCore::fill(tarnwick::GpuBackend& gpu, const SivoPaint& paint,
                                    const CompositeOperation& composite, const SivoScissor& scissor, float fringe,
                                    const std::array<float, 4>& bounds, std::span<const FlattenedPath> paths,
                                    std::span<const SivoVertex> vertices) {
    // Only a single convex path can skip the stencil. Several paths may overlap or cut holes in
    // each other, so they need winding counts even if each one is convex.
    const bool convex = paths.size() == 1 && paths[0].convex;
    // The 4 extra vertices are the covering quad that a stencilled fill appends.
    std::size_t n = vertices_.size() + (convex ? 0 : 4);
    for (const FlattenedPath& p : paths) n += p.fill.count + p.stroke.count;
    // The flush must come before any offset is taken, since it empties the lists that the offsets
    // point into. The limit is the initial capacity even after the buffers have grown, and a
    // single call above it is still recorded whole, with flush enlarging the buffers.
    if (n >= INITIAL_VERTEX_CAPACITY) flush(gpu);

    DrawCall call;
    call.type = convex ? CallType::ConvexFill : CallType::Fill;
    call.image = paint.image;
    // A missing image leaves texture empty here, and convert_paint handles the same case on the
    // uniform side.
    if (paint.image) call.texture = texture_of(*paint.image);
    call.composite = composite;
    call.uniform_offset = static_cast<std::uint32_t>(uniforms_.size());

    // Reuses a member's storage to avoid an allocation per fill. Its contents mean nothing once
    // this call returns.
    std::vector<PathRange>& ranges = path_ranges_;
    ranges.clear();
    for (const FlattenedPath& p : paths) {
        // Path offsets refer to the caller's vertices, so they are rebased to positions in
        // vertices_. stroke_start is a dummy until the fill vertices have been appended.
        PathRange r{static_cast<std::uint32_t>(vertices_.size()), p.fill.count, 0, p.stroke.count};
        vertices_.insert(vertices_.end(), vertices.begin() + p.fill.start,
                         vertices.begin() + p.fill.start + p.fill.count);
        r.stroke_start = static_cast<std::uint32_t>(vertices_.size());
        vertices_.insert(vertices_.end(), vertices.begin() + p.stroke.start,
                         vertices.begin() + p.stroke.start + p.stroke.count);
        ranges.push_back(r);
    }

    // Splits a triangle fan around the path's first vertex: five vertices starting at 0 give 0, 1,
    // 2 then 0, 2, 3 then 0, 3, 4. For concave paths these triangles overlap or fold back, which
    // the stencil counts cancel out.
    auto fan = [&](const PathRange& r) {
        for (std::uint32_t k = 0; k + 2 < r.fill_count; ++k) {
            indices_.insert(indices_.end(), {r.fill_start, r.fill_start + k + 1, r.fill_start + k + 2});
        }
    };

    if (call.type == CallType::Fill) {
        const auto q = static_cast<std::uint32_t>(vertices_.size());
        // Two opposite corners of bounds make a quad that must enclose all the paths: the cover
        // pass paints and resets the stencil only inside it. Winding counts left outside would
        // disturb later fills.
        vertices_.push_back({bounds[2], bounds[3], 0.5f, 1.0f});
        vertices_.push_back({bounds[2], bounds[1], 0.5f, 1.0f});
        vertices_.push_back({bounds[0], bounds[3], 0.5f, 1.0f});
        vertices_.push_back({bounds[0], bounds[1], 0.5f, 1.0f});

        FragUniforms stencil{};
        write_matrix(stencil.scissor_mat, SivoTransform::identity());
        write_matrix(stencil.paint_mat, SivoTransform::identity());
        stencil.stroke_thr = -1.0f;
        stencil.type = 2;
        // Order matters: flush uses the block at uniform_offset for the stencil pass and the next
        // one for the fringe and cover passes.
        uniforms_.push_back(stencil);
        uniforms_.push_back(convert_paint(paint, scissor, fringe, fringe, -1.0f));

        // Indices are grouped by purpose rather than by path, so each pass is one draw over a
        // contiguous range however many paths there are.
        call.fill.first = static_cast<std::uint32_t>(indices_.size());
        for (const PathRange& r : ranges) fan(r);
        call.fill.count = static_cast<std::uint32_t>(indices_.size()) - call.fill.first;
        call.stroke.first = static_cast<std::uint32_t>(indices_.size());
        for (const PathRange& r : ranges) append_strip(r.stroke_start, r.stroke_count);
        call.stroke.count = static_cast<std::uint32_t>(indices_.size()) - call.stroke.first;
        call.triangles.first = static_cast<std::uint32_t>(indices_.size());
        // Both triangles have the same winding, so culling treats the two halves of the quad
        // alike.
        indices_.insert(indices_.end(), {q, q + 1, q + 2, q + 2, q + 1, q + 3});
        call.triangles.count = 6;
    } else {
        // A convex fill needs one uniform block and one draw: fan and fringe strip share a single
        // index range and the same paint.
        uniforms_.push_back(convert_paint(paint, scissor, fringe, fringe, -1.0f));
        call.fill.first = static_cast<std::uint32_t>(indices_.size());
        for (const PathRange& r : ranges) {
            fan(r);
            append_strip(r.stroke_start, r.stroke_count);
        }
        call.fill.count = static_cast<std::uint32_t>(indices_.size()) - call.fill.first;
    }
    calls_.push_back(call);
    return {};
}

sivo::Status RendererCore::stroke(tarnwick::GpuBackend& gpu, const SivoPaint& paint,
                                      const CompositeOperation& composite, const SivoScissor& scissor, float fringe,
                                      float stroke_width, std::span<const FlattenedPath> paths,
                                      std::span<const SivoVertex> vertices) {
    std::size_t n = vertices_.size();
    for (const FlattenedPath& p : paths) n += p.stroke.count;
    // As in fill, this has to precede every offset taken below, because flushing resets the lists
    // to empty.
    if (n >= INITIAL_VERTEX_CAPACITY) flush(gpu);

    DrawCall call;
    call.type = CallType::Stroke;
    call.image = paint.image;
    if (paint.image) call.texture = texture_of(*paint.image);
    call.composite = composite;
    call.uniform_offset = static_cast<std::uint32_t>(uniforms_.size());
    uniforms_.push_back(convert_paint(paint, scissor, stroke_width, fringe, -1.0f));
    // The two blocks differ only in stroke_thr. flush draws the same index range with this one
    // first and then with the one before it.
    uniforms_.push_back(convert_paint(paint, scissor, stroke_width, fringe, STROKE_THRESHOLD));

    call.stroke.first = static_cast<std::uint32_t>(indices_.size());
    for (const FlattenedPath& p : paths) {
        // Fill-only paths are skipped. The strips are converted separately, so no triangle joins
        // the end of one path to the start of the next.
        if (p.stroke.count == 0) continue;
        const auto start = static_cast<std::uint32_t>(vertices_.size());
        vertices_.insert(vertices_.end(), vertices.begin() + p.stroke.start,
                         vertices.begin() + p.stroke.start + p.stroke.count);
        append_strip(start, p.stroke.count);
    }
    call.stroke.count = static_cast<std::uint32_t>(indices_.size()) - call.stroke.first;
    calls_.push_back(call);
    return {};
}

sivo::Status RendererCore::triangles(tarnwick::GpuBackend& gpu, const SivoPaint& paint,
                                         const CompositeOperation& composite, const SivoScissor& scissor,
                                         std::span<const SivoVertex> vertices) {
    if (vertices_.size() + vertices.size() >= INITIAL_VERTEX_CAPACITY) flush(gpu);

    DrawCall call;
    call.type = CallType::Triangles;
    call.image = paint.image;
    if (paint.image) call.texture = texture_of(*paint.image);
    call.composite = composite;
    call.uniform_offset = static_cast<std::uint32_t>(uniforms_.size());

    const auto v = static_cast<std::uint32_t>(vertices_.size());
    // Drops an incomplete last triangle from the indices: 7 vertices give 6 indices. The seventh
    // vertex is still copied but never referenced.
    const auto whole = static_cast<std::uint32_t>(vertices.size() / 3 * 3);
    call.fill.first = static_cast<std::uint32_t>(indices_.size());
    // The indices simply count up, since the input is already a triangle list. v must be read
    // before the vertices are appended.
    for (std::uint32_t k = 0; k < whole; ++k) indices_.push_back(v + k);
    call.fill.count = whole;
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());

    FragUniforms u = convert_paint(paint, scissor, 1.0f, 1.0f, -1.0f);
    // Replaces the type that convert_paint chose, 0 or 1, but keeps its tex_type, matrices and
    // colours.
    u.type = 3;
    uniforms_.push_back(u);
    calls_.push_back(call);
    return {};
}

sivo::Status RendererCore::end_frame(tarnwick::GpuBackend& gpu) {
    flush(gpu);
    return {};
}

// ---- flushing ---------------------------------------------------------------------

tarnwick::PipelineId RendererCore::pipeline_for(tarnwick::GpuBackend& gpu, std::uint8_t variant,
                                                    const CompositeOperation& composite) {
    // Packs the variant above four blend factor bytes, so calls share a pipeline exactly when the
    // variant and all four factors agree. Any further setting that varies per call would have to
    // join the key, or the cache would return a pipeline built for another setting.
    const std::uint64_t key = std::uint64_t{variant} << 32 | std::uint64_t{static_cast<std::uint8_t>(composite.src_rgb)} << 24 |
                              std::uint64_t{static_cast<std::uint8_t>(composite.dst_rgb)} << 16 |
                              std::uint64_t{static_cast<std::uint8_t>(composite.src_alpha)} << 8 |
                              static_cast<std::uint8_t>(composite.dst_alpha);
    if (auto it = pipeline_cache_.find(key); it != pipeline_cache_.end()) return it->second;

    const tarnwick::BufferLayout layout{0, tarnwick::VertexStep::PerVertex, 1};
    // Both attributes come from buffer 0, two floats each, so their order must follow the vertex
    // layout: position first, then texture coordinates.
    const tarnwick::VertexAttribute attrs[] = {
        tarnwick::VertexAttribute("vertex", tarnwick::VertexFormat::Float2, 0),
        tarnwick::VertexAttribute("tcoord", tarnwick::VertexFormat::Float2, 0),
    };
    tarnwick::PipelineParams params;
    params.front_face = tarnwick::FrontFace::CounterClockwise;
    // The stencil pass needs both faces, because back-facing triangles are what decrement the
    // count. The other passes cull them, which is why the index builders keep a consistent
    // winding.
    params.cull_face = variant == STENCIL ? tarnwick::CullFace::Nothing : tarnwick::CullFace::Back;
    params.depth_enabled = false;
    const auto [color, alpha] = composite_to_blend(composite);
    params.color_blend = color;
    params.alpha_blend = alpha;
    params.primitive = tarnwick::PrimitiveType::Triangles;
    auto face = [](tarnwick::StencilCompare cmp, tarnwick::StencilOp fail, tarnwick::StencilOp pass) {
        tarnwick::StencilFaceState f;
        // The reference is 0 with full masks, so Equal means outside the shape and NotEqual means
        // inside it.
        f.compare = cmp;
        f.fail_op = fail;
        f.depth_fail_op = fail;
        f.pass_op = pass;
        f.reference = 0;
        f.test_mask = 0xff;
        f.write_mask = 0xff;
        return f;
    };
    using tarnwick::StencilCompare;
    using tarnwick::StencilOp;
    switch (variant) {
        case STENCIL:
            // Front faces add one and back faces subtract one, leaving a non-zero count where the
            // shape is filled. Wrapping instead of clamping makes the order irrelevant: 0 minus 1
            // gives 255, and a later plus 1 returns to 0.
            params.stencil = tarnwick::StencilState{face(StencilCompare::Always, StencilOp::Keep, StencilOp::IncrementWrap),
                                                    face(StencilCompare::Always, StencilOp::Keep, StencilOp::DecrementWrap)};
            // This pass only counts; colour comes from the two passes that follow.
            params.color_mask = {false, false, false, false};
            break;
        case FRINGE: {
            // Draws the soft edge only where the count is zero, so it does not blend over pixels
            // that the cover pass is about to paint. The stencil is kept because the cover pass
            // still needs it.
            const auto f = face(StencilCompare::Equal, StencilOp::Keep, StencilOp::Keep);
            params.stencil = tarnwick::StencilState{f, f};
            break;
        }
        case COVER: {
            // Paints where the count is non-zero and zeroes the stencil whether the test passes or
            // fails. That restores the zero stencil the next fill starts from, without a clear
            // between fills.
            const auto f = face(StencilCompare::NotEqual, StencilOp::Zero, StencilOp::Zero);
            params.stencil = tarnwick::StencilState{f, f};
            break;
        }
        default: break;
    }
    const tarnwick::PipelineId id = gpu.new_pipeline({&layout, 1}, attrs, shader_, params);
    pipeline_cache_.emplace(key, id);
    return id;
}

void RendererCore::draw_pass(tarnwick::GpuBackend& gpu, std::uint8_t variant, const DrawCall& call,
                                 std::optional<std::uint32_t> uniform_block, IndexRange range) {
    gpu.apply_pipeline(pipeline_for(gpu, variant, call.composite));
    // Without a block the uniforms applied last stay in effect. The cover pass depends on this to
    // reuse the paint of the fringe pass before it.
    if (uniform_block) gpu.apply_uniforms(tarnwick::UniformsSource::table(uniforms_[*uniform_block]));
    gpu.apply_bindings(bindings_);
    // The draw is skipped for an empty range, but the state above is applied regardless: a fill
    // without fringe vertices must still set the paint that its cover pass reuses.
    if (range.count != 0) {
        gpu.draw(static_cast<std::int32_t>(range.first), static_cast<std::int32_t>(range.count), 1);
    }
}

void RendererCore::flush(tarnwick::GpuBackend& gpu) {
    // No pass is opened when nothing was recorded. last_flush_ keeps the previous figures, and a
    // pending stencil clear waits for the first flush that draws.
    if (calls_.empty()) {
        vertices_.clear();
        indices_.clear();
        uniforms_.clear();
        release_deferred(gpu);
        return;
    }
    // The variable's presence is enough to turn logging on, even with an empty value.
    const bool log = std::getenv("QUENDAL_SIVO_FLUSH_LOG") != nullptr;
    using clock = std::chrono::steady_clock;
    const clock::time_point total_start = clock::now();
    double t_begin = 0, t_upload = 0, t_submit = 0, t_end = 0;

    clock::time_point t = clock::now();
    // The pass keeps existing colour, because a frame can be flushed several times when the vertex
    // limit is reached and later flushes must draw over earlier ones.
    gpu.begin_default_pass(tarnwick::PassAction::nothing());
    // Runs once per set_view_size. Later flushes in the same frame rely on each cover pass having
    // returned the stencil to zero.
    if (stencil_needs_clear_) {
        // The fill scheme needs a zero stencil where each fill begins.
        gpu.clear(std::nullopt, std::nullopt, 0);
        stencil_needs_clear_ = false;
    }
    if (log) t_begin = ms_since(t);

    // Buffers only grow. Each old buffer is replaced in bindings_, so the draws below pick up the
    // new one; 70000 indices, for example, raise the index capacity to 131072.
    if (vertices_.size() > vertex_capacity_) {
        vertex_capacity_ = grown(vertices_.size(), INITIAL_VERTEX_CAPACITY);
        const tarnwick::BufferId vb = gpu.new_buffer(
            tarnwick::BufferType::VertexBuffer, tarnwick::BufferUsage::Stream,
            tarnwick::BufferSource::empty(std::size_t{vertex_capacity_} * sizeof(SivoVertex), sizeof(SivoVertex)));
        gpu.delete_buffer(bindings_.vertex_buffers[0]);
        bindings_.vertex_buffers[0] = vb;
    }
    if (indices_.size() > index_capacity_) {
        index_capacity_ = grown(indices_.size(), INITIAL_INDEX_CAPACITY);
        const tarnwick::BufferId ib = gpu.new_buffer(
            tarnwick::BufferType::IndexBuffer, tarnwick::BufferUsage::Stream,
            tarnwick::BufferSource::empty(std::size_t{index_capacity_} * sizeof(std::uint32_t), sizeof(std::uint32_t)));
        gpu.delete_buffer(bindings_.index_buffer);
        bindings_.index_buffer = ib;
    }

    t = clock::now();
    // All geometry is uploaded once before the first draw, and every call then selects its part
    // through an index range.
    gpu.buffer_update(bindings_.vertex_buffers[0], tarnwick::BufferSource::slice(vertices_));
    gpu.buffer_update(bindings_.index_buffer, tarnwick::BufferSource::slice(indices_));
    if (log) t_upload = ms_since(t);

    t = clock::now();
    // The size is read at flush time and written into the recorded blocks, so all calls of one
    // flush share the same view size even if the window changed while recording.
    const auto [sw, sh] = metrics_.screen_size();
    std::size_t draws = 0;
    for (const DrawCall& call : calls_) {
        uniforms_[call.uniform_offset].view_size[0] = sw;
        uniforms_[call.uniform_offset].view_size[1] = sh;
        // Fills and strokes own two blocks, convex fills and triangles one. For the latter this
        // touches the next call's block, which gets the same values anyway, and the check guards
        // the last block in the list.
        if (call.uniform_offset + 1 < uniforms_.size()) {
            uniforms_[call.uniform_offset + 1].view_size[0] = sw;
            uniforms_[call.uniform_offset + 1].view_size[1] = sh;
        }
        if (call.texture) bindings_.images[0] = *call.texture;
        switch (call.type) {
            case CallType::Fill:
                draw_pass(gpu, STENCIL, call, call.uniform_offset, call.fill);
                draw_pass(gpu, FRINGE, call, call.uniform_offset + 1, call.stroke);
                // Takes no block of its own, so it must directly follow the fringe pass.
                draw_pass(gpu, COVER, call, std::nullopt, call.triangles);
                // Counts passes, including one whose range is empty and issues no draw.
                draws += 3;
                break;
            case CallType::ConvexFill:
                draw_pass(gpu, CONVEX_FILL, call, call.uniform_offset, call.fill);
                draws += 1;
                break;
            case CallType::Stroke:
                draw_pass(gpu, STROKE, call, call.uniform_offset + 1, call.stroke);
                draw_pass(gpu, STROKE, call, call.uniform_offset, call.stroke);
                draws += 2;
                break;
            case CallType::Triangles:
                draw_pass(gpu, TRIANGLES, call, call.uniform_offset, call.fill);
                draws += 1;
                break;
        }
    }
    if (log) t_submit = ms_since(t);

    t = clock::now();
    gpu.end_render_pass();
    if (log) t_end = ms_since(t);

    // Must be taken before the lists are cleared below, or every figure but the draws would be
    // zero.
    last_flush_ = {calls_.size(), draws, vertices_.size(), indices_.size()};
    if (log) {
        std::fprintf(stderr,
                     "[sivo-flush] begin=%.2fms buffer_upload=%.2fms submit=%.2fms end=%.2fms total=%.2fms "
                     "calls=%zu draws=%zu vertices=%zu indices=%zu indices_cap=%u\n",
                     t_begin, t_upload, t_submit, t_end, ms_since(total_start), calls_.size(), draws,
                     vertices_.size(), indices_.size(), index_capacity_);
    }

    // Clearing keeps the vectors' storage for the next batch. Offsets restart from zero, so calls_
    // has to be emptied together with the lists it indexes.
    vertices_.clear();
    indices_.clear();
    uniforms_.clear();
    calls_.clear();
    release_deferred(gpu);
}

// ---- The public face --------------------------------------------------------------------

sivo::Result<SivotarnRenderer> SivotarnRenderer::create(tarnwick::GpuBackend& gpu, WindowMetrics metrics) {
    auto core = RendererCore::create(gpu, std::move(metrics));
    // Passes the shader error through unchanged; a renderer exists only when its core was built
    // completely.
    if (!core) return core.error();
    return SivotarnRenderer(std::make_unique<RendererCore>(std::move(core.value())));
}

SivotarnRenderer::SivotarnRenderer(std::unique_ptr<RendererCore> core) : core_(std::move(core)) {}
// These are defaulted here, where RendererCore is a complete type, as destroying it through the
// unique_ptr requires. A moved-from renderer has no core, and the forwarding methods do not check
// for that, so it may only be assigned to or destroyed.
SivotarnRenderer::SivotarnRenderer(SivotarnRenderer&&) noexcept = default;
SivotarnRenderer& SivotarnRenderer::operator=(SivotarnRenderer&&) noexcept = default;
SivotarnRenderer::~SivotarnRenderer() = default;

std::array<float, 2> SivotarnRenderer::viewport() const { return core_->viewport(); }
float SivotarnRenderer::device_pixel_ratio() const { return core_->device_pixel_ratio(); }
void SivotarnRenderer::set_view_size(float width, float height) { core_->set_view_size(width, height); }
void SivotarnRenderer::clear(tarnwick::GpuBackend& gpu, sivo::SivoColor color) { core_->clear(gpu, color); }

sivo::Result<std::uint64_t> SivotarnRenderer::create_texture(tarnwick::GpuBackend& gpu, sivo::TextureKind kind,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t flags,
                                                             std::optional<std::span<const std::uint8_t>> pixels) {
    return core_->create_texture(gpu, kind, width, height, flags, pixels);
}

sivo::Status SivotarnRenderer::update_texture(tarnwick::GpuBackend& gpu, std::uint64_t image, std::uint32_t x,
                                              std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> pixels) {
    return core_->update_texture(gpu, image, x, y, width, height, pixels);
}

sivo::Status SivotarnRenderer::delete_texture(std::uint64_t image) { return core_->delete_texture(image); }

std::uint64_t SivotarnRenderer::add_texture_record(std::uint32_t gl_name, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t flags) {
    return core_->add_texture_record(gl_name, width, height, flags);
}

sivo::Status SivotarnRenderer::fill(tarnwick::GpuBackend& gpu, const SivoPaint& paint,
                                    const CompositeOperation& composite, const SivoScissor& scissor, float fringe,
                                    const std::array<float, 4>& bounds, std::span<const FlattenedPath> paths,
                                    std::span<const SivoVertex> vertices) {
    return core_->fill(gpu, paint, composite, scissor, fringe, bounds, paths, vertices);
}

sivo::Status SivotarnRenderer::stroke(tarnwick::GpuBackend& gpu, const SivoPaint& paint,
                                      const CompositeOperation& composite, const SivoScissor& scissor, float fringe,
                                      float stroke_width, std::span<const FlattenedPath> paths,
                                      std::span<const SivoVertex> vertices) {
    return core_->stroke(gpu, paint, composite, scissor, fringe, stroke_width, paths, vertices);
}

sivo::Status SivotarnRenderer::triangles(tarnwick::GpuBackend& gpu, const SivoPaint& paint,
                                         const CompositeOperation& composite, const SivoScissor& scissor,
                                         std::span<const SivoVertex> vertices) {
    return core_->triangles(gpu, paint, composite, scissor, vertices);
}

sivo::Status SivotarnRenderer::end_frame(tarnwick::GpuBackend& gpu) { return core_->end_frame(gpu); }
void SivotarnRenderer::flush(tarnwick::GpuBackend& gpu) { core_->flush(gpu); }
const FlushStats& SivotarnRenderer::last_flush() const { return core_->last_flush(); }

std::optional<tarnwick::TextureId> SivotarnRenderer::texture_of(std::uint64_t image) const {
    return core_->texture_of(image);
}

}  // namespace sivotarn

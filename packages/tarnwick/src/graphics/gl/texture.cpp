// Textures and render passes of GlBackend.

#include <string>

#include "graphics/gl.hpp"
#include "lib.hpp"

namespace tarnwick {

namespace {

// One row of the mapping from TextureFormat to GL. The first three fields go to glTexImage2D,
// renderbuffer_format to multisampled storage, and the last three describe glReadPixels. Upload
// and read-back may use different types, so read_size must not be used to check uploaded bytes.
struct GlFormat {
    gl::GLenum internal_format;
    gl::GLenum format;
    gl::GLenum type;
    gl::GLenum renderbuffer_format;
    gl::GLenum read_type;
    gl::GLenum read_format;
    std::size_t read_size;  // bytes per pixel of the read-back pair
};

GlFormat gl_format(TextureFormat f) {
    switch (f) {
        case TextureFormat::Rgb8:
            return {gl::RGB, gl::RGB, gl::UNSIGNED_BYTE, gl::RGB8, gl::UNSIGNED_BYTE, gl::RGB, 3};
        case TextureFormat::Rgba8:
            return {gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, gl::RGBA8, gl::UNSIGNED_BYTE, gl::RGBA, 4};
        // Read-back asks for full floats rather than halves: four channels of 4 bytes make
        // read_size 16, so an 8 by 8 texture needs 1024 bytes of destination.
        case TextureFormat::Rgba16F:
            // Uploads are four half floats (8 bytes a pixel, as the length checks count).
            return {gl::RGBA16F, gl::RGBA, gl::HALF_FLOAT, gl::RGBA16F, gl::FLOAT, gl::RGBA, 16};
        case TextureFormat::Depth16:
            return {gl::DEPTH_COMPONENT, gl::DEPTH_COMPONENT, gl::UNSIGNED_SHORT, gl::DEPTH_COMPONENT16,
                    gl::UNSIGNED_SHORT, gl::DEPTH_COMPONENT, 2};
        case TextureFormat::Depth32:
            return {gl::DEPTH_COMPONENT, gl::DEPTH_COMPONENT, gl::FLOAT, gl::DEPTH_COMPONENT32, gl::FLOAT,
                    gl::DEPTH_COMPONENT, 4};
        // The single byte lives in the red channel. It reaches a shader's alpha only through the
        // TEXTURE_SWIZZLE_A setting made in new_texture.
        case TextureFormat::Alpha:
            return {gl::R8, gl::RED, gl::UNSIGNED_BYTE, gl::R8, gl::UNSIGNED_BYTE, gl::RED, 1};
    }
    // Reached only by a value outside the enumerators above, which is then treated as Rgba8. The
    // recursion is one call deep, since Rgba8 has its own case.
    return gl_format(TextureFormat::Rgba8);
}

gl::GLenum wrap_to_gl(TextureWrap w) {
    switch (w) {
        case TextureWrap::Repeat: return gl::REPEAT;
        case TextureWrap::Mirror: return gl::MIRRORED_REPEAT;
        case TextureWrap::Clamp: return gl::CLAMP_TO_EDGE;
    }
    return gl::CLAMP_TO_EDGE;
}

// GL packs two choices into one minification constant: how texels are picked within a level, and
// how levels are combined. Nearest with a Linear mipmap mode gives NEAREST_MIPMAP_LINEAR, which
// picks one texel from each of two levels and blends them.
gl::GLenum min_filter_to_gl(FilterMode f, MipmapFilterMode m) {
    if (f == FilterMode::Nearest) {
        switch (m) {
            case MipmapFilterMode::None: return gl::NEAREST;
            case MipmapFilterMode::Linear: return gl::NEAREST_MIPMAP_LINEAR;
            case MipmapFilterMode::Nearest: return gl::NEAREST_MIPMAP_NEAREST;
        }
    }
    switch (m) {
        case MipmapFilterMode::None: return gl::LINEAR;
        case MipmapFilterMode::Linear: return gl::LINEAR_MIPMAP_LINEAR;
        case MipmapFilterMode::Nearest: return gl::LINEAR_MIPMAP_NEAREST;
    }
    return gl::LINEAR;
}

// GL has no mipmap variants for magnification, so the mipmap mode plays no part here.
gl::GLenum mag_filter_to_gl(FilterMode f) { return f == FilterMode::Nearest ? gl::NEAREST : gl::LINEAR; }

// This is the target for binding and parameters. Image uploads to a cube map need one of the six
// face targets instead.
gl::GLenum kind_target(TextureKind k) { return k == TextureKind::CubeMap ? gl::TEXTURE_CUBE_MAP : gl::TEXTURE_2D; }

// Demands equality, so a buffer that is too long is refused just like one that is too short. The
// process ends on a mismatch, and callers go on to hand the pointer to GL without another check.
void assert_length(std::size_t actual, std::size_t expected) {
    if (actual != expected) {
        fatal("assertion `left == right` failed: texture byte length\n  left: " + std::to_string(actual) +
              "\n right: " + std::to_string(expected));
    }
}

}  // namespace

// A managed id is an index into textures_. The value of a raw id is a GL name, so callers must
// sort out the kind before coming here. Don't hold the reference across the creation of a texture,
// which appends to textures_ and may move its entries.
GlTexture& GlBackend::managed_entry(TextureId id) {
    if (id.value >= textures_.size()) {
        fatal("index out of bounds: texture " + std::to_string(id.value) + " of " +
              std::to_string(textures_.size()));
    }
    return textures_[static_cast<std::size_t>(id.value)];
}

// Turns either kind of id into storage, GL name and params, so the other methods need not tell the
// kinds apart.
GlBackend::TextureView GlBackend::texture_view(TextureId id) const {
    if (id.kind == TextureId::Kind::Raw) {
        // A raw id carries its GL name as its value and has no record, so its params are the
        // defaults made for 400 by 400. Length and range checks on a raw id work from those
        // defaults.
        return {GlTexture::Storage::Texture, static_cast<std::uint32_t>(id.value), TextureParams::defaults(400, 400)};
    }
    // managed_entry is non-const because texture_resize writes through it. The result is held as
    // const here, so this lookup changes nothing.
    auto& self = const_cast<GlBackend&>(*this);
    const GlTexture& t = self.managed_entry(id);
    return {t.storage, t.name, t.params};
}

// Runs work with the texture bound on unit 0, then puts the earlier binding back if bind_texture
// returned true. Keep the order store, bind, work, restore: the GL calls inside work act on
// whatever is bound to the active unit.
template <typename Work>
void GlBackend::with_texture_bound(std::uint32_t target, std::uint32_t name, Work&& work) {
    cache_.store_texture_binding(0);
    gl_.glActiveTexture(gl::TEXTURE0);
    bool bound = cache_.bind_texture(gl_, 0, target, name);
    work();
    // work may have selected another unit, and the restore is meant for unit 0.
    gl_.glActiveTexture(gl::TEXTURE0);
    if (bound) cache_.restore_texture_binding(gl_, 0);
}

// The source and sample checks run before a GL object exists. A multisampled render target then
// becomes a renderbuffer and returns early, while everything else becomes a texture with its
// images and sampling state set. Both paths append a record to textures_, and its index is the new
// id.
TextureId GlBackend::new_texture(TextureAccess access, const TextureSource& source, const TextureParams& params) {
    GlFormat f = gl_format(params.format);
    if (source.kind == TextureSource::Kind::Bytes) {
        // Widening width first makes the whole product a size_t. A 64 by 32 Rgba8 image must bring
        // exactly 64 * 32 * 4 = 8192 bytes.
        assert_length(source.bytes.size(),
                      std::size_t{params.width} * params.height * texture_format_size(params.format));
    }
    if (params.sample_count > 1 && access == TextureAccess::Static) {
        fatal("Multisampling is only supported for render textures");
    }
    // A renderbuffer can be drawn to but not sampled, which is why the filter, wrap, resize and
    // read methods refuse this storage. Its pixels reach a texture through the resolve targets of
    // a render pass.
    if (access == TextureAccess::RenderTarget && params.sample_count > 1) {
        gl::GLuint rb = 0;
        gl_.glGenRenderbuffers(1, &rb);
        gl_.glBindRenderbuffer(gl::RENDERBUFFER, rb);
        gl_.glRenderbufferStorageMultisample(gl::RENDERBUFFER, params.sample_count, f.renderbuffer_format,
                                             static_cast<gl::GLsizei>(params.width),
                                             static_cast<gl::GLsizei>(params.height));
        textures_.push_back(GlTexture{GlTexture::Storage::RenderBuffer, rb, params});
        // The record was just appended, so size - 1 is its index: the first texture gets 0.
        return TextureId::managed(textures_.size() - 1);
    }
    if (params.kind == TextureKind::CubeMap && source.kind == TextureSource::Kind::Bytes) {
        fatal("incompatible TextureKind and TextureSource. Cubemaps require TextureSource::Array of 6 textures.");
    }
    // The face loop below reads source.array[0] to source.array[5] without checking, so the count
    // has to be settled here.
    if (params.kind == TextureKind::CubeMap && source.kind == TextureSource::Kind::Array &&
        source.array.size() != 6) {
        fatal("Cubemaps require TextureSource::Array of 6 textures.");
    }
    gl::GLenum target = kind_target(params.kind);
    auto w = static_cast<gl::GLsizei>(params.width);
    auto h = static_cast<gl::GLsizei>(params.height);

    cache_.store_texture_binding(0);
    gl::GLuint name = 0;
    gl_.glGenTextures(1, &name);
    gl_.glActiveTexture(gl::TEXTURE0);
    bool bound = cache_.bind_texture(gl_, 0, target, name);
    // GL assumes by default that rows start on 4-byte boundaries. A row of three Rgb8 pixels is 9
    // bytes, and GL would step 12 and read out of line; with 1 the rows are taken as tightly
    // packed.
    gl_.glPixelStorei(gl::UNPACK_ALIGNMENT, 1);
    // An Alpha texture stores its value in red, so sampled alpha is redirected there. For the
    // other formats ALPHA is the plain, unswizzled setting.
    gl_.glTexParameteri(target, gl::TEXTURE_SWIZZLE_A,
                        static_cast<gl::GLint>(params.format == TextureFormat::Alpha ? gl::RED : gl::ALPHA));
    auto upload = [&](gl::GLenum image_target, gl::GLint level, const void* data) {
        gl_.glTexImage2D(image_target, level, static_cast<gl::GLint>(f.internal_format), w, h, 0, f.format, f.type,
                         data);
    };
    switch (source.kind) {
        case TextureSource::Kind::Empty: upload(gl::TEXTURE_2D, 0, nullptr); break;
        case TextureSource::Kind::Bytes: upload(gl::TEXTURE_2D, 0, source.bytes.data()); break;
        case TextureSource::Kind::Array:
            if (params.kind == TextureKind::CubeMap) {
                // The six face targets are consecutive constants in the order +X, -X, +Y, -Y, +Z,
                // -Z, so source.array must follow that order. Index 2, for example, is uploaded as
                // +Y.
                for (std::size_t face = 0; face < 6; ++face) {
                    const auto& levels = source.array[face];
                    for (std::size_t level = 0; level < levels.size(); ++level) {
                        upload(gl::TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<gl::GLenum>(face),
                               static_cast<gl::GLint>(level), levels[level].data());
                    }
                }
            } else {
                for (const auto& levels : source.array) {
                    if (levels.size() > 1) {
                        gl_.glTexParameteri(gl::TEXTURE_2D, gl::TEXTURE_BASE_LEVEL, 0);
                        gl_.glTexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MAX_LEVEL,
                                            static_cast<gl::GLint>(source.array.size()));
                    }
                    for (std::size_t level = 0; level < levels.size(); ++level) {
                        upload(gl::TEXTURE_2D, static_cast<gl::GLint>(level), levels[level].data());
                    }
                }
            }
            break;
    }
    // Creation uses one wrap mode for both axes; texture_set_wrap can give them different ones
    // later.
    gl_.glTexParameteri(target, gl::TEXTURE_WRAP_S, static_cast<gl::GLint>(wrap_to_gl(params.wrap)));
    gl_.glTexParameteri(target, gl::TEXTURE_WRAP_T, static_cast<gl::GLint>(wrap_to_gl(params.wrap)));
    gl_.glTexParameteri(target, gl::TEXTURE_MIN_FILTER,
                        static_cast<gl::GLint>(min_filter_to_gl(params.min_filter, params.mipmap_filter)));
    gl_.glTexParameteri(target, gl::TEXTURE_MAG_FILTER, static_cast<gl::GLint>(mag_filter_to_gl(params.mag_filter)));
    gl_.glActiveTexture(gl::TEXTURE0);
    if (bound) cache_.restore_texture_binding(gl_, 0);
    textures_.push_back(GlTexture{GlTexture::Storage::Texture, name, params});
    return TextureId::managed(textures_.size() - 1);
}

// No pixels are supplied, so the contents are undefined until something is drawn or cleared. The
// sample count in params decides whether this yields a texture or a renderbuffer.
TextureId GlBackend::new_render_texture(const TextureParams& params) {
    return new_texture(TextureAccess::RenderTarget, TextureSource::empty(), params);
}

TextureId GlBackend::new_texture_from_data_and_format(std::span<const std::uint8_t> bytes,
                                                      const TextureParams& params) {
    return new_texture(TextureAccess::Static, TextureSource::from_bytes(bytes), params);
}

// Adopts an existing GL texture without any GL call. The params must describe it truthfully, since
// later length checks and format choices rely on them. Deleting the returned id deletes the GL
// texture too.
TextureId GlBackend::new_texture_from_raw_id(std::uint32_t gl_name, const TextureParams& params) {
    textures_.push_back(GlTexture{GlTexture::Storage::Texture, gl_name, params});
    return TextureId::managed(textures_.size() - 1);
}

TextureId GlBackend::new_texture_from_rgba8(std::uint16_t width, std::uint16_t height,
                                            std::span<const std::uint8_t> bytes) {
    // Counts four bytes a pixel whatever the defaults say: a 3 by 2 image needs 24 bytes.
    assert_length(bytes.size(), std::size_t{width} * height * 4);
    return new_texture(TextureAccess::Static, TextureSource::from_bytes(bytes), TextureParams::defaults(width, height));
}

// For a managed id this is the stored record. texture_resize keeps its width and height current,
// while the filter and wrap setters change GL state only, so those fields show the values given at
// creation.
TextureParams GlBackend::texture_params(TextureId texture) { return texture_view(texture).params; }

std::pair<std::uint32_t, std::uint32_t> GlBackend::texture_size(TextureId texture) {
    TextureParams p = texture_view(texture).params;
    return {p.width, p.height};
}

std::uint32_t GlBackend::texture_raw_id(TextureId texture) {
    TextureView t = texture_view(texture);
    // GL numbers renderbuffers separately from textures, so a caller using this name as a texture
    // could hit an unrelated one.
    if (t.storage == GlTexture::Storage::RenderBuffer) fatal("For multisampled texture raw_id is not supported");
    return t.name;
}

// Overwrites the whole of level 0 within the existing storage. The size is fixed by the params, so
// bytes must match it exactly; use texture_resize to change dimensions.
void GlBackend::texture_update(TextureId texture, std::span<const std::uint8_t> bytes) {
    TextureParams p = texture_view(texture).params;
    update_texture_part(texture, 0, 0, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height),
                        bytes);
}

// The mipmap mode matters only to the minification half. Renderbuffers are refused in the first
// call, before any state has changed.
void GlBackend::texture_set_filter(TextureId texture, FilterMode filter, MipmapFilterMode mipmap) {
    texture_set_min_filter(texture, filter, mipmap);
    texture_set_mag_filter(texture, filter);
}

// A mipmap mode other than None needs the smaller levels to exist, for instance from
// texture_generate_mipmaps. GL treats a texture that lacks them as incomplete and does not sample
// its image.
void GlBackend::texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilterMode mipmap) {
    TextureView t = texture_view(texture);
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("texture_set_min_filter not yet implemented for RenderBuffer(multisampled) textures");
    }
    gl::GLenum target = kind_target(t.params.kind);
    with_texture_bound(target, t.name, [&] {
        gl_.glTexParameteri(target, gl::TEXTURE_MIN_FILTER, static_cast<gl::GLint>(min_filter_to_gl(filter, mipmap)));
    });
}

void GlBackend::texture_set_mag_filter(TextureId texture, FilterMode filter) {
    TextureView t = texture_view(texture);
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("texture_set_mag_filter not yet implemented for RenderBuffer(multisampled) textures");
    }
    gl::GLenum target = kind_target(t.params.kind);
    with_texture_bound(target, t.name, [&] {
        gl_.glTexParameteri(target, gl::TEXTURE_MAG_FILTER, static_cast<gl::GLint>(mag_filter_to_gl(filter)));
    });
}

void GlBackend::texture_set_wrap(TextureId texture, TextureWrap wrap_s, TextureWrap wrap_t) {
    TextureView t = texture_view(texture);
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("texture_set_wrap not yet implemented for RenderBuffer(multisampled) textures");
    }
    gl::GLenum target = kind_target(t.params.kind);
    with_texture_bound(target, t.name, [&] {
        gl_.glTexParameteri(target, gl::TEXTURE_WRAP_S, static_cast<gl::GLint>(wrap_to_gl(wrap_s)));
        gl_.glTexParameteri(target, gl::TEXTURE_WRAP_T, static_cast<gl::GLint>(wrap_to_gl(wrap_t)));
    });
}

// Derives the smaller levels from level 0. texture_update, update_texture_part and texture_resize
// write level 0 only, so call this again after them if the texture is sampled with mipmaps.
void GlBackend::texture_generate_mipmaps(TextureId texture) {
    TextureView t = texture_view(texture);
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("texture_generate_mipmaps not yet implemented for RenderBuffer(multisampled) textures");
    }
    gl::GLenum target = kind_target(t.params.kind);
    with_texture_bound(target, t.name, [&] { gl_.glGenerateMipmap(target); });
}

// Respecifies level 0 under the same GL name, so ids stay valid but the old pixels are lost.
// Without bytes the new contents are undefined. The format stays that of the params.
void GlBackend::texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                               std::optional<std::span<const std::uint8_t>> bytes) {
    TextureView t = texture_view(texture);
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("Resize not yet implemented for RenderBuffer(multisampled) textures");
    }
    if (bytes) {
        // Reading past the caller's bytes would be undefined: demand the full size.
        assert_length(bytes->size(), std::size_t{width} * height * texture_format_size(t.params.format));
    }
    GlFormat f = gl_format(t.params.format);
    gl::GLenum target = kind_target(t.params.kind);
    with_texture_bound(target, t.name, [&] {
        gl_.glTexImage2D(gl::TEXTURE_2D, 0, static_cast<gl::GLint>(f.internal_format),
                         static_cast<gl::GLsizei>(width), static_cast<gl::GLsizei>(height), 0, f.format, f.type,
                         bytes ? bytes->data() : nullptr);
    });
    // Only managed ids have a record to keep in step; a raw value used as an index would reach
    // some other entry. After a resize to 200 by 100, texture_update on an Rgba8 texture expects
    // 80000 bytes.
    if (texture.kind == TextureId::Kind::Managed) {
        GlTexture& entry = managed_entry(texture);
        entry.params.width = width;
        entry.params.height = height;
    }
}

// glReadPixels reads from a framebuffer and not from a texture, so the texture is attached to a
// temporary one for the length of the call.
void GlBackend::read_pixels(TextureId texture, std::span<std::uint8_t> destination) {
    TextureView t = texture_view(texture);
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("read_pixels not yet implemented for RenderBuffer(multisampled) textures");
    }
    GlFormat f = gl_format(t.params.format);
    std::size_t needed = std::size_t{t.params.width} * t.params.height * f.read_size;
    // A larger destination is accepted and its tail is left untouched. Only a shorter one is
    // refused, since GL gets a bare pointer and cannot know where the buffer ends.
    if (destination.size() < needed) {
        fatal("read_pixels: destination holds " + std::to_string(destination.size()) + " bytes, " +
              std::to_string(needed) + " needed");
    }
    // Remembered so that a read in the middle of a render pass returns to that pass's framebuffer
    // and not to the default one.
    gl::GLint previous = 0;
    gl_.glGetIntegerv(gl::FRAMEBUFFER_BINDING, &previous);
    gl::GLuint fb = 0;
    gl_.glGenFramebuffers(1, &fb);
    gl_.glBindFramebuffer(gl::FRAMEBUFFER, fb);
    gl_.glFramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, t.name, 0);
    // Rows are packed back to back in the destination, whatever their width.
    gl_.glPixelStorei(gl::PACK_ALIGNMENT, 1);
    gl_.glReadPixels(0, 0, static_cast<gl::GLsizei>(t.params.width), static_cast<gl::GLsizei>(t.params.height),
                     f.read_format, f.read_type, destination.data());
    // Rebind first: deleting a framebuffer that is still bound makes GL fall back to framebuffer
    // 0.
    gl_.glBindFramebuffer(gl::FRAMEBUFFER, static_cast<gl::GLuint>(previous));
    gl_.glDeleteFramebuffers(1, &fb);
}

// bytes holds just the rectangle, tightly packed, and not a window into a full-size image. The
// length and the right and upper limits are checked before GL is touched.
void GlBackend::update_texture_part(TextureId texture, std::int32_t x_offset, std::int32_t y_offset,
                                    std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bytes) {
    TextureView t = texture_view(texture);
    // A negative side would turn into a huge number in the size_t casts, so it counts as zero
    // bytes, and a non-empty span is then refused.
    std::size_t expected = width < 0 || height < 0 ? std::size_t{0}
                                                   : std::size_t(width) * std::size_t(height) *
                                                         texture_format_size(t.params.format);
    assert_length(bytes.size(), expected);
    // The sum is taken in 64 bits so that a large offset cannot overflow it. In a texture 256
    // wide, offset 156 with width 100 just fits, while offset 200 makes 300 and is fatal.
    if (std::int64_t{x_offset} + width > static_cast<std::int64_t>(t.params.width)) {
        fatal("assertion failed: x_offset + width <= texture width");
    }
    if (std::int64_t{y_offset} + height > static_cast<std::int64_t>(t.params.height)) {
        fatal("assertion failed: y_offset + height <= texture height");
    }
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        fatal("update_texture_part not yet implemented for RenderBuffer(multisampled) textures");
    }
    GlFormat f = gl_format(t.params.format);
    gl::GLenum target = kind_target(t.params.kind);
    with_texture_bound(target, t.name, [&] {
        gl_.glPixelStorei(gl::UNPACK_ALIGNMENT, 1);
        gl_.glTexParameteri(gl::TEXTURE_2D, gl::TEXTURE_SWIZZLE_A,
                            static_cast<gl::GLint>(t.params.format == TextureFormat::Alpha ? gl::RED : gl::ALPHA));
        gl_.glTexSubImage2D(gl::TEXTURE_2D, 0, x_offset, y_offset, width, height, f.format, f.type, bytes.data());
    });
}

// Frees the GL object but leaves the record in textures_: ids are indexes, and removing an entry
// would shift all later ones. The id must not be used afterwards.
void GlBackend::delete_texture_object(TextureId texture) {
    TextureView t = texture_view(texture);
    // No cache call is needed on this side. Renderbuffer names are numbered apart from texture
    // names, so forgetting one could drop the binding of an unrelated texture.
    if (t.storage == GlTexture::Storage::RenderBuffer) {
        gl_.glDeleteRenderbuffers(1, &t.name);
    } else {
        gl_.glDeleteTextures(1, &t.name);
        // GL unbinds a deleted texture from every unit; the cache must agree, or a new
        // texture that gets the same name would never be bound.
        cache_.forget_texture(t.name);
    }
}

void GlBackend::delete_texture(TextureId texture) { delete_texture_object(texture); }

// ---- Render passes ------------------------------------------------------------------

void GlBackend::attach_to_framebuffer(gl::GLenum attachment, TextureId texture) {
    TextureView t = texture_view(texture);
    // Raw ids count as single-sampled. A managed id with more than one sample must be a
    // renderbuffer, as new_texture makes it; a texture adopted by new_texture_from_raw_id with
    // sample_count 4 is therefore fatal below.
    bool multisampled = texture.kind == TextureId::Kind::Managed && t.params.sample_count > 1;
    if (multisampled) {
        if (t.storage != GlTexture::Storage::RenderBuffer) fatal("render pass: texture storage does not match its sample count");
        gl_.glFramebufferRenderbuffer(gl::FRAMEBUFFER, attachment, gl::RENDERBUFFER, t.name);
    } else {
        if (t.storage != GlTexture::Storage::Texture) fatal("render pass: texture storage does not match its sample count");
        gl_.glFramebufferTexture2D(gl::FRAMEBUFFER, attachment, gl::TEXTURE_2D, t.name, 0);
    }
}

RenderPassId GlBackend::new_render_pass(TextureId color, std::optional<TextureId> depth) {
    // The span covers a local parameter, which is enough because the callee copies the ids into
    // the pass record before returning.
    return new_render_pass_mrt(std::span<const TextureId>(&color, 1), std::nullopt, depth);
}

// Builds the drawing framebuffer first, then one framebuffer for each resolve texture, and records
// them under a new id. A pass with depth alone is allowed; one with no target at all is refused
// before GL is touched.
RenderPassId GlBackend::new_render_pass_mrt(std::span<const TextureId> colors,
                                            std::optional<std::span<const TextureId>> resolves,
                                            std::optional<TextureId> depth) {
    if (colors.empty() && !depth) fatal("Render pass should have at least one non-none target");
    gl::GLuint fb = 0;
    gl_.glGenFramebuffers(1, &fb);
    gl_.glBindFramebuffer(gl::FRAMEBUFFER, fb);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        attach_to_framebuffer(gl::COLOR_ATTACHMENT0 + static_cast<gl::GLenum>(i), colors[i]);
    }
    if (depth) attach_to_framebuffer(gl::DEPTH_ATTACHMENT, *depth);
    // A new framebuffer draws to COLOR_ATTACHMENT0 by default, which is enough for one target.
    // With more, the list sends fragment output i to colors[i].
    if (colors.size() > 1) {
        std::vector<gl::GLenum> buffers;
        for (std::size_t i = 0; i < colors.size(); ++i) buffers.push_back(gl::COLOR_ATTACHMENT0 + static_cast<gl::GLenum>(i));
        gl_.glDrawBuffers(static_cast<gl::GLsizei>(buffers.size()), buffers.data());
    }
    std::optional<std::vector<std::pair<std::uint32_t, TextureId>>> resolve_pairs;
    // An absent list and an empty one stay distinct in the record. Pairs keep the order of
    // resolves.
    if (resolves) {
        resolve_pairs.emplace();
        for (std::size_t j = 0; j < resolves->size(); ++j) {
            TextureId texture = (*resolves)[j];
            TextureView t = texture_view(texture);
            if (t.storage != GlTexture::Storage::Texture) fatal("render pass: a resolve texture must be a texture");
            gl::GLuint resolve_fb = 0;
            gl_.glGenFramebuffers(1, &resolve_fb);
            gl_.glBindFramebuffer(gl::FRAMEBUFFER, resolve_fb);
            // Each resolve framebuffer has its own texture as its one colour buffer, the
            // one the blit of end_render_pass draws into.
            gl_.glFramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, t.name, 0);
            if (gl_.glCheckFramebufferStatus(gl::FRAMEBUFFER) == 0) fatal("assertion failed: fb_status != 0");
            gl::GLenum draw_buffer = gl::COLOR_ATTACHMENT0;
            gl_.glDrawBuffers(1, &draw_buffer);
            resolve_pairs->emplace_back(resolve_fb, texture);
        }
    }
    // The steps above leave a new framebuffer bound. This selects the default one and not
    // whichever was bound on entry, so creating a pass while another is being drawn would lose
    // that binding.
    gl_.glBindFramebuffer(gl::FRAMEBUFFER, default_framebuffer_);
    // Ids count upwards and are not reused after a deletion, so a stale id fails its lookup and
    // cannot reach a newer pass.
    RenderPassId id{next_pass_++};
    passes_.emplace(id.id, RenderPassRecord{fb, std::vector<TextureId>(colors.begin(), colors.end()),
                                            std::move(resolve_pairs), depth});
    return id;
}

// Valid only for a pass with exactly one colour target. Use render_pass_color_attachments when
// there may be none or several.
TextureId GlBackend::render_pass_texture(RenderPassId pass) {
    auto it = passes_.find(pass.id);
    if (it == passes_.end()) fatal("no entry found for key");
    const auto& colors = it->second.color_textures;
    if (colors.empty()) fatal("depth-only render pass");
    if (colors.size() > 1) fatal("multiple render target render pass");
    return colors[0];
}

// The span looks into the stored record, so it must not be used once the pass is deleted.
std::span<const TextureId> GlBackend::render_pass_color_attachments(RenderPassId pass) {
    auto it = passes_.find(pass.id);
    if (it == passes_.end()) fatal("no entry found for key");
    return it->second.color_textures;
}

// A pass owns its colour and depth targets: they are deleted along with it, so they must not be
// shared with another pass or used later.
void GlBackend::delete_render_pass(RenderPassId pass) {
    auto it = passes_.find(pass.id);
    if (it == passes_.end()) fatal("delete_render_pass: no render pass with that id");
    // Moved out before the erase because the ids and the framebuffer name are still needed below.
    RenderPassRecord record = std::move(it->second);
    passes_.erase(it);
    gl_.glDeleteFramebuffers(1, &record.gl_fb);
    for (TextureId t : record.color_textures) delete_texture_object(t);
    if (record.depth_texture) delete_texture_object(*record.depth_texture);
}

}  // namespace tarnwick

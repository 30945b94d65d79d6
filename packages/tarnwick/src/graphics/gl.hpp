/*
 * Textures, shaders, pipelines, render passes and buffers become records that hold GL names, and
 * callers refer to them by id. Resource calls create or change these records, while the apply
 * calls set up the pipeline, bindings and uniforms that a later draw depends on, since draw itself
 * takes just an element range and an instance count. All of this shares one GlStateCache, so a GL
 * bind made without telling the cache can cause a later, needed bind to be skipped.
 */
#pragma once
// GlBackend: the OpenGL implementation of GpuBackend, speaking GL only through an
// entry-point table.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <tarnwick/gpu.hpp>

#include "graphics/gl/cache.hpp"
#include "native/gl.hpp"

namespace tarnwick {

// Textures and renderbuffers have separate name spaces in GL, so a name means nothing without its
// storage kind: texture 3 and renderbuffer 3 can both exist.
struct GlTexture {
    enum class Storage : std::uint8_t { Texture, RenderBuffer };
    Storage storage = Storage::Texture;
    std::uint32_t name = 0;
    TextureParams params;
};

struct GlBuffer {
    std::uint32_t gl_buf = 0;
    BufferType buffer_type = BufferType::VertexBuffer;
    std::size_t size = 0;
    // Travels with the buffer because glDrawElements takes the index type as an argument and the
    // GL buffer object does not record it.
    std::optional<std::uint32_t> index_type;
};

// An entry without a location still holds its place in GlShader::uniforms, so the entries after it
// keep their positions.
struct ShaderUniform {
    std::optional<std::int32_t> location;
    UniformType uniform_type = UniformType::Float1;
    std::int32_t array_count = 1;
};

struct GlShader {
    std::uint32_t program = 0;
    std::vector<std::optional<std::int32_t>> images;
    std::vector<ShaderUniform> uniforms;
};

// Empty layout slots are allowed, so a position in the vector can stand for an attribute that has
// no binding.
struct PipelineRecord {
    std::vector<std::optional<AttributeBinding>> layout;
    ShaderId shader;
    PipelineParams params;
};

struct RenderPassRecord {
    std::uint32_t gl_fb = 0;
    std::vector<TextureId> color_textures;
    // No value and an empty list are different states here; test the optional before walking the
    // pairs.
    std::optional<std::vector<std::pair<std::uint32_t, TextureId>>> resolves;
    std::optional<TextureId> depth_texture;
};

// The flags that a GL_VERSION text implies.
ContextInfo context_info_from_version(std::string_view version);

class GlBackend final : public GpuBackend {
public:
    using DrawableSize = std::function<std::pair<float, float>()>;

    // The context must be current. `drawable_size` gives the default framebuffer's
    // size (the window layer's screen size).
    GlBackend(const gl::GlApi& gl, DrawableSize drawable_size);

    void reset_state() override;
    // Answers from the stored copy, so asking costs no GL query.
    ContextInfo info() override { return info_; }
    NewShaderResult new_shader(const ShaderSource& source, ShaderMeta meta) override;
    TextureId new_texture(TextureAccess access, const TextureSource& source, const TextureParams& params) override;
    TextureId new_render_texture(const TextureParams& params) override;
    TextureId new_texture_from_data_and_format(std::span<const std::uint8_t> bytes,
                                               const TextureParams& params) override;
    TextureId new_texture_from_raw_id(std::uint32_t gl_name, const TextureParams& params) override;
    TextureId new_texture_from_rgba8(std::uint16_t width, std::uint16_t height,
                                     std::span<const std::uint8_t> bytes) override;
    TextureParams texture_params(TextureId texture) override;
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId texture) override;
    std::uint32_t texture_raw_id(TextureId texture) override;
    void texture_update(TextureId texture, std::span<const std::uint8_t> bytes) override;
    void texture_set_filter(TextureId texture, FilterMode filter, MipmapFilterMode mipmap) override;
    // GL has one minification setting that combines the filter with the mipmap mode, which is why
    // this takes both; magnification never reads mipmaps, so its setter takes the filter alone.
    void texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilterMode mipmap) override;
    void texture_set_mag_filter(TextureId texture, FilterMode filter) override;
    void texture_set_wrap(TextureId texture, TextureWrap wrap_s, TextureWrap wrap_t) override;
    void texture_generate_mipmaps(TextureId texture) override;
    // Bytes that are absent and a span of length zero are distinct inputs; the optional has to be
    // checked before the span is read.
    void texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                        std::optional<std::span<const std::uint8_t>> bytes) override;
    void read_pixels(TextureId texture, std::span<std::uint8_t> destination) override;
    void update_texture_part(TextureId texture, std::int32_t x_offset, std::int32_t y_offset, std::int32_t width,
                             std::int32_t height, std::span<const std::uint8_t> bytes) override;
    RenderPassId new_render_pass(TextureId color, std::optional<TextureId> depth) override;
    RenderPassId new_render_pass_mrt(std::span<const TextureId> colors,
                                     std::optional<std::span<const TextureId>> resolves,
                                     std::optional<TextureId> depth) override;
    TextureId render_pass_texture(RenderPassId pass) override;
    // The span owns nothing, so copy the ids out if they are needed after the pass is deleted.
    std::span<const TextureId> render_pass_color_attachments(RenderPassId pass) override;
    void delete_render_pass(RenderPassId pass) override;
    PipelineId new_pipeline(std::span<const BufferLayout> layouts, std::span<const VertexAttribute> attributes,
                            ShaderId shader, const PipelineParams& params) override;
    void apply_pipeline(const PipelineId& pipeline) override;
    void delete_pipeline(PipelineId pipeline) override;
    BufferId new_buffer(BufferType type, BufferUsage usage, const BufferSource& source) override;
    void buffer_update(BufferId buffer, const BufferSource& source) override;
    std::size_t buffer_size(BufferId buffer) override;
    void delete_buffer(BufferId buffer) override;
    void delete_texture(TextureId texture) override;
    void delete_shader(ShaderId shader) override;
    void apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
    void apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
    void apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                   std::span<const TextureId> textures) override;
    void apply_bindings(const Bindings& bindings) override;
    void apply_uniforms(const UniformsSource& uniforms) override;
    // The block carries no type information; the types and array counts live in
    // GlShader::uniforms.
    void apply_uniforms_from_bytes(const void* data, std::size_t size) override;
    void clear(std::optional<std::array<float, 4>> color, std::optional<float> depth,
               std::optional<std::int32_t> stencil) override;
    void begin_default_pass(const PassAction& action) override;
    void begin_pass(std::optional<RenderPassId> pass, std::optional<PassRect> viewport,
                    std::optional<PassRect> scissor, const PassAction& action) override;
    void end_render_pass() override;
    void commit_frame() override;
    void draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) override;

    // For tests: the cache as it stands.
    const GlStateCache& state_cache() const { return cache_; }

private:
    struct TextureView {  // a texture as the operations see it
        GlTexture::Storage storage;
        std::uint32_t name;
        TextureParams params;
    };
    // Returns a copy, so it survives growth of textures_, but changing it does not change the
    // stored record.
    TextureView texture_view(TextureId id) const;
    // Gives write access to the record itself. Records sit by value in a vector, so don't hold the
    // reference across the creation of another texture, which may reallocate.
    GlTexture& managed_entry(TextureId id);
    // The return value is a bare GL name with no room for a reason, so failure details come back
    // through the error argument.
    std::uint32_t compile_shader(gl::GLenum type, const std::string& source, std::optional<GlShaderError>& error);
    // GL reads shader logs and program logs through different entry points, and the flag says
    // which kind of object the name belongs to.
    std::string info_log(std::uint32_t object, bool program);
    // Texture-unit save and restore around work on one texture.
    template <typename Work>
    void with_texture_bound(std::uint32_t target, std::uint32_t name, Work&& work);
    // Attachment acts on the framebuffer bound at the time, so bind the intended one first.
    // Renderbuffer storage needs a different GL attach call from texture storage.
    void attach_to_framebuffer(gl::GLenum attachment, TextureId texture);
    void delete_texture_object(TextureId texture);
    void clear_impl(const std::optional<std::array<float, 4>>& color, std::optional<float> depth,
                    std::optional<std::int32_t> stencil);

    // Held by reference, so the entry-point table must outlive the backend.
    const gl::GlApi& gl_;
    // A callable rather than a stored size, so a window resize can be seen at the next call.
    DrawableSize drawable_size_;
    GlStateCache cache_;
    std::vector<GlTexture> textures_;
    // Map nodes stay put on insertion, so a reference to one record survives the creation of
    // others, unlike one into textures_.
    std::map<std::uint64_t, GlShader> shaders_;
    std::map<std::uint64_t, PipelineRecord> pipelines_;
    std::map<std::uint64_t, RenderPassRecord> passes_;
    std::map<std::uint64_t, GlBuffer> buffers_;
    // Each kind has its own counter, so a shader and a buffer may share a number; the distinct id
    // types keep them apart.
    std::uint64_t next_shader_ = 0;
    std::uint64_t next_pipeline_ = 0;
    std::uint64_t next_pass_ = 0;
    std::uint64_t next_buffer_ = 0;
    ContextInfo info_;
    // Kept as a value because the window's framebuffer is not name 0 on every platform.
    std::uint32_t default_framebuffer_ = 0;
};

}  // namespace tarnwick

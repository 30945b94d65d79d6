/*
 * Answers each backend call with an empty body, a default value or a newly numbered id, so code
 * written against GpuBackend can run with no graphics context. The one piece of state is a counter
 * that shaders, textures, render passes, pipelines and buffers share through next_id. Nothing is
 * recorded about a resource, so later questions about its size or parameters get fixed answers,
 * and deleting it changes nothing. Derived classes can take ids from the same sequence through the
 * protected helpers.
 */
#pragma once
// A GpuBackend that draws nothing: every operation succeeds and every resource
// gets a fresh id. Benchmarks and tests derive from it and override what they
// want to count or record.

#include <tarnwick/gpu.hpp>

namespace tarnwick {

class NullGpuBackend : public GpuBackend {
public:
    void reset_state() override {}
    // A value-initialised ContextInfo; a test that depends on a particular feature flag or version
    // text overrides this.
    ContextInfo info() override { return {}; }
    // The sources are not looked at, so text that would not compile still gets an id. This path
    // yields no shader error; a test that wants one overrides it.
    NewShaderResult new_shader(const ShaderSource&, ShaderMeta) override { return ShaderId{next_id()}; }
    TextureId new_texture(TextureAccess, const TextureSource&, const TextureParams&) override { return texture(); }
    TextureId new_render_texture(const TextureParams&) override { return texture(); }
    TextureId new_texture_from_data_and_format(std::span<const std::uint8_t>, const TextureParams&) override {
        return texture();
    }
    // Wraps the caller's number and leaves the counter alone, so wrapping raw textures does not
    // shift the ids handed out afterwards.
    TextureId new_texture_from_raw_id(std::uint32_t n, const TextureParams&) override { return TextureId::raw(n); }
    TextureId new_texture_from_rgba8(std::uint16_t, std::uint16_t, std::span<const std::uint8_t>) override {
        return texture();
    }
    TextureParams texture_params(TextureId) override { return {}; }
    // Zero for any texture, even one created with real dimensions. Code that divides by the size
    // needs an override here.
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId) override { return {0, 0}; }
    // Keeps the low 32 bits of the id. The number is no GL name.
    std::uint32_t texture_raw_id(TextureId t) override { return static_cast<std::uint32_t>(t.value); }
    void texture_update(TextureId, std::span<const std::uint8_t>) override {}
    void texture_set_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_min_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_mag_filter(TextureId, FilterMode) override {}
    void texture_set_wrap(TextureId, TextureWrap, TextureWrap) override {}
    void texture_generate_mipmaps(TextureId) override {}
    void texture_resize(TextureId, std::uint32_t, std::uint32_t, std::optional<std::span<const std::uint8_t>>) override {}
    // The destination keeps the bytes the caller put there; it is not zeroed.
    void read_pixels(TextureId, std::span<std::uint8_t>) override {}
    void update_texture_part(TextureId, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::span<const std::uint8_t>) override {}
    RenderPassId new_render_pass(TextureId, std::optional<TextureId>) override { return RenderPassId{next_id()}; }
    RenderPassId new_render_pass_mrt(std::span<const TextureId>, std::optional<std::span<const TextureId>>,
                                     std::optional<TextureId>) override {
        return RenderPassId{next_id()};
    }
    // The same id for any pass, whatever texture the pass was made with. It equals the id of a
    // texture made as the very first resource, so comparing the two proves nothing.
    TextureId render_pass_texture(RenderPassId) override { return TextureId::managed(0); }
    std::span<const TextureId> render_pass_color_attachments(RenderPassId) override { return {}; }
    void delete_render_pass(RenderPassId) override {}
    PipelineId new_pipeline(std::span<const BufferLayout>, std::span<const VertexAttribute>, ShaderId,
                            const PipelineParams&) override {
        return PipelineId{next_id()};
    }
    void apply_pipeline(const PipelineId&) override {}
    void delete_pipeline(PipelineId) override {}
    BufferId new_buffer(BufferType, BufferUsage, const BufferSource&) override { return BufferId{next_id()}; }
    void buffer_update(BufferId, const BufferSource&) override {}
    std::size_t buffer_size(BufferId) override { return 0; }
    void delete_buffer(BufferId) override {}
    void delete_texture(TextureId) override {}
    void delete_shader(ShaderId) override {}
    void apply_viewport(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_scissor_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_bindings_from_slice(std::span<const BufferId>, BufferId, std::span<const TextureId>) override {}
    void apply_bindings(const Bindings&) override {}
    void apply_uniforms(const UniformsSource&) override {}
    void apply_uniforms_from_bytes(const void*, std::size_t) override {}
    void clear(std::optional<std::array<float, 4>>, std::optional<float>, std::optional<std::int32_t>) override {}
    void begin_default_pass(const PassAction&) override {}
    void begin_pass(std::optional<RenderPassId>, std::optional<PassRect>, std::optional<PassRect>,
                    const PassAction&) override {}
    void end_render_pass() override {}
    void commit_frame() override {}
    void draw(std::int32_t, std::int32_t, std::int32_t) override {}

protected:
    // Returns the value before the increment: a buffer, a texture and a pass made in that order
    // get 0, 1 and 2. Deletes give nothing back, so an id is not reused.
    std::uint64_t next_id() { return next_++; }
    TextureId texture() { return TextureId::managed(next_id()); }

private:
    std::uint64_t next_ = 0;
};

}  // namespace tarnwick

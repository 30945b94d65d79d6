/*
 * Stands in for a graphics device by handing out ids and keeping plain records that a test can
 * inspect afterwards. Selected calls append a line to one chronological log, while pipeline
 * parameters, uniform bytes and uploaded indices go to separate containers. Binding and drawing
 * work as a pair: the bindings call stores an image, and the next draw files it beside its log
 * entry. Buffer creation notes a size that later updates are checked against, so an oversized
 * upload shows up in the log. Many of the remaining overrides do nothing or return defaults, and
 * leave no trace.
 */
#pragma once
// A GpuBackend that records what the renderer asks of it; no GL.

#include <tarnwick/gpu.hpp>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace sivotarn_test {

using namespace tarnwick;

class RecordingGpu final : public GpuBackend {
public:
    // Entries carry their arguments as text, such as "draw 0 6", so both order and values can be
    // compared. Buffer creation, viewport changes and bindings are not logged.
    std::vector<std::string> ops;
    // Has to be set before the renderer is created if shader creation is to fail.
    std::optional<GlShaderError> shader_error;
    std::map<std::uint64_t, std::size_t> buffer_sizes;  // live buffers
    // The position in this list is the pipeline's id. Deleting a pipeline removes nothing here, so
    // earlier ids stay valid as indices.
    std::vector<PipelineParams> pipelines;
    std::vector<std::vector<std::uint8_t>> uniform_blocks;
    // Holds the latest index upload alone; an earlier one is overwritten.
    std::vector<std::uint32_t> last_indices;
    std::size_t last_vertex_bytes = 0;
    std::vector<TextureId> deleted_textures;
    // Both counters only go up, so the id of a deleted texture or buffer is not handed out again.
    std::uint64_t next_texture = 0, next_buffer = 0;
    std::vector<TextureId> bound_images;  // the image of each draw

    void reset_state() override {}
    ContextInfo info() override { return {}; }
    NewShaderResult new_shader(const ShaderSource&, ShaderMeta) override {
        if (shader_error) return *shader_error;
        return ShaderId{0};
    }
    // This is the one texture creator that logs; the others draw from the same counter silently or
    // wrap a raw id.
    TextureId new_texture(TextureAccess, const TextureSource&, const TextureParams&) override {
        ops.push_back("new_texture");
        return TextureId::managed(next_texture++);
    }
    TextureId new_render_texture(const TextureParams&) override { return TextureId::managed(next_texture++); }
    TextureId new_texture_from_data_and_format(std::span<const std::uint8_t>, const TextureParams&) override {
        return TextureId::managed(next_texture++);
    }
    TextureId new_texture_from_raw_id(std::uint32_t n, const TextureParams&) override { return TextureId::raw(n); }
    TextureId new_texture_from_rgba8(std::uint16_t, std::uint16_t, std::span<const std::uint8_t>) override {
        return TextureId::managed(next_texture++);
    }
    TextureParams texture_params(TextureId) override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId) override { return {0, 0}; }
    std::uint32_t texture_raw_id(TextureId) override { return 0; }
    void texture_update(TextureId, std::span<const std::uint8_t>) override {}
    void texture_set_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_min_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_mag_filter(TextureId, FilterMode) override {}
    void texture_set_wrap(TextureId, TextureWrap, TextureWrap) override {}
    void texture_generate_mipmaps(TextureId) override {}
    void texture_resize(TextureId, std::uint32_t, std::uint32_t, std::optional<std::span<const std::uint8_t>>) override {}
    void read_pixels(TextureId, std::span<std::uint8_t>) override {}
    void update_texture_part(TextureId, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::span<const std::uint8_t>) override {
        ops.push_back("update_texture_part");
    }
    RenderPassId new_render_pass(TextureId, std::optional<TextureId>) override { return {}; }
    RenderPassId new_render_pass_mrt(std::span<const TextureId>, std::optional<std::span<const TextureId>>,
                                     std::optional<TextureId>) override {
        return {};
    }
    TextureId render_pass_texture(RenderPassId) override { return {}; }
    std::span<const TextureId> render_pass_color_attachments(RenderPassId) override { return {}; }
    void delete_render_pass(RenderPassId) override {}
    PipelineId new_pipeline(std::span<const BufferLayout>, std::span<const VertexAttribute>, ShaderId,
                            const PipelineParams& params) override {
        pipelines.push_back(params);
        // The id is the zero-based position just filled: the first pipeline gets 1 - 1 = 0.
        return PipelineId{pipelines.size() - 1};
    }
    void apply_pipeline(const PipelineId& p) override { ops.push_back("pipeline " + std::to_string(p.id)); }
    void delete_pipeline(PipelineId) override {}
    BufferId new_buffer(BufferType, BufferUsage, const BufferSource& source) override {
        buffer_sizes[next_buffer] = source.size;
        return BufferId{next_buffer++};
    }
    void buffer_update(BufferId b, const BufferSource& source) override {
        // An upload of exactly the buffer's size fits. A larger one is noted and still recorded,
        // so the test can go on and count the entries. An unknown or deleted buffer makes at()
        // throw.
        if (source.size > buffer_sizes.at(b.id)) ops.push_back("OVERFLOW");
        // Element size tells the two streams apart: four-byte elements are taken as 32-bit
        // indices, everything else as vertex data.
        if (source.element_size == 4) {
            last_indices.resize(source.size / 4);
            std::memcpy(last_indices.data(), source.ptr, source.size);
        } else {
            last_vertex_bytes = source.size;
        }
    }
    std::size_t buffer_size(BufferId b) override { return buffer_sizes.at(b.id); }
    // Erasing the entry keeps the map's size equal to the number of live buffers.
    void delete_buffer(BufferId b) override { buffer_sizes.erase(b.id); }
    void delete_texture(TextureId t) override {
        ops.push_back("delete_texture");
        deleted_textures.push_back(t);
    }
    void delete_shader(ShaderId) override {}
    void apply_viewport(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_scissor_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_bindings_from_slice(std::span<const BufferId>, BufferId, std::span<const TextureId>) override {}
    // Throws if the bindings hold no image, so a draw has to be set up with at least one.
    void apply_bindings(const Bindings& b) override { current_image_ = b.images.at(0); }
    void apply_uniforms(const UniformsSource& u) override {
        const auto* p = static_cast<const std::uint8_t*>(u.ptr);
        // Copies the bytes at once, so the block keeps its values when the caller reuses the
        // memory for the next draw.
        uniform_blocks.emplace_back(p, p + u.size);
        ops.push_back("uniforms");
    }
    void apply_uniforms_from_bytes(const void*, std::size_t) override {}
    // Colour and stencil become separate entries, colour first; the depth value is ignored.
    void clear(std::optional<std::array<float, 4>> color, std::optional<float>, std::optional<std::int32_t> stencil) override {
        if (color) ops.push_back("clear color");
        if (stencil) ops.push_back("clear stencil " + std::to_string(*stencil));
    }
    // The pass action is not recorded, so a clear requested through it would not appear in the
    // log.
    void begin_default_pass(const PassAction&) override { ops.push_back("begin"); }
    void begin_pass(std::optional<RenderPassId>, std::optional<PassRect>, std::optional<PassRect>,
                    const PassAction&) override {}
    void end_render_pass() override { ops.push_back("end"); }
    void commit_frame() override {}
    void draw(std::int32_t first, std::int32_t count, std::int32_t) override {
        ops.push_back("draw " + std::to_string(first) + " " + std::to_string(count));
        bound_images.push_back(current_image_);
    }

    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the start, so "draw" counts "draw
        // 0 6" but not a word further along.
        for (const auto& op : ops) n += op.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    // Survives from one draw to the next until new bindings replace it.
    TextureId current_image_;
};

}  // namespace sivotarn_test

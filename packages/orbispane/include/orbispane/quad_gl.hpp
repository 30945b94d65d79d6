#pragma once
// The quad batcher: geometry handed in under a drawing state is appended to the last pending
// draw call when that call has the same state and room, else a new call is opened; draw()
// uploads every call into its own buffers and issues it. It also owns the 32 pipeline slots
// (four built-in pipelines and the materials).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <orbispane/math.hpp>
#include <tarnwick/gpu.hpp>

namespace orbispane {

struct TextureHandle;

// 40 bytes: the layout of every vertex buffer. Colour bytes reach the shader as 0.0..255.0.
struct BatchVertex {
    std::array<float, 3> position{};
    std::array<float, 2> texcoord{};
    std::array<std::uint8_t, 4> color{};
    std::array<float, 4> normal{};
};
static_assert(sizeof(BatchVertex) == 40);

enum class BatchPrimitive : std::uint8_t { Triangles = 0, Lines = 1 };

constexpr std::size_t PIPELINE_SLOTS = 32;

struct UniformEntry {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;  // type size x array count
    tarnwick::UniformType type = tarnwick::UniformType::Float1;
};

struct PipelineSlot {
    std::vector<UniformEntry> uniform_layout;
    std::vector<std::uint8_t> uniform_data;
    std::vector<std::string> texture_names;
    tarnwick::PipelineId pipeline;
    std::unordered_map<std::string, tarnwick::TextureId> texture_map;
    bool wants_screen_texture = false;
};

struct BatchCall {
    std::optional<tarnwick::RenderPassId> render_target;
    std::vector<tarnwick::TextureId> textures;  // the material's textures
    std::optional<std::vector<std::uint8_t>> uniforms;
    std::optional<tarnwick::TextureId> texture;
    std::size_t vertex_count = 0, index_count = 0;
    std::size_t vertex_start = 0, index_start = 0;
    Mat4 model = Mat4::identity();
    std::size_t pipeline = 0;
    std::optional<IRect> clip, viewport;
    BatchPrimitive primitive = BatchPrimitive::Triangles;
    bool capture = false;
};

// A user shader's fixed-function state, extra uniforms and extra texture names.
struct MaterialSpec {
    tarnwick::PipelineParams params;
    std::vector<tarnwick::UniformDesc> uniforms;
    std::vector<std::string> textures;
};

// Bytes of a uniform type.
std::size_t uniform_type_size(tarnwick::UniformType type);

// The parameters of the built-in pipelines: no culling, counter-clockwise front faces,
// alpha blending (source alpha, one minus source alpha).
tarnwick::PipelineParams default_pipeline_params();

class GlBatcher {
public:
    GlBatcher(tarnwick::GpuBackend& backend, std::uint32_t max_vertices, std::uint32_t max_indices);

    // Creates a backend pipeline for the shader and puts it into the first empty slot.
    // With no empty slot: fatal "Pipelines amount exceeded".
    std::size_t make_pipeline(tarnwick::GpuBackend& backend, tarnwick::ShaderId shader,
                              const tarnwick::PipelineParams& params, bool wants_screen_texture,
                              const std::vector<tarnwick::UniformDesc>& uniforms,
                              const std::vector<std::string>& textures);
    // Compiles a material shader and makes its pipeline; a shader error is returned.
    std::variant<std::size_t, tarnwick::GlShaderError> make_material(
        tarnwick::GpuBackend& backend, const std::string& vertex, const std::string& fragment,
        const MaterialSpec& spec);
    void free_pipeline(std::size_t slot);

    // Drawing state.
    // A raw texture is used directly; a store key resolves through the context's texture store,
    // and a stale, out-of-range or empty slot gives the white texture. None: no texture.
    void set_texture_handle(const TextureHandle* texture);
    void set_texture(std::optional<tarnwick::TextureId> texture) { texture_ = texture; }
    void set_clip(std::optional<IRect> clip) { clip_ = clip; }
    void set_viewport(std::optional<IRect> viewport) { viewport_ = viewport; }
    void set_primitive(BatchPrimitive primitive) { primitive_ = primitive; }
    void set_render_target(std::optional<tarnwick::RenderPassId> pass) { render_target_ = pass; }
    void set_depth_test(bool enabled) { depth_test_ = enabled; }
    void set_pipeline(std::optional<std::size_t> slot);
    void set_capture(bool capture) { capture_ = capture; }
    void break_batching() { break_ = true; }
    void push_model_matrix(const Mat4& matrix) { model_stack_.push_back(matrix); }
    void pop_model_matrix();

    std::optional<tarnwick::RenderPassId> render_target() const noexcept { return render_target_; }
    std::optional<IRect> viewport() const noexcept { return viewport_; }
    std::optional<IRect> clip() const noexcept { return clip_; }
    bool depth_test() const noexcept { return depth_test_; }
    std::optional<std::size_t> pipeline() const noexcept { return pipeline_; }

    // Appends geometry; indices are relative to the first of the given vertices.
    void geometry(std::span<const BatchVertex> vertices, std::span<const std::uint16_t> indices);

    // Issues and clears the pending draw calls with the "Projection" matrix.
    void draw(tarnwick::GpuBackend& backend, const Mat4& projection);

    // Clip and texture off, model stack back to identity, pending calls dropped.
    void reset();
    // Drops the pending calls only.
    void drop_pending() noexcept { calls_in_use_ = 0; vertices_.clear(); indices_.clear(); }

    // Writes a uniform of a slot; mismatches print a warning and write nothing.
    void set_uniform(std::size_t slot, std::string_view name, std::span<const std::uint8_t> value);

    std::span<const BatchCall> calls() const noexcept { return {calls_.data(), calls_in_use_}; }
    std::span<const BatchVertex> vertices() const noexcept { return vertices_; }
    std::span<const std::uint16_t> indices() const noexcept { return indices_; }
    const std::optional<PipelineSlot>& slot(std::size_t index) const { return pipelines_.at(index); }
    tarnwick::TextureId white_texture() const noexcept { return white_texture_; }
    std::uint32_t max_vertices() const noexcept { return max_vertices_; }
    std::uint32_t max_indices() const noexcept { return max_indices_; }

private:
    std::optional<std::size_t> pipeline_;
    std::optional<tarnwick::RenderPassId> render_target_;
    std::vector<Mat4> model_stack_{Mat4::identity()};
    std::optional<tarnwick::TextureId> texture_;
    std::optional<IRect> clip_, viewport_;
    BatchPrimitive primitive_ = BatchPrimitive::Triangles;
    bool depth_test_ = false;
    bool break_ = false;
    bool capture_ = false;

    std::vector<BatchCall> calls_;
    std::size_t calls_in_use_ = 0;
    std::vector<tarnwick::Bindings> bindings_;
    std::vector<BatchVertex> vertices_;
    std::vector<std::uint16_t> indices_;
    std::vector<std::uint16_t> clamped_indices_;
    std::array<std::optional<PipelineSlot>, PIPELINE_SLOTS> pipelines_;
    tarnwick::TextureId white_texture_;
    tarnwick::ShaderId default_shader_;
    double start_time_ = 0;
    std::uint32_t max_vertices_;
    std::uint32_t max_indices_;
};

}  // namespace orbispane

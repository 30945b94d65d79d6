#pragma once
// The GL backend's own workings: the draw records of a frame, the shader's uniform
// block and the recording and flushing itself (SivotarnRenderer forwards to it).

#include <sivotarn/renderer.hpp>

#include <unordered_map>
#include <vector>

namespace sivotarn {

// The shader's uniform block, in the order and layout the shader declares it.
struct FragUniforms {
    float view_size[2];
    float scissor_mat[16];
    float paint_mat[16];
    float inner_col[4];
    float outer_col[4];
    float scissor_ext[2];
    float scissor_scale[2];
    float extent[2];
    float radius;
    float feather;
    float stroke_mult;
    float stroke_thr;
    std::int32_t tex_type;
    std::int32_t type;
};
static_assert(sizeof(FragUniforms) == 216);

enum class CallType : std::uint8_t { Fill, ConvexFill, Stroke, Triangles };

struct IndexRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct DrawCall {
    CallType type = CallType::Fill;
    std::optional<std::uint64_t> image;
    // The texture the call samples, resolved when it is recorded so that a texture
    // deleted before the flush still draws (its deletion waits for the flush).
    std::optional<tarnwick::TextureId> texture;
    std::uint32_t uniform_offset = 0;
    IndexRange fill, stroke, triangles;
    sivo::CompositeOperation composite;
};

// Where one path of a call put its fill and fringe (stroke) vertices.
struct PathRange {
    std::uint32_t fill_start = 0, fill_count = 0, stroke_start = 0, stroke_count = 0;
};

struct TextureRecord {
    tarnwick::TextureId texture;
    std::uint32_t flags = 0;
    bool external = false;
    sivo::TextureKind kind = sivo::TextureKind::Rgba;
};

// Records the frame's calls and draws them at the flush.
class RendererCore {
public:
    static constexpr std::uint32_t INITIAL_VERTEX_CAPACITY = 21845;
    static constexpr std::uint32_t INITIAL_INDEX_CAPACITY = 65535;

    // Builds the shader, the stream buffers and the placeholder texture. A shader
    // that fails to build gives SivoError Shader with the shader error's text.
    static sivo::Result<RendererCore> create(tarnwick::GpuBackend& gpu,
                                             WindowMetrics metrics);

    std::array<float, 2> viewport() const;
    float device_pixel_ratio() const;
    void set_view_size(float width, float height);
    void clear(tarnwick::GpuBackend& gpu, sivo::SivoColor color);

    sivo::Result<std::uint64_t> create_texture(tarnwick::GpuBackend& gpu, sivo::TextureKind kind, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t flags,
                                               std::optional<std::span<const std::uint8_t>> pixels);
    sivo::Status update_texture(tarnwick::GpuBackend& gpu, std::uint64_t image, std::uint32_t x, std::uint32_t y,
                                std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);
    // Removes the texture; the GPU texture itself goes at the next flush, after any
    // recorded call that samples it has drawn.
    sivo::Status delete_texture(std::uint64_t image);
    // An RGBA texture made elsewhere (a GL texture name); never deleted by the renderer.
    std::uint64_t add_texture_record(std::uint32_t gl_name, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t flags);

    sivo::Status fill(tarnwick::GpuBackend& gpu, const sivo::SivoPaint& paint, const sivo::CompositeOperation& composite,
                      const sivo::SivoScissor& scissor, float fringe, const std::array<float, 4>& bounds,
                      std::span<const sivo::FlattenedPath> paths, std::span<const sivo::SivoVertex> vertices);
    sivo::Status stroke(tarnwick::GpuBackend& gpu, const sivo::SivoPaint& paint,
                        const sivo::CompositeOperation& composite, const sivo::SivoScissor& scissor, float fringe,
                        float stroke_width, std::span<const sivo::FlattenedPath> paths,
                        std::span<const sivo::SivoVertex> vertices);
    sivo::Status triangles(tarnwick::GpuBackend& gpu, const sivo::SivoPaint& paint,
                           const sivo::CompositeOperation& composite, const sivo::SivoScissor& scissor,
                           std::span<const sivo::SivoVertex> vertices);
    sivo::Status end_frame(tarnwick::GpuBackend& gpu);
    // Draws every recorded call in one render pass and empties the lists.
    void flush(tarnwick::GpuBackend& gpu);

    // The uniform block the paint gives (exposed for tests).
    FragUniforms convert_paint(const sivo::SivoPaint& paint, const sivo::SivoScissor& scissor, float width,
                               float fringe, float stroke_thr) const;

    std::span<const DrawCall> calls() const { return calls_; }
    std::span<const sivo::SivoVertex> vertices() const { return vertices_; }
    std::span<const std::uint32_t> indices() const { return indices_; }
    std::span<const FragUniforms> uniforms() const { return uniforms_; }
    std::uint32_t vertex_capacity() const { return vertex_capacity_; }
    std::uint32_t index_capacity() const { return index_capacity_; }
    const FlushStats& last_flush() const { return last_flush_; }
    std::optional<tarnwick::TextureId> texture_of(std::uint64_t image) const;

private:
    RendererCore() = default;
    std::uint64_t insert_record(const TextureRecord& record);
    const TextureRecord* record(std::uint64_t image) const;
    tarnwick::PipelineId pipeline_for(tarnwick::GpuBackend& gpu, std::uint8_t variant,
                                      const sivo::CompositeOperation& composite);
    void draw_pass(tarnwick::GpuBackend& gpu, std::uint8_t variant, const DrawCall& call,
                   std::optional<std::uint32_t> uniform_block, IndexRange range);
    void append_strip(std::uint32_t start, std::uint32_t count);
    void release_deferred(tarnwick::GpuBackend& gpu);

    WindowMetrics metrics_;
    std::vector<std::optional<TextureRecord>> textures_;
    std::vector<std::uint64_t> free_keys_;
    std::vector<tarnwick::TextureId> deferred_deletes_;
    tarnwick::Bindings bindings_;
    std::vector<DrawCall> calls_;
    std::vector<PathRange> path_ranges_;
    std::vector<sivo::SivoVertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<FragUniforms> uniforms_;
    std::unordered_map<std::uint64_t, tarnwick::PipelineId> pipeline_cache_;
    tarnwick::ShaderId shader_;
    std::uint32_t vertex_capacity_ = INITIAL_VERTEX_CAPACITY;
    std::uint32_t index_capacity_ = INITIAL_INDEX_CAPACITY;
    std::array<float, 2> view_size_{0, 0};
    bool stencil_needs_clear_ = true;
    FlushStats last_flush_;
};

// The GPU blend states of a composite operation: (colour, alpha), equation add.
std::pair<tarnwick::BlendState, tarnwick::BlendState> composite_to_blend(const sivo::CompositeOperation& op);

// The two shader sources (GLSL ES 1.00) and their description.
const char* vertex_shader_source();
const char* fragment_shader_source();
tarnwick::ShaderMeta shader_meta();

}  // namespace sivotarn

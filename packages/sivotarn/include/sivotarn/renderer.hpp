#pragma once
// The vector library's rendering backend on the window layer's GpuBackend: it
// records fills, strokes and textured triangles per frame and replays them at the
// flush with one shader program, stencil-filling paths that are not convex.

#include <sivo/cache.hpp>
#include <sivo/renderer.hpp>
#include <sivo/types.hpp>
#include <tarnwick/gpu.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sivotarn {

// Where the renderer reads the window's size and DPI scale; the window layer's
// screen_size and dpi_scale unless a caller (a test) supplies its own.
struct WindowMetrics {
    std::function<std::pair<float, float>()> screen_size;
    std::function<float()> dpi_scale;

    static WindowMetrics from_window();
};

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

// Counts of the last flush that had calls.
struct FlushStats {
    std::size_t calls = 0, draws = 0, vertices = 0, indices = 0;
};

class SivotarnRenderer {
public:
    static constexpr std::uint32_t INITIAL_VERTEX_CAPACITY = 21845;
    static constexpr std::uint32_t INITIAL_INDEX_CAPACITY = 65535;

    // Builds the shader, the stream buffers and the placeholder texture. A shader
    // that fails to build gives SivoError Shader with the shader error's text.
    static sivo::Result<SivotarnRenderer> create(tarnwick::GpuBackend& gpu,
                                                 WindowMetrics metrics = WindowMetrics::from_window());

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

    // The renderer together with the GPU backend of the current call: the backend
    // interface the vector context draws through.
    class Bound;

private:
    SivotarnRenderer() = default;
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

class SivotarnRenderer::Bound : public sivo::SivoRenderer {
public:
    Bound(SivotarnRenderer& renderer, tarnwick::GpuBackend& gpu) : r_(renderer), gpu_(gpu) {}

    SivotarnRenderer& renderer() { return r_; }
    tarnwick::GpuBackend& gpu() { return gpu_; }

    std::array<float, 2> viewport() override { return r_.viewport(); }
    float device_pixel_ratio() override { return r_.device_pixel_ratio(); }
    void set_view_size(float w, float h) override { r_.set_view_size(w, h); }
    void clear(sivo::SivoColor c) override { r_.clear(gpu_, c); }
    sivo::Result<std::uint64_t> create_texture(sivo::TextureKind kind, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t flags,
                                               std::optional<std::span<const std::uint8_t>> pixels) override {
        return r_.create_texture(gpu_, kind, width, height, flags, pixels);
    }
    sivo::Status update_texture(std::uint64_t image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height, std::span<const std::uint8_t> pixels) override {
        return r_.update_texture(gpu_, image, x, y, width, height, pixels);
    }
    sivo::Status delete_texture(std::uint64_t image) override { return r_.delete_texture(image); }
    sivo::Status fill(const sivo::SivoPaint& paint, const sivo::CompositeOperation& composite,
                      const sivo::SivoScissor& scissor, float fringe, const std::array<float, 4>& bounds,
                      std::span<const sivo::FlattenedPath> paths, std::span<const sivo::SivoVertex> vertices) override {
        return r_.fill(gpu_, paint, composite, scissor, fringe, bounds, paths, vertices);
    }
    sivo::Status stroke(const sivo::SivoPaint& paint, const sivo::CompositeOperation& composite,
                        const sivo::SivoScissor& scissor, float fringe, float stroke_width,
                        std::span<const sivo::FlattenedPath> paths,
                        std::span<const sivo::SivoVertex> vertices) override {
        return r_.stroke(gpu_, paint, composite, scissor, fringe, stroke_width, paths, vertices);
    }
    sivo::Status triangles(const sivo::SivoPaint& paint, const sivo::CompositeOperation& composite,
                           const sivo::SivoScissor& scissor, std::span<const sivo::SivoVertex> vertices) override {
        return r_.triangles(gpu_, paint, composite, scissor, vertices);
    }
    sivo::Status end_frame() override { return r_.end_frame(gpu_); }

private:
    SivotarnRenderer& r_;
    tarnwick::GpuBackend& gpu_;
};

// The GPU blend states of a composite operation: (colour, alpha), equation add.
std::pair<tarnwick::BlendState, tarnwick::BlendState> composite_to_blend(const sivo::CompositeOperation& op);

// The two shader sources (GLSL ES 1.00) and their description.
const char* vertex_shader_source();
const char* fragment_shader_source();
tarnwick::ShaderMeta shader_meta();

}  // namespace sivotarn

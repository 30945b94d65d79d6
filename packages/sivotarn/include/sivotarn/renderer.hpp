#pragma once
// The vector library's rendering backend on the window layer's GpuBackend: it
// records fills, strokes and textured triangles per frame and replays them at the
// flush with one shader program, stencil-filling paths that are not convex. Its draw
// records and shader are its own (src/).

#include <sivo/cache.hpp>
#include <sivo/renderer.hpp>
#include <sivo/types.hpp>
#include <tarnwick/gpu.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// Counts of the last flush that had calls.
struct FlushStats {
    std::size_t calls = 0, draws = 0, vertices = 0, indices = 0;
};

class RendererCore;

// Records the vector context's fills, strokes and triangles per frame and draws them at
// the flush on a GpuBackend.
class SivotarnRenderer {
public:
    // Builds the shader, the stream buffers and the placeholder texture. A shader
    // that fails to build gives SivoError Shader with the shader error's text.
    static sivo::Result<SivotarnRenderer> create(tarnwick::GpuBackend& gpu,
                                                 WindowMetrics metrics = WindowMetrics::from_window());
    SivotarnRenderer(SivotarnRenderer&&) noexcept;
    SivotarnRenderer& operator=(SivotarnRenderer&&) noexcept;
    ~SivotarnRenderer();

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

    const FlushStats& last_flush() const;
    // The GPU texture behind an image id, if there is one.
    std::optional<tarnwick::TextureId> texture_of(std::uint64_t image) const;

    // The recording itself (src/renderer_core.hpp), for this package's own tests.
    RendererCore& core() { return *core_; }
    const RendererCore& core() const { return *core_; }

    // The renderer together with the GPU backend of the current call: the backend
    // interface the vector context draws through.
    class Bound;

private:
    explicit SivotarnRenderer(std::unique_ptr<RendererCore> core);
    std::unique_ptr<RendererCore> core_;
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

}  // namespace sivotarn

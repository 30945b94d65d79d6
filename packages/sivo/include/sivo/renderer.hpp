#pragma once
// The backend interface of the vector drawing context: textures, frame size and
// the recording of fills, strokes and textured triangles.

#include <sivo/types.hpp>

#include <array>
#include <cstdint>
#include <span>

namespace sivo {

struct FlattenedPath;

class SivoRenderer {
public:
    virtual ~SivoRenderer() = default;

    // Size of the frame's drawing area in device pixels.
    virtual std::array<float, 2> viewport() = 0;
    virtual float device_pixel_ratio() = 0;
    virtual void set_view_size(float width, float height) = 0;
    virtual void clear(SivoColor color) = 0;

    // A new texture; without pixels it starts zeroed. Returns its image id.
    virtual Result<std::uint64_t> create_texture(TextureKind kind, std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t flags,
                                                 std::optional<std::span<const std::uint8_t>> pixels) = 0;
    // Uploads a rectangle given as tightly packed rows.
    virtual Status update_texture(std::uint64_t image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> pixels) = 0;
    virtual Status delete_texture(std::uint64_t image) = 0;

    // The vertices of the paths live in `vertices` (the context's vertex list), which
    // the next fill, stroke or text call overwrites: a backend that draws later copies them.
    virtual Status fill(const SivoPaint& paint, const CompositeOperation& composite, const SivoScissor& scissor,
                        float fringe, const std::array<float, 4>& bounds, std::span<const FlattenedPath> paths,
                        std::span<const SivoVertex> vertices) = 0;
    virtual Status stroke(const SivoPaint& paint, const CompositeOperation& composite, const SivoScissor& scissor,
                          float fringe, float stroke_width, std::span<const FlattenedPath> paths,
                          std::span<const SivoVertex> vertices) = 0;
    // Whole triangles, three vertices each, textured from the paint's image.
    virtual Status triangles(const SivoPaint& paint, const CompositeOperation& composite, const SivoScissor& scissor,
                             std::span<const SivoVertex> vertices) = 0;
    // Draws everything recorded so far; recording starts empty again.
    virtual Status end_frame() = 0;
};

}  // namespace sivo

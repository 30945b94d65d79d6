/*
 * Answers renderer calls from plain public fields and memory. Tests set the size, the ratio and
 * the keep switches, run drawing code against the object, then read back calls, textures, counters
 * and log. Draw calls are stored with their own copies of paths and vertices, while texture calls
 * work on real pixel buffers kept by id, so uploads can be checked byte by byte. Recorded calls
 * last until end_frame empties them and have to be read before that; textures, counters and the
 * log carry on across frames.
 */
#pragma once
// A SivoRenderer that draws nothing and keeps a copy of every call: for tests and
// benchmarks of the tessellation, the glyph atlas and the scene painter without GL.

#include <sivo/cache.hpp>
#include <sivo/renderer.hpp>

#include <map>
#include <string>
#include <vector>

namespace sivo {

class RecordingRenderer final : public SivoRenderer {
public:
    enum class CallKind { Fill, Stroke, Triangles };
    struct Call {
        CallKind kind;
        SivoPaint paint;
        CompositeOperation composite;
        SivoScissor scissor;
        float fringe = 0;
        // Stays 0 for fills and triangles. In the same way bounds is set by fill alone, and paths
        // stays empty for triangles.
        float stroke_width = 0;
        std::array<float, 4> bounds{};
        std::vector<FlattenedPath> paths;
        std::vector<SivoVertex> vertices;  // the whole vertex list at the time of the call
    };
    struct Texture {
        TextureKind kind;
        std::uint32_t width, height, flags;
        std::uint32_t updates = 0;
        std::vector<std::uint8_t> pixels;  // RGBA or alpha, width * height
    };

    std::array<float, 2> size{640, 480};
    float dpr = 1.0f;
    bool keep_calls = true;
    bool keep_log = true;

    std::vector<Call> calls;
    std::map<std::uint64_t, Texture> textures;
    // Counts up from 1 and is not wound back by a delete, so the id of an erased texture is not
    // handed out again.
    std::uint64_t next_image = 1;
    int end_frames = 0;
    int clears = 0;
    std::vector<std::string> log;  // names of the operations in call order

    void note(const char* what) {
        if (keep_log) log.emplace_back(what);
    }

    std::array<float, 2> viewport() override {
        note("viewport");
        return size;
    }
    float device_pixel_ratio() override {
        note("device_pixel_ratio");
        return dpr;
    }
    // Drops its arguments, so viewport() goes on returning size whatever is set here.
    void set_view_size(float, float) override { note("set_view_size"); }
    void clear(SivoColor) override {
        note("clear");
        ++clears;
    }

    Result<std::uint64_t> create_texture(TextureKind kind, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t flags,
                                         std::optional<std::span<const std::uint8_t>> pixels) override {
        note("create_texture");
        const std::size_t bpp = kind == TextureKind::Rgba ? 4 : 1;
        Texture t{kind, width, height, flags, 0, {}};
        if (pixels) {
            t.pixels.assign(pixels->begin(), pixels->end());
        } else {
            // Without initial pixels the buffer starts zeroed at full size: a 4 by 2 Rgba texture
            // gets 32 bytes, which later partial updates can write into.
            t.pixels.assign(std::size_t{width} * height * bpp, 0);
        }
        const std::uint64_t id = next_image++;
        textures[id] = std::move(t);
        return id;
    }
    Status update_texture(std::uint64_t image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                          std::uint32_t height, std::span<const std::uint8_t> pixels) override {
        note("update_texture");
        auto it = textures.find(image);
        if (it == textures.end()) return SivoError::texture("texture '" + std::to_string(image) + "' not found");
        Texture& t = it->second;
        const std::size_t bpp = t.kind == TextureKind::Rgba ? 4 : 1;
        // Parts of the rectangle past the right or bottom edge are dropped, but the source stride
        // stays the full width. For a 10 wide alpha texture, x = 8 and width = 4 copy two bytes
        // per row, and the second row is still read from pixels[4].
        for (std::uint32_t row = 0; row < height && y + row < t.height; ++row) {
            for (std::size_t b = 0; b < width * bpp && (x * bpp + b) < t.width * bpp; ++b) {
                t.pixels[((y + row) * std::size_t{t.width}) * bpp + x * bpp + b] = pixels[row * width * bpp + b];
            }
        }
        ++t.updates;
        return {};
    }
    Status delete_texture(std::uint64_t image) override {
        note("delete_texture");
        // erase returns the number of entries removed, so an unknown id and a second delete of the
        // same id both give the error.
        if (textures.erase(image) == 0) return SivoError::texture("texture '" + std::to_string(image) + "' not found");
        return {};
    }
    Status fill(const SivoPaint& paint, const CompositeOperation& composite, const SivoScissor& scissor, float fringe,
                const std::array<float, 4>& bounds, std::span<const FlattenedPath> paths,
                std::span<const SivoVertex> vertices) override {
        note("fill");
        if (keep_calls) {
            // The spans are views into the caller's storage; copying them into vectors keeps the
            // call readable after that storage is reused.
            calls.push_back({CallKind::Fill, paint, composite, scissor, fringe, 0, bounds,
                             {paths.begin(), paths.end()}, {vertices.begin(), vertices.end()}});
        }
        return {};
    }
    Status stroke(const SivoPaint& paint, const CompositeOperation& composite, const SivoScissor& scissor,
                  float fringe, float stroke_width, std::span<const FlattenedPath> paths,
                  std::span<const SivoVertex> vertices) override {
        note("stroke");
        if (keep_calls) {
            calls.push_back({CallKind::Stroke, paint, composite, scissor, fringe, stroke_width, {},
                             {paths.begin(), paths.end()}, {vertices.begin(), vertices.end()}});
        }
        return {};
    }
    Status triangles(const SivoPaint& paint, const CompositeOperation& composite, const SivoScissor& scissor,
                     std::span<const SivoVertex> vertices) override {
        note("triangles");
        if (keep_calls) {
            calls.push_back(
                {CallKind::Triangles, paint, composite, scissor, 0, 0, {}, {}, {vertices.begin(), vertices.end()}});
        }
        return {};
    }
    Status end_frame() override {
        note("end_frame");
        ++end_frames;
        calls.clear();
        return {};
    }
};

}  // namespace sivo

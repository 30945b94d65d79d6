#pragma once
// Cameras set the projection, render target, viewport and depth test of the batched geometry
// that follows; materials are user shaders in one of the batcher's pipeline slots.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <orbispane/math.hpp>
#include <orbispane/quad_gl.hpp>
#include <tarnwick/gpu.hpp>

namespace orbispane {

class Camera {
public:
    virtual ~Camera() = default;
    virtual Mat4 matrix() const = 0;  // column-major projection
    virtual bool depth_enabled() const = 0;
    virtual std::optional<tarnwick::RenderPassId> render_pass() const = 0;
    virtual std::optional<IRect> viewport() const = 0;
};

// A texture with the render pass that draws into it.
struct RenderTarget {
    tarnwick::TextureId texture;
    tarnwick::RenderPassId render_pass;
};

struct Camera2D final : Camera {
    Vec2 zoom{1, 1};
    Vec2 target{};
    Vec2 offset{};
    float rotation = 0;  // degrees
    std::optional<RenderTarget> render_target;
    std::optional<IRect> viewport_rect;

    // T(offset) x S x R x T(-target); y is flipped when drawing to the screen.
    Mat4 matrix() const override;
    bool depth_enabled() const override { return false; }
    std::optional<tarnwick::RenderPassId> render_pass() const override;
    std::optional<IRect> viewport() const override { return viewport_rect; }
};

struct CameraState {
    std::optional<tarnwick::RenderPassId> render_target;
    std::optional<Mat4> camera_matrix;
    bool depth_test = false;
};

// Draws what is batched so far with the projection in force, then switches to the camera.
void set_camera(const Camera& camera);
// Saves render target, camera matrix and depth test (not the viewport).
void push_camera_state();
// With an empty stack nothing; otherwise draws the batches and restores the saved state.
void pop_camera_state();

// A shared reference to a batcher pipeline slot; the last copy frees the slot.
class MaterialHandle {
public:
    std::size_t slot() const noexcept { return record_->slot; }
    friend bool operator==(const MaterialHandle& a, const MaterialHandle& b) {
        return a.record_->slot == b.record_->slot;
    }

private:
    friend std::variant<MaterialHandle, tarnwick::GlShaderError> create_material(
        const std::string&, const std::string&, const MaterialSpec&);
    struct Record {
        Record(GlBatcher* b, std::size_t s, std::uint64_t g) : batcher(b), slot(s), generation(g) {}
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        ~Record();
        GlBatcher* batcher;
        std::size_t slot;
        std::uint64_t generation;  // of the context whose batcher holds the slot
    };
    std::shared_ptr<Record> record_;
};

std::variant<MaterialHandle, tarnwick::GlShaderError> create_material(const std::string& vertex,
                                                                      const std::string& fragment,
                                                                      const MaterialSpec& spec);
// Forces a new draw call when the material differs from the current one.
void use_material(const MaterialHandle& material);
void use_default_material();

}  // namespace orbispane

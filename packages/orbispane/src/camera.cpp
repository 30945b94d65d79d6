/*
 * Applies cameras to the batcher and manages the materials that draws run with. A camera change
 * first draws what was batched under the old state, then replaces the render target, depth test
 * and matrix. The push and pop functions keep that state on a stack in the context. A material is
 * a pipeline slot in the batcher, and its shared record returns the slot when the last handle
 * goes.
 */
#include <orbispane/camera.hpp>

#include "context.hpp"
#include "fatal.hpp"

namespace orbispane {

// The y zoom is negated for the screen but not for a render target: zoom.y 0.01 gives -0.01 on
// screen and 0.01 in a target. Rotation is in degrees, so 90 becomes about 1.5708 radians.
Mat4 Camera2D::matrix() const {
    const float flip = render_target ? 1.0f : -1.0f;
    return Mat4::translation(offset.x, offset.y, 0.0f) * Mat4::scale(zoom.x, flip * zoom.y, 1.0f) *
           Mat4::rotation_z(rotation * 0.017453292f) * Mat4::translation(-target.x, -target.y, 0.0f);
}

std::optional<tarnwick::RenderPassId> Camera2D::render_pass() const {
    if (!render_target) return std::nullopt;
    return render_target->render_pass;
}

void set_camera(const Camera& camera) {
    auto& ctx = detail::get_context();
    // Must come before the setters below, or geometry queued for the old camera would be drawn
    // with the new state.
    draw_batches_with_projection();
    ctx.gl->set_render_target(camera.render_pass());
    ctx.gl->set_viewport(camera.viewport());
    ctx.gl->set_depth_test(camera.depth_enabled());
    ctx.camera_matrix = camera.matrix();
}

void push_camera_state() {
    auto& ctx = detail::get_context();
    ctx.camera_stack.push_back(
        CameraState{ctx.gl->render_target(), ctx.camera_matrix, ctx.gl->depth_test()});
}

void pop_camera_state() {
    auto& ctx = detail::get_context();
    // A pop without a matching push changes nothing and draws nothing.
    if (ctx.camera_stack.empty()) return;
    CameraState state = ctx.camera_stack.back();
    ctx.camera_stack.pop_back();
    draw_batches_with_projection();
    ctx.gl->set_render_target(state.render_target);
    ctx.gl->set_depth_test(state.depth_test);
    ctx.camera_matrix = state.camera_matrix;
}

MaterialHandle::Record::~Record() {
    // A handle that outlived its context has no slot left to free.
    if (detail::context_if_alive() != nullptr && generation == detail::context_generation()) {
        // The batcher pointer is not owned and belongs to the context, so it may only be followed
        // after the generation check.
        batcher->free_pipeline(slot);
    }
}

std::variant<MaterialHandle, tarnwick::GlShaderError> create_material(const std::string& vertex,
                                                                      const std::string& fragment,
                                                                      const MaterialSpec& spec) {
    auto& ctx = detail::get_context();
    auto made = ctx.gl->make_material(*ctx.quad_context, vertex, fragment, spec);
    if (auto* error = std::get_if<tarnwick::GlShaderError>(&made)) return *error;
    MaterialHandle handle;
    handle.record_ = std::make_shared<MaterialHandle::Record>(ctx.gl.get(), std::get<std::size_t>(made),
                                                           detail::context_generation());
    return handle;
}

void use_material(const MaterialHandle& material) {
    auto& ctx = detail::get_context();
    // Batching breaks only on a real change, so selecting the same material repeatedly keeps its
    // draws together.
    if (ctx.gl->pipeline() != material.slot()) {
        ctx.gl->break_batching();
        ctx.gl->set_pipeline(material.slot());
    }
}

void use_default_material() {
    auto& ctx = detail::get_context();
    if (ctx.gl->pipeline()) {
        ctx.gl->break_batching();
        ctx.gl->set_pipeline(std::nullopt);
    }
}

}  // namespace orbispane

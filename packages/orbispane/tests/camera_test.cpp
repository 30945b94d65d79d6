// Cameras and materials.

#include <gtest/gtest.h>

#include <cstring>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Vertices with default values are enough, as these tests look at calls and uniforms and not at
// positions.
std::vector<BatchVertex> triangle() {
    return std::vector<BatchVertex>(3);
}
const std::vector<std::uint16_t> TRIANGLE_INDICES{0, 1, 2};

// The projection is the first 64 bytes of a uniform block, 16 floats; the block must be at least
// that long.
Mat4 projection_of(const std::vector<std::uint8_t>& uniforms) {
    Mat4 m;
    std::memcpy(m.m.data(), uniforms.data(), 64);
    return m;
}

TEST(Camera2D, ScreenCameraMapsTheScreenOntoClipSpaceWithYDown) {
    const float w = 620, h = 330;
    Camera2D camera;
    // The zoom scales the screen to the clip range of width 2 around the target. For x = 0 this
    // gives (0 - 310) * 2 / 620 = -1. The y axis is flipped, so the top edge lands on 1.
    camera.zoom = Vec2{2 / w, 2 / h};
    camera.target = Vec2{w / 2, h / 2};
    const Mat4 m = camera.matrix();
    const auto top_left = m.transform(0, 0, 0);
    const auto bottom_right = m.transform(w, h, 0);
    EXPECT_NEAR(top_left[0], -1, 1e-6);
    EXPECT_NEAR(top_left[1], 1, 1e-6);
    EXPECT_NEAR(bottom_right[0], 1, 1e-6);
    EXPECT_NEAR(bottom_right[1], -1, 1e-6);
    EXPECT_FALSE(camera.depth_enabled());
    EXPECT_FALSE(camera.render_pass());
}

TEST(Camera2D, RotationAndOffsetFollowTheProductOrder) {
    Camera2D camera;
    camera.rotation = 90;
    camera.offset = Vec2{10, 0};
    camera.render_target = RenderTarget{tarnwick::TextureId::managed(1), tarnwick::RenderPassId{3}};
    // The order matters: with the offset applied first, (11, 0) would turn into (0, 11) instead of
    // (10, 1).
    const auto p = camera.matrix().transform(1, 0, 0);  // rotate (1, 0) to (0, 1), then offset
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(p[1], 1, 1e-5);
    EXPECT_EQ(camera.render_pass(), tarnwick::RenderPassId{3});
}

TEST(Cameras, GeometryBeforeSetCameraKeepsTheOldProjection) {
    Framework fw;
    auto& ctx = detail::get_context();
    ctx.gl->geometry(triangle(), TRIANGLE_INDICES);
    Camera2D camera;
    camera.zoom = Vec2{3, 3};
    camera.render_target = RenderTarget{tarnwick::TextureId::managed(1), tarnwick::RenderPassId{5}};
    camera.viewport_rect = IRect{1, 2, 3, 4};
    fw.gpu->clear();
    push_camera_state();
    // Changing the camera draws what is pending, so the first triangle still gets the default
    // projection. Without that flush it would be drawn through the new camera.
    set_camera(camera);
    ASSERT_EQ(fw.gpu->uniforms.size(), 1u);
    EXPECT_EQ(projection_of(fw.gpu->uniforms[0]), default_screen_projection());

    ctx.gl->geometry(triangle(), TRIANGLE_INDICES);
    // Popping also draws before it restores, so the second triangle uses the camera matrix and its
    // render pass.
    pop_camera_state();  // draws with the camera, then restores
    ASSERT_EQ(fw.gpu->uniforms.size(), 2u);
    EXPECT_EQ(projection_of(fw.gpu->uniforms[1]), camera.matrix());
    EXPECT_EQ(fw.gpu->filtered({"begin_pass"}).back(), "begin_pass p5 viewport=1,2,3,4 clip=none");
    EXPECT_FALSE(ctx.camera_matrix);
    EXPECT_FALSE(ctx.gl->render_target());
    EXPECT_EQ(ctx.gl->viewport(), (IRect{1, 2, 3, 4}));  // the viewport is not restored
}

TEST(Cameras, PopOnAnEmptyStackDoesNothing) {
    Framework fw;
    detail::get_context().gl->geometry(triangle(), TRIANGLE_INDICES);
    fw.gpu->clear();
    // With nothing to restore, the pop doesn't flush either: the pending call stays in the
    // batcher.
    pop_camera_state();
    EXPECT_EQ(fw.gpu->count("draw"), 0u);
    EXPECT_EQ(detail::get_context().gl->calls().size(), 1u);
}

TEST(Materials, UsingTheSameMaterialTwiceForcesOneNewCall) {
    Framework fw;
    auto& gl = *detail::get_context().gl;
    auto material = std::get<MaterialHandle>(create_material("v", "f", {}));
    gl.geometry(triangle(), TRIANGLE_INDICES);
    // Switching from the default material starts call 2. Selecting the same material again further
    // down adds none.
    use_material(material);
    gl.geometry(triangle(), TRIANGLE_INDICES);
    use_material(material);
    gl.geometry(triangle(), TRIANGLE_INDICES);
    EXPECT_EQ(gl.calls().size(), 2u);
    // Going back to the default starts call 3, and repeating that changes nothing. The default
    // resolves to slot 0.
    use_default_material();
    gl.geometry(triangle(), TRIANGLE_INDICES);
    use_default_material();
    gl.geometry(triangle(), TRIANGLE_INDICES);
    EXPECT_EQ(gl.calls().size(), 3u);
    EXPECT_EQ(gl.calls()[2].pipeline, 0u);
}

}  // namespace
}  // namespace orbispane

// The GL backend of the vector library against a recording GpuBackend: which
// passes, pipelines, uniforms and indices each kind of call produces.

#include "recording_gpu.hpp"

#include <sivo/context.hpp>
#include <sivotarn/renderer.hpp>

#include "renderer_core.hpp"

#include <gtest/gtest.h>
#include <trovane_test/env.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace sivo;
using sivotarn::SivotarnRenderer;
using sivotarn_test::RecordingGpu;

// A fixed 640 by 480 window with a scale of 1; the stroke test finds these two sizes again in the
// uniform block.
sivotarn::WindowMetrics test_metrics() {
    return {[] { return std::pair<float, float>{640, 480}; }, [] { return 1.0f; }};
}

SivotarnRenderer make_renderer(RecordingGpu& gpu) {
    auto made = SivotarnRenderer::create(gpu, test_metrics());
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_TRUE(made.ok());
    return std::move(made.value());
}

// Members are initialised in declaration order, and each one needs those above it: the renderer
// takes the gpu, the binding takes both, and the context is built through the binding. Reordering
// them would use objects before they exist.
struct Frame {
    RecordingGpu gpu;
    SivotarnRenderer renderer = make_renderer(gpu);
    SivotarnRenderer::Bound bound{renderer, gpu};
    SivoContext ctx = make_context();

    SivoContext make_context() {
        auto made = SivoContext::create(bound);
        EXPECT_TRUE(made.ok());
        SivoContext c = std::move(made.value());
        // Opens a frame right away, so a test can start drawing without its own begin_frame.
        c.begin_frame(bound, std::nullopt);
        // Without antialiasing a rectangle gives exactly four vertices, which keeps the counts
        // expected below simple.
        c.set_shape_antialias(false);
        return c;
    }
    // Adds a closed subpath to the current path without starting a new one, so two calls after one
    // begin_path yield a fill with two paths.
    void rect(float x, float y, float w, float h) {
        ctx.move_to(x, y);
        ctx.line_to(x + w, y);
        ctx.line_to(x + w, y + h);
        ctx.line_to(x, y + h);
        ctx.close_path();
    }
};

TEST(SivotarnRenderer, ShaderErrorBecomesShaderError) {
    RecordingGpu gpu;
    tarnwick::GlShaderError err;
    err.kind = tarnwick::GlShaderError::Kind::LinkError;
    err.error_message = "boom";
    // Must come before create, which is where the shader is requested.
    gpu.shader_error = err;
    auto made = SivotarnRenderer::create(gpu, test_metrics());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().kind, SivoError::Kind::Shader);
    EXPECT_EQ(made.error().message, err.to_string());
}

TEST(SivotarnRenderer, CreationMakesStreamBuffersAndPlaceholder) {
    RecordingGpu gpu;
    SivotarnRenderer r = make_renderer(gpu);
    ASSERT_EQ(gpu.buffer_sizes.size(), 2u);
    // Buffer 0 holds vertices of 16 bytes, 21845 * 16 = 349520 bytes. Buffer 1 holds 32-bit
    // indices, three for each of the 21845 vertices: 65535 * 4 = 262140 bytes.
    EXPECT_EQ(gpu.buffer_sizes.at(0), 21845u * 16);
    EXPECT_EQ(gpu.buffer_sizes.at(1), 65535u * 4);
    EXPECT_EQ(r.core().vertex_capacity(), 21845u);
    EXPECT_EQ(r.core().index_capacity(), 65535u);
}

TEST(SivotarnRenderer, EmptyFrameDrawsAndLogsNothing) {
    Frame f;
    // The log variable is set on purpose, so the silence checked below comes from the empty frame
    // and not from logging being off.
    trovane_test::set_env("QUENDAL_SIVO_FLUSH_LOG", trovane_test::present_value());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(f.bound.end_frame());
    const std::string err = testing::internal::GetCapturedStderr();
    trovane_test::unset_env("QUENDAL_SIVO_FLUSH_LOG");
    EXPECT_EQ(f.gpu.count("begin"), 0u);
    EXPECT_EQ(err, "");
}

TEST(SivotarnRenderer, FlushLogLineWithEmptyVariable) {
    Frame f;
    f.ctx.begin_path();
    f.rect(0, 0, 10, 10);
    ASSERT_TRUE(f.ctx.fill(f.bound));
    trovane_test::set_env("QUENDAL_SIVO_FLUSH_LOG", trovane_test::present_value());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(f.bound.end_frame());
    const std::string err = testing::internal::GetCapturedStderr();
    trovane_test::unset_env("QUENDAL_SIVO_FLUSH_LOG");
    EXPECT_EQ(err.rfind("[sivo-flush] begin=", 0), 0u) << err;
    // The elapsed time varies from run to run, so the checks cover the text before it and the text
    // from "ms" on. Four vertices make a fan of two triangles, hence six indices.
    EXPECT_NE(err.find("ms calls=1 draws=1 vertices=4 indices=6 indices_cap=65535\n"), std::string::npos) << err;
}

TEST(SivotarnRenderer, ConvexFillIsOneDrawTwoPathsUseTheStencil) {
    Frame f;
    f.ctx.begin_path();
    f.rect(0, 0, 10, 10);
    ASSERT_TRUE(f.ctx.fill(f.bound));
    // Calls stay queued until end_frame, so their contents can be examined here before anything is
    // drawn.
    ASSERT_EQ(f.renderer.core().calls().size(), 1u);
    EXPECT_EQ(f.renderer.core().calls()[0].type, sivotarn::CallType::ConvexFill);
    f.ctx.begin_path();
    f.rect(0, 0, 10, 10);
    f.rect(20, 0, 10, 10);
    ASSERT_TRUE(f.ctx.fill(f.bound));
    // Both rectangles are convex, yet a fill of more than one path takes the stencil route.
    EXPECT_EQ(f.renderer.core().calls()[1].type, sivotarn::CallType::Fill);
    const auto& fill = f.renderer.core().calls()[1];
    EXPECT_EQ(fill.fill.count, 12u);  // two fans of two triangles
    EXPECT_EQ(fill.triangles.count, 6u);
    // Cover quad on the bounds.
    const auto verts = f.renderer.core().vertices();
    // The quad is the last thing appended, so its corners are counted back from the end. The
    // bounds of the two rectangles run from (0, 0) to (30, 10). Texture coordinates of 0.5 and 1
    // put the shader's stroke mask at its peak, so the cover is not faded.
    EXPECT_EQ(verts[verts.size() - 4], (SivoVertex{30, 10, 0.5f, 1}));
    EXPECT_EQ(verts[verts.size() - 1], (SivoVertex{0, 0, 0.5f, 1}));
    // The first uniform record of the call selects the flat white branch, which is enough for a
    // pass that writes no colour.
    EXPECT_EQ(f.renderer.core().uniforms()[fill.uniform_offset].type, 2);

    ASSERT_TRUE(f.bound.end_frame());
    // One draw belongs to the convex fill, which leaves three for the stencil fill.
    EXPECT_EQ(f.renderer.last_flush().draws, 4u);
    // stencil pass: no colour, no culling, wrap increment/decrement
    const auto& stencil = f.gpu.pipelines.at(1);
    EXPECT_EQ(stencil.color_mask, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(stencil.cull_face, tarnwick::CullFace::Nothing);
    ASSERT_TRUE(stencil.stencil);
    // Front faces add one and back faces subtract one, so the stencil ends up holding a winding
    // count. Culling has to be off, or one of the two directions would be lost.
    EXPECT_EQ(stencil.stencil->front.pass_op, tarnwick::StencilOp::IncrementWrap);
    EXPECT_EQ(stencil.stencil->back.pass_op, tarnwick::StencilOp::DecrementWrap);
    EXPECT_EQ(f.gpu.pipelines.at(2).stencil->front.compare, tarnwick::StencilCompare::Equal);
    EXPECT_EQ(f.gpu.pipelines.at(3).stencil->front.compare, tarnwick::StencilCompare::NotEqual);
    // Writing zero where the cover passes empties the stencil again, so a later fill in the same
    // frame needs no clear.
    EXPECT_EQ(f.gpu.pipelines.at(3).stencil->front.pass_op, tarnwick::StencilOp::Zero);
    EXPECT_FALSE(f.gpu.pipelines.at(0).stencil);
}

TEST(SivotarnRenderer, StencilIsClearedOncePerFrame) {
    Frame f;
    for (int i = 0; i < 2; ++i) {
        f.ctx.begin_path();
        f.rect(0, 0, 10, 10);
        ASSERT_TRUE(f.ctx.fill(f.bound));
        // Here end_frame acts as a flush and does not start a new frame; begin_frame does that.
        ASSERT_TRUE(f.bound.end_frame());  // two flushes in one frame
    }
    // Two flushes share one clear, and the count reaches 2 only after the begin_frame below.
    EXPECT_EQ(f.gpu.count("clear stencil 0"), 1u);
    f.ctx.begin_frame(f.bound, std::nullopt);
    f.ctx.begin_path();
    f.rect(0, 0, 10, 10);
    ASSERT_TRUE(f.ctx.fill(f.bound));
    ASSERT_TRUE(f.bound.end_frame());
    EXPECT_EQ(f.gpu.count("clear stencil 0"), 2u);
    // The clear comes after the pass begins and before any draw.
    const auto it = std::find(f.gpu.ops.begin(), f.gpu.ops.end(), "clear stencil 0");
    EXPECT_EQ(*(it - 1), "begin");
}

TEST(SivotarnRenderer, StrokeDrawsTwiceWithTheThresholdFirst) {
    Frame f;
    f.ctx.set_stroke_paint(SivoPaint::color({1, 0, 0, 0.5f}));
    f.ctx.set_stroke_width(4);
    f.ctx.begin_path();
    f.ctx.move_to(0, 0);
    f.ctx.line_to(50, 0);
    ASSERT_TRUE(f.ctx.stroke(f.bound));
    const auto& call = f.renderer.core().calls()[0];
    EXPECT_EQ(call.type, sivotarn::CallType::Stroke);
    // A strip of 8 vertices has 6 triangles, and as a plain triangle list that takes 18 indices.
    EXPECT_EQ(call.stroke.count, 3u * 6);  // strip of 8 vertices
    // A stroke stores two uniform records. The first has a threshold of -1, which discards
    // nothing; the second, about 0.998, keeps just the fragments whose mask lies within half an
    // 8-bit step of full coverage.
    EXPECT_EQ(f.renderer.core().uniforms()[call.uniform_offset].stroke_thr, -1.0f);
    EXPECT_FLOAT_EQ(f.renderer.core().uniforms()[call.uniform_offset + 1].stroke_thr, 1.0f - 0.5f / 255.0f);
    EXPECT_FLOAT_EQ(f.renderer.core().uniforms()[call.uniform_offset].inner_col[0], 0.5f);  // premultiplied
    ASSERT_TRUE(f.bound.end_frame());
    EXPECT_EQ(f.gpu.count("draw"), 2u);
    EXPECT_EQ(f.gpu.uniform_blocks.size(), 2u);
    float thr = 0;
    // Byte 204 is where strokeThr starts: 8 for viewSize, 128 for two matrices, 32 for two
    // colours, 24 for three pairs and 12 for three floats. The first block drawn carries the high
    // threshold, so the draw order is the reverse of the storage order.
    std::memcpy(&thr, f.gpu.uniform_blocks[0].data() + 204, 4);
    EXPECT_FLOAT_EQ(thr, 1.0f - 0.5f / 255.0f);
    float view[2];
    std::memcpy(view, f.gpu.uniform_blocks[0].data(), 8);
    EXPECT_EQ(view[0], 640.0f);
    EXPECT_EQ(view[1], 480.0f);
}

TEST(SivotarnRenderer, FlushesBeforeACallThatWouldReachTheVertexLimit) {
    Frame f;
    // 21843 is the largest multiple of three below the 21845 limit, so these triangles still fit
    // without a flush.
    std::vector<SivoVertex> tris(21843, SivoVertex{1, 1, 0, 0});
    tris.resize(21843 / 3 * 3);
    // Goes straight to the bound renderer, which gives exact control over the number of vertices
    // queued.
    ASSERT_TRUE(f.bound.triangles(SivoPaint::color({1, 1, 1, 1}), {}, {}, tris));
    EXPECT_EQ(f.renderer.core().vertices().size(), 21843u);
    // A convex ten-gon: 10 vertices, 21853 >= 21845.
    f.ctx.begin_path();
    for (int i = 0; i < 10; ++i) {
        // The step is a tenth of a full turn in radians, so ten points close the circle.
        const float a = static_cast<float>(i) * 0.6283185f;
        i == 0 ? f.ctx.move_to(100 + 50 * std::cos(a), 100 + 50 * std::sin(a))
               : f.ctx.line_to(100 + 50 * std::cos(a), 100 + 50 * std::sin(a));
    }
    ASSERT_TRUE(f.ctx.fill(f.bound));
    // The single pass so far drew the queued triangles. The polygon was added afterwards, so it
    // alone is left in the queue.
    EXPECT_EQ(f.gpu.count("begin"), 1u);
    EXPECT_EQ(f.renderer.core().vertices().size(), 10u);
    EXPECT_EQ(f.renderer.core().calls().size(), 1u);
}

TEST(SivotarnRenderer, BigFillGrowsTheBuffersAndKeepsEveryVertex) {
    Frame f;
    // A 70000-point convex polygon: more vertices than 16-bit indices reach.
    f.ctx.begin_path();
    const int n = 70000;
    for (int i = 0; i < n; ++i) {
        // The angle is computed in double and narrowed last. With a radius of 4000, neighbouring
        // points lie about 0.36 apart, far enough to stay distinct as floats.
        const double a = 2 * 3.14159265358979 * i / n;
        const float x = static_cast<float>(5000 + 4000 * std::cos(a)), y = static_cast<float>(5000 + 4000 * std::sin(a));
        i == 0 ? f.ctx.move_to(x, y) : f.ctx.line_to(x, y);
    }
    f.ctx.close_path();
    ASSERT_TRUE(f.ctx.fill(f.bound));
    const std::size_t verts = f.renderer.core().vertices().size();
    // Guards the rest of the test: if too many points were merged away, the checks below would say
    // nothing about indices beyond 16 bits.
    ASSERT_GT(verts, 65536u);
    ASSERT_TRUE(f.bound.end_frame());
    // 131072 is 2 to the 17th, the first power of two with room for more than 65536 vertices.
    EXPECT_EQ(f.renderer.core().vertex_capacity(), 131072u);
    EXPECT_EQ(f.gpu.count("OVERFLOW"), 0u);
    std::uint32_t max_index = 0;
    for (std::uint32_t i : f.gpu.last_indices) max_index = std::max(max_index, i);
    // The highest index has to name the last vertex; indices cut to 16 bits could not get past
    // 65535.
    EXPECT_EQ(max_index, verts - 1);
    // Every vertex is used by some triangle: nothing past 65535 was dropped.
    std::vector<bool> used(verts, false);
    for (std::uint32_t i : f.gpu.last_indices) used[i] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), static_cast<std::ptrdiff_t>(verts));
    // The buffers keep their size for the next, small frame.
    f.ctx.begin_path();
    f.rect(0, 0, 1, 1);
    ASSERT_TRUE(f.ctx.fill(f.bound));
    ASSERT_TRUE(f.bound.end_frame());
    EXPECT_EQ(f.renderer.core().vertex_capacity(), 131072u);
}

TEST(SivotarnRenderer, TextureTable) {
    Frame f;
    auto a = f.renderer.create_texture(f.gpu, TextureKind::Rgba, 2, 2, image_flags::PREMULTIPLIED, std::nullopt);
    auto b = f.renderer.create_texture(f.gpu, TextureKind::Rgba, 2, 2, 0, std::nullopt);
    auto c = f.renderer.create_texture(f.gpu, TextureKind::Alpha, 2, 2, 0, std::nullopt);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    const SivoPaint pa = SivoPaint::image_pattern(0, 0, 2, 2, 0, a.value(), 1);
    // The three textures cover the shader's cases: 0 uses premultiplied pixels as they are, 1
    // multiplies colour by alpha, and 2 spreads the alpha value over all four channels.
    EXPECT_EQ(f.renderer.core().convert_paint(pa, {}, 1, 1, -1).tex_type, 0);
    EXPECT_EQ(f.renderer.core().convert_paint(pa, {}, 1, 1, -1).type, 1);
    EXPECT_EQ(f.renderer.core().convert_paint(SivoPaint::image_pattern(0, 0, 2, 2, 0, b.value(), 1), {}, 1, 1, -1).tex_type, 1);
    EXPECT_EQ(f.renderer.core().convert_paint(SivoPaint::image_pattern(0, 0, 2, 2, 0, c.value(), 1), {}, 1, 1, -1).tex_type, 2);
    // An unknown image draws with a zero paint matrix.
    const auto unknown = f.renderer.core().convert_paint(SivoPaint::image_pattern(5, 5, 2, 2, 0, 99, 1), {}, 1, 1, -1);
    // Type 0 samples no texture, and a zero matrix sends every position to the paint's origin, so
    // the result does not vary through the paint.
    EXPECT_EQ(unknown.type, 0);
    EXPECT_EQ(unknown.paint_mat[0], 0.0f);
    EXPECT_EQ(unknown.paint_mat[8], 0.0f);

    EXPECT_EQ(f.renderer.delete_texture(7), SivoError::texture("texture '7' not found"));
    EXPECT_EQ(f.renderer.update_texture(f.gpu, 7, 0, 0, 1, 1, {}), SivoError::texture("texture '7' not found"));
    // Registers a texture under a raw handle of its own. Deleting the record frees the key but
    // must leave the handle alone.
    const std::uint64_t ext = f.renderer.add_texture_record(1234, 8, 8, 0);
    ASSERT_TRUE(f.renderer.delete_texture(ext));
    ASSERT_TRUE(f.renderer.delete_texture(b.value()));
    ASSERT_TRUE(f.bound.end_frame());
    ASSERT_EQ(f.gpu.deleted_textures.size(), 1u);  // the external texture stays alive
    EXPECT_NE(f.gpu.deleted_textures[0], tarnwick::TextureId::raw(1234));
    // Freed keys are reused, most recently freed first.
    auto d = f.renderer.create_texture(f.gpu, TextureKind::Rgba, 1, 1, 0, std::nullopt);
    // The external key was freed first and b's key second, so b's is the next one given out.
    EXPECT_EQ(d.value(), b.value());
}

TEST(SivotarnRenderer, DeletingATexturePendingCallsUseWaitsForTheFlush) {
    Frame f;
    auto img = f.renderer.create_texture(f.gpu, TextureKind::Rgba, 4, 4, 0, std::nullopt);
    ASSERT_TRUE(img.ok());
    // The id is fetched before the deletion, since the key will soon stand for another texture.
    const tarnwick::TextureId gpu_tex = *f.renderer.texture_of(img.value());
    f.ctx.set_fill_paint(SivoPaint::image_pattern(0, 0, 4, 4, 0, img.value(), 1));
    f.ctx.begin_path();
    f.rect(0, 0, 4, 4);
    ASSERT_TRUE(f.ctx.fill(f.bound));
    ASSERT_TRUE(f.renderer.delete_texture(img.value()));
    // Deleting frees the key at once, but the GPU texture has to outlive the queued call that
    // samples it.
    EXPECT_TRUE(f.gpu.deleted_textures.empty());
    // The freed id is taken by a new texture before the flush; the call keeps its own.
    auto other = f.renderer.create_texture(f.gpu, TextureKind::Rgba, 4, 4, 0, std::nullopt);
    EXPECT_EQ(other.value(), img.value());
    ASSERT_TRUE(f.bound.end_frame());
    ASSERT_EQ(f.gpu.bound_images.size(), 1u);
    // The queued call holds the GPU texture and not the key. Looking the key up at flush time
    // would bind the newer texture instead.
    EXPECT_EQ(f.gpu.bound_images[0], gpu_tex);
    ASSERT_EQ(f.gpu.deleted_textures.size(), 1u);
    EXPECT_EQ(f.gpu.deleted_textures[0], gpu_tex);
    EXPECT_EQ(f.gpu.ops.back(), "delete_texture");  // after the pass ended
}

TEST(SivotarnRenderer, PaintAndScissorUniforms) {
    RecordingGpu gpu;
    SivotarnRenderer r = make_renderer(gpu);
    SivoScissor sc;
    sc.transform = SivoTransform::translate(50, 40);
    sc.extent = {10, 20};
    SivoPaint p = SivoPaint::color({1, 0.5f, 0, 0.5f});
    p.transform = SivoTransform::translate(3, 4);
    const auto u = r.core().convert_paint(p, sc, 2, 1, -1);
    // Index 8 is column 2, row 0 in column-major order, the place the shader multiplies by 1. The
    // matrix is the inverse, so a point at (50, 40) lands on the centre of the scissor.
    EXPECT_EQ(u.scissor_mat[12 - 4], -50.0f);  // inverse translation in the third column
    EXPECT_EQ(u.scissor_mat[9], -40.0f);
    EXPECT_EQ(u.scissor_ext[1], 20.0f);
    EXPECT_EQ(u.scissor_scale[0], 1.0f);
    // Green is multiplied by alpha: 0.5 * 0.5 = 0.25.
    EXPECT_EQ(u.inner_col[1], 0.25f);
    EXPECT_EQ(u.paint_mat[8], -3.0f);
    // For the arguments 2 and 1 the value equals (2 + 1) / 2.
    EXPECT_EQ(u.stroke_mult, 1.5f);
    // Without a scissor the zero matrix maps each point to 0. With an extent of 1 the shader gets
    // |0| - 1 = -1, and at a scale of 1 the mask is 0.5 + 1, clamped to 1, so nothing is cut off.
    const auto none = r.core().convert_paint(p, {}, 1, 1, -1);
    EXPECT_EQ(none.scissor_ext[0], 1.0f);
    EXPECT_EQ(none.scissor_mat[0], 0.0f);
}

TEST(SivotarnRenderer, CompositeToBlend) {
    const auto [color, alpha] = sivotarn::composite_to_blend({});
    // The default is source-over for premultiplied colour: the source counts in full and the
    // destination by one minus source alpha. Alpha blends the same way.
    EXPECT_EQ(color.source, tarnwick::BlendFactor::one());
    EXPECT_EQ(color.destination, tarnwick::BlendFactor::one_minus(tarnwick::BlendValue::SourceAlpha));
    EXPECT_EQ(alpha, color);
    // Four different factors are given, so swapping source with destination, or colour with alpha,
    // would fail a check.
    const auto [c2, a2] = sivotarn::composite_to_blend(
        {BlendFactor::DstColor, BlendFactor::Zero, BlendFactor::SrcAlphaSaturate, BlendFactor::OneMinusDstAlpha});
    EXPECT_EQ(c2.source, tarnwick::BlendFactor::of(tarnwick::BlendValue::DestinationColor));
    EXPECT_EQ(c2.destination, tarnwick::BlendFactor::zero());
    EXPECT_EQ(a2.source, tarnwick::BlendFactor::source_alpha_saturate());
    EXPECT_EQ(a2.destination, tarnwick::BlendFactor::one_minus(tarnwick::BlendValue::DestinationAlpha));
}

}  // namespace

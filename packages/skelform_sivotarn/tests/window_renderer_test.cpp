// SivoWindowRenderer on a recording GpuBackend: frame bracketing, anti-aliasing
// off, the paint log line and fatal creation errors.

#include "recording_gpu.hpp"

#include <skelform_sivotarn/window_renderer.hpp>

#include <gtest/gtest.h>
#include <trovane_test/env.hpp>

#include <cstdlib>

namespace {

using namespace skelform_sivotarn;
using sivotarn_test::RecordingGpu;

// Fixed metrics for these tests: a 620 by 330 area and a scale of 1, both supplied as callables,
// so no real window is involved.
sivotarn::WindowMetrics metrics() {
    return {[] { return std::pair<float, float>{620, 330}; }, [] { return 1.0f; }};
}

// The first frame draws one rectangle and leaves a layer open, and the second draws nothing.
// Together they show that neither geometry nor layer state leaks from one frame into the next.
TEST(SivoWindowRenderer, OneSceneFlushedPerFrameWithoutFringes) {
    RecordingGpu gpu;
    SivoWindowRenderer renderer(gpu, metrics());
    // The variable may be inherited from the shell that runs the tests, and it would break the
    // empty-stderr check below.
    trovane_test::unset_env("QUENDAL_QUARN_DRAW_LOG");
    testing::internal::CaptureStderr();
    render_with_ctx(renderer, gpu, [](ScenePainter& p) {
        p.fill(FillRule::NonZero, {}, SceneBrush{SceneColor{1, 0, 0, 1}}, std::nullopt, SceneRect{0, 0, 10, 10});
        p.push_layer({}, 0.5f, {}, SceneRect{0, 0, 5, 5});  // left open: the next frame starts afresh
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(gpu.count("begin"), 1u);
    EXPECT_EQ(gpu.count("draw"), 1u);
    // Four vertices are just the rectangle's corners; fringe geometry would raise the count.
    EXPECT_EQ(renderer.gl_renderer()->last_flush().vertices, 4u);  // no anti-aliasing fringe
    EXPECT_FALSE(renderer.context()->top_state().shape_antialias);

    render_with_ctx(renderer, gpu, [](ScenePainter& p) { EXPECT_EQ(p.layer_depth(), 0u); });
    // A depth of 1 is the base state alone, so the layer left open in the first frame is gone.
    EXPECT_EQ(renderer.context()->state_depth(), 1u);
    EXPECT_EQ(gpu.count("begin"), 1u);  // an empty frame draws nothing
}

// Checks that a frame without paint calls still logs a line and that the counters restart with
// each frame.
TEST(SivoWindowRenderer, PaintLineWithEmptyVariableBeforeTheFlush) {
    RecordingGpu gpu;
    SivoWindowRenderer renderer(gpu, metrics());
    trovane_test::set_env("QUENDAL_QUARN_DRAW_LOG", trovane_test::present_value());
    testing::internal::CaptureStderr();
    render_with_ctx(renderer, gpu, [](ScenePainter&) {});
    render_with_ctx(renderer, gpu, [](ScenePainter& p) {
        StrokeStyle style;
        p.stroke(style, {}, SceneBrush{SceneColor{1, 1, 1, 1}}, std::nullopt, SceneLine{{0, 0}, {10, 0}});
        p.fill(FillRule::NonZero, {}, SceneBrush{SceneColor{1, 1, 1, 1}}, std::nullopt, SceneRect{0, 0, 1, 1});
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // Cleared before the first ASSERT, which returns early on failure and would otherwise leave
    // the variable set for later tests.
    trovane_test::unset_env("QUENDAL_QUARN_DRAW_LOG");
    const std::string first =
        "[sivo-paint] fills=0 fill=0.00ms strokes=0 stroke=0.00ms glyph_runs=0 glyphs=0 glyph=0.00ms\n";
    ASSERT_EQ(err.substr(0, first.size()), first);
    // The second line must start right where the first one ends, so each frame writes exactly one
    // line up to there.
    EXPECT_EQ(err.find("[sivo-paint] fills=1 fill="), first.size());
    EXPECT_NE(err.find(" strokes=1 stroke="), std::string::npos);
}

TEST(SivoWindowRendererDeathTest, ShaderFailureIsFatal) {
    RecordingGpu gpu;
    tarnwick::GlShaderError error;
    error.kind = tarnwick::GlShaderError::Kind::LinkError;
    error.error_message = "no";
    gpu.shader_error = error;
    // The expected text is a regular expression, hence the escaped parentheses. The renderer is
    // built inside the macro because the construction itself must end the process, which happens
    // in a child.
    EXPECT_DEATH(SivoWindowRenderer(gpu, metrics()),
                 "Failed to create sivotarn renderer: Shader\\(\"" + error.to_string() + "\"\\)");
}

}  // namespace

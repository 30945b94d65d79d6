// The drawing context: frames, state stack, transforms, paints, scissor and the
// values that fill, stroke and text hand to the renderer.

#include "test_support.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

using namespace sivo;
using sivo_test::Drawing;

TEST(Context, CreateMakesThePremultipliedAtlasAndOneDefaultState) {
    RecordingRenderer r;
    auto made = SivoContext::create(r);
    // The ASSERTs here stop the test early, because value() and the textures.begin() dereferences
    // below need a made context and a texture.
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(r.textures.size(), 1u);
    const auto& atlas = r.textures.begin()->second;
    EXPECT_EQ(atlas.width, 1024u);
    EXPECT_EQ(atlas.height, 1024u);
    EXPECT_EQ(atlas.flags, image_flags::PREMULTIPLIED);
    EXPECT_EQ(made.value().fonts().atlas_image(), r.textures.begin()->first);
    EXPECT_EQ(made.value().state_depth(), 1u);
    // The CPU copy of the atlas holds four bytes per pixel, 4 * 1024 * 1024 = 4194304, and has its
    // full size before any glyph is drawn.
    EXPECT_EQ(made.value().fonts().atlas_pixels().size(), 4u * 1024 * 1024);
}

TEST(Context, BeginFrameAsksTheRendererAndResetsTheStack) {
    Drawing d(2.0f);
    // Drops the calls that Drawing's constructor logged while creating the context and beginning
    // its first frame, so the exact comparison below sees one frame only.
    d.renderer.log.clear();
    d.ctx.save();
    // The extra state and the width of 7 are there to be thrown away; without them the depth and
    // width checks below would pass even if begin_frame reset nothing.
    d.ctx.set_stroke_width(7);
    d.ctx.begin_frame(d.renderer, SivoColor{0, 0, 0, 1});
    const std::vector<std::string> order{"viewport", "device_pixel_ratio", "set_view_size", "clear",
                                         "device_pixel_ratio"};
    EXPECT_EQ(d.renderer.log, order);
    EXPECT_EQ(d.ctx.state_depth(), 1u);
    EXPECT_EQ(d.ctx.top_state().stroke_width, 1.0f);
    EXPECT_FLOAT_EQ(d.ctx.tess_tol(), 0.125f);
    EXPECT_FLOAT_EQ(d.ctx.dist_tol(), 0.005f);
    EXPECT_FLOAT_EQ(d.ctx.fringe_width(), 0.5f);
    d.ctx.begin_frame(d.renderer, std::nullopt);
    EXPECT_EQ(d.ctx.state_depth(), 1u);
    EXPECT_FLOAT_EQ(d.ctx.tess_tol(), 0.125f);
}

TEST(Context, SaveRestoreKeepsTheLastState) {
    Drawing d;
    d.ctx.set_global_alpha(0.5f);
    d.ctx.restore();  // only one state: nothing happens
    EXPECT_EQ(d.ctx.top_state().global_alpha, 0.5f);
    d.ctx.save();
    d.ctx.set_global_alpha(0.25f);
    EXPECT_EQ(d.ctx.state_depth(), 2u);
    d.ctx.restore();
    EXPECT_EQ(d.ctx.top_state().global_alpha, 0.5f);
}

TEST(Context, TransformAppliesTheNewMapFirst) {
    Drawing d;
    d.ctx.transform(SivoTransform::translate(10, 0));
    // The point (1, 1) is scaled to (2, 2) and then moved to (12, 2). Applying the translation
    // first would give 22 for x.
    d.ctx.transform({2, 0, 0, 2, 0, 0});  // scale first, then translate
    d.ctx.begin_path();
    d.ctx.move_to(1, 1);
    EXPECT_EQ(d.ctx.commands()[0].data[0], 12.0f);
    EXPECT_EQ(d.ctx.commands()[0].data[1], 2.0f);
    // Commands store transformed points, while last_point stays in user space as the caller gave
    // it.
    EXPECT_EQ(d.ctx.last_point(), (std::pair<float, float>{1, 1}));
    // Paints are set in the current user space.
    d.ctx.set_fill_paint(SivoPaint::color({1, 0, 0, 1}));
    EXPECT_EQ(d.ctx.top_state().fill.transform, (SivoTransform{2, 0, 0, 2, 10, 0}));
}

TEST(Context, TransformInverseAndAverageScale) {
    SivoTransform t{2, 0, 0, 4, 10, 20};
    SivoTransform inv = t.inverse();
    // The inverse is {0.5, 0, 0, 0.25, -5, -5}. These values are exact in binary, so the product
    // can be compared with == against the identity.
    t.multiply(inv);
    EXPECT_EQ(t, SivoTransform::identity());
    // The determinant is 1e-8, which counts as singular, and the inverse falls back to the
    // identity.
    EXPECT_EQ((SivoTransform{1e-4f, 0, 0, 1e-4f, 3, 3}).inverse(), SivoTransform::identity());
    // The axis scales 3 and 1 are averaged arithmetically to 2; a geometric mean would give about
    // 1.73.
    EXPECT_FLOAT_EQ((SivoTransform{3, 0, 0, 1, 0, 0}).average_scale(), 2.0f);
}

TEST(Context, PaintConstructors) {
    const SivoColor red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // Start and end coincide, so there is no direction to derive. The paint's origin still lies
    // 100000 units back from the start, and the feather is held at 1 instead of 0.
    const SivoPaint flat = SivoPaint::linear_gradient(5, 5, 5, 5, red, blue);
    EXPECT_EQ(flat.transform, (SivoTransform{1, 0, 0, 1, 5, 5 - 100000}));  // runs downwards
    EXPECT_EQ(flat.feather, 1.0f);
    const SivoPaint lin = SivoPaint::linear_gradient(0, 0, 10, 0, red, blue);
    // Half the gradient length is added to the large offset, 100000 + 10 / 2, and the feather is
    // the full length of 10.
    EXPECT_EQ(lin.extent[1], 100005.0f);
    EXPECT_EQ(lin.feather, 10.0f);
    // Radius and extent are the midpoint of the two radii, (0 + 10) / 2 = 5, and the feather is
    // their difference, 10.
    const SivoPaint rad = SivoPaint::radial_gradient(3, 4, 0, 10, red, blue);
    EXPECT_EQ(rad.radius, 5.0f);
    EXPECT_EQ(rad.extent, (std::array<float, 2>{5, 5}));
    EXPECT_EQ(rad.feather, 10.0f);
    EXPECT_EQ(rad.transform, SivoTransform::translate(3, 4));
    // The transform moves to the box centre, (20 / 2, 10 / 2), and the feather of 0.2 is raised to
    // 1.
    const SivoPaint box = SivoPaint::box_gradient(0, 0, 20, 10, 3, 0.2f, red, blue);
    EXPECT_EQ(box.transform, SivoTransform::translate(10, 5));
    EXPECT_EQ(box.feather, 1.0f);
    const SivoPaint img = SivoPaint::image_pattern(1, 2, 30, 40, 0, 9, 0.5f);
    EXPECT_EQ(img.image, 9u);
    EXPECT_EQ(img.inner_color, (SivoColor{1, 1, 1, 0.5f}));
    EXPECT_EQ(img.feather, 0.0f);
}

TEST(Context, ScissorIntersections) {
    Drawing d;
    d.ctx.intersect_scissor(10, 10, 0, 0);  // zero size stays an active scissor
    EXPECT_EQ(d.ctx.top_state().scissor.extent, (std::array<float, 2>{0, 0}));
    EXPECT_TRUE(d.ctx.top_state().scissor.active());

    Drawing e;
    e.ctx.intersect_scissor(0, 0, 100, 50);
    // A scissor is kept as a centre and half sizes, so 100 x 50 at the origin is centred on (50,
    // 25).
    EXPECT_EQ(e.ctx.top_state().scissor.transform, SivoTransform::translate(50, 25));
    e.ctx.intersect_scissor(200, 100, 10, 10);  // no overlap: empty at the larger edges
    EXPECT_EQ(e.ctx.top_state().scissor.extent, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(e.ctx.top_state().scissor.transform, SivoTransform::translate(200, 100));

    Drawing f;
    f.ctx.intersect_scissor(0, 0, 100, 100);
    f.ctx.transform(SivoTransform::translate(50, 50));
    f.ctx.intersect_scissor(0, 0, 100, 100);  // user space: old scissor is (-50, -50, 100, 100)
    // The overlap in user space is 0 to 50 on both axes, giving half size 25 and centre 25, which
    // the translation moves to 75.
    EXPECT_EQ(f.ctx.top_state().scissor.extent, (std::array<float, 2>{25, 25}));
    EXPECT_EQ(f.ctx.top_state().scissor.transform, SivoTransform::translate(75, 75));

    Drawing g;  // singular transform: the old scissor is taken as user space
    g.ctx.intersect_scissor(0, 0, 100, 100);
    g.ctx.transform({0, 0, 0, 0, 0, 0});
    g.ctx.intersect_scissor(50, 50, 100, 100);
    // The overlap of 0 to 100 with 50 to 150 is 50 wide, hence 25.
    EXPECT_EQ(g.ctx.top_state().scissor.extent, (std::array<float, 2>{25, 25}));
}

TEST(Context, FillMultipliesGlobalAlpha) {
    Drawing d;
    d.ctx.set_fill_paint(SivoPaint::color({1, 0, 0, 0.5f}));
    d.ctx.set_global_alpha(0.5f);
    d.ctx.begin_path();
    d.ctx.move_to(0, 0);
    d.ctx.line_to(1, 0);
    d.ctx.line_to(1, 1);
    ASSERT_TRUE(d.ctx.fill(d.renderer));
    EXPECT_EQ(d.renderer.calls.back().paint.inner_color.a, 0.25f);
    EXPECT_EQ(d.renderer.calls.back().kind, RecordingRenderer::CallKind::Fill);
}

TEST(Context, StrokeWidthIsClampedAndThinStrokesFade) {
    struct Row {
        float width, drawn, alpha;
    };
    // A width of 0.25 is drawn at 1 and its alpha is multiplied by 0.25 squared, 0.0625; 500 is
    // capped at 200, and 3 passes unchanged.
    for (const Row& row : {Row{0.25f, 1.0f, 0.0625f}, Row{500, 200, 1}, Row{3, 3, 1}}) {
        Drawing d;
        d.ctx.set_stroke_width(row.width);
        d.ctx.begin_path();
        d.ctx.move_to(0, 0);
        d.ctx.line_to(10, 0);
        ASSERT_TRUE(d.ctx.stroke(d.renderer));
        const auto& call = d.renderer.calls.back();
        EXPECT_EQ(call.stroke_width, row.drawn);
        EXPECT_FLOAT_EQ(call.paint.inner_color.a, row.alpha);
    }
}

TEST(Context, TextScaleRoundsUpToHundredths) {
    Drawing d(2.0f);
    auto font = d.ctx.fonts().add_font("outfit", sivo_test::read_file(sivo_test::outfit_path()));
    ASSERT_TRUE(font.ok());
    d.ctx.set_font(font.value());
    // The scale is rounded up before the pixel ratio is applied: 1.004 becomes 1.01, times 2 is
    // 2.02. Rounding the product 2.008 would give 2.01 and another glyph key.
    d.ctx.transform({1.004f, 0, 0, 1.004f, 0, 0});
    const SivoGlyph glyph{0, 0, 40};
    ASSERT_TRUE(d.ctx.draw_text(d.renderer, {&glyph, 1}));
    // 16 px at scale 2.02
    const GlyphKey key{font.value(), 40, static_cast<std::uint32_t>(16.0f * 2.02f * 64.0f), 0, 0};
    EXPECT_TRUE(d.ctx.fonts().has_glyph(key));
    const auto& call = d.renderer.calls.back();
    EXPECT_EQ(call.kind, RecordingRenderer::CallKind::Triangles);
    EXPECT_EQ(call.paint.image, d.ctx.fonts().atlas_image());
    // One glyph quad is sent as two separate triangles.
    EXPECT_EQ(call.vertices.size(), 6u);
}

TEST(Context, EmptyRunStillMakesTheTrianglesCall) {
    Drawing d;
    ASSERT_TRUE(d.ctx.draw_text(d.renderer, {}));
    ASSERT_EQ(d.renderer.calls.size(), 1u);
    EXPECT_TRUE(d.renderer.calls[0].vertices.empty());
}

}  // namespace

// ScenePainter against a real drawing context on a recording renderer: which
// vector calls, paints, paths and scissors each scene operation becomes.

#include <skelform_sivotarn/custom_paint.hpp>
#include <skelform_sivotarn/scene_painter.hpp>
#include <skelform_sivotarn/window_renderer.hpp>

#include <sivo/recording_renderer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace {

using namespace skelform_sivotarn;
using sivo::RecordingRenderer;

// Runs ScenePainter against a renderer that records calls instead of drawing, then compares the
// recorded paints, bounds, scissors and textures with values worked out by hand. Painting bundles
// a renderer, a context with an open frame, the caches and the painter, and each painter test
// builds its own so that counters and caches start empty. An operation passes from the painter
// through the context into renderer.calls, where last() picks up the newest one. The final test
// covers free helper functions and needs none of that.
std::shared_ptr<const std::vector<std::uint8_t>> outfit_bytes() {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf", std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

// Members are initialised in the order they are declared, and that order matters: make() uses the
// renderer, and the painter works on the context, renderer and caches above it. The tests watch
// the painter's effects through those same members.
struct Painting {
    RecordingRenderer renderer;
    sivo::SivoContext ctx = make();
    PainterCaches caches;
    ScenePainter painter{ctx, renderer, caches};

    // Runs while ctx is still being initialised, so it may touch the renderer but not the members
    // declared after it. It leaves a frame open with shape anti-aliasing off, so recorded bounds
    // match the shapes' own edges.
    sivo::SivoContext make() {
        auto made = sivo::SivoContext::create(renderer);
        // EXPECT is used because ASSERT needs a function returning void.
        EXPECT_TRUE(made.ok());
        sivo::SivoContext c = std::move(made.value());
        c.begin_frame(renderer, std::nullopt);
        c.set_shape_antialias(false);
        return c;
    }
    // Needs at least one recorded call, since back() on an empty vector is undefined.
    const RecordingRenderer::Call& last() const { return renderer.calls.back(); }
    // Counts since the renderer was built. Tests take a reading first and compare differences, so
    // textures created during setup do not disturb them.
    std::size_t creates() const { return static_cast<std::size_t>(std::count(renderer.log.begin(), renderer.log.end(), "create_texture")); }
};

const SceneColor RED{1, 0, 0, 1};
const SceneColor GREEN{0, 1, 0, 1};
const SceneColor BLUE{0, 0, 1, 1};

SceneGradient gradient(std::variant<LinearGradient, RadialGradient, SweepGradient> kind, std::vector<GradientStop> stops) {
    SceneGradient g;
    g.kind = kind;
    g.stops = std::move(stops);
    return g;
}

TEST(ScenePainter, FillMapsTheShapeAndRestoresTheState) {
    Painting p;
    const SceneRect rect{10, 20, 30, 40};
    p.painter.fill(FillRule::NonZero, SceneTransform::translate(100, 0), SceneBrush{RED}, std::nullopt, rect);
    ASSERT_EQ(p.renderer.calls.size(), 1u);
    EXPECT_EQ(p.last().kind, RecordingRenderer::CallKind::Fill);
    EXPECT_EQ(p.last().paint.inner_color, (sivo::SivoColor{1, 0, 0, 1}));
    // Bounds are left, top, right, bottom after the transform: x 10 to 30 moves by 100, and y is
    // unchanged.
    EXPECT_EQ(p.last().bounds, (std::array<float, 4>{110, 20, 130, 40}));
    // One state is left on the stack and its transform is the identity, so the translation did not
    // leak out of the fill.
    EXPECT_EQ(p.ctx.state_depth(), 1u);
    EXPECT_EQ(p.ctx.top_state().transform, sivo::SivoTransform::identity());
    EXPECT_EQ(p.painter.counters().fills, 1u);
}

TEST(ScenePainter, ShapesBecomePaths) {
    Painting p;
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneCircle{{50, 50}, 10});
    const auto b = p.last().bounds;
    // The circle reaches from 40 to 60. The tolerance allows for its curves being turned into
    // short straight lines.
    EXPECT_NEAR(b[0], 40, 0.3);
    EXPECT_NEAR(b[3], 60, 0.3);
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneRoundedRect{{0, 0, 40, 20}, {5, 5, 5, 5}});
    EXPECT_EQ(p.last().bounds, (std::array<float, 4>{0, 0, 40, 20}));
    ScenePath quad;
    quad.elements = {PathElement::move_to({0, 0}), PathElement::quad_to({3, 3}, {6, 0}), PathElement::close_path()};
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, quad);
    const auto& cmd = p.ctx.commands().at(1);
    // The quadratic becomes a cubic whose control points lie two thirds of the way from each end
    // to the old one: (2, 2) from (0, 0) and (4, 2) from (6, 0). Index 0 is the first x and index
    // 3 the second y.
    EXPECT_NEAR(cmd.data[0], 2, 1e-5);
    EXPECT_NEAR(cmd.data[3], 2, 1e-5);
    // Empty or degenerate shapes are legal.
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, ScenePath{});
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneCircle{{5, 5}, 0});
    // Three real shapes and two degenerate ones: an empty fill is still counted.
    EXPECT_EQ(p.painter.counters().fills, 5u);
}

// An outer and an inner circle, each running either way round.
ScenePath two_circles(bool outer_reversed, bool inner_reversed) {
    ScenePath ring;
    auto circle = [&](double r, bool reverse) {
        const int n = 16;
        // Runs to n inclusive, so the last point falls back on the first before the path is
        // closed.
        for (int i = 0; i <= n; ++i) {
            const double a = (reverse ? -1 : 1) * 2 * std::numbers::pi * i / n;
            const ScenePoint pt{50 + r * std::cos(a), 50 + r * std::sin(a)};
            ring.elements.push_back(i == 0 ? PathElement::move_to(pt) : PathElement::line_to(pt));
        }
        ring.elements.push_back(PathElement::close_path());
    };
    circle(40, outer_reversed);
    circle(20, inner_reversed);
    return ring;
}

// Whether the path cache's two subpaths run the same way round (the inner one adds to
// the fill) or opposite ways (the inner one is a hole).
bool same_orientation(const sivo::PathCache& cache) {
    auto area = [&](const sivo::FlattenedPath& path) {
        // The shoelace sum gives twice the signed area, and its sign tells the direction.
        // path.first is an offset into a point array shared by the subpaths, and the modulo joins
        // the last point to the first.
        double a = 0;
        for (std::uint32_t i = 0; i < path.count; ++i) {
            const auto& p0 = cache.points()[path.first + i];
            const auto& p1 = cache.points()[path.first + (i + 1) % path.count];
            a += p0.x * p1.y - p1.x * p0.y;
        }
        return a;
    };
    // The product is positive when both signs agree. The order is therefore irrelevant, but
    // exactly the first two subpaths are looked at.
    return area(cache.paths().at(0)) * area(cache.paths().at(1)) > 0;
}

TEST(ScenePainter, FillRulesDecideWhetherInnerSubpathsAreHoles) {
    struct Case {
        FillRule rule;
        bool outer_reversed, inner_reversed;
        SceneTransform transform;
        bool inner_adds;
    };
    // Maps x to 100 - x, which turns both circles round at once. Their directions relative to each
    // other stay the same, so the non-zero result must not change.
    const SceneTransform mirror{-1, 0, 0, 1, 100, 0};
    const Case cases[] = {
        // Non-zero: each subpath keeps its own direction.
        {FillRule::NonZero, false, false, {}, true},
        {FillRule::NonZero, false, true, {}, false},
        {FillRule::NonZero, true, false, {}, false},
        {FillRule::NonZero, true, true, {}, true},
        {FillRule::NonZero, false, true, mirror, false},
        {FillRule::NonZero, false, false, mirror, true},
        // Even-odd: the inner subpath is a hole whichever way it runs.
        {FillRule::EvenOdd, false, false, {}, false},
        {FillRule::EvenOdd, false, true, {}, false},
        {FillRule::EvenOdd, true, true, mirror, false},
    };
    for (const Case& c : cases) {
        // A fresh Painting per case, so the counters and path cache carry nothing over from the
        // case before.
        Painting p;
        p.painter.fill(c.rule, c.transform, SceneBrush{RED}, std::nullopt, two_circles(c.outer_reversed, c.inner_reversed));
        // An ASSERT, because same_orientation reads both subpaths with at().
        ASSERT_EQ(p.ctx.cache().paths().size(), 2u);
        EXPECT_EQ(same_orientation(p.ctx.cache()), c.inner_adds)
            << static_cast<int>(c.rule) << " " << c.outer_reversed << c.inner_reversed << " mirror " << (c.transform.a < 0);
    }
}

TEST(ScenePainter, StrokeUsesStartCapAndIgnoresDashes) {
    Painting p;
    StrokeStyle style;
    style.width = 4;
    style.join = StrokeJoin::Round;
    style.miter_limit = 3;
    style.start_cap = StrokeCap::Butt;
    style.end_cap = StrokeCap::Round;
    // Honoured, this pattern would cut the 50-unit line into 13 dashes, so a vertex count for one
    // segment shows that it is dropped.
    style.dash_pattern = {2, 2};
    p.painter.stroke(style, {}, SceneBrush{BLUE}, std::nullopt, SceneLine{{0, 0}, {50, 0}});
    const auto& call = p.last();
    EXPECT_EQ(call.kind, RecordingRenderer::CallKind::Stroke);
    EXPECT_EQ(call.stroke_width, 4.0f);
    EXPECT_EQ(call.paths.at(0).stroke.count, 8u);  // one solid segment, butt caps at both ends
    EXPECT_EQ(call.paint.inner_color, (sivo::SivoColor{0, 0, 1, 1}));
    EXPECT_EQ(p.painter.counters().strokes, 1u);
    EXPECT_EQ(p.ctx.top_state().line_join, sivo::LineJoin::Miter);  // restored afterwards
}

TEST(ScenePainter, GradientBrushes) {
    Painting p;
    // Start and end coincide, so there is no direction to normalise. The paint falls back to a
    // downward axis with a feather of 1, which avoids a division by zero length.
    const auto same = p.painter.brush_to_paint(gradient(LinearGradient{{5, 5}, {5, 5}}, {{0, RED}, {1, BLUE}}));
    EXPECT_EQ(same.transform.d, 1.0f);  // runs downwards
    EXPECT_EQ(same.transform.c, 0.0f);
    EXPECT_EQ(same.feather, 1.0f);

    // The two radii 0 and 10 become a middle radius of 5 and a feather of 10. The paint is centred
    // on the second point, (20, 30), and the first is not used.
    const auto radial = p.painter.brush_to_paint(gradient(RadialGradient{{0, 0}, {20, 30}, 0, 10}, {{0, RED}, {1, BLUE}}));
    EXPECT_EQ(radial.radius, 5.0f);
    EXPECT_EQ(radial.extent, (std::array<float, 2>{5, 5}));
    EXPECT_EQ(radial.feather, 10.0f);
    EXPECT_EQ(radial.transform, sivo::SivoTransform::translate(20, 30));

    // The paint holds two colours, so the first and last stops survive and the green in the middle
    // is dropped.
    const auto three = p.painter.brush_to_paint(
        gradient(LinearGradient{{0, 0}, {10, 0}}, {{0, RED}, {0.5f, GREEN}, {1, BLUE}}));
    EXPECT_EQ(three.inner_color, (sivo::SivoColor{1, 0, 0, 1}));
    EXPECT_EQ(three.outer_color, (sivo::SivoColor{0, 0, 1, 1}));

    // A sweep has no counterpart in the paint and is reduced to its first stop as a solid colour.
    const auto sweep = p.painter.brush_to_paint(gradient(SweepGradient{{0, 0}, 0, 6.28f}, {{0, GREEN}, {1, BLUE}}));
    EXPECT_EQ(sweep.inner_color, sweep.outer_color);
    EXPECT_EQ(sweep.inner_color, (sivo::SivoColor{0, 1, 0, 1}));

    // Without stops there is no colour to take, and the result is fully transparent.
    const auto none = p.painter.brush_to_paint(gradient(LinearGradient{{0, 0}, {10, 0}}, {}));
    EXPECT_EQ(none.inner_color.a, 0.0f);
    EXPECT_EQ(none.outer_color.a, 0.0f);
}

TEST(ScenePainter, ImagesAreUploadedOncePerIdAndSize) {
    Painting p;
    SceneImageBrush brush;
    // One pixel in BGRA order. The upload must arrive as RGBA, so 10, 20, 30 turns into 30, 20, 10
    // and the alpha stays in place.
    brush.image.data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{10, 20, 30, 255});
    brush.image.id = 42;
    brush.image.width = brush.image.height = 1;
    brush.image.format = ImageFormat::Bgra8;
    brush.alpha = 0.5f;
    const std::size_t before = p.creates();
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{brush}, std::nullopt, SceneRect{0, 0, 1, 1});
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{brush}, std::nullopt, SceneRect{0, 0, 1, 1});
    // The second fill finds the texture under id 42 and uploads nothing.
    EXPECT_EQ(p.creates() - before, 1u);
    const std::uint64_t image = p.caches.image_textures.at(42).image;
    EXPECT_EQ(p.renderer.textures.at(image).pixels, (std::vector<std::uint8_t>{30, 20, 10, 255}));
    EXPECT_EQ(p.last().paint.image, image);
    // The brush's alpha is carried by a white tint, so it fades the image without changing its
    // colours.
    EXPECT_EQ(p.last().paint.inner_color, (sivo::SivoColor{1, 1, 1, 0.5f}));
    EXPECT_EQ(p.last().paint.extent, (std::array<float, 2>{1, 1}));

    // Same id, new size: the cached entry no longer fits. The data grows with it, to 2 * 1 * 4 = 8
    // bytes.
    brush.image.width = 2;
    brush.image.data = std::make_shared<const std::vector<std::uint8_t>>(8, std::uint8_t{7});
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{brush}, std::nullopt, SceneRect{0, 0, 1, 1});
    EXPECT_EQ(p.creates() - before, 2u);
    EXPECT_FALSE(p.renderer.textures.contains(image));  // the old texture was deleted
    EXPECT_EQ(p.renderer.textures.at(p.caches.image_textures.at(42).image).width, 2u);
    EXPECT_EQ(std::count(p.renderer.log.begin(), p.renderer.log.end(), "delete_texture"), 1);
}

TEST(ScenePainter, CustomBrushesWithoutASourceAreTransparent) {
    Painting p;
    // The any holds a string instead of a CustomPaint, which must end in a transparent paint and
    // not in an exception.
    const SceneBrush other{SceneCustomBrush{std::make_shared<const std::any>(std::string("not a paint"))}};
    EXPECT_EQ(p.painter.brush_to_paint(other).inner_color.a, 0.0f);
    // The right type this time, but no source is registered under id 9. The fill is still recorded
    // with its shape, just without visible colour.
    const SceneBrush custom{SceneCustomBrush{std::make_shared<const std::any>(CustomPaint{9, 10, 10, 1.0})}};
    p.painter.fill(FillRule::NonZero, {}, custom, std::nullopt, SceneRect{0, 0, 5, 5});
    EXPECT_EQ(p.last().paint.inner_color.a, 0.0f);
    EXPECT_EQ(p.last().bounds, (std::array<float, 4>{0, 0, 5, 5}));  // the given shape
    EXPECT_EQ(lookup_custom_paint_source(9), nullptr);
}

TEST(ScenePainter, GlyphRunsRegisterTheFontOnceByBlobAndFace) {
    Painting p;
    SceneFont font{{outfit_bytes(), 7}, 0};
    // Glyph ids are cut to 16 bits: 40 + 0x10000 is 0x10028, and its low half is 0x28, which is
    // 40.
    std::vector<SceneGlyph> glyphs{{40 + 0x10000, 0, 20}, {41, 12, 20}};
    p.painter.draw_glyphs(font, 16, false, {}, FillRule::NonZero, SceneBrush{RED}, 1, {}, std::nullopt, glyphs);
    p.painter.draw_glyphs(font, 16, false, {}, FillRule::NonZero, SceneBrush{RED}, 1, {}, std::nullopt, glyphs);
    EXPECT_EQ(p.caches.font_ids.size(), 1u);
    EXPECT_EQ(p.painter.counters().glyph_runs, 2u);
    EXPECT_EQ(p.painter.counters().glyphs, 4u);
    EXPECT_EQ(p.last().kind, RecordingRenderer::CallKind::Triangles);
    // Two glyphs with two triangles each, so 2 * 6 vertices in one call.
    EXPECT_EQ(p.last().vertices.size(), 12u);
    EXPECT_EQ(p.ctx.fonts().cached_glyphs(), 2u);  // 0x10028 drew glyph 40
    EXPECT_EQ(p.last().paint.inner_color, (sivo::SivoColor{1, 0, 0, 1}));

    // Another blob with the same bytes, or another face index, is another font.
    SceneFont again{{font.data.data, 8}, 0};
    // Same bytes under blob id 8. The key is the id, so the font is registered a second time.
    p.painter.draw_glyphs(again, 16, false, {}, FillRule::NonZero, SceneBrush{RED}, 1, {}, std::nullopt, glyphs);
    EXPECT_EQ(p.caches.font_ids.size(), 2u);

    // The face index is part of the key and is loaded: Outfit has no second face.
    SceneFont second_face{{font.data.data, 7}, 1};
    p.painter.draw_glyphs(second_face, 16, false, {}, FillRule::NonZero, SceneBrush{RED}, 1, {}, std::nullopt, glyphs);
    // Loading face 1 fails, so no entry is added, and the run count stops at the three runs that
    // were drawn.
    EXPECT_EQ(p.caches.font_ids.size(), 2u);
    EXPECT_EQ(p.painter.counters().glyph_runs, 3u);

    // No glyphs: nothing drawn, nothing counted.
    const std::size_t calls = p.renderer.calls.size();
    p.painter.draw_glyphs(font, 16, false, {}, FillRule::NonZero, SceneBrush{RED}, 1, {}, std::nullopt, {});
    EXPECT_EQ(p.renderer.calls.size(), calls);
    EXPECT_EQ(p.painter.counters().glyph_runs, 3u);
    EXPECT_EQ(p.ctx.state_depth(), 1u);
}

TEST(ScenePainter, UnreadableFontDrawsNothingAndTriesAgain) {
    Painting p;
    // Sixteen bytes of 1 are not a font, so loading has to fail.
    SceneFont bad{{std::make_shared<const std::vector<std::uint8_t>>(16, std::uint8_t{1}), 3}, 0};
    for (int i = 0; i < 2; ++i) {
        p.painter.draw_glyphs(bad, 16, false, {}, FillRule::NonZero, SceneBrush{RED}, 1, {}, std::nullopt,
                              {{40, 0, 0}});
    }
    EXPECT_TRUE(p.renderer.calls.empty());
    // A failure is not remembered in the cache, so the second pass of the loop meets the same
    // state as the first.
    EXPECT_TRUE(p.caches.font_ids.empty());
    EXPECT_EQ(p.painter.counters().glyph_runs, 0u);
    EXPECT_EQ(p.painter.counters().glyphs, 0u);
}

TEST(ScenePainter, BoxShadowGrowsByThreeSigma) {
    Painting p;
    p.painter.draw_box_shadow(SceneTransform::translate(5, 0), SceneRect{10, 10, 30, 20}, RED, 4, 0.2);
    const auto& call = p.last();
    EXPECT_EQ(call.paint.feather, 1.0f);
    EXPECT_EQ(call.paint.radius, 4.0f);
    // Extent is half the size of the unblurred rectangle, 20 by 10, and the paint's centre is (20,
    // 15) moved by 5. The blur widens the drawn shape but not these values.
    EXPECT_EQ(call.paint.extent, (std::array<float, 2>{10, 5}));
    EXPECT_EQ(call.paint.transform, sivo::SivoTransform::translate(25, 15));
    // The outer colour keeps the shadow's red and drops only the alpha, so the fade does not pass
    // through another hue.
    EXPECT_EQ(call.paint.outer_color, (sivo::SivoColor{1, 0, 0, 0}));
    // Three sigma is 0.6. The left edge goes from 10 + 5 = 15 to 14.4, and the bottom from 20 to
    // 20.6.
    EXPECT_NEAR(call.bounds[0], 15 - 0.6, 1e-5);
    EXPECT_NEAR(call.bounds[3], 20.6, 1e-5);
    EXPECT_EQ(p.painter.counters().fills, 1u);
}

TEST(ScenePainter, LayersClipToBoundingBoxAndApplyAlphaPerOperation) {
    Painting p;
    p.painter.pop_layer();  // nothing open: nothing happens
    EXPECT_EQ(p.ctx.state_depth(), 1u);

    p.painter.push_layer({}, 0.5f, SceneTransform::translate(10, 10), SceneCircle{{0, 0}, 5});
    p.painter.push_layer({}, 0.5f, {}, SceneRect{0, 0, 100, 100});
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneRect{0, 0, 50, 50});
    const auto& call = p.last();
    // Two nested layers of 0.5 give 0.5 and not 0.25: the inner layer's alpha takes the place of
    // the outer one.
    EXPECT_EQ(call.paint.inner_color.a, 0.5f);  // replaced, not multiplied
    // The circle's bounding square, mapped by its transform, intersected with the second rectangle.
    EXPECT_EQ(call.scissor.transform, sivo::SivoTransform::translate(10, 10));
    // The circle's square covers 5 to 15 on both axes and lies wholly inside the second rectangle,
    // so the intersection keeps its centre (10, 10) and its half size of 5.
    EXPECT_EQ(call.scissor.extent, (std::array<float, 2>{5, 5}));
    EXPECT_EQ(p.painter.layer_depth(), 2u);
    p.painter.pop_layer();
    p.painter.pop_layer();
    // One pop more than there were pushes. The depth must stay at 0, and the context must keep its
    // base state.
    p.painter.pop_layer();
    EXPECT_EQ(p.painter.layer_depth(), 0u);
    EXPECT_EQ(p.ctx.state_depth(), 1u);
    p.painter.fill(FillRule::NonZero, {}, SceneBrush{RED}, std::nullopt, SceneRect{0, 0, 50, 50});
    // With the layers gone, both the clip and the alpha are back to their defaults for later
    // operations.
    EXPECT_FALSE(p.last().scissor.active());
    EXPECT_EQ(p.last().paint.inner_color.a, 1.0f);

    p.painter.push_clip_layer({}, SceneRect{0, 0, 20, 10});
    p.painter.stroke(StrokeStyle{}, {}, SceneBrush{RED}, std::nullopt, SceneLine{{0, 0}, {50, 0}});
    // The 20 by 10 clip is stored as half sizes. A clip layer changes the scissor alone, so the
    // alpha below stays 1.
    EXPECT_EQ(p.last().scissor.extent, (std::array<float, 2>{10, 5}));
    EXPECT_EQ(p.last().paint.inner_color.a, 1.0f);
}

TEST(WindowRendererHelpers, SwapRedBlueAndPaintLine) {
    const std::vector<std::uint8_t> in{1, 2, 3, 4, 5, 6};
    // Bytes are handled in groups of four, with the first and third swapped. The trailing 5 and 6
    // do not make a full pixel and are passed through unchanged.
    EXPECT_EQ(swap_red_blue(in), (std::vector<std::uint8_t>{3, 2, 1, 4, 5, 6}));
    EXPECT_TRUE(swap_red_blue({}).empty());
    EXPECT_EQ(lookup_custom_paint_source(1), nullptr);
    EXPECT_EQ(lookup_custom_paint_source(1), nullptr);
    EXPECT_EQ(paint_log_line({}),
              "[sivo-paint] fills=0 fill=0.00ms strokes=0 stroke=0.00ms glyph_runs=0 glyphs=0 glyph=0.00ms\n");
    PaintCounters c;
    c.fills = 3;
    // 1500 microseconds print as 1.50ms. The comparison stops after 32 characters, exactly the
    // length of the expected text, so the remaining fields are not checked here.
    c.fill_time = std::chrono::microseconds(1500);
    EXPECT_EQ(paint_log_line(c).substr(0, 32), "[sivo-paint] fills=3 fill=1.50ms");
}

}  // namespace

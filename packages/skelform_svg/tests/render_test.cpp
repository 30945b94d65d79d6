// The renderer into a recording sink: layers, clips, strokes, paints, images, text, and
// ids that stay put over many frames.
#include <skelform_svg/render.hpp>
#include <svg_tree/parse.h>

#include <gtest/gtest.h>
#include <trovane_test/png_bytes.hpp>

#include <fstream>
#include <iterator>
#include <set>

#include <geom/image_id.hpp>

namespace skelform_svg {
namespace {

// One recorded sink call, with the arguments of every call kind side by side. Fields that a kind
// does not use keep their defaults. The sink fills the first members by position, so their order
// must not change without changing those initialisers.
struct Op {
    enum Kind { Fill, Stroke, Glyphs, Push, Pop } kind = Fill;
    sk::SceneTransform transform{};
    sk::SceneBrush brush{};
    std::optional<sk::SceneTransform> brush_transform{};
    // Calls without a shape, such as glyph runs and pops, leave this at monostate.
    std::variant<std::monostate, sk::SceneRect, sk::ScenePath, sk::SceneCircle> shape{};
    sk::StrokeStyle style{};
    sk::SceneFont font{};
    float font_size = 0;
    // Set by push_layer alone; the opacity of a fill or stroke is found in its brush colour.
    float alpha = 1;
    std::vector<sk::SceneGlyph> glyphs{};
};

// A sink that draws nothing and keeps the calls in order, so that tests can compare what the
// renderer issued. Arguments left unnamed in the methods are not recorded, and tests therefore
// cannot check them.
struct RecordingSink {
    std::vector<Op> ops;
    // The view holds pointers to the caller's shapes, and the renderer passes locals that are gone
    // once it returns. The shape is therefore copied by value. A kind not listed here is recorded
    // as monostate.
    static decltype(Op::shape) copy(const sk::SceneShape& shape) {
        if (auto r = std::get_if<const sk::SceneRect*>(&shape.view())) return **r;
        if (auto p = std::get_if<const sk::ScenePath*>(&shape.view())) return **p;
        if (auto c = std::get_if<const sk::SceneCircle*>(&shape.view())) return **c;
        return std::monostate{};
    }
    // The fill rule is dropped, so an even-odd fill and a non-zero one look alike in the
    // recording.
    void fill(sk::FillRule, const sk::SceneTransform& t, const sk::SceneBrush& b,
              const std::optional<sk::SceneTransform>& bt, const sk::SceneShape& s) {
        ops.push_back({Op::Fill, t, b, bt, copy(s)});
    }
    void stroke(const sk::StrokeStyle& style, const sk::SceneTransform& t, const sk::SceneBrush& b,
                const std::optional<sk::SceneTransform>& bt, const sk::SceneShape& s) {
        // The style lies behind the members set by position, so it is assigned separately.
        Op op{Op::Stroke, t, b, bt, copy(s)};
        op.style = style;
        ops.push_back(op);
    }
    void draw_glyphs(const sk::SceneFont& font, float size, bool, std::span<const std::int16_t>, sk::FillRule,
                     const sk::SceneBrush& b, float, const sk::SceneTransform& t, const std::optional<sk::SceneTransform>&,
                     std::vector<sk::SceneGlyph> glyphs) {
        Op op{Op::Glyphs, t, b};
        op.font = font;
        op.font_size = size;
        op.glyphs = std::move(glyphs);
        ops.push_back(op);
    }
    // The SVG renderer issues no box shadows, so there is nothing to record.
    void draw_box_shadow(const sk::SceneTransform&, const sk::SceneRect&, const sk::SceneColor&, double, double) {}
    // The blend mode is not kept: a multiply layer can be told from no layer by its push and pop,
    // but not from a normal one.
    void push_layer(const sk::SceneBlendMode&, float alpha, const sk::SceneTransform& t, const sk::SceneShape& s) {
        Op op{Op::Push, t, sk::SceneColor{}, std::nullopt, copy(s)};
        op.alpha = alpha;
        ops.push_back(op);
    }
    void push_clip_layer(const sk::SceneTransform& t, const sk::SceneShape& s) { push_layer({}, 1, t, s); }
    void pop_layer() { ops.push_back({Op::Pop}); }

    // Reduces the recording to its sequence of calls, so a test can check nesting and order in one
    // comparison before it looks at single operations.
    std::vector<Op::Kind> kinds() const {
        std::vector<Op::Kind> k;
        for (const Op& op : ops) k.push_back(op.kind);
        return k;
    }
};
// Reports a mismatch with the sink concept here, at the type, instead of at the first template
// that uses it.
static_assert(sk::SceneSink<RecordingSink>);

// The static is initialised once, so the font file is read a single time and the trees share one
// database. IdsStayFlatOverManyFrames also relies on the database outliving a single draw.
std::shared_ptr<svg_tree::FontDatabase> outfit_db() {
    static auto db = [] {
        auto d = svg_tree::FontDatabase::empty();
        // Binary mode keeps the font's bytes unchanged on platforms that translate line ends.
        std::ifstream in(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf", std::ios::binary);
        d->add_font({std::istreambuf_iterator<char>(in), {}});
        return d;
    }();
    return db;
}

// Wraps the body in an svg element and parses it with the shared font database. ASSERT cannot be
// used in a function that returns a value, so a parse error is reported with EXPECT and null is
// returned.
std::shared_ptr<const svg_tree::Tree> tree_of(const std::string& body, const std::string& root = "width='100' height='100'") {
    svg_tree::Options options;
    options.fontdb = outfit_db();
    options.font_family = "Outfit";
    auto r = svg_tree::parse("<svg xmlns='http://www.w3.org/2000/svg' " + root + ">" + body + "</svg>", options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.tree() : nullptr;
}

// Draws through render_svg, so each call starts with an empty font cache, just as a separate frame
// would.
RecordingSink draw(const svg_tree::Tree& tree, sk::SceneTransform q = {}) {
    RecordingSink sink;
    render_svg(sink, tree, q);
    return sink;
}

// Throws if the brush is a gradient or an image, which makes the test fail instead of reading a
// wrong value.
sk::SceneColor color_of(const Op& op) { return std::get<sk::SceneColor>(op.brush); }

TEST(RenderSvg, LayersOnlyWhereNeeded) {
    // A group with full opacity, normal blending and no clip takes the last branch of
    // render_group_node and draws its children directly.
    auto plain = tree_of("<g><rect width='10' height='10'/></g>");
    EXPECT_EQ(draw(*plain).kinds(), (std::vector<Op::Kind>{Op::Fill}));

    auto faded = tree_of("<g opacity='0.5' transform='translate(5 6)'><rect x='1' y='2' width='10' height='10'/></g>");
    RecordingSink sink = draw(*faded, sk::SceneTransform::scale(2));
    ASSERT_EQ(sink.kinds(), (std::vector<Op::Kind>{Op::Push, Op::Fill, Op::Pop}));
    EXPECT_EQ(sink.ops[0].alpha, 0.5f);
    // The box stays in the group's own space, from (1, 2) to (1 + 10, 2 + 10); the layer transform
    // places it.
    EXPECT_EQ(std::get<sk::SceneRect>(sink.ops[0].shape), (sk::SceneRect{1, 2, 11, 12}));  // the layer box
    EXPECT_EQ(sink.ops[0].transform, (sk::SceneTransform{2, 0, 0, 2, 10, 12}));            // L = Q·G
    // The rectangle's absolute transform already contains the group's translation, so it must be
    // applied once: 2 x 5 = 10 and 2 x 6 = 12. Passing the group's transform down as well would
    // give 20 and 24.
    EXPECT_EQ(sink.ops[1].transform, (sk::SceneTransform{2, 0, 0, 2, 10, 12}));
}

// One row per rule, with the calls that the body must produce. An opacity of 0 still issues its
// layer and content, because the renderer does not cull by opacity. Opacity on a single shape also
// arrives as a group, hence the push and pop around one fill.
TEST(RenderSvg, WhatEachNodeIssues) {
    struct Case {
        const char* body;
        std::vector<Op::Kind> ops;
    } cases[] = {
        {"<g style='mix-blend-mode:multiply'><rect width='1' height='1'/></g>", {Op::Push, Op::Fill, Op::Pop}},
        {"<g opacity='0'><rect width='1' height='1'/></g>", {Op::Push, Op::Fill, Op::Pop}},
        {"<rect width='1' height='1' visibility='hidden'/>", {}},
        {"<rect width='1' height='1' fill='none' stroke='red'/>", {Op::Stroke}},
        {"<rect width='1' height='1' stroke='red'/>", {Op::Fill, Op::Stroke}},
        {"<path d='M0 0' stroke='red'/>", {}},
        {"<g><g><g/></g></g>", {}},
        {"<rect width='1' height='1' opacity='0.5'/>", {Op::Push, Op::Fill, Op::Pop}},
        {"<text y='9' fill='url(#nothing)'>x</text>", {}},  // no paint, nothing to draw
        {"<text y='9' stroke='red'>x</text>", {Op::Fill, Op::Stroke}},  // a stroke sends it to the outlines
    };
    for (const Case& c : cases) {
        auto tree = tree_of(c.body);
        // Stops before the dereference below if a body does not parse.
        ASSERT_TRUE(tree) << c.body;
        EXPECT_EQ(draw(*tree).kinds(), c.ops) << c.body;
    }
}

// render_group_node looks at the front child of the clip path and nothing else, so the square that
// would cover the whole drawing has no effect.
TEST(RenderSvg, ClipPathTakesItsFirstPathOnly) {
    auto tree = tree_of("<clipPath id='c'><circle cx='5' cy='5' r='5'/><rect width='100' height='100'/></clipPath>"
                        "<g clip-path='url(#c)'><rect width='50' height='50'/></g>");
    RecordingSink sink = draw(*tree);
    ASSERT_EQ(sink.kinds(), (std::vector<Op::Kind>{Op::Push, Op::Fill, Op::Pop}));
    const auto& clip = std::get<sk::ScenePath>(sink.ops[0].shape);
    ASSERT_FALSE(clip.elements.empty());
    EXPECT_EQ(clip.elements[0].tag, sk::PathElementTag::MoveTo);
    // The circle's outline starts at its rightmost point, 5 + 5 = 10 at height 5, while the square
    // would start at (0, 0).
    EXPECT_EQ(clip.elements[0].points[0], (sk::ScenePoint{10, 5}));  // the circle's, not the square's
}

// The path has a fill and a stroke, and paint-order puts the stroke first, which sends
// render_path_node down its second branch.
TEST(RenderSvg, StrokeStylesAndPaintOrder) {
    auto tree = tree_of("<path d='M0 0 L10 0' stroke='red' stroke-linecap='square' stroke-linejoin='miter-clip' "
                        "stroke-dasharray='2 1' stroke-dashoffset='1' fill='blue' paint-order='stroke'/>");
    RecordingSink sink = draw(*tree);
    ASSERT_EQ(sink.kinds(), (std::vector<Op::Kind>{Op::Stroke, Op::Fill}));
    const sk::StrokeStyle& s = sink.ops[0].style;
    EXPECT_EQ(s.start_cap, sk::StrokeCap::Square);
    EXPECT_EQ(s.end_cap, sk::StrokeCap::Square);
    // The source asks for miter-clip, which svg_stroke_to_style maps to the plain miter.
    EXPECT_EQ(s.join, sk::StrokeJoin::Miter);
    EXPECT_EQ(s.dash_pattern, (std::vector<double>{2, 1}));
    EXPECT_EQ(s.dash_offset, 1);
}

// After Z the path goes on with a line and no move. The converter must insert a move to (0, 0), so
// five segments become six elements.
TEST(RenderSvg, PathAfterCloseStartsAtTheClosedSubpath) {
    auto tree = tree_of("<path d='M0 0 L10 0 L10 10 Z L20 20' stroke='black'/>");
    RecordingSink sink = draw(*tree);
    // No fill is given, so the default black fill comes first and the stroke second; both use the
    // same converted path.
    ASSERT_EQ(sink.ops.size(), 2u);
    const auto& path = std::get<sk::ScenePath>(sink.ops[0].shape);
    using T = sk::PathElementTag;
    std::vector<T> tags;
    for (const auto& e : path.elements) tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<T>{T::MoveTo, T::LineTo, T::LineTo, T::ClosePath, T::MoveTo, T::LineTo}));
    EXPECT_EQ(path.elements[4].points[0], (sk::ScenePoint{0, 0}));
    EXPECT_EQ(path.elements[5].points[0], (sk::ScenePoint{20, 20}));
}

// Four rectangles, one paint each: a solid colour, a concentric gradient, a gradient with its own
// focal point and a pattern. The recorded operations follow that order, and the indices below
// depend on it.
TEST(RenderSvg, PaintsAndAlpha) {
    auto tree = tree_of(
        "<pattern id='p' width='1' height='1'/>"
        "<radialGradient id='concentric' cx='0.5' cy='0.5' r='0.5'><stop offset='0'/><stop offset='1' stop-color='red' stop-opacity='0.5'/></radialGradient>"
        "<radialGradient id='focal' href='#concentric' fx='0.2' fy='0.3'/>"
        "<rect width='10' height='10' fill='red' fill-opacity='0.5'/>"
        "<rect x='20' width='10' height='10' fill='url(#concentric)' fill-opacity='0.5'/>"
        "<rect x='40' width='10' height='10' fill='url(#focal)'/>"
        "<g transform='translate(60 5)'><rect width='10' height='20' fill='url(#p)'/></g>");
    RecordingSink sink = draw(*tree, sk::SceneTransform::translate(100, 0));
    ASSERT_EQ(sink.ops.size(), 4u);
    // 0.5 x 255 + 0.5 is exactly 128, so truncating keeps 128.
    EXPECT_EQ(color_of(sink.ops[0]).a, 128.f / 255.f);

    const auto& concentric = std::get<sk::SceneGradient>(sink.ops[1].brush);
    const auto& c = std::get<sk::RadialGradient>(concentric.kind);
    // Without fx and fy the focal point falls on the centre, so both circles share it.
    EXPECT_EQ(c.start_center, c.end_center);
    EXPECT_EQ(c.end_center, (sk::ScenePoint{0.5, 0.5}));
    EXPECT_EQ(c.start_radius, 0);
    EXPECT_EQ(c.end_radius, 0.5f);
    EXPECT_EQ(concentric.stops[1].color.a, 64.f / 255.f);  // 0.5 x 0.5
    // The gradient is given in fractions of the shape's box, so its transform scales the unit
    // square by 10 and moves it to x = 20. The placement of 100 is absent here because it belongs
    // to the shape's transform.
    EXPECT_EQ(sink.ops[1].brush_transform, (sk::SceneTransform{10, 0, 0, 10, 20, 0}));

    // The focal point starts the gradient; the circle's centre ends it.
    const auto& f = std::get<sk::RadialGradient>(std::get<sk::SceneGradient>(sink.ops[2].brush).kind);
    // The parser's coordinates are floats, so the expected values need the f suffix: 0.2 as a
    // double differs from 0.2f widened to double. 0.5 is exact in both.
    EXPECT_EQ(f.start_center, (sk::ScenePoint{0.2f, 0.3f}));
    EXPECT_EQ(f.end_center, (sk::ScenePoint{0.5, 0.5}));

    // A pattern: the red box over the path's bounding box, placed where the path is.
    EXPECT_EQ(color_of(sink.ops[3]), (sk::SceneColor{1, 0, 0, 0.5f}));
    // The box starts at the origin because it is in the path's own space; the transform adds 100 +
    // 60 = 160 across and 5 down.
    EXPECT_EQ(std::get<sk::SceneRect>(sink.ops[3].shape), (sk::SceneRect{0, 0, 10, 20}));
    EXPECT_EQ(sink.ops[3].transform, (sk::SceneTransform{1, 0, 0, 1, 160, 5}));
}

// Encodes bytes for data URIs: three input bytes become four characters of six bits each. A last
// group of one or two bytes is padded, so the single byte 77 gives 19 and 16, which is "TQ==".
std::string base64(const std::vector<std::uint8_t>& in) {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // Bytes past the end count as zero, and the index is checked before each read.
        unsigned v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        // The third character needs a second input byte and the fourth a third one; otherwise '='
        // takes the place.
        out += i + 1 < in.size() ? A[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? A[v & 63] : '=';
    }
    return out;
}

// A real RGBA PNG of w x h pixels of one colour.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    // Each row: filter byte 0, then w RGBA pixels. Sized up front and filled by index.
    const std::size_t stride = 1 + 4 * std::size_t(w);
    // Filling with zeros already sets each row's filter byte, so the loops below write pixels
    // only.
    std::vector<std::uint8_t> raw(stride * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The 1 skips the filter byte. With w = 2 a row takes 9 bytes, so pixel (1, 1) starts
            // at 9 + 1 + 4 = 14.
            for (std::size_t c = 0; c < 4; ++c) raw[y * stride + 1 + 4 * std::size_t(x) + c] = rgba[c];
        }
    }
    return trovane_test::rgba_png(w, h, raw);
}

// A 10 by 10 document shown at 20 by 20 inside a moved group, holding a path and a raster, so that
// both kinds of node are checked under an inherited transform. The rectangle's x of 1 is part of
// its path data and does not show in the transform.
TEST(RenderSvg, NestedSvgKeepsItsPlacement) {
    const std::string raster = base64(png(2, 2, {0, 255, 0, 255}));
    const std::string inner = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                              "<rect x='1' width='2' height='2'/>"
                              "<image width='4' height='4' href='data:image/png;base64," + raster + "'/></svg>";
    std::vector<std::uint8_t> inner_bytes(inner.begin(), inner.end());
    auto tree = tree_of("<g transform='translate(30 40)'><image width='20' height='20' href='data:image/svg+xml;base64," +
                        base64(inner_bytes) + "'/></g>");
    RecordingSink sink = draw(*tree, sk::SceneTransform::translate(100, 0));
    ASSERT_EQ(sink.kinds(), (std::vector<Op::Kind>{Op::Fill, Op::Fill}));
    // Q · P · S: the outer group's translation and the 10 -> 20 scale reach both children.
    EXPECT_EQ(sink.ops[0].transform, (sk::SceneTransform{2, 0, 0, 2, 130, 40}));
    // A raster is filled in its own pixels, 2 by 2, not in the 4 by 4 units it is shown at; the
    // transform makes up the difference.
    EXPECT_EQ(std::get<sk::SceneRect>(sink.ops[1].shape), (sk::SceneRect{0, 0, 2, 2}));  // pixels
    EXPECT_EQ(sink.ops[1].transform, (sk::SceneTransform{4, 0, 0, 4, 130, 40}));      // 2 px -> 4 units -> 8
    const auto& brush = std::get<sk::SceneImageBrush>(sink.ops[1].brush);
    ASSERT_TRUE(brush.image.data);
    // Byte 1 is the green channel of the first pixel, which shows that the decoded bytes arrive in
    // RGBA order.
    EXPECT_EQ((*brush.image.data)[1], 255);
    EXPECT_EQ(brush.image.format, sk::ImageFormat::Rgba8);
}

TEST(RenderSvg, UndecodableRasterIsMarkedWhereItWouldBe) {
    std::vector<std::uint8_t> broken = png(3, 2, {1, 2, 3, 4});
    // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep the 3 by 2 size
    // readable while the pixels are lost.
    broken.resize(40);  // header intact, data gone
    auto tree = tree_of("<image x='5' y='6' width='30' height='20' href='data:image/png;base64," + base64(broken) + "'/>");
    RecordingSink sink = draw(*tree, sk::SceneTransform::translate(0, 100));
    ASSERT_EQ(sink.ops.size(), 1u);
    EXPECT_EQ(color_of(sink.ops[0]), (sk::SceneColor{1, 0, 0, 0.5f}));
    // The decoder gives no size here, so the box comes from the pixel size stored in the node.
    EXPECT_EQ(std::get<sk::SceneRect>(sink.ops[0].shape), (sk::SceneRect{0, 0, 3, 2}));
    // Showing 3 by 2 pixels at 30 by 20 is a scale of 10, and the placement adds 100 to y = 6.
    EXPECT_EQ(sink.ops[0].transform, (sk::SceneTransform{10, 0, 0, 10, 5, 106}));
}

// Plain solid text must become one glyph run, while an underline makes text_as_glyph_runs refuse
// it and sends the flattened outlines instead.
TEST(RenderSvg, TextAsGlyphRunsOrOutlines) {
    auto plain = tree_of("<text x='10' y='20' font-size='10' fill='blue'>Ab</text>");
    RecordingSink sink = draw(*plain, sk::SceneTransform{2, 0, 0, 2, 1, 0});
    ASSERT_EQ(sink.kinds(), (std::vector<Op::Kind>{Op::Glyphs}));
    // The scale is the length of the transform's first column, sqrt(2 x 2 + 0 x 0) = 2, so the
    // size becomes 10 x 2.
    EXPECT_EQ(sink.ops[0].font_size, 20);  // twice the font size under a scale of 2
    ASSERT_EQ(sink.ops[0].glyphs.size(), 2u);
    // Glyph positions are already in scene space: 2 x 10 + 1 = 21 across and 2 x 20 = 40 down.
    // That is why the run's own transform must be identity; otherwise the placement would count
    // twice.
    EXPECT_NEAR(sink.ops[0].glyphs[0].x, 21, 1e-3);
    EXPECT_NEAR(sink.ops[0].glyphs[0].y, 40, 1e-3);
    EXPECT_EQ(sink.ops[0].transform, sk::SceneTransform{});
    EXPECT_EQ(color_of(sink.ops[0]), (sk::SceneColor{0, 0, 1, 1}));

    auto underlined = tree_of("<text x='10' y='20' font-size='10' text-decoration='underline'>Ab</text>");
    RecordingSink outlines = draw(*underlined, sk::SceneTransform::translate(0, 50));
    for (const Op& op : outlines.ops) EXPECT_EQ(op.kind, Op::Fill);
    ASSERT_EQ(outlines.ops.size(), 2u);  // the glyphs' outlines and the underline bar
    EXPECT_EQ(outlines.ops[0].transform, sk::SceneTransform::translate(0, 50));
}

// Each draw has a fresh font cache, so stable ids can come only from the image node's memo and the
// font database. An id made per draw would leave up to a thousand entries in these sets.
TEST(RenderSvg, IdsStayFlatOverManyFrames) {
    const std::string raster = base64(png(2, 2, {9, 9, 9, 255}));
    auto tree = tree_of("<image width='4' height='4' href='data:image/png;base64," + raster + "'/>"
                        "<text y='20' font-size='10'>Same</text>");
    std::set<std::uint64_t> images, fonts;
    // Addresses are collected beside the ids, because an unchanged id alone would not show that
    // the bytes are still the same buffer.
    std::set<const void*> buffers;
    for (int frame = 0; frame < 1000; ++frame) {
        RecordingSink sink = draw(*tree);
        for (const Op& op : sink.ops) {
            if (const auto* b = std::get_if<sk::SceneImageBrush>(&op.brush); b && op.kind == Op::Fill)
                images.insert(b->image.id);
            if (op.kind == Op::Glyphs) {
                fonts.insert(op.font.data.id);
                buffers.insert(op.font.data.data.get());
            }
        }
    }
    // Exactly one also rules out zero, so the test cannot pass when the image or the text was not
    // drawn at all.
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(fonts.size(), 1u);
    EXPECT_EQ(buffers.size(), 1u);
    // Raster ids come from the one process-wide counter.
    EXPECT_LT(*images.begin(), geom::next_image_id());
}

}  // namespace
}  // namespace skelform_svg

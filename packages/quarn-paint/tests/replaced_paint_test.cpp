// Replaced content and form controls drawn from real documents (styled and laid out by the
// document's own pipeline) into a recording sink.
#include <quarn_paint/dom_painter.hpp>
#include <quarn_paint/form_controls.hpp>
#include <quarn_paint/recording_sink.hpp>

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/net.hpp>
#include <quarn_dom/resolve.hpp>
#include <skelform_sivotarn/custom_paint.hpp>
#include <svg_tree/resource.h>

#include <gtest/gtest.h>

#include <any>
#include <cmath>

namespace quarn_paint {
namespace {

using quarn_dom::NodeId;
using skelform_sivotarn::CustomPaint;
using skelform_sivotarn::SceneCircle;
using skelform_sivotarn::SceneCustomBrush;
using skelform_sivotarn::SceneImageBrush;

// Transforms come from f32 style values (a rotation's sine and cosine among them).
constexpr double EPS = 1e-4;

quarn_dom::Attribute attr(std::string_view name, std::string value) {
    return quarn_dom::Attribute{quarn_dom::QualName::html(name), std::move(value)};
}

// An 800 x 600 document without system fonts; `css` is its only user-agent sheet.
struct PaintDoc {
    // Owned here, so node ids and references taken from it are valid only while this PaintDoc
    // lives.
    std::unique_ptr<quarn_dom::BaseDocument> doc;
    NodeId body = 0;
    double scale;

    // Inside the body `scale` means the parameter, which has the same value as the member.
    explicit PaintDoc(const std::string& css, double scale = 1) : scale(scale) {
        quarn_dom::DocumentOptions o;
        o.font_context = text::SharedFontContext(text::FontContext{text::CollectionOptions{false}});
        // The viewport is given in device pixels: at scale 1.5 it is 1200 x 900, still 800 x 600
        // in CSS pixels.
        o.viewport = quarn_dom::ViewportInfo{std::uint32_t(800 * scale), std::uint32_t(600 * scale), float(scale), 1.0f, 0};
        // The display rules are needed because no other sheet supplies them. `css` comes after
        // them, so on equal specificity the test's rules win.
        o.user_agent_stylesheets = std::vector<std::string>{
            "html, body, div { display: block } body { margin: 0 } img, canvas, input { display: inline-block }" + css};
        doc = quarn_dom::BaseDocument::make(std::move(o));
        quarn_dom::DocumentMutator m(*doc);
        NodeId html = m.create_element(quarn_dom::QualName::html("html"), {});
        body = m.create_element(quarn_dom::QualName::html("body"), {});
        m.append_children(html, {body});
        // Node 0 is the document itself, the parent of the html element.
        m.append_children(0, {html});
    }
    // Elements pile up in the body over repeated calls. That does not disturb the tests, because
    // draw() paints a single element in a frame of its own.
    NodeId add(std::string_view name, std::vector<quarn_dom::Attribute> attrs) {
        quarn_dom::DocumentMutator m(*doc);
        NodeId id = m.create_element(quarn_dom::QualName::html(name), std::move(attrs));
        m.append_children(body, {id});
        return id;
    }
    // Puts the image straight into the element's data, so nothing is loaded. The node must be an
    // element, as its element data is dereferenced.
    void set_image(NodeId id, quarn_dom::ImageData image) {
        doc->node(id).element_data()->special_data = quarn_dom::ImageSlot{std::move(image)};
    }
    // Lays the document out and draws one step of one element at (0, 0).
    RecordingSink draw(NodeId id, void (DomPainter::*step)(const ElementFrame&, PaintSink&) const) {
        // Styles and layout must be up to date before the frame is read from them. Resolving on
        // each call also picks up elements and data added since the last draw.
        quarn_dom::resolve(*doc, 0);
        // Scale and size repeat the viewport's values; a different scale here would paint at
        // another size than the one laid out.
        DomPainter painter(*doc, scale, std::uint32_t(800 * scale), std::uint32_t(600 * scale), 0, 0);
        // The element is placed at (0, 0), so its position in the body does not enter the expected
        // transforms.
        const ElementFrame frame = painter.element_frame(doc->node(id), 0, 0);
        // Only the chosen step runs on this sink, so operation counts are not mixed with
        // backgrounds or borders.
        RecordingSink sink;
        (painter.*step)(frame, sink);
        return sink;
    }
};

// Makes w x h RGBA pixels with every byte 200. The fresh id lets a test tell which blob a brush
// refers to, and a size of 0 x 0 gives an empty buffer.
std::shared_ptr<const quarn_dom::ImageBlob> pixels(std::uint32_t w, std::uint32_t h) {
    auto blob = std::make_shared<quarn_dom::ImageBlob>();
    blob->id = quarn_dom::next_image_blob_id();
    // Widening w first makes the whole product size_t rather than 32-bit.
    blob->rgba.assign(std::size_t(w) * h * 4, 200);
    return blob;
}

std::shared_ptr<const quarn_dom::SvgImageData> svg_image(const std::string& text) {
    svg_tree::ParseResult parsed =
        svg_tree::parse_svg_resource({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    // ASSERT cannot be used here, since it returns without a value and this function has a result.
    EXPECT_TRUE(parsed.ok());
    auto data = std::make_shared<quarn_dom::SvgImageData>();
    data->tree = parsed.tree();
    return data;
}

// Compares field by field with a tolerance, because a rotated transform hardly ever matches
// exactly. `what` names the failing case.
void expect_transform(const SceneTransform& got, const SceneTransform& want, const std::string& what) {
    EXPECT_NEAR(got.a, want.a, EPS) << what;
    EXPECT_NEAR(got.b, want.b, EPS) << what;
    EXPECT_NEAR(got.c, want.c, EPS) << what;
    EXPECT_NEAR(got.d, want.d, EPS) << what;
    EXPECT_NEAR(got.e, want.e, EPS) << what;
    EXPECT_NEAR(got.f, want.f, EPS) << what;
}

TEST(ReplacedPaint, RasterImagesFollowObjectFitAndPosition) {
    struct Case {
        const char* style;
        std::uint32_t iw, ih;
        double scale;
        SceneTransform expected;  // image pixels to the scene
        // 0 is expected for pixelated rendering and 1 for the rest.
        std::uint8_t quality;
    };
    // The box is 200 x 100. Contain scales by min(200 / 100, 100 / 100) = 1 and centres the spare
    // 100 pixels, giving x = 50. Cover scales by 2, and the 100 pixels too many in height give y =
    // -50. In the last case the image starts at 7 + 50 = 57 across and 5 down, and the quarter
    // turn takes (57, 5) to (-5, 57).
    const std::vector<Case> cases = {
        {"object-fit: contain", 100, 100, 1, {1, 0, 0, 1, 50, 0}, 1},
        {"object-fit: cover", 100, 100, 1, {2, 0, 0, 2, 0, -50}, 1},
        {"object-fit: fill", 100, 100, 1, {2, 0, 0, 1, 0, 0}, 1},
        {"object-fit: none", 100, 100, 1, {1, 0, 0, 1, 50, 0}, 1},
        {"object-fit: scale-down", 100, 100, 1, {1, 0, 0, 1, 50, 0}, 1},
        {"object-fit: contain; object-position: 0 100%", 100, 100, 1, {1, 0, 0, 1, 0, 0}, 1},
        {"object-fit: none; object-position: 10px 20px", 100, 100, 1, {1, 0, 0, 1, 10, 20}, 1},
        {"object-fit: scale-down; width: 50px; height: 50px", 100, 100, 1, {0.5, 0, 0, 0.5, 0, 0}, 1},
        {"object-fit: contain; image-rendering: pixelated", 100, 100, 1, {1, 0, 0, 1, 50, 0}, 0},
        // Device pixels: offsets and sizes scale with the painter.
        {"object-fit: contain", 100, 100, 2, {2, 0, 0, 2, 100, 0}, 1},
        // The offset and size pass through the element transform's linear part.
        {"object-fit: contain; transform: scale(2); transform-origin: 0 0", 100, 100, 1, {2, 0, 0, 2, 100, 0}, 1},
        {"object-fit: contain; padding: 5px 0 0 7px; transform: rotate(90deg); transform-origin: 0 0", 100, 100, 1,
         {0, 1, -1, 0, -5, 57}, 1},
    };
    for (const Case& c : cases) {
        // The case's declarations come after the default size, so the scale-down case can replace
        // it with 50 x 50.
        PaintDoc d(std::string("img { width: 200px; height: 100px; ") + c.style + " }", c.scale);
        NodeId img = d.add("img", {});
        std::shared_ptr<const quarn_dom::ImageBlob> blob = pixels(c.iw, c.ih);
        d.set_image(img, quarn_dom::ImageData{quarn_dom::RasterImageData{c.iw, c.ih, blob}});
        RecordingSink sink = d.draw(img, &DomPainter::draw_image);
        // Fatal, as the single operation is indexed next.
        ASSERT_EQ(sink.ops.size(), 1u) << c.style;
        const RecordedOp& op = sink.ops[0];
        EXPECT_EQ(op.kind, OpKind::Fill);
        EXPECT_EQ(op.rule, FillRule::NonZero);
        // The filled shape is the image's own pixel rectangle, so the operation's transform does
        // all the placing and the brush needs none.
        EXPECT_FALSE(op.brush_transform);
        expect_transform(op.transform, c.expected, c.style);
        EXPECT_EQ(std::get<SceneRect>(op.shape), (SceneRect{0, 0, double(c.iw), double(c.ih)}));
        const auto& brush = std::get<SceneImageBrush>(*op.brush);
        EXPECT_EQ(brush.image.id, blob->id);
        // Compares addresses: the brush must point at the blob's own buffer, and equal bytes in a
        // copy would fail.
        EXPECT_EQ(brush.image.data.get(), &blob->rgba) << "pixels shared, not copied";
        EXPECT_EQ(brush.image.width, c.iw);
        EXPECT_EQ(brush.x_extend, 1);
        EXPECT_EQ(brush.y_extend, 1);
        EXPECT_EQ(brush.quality, c.quality) << c.style;
    }
}

TEST(ReplacedPaint, ImagesWithoutPixelsDrawNothing) {
    PaintDoc d("img { width: 20px; height: 20px }");
    NodeId none = d.add("img", {});
    NodeId empty = d.add("img", {});
    // Differs from the first image in that it has raster data, but with a size of 0 x 0.
    d.set_image(empty, quarn_dom::ImageData{quarn_dom::RasterImageData{0, 0, pixels(0, 0)}});
    // Both image steps run on both elements, so neither may trip over missing data or take the
    // other's kind.
    for (NodeId id : {none, empty}) {
        EXPECT_TRUE(d.draw(id, &DomPainter::draw_image).ops.empty());
        EXPECT_TRUE(d.draw(id, &DomPainter::draw_svg_image).ops.empty());
    }
}

TEST(ReplacedPaint, SvgImagesAreContainedAndPlacedLikeRasterImages) {
    // A 50 x 25 SVG whose rect covers it; the fill's transform is the placement.
    const auto image = svg_image(
        "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='25'><rect width='50' height='25' fill='red'/></svg>");
    struct Case {
        const char* style;
        SceneTransform expected;
    };
    // Contain gives min(100 / 50, 100 / 25) = 2, a 100 x 50 picture with 50 pixels spare below and
    // above, so y = 25. With the padding it starts at (4, 3 + 25) = (4, 28): doubled that is (8,
    // 56), and turned by 90 degrees (-28, 4).
    const std::vector<Case> cases = {
        // Cover would scale by 4; SVG images are contained whatever object-fit says.
        {"object-fit: cover", {2, 0, 0, 2, 0, 25}},
        {"object-fit: none; object-position: 0 0", {2, 0, 0, 2, 0, 0}},
        {"padding: 3px 0 0 4px; transform: scale(2); transform-origin: 0 0", {4, 0, 0, 4, 8, 56}},
        {"padding: 3px 0 0 4px; transform: rotate(90deg); transform-origin: 0 0", {0, 2, -2, 0, -28, 4}},
    };
    for (const Case& c : cases) {
        PaintDoc d(std::string("img { width: 100px; height: 100px; ") + c.style + " }");
        NodeId img = d.add("img", {});
        d.set_image(img, quarn_dom::ImageData{image});
        RecordingSink sink = d.draw(img, &DomPainter::draw_svg_image);
        // Counts fills only, so other operations around the fill are allowed. The count also
        // guarantees that the search below finds one.
        ASSERT_EQ(sink.count(OpKind::Fill), 1u) << c.style;
        const RecordedOp& fill = *std::find_if(sink.ops.begin(), sink.ops.end(),
                                               [](const RecordedOp& op) { return op.kind == OpKind::Fill; });
        expect_transform(fill.transform, c.expected, c.style);
        EXPECT_EQ(fill.solid(), (SceneColor{1, 0, 0, 1}));
        // The raster step must skip the same element, otherwise running both steps would paint it
        // twice.
        EXPECT_TRUE(d.draw(img, &DomPainter::draw_image).ops.empty()) << "not a raster image";
    }
}

TEST(ReplacedPaint, InlineSvgElementsDrawTheirParsedTree) {
    PaintDoc d("svg { display: inline-block }");
    NodeId svg = 0;
    {
        // The block ends the mutator's life before draw() resolves the document.
        quarn_dom::DocumentMutator m(*d.doc);
        NodeId circle = m.create_element(quarn_dom::QualName::html("circle"),
                                         {attr("cx", "5"), attr("cy", "5"), attr("r", "5"), attr("fill", "blue")});
        svg = m.create_element(quarn_dom::QualName::html("svg"), {attr("width", "10"), attr("height", "10")});
        m.append_children(svg, {circle});
        m.append_children(d.body, {svg});
    }
    // The same step serves inline svg elements and img elements with SVG data; no image is set
    // here.
    RecordingSink sink = d.draw(svg, &DomPainter::draw_svg_image);
    ASSERT_EQ(sink.count(OpKind::Fill), 1u);
    EXPECT_EQ(sink.ops[0].solid(), (SceneColor{0, 0, 1, 1}));
}

TEST(ReplacedPaint, CanvasesFillACustomPaintOverTheContentBox) {
    // Running with and without a transform shows that it changes only the placement, while the
    // canvas keeps its pixel size.
    for (const char* transform : {"none", "scale(2)"}) {
        PaintDoc d(std::string("canvas { width: 30.7px; height: 20px; padding: 4px 0 0 6px; transform-origin: 0 0; "
                               "transform: ") + transform + " }",
                   1.5);
        NodeId canvas = d.add("canvas", {});
        // The 7 is an arbitrary id that must come back as the paint's source_id.
        d.doc->node(canvas).element_data()->special_data = quarn_dom::CanvasSlot{7};
        RecordingSink sink = d.draw(canvas, &DomPainter::draw_canvas);
        ASSERT_EQ(sink.ops.size(), 1u);
        const RecordedOp& op = sink.ops[0];
        // At scale 1.5 the padding gives (6 x 1.5, 4 x 1.5) = (9, 6), and 30.7 x 1.5 = 46.05 is
        // cut to 46. With scale(2) the corner moves to (18, 12) but the rectangle stays 46 x 30.
        const double k = std::string(transform) == "none" ? 1 : 2;
        // Content box at (9, 6) device pixels, 46 x 30 whole pixels; the corner passes
        // through the element transform.
        expect_transform(op.transform, {k, 0, 0, k, 9 * k, 6 * k}, transform);
        EXPECT_EQ(std::get<SceneRect>(op.shape), (SceneRect{0, 0, 46, 30}));
        const auto& brush = std::get<SceneCustomBrush>(*op.brush);
        // Casting to a reference throws if the brush holds another type, so the test fails instead
        // of reading a wrong value.
        const auto& paint = std::any_cast<const CustomPaint&>(*brush.value);
        EXPECT_EQ(paint.source_id, 7u);
        EXPECT_EQ(paint.width, 46u);
        EXPECT_EQ(paint.height, 30u);
        EXPECT_EQ(paint.scale, 1.5);
    }
}

// ---- form controls

struct ControlDoc : PaintDoc {
    // Removing border and padding makes the content box exactly 20 x 20, on which the expected
    // coordinates rest. The text colour is set to blue because the controls take their accent from
    // it.
    ControlDoc()
        : PaintDoc("input { width: 20px; height: 20px; border: 0; padding: 0; margin: 0; color: rgb(0, 0, 255) }"
                   "input.wide { width: 100px }") {}
    // Adds a new input on each call, so one ControlDoc can draw several controls in turn.
    RecordingSink control(std::vector<quarn_dom::Attribute> attrs) {
        NodeId id = add("input", std::move(attrs));
        return draw(id, &DomPainter::draw_form_control);
    }
};

const SceneColor BLUE{0, 0, 1, 1}, WHITE{1, 1, 1, 1};

TEST(FormControlPaint, CheckboxesAndRadioButtons) {
    ControlDoc d;
    {
        SCOPED_TRACE("checked checkbox: unit 1, radius 2, check mark 2 px wide");
        RecordingSink s = d.control({attr("type", "checkbox"), attr("checked", "")});
        // The box is filled first and the mark stroked over it; the indexes below depend on that
        // order.
        ASSERT_EQ(s.ops.size(), 2u);
        const auto& box = std::get<SceneRoundedRect>(s.ops[0].shape);
        EXPECT_EQ(box.rect, (SceneRect{0, 0, 20, 20}));
        EXPECT_EQ(box.radii, (std::array<double, 4>{2, 2, 2, 2}));
        EXPECT_EQ(s.ops[0].solid(), BLUE);
        EXPECT_EQ(s.ops[1].kind, OpKind::Stroke);
        EXPECT_EQ(s.ops[1].solid(), WHITE);
        EXPECT_EQ(s.ops[1].stroke.width, 2);
        EXPECT_EQ(s.ops[1].stroke.miter_limit, 10);
        EXPECT_EQ(s.ops[1].stroke.end_cap, skelform_sivotarn::StrokeCap::Round);
        // The mark is one open line of three points, given in pixels of the 20 x 20 box.
        const auto& mark = std::get<ScenePath>(s.ops[1].shape).elements;
        ASSERT_EQ(mark.size(), 3u);
        EXPECT_EQ(mark[0].points[0], (ScenePoint{4, 10}));
        EXPECT_EQ(mark[1].points[0], (ScenePoint{8, 14}));
        EXPECT_EQ(mark[2].points[0], (ScenePoint{16, 3}));
    }
    {
        SCOPED_TRACE("unchecked checkbox: white box, 1 px outline in the accent colour");
        RecordingSink s = d.control({attr("type", "checkbox")});
        ASSERT_EQ(s.ops.size(), 2u);
        EXPECT_EQ(s.ops[0].solid(), WHITE);
        EXPECT_EQ(s.ops[1].solid(), BLUE);
        EXPECT_EQ(s.ops[1].stroke.width, 1);
        EXPECT_EQ(s.ops[1].stroke.miter_limit, 4);
    }
    // Lists radius and colour in paint order and checks the shared centre on the way. It throws if
    // a sink holds anything but circles, so it suits radio buttons only.
    const auto circles = [](const RecordingSink& s) {
        std::vector<std::pair<double, SceneColor>> out;
        for (const RecordedOp& op : s.ops) {
            const auto& c = std::get<SceneCircle>(op.shape);
            EXPECT_EQ(c.center, (ScenePoint{10, 10}));
            out.emplace_back(c.radius, *op.solid());
        }
        return out;
    };
    using Circles = std::vector<std::pair<double, SceneColor>>;
    // Written as divisions so that the floats can equal the painter's exactly.
    const SceneColor GREY{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1};
    // Painted from large to small: the white disc leaves a ring 8 - 6 = 2 wide, and the dot of
    // radius 4 lies on top. Without `checked` the dot is missing and the ring is grey.
    EXPECT_EQ(circles(d.control({attr("type", "radio"), attr("checked", "")})),
              (Circles{{8, BLUE}, {6, WHITE}, {4, BLUE}}));
    EXPECT_EQ(circles(d.control({attr("type", "radio")})), (Circles{{8, GREY}, {6, WHITE}}));
    // Disabled replaces the accent in both the ring and the dot; the white disc stays.
    EXPECT_EQ(circles(d.control({attr("type", "radio"), attr("checked", ""), attr("disabled", "")})),
              (Circles{{8, DISABLED_CONTROL_COLOR}, {6, WHITE}, {4, DISABLED_CONTROL_COLOR}}));
}

TEST(FormControlPaint, RangeSliders) {
    struct Case {
        const char* name;
        std::vector<quarn_dom::Attribute> attrs;
        double thumb_x, fill_right;
    };
    // The thumb sits at (value - min) / (max - min) of the 100 pixel width: (60 - 20) / (100 - 20)
    // = 0.5 gives 50. A value past the maximum stops at the edge, and equal limits give 0 where
    // the formula would divide by zero. A maximum that is no finite number falls back to 100.
    const std::vector<Case> cases = {
        {"value 150 of 0..100: thumb at the right edge", {attr("value", "150")}, 100, 100},
        {"value 25", {attr("value", "25")}, 25, 25},
        {"min equal to max: thumb at the left edge", {attr("value", "5"), attr("min", "5"), attr("max", "5")}, 0, 0},
        {"max 'abc' uses 100", {attr("value", "50"), attr("max", "abc")}, 50, 50},
        {"min '+20', max '1e2'", {attr("value", "60"), attr("min", "+20"), attr("max", "1e2")}, 50, 50},
        {"max 'inf' uses 100", {attr("value", "50"), attr("max", "inf")}, 50, 50},
    };
    for (const Case& c : cases) {
        ControlDoc d;
        // Copied because the case is const and two more attributes are added.
        std::vector<quarn_dom::Attribute> attrs = c.attrs;
        attrs.push_back(attr("type", "range"));
        // The class selects the 100 pixel width, so a position in pixels reads as a percentage.
        attrs.push_back(attr("class", "wide"));
        RecordingSink s = d.control(std::move(attrs));
        // Track, filled part and thumb, in that order.
        ASSERT_EQ(s.ops.size(), 3u) << c.name;
        // Track over the whole width, 4.8 px thick (0.24 x 20) around the middle.
        const auto& track = std::get<SceneRoundedRect>(s.ops[0].shape);
        // Half the thickness on either side of the middle: 10 - 2.4 and 10 + 2.4. The corner
        // radius is the same 2.4, which makes the ends round.
        EXPECT_NEAR(track.rect.y0, 7.6, EPS);
        EXPECT_NEAR(track.rect.y1, 12.4, EPS);
        EXPECT_EQ(track.rect.x1, 100);
        EXPECT_NEAR(track.radii[0], 2.4, EPS);
        // The filled part ends under the centre of the thumb, so both follow the same value.
        EXPECT_EQ(std::get<SceneRoundedRect>(s.ops[1].shape).rect.x1, c.fill_right) << c.name;
        EXPECT_EQ(s.ops[1].solid(), BLUE);
        const auto& thumb = std::get<SceneCircle>(s.ops[2].shape);
        EXPECT_EQ(thumb.center, (ScenePoint{c.thumb_x, 10})) << c.name;
        EXPECT_NEAR(thumb.radius, 6.8, EPS);
        EXPECT_EQ(s.ops[2].solid(), WHITE);
    }
    ControlDoc d;
    // Without the wide class this slider is 20 x 20; only its colours are checked.
    RecordingSink s = d.control({attr("type", "range"), attr("disabled", "")});
    ASSERT_EQ(s.ops.size(), 3u);
    EXPECT_EQ(s.ops[0].solid(), (SceneColor{210.0f / 255.0f, 210.0f / 255.0f, 210.0f / 255.0f, 120.0f / 255.0f}));
    EXPECT_EQ(s.ops[1].solid(), DISABLED_CONTROL_COLOR);
    EXPECT_EQ(s.ops[2].solid(), (SceneColor{235.0f / 255.0f, 235.0f / 255.0f, 235.0f / 255.0f, 1}));
}

TEST(FormControlPaint, OtherInputsAndTypesDrawNothing) {
    ControlDoc d;
    const std::vector<std::vector<quarn_dom::Attribute>> cases = {
        {attr("type", "Radio"), attr("checked", "")},
        {attr("type", "CHECKBOX")},
        {attr("type", "text")},
        {},
    };
    // Each list is copied into control(), so the cases can stay const.
    for (const auto& attrs : cases) EXPECT_TRUE(d.control(attrs).ops.empty());
    // A checkbox's data on an element that is not an input draws nothing either.
    NodeId div = d.add("div", {attr("type", "checkbox")});
    // Set by hand so that the painter has checkbox data to find; it must still look at the
    // element's name.
    d.doc->node(div).element_data()->special_data = quarn_dom::CheckboxSlot{true};
    EXPECT_TRUE(d.draw(div, &DomPainter::draw_form_control).ops.empty());
}

}  // namespace
}  // namespace quarn_paint

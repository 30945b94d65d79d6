// The box-model overlay and the date/time popups over real laid-out documents.

#include <quarn_paint/debug_overlay.hpp>
#include <quarn_paint/recording_sink.hpp>

#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace quarn_paint;
using quarn_dom::NodeId;
using ss::SceneColor;
using ss::SceneRect;
using ss::SceneTransform;

// The fills and strokes of a scene: shape bounds under the transform, colour, stroke width.
struct Op {
    std::string kind;
    SceneRect bounds;  // device pixels
    // Stays at zero for plain rectangles.
    std::array<double, 4> radii{};
    SceneColor color;
    // Stays 0 for fills.
    double width = 0;
    ss::StrokeStyle style;
};

// A sink that keeps fills and strokes and ignores the rest, so op counts and indexes in these
// tests refer to those two kinds only.
struct RecordingScene {
    std::vector<Op> ops;

    // Uses only the scale and translation parts of the transform, so the result holds as long as
    // nothing is rotated or skewed.
    static SceneRect place(const SceneTransform& t, const SceneRect& r) {
        return {t.a * r.x0 + t.e, t.d * r.y0 + t.f, t.a * r.x1 + t.e, t.d * r.y1 + t.f};
    }
    // A shape that is neither a rectangle nor a rounded one keeps default bounds, and a brush that
    // is not a plain colour keeps the default colour. Radii and stroke width are stored as passed
    // in, without the transform.
    void record(std::string kind, const SceneTransform& t, const ss::SceneBrush& brush, const ss::SceneShape& shape,
                const ss::StrokeStyle* style) {
        Op op;
        op.kind = std::move(kind);
        // The view holds a pointer to the shape, and get_if adds another, hence the double
        // dereference.
        if (const auto* r = std::get_if<const SceneRect*>(&shape.view())) op.bounds = place(t, **r);
        if (const auto* r = std::get_if<const ss::SceneRoundedRect*>(&shape.view())) {
            op.bounds = place(t, (*r)->rect);
            op.radii = (*r)->radii;
        }
        if (const auto* c = std::get_if<SceneColor>(&brush)) op.color = *c;
        if (style) {
            op.style = *style;
            op.width = style->width;
        }
        ops.push_back(std::move(op));
    }
    void fill(ss::FillRule rule, const SceneTransform& t, const ss::SceneBrush& b,
              const std::optional<SceneTransform>& bt, const ss::SceneShape& s) {
        // Checked on every fill that passes through, so each test using this sink also verifies
        // the fill rule and the absence of a brush transform.
        EXPECT_EQ(rule, ss::FillRule::NonZero);
        EXPECT_FALSE(bt.has_value());
        record("fill", t, b, s, nullptr);
    }
    void stroke(const ss::StrokeStyle& st, const SceneTransform& t, const ss::SceneBrush& b,
                const std::optional<SceneTransform>& bt, const ss::SceneShape& s) {
        EXPECT_FALSE(bt.has_value());
        record("stroke", t, b, s, &st);
    }
    // The remaining methods are empty but have to exist for the type to count as a sink.
    void draw_glyphs(const ss::SceneFont&, float, bool, std::span<const std::int16_t>, ss::FillRule,
                     const ss::SceneBrush&, float, const SceneTransform&, const std::optional<SceneTransform>&,
                     std::vector<ss::SceneGlyph>) {}
    void draw_box_shadow(const SceneTransform&, const SceneRect&, const SceneColor&, double, double) {}
    void push_layer(const ss::SceneBlendMode&, float, const SceneTransform&, const ss::SceneShape&) {}
    void push_clip_layer(const SceneTransform&, const ss::SceneShape&) {}
    void pop_layer() {}
};
// Reports a signature that no longer fits the sink concept here, at the type itself.
static_assert(ss::SceneSink<RecordingScene>);

// A file that cannot be opened gives an empty vector and no error, so a wrong font directory shows
// up only later.
std::vector<std::uint8_t> read_font(const char* name) {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A laid-out 800 x 600 document (Outfit 16px) from a stylesheet and the body's children.
struct Doc {
    std::unique_ptr<quarn_dom::BaseDocument> doc;
    NodeId body = 0;
    explicit Doc(const std::string& css, float scale = 1.0f) {
        text::FontContext fc{text::CollectionOptions{false}};
        fc.collection.register_fonts(text::Blob::from_vector(read_font("Outfit_400Regular.ttf")));
        quarn_dom::DocumentOptions o;
        o.font_context = text::SharedFontContext(std::move(fc));
        // The window is given in device pixels, so multiplying by the scale keeps the layout at
        // 800 x 600 CSS pixels.
        o.viewport = quarn_dom::ViewportInfo{std::uint32_t(800 * scale), std::uint32_t(600 * scale), scale, 1.0f, 0};
        doc = quarn_dom::BaseDocument::make(std::move(o));
        // The test's own rules come after the defaults, so they win at equal specificity. The zero
        // body margin lets expected positions start from the window's corner.
        doc->add_user_agent_stylesheet("html { font-family: Outfit; font-size: 16px } body { margin: 0 } " + css);
        quarn_dom::DocumentMutator m(*doc);
        const NodeId html = m.create_element(quarn_dom::QualName::html("html"), {});
        body = m.create_element(quarn_dom::QualName::html("body"), {});
        m.append_children(html, {body});
        // Node 0 is the document's root; the tree is put together first and attached last.
        m.append_children(0, {html});
    }
    // Adds the element without laying it out, so resolve() has to be called before painting.
    NodeId add(NodeId parent, std::string_view name, std::vector<std::pair<std::string, std::string>> attrs = {}) {
        quarn_dom::DocumentMutator m(*doc);
        std::vector<quarn_dom::Attribute> list;
        for (auto& [k, v] : attrs) list.push_back({quarn_dom::QualName::html(k), v});
        const NodeId id = m.create_element(quarn_dom::QualName::html(name), std::move(list));
        m.append_children(parent, {id});
        return id;
    }
    void resolve() { quarn_dom::resolve(*doc, 0.0); }
};

// The widths come in the order left, right, top, bottom, unlike the sides of a CSS box. The ring
// lies inside the given 100 x 50 rectangle: the right column starts at 10 + 100 - 2 = 108 and the
// bottom row at 20 + 50 - 4 = 66. Sides span what the corners leave, 50 - 3 - 4 = 43 high and 100
// - 1 - 2 = 97 wide, so no pixel is covered twice.
TEST(FillRing, EightRectanglesCornersFirstThenSidesThenTopAndBottom) {
    const auto rects = ring_rects(10, 20, 100, 50, RingWidths{1, 2, 3, 4});
    struct Expected {
        double x, y, w, h;
    };
    const Expected expected[8] = {
        {10, 20, 1, 3},  {10, 66, 1, 4},  {108, 20, 2, 3}, {108, 66, 2, 4},
        {10, 23, 1, 43}, {108, 23, 2, 43}, {11, 20, 97, 3}, {11, 66, 97, 4},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Each rectangle is sized at the origin and moved into place by its transform alone.
        EXPECT_EQ(rects[i].rect, (SceneRect{0, 0, expected[i].w, expected[i].h}));
        EXPECT_EQ(rects[i].place, SceneTransform::translate(expected[i].x, expected[i].y));
    }
}

// The shorthands list top, right, bottom, left, so the left border is 4 and the left margin 8.
// Every width differs from its neighbours, so two swapped sides would shift a rectangle.
TEST(DebugOverlay, BoxModelOfANestedScrolledNodeInDevicePixels) {
    Doc d("#outer { margin-left: 30px; margin-top: 40px; height: 100px; overflow: hidden } "
          "#inner { margin: 5px 6px 7px 8px; border: solid; border-width: 1px 2px 3px 4px; padding: 0; "
          "width: 50px; height: 20px }");
    const NodeId outer = d.add(d.body, "div", {{"id", "outer"}});
    const NodeId inner = d.add(outer, "div", {{"id", "inner"}});
    d.resolve();
    // Scroll offsets are set after layout, so they can only take effect when the overlay works out
    // the node's position: 10 up from the parent and 3 left from the viewport.
    d.doc->node(outer).scroll_y = 10;
    d.doc->viewport_scroll_x = 3;

    RecordingScene scene;
    paint_debug_overlay(scene, *d.doc, inner, 2.0, 100, 200);
    // One content rectangle and three rings of eight. Each ring has its eight even at zero width,
    // which keeps the indexes below fixed.
    ASSERT_EQ(scene.ops.size(), 25u);
    // Border box: x = 30 + 8 - 3 + 100, y = 40 + 5 - 10 + 200, times 2; 56 x 24 CSS px.
    const double bx = (30 + 8 - 3 + 100) * 2, by = (40 + 5 - 10 + 200) * 2;
    // Content box: inset by the border (no padding).
    EXPECT_EQ(scene.ops[0].bounds, (SceneRect{bx + 8, by + 2, bx + 8 + 100, by + 2 + 40}));
    EXPECT_EQ(scene.ops[0].color, DEBUG_CONTENT);
    // The padding ring is eight empty rectangles.
    for (std::size_t i = 1; i <= 8; ++i) {
        const SceneRect& r = scene.ops[i].bounds;
        EXPECT_TRUE(r.x0 == r.x1 || r.y0 == r.y1) << i;
        EXPECT_EQ(scene.ops[i].color, DEBUG_PADDING);
    }
    // Border ring: top-left corner first, bottom side last.
    EXPECT_EQ(scene.ops[9].bounds, (SceneRect{bx, by, bx + 8, by + 2}));
    // The bottom side lies between the corners: it starts after the left border of 4 * 2 = 8,
    // stops before the right one of 2 * 2 = 4, and is 3 * 2 = 6 high.
    EXPECT_EQ(scene.ops[16].bounds, (SceneRect{bx + 8, by + 48 - 6, bx + 112 - 4, by + 48}));
    EXPECT_EQ(scene.ops[16].color, DEBUG_BORDER);
    // Margin ring around the border box.
    EXPECT_EQ(scene.ops[17].bounds, (SceneRect{bx - 16, by - 10, bx, by}));
    // The margin lies outside the border box, so its bottom side spans the full 112 pixels and
    // adds 7 * 2 = 14 below.
    EXPECT_EQ(scene.ops[24].bounds, (SceneRect{bx, by + 48, bx + 112, by + 48 + 14}));
    EXPECT_EQ(scene.ops[24].color, DEBUG_MARGIN);
}

TEST(DebugOverlayDeathTest, ANodeThatIsNotLiveIsFatal) {
    Doc d("");
    d.resolve();
    RecordingScene scene;
    // The overlay is expected to stop the process for an unknown id, not to skip it quietly.
    EXPECT_DEATH(paint_debug_overlay(scene, *d.doc, 9999, 1.0, 0, 0), "invalid key");
}

// A date input, focused, with its popup open and a value.
struct PopupDoc : Doc {
    NodeId input = 0;
    NodeId top = 0;  // a positioned box with a high z-index over the popup's place
    PopupDoc(std::string type, std::string value, float scale = 1.0f)
        : Doc("input { display: block; margin: 0; width: 200px; height: 30px } "
              "#top { position: absolute; left: 0; top: 60px; width: 300px; height: 300px; z-index: 100; "
              "background: rgb(255, 0, 0) }",
              scale) {
        // Pushes the input down to 50, so it ends at 80 and a popup below it falls within the box
        // that covers 60 to 360.
        add(d_body(), "div", {{"style", "height: 50px"}});
        input = add(d_body(), "input", {{"type", type}, {"value", value}});
        top = add(d_body(), "div", {{"id", "top"}});
        resolve();
        // Box construction has made the input's date state and popup editors.
        doc->focus_node(input);
        // Resolved a second time so that styles and layout take the focus into account before
        // anything is painted.
        resolve();
    }
    NodeId d_body() const { return body; }
    // Dereferences the text input and its date state unchecked, so it is valid only for an input
    // type that has them and after the constructor's first layout.
    quarn_dom::DateTimeInputState& state() {
        return *doc->node(input).element_data()->special_data.text_input()->date_time;
    }
};

std::size_t count(const std::vector<PopupOp>& ops, PopupOp::Kind kind, const SceneColor& color) {
    std::size_t n = 0;
    // Adds the comparison as 0 or 1; colours have to match exactly.
    for (const PopupOp& op : ops) n += op.kind == kind && op.color == color;
    return n;
}

TEST(DatePopup, DrawsShadowBodyAndOutlineAtTheScaleAndTheShownMonthsDays) {
    PopupDoc p("date", "2024-02-10", 2.0f);
    // These two assertions guard the unchecked dereferences in state().
    ASSERT_NE(p.doc->node(p.input).element_data()->special_data.text_input(), nullptr);
    ASSERT_NE(p.doc->node(p.input).element_data()->special_data.text_input()->date_time, nullptr);
    EXPECT_TRUE(plan_date_popups(*p.doc, 2.0, 0, 0).empty()) << "a closed popup draws nothing";
    p.state().popup_open = true;

    RecordingScene scene;
    // The callback that would draw texts does nothing, so the first three ops are the popup's
    // frame whether or not it contains text.
    paint_date_popups(scene, *p.doc, 2.0, 0, 0, [](RecordingScene&, const text::Layout&, const SceneTransform&,
                                                  const SceneColor&) {});
    ASSERT_GE(scene.ops.size(), 3u);
    const Op &shadow = scene.ops[0], &body = scene.ops[1], &outline = scene.ops[2];
    EXPECT_EQ(shadow.color, popup_color::SHADOW);
    EXPECT_EQ(body.color, popup_color::BACKGROUND);
    EXPECT_EQ(shadow.bounds.y0, body.bounds.y0 + 16) << "8 CSS px lower";
    EXPECT_EQ(body.radii[0], 20);
    EXPECT_EQ(outline.kind, "stroke");
    EXPECT_EQ(outline.width, 2);
    EXPECT_EQ(outline.style.join, ss::StrokeJoin::Round);
    EXPECT_EQ(outline.style.start_cap, ss::StrokeCap::Round);
    EXPECT_EQ(outline.style.miter_limit, 4);
    // The popup hangs below the input, which starts 50 CSS px down.
    EXPECT_GE(body.bounds.y0, 2 * 50.0);

    const std::vector<PopupOp> ops = plan_date_popups(*p.doc, 2.0, 0, 0);
    // February 2024: one selected day filled, the other 28 outlined at 0.75 x scale.
    EXPECT_EQ(count(ops, PopupOp::Kind::Fill, popup_color::SELECTED_DAY), 1u);
    // 2024 is a leap year, so 29 days less the selected one are outlined.
    EXPECT_EQ(count(ops, PopupOp::Kind::Stroke, popup_color::DAY_OUTLINE), 28u);
    for (const PopupOp& op : ops) {
        if (op.color == popup_color::DAY_OUTLINE) {
            EXPECT_EQ(op.stroke_width, 1.5);
        }
    }
    // No hour or minute value boxes for a date-only input; the "Done" button last.
    EXPECT_EQ(count(ops, PopupOp::Kind::Fill, popup_color::VALUE_BOX), 0u);
    EXPECT_EQ(count(ops, PopupOp::Kind::Fill, popup_color::BUTTON), 3u);

    // Another month shown: no day is selected, even the one with the value's number.
    p.state().shown_month = 3;
    const std::vector<PopupOp> march = plan_date_popups(*p.doc, 2.0, 0, 0);
    EXPECT_EQ(count(march, PopupOp::Kind::Fill, popup_color::SELECTED_DAY), 0u);
    EXPECT_EQ(count(march, PopupOp::Kind::Stroke, popup_color::DAY_OUTLINE), 31u);

    // Without focus the popup is not drawn.
    p.doc->blur_focused();
    // The open flag is still set, so losing focus is enough to hide the popup.
    EXPECT_TRUE(plan_date_popups(*p.doc, 2.0, 0, 0).empty());
}

// The hour and the minute each have one value box and two steppers, so 2 boxes and 4 + 1 buttons.
// Their labels add up to 4 + 2 + 1 = 7 texts.
TEST(DatePopup, TimeOnlyPopupHasTheTimePartsAndNoCalendar) {
    PopupDoc p("time", "09:30");
    p.state().popup_open = true;
    const std::vector<PopupOp> ops = plan_date_popups(*p.doc, 1.0, 0, 0);
    EXPECT_EQ(count(ops, PopupOp::Kind::Stroke, popup_color::DAY_OUTLINE), 0u);
    EXPECT_EQ(count(ops, PopupOp::Kind::Fill, popup_color::SELECTED_DAY), 0u);
    EXPECT_EQ(count(ops, PopupOp::Kind::Fill, popup_color::VALUE_BOX), 2u);
    EXPECT_EQ(count(ops, PopupOp::Kind::Fill, popup_color::BUTTON), 5u) << "four steppers and Done";
    // Texts: the four stepper labels, the two values and Done, each centred in its box.
    std::size_t texts = 0;
    for (const PopupOp& op : ops) texts += op.kind == PopupOp::Kind::Text;
    EXPECT_EQ(texts, 7u);
    // A button's label comes after its fill, so the plan ends with the text of Done.
    EXPECT_EQ(ops.back().kind, PopupOp::Kind::Text);
    EXPECT_EQ(ops.back().editor->text(), "Done");
}

TEST(Overlays, DrawnAfterEveryElementOfTheDocument) {
    PopupDoc p("date", "2024-02-10");
    p.state().popup_open = true;
    // The box-model overlay needs both this flag and a hovered node.
    p.doc->debug_box_model = true;
    p.doc->hover_node = p.top;
    RecordingSink sink;
    DomPainter(*p.doc, 1.0, 800, 600, 0, 0).paint_scene(sink);
    // Finds the first op in a solid colour, or -1 for none. The result is signed so that a missing
    // op fails the assertions instead of turning into a huge index.
    const auto index_of = [&](const SceneColor& c) {
        for (std::size_t i = 0; i < sink.ops.size(); ++i) {
            if (sink.ops[i].solid() == c) return std::ptrdiff_t(i);
        }
        return std::ptrdiff_t(-1);
    };
    const std::ptrdiff_t red = index_of(SceneColor{1, 0, 0, 1}), shadow = index_of(popup_color::SHADOW);
    ASSERT_GE(red, 0);
    ASSERT_GE(shadow, 0);
    // Ops are painted in order, so a higher index means lying on top.
    EXPECT_GT(shadow, red) << "the popup lies above the z-index 100 box";
    // The popup's texts are drawn as glyph runs in the text colour.
    std::size_t glyph_runs = 0;
    // Starting at the shadow leaves out glyphs drawn earlier for the page itself.
    for (std::size_t i = std::size_t(shadow); i < sink.ops.size(); ++i) {
        glyph_runs += sink.ops[i].kind == OpKind::Glyphs;
    }
    // The month has 29 days, so at one run each the day numbers alone would not be enough; other
    // labels must be drawn as well.
    EXPECT_GT(glyph_runs, 30u);
    // The box-model overlay of the hovered box comes last: content, then 24 ring rectangles.
    ASSERT_GE(sink.ops.size(), 25u);
    // Counting 25 back from the end reaches the content rectangle only if nothing is drawn after
    // the overlay.
    EXPECT_EQ(sink.ops[sink.ops.size() - 25].solid(), DEBUG_CONTENT);
    EXPECT_EQ(sink.ops.back().solid(), DEBUG_MARGIN);
}

}  // namespace

// Text of real documents: decorations, selections across inline roots, list markers, text
// inputs with password dots, caret and placeholder.
#include "doc_fixture.hpp"

#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quarn_paint::testing {
namespace {

// These equal the CSS red and blue set in the style sheets below, so a test can tell by colour
// which op is text, decoration or caret.
constexpr SceneColor TEXT_RED{1, 0, 0, 1};
constexpr SceneColor TEXT_BLUE{0, 0, 1, 1};

// Reduces a recording to its op kinds in paint order, so one comparison checks both which ops were
// drawn and their sequence.
std::vector<OpKind> kinds(const RecordingSink& sink) {
    std::vector<OpKind> out;
    for (const RecordedOp& op : sink.ops) out.push_back(op.kind);
    return out;
}

// Each case paints one paragraph in a fresh document. An overline adds no stroke, so its expected
// list holds the glyphs alone.
TEST(Text, DecorationsFollowEachRunUnderlineFirst) {
    struct Case {
        const char* css;
        std::vector<OpKind> ops;
    };
    const Case cases[] = {
        {"text-decoration: underline line-through; text-decoration-color: blue",
         {OpKind::Glyphs, OpKind::Stroke, OpKind::Stroke}},
        {"text-decoration: overline", {OpKind::Glyphs}},
        {"text-decoration: none", {OpKind::Glyphs}},
    };
    for (const Case& c : cases) {
        PaintDoc d(std::string("p { color: red; ") + c.css + " }");
        d.add({d.el("p", {}, {d.txt("Hello")})});
        const RecordingSink sink = d.paint_content();
        EXPECT_EQ(kinds(sink), c.ops) << c.css;
        // Only the case with both lines has three ops. EXPECT_EQ does not stop the test, so this
        // also keeps the indexing below in range when the kinds differ.
        if (sink.ops.size() < 3) continue;
        EXPECT_EQ(sink.ops[0].solid(), TEXT_RED);
        EXPECT_EQ(sink.ops[1].solid(), TEXT_BLUE);
        const auto& under = std::get<skelform_sivotarn::SceneLine>(sink.ops[1].shape);
        const auto& through = std::get<skelform_sivotarn::SceneLine>(sink.ops[2].shape);
        // y grows downwards, so the underline has the larger value.
        EXPECT_GT(under.p0.y, through.p0.y) << "underline below the strike";
        EXPECT_GT(under.p1.x, under.p0.x);
        EXPECT_GT(sink.ops[1].stroke.width, 0);
        EXPECT_FALSE(sink.ops[0].glyphs.empty());
        EXPECT_TRUE(sink.ops[0].hint);
    }
}

TEST(Text, SelectionAcrossTwoRootsHighlightsEachUnderItsText) {
    PaintDoc d;
    const NodeId p1 = d.el("p", {}, {d.txt("first line")});
    const NodeId p2 = d.el("p", {}, {d.txt("second line")});
    d.add({p1, p2});
    quarn_dom::resolve(*d.doc, 0);
    // Endpoints are byte offsets into each root's text: 6 falls after "first ", and 3 after "sec",
    // so "line" and "sec" are highlighted.
    d->selection_anchor = quarn_dom::SelectionEndpoint{p1, std::nullopt, 6};
    d->selection_focus = quarn_dom::SelectionEndpoint{p2, std::nullopt, 3};
    const RecordingSink sink = d.paint_content();
    std::vector<std::size_t> highlights, glyphs;
    for (std::size_t i = 0; i < sink.ops.size(); ++i) {
        if (is_fill_of(sink.ops[i], SELECTION_HIGHLIGHT)) highlights.push_back(i);
        if (sink.ops[i].kind == OpKind::Glyphs) glyphs.push_back(i);
    }
    ASSERT_EQ(highlights.size(), 2u);
    ASSERT_EQ(glyphs.size(), 2u);
    // Each root paints its highlight and then its glyphs before the next root starts; the
    // highlights are not gathered into one pass.
    EXPECT_LT(highlights[0], glyphs[0]);
    EXPECT_LT(glyphs[0], highlights[1]);
    EXPECT_LT(highlights[1], glyphs[1]);
    // The rectangles are in their own root's coordinates, which is why the second starts at x 0
    // while its place on the page, one 20 px line down, is in the transform.
    const auto& a = std::get<SceneRect>(sink.ops[highlights[0]].shape);
    const auto& b = std::get<SceneRect>(sink.ops[highlights[1]].shape);
    EXPECT_GT(a.x0, 0) << "the first root from byte 6";
    EXPECT_DOUBLE_EQ(b.x0, 0) << "the second root from its start";
    EXPECT_DOUBLE_EQ(sink.ops[highlights[1]].transform.f, 20) << "second paragraph";
}

TEST(Text, BulletMarkersSitEightPixelsFurtherOut) {
    PaintDoc d("ul, ol { margin: 0; padding-left: 40px } ul { list-style-type: disc } ol { list-style-type: decimal }");
    const NodeId bullet = d.el("li", {}, {d.txt("a")});
    const NodeId number = d.el("li", {}, {d.txt("b")});
    d.add({d.el("ul", {}, {bullet}), d.el("ol", {}, {number})});
    const RecordingSink sink = d.paint_content();
    // Dividing by the layout's scale gives the width in the units of the expected positions. The
    // EXPECT does not end the lambda, so the data is tested again before it is dereferenced.
    auto marker_width = [&](NodeId li) {
        const auto& data = d.node(li).element_data()->list_item_data;
        EXPECT_TRUE(data && data->outside);
        return data && data->outside ? data->outside->width() / data->outside->scale() : 0.0f;
    };
    const double wb = marker_width(bullet), wn = marker_width(number);
    std::vector<double> xs;
    for (const RecordedOp& op : sink.ops)
        if (op.kind == OpKind::Glyphs) xs.push_back(op.transform.e);
    // text, then marker, of each item
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_DOUBLE_EQ(xs[0], 40);
    // Text starts at the 40 px padding and a marker ends at that edge, the disc 8 px before it: a
    // disc 6 px wide would start at 26, a number of that width at 34.
    EXPECT_NEAR(xs[1], 40 - 8 - wb, 1e-3);
    EXPECT_NEAR(xs[3], 40 - wn, 1e-3);
}

TEST(Text, ButtonLabelAndItsSelectionSitInTheMiddleOfTheButton) {
    // A 34 px content box (no user-agent sheet here: content-box sizing) inside 1 px borders,
    // and one 20 px line: the line starts 7 px below the content box's top, 8 below the border
    // box's.
    PaintDoc d("button { display: block; height: 34px; border: 1px solid; padding: 0 18px }");
    const NodeId button = d.el("button", {}, {d.txt("Update")});
    d.add({button});
    quarn_dom::resolve(*d.doc, 0);
    d->selection_anchor = quarn_dom::SelectionEndpoint{button, std::nullopt, 0};
    d->selection_focus = quarn_dom::SelectionEndpoint{button, std::nullopt, 3};
    const RecordingSink sink = d.paint_content();
    // Left empty until a matching op is seen, so a missing label or highlight fails at the ASSERTs
    // rather than comparing as 0.
    std::optional<double> glyphs_y, highlight_y;
    for (const RecordedOp& op : sink.ops) {
        if (op.kind == OpKind::Glyphs) glyphs_y = op.transform.f;
        if (is_fill_of(op, SELECTION_HIGHLIGHT)) highlight_y = op.transform.f;
    }
    ASSERT_TRUE(glyphs_y);
    ASSERT_TRUE(highlight_y);
    // (34 - 20) / 2 = 7, plus the 1 px border. The highlight must get the same shift as the label;
    // without it, it would sit at 1.
    EXPECT_DOUBLE_EQ(*glyphs_y, 8);
    EXPECT_DOUBLE_EQ(*highlight_y, 8);
}

// A document with a single input, resolved on construction and unfocused until one of the focus
// methods is called. The blue text colour is what the tests look for to find the caret.
struct InputDoc {
    PaintDoc d{"input { display: inline-block; width: 200px; height: 30px; color: blue }"};
    NodeId input = 0;
    InputDoc(std::vector<Attribute> attrs) {
        input = d.el("input", std::move(attrs));
        d.add({input});
        quarn_dom::resolve(*d.doc, 0);
    }
    quarn_dom::TextInputData& data() { return *d.node(input).element_data()->special_data.text_input(); }
    void focus_at(std::size_t byte) { focus_selecting(byte, byte); }
    // Focuses, resolves again, and only then sets the selection through the editor's driver.
    // Offsets are bytes of the value, and equal ones leave just a caret.
    void focus_selecting(std::size_t anchor, std::size_t focus) {
        d->focus_node(input);
        quarn_dom::resolve(*d.doc, 0);
        // The guard lives to the end of the function, so the font context stays locked while the
        // driver uses it.
        auto fonts = d->font_context.lock();
        data().editor.driver(*fonts, d->layout_context).select_byte_range(anchor, focus);
    }
    // Needs a layout with at least one line and one run. The reference points into the editor's
    // layout, so the tests copy the run before painting.
    const text::GlyphRun& run() { return data().editor.layout().lines()[0].runs[0]; }
};

TEST(TextInput, PasswordDotsAndCaretFollowTheCharacters) {
    // The literal is split because a hex escape takes in every hex digit after it, and "c" is one.
    InputDoc in({attr("type", "password"), attr("value", "a\xC3\xA9" "c")});
    in.focus_at(3);  // after the second character (é is two bytes)
    const text::GlyphRun run = in.run();
    // Dots are spaced by font size, not by the hidden glyphs' widths. At 20 px the advance is 11,
    // so the centres lie 5.5, 16.5 and 27.5 from the run's start, 6 above the baseline, with
    // radius 3.2.
    const double advance = 0.55 * run.font_size;
    const RecordingSink sink = in.d.paint();
    std::vector<skelform_sivotarn::SceneCircle> dots;
    std::optional<SceneRect> caret;
    for (const RecordedOp& op : sink.ops) {
        if (auto* c = std::get_if<skelform_sivotarn::SceneCircle>(&op.shape)) dots.push_back(*c);
        // The rectangle check keeps the dots, which are circles, from being taken for the caret.
        if (op.kind == OpKind::Fill && op.solid() == TEXT_BLUE && std::holds_alternative<SceneRect>(op.shape))
            caret = std::get<SceneRect>(op.shape);
    }
    ASSERT_EQ(dots.size(), 3u) << "one dot per character, not per byte";
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(dots[i].center.x, run.offset + (i + 0.5) * advance, 1e-4);
        EXPECT_NEAR(dots[i].center.y, run.baseline - 0.3 * run.font_size, 1e-4);
        EXPECT_NEAR(dots[i].radius, 0.16 * run.font_size, 1e-4);
    }
    ASSERT_TRUE(caret);
    // Byte 3 is two characters in, so the caret stands at two advances; counting bytes would put
    // it at three.
    EXPECT_NEAR(caret->x0, run.offset + 2 * advance, 1e-4);
    EXPECT_NEAR(caret->x1 - caret->x0, 1.5, 1e-4);
    EXPECT_EQ(sink.count(OpKind::Glyphs), 0u) << "the value's glyphs are not drawn";
}

TEST(TextInput, PasswordSelectionCoversTheDotsOfItsCharacters) {
    InputDoc in({attr("type", "password"), attr("value", "a\xC3\xA9" "cd")});
    // Bytes 1 to 4 map to characters 1 to 3 of the value, so the highlight runs from one advance
    // to three: 11 to 33 px at a 20 px font size.
    in.focus_selecting(1, 4);  // é and c
    const text::GlyphRun run = in.run();
    const double advance = 0.55 * run.font_size;
    const RecordingSink sink = in.d.paint();
    const auto highlights = fills_of(sink, SELECTION_HIGHLIGHT);
    ASSERT_EQ(highlights.size(), 1u);
    const auto& r = std::get<SceneRect>(highlights[0]->shape);
    EXPECT_NEAR(r.x0, run.offset + advance, 1e-4);
    EXPECT_NEAR(r.x1, run.offset + 3 * advance, 1e-4);
    EXPECT_GT(r.y1, r.y0);
    const std::size_t highlight = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, SELECTION_HIGHLIGHT); });
    const std::size_t dot = find_op(sink, [](const RecordedOp& op) {
        return std::holds_alternative<skelform_sivotarn::SceneCircle>(op.shape);
    });
    EXPECT_LT(highlight, dot) << "the highlight lies under the dots";
}

TEST(TextInput, EmptyFocusedInputShowsHalfAlphaPlaceholderAndOrdinaryCaret) {
    InputDoc in({attr("type", "password"), attr("placeholder", "Secret")});
    in.focus_at(0);
    const RecordingSink sink = in.d.paint();
    ASSERT_EQ(sink.count(OpKind::Glyphs), 1u);
    // npos marks an op not found. The ASSERT above ensures that glyphs gets an index before it is
    // used; caret has its own check below.
    std::size_t caret = std::string::npos, glyphs = std::string::npos;
    for (std::size_t i = 0; i < sink.ops.size(); ++i) {
        if (sink.ops[i].kind == OpKind::Glyphs) glyphs = i;
        if (is_fill_of(sink.ops[i], TEXT_BLUE)) caret = i;
    }
    // The placeholder takes the input's blue at half alpha and is drawn as real glyphs even in a
    // password field, while the caret keeps the full colour.
    EXPECT_EQ(sink.ops[glyphs].solid(), (SceneColor{0, 0, 1, 0.5f}));
    ASSERT_NE(caret, std::string::npos);
    EXPECT_LT(caret, glyphs) << "the caret lies under the text";
}

// The input is never focused here, so neither a fill in the text colour nor a highlight may
// appear, and a plain text value is drawn as one glyph op.
TEST(TextInput, UnfocusedInputDrawsItsValueWithoutCaret) {
    InputDoc in({attr("value", "Hello")});
    const RecordingSink sink = in.d.paint();
    EXPECT_EQ(sink.count(OpKind::Glyphs), 1u);
    EXPECT_TRUE(fills_of(sink, TEXT_BLUE).empty());
    EXPECT_TRUE(fills_of(sink, SELECTION_HIGHLIGHT).empty());
}

}  // namespace
}  // namespace quarn_paint::testing

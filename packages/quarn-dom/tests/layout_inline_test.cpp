// Layout of styled documents: blocks, anonymous blocks, flex items and inline text.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>

#include <gtest/gtest.h>

namespace quarn_dom::testing {
namespace {

// Checks block, flex, inline and button layout by comparing boxes and built text with numbers
// worked out by hand. A test builds nodes through LayoutDoc, adds them to the body and calls
// layout(). It then reads sizes and positions through box() and the built text through text_of().
// A later mutation shows up after another layout(). Lines are 20 px high in an 800 px wide body
// unless a rule says otherwise, and widths that depend on glyphs are bracketed or compared with
// each other.
const char* INLINE_CSS =
    ".fx { display: flex } .ib { display: inline-block; width: 30px; height: 10px }"
    ".w100 { width: 100px } .up { text-transform: uppercase } .box { width: 100px; height: 50px }"
    ".h10 { height: 10px } .sq { width: 10px; height: 10px } .indent { width: 300px; text-indent: 10% }"
    ".abs { position: absolute; left: 10px; top: 3px; margin-left: 2px; width: 5px; height: 5px }"
    ".ct { display: contents } .ct::before { content: \"never\" } .pre::before { content: \"[\" }"
    ".justify { text-align: justify } .left { text-align: left } .pad { padding: 5px; border: 2px solid }";

const plokk::Layout& box(LayoutDoc& d, NodeId id) { return d.node(id).final_layout; }
// Dereferences the inline layout data unchecked, so the node must be an inline root that has been
// through layout(). Anonymous blocks qualify too.
const text::Layout& text_of(LayoutDoc& d, NodeId id) {
    return d.node(id).element_data()->inline_layout_data->layout;
}

// The block div among the body's children forces each loose text into its own anonymous block. The
// heights stack as 20 + 10 + 20 = 50.
TEST(LayoutBlocks, AnonymousBlocksStackWithTheirBlockSiblings) {
    LayoutDoc d(INLINE_CSS);
    NodeId a = d.txt("first");
    NodeId div = d.el("div", "h10");
    d.add({a, div, d.txt("second")});
    d.layout();
    const auto kids = d.kids(d.body);
    ASSERT_EQ(kids.size(), 3u);
    // Each anonymous text block is one 20 px line; the div sits between them.
    EXPECT_EQ(box(d, kids[0]).location.y, 0);
    EXPECT_EQ(box(d, kids[0]).size.height, 20);
    EXPECT_EQ(box(d, kids[0]).size.width, 800);
    EXPECT_EQ(box(d, div).location.y, 20);
    EXPECT_EQ(box(d, kids[2]).location.y, 30);
    EXPECT_EQ(box(d, d.body).size.height, 50);
}

TEST(LayoutBlocks, FlexContainerPlacesWrappedTextAsAnItem) {
    LayoutDoc d(INLINE_CSS);
    NodeId sq = d.el("div", "sq");
    NodeId fx = d.el("div", "fx", {d.txt(" hello "), sq});
    d.add({fx});
    d.layout();
    const auto kids = d.kids(fx);
    ASSERT_EQ(kids.size(), 2u);
    const plokk::Layout& anon = box(d, kids[0]);
    // The wrapped text shrinks to its content instead of filling the 800 px row. The exact width
    // depends on the font, so it is bracketed.
    EXPECT_GT(anon.size.width, 20);
    EXPECT_LT(anon.size.width, 60);
    EXPECT_EQ(anon.size.height, 20);
    EXPECT_EQ(box(d, sq).location.x, anon.size.width);
    // Spaces at both ends of the wrapped text are dropped, so they add nothing to the item's
    // width.
    EXPECT_EQ(text_of(d, kids[0]).text(), "hello");
}

// A root whose children produce no text, here a comment or an empty span, must still take its size
// from its style and not collapse to zero.
TEST(LayoutBlocks, EmptyInlineRootKeepsItsStyledSize) {
    LayoutDoc d(INLINE_CSS);
    DocumentMutator m(*d);
    NodeId comment_only = d.el("div", "box", {m.create_comment_node()});
    NodeId hidden_only = d.el("div", "box", {d.el("span", "", {})});
    NodeId padded = d.el("div", "pad");
    d.add({comment_only, hidden_only, padded, d.el("div", "h10")});
    d.layout();
    for (NodeId id : {comment_only, hidden_only}) {
        EXPECT_TRUE(d.node(id).is_inline_root());
        EXPECT_EQ(box(d, id).size.width, 100);
        EXPECT_EQ(box(d, id).size.height, 50);
    }
    // Border and padding alone: 2 * (5 + 2) = 14. An empty root gets no 20 px line.
    EXPECT_EQ(box(d, padded).size.height, 14);
}

TEST(LayoutInline, ParagraphWrapsAtItsWidth) {
    LayoutDoc d(INLINE_CSS);
    NodeId p = d.el("div", "w100", {d.txt("alpha beta gamma delta epsilon zeta eta theta")});
    d.add({p});
    d.layout();
    const text::Layout& t = text_of(d, p);
    ASSERT_GE(t.lines().size(), 3u);
    for (const text::Line& line : t.lines()) EXPECT_LE(line.metrics.advance, 100.0f);
    // The exact line count is left to the font; the height must follow it at 20 px a line.
    EXPECT_EQ(box(d, p).size.height, 20.0f * float(t.lines().size()));
    EXPECT_EQ(box(d, p).size.width, 100);
}

TEST(LayoutInline, WhiteSpaceAndWordBreakReachTheLineBreaker) {
    // One 100 px wide root per case: its line count and its built text.
    struct Case {
        const char* style;
        const char* text;
        std::size_t lines;
        const char* built;
    };
    const Case cases[] = {
        {"", "alpha beta gamma delta", 2, "alpha beta gamma delta"},
        {"white-space: nowrap", "alpha beta gamma delta", 1, "alpha beta gamma delta"},
        {"white-space: pre", "alpha  beta gamma delta", 1, "alpha  beta gamma delta"},
        {"white-space: pre-wrap", "alpha  beta", 1, "alpha  beta"},
        {"white-space: normal", "alpha  beta", 1, "alpha beta"},
        // an unbreakable word wider than the box: kept whole unless break-word lets it break
        {"", "abcdefghijklmnopqrstuvwxyzabcdefghij", 1, "abcdefghijklmnopqrstuvwxyzabcdefghij"},
        {"word-break: break-word", "abcdefghijklmnopqrstuvwxyzabcdefghij", 3, "abcdefghijklmnopqrstuvwxyzabcdefghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " / " + c.text);
        // The case's style goes inside the .t rule, so an empty style tests the defaults.
        LayoutDoc d(std::string(INLINE_CSS) + " .t { width: 100px; " + c.style + " }");
        NodeId p = d.el("div", "t", {d.txt(c.text)});
        d.add({p});
        d.layout();
        const text::Layout& t = text_of(d, p);
        // Soft wraps add no newline to the built text; they show up in lines() alone.
        EXPECT_EQ(t.text(), c.built);
        EXPECT_EQ(t.lines().size(), c.lines);
    }
}

TEST(LayoutInline, LineHeightNormalIsSixFifthsOfTheFontSize) {
    // 20 px Outfit with line-height: normal: 24 px lines (and the root's 20 px line height
    // of the fixture no longer applies)
    LayoutDoc d(std::string(INLINE_CSS) + " .n { font-size: 20px; line-height: normal; width: 100px }");
    NodeId p = d.el("div", "n", {d.txt("alpha beta gamma delta")});
    d.add({p});
    d.layout();
    const text::Layout& t = text_of(d, p);
    ASSERT_GE(t.lines().size(), 2u);
    // 20 px * 6 / 5 = 24 px.
    for (const text::Line& line : t.lines()) EXPECT_FLOAT_EQ(line.metrics.line_height, 24.0f);
    EXPECT_EQ(box(d, p).size.height, 24.0f * float(t.lines().size()));
}

TEST(LayoutInline, LineBreakAndTransform) {
    LayoutDoc d(INLINE_CSS);
    // Spaces on both sides of the br are dropped, while the one between "two" and the span is
    // kept. Uppercasing turns "ß" into "SS", so the built text has one letter more than its
    // source.
    NodeId p = d.el("p", "", {d.txt("one  "), d.el("br"), d.txt("  two "), d.el("span", "up", {d.txt("straße")})});
    d.add({p});
    d.layout();
    const text::Layout& t = text_of(d, p);
    EXPECT_EQ(t.text(), "one\ntwo STRASSE");
    EXPECT_EQ(t.lines().size(), 2u);
    EXPECT_EQ(box(d, p).size.height, 40);
}

TEST(LayoutInline, WalkSkipsHiddenInputsAndUnwrapsContents) {
    LayoutDoc d(INLINE_CSS);
    NodeId hidden = d.el("input");
    DocumentMutator(*d).set_attribute(hidden, q("type"), "hidden");
    NodeId span = d.el("span", "pre", {d.txt("b")});
    // The pieces join as "a " + "c " + "[" + "b" + " d". The hidden input gives nothing. The
    // display: contents span gives its children but not its own ::before, while the inner span's
    // ::before does count.
    NodeId p = d.el("p", "", {d.txt("a "), hidden, d.el("span", "ct", {d.txt("c "), span}), d.txt(" d")});
    d.add({p});
    d.layout();
    EXPECT_EQ(text_of(d, p).text(), "a c [b d");
    // Text and plain spans flow inside the root's own text, so p has no layout children.
    EXPECT_TRUE(d.kids(p).empty());
    EXPECT_TRUE(text_of(d, p).inline_boxes().empty());
    EXPECT_EQ(d.node(*d.node(span).before_pseudo).layout_parent, span);
}

TEST(LayoutInline, TextIndentIsAShareOfTheSettledWidth) {
    LayoutDoc d(INLINE_CSS);
    NodeId p = d.el("div", "indent", {d.txt("word "), d.el("br"), d.txt("word")});
    d.add({p});
    d.layout();
    const auto lines = text_of(d, p).lines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_FALSE(lines[0].runs.empty());
    ASSERT_FALSE(lines[1].runs.empty());
    // 10% of the 300 px width is 30 px, applied to the first line and not to the one after the br.
    // Both lines hold the same word, so the indent is the whole difference between their offsets.
    EXPECT_NEAR(lines[0].runs[0].offset - lines[1].runs[0].offset, 30.0f, 0.01f);
}

TEST(LayoutInline, JustifyThenLeftLeavesNothingBehind) {
    LayoutDoc d(INLINE_CSS);
    NodeId p = d.el("div", "w100 justify", {d.txt("alpha beta gamma delta epsilon zeta eta theta")});
    d.add({p});
    d.layout();
    // Kept as a plain float, because the next layout() rebuilds the text it was read from.
    const float justified_first = text_of(d, p).lines()[0].runs.back().offset;
    DocumentMutator(*d).set_attribute(p, q("class"), "w100 left");
    d.layout();
    const auto lines = text_of(d, p).lines();
    // Stretched spaces left over from the justified pass would push the last run right or fill the
    // line to 100 px. The tolerance allows equal offsets.
    EXPECT_LT(lines[0].runs.back().offset, justified_first + 0.01f);
    EXPECT_LT(lines[0].metrics.advance, 100.0f);
}

TEST(LayoutInline, AtomicInlineBoxSitsInTheLine) {
    // The expected values are the same at both scales, so final boxes are in CSS pixels and not in
    // device pixels.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        LayoutDoc d(INLINE_CSS, scale);
        NodeId ib = d.el("span", "ib");
        NodeId p = d.el("p", "", {d.txt("ab "), ib, d.txt(" cd")});
        d.add({p});
        d.layout();
        EXPECT_EQ(d.kids(p), std::vector<NodeId>{ib});
        EXPECT_EQ(box(d, ib).size.width, 30);
        EXPECT_EQ(box(d, ib).size.height, 10);
        // The box starts after "ab ", whose width depends on the font, hence a range.
        EXPECT_GT(box(d, ib).location.x, 10);
        EXPECT_LT(box(d, ib).location.x, 40);
        // A 10 px box fits in the 20 px line without making it taller.
        EXPECT_EQ(box(d, p).size.height, 20);
    }
}

TEST(LayoutInline, AbsoluteBoxTakesNoSpaceInTheLine) {
    LayoutDoc d(INLINE_CSS);
    NodeId abs = d.el("span", "abs");
    NodeId p = d.el("div", "pad", {d.txt("ab"), abs, d.txt("cd")});
    NodeId plain = d.el("div", "", {d.txt("abcd")});
    d.add({p, plain});
    d.layout();
    EXPECT_EQ(d.kids(p), std::vector<NodeId>{abs});
    // Placed from the root's border edge by its insets and margin.
    EXPECT_EQ(box(d, abs).location.x, 12);
    EXPECT_EQ(box(d, abs).location.y, 3);
    EXPECT_EQ(box(d, abs).size.width, 5);
    EXPECT_EQ(text_of(d, p).lines().size(), 1u);
    // The text on both sides of the absolute box joins up exactly as in the plain "abcd".
    EXPECT_FLOAT_EQ(text_of(d, p).lines()[0].metrics.advance, text_of(d, plain).lines()[0].metrics.advance);
}

// Buttons: 1 px borders, 12 px text on 16 px lines, display block so they sit at the page's top.
const char* BUTTON_CSS =
    "button { display: block; font-family: Outfit; font-size: 12px; line-height: 16px; margin: 0;"
    " border: 1px solid; padding: 0 18px }"
    ".fixed { height: 34px } .uneven { height: 40px; padding: 10px 6px 2px } .short { height: 10px }"
    ".wrap { width: 70px; height: 60px; padding: 0 4px } .flexed { display: flex; height: 34px }"
    ".tall { height: 34px } .ib { display: inline-block; width: 30px; height: 10px }";

// Button heights include their borders: "fixed" leaves 34 - 2 = 32 px, and a 16 px line starts at
// (32 - 16) / 2 = 8, or 9 with the top border. For "uneven" the origin also counts the 10 px top
// padding: 1 + 10 + 5 = 16. "short" would come out at (8 - 16) / 2 = -4 and is held at 0. The div
// shows that other elements are not centred.
TEST(LayoutButtons, ContentSitsInTheMiddleOfATallerButton) {
    struct Case {
        const char* tag;
        const char* cls;
        const char* text;
        float top;     // of the first line in the content box
        float origin;  // the same from the border box's top
    };
    const Case cases[] = {
        {"button", "fixed", "Update", 8, 9},               // (32 - 16) / 2
        {"button", "uneven", "Padded", 5, 16},             // (40 - 12 - 2 - 16) / 2
        {"button", "wrap", "two words here", 13, 14},      // two lines in 58 px
        {"button", "", "Run", 0, 1},                       // as tall as its text
        {"button", "short", "Short", 0, 1},                // taller than its box: from the top, overflowing below
        {"div", "tall", "Not a button", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + "." + c.cls);
        LayoutDoc d(BUTTON_CSS);
        const NodeId b = d.el(c.tag, c.cls, {d.txt(c.text)});
        d.add({b});
        d.layout();
        ASSERT_TRUE(d.node(b).is_inline_root());
        EXPECT_FLOAT_EQ(d.node(b).element_data()->inline_layout_data->content_top, c.top);
        EXPECT_FLOAT_EQ(d.node(b).inline_content_origin().y, c.origin);
    }
}

TEST(LayoutButtons, HitTestingAndCaretFindTheTextWhereItIsDrawn) {
    LayoutDoc d(BUTTON_CSS);
    const NodeId b = d.el("button", "fixed", {d.txt("Update")});
    d.add({b});
    d.layout();
    const plokk::Layout& l = box(d, b);
    // The body has no margins, so the button's location serves as a page position. Its middle
    // falls inside the word.
    const float x = l.location.x + l.size.width / 2;
    // The line covers 9..25 in the 34 px box; above it is the button's own padding space.
    const auto above = d->hit_test_point(x, l.location.y + 4);
    ASSERT_TRUE(above);
    EXPECT_FALSE(above->is_text);
    EXPECT_EQ(above->node, b);
    const auto on_text = d->hit_test_point(x, l.location.y + 21);
    ASSERT_TRUE(on_text);
    EXPECT_TRUE(on_text->is_text);
    EXPECT_EQ(on_text->node, b);
    // 21 - 9 = 12: the distance from the top of the line and not from the button.
    EXPECT_NEAR(on_text->y, 12, 0.01) << "in the text layout's own space";
    const auto at = d->text_offset_at(x, l.location.y + 21);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->first, b);
    // Strictly between 0 and 6, the length of "Update", so the caret lands inside the word and not
    // at an end.
    EXPECT_GT(at->second, 0u);
    EXPECT_LT(at->second, 6u);
}

TEST(LayoutButtons, InlineAndBlockChildrenMoveDownWithTheContent) {
    // .low must come after .boxed: both set a height with equal specificity, and the later rule
    // wins.
    LayoutDoc d(BUTTON_CSS + std::string(".boxed { height: 48px } .boxed > div { padding: 2px }"
                                         ".low { height: 10px }"));
    const NodeId ib = d.el("span", "ib");
    const NodeId with_box = d.el("button", "fixed", {d.txt("Run "), ib});
    const NodeId child = d.el("div", "", {d.txt("block child")});
    const NodeId boxed = d.el("button", "boxed", {child});
    const NodeId low_child = d.el("div", "", {d.txt("block child")});
    const NodeId low = d.el("button", "boxed low", {low_child});
    const NodeId flex_child = d.el("div", "", {d.txt("item")});
    const NodeId flexed = d.el("button", "flexed", {flex_child});
    d.add({with_box, boxed, low, flexed});
    d.layout();
    // The inline box rides on the centred line (9..25), its bottom on the baseline or above.
    EXPECT_GE(box(d, ib).location.y, 9);
    EXPECT_LE(box(d, ib).location.y + 10, 25);
    // A 20 px block in a 46 px content box; none in a box too short; a flex button's items stay
    // where the flex layout puts them.
    EXPECT_FLOAT_EQ(box(d, child).location.y, 14);
    // Only 8 px are left inside the borders, less than the 20 px block, so it stays at the 1 px
    // border.
    EXPECT_FLOAT_EQ(box(d, low_child).location.y, 1);
    EXPECT_FLOAT_EQ(box(d, flex_child).location.y, 1);
}

}  // namespace
}  // namespace quarn_dom::testing

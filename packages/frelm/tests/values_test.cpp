// Computed values per property group, shorthand expansion, calc() and transforms.
#include "test_dom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace frelm;
using namespace frelm_test;

namespace {

/// Styles a <p> inside a <div> with the given declarations (and the div's).
ComputedStyle style_of(const std::string& decls, const std::string& parent_decls = "", Device device = Styler::default_device()) {
    Styler styler(device);
    // Both declaration lists are pasted into the sheet as plain text. An unclosed parenthesis
    // therefore swallows the closing brace, and one in the parent's list would take the p rule
    // with it.
    styler.add_sheet("div {" + parent_decls + "} p {" + decls + "}");
    TestElement root("div");
    TestElement& p = root.add("p");
    // The styler and both elements are destroyed on return, yet callers go on to read the result,
    // so the style must not depend on them.
    return styler.primary(p);
}

LengthPercentage px(float v) { return LengthPercentage::px(v); }
// Percentages are held as fractions: 50% is written pct(0.5f).
LengthPercentage pct(float f) { return LengthPercentage::percent(f); }

// One case of a table: the declarations given to the p element, and the checks on what they
// compute to.
struct Row {
    const char* css;
    std::function<void(const ComputedValues&)> check;
};

// Styles each row separately under the same parent declarations. The trace names the row's CSS
// when a check fails. A failed ASSERT inside a check leaves only that lambda, so the following
// rows still run.
void run(const std::vector<Row>& rows, const std::string& parent = "") {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.css);
        // The temporary style lives until the end of this statement, which covers the whole check.
        r.check(*style_of(r.css, parent));
    }
}

TEST(ComputedValues, DisplayAndPosition) {
    run({
        {"display: inline-block", [](auto& s) { EXPECT_EQ(s.display, (Display{DisplayOutside::Inline, DisplayInside::FlowRoot, false})); }},
        {"display: list-item", [](auto& s) { EXPECT_TRUE(s.display.list_item); EXPECT_EQ(s.display.outside, DisplayOutside::Block); }},
        {"display: inline flex", [](auto& s) { EXPECT_EQ(s.display, (Display{DisplayOutside::Inline, DisplayInside::Flex, false})); }},
        {"display: contents", [](auto& s) { EXPECT_TRUE(s.display.is_contents()); }},
        {"display: table-row", [](auto& s) { EXPECT_EQ(s.display.inside, DisplayInside::TableRow); }},
        {"display: inline; float: left", [](auto& s) { EXPECT_EQ(s.display.outside, DisplayOutside::Block); }},
        {"display: inline; position: absolute; float: left", [](auto& s) {
             EXPECT_EQ(s.display, Display::block());
             // Absolute positioning switches the float off as well as turning the inline box into
             // a block.
             EXPECT_EQ(s.float_, Float::None);
         }},
        {"position: sticky; top: 5%; left: auto; z-index: -3; order: 2", [](auto& s) {
             EXPECT_EQ(s.position, Position::Sticky);
             // The percentage is stored as it is, because its basis is not known until layout.
             EXPECT_EQ(s.top, (LengthPercentageAuto{false, pct(0.05f)}));
             EXPECT_TRUE(s.left.is_auto);
             // auto is a flag beside the number, so z_index means something only when the flag is
             // off.
             EXPECT_FALSE(s.z_index_auto);
             EXPECT_EQ(s.z_index, -3);
             EXPECT_EQ(s.order, 2);
         }},
        {"inset: 1px 2px", [](auto& s) {
             // With two values the first goes to top and bottom and the second to right and left.
             EXPECT_EQ(s.top, LengthPercentageAuto::px(1));
             EXPECT_EQ(s.right, LengthPercentageAuto::px(2));
             EXPECT_EQ(s.bottom, LengthPercentageAuto::px(1));
             EXPECT_EQ(s.left, LengthPercentageAuto::px(2));
         }},
        {"overflow: hidden visible", [](auto& s) {
             EXPECT_EQ(s.overflow_x, Overflow::Hidden);
             EXPECT_EQ(s.overflow_y, Overflow::Auto);  // visible next to a scrolling axis
         }},
        {"overflow-x: clip; visibility: collapse; opacity: 150%", [](auto& s) {
             EXPECT_EQ(s.overflow_x, Overflow::Clip);
             // Unlike hidden, clip does not make its axis scroll, so visible on the other axis
             // stays as it is.
             EXPECT_EQ(s.overflow_y, Overflow::Visible);
             EXPECT_EQ(s.visibility, Visibility::Collapse);
             // 150% is 1.5, clamped to the upper end of the opacity range.
             EXPECT_FLOAT_EQ(s.opacity, 1);
         }},
    });
    // justify-items: legacy inherits a legacy keyword, otherwise computes to normal
    EXPECT_EQ(style_of("", "justify-items: legacy center")->justify_items,
              Alignment::of(AlignKeyword::Center, Alignment::LEGACY));
    EXPECT_EQ(style_of("", "justify-items: start")->justify_items, Alignment::of(AlignKeyword::Normal));
    // flex items are blockified
    auto item = style_of("display: inline", "display: flex");
    EXPECT_EQ(item->display, Display::block());
}

TEST(ComputedValues, BoxModel) {
    run({
        {"width: 50%; height: calc(100% - 20px); min-width: fit-content; max-width: none; max-height: 10em", [](auto& s) {
             EXPECT_EQ(s.width, Size::length(pct(0.5f)));
             // A percentage and a length cannot be merged until the basis is known, so the
             // expression is kept. With a basis of 200 it gives 200 - 20 = 180.
             ASSERT_EQ(s.height.lp.kind, LengthPercentage::Kind::Calc);
             EXPECT_FLOAT_EQ(s.height.lp.resolve(200), 180);
             EXPECT_EQ(s.min_width.kind, Size::Kind::FitContent);
             EXPECT_EQ(s.max_width.kind, Size::Kind::None);
             // 10em at the default font size of 16px.
             EXPECT_EQ(s.max_height, Size::length(px(160)));
         }},
        {"width: calc(20px); height: calc(10% + 10%); min-height: calc(2em * 2)", [](auto& s) {
             EXPECT_EQ(s.width, Size::length(px(20)));  // reduced to a plain length
             // Terms of one unit are added up at once, so 10% + 10% becomes a plain 20% with no
             // expression left.
             EXPECT_EQ(s.height, Size::length(pct(0.2f)));
             // 2em is 32px, doubled to 64px.
             EXPECT_EQ(s.min_height, Size::length(px(64)));
         }},
        {"width: min(50%, 100px); height: clamp(10px, 50%, 30px)", [](auto& s) {
             // With a basis of 100, min(50, 100) is 50; with 400, min(200, 100) is 100.
             EXPECT_FLOAT_EQ(s.width.lp.resolve(100), 50);
             EXPECT_FLOAT_EQ(s.width.lp.resolve(400), 100);
             // 50% of 10 is 5, raised to the lower bound of 10. In the next check 50% of 1000 is
             // 500, lowered to 30.
             EXPECT_FLOAT_EQ(s.height.lp.resolve(10), 10);
             EXPECT_FLOAT_EQ(s.height.lp.resolve(1000), 30);
         }},
        {"margin: 1px auto 3px; padding: 1px 2px 3px 4px; box-sizing: border-box", [](auto& s) {
             // Three values mean top, both sides, bottom; the left side takes the second value.
             EXPECT_EQ(s.margin_top, LengthPercentageAuto::px(1));
             EXPECT_TRUE(s.margin_right.is_auto);
             EXPECT_EQ(s.margin_bottom, LengthPercentageAuto::px(3));
             EXPECT_TRUE(s.margin_left.is_auto);
             EXPECT_EQ(s.padding_left, px(4));
             EXPECT_EQ(s.box_sizing, BoxSizing::BorderBox);
         }},
        {"aspect-ratio: 16 / 9", [](auto& s) {
             EXPECT_TRUE(s.aspect_ratio.has_ratio);
             EXPECT_FALSE(s.aspect_ratio.is_auto);
             EXPECT_FLOAT_EQ(s.aspect_ratio.width / s.aspect_ratio.height, 16.0f / 9.0f);
         }},
        {"aspect-ratio: auto 2", [](auto& s) { EXPECT_TRUE(s.aspect_ratio.is_auto && s.aspect_ratio.has_ratio); }},
        {"width: 1in; height: 72pt; min-width: 10vw; min-height: 10vmin", [](auto& s) {
             // An inch is 96px, and a point is 1/72 of an inch, so 72pt on the next line gives the
             // same length.
             EXPECT_EQ(s.width, Size::length(px(96)));
             EXPECT_EQ(s.height, Size::length(px(96)));
             // 10% of the 620px viewport width; the vmin check below uses the smaller side, 330px.
             EXPECT_EQ(s.min_width, Size::length(px(62)));
             EXPECT_EQ(s.min_height, Size::length(px(33)));
         }},
    });
}

TEST(ComputedValues, FlexAndAlignment) {
    // The shorthand fills in what is left out with values that differ from the longhands' initial
    // ones: "flex: 1" gives a basis of 0px, not auto, and "flex: 30px" gives a grow factor of 1,
    // not 0.
    run({
        {"flex: 1", [](auto& s) { EXPECT_EQ(s.flex_grow, 1); EXPECT_EQ(s.flex_shrink, 1); EXPECT_EQ(s.flex_basis, Size::length(px(0))); }},
        {"flex: none", [](auto& s) { EXPECT_EQ(s.flex_grow, 0); EXPECT_EQ(s.flex_shrink, 0); EXPECT_EQ(s.flex_basis.kind, Size::Kind::Auto); }},
        {"flex: auto", [](auto& s) { EXPECT_EQ(s.flex_grow, 1); EXPECT_EQ(s.flex_basis.kind, Size::Kind::Auto); }},
        {"flex: 2 3 10%", [](auto& s) { EXPECT_EQ(s.flex_grow, 2); EXPECT_EQ(s.flex_shrink, 3); EXPECT_EQ(s.flex_basis, Size::length(pct(0.1f))); }},
        {"flex: 30px", [](auto& s) { EXPECT_EQ(s.flex_grow, 1); EXPECT_EQ(s.flex_basis, Size::length(px(30))); }},
        {"flex-flow: column wrap-reverse; flex-basis: content", [](auto& s) {
             EXPECT_EQ(s.flex_direction, FlexDirection::Column);
             EXPECT_EQ(s.flex_wrap, FlexWrap::WrapReverse);
             EXPECT_EQ(s.flex_basis.kind, Size::Kind::Content);
         }},
        {"align-items: safe center; align-self: last baseline; justify-content: left; justify-items: legacy right", [](auto& s) {
             // The keyword and its modifier are separate parts of one value, so "safe center" is
             // not equal to plain center. The same holds for "legacy right" below.
             EXPECT_EQ(s.align_items, Alignment::of(AlignKeyword::Center, Alignment::SAFE));
             // "last baseline" is two words in CSS but a single keyword here.
             EXPECT_EQ(s.align_self, Alignment::of(AlignKeyword::LastBaseline));
             EXPECT_EQ(s.justify_content, Alignment::of(AlignKeyword::Left));
             EXPECT_EQ(s.justify_items, Alignment::of(AlignKeyword::Right, Alignment::LEGACY));
         }},
        {"place-items: end start; place-content: space-evenly", [](auto& s) {
             // place-* takes the align value first and the justify value second; place-content,
             // with one value, sets both.
             EXPECT_EQ(s.align_items, Alignment::of(AlignKeyword::End));
             EXPECT_EQ(s.justify_items, Alignment::of(AlignKeyword::Start));
             EXPECT_EQ(s.align_content, Alignment::of(AlignKeyword::SpaceEvenly));
             EXPECT_EQ(s.justify_content, Alignment::of(AlignKeyword::SpaceEvenly));
         }},
        {"gap: 10px 10%", [](auto& s) {
             EXPECT_FALSE(s.row_gap_normal);
             // gap lists the row gap first. Each axis also has its own flag for "normal", which a
             // length switches off.
             EXPECT_EQ(s.row_gap, px(10));
             EXPECT_EQ(s.column_gap, pct(0.1f));
         }},
        {"column-gap: normal", [](auto& s) { EXPECT_TRUE(s.column_gap_normal); }},
    });
}

TEST(ComputedValues, Grid) {
    run({
        {"grid-template-columns: [a] 100px [b c] 1fr [d]", [](auto& s) {
             const auto& t = s.grid_template_columns;
             ASSERT_EQ(t.kind, GridTemplate::Kind::TrackList);
             ASSERT_EQ(t.entries.size(), 2u);
             // A single size fills the minimum of the track as well, so it can be read there.
             EXPECT_EQ(t.entries[0].size.min.lp, px(100));
             EXPECT_EQ(t.entries[1].size.max.kind, TrackBreadth::Kind::Fr);
             // There is one set of names per grid line, and so one more than there are tracks: two
             // tracks have three lines. Index 1 is the line between the tracks, which carries both
             // b and c.
             ASSERT_EQ(t.line_names.size(), 3u);
             EXPECT_EQ(t.line_names[1], (LineNames{Atom("b"), Atom("c")}));
         }},
        {"grid-template-rows: repeat(auto-fill, minmax(100px, 1fr)) fit-content(40%)", [](auto& s) {
             const auto& t = s.grid_template_rows;
             // An auto-fill repeat stays one entry, since the number of repetitions depends on the
             // container's size. The list is therefore the repeat followed by the fit-content
             // track.
             ASSERT_EQ(t.entries.size(), 2u);
             ASSERT_TRUE(t.entries[0].is_repeat);
             EXPECT_EQ(t.entries[0].repeat.count, TrackRepeat::Count::AutoFill);
             EXPECT_EQ(t.entries[0].repeat.tracks[0].kind, TrackSize::Kind::Minmax);
             EXPECT_EQ(t.entries[1].size.kind, TrackSize::Kind::FitContent);
             EXPECT_EQ(t.entries[1].size.fit_content, pct(0.4f));
         }},
        {"grid-template-columns: repeat(100000, 10px)", [](auto& s) {
             // Repetition counts are capped: 100000 is lowered to 10000, which bounds the size of
             // the grid a sheet can ask for.
             EXPECT_EQ(s.grid_template_columns.entries[0].repeat.number, 10000u);
         }},
        {"grid-template-areas: 'a a b' 'c c b'", [](auto& s) {
             const auto& a = s.grid_template_areas;
             // Areas are listed in the order in which their names first appear: a, b, c.
             ASSERT_EQ(a.areas.size(), 3u);
             EXPECT_EQ(a.areas[0].name, Atom("a"));
             EXPECT_EQ(a.areas[0].column_end, 3u);
             EXPECT_EQ(a.areas[1].row_end, 3u);
         }},
        {"grid-template-areas: 'a b' 'b a'", [](auto& s) { EXPECT_TRUE(s.grid_template_areas.is_none); }},
        {"grid-row: 2 / span 3; grid-column: foo / span bar; grid-auto-flow: column dense", [](auto& s) {
             EXPECT_EQ(s.grid_row_start.line, 2);
             // For a span, the line field holds the count instead of a line number.
             EXPECT_TRUE(s.grid_row_end.span);
             EXPECT_EQ(s.grid_row_end.line, 3);
             EXPECT_EQ(s.grid_column_start.name, Atom("foo"));
             EXPECT_TRUE(s.grid_column_end.span);
             EXPECT_EQ(s.grid_column_end.name, Atom("bar"));
             EXPECT_TRUE(s.grid_auto_flow.column && s.grid_auto_flow.dense);
         }},
        {"grid-column: span 2 bar; grid-row-start: -1; grid-row-end: span foo", [](auto& s) {
             EXPECT_TRUE(s.grid_column_start.span);
             EXPECT_EQ(s.grid_column_start.name, Atom("bar"));
             EXPECT_EQ(s.grid_column_start.line, 2);
             // The end is auto when it is left out and the start is not a bare name. Compare
             // "grid-area: main" below, where the name is copied to the other edges.
             EXPECT_TRUE(s.grid_column_end.is_auto());
             EXPECT_EQ(s.grid_row_start.line, -1);
             // Zero stands for "no number given": "span foo" has a name but no count. An explicit
             // zero is invalid, as the next row shows.
             EXPECT_EQ(s.grid_row_end.line, 0);
             EXPECT_EQ(s.grid_row_end.name, Atom("foo"));
         }},
        {"grid-row-start: span 0; grid-column-start: 0", [](auto& s) {  // both invalid
             EXPECT_TRUE(s.grid_row_start.is_auto());
             EXPECT_TRUE(s.grid_column_start.is_auto());
         }},
        {"grid-area: main; grid-auto-rows: auto 50px", [](auto& s) {
             EXPECT_EQ(s.grid_row_start.name, Atom("main"));
             // A single name in grid-area fills all four edges; the first and the last are checked
             // here.
             EXPECT_EQ(s.grid_column_end.name, Atom("main"));
             ASSERT_EQ(s.grid_auto_rows.size(), 2u);
             EXPECT_EQ(s.grid_auto_rows[1].min.lp, px(50));
         }},
        {"grid: auto-flow dense 40px / repeat(3, 1fr)", [](auto& s) {
             // auto-flow before the slash means that rows are generated: the flow stays on rows,
             // 40px goes to grid-auto-rows and the row template is none. After the slash, as in
             // the next row, it switches the flow to columns.
             EXPECT_FALSE(s.grid_auto_flow.column);
             EXPECT_TRUE(s.grid_auto_flow.dense);
             EXPECT_EQ(s.grid_auto_rows[0].min.lp, px(40));
             EXPECT_TRUE(s.grid_template_columns.entries[0].is_repeat);
             EXPECT_EQ(s.grid_template_rows.kind, GridTemplate::Kind::None);
         }},
        {"grid: 100px / auto-flow", [](auto& s) {
             EXPECT_TRUE(s.grid_auto_flow.column);
             EXPECT_EQ(s.grid_template_rows.entries.size(), 1u);
         }},
        {"grid: 'a' 10px / 20px", [](auto& s) {
             // A string makes a row of areas, and the length after it sizes that row.
             EXPECT_EQ(s.grid_template_areas.areas.size(), 1u);
             EXPECT_FALSE(s.grid_auto_flow.column);
         }},
        {"grid-template: 'x y' 40px / 1fr 2fr", [](auto& s) {
             // One string is one row, while its two cells give two separate areas.
             EXPECT_EQ(s.grid_template_rows.entries.size(), 1u);
             EXPECT_EQ(s.grid_template_columns.entries.size(), 2u);
             EXPECT_EQ(s.grid_template_areas.areas.size(), 2u);
         }},
    });
}

TEST(ComputedValues, FontAndText) {
    // The parent's 20px and weight 700, set at the end of this table, are the basis for the
    // relative values: 0.1em is 2px and "bolder" starts from 700.
    run({
        {"font: italic bold 12px/1.5 'Outfit', sans-serif", [](auto& s) {
             EXPECT_TRUE(s.font_style.is_italic());
             EXPECT_FLOAT_EQ(s.font_weight.value(), 700);
             EXPECT_FLOAT_EQ(s.font_size, 12);
             // A unitless line height stays a factor, unlike the percentage further down, which is
             // computed to a length of 20px x 1.5 = 30.
             EXPECT_EQ(s.line_height, (LineHeight{LineHeight::Kind::Number, 1.5f}));
             ASSERT_EQ(s.font_family.size(), 2u);
             EXPECT_EQ(s.font_family[0].name, Atom("Outfit"));
             EXPECT_EQ(s.font_family[1].generic, GenericFamily::SansSerif);
         }},
        {"font-family: Open  Sans, monospace; font-size: larger", [](auto& s) {
             // An unquoted family name is joined from its words with single spaces, so the double
             // space in the source is lost.
             EXPECT_EQ(s.font_family[0].name, Atom("Open Sans"));
             EXPECT_FLOAT_EQ(s.font_size, 24);  // 20px parent x 1.2
         }},
        {"font-size: medium; font-family: monospace", [](auto& s) { EXPECT_FLOAT_EQ(s.font_size, 13); }},
        {"font-weight: bolder; font-style: oblique 15deg; font-stretch: condensed", [](auto& s) {
             EXPECT_FLOAT_EQ(s.font_weight.value(), 900);  // parent 700
             // The angle is stored in fixed point with 256 steps to a degree: 15 x 256 = 3840.
             EXPECT_EQ(s.font_style.raw, 3840);
             EXPECT_FLOAT_EQ(s.font_stretch.percent(), 75);
         }},
        {"line-height: 150%; letter-spacing: 0.1em; word-spacing: normal", [](auto& s) {
             EXPECT_EQ(s.line_height, (LineHeight{LineHeight::Kind::Length, 30}));
             EXPECT_EQ(s.letter_spacing, px(2));
             EXPECT_EQ(s.word_spacing, px(0));
         }},
        {"text-align: -webkit-center; white-space: pre-wrap; word-break: break-all; overflow-wrap: anywhere", [](auto& s) {
             // Kept apart from plain center, so the two keywords do not compare equal.
             EXPECT_EQ(s.text_align, TextAlign::LegacyCenter);
             EXPECT_EQ(s.white_space, WhiteSpace::PreWrap);
             EXPECT_EQ(s.word_break, WordBreak::BreakAll);
             EXPECT_EQ(s.overflow_wrap, OverflowWrap::Anywhere);
         }},
        {"text-decoration: underline dotted red 2px", [](auto& s) {
             EXPECT_EQ(s.text_decoration_line.bits, TextDecorationLine::UNDERLINE);
             EXPECT_EQ(s.text_decoration_style, LineStyle::Dotted);
             // The shorthand accepts its parts in any order; here the colour stands between the
             // style and the thickness.
             EXPECT_EQ(s.text_decoration_color.rgba, Rgba::opaque(255, 0, 0));
             EXPECT_EQ(s.text_decoration_thickness.lp, px(2));
         }},
        {"text-decoration: underline overline", [](auto& s) {
             EXPECT_EQ(s.text_decoration_line.bits, TextDecorationLine::UNDERLINE | TextDecorationLine::OVERLINE);
             // A shorthand resets the parts it does not mention, so the colour goes back to
             // currentcolor.
             EXPECT_EQ(s.text_decoration_color, Color::current_color());
         }},
        {"font-variation-settings: 'wght' 650, 'wdth' 80", [](auto& s) {
             ASSERT_EQ(s.font_variation_settings.size(), 2u);
             // The four letters of the tag packed into one number, first letter in the highest
             // byte: w is 0x77, g 0x67, h 0x68 and t 0x74.
             EXPECT_EQ(s.font_variation_settings[0].tag, 0x77676874u);
             EXPECT_FLOAT_EQ(s.font_variation_settings[1].value, 80);
         }},
        {"list-style: square inside; vertical-align: -2px", [](auto& s) {
             EXPECT_EQ(s.list_style_type, Atom("square"));
             EXPECT_EQ(s.list_style_position, ListStylePosition::Inside);
             // vertical-align accepts negative lengths, so the value is stored without clamping.
             EXPECT_EQ(s.vertical_align.lp, px(-2));
         }},
        {"list-style: none", [](auto& s) { EXPECT_EQ(s.list_style_type, Atom("none")); EXPECT_EQ(s.list_style_image.kind, Image::Kind::None); }},
    }, "font-size: 20px; font-weight: 700");
}

TEST(ComputedValues, WhiteSpaceSplitsIntoCollapseAndWrapAndBreakWordIsUsedAsAnywhere) {
    // Each white-space keyword stands for a pair: how spaces collapse and whether lines wrap. pre
    // and pre-wrap differ only in the second part, normal and pre-line only in the first.
    struct Case { const char* value; WhiteSpaceCollapse collapse; TextWrapMode wrap; } cases[] = {
        {"normal", WhiteSpaceCollapse::Collapse, TextWrapMode::Wrap},
        {"nowrap", WhiteSpaceCollapse::Collapse, TextWrapMode::Nowrap},
        {"pre", WhiteSpaceCollapse::Preserve, TextWrapMode::Nowrap},
        {"pre-wrap", WhiteSpaceCollapse::Preserve, TextWrapMode::Wrap},
        {"pre-line", WhiteSpaceCollapse::PreserveBreaks, TextWrapMode::Wrap},
        {"break-spaces", WhiteSpaceCollapse::BreakSpaces, TextWrapMode::Wrap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto s = style_of(std::string("white-space: ") + c.value);
        EXPECT_EQ(s->white_space_collapse(), c.collapse);
        EXPECT_EQ(s->text_wrap_mode(), c.wrap);
    }
    // inherited: a child of a nowrap parent does not wrap either
    EXPECT_EQ(style_of("", "white-space: nowrap")->text_wrap_mode(), TextWrapMode::Nowrap);

    auto bw = style_of("word-break: break-word; overflow-wrap: normal");
    EXPECT_EQ(bw->word_break, WordBreak::BreakWord);
    // The computed value keeps break-word, as the check above shows. Only the used values
    // translate it, into normal word breaking plus overflow-wrap: anywhere, which overrides the
    // declared normal.
    EXPECT_EQ(bw->used_word_break(), WordBreak::Normal);
    EXPECT_EQ(bw->used_overflow_wrap(), OverflowWrap::Anywhere);
    auto ka = style_of("word-break: keep-all; overflow-wrap: break-word");
    // Other keywords pass through to the used values unchanged, and overflow-wrap then keeps its
    // own setting.
    EXPECT_EQ(ka->used_word_break(), WordBreak::KeepAll);
    EXPECT_EQ(ka->used_overflow_wrap(), OverflowWrap::BreakWord);
}

TEST(ComputedValues, TableLayoutIsAKeywordThatDoesNotInherit) {
    EXPECT_EQ(style_of("table-layout: fixed")->table_layout, TableLayout::Fixed);
    EXPECT_EQ(style_of("table-layout: fixed; table-layout: auto")->table_layout, TableLayout::Auto);
    // A length is not a keyword of this property, so the second declaration is dropped and the
    // first one stands.
    EXPECT_EQ(style_of("table-layout: fixed; table-layout: 3px")->table_layout, TableLayout::Fixed);
    EXPECT_EQ(style_of("", "table-layout: fixed")->table_layout, TableLayout::Auto);
    // The parent's value arrives only when it is asked for with inherit; the line above shows the
    // initial value without it.
    EXPECT_EQ(style_of("table-layout: inherit", "table-layout: fixed")->table_layout, TableLayout::Fixed);
}

TEST(ComputedValues, ColoursAndBackgrounds) {
    // Channels are clamped to 0..255 and then rounded: rgba(300, -5, 100%, 0.25) becomes 255, 0,
    // 255 with alpha 63.75, stored as 64. An alpha of 50% is 127.5, stored as 128. Short hex
    // digits are doubled, so #abc is aa bb cc. At 25% lightness and full saturation, pure green
    // reaches half strength, again 128.
    run({
        {"color: #abc", [](auto& s) { EXPECT_EQ(s.color, Rgba::opaque(0xaa, 0xbb, 0xcc)); }},
        {"color: #11223380", [](auto& s) { EXPECT_EQ(s.color, (Rgba{0x11, 0x22, 0x33, 0x80})); }},
        {"color: rgb(10 20 30 / 50%)", [](auto& s) { EXPECT_EQ(s.color, (Rgba{10, 20, 30, 128})); }},
        {"color: rgba(300, -5, 100%, 0.25)", [](auto& s) { EXPECT_EQ(s.color, (Rgba{255, 0, 255, 64})); }},
        {"color: hsl(120deg 100% 25%)", [](auto& s) { EXPECT_EQ(s.color, Rgba::opaque(0, 128, 0)); }},
        {"color: RebeccaPurple", [](auto& s) { EXPECT_EQ(s.color, Rgba::opaque(0x66, 0x33, 0x99)); }},
        {"color: currentcolor", [](auto& s) { EXPECT_EQ(s.color, Rgba::opaque(1, 2, 3)); }},  // the parent's
        {"background: url(img/a.png) no-repeat right 10px top / 50% auto fixed content-box red", [](auto& s) {
             ASSERT_EQ(s.background.size(), 1u);
             const BackgroundLayer& l = s.background[0];
             EXPECT_EQ(l.image.kind, Image::Kind::Url);
             EXPECT_EQ(l.image.url, "https://example.test/css/img/a.png");
             EXPECT_EQ(l.repeat_x, BackgroundRepeatKeyword::NoRepeat);
             // "right 10px" means 100% - 10px, so a basis of 200 gives 190.
             EXPECT_FLOAT_EQ(l.position_x.resolve(200), 190);
             EXPECT_EQ(l.position_y, pct(0));
             EXPECT_EQ(l.size.width, (LengthPercentageAuto{false, pct(0.5f)}));
             EXPECT_TRUE(l.size.height.is_auto);
             EXPECT_EQ(l.attachment, BackgroundAttachment::Fixed);
             // One box keyword in the shorthand sets both the origin and the clip area.
             EXPECT_EQ(l.origin, BoxArea::ContentBox);
             EXPECT_EQ(l.clip, BoxArea::ContentBox);
             // The colour belongs to the element and not to the layer, so it is read from the
             // style itself.
             EXPECT_EQ(s.background_color.rgba, Rgba::opaque(255, 0, 0));
         }},
        {"background-image: linear-gradient(to top right, red, blue 40%), none; background-repeat: repeat-x", [](auto& s) {
             // The number of images decides the number of layers, and "none" counts as one of
             // them.
             ASSERT_EQ(s.background.size(), 2u);
             const Gradient& g = *s.background[0].image.gradient;
             EXPECT_EQ(g.direction, Gradient::Direction::Corner);
             // The corner is held as a sign per axis, with y growing downwards: right is +1 and
             // top is -1.
             EXPECT_EQ(g.side_x, 1);
             EXPECT_EQ(g.side_y, -1);
             EXPECT_EQ(g.stops[1].position, pct(0.4f));
             EXPECT_EQ(s.background[1].image.kind, Image::Kind::None);
             EXPECT_EQ(s.background[1].repeat_y, BackgroundRepeatKeyword::NoRepeat);  // the list repeats
         }},
        {"background-image: radial-gradient(circle 20px at 10% 20%, red, 30%, blue)", [](auto& s) {
             const Gradient& g = *s.background[0].image.gradient;
             EXPECT_EQ(g.kind, Gradient::Kind::Radial);
             EXPECT_EQ(g.shape, Gradient::RadialShape::Circle);
             EXPECT_EQ(g.radius_x, px(20));
             EXPECT_EQ(g.position_y, pct(0.2f));
             // The bare 30% between the colours is a hint, which takes up an entry of its own in
             // the list of stops.
             ASSERT_EQ(g.stops.size(), 3u);
             EXPECT_TRUE(g.stops[1].is_hint);
         }},
        {"background-image: repeating-conic-gradient(from 90deg, red 0deg 90deg, blue 0.5turn)", [](auto& s) {
             const Gradient& g = *s.background[0].image.gradient;
             EXPECT_TRUE(g.repeating);
             EXPECT_FLOAT_EQ(g.from_angle_deg, 90);
             // A colour with two positions becomes two stops, so red gives two and blue one.
             // Angles are stored as fractions of a turn: 90deg is 0.25 and 0.5turn is 0.5.
             ASSERT_EQ(g.stops.size(), 3u);
             EXPECT_EQ(g.stops[1].position, pct(0.25f));
             EXPECT_EQ(g.stops[2].position, pct(0.5f));
         }},
        {"caret-color: auto; object-fit: cover; object-position: right bottom; cursor: url(x.cur), text", [](auto& s) {
             EXPECT_TRUE(s.caret_color_auto);
             // While auto is set, the colour field holds currentcolor as a stand-by; a given
             // colour switches the flag off.
             EXPECT_EQ(s.caret_color, Color::current_color());
             EXPECT_EQ(s.object_fit, ObjectFit::Cover);
             EXPECT_EQ(s.object_position_x, pct(1));
             // The image before the comma has to parse, but the value read here is the closing
             // keyword.
             EXPECT_EQ(s.cursor, Cursor::Text);
         }},
        {"caret-color: red", [](auto& s) { EXPECT_FALSE(s.caret_color_auto); EXPECT_EQ(s.caret_color.rgba, Rgba::opaque(255, 0, 0)); }},
    }, "color: rgb(1,2,3)");
}

TEST(ComputedValues, BordersOutlinesShadows) {
    run({
        {"border: 2px dashed", [](auto& s) {
             for (const BorderSide* b : {&s.border_top, &s.border_right, &s.border_bottom, &s.border_left}) {
                 // Border widths are whole app units, 60 to a pixel, so 3px is stored as 180 in
                 // the next row.
                 EXPECT_EQ(b->width, 2 * APP_UNITS_PER_PX);
                 EXPECT_EQ(b->style, LineStyle::Dashed);
                 EXPECT_EQ(b->color, Color::current_color());
             }
         }},
        {"border-left: 3px none; border-top: thin solid", [](auto& s) {
             EXPECT_EQ(s.border_left.width, 180);
             // The declared width is kept even with style none; only the used width drops to zero.
             // Code that needs the space taken up must ask for the used width.
             EXPECT_FLOAT_EQ(s.border_left.used_width_px(), 0);
             EXPECT_FLOAT_EQ(s.border_top.used_width_px(), 1);
         }},
        {"border-width: 1.5px 0.5px; border-style: solid", [](auto& s) {
             // 1.5px is 90 units, lowered to 60, which is one whole pixel. The sides get 0.5px, or
             // 30 units, which would vanish if rounded down.
             EXPECT_EQ(s.border_top.width, 60);      // snapped down to whole device pixels
             EXPECT_EQ(s.border_right.width, 30);    // thinner than a device pixel: kept
         }},
        {"border-radius: 10px 20% / 5px", [](auto& s) {
             // The values before the slash are horizontal radii and the ones after it vertical.
             // Two values go to opposite corners: the first to top left and bottom right, the
             // second to the other pair.
             EXPECT_EQ(s.border_top_left_radius, (CornerRadius{px(10), px(5)}));
             EXPECT_EQ(s.border_top_right_radius, (CornerRadius{pct(0.2f), px(5)}));
             EXPECT_EQ(s.border_bottom_right_radius, (CornerRadius{px(10), px(5)}));
         }},
        {"outline: 2px auto blue; outline-offset: -1px", [](auto& s) {
             // 2px in app units, while outline-offset below is a float in pixels.
             EXPECT_EQ(s.outline_width, 120);
             EXPECT_EQ(s.outline_style, LineStyle::Auto);
             EXPECT_EQ(s.outline_color.rgba, Rgba::opaque(0, 0, 255));
             EXPECT_FLOAT_EQ(s.outline_offset, -1);
         }},
        {"box-shadow: inset 0 1px 2px rgba(0,0,0,.5), 3px 4px red", [](auto& s) {
             ASSERT_EQ(s.box_shadow.size(), 2u);
             EXPECT_TRUE(s.box_shadow[0].inset);
             // The lengths are read in the order x, y, blur; the second shadow gives only x and y.
             EXPECT_FLOAT_EQ(s.box_shadow[0].blur, 2);
             EXPECT_EQ(s.box_shadow[0].color.rgba, (Rgba{0, 0, 0, 128}));
             EXPECT_FLOAT_EQ(s.box_shadow[1].offset_x, 3);
             EXPECT_EQ(s.box_shadow[1].color.rgba, Rgba::opaque(255, 0, 0));
         }},
        {"border-collapse: collapse; border-spacing: 2px 4px", [](auto& s) {
             EXPECT_EQ(s.border_collapse, BorderCollapse::Collapse);
             // With two lengths the second is the vertical spacing.
             EXPECT_FLOAT_EQ(s.border_spacing_y, 4);
         }},
    });
}

TEST(ComputedValues, TransformsResolveToAMatrix) {
    auto s = style_of("transform: translate(50%, 10px) rotate(90deg) scale(2); transform-origin: 0 0");
    // The box size is the basis for percentages: 50% of the width 100 moves by 50px.
    Matrix4 m = resolve_transform(*s, 100, 40);
    // maps (1, 0) to translate(50, 10) + rotate90(scale2 (1,0)) = (50, 12)
    auto apply = [&](float x, float y) {
        // The matrix is stored by columns: entries 0 and 1 are where the x axis goes, 4 and 5 the
        // y axis, 12 and 13 the translation.
        return std::pair<float, float>{m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
    };
    // The list works from right to left on a point: scale takes (1, 0) to (2, 0), rotate to (0,
    // 2), and translate to (50, 12).
    auto [x, y] = apply(1, 0);
    EXPECT_NEAR(x, 50, 1e-4);
    EXPECT_NEAR(y, 12, 1e-4);
    EXPECT_TRUE(m.is_2d());
    // the default origin is the centre: rotate(180deg) maps (0, 0) to (100, 40)
    auto c = style_of("transform: rotate(180deg)");
    Matrix4 mc = resolve_transform(*c, 100, 40);
    // The point (0, 0) is turned about the centre (50, 20), so it lands on the opposite corner.
    // Its image is the translation part, entries 12 and 13.
    EXPECT_NEAR(mc.m[12], 100, 1e-3);
    EXPECT_NEAR(mc.m[13], 40, 1e-3);
    auto none = style_of("transform: none");
    EXPECT_EQ(resolve_transform(*none, 10, 10), Matrix4::identity());
    // individual properties apply before the list; a device-px box scales the lengths
    auto ind = style_of("translate: 10px 50%; scale: 2; transform-origin: 0 0; transform: translateX(5px)");
    Matrix4 mi = resolve_transform(*ind, 200, 80, 2);  // a 100 x 40 CSS px box at scale 2
    EXPECT_NEAR(mi.m[12], 20 + 2 * 10, 1e-4);  // translate 10px -> 20, then scale 2 of translateX(5px) -> 20
    // 50% of the 80 device-pixel height is 40. The percentage is not scaled again because the box
    // is already given in device pixels.
    EXPECT_NEAR(mi.m[13], 40, 1e-4);
    EXPECT_FLOAT_EQ(mi.m[0], 2);
    auto rot = style_of("rotate: z 90deg; transform-origin: 0 0");
    // An individual property counts as a transform even when the transform list is none.
    EXPECT_TRUE(has_transform(*rot));
    // Entry 1 is the sine of the angle, which is 1 at 90 degrees.
    EXPECT_NEAR(resolve_transform(*rot, 10, 10).m[1], 1, 1e-6);
    auto p = style_of("transform: perspective(100px) translateZ(10px) matrix(1, 0, 0, 1, 5, 6)");
    // The perspective and the z translation reach outside the 2D part of the matrix, although the
    // last function in the list is itself flat.
    EXPECT_FALSE(resolve_transform(*p, 10, 10).is_2d());
}

TEST(ComputedValues, CalcExpressions) {
    // The basis is what percentages refer to: 2 * (10px + 5%) of 100 is 2 * (10 + 5) = 30, and
    // max(10px, 10%) switches from 10 to 50 as the basis grows from 50 to 500. The basis is 0
    // where no percentage occurs.
    struct Case { const char* value; float basis; float expected; } cases[] = {
        {"calc(100% - 20px)", 200, 180},
        {"calc((100% - 10px) / 2)", 110, 50},
        {"calc(2 * (10px + 5%))", 100, 30},
        {"calc(1em + 1rem)", 0, 36},  // font-size 20px, root 16px
        {"max(10px, 10%)", 50, 10},
        {"max(10px, 10%)", 500, 50},
        {"calc(100%/3)", 300, 100},
        {"calc(-1 * 5px)", 0, -5},
        {"calc(10px - -5px)", 0, 15},
    };
    for (const auto& c : cases) {
        // margin-left may be negative, so the results come through without clamping, as the -5
        // case needs.
        auto s = style_of(std::string("font-size: 20px; margin-left: ") + c.value);
        ASSERT_FALSE(s->margin_left.is_auto) << c.value;
        EXPECT_NEAR(s->margin_left.lp.resolve(c.basis), c.expected, 1e-3) << c.value;
    }
    // Properties that may not go negative clamp calc() results: at once when the expression
    // reduces to a length or a percentage, when evaluated against a basis otherwise.
    struct Clamped { const char* decl; std::function<const LengthPercentage&(const ComputedValues&)> get; float basis; float expected; };
    // 10% - 50px is -30 for a basis of 200 and clamps to 0, but is 50 for a basis of 1000, so
    // clamping has to wait for the basis. 10px - 30px can be clamped at once. The lambdas state a
    // reference as their return type; without it they would return a copy, and the reference held
    // by the caller would dangle.
    const Clamped clamped[] = {
        {"width: calc(10% - 50px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.width.lp; }, 200, 0},
        {"width: calc(10% - 50px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.width.lp; }, 1000, 50},
        {"padding-left: calc(5% - 20px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.padding_left; }, 100, 0},
        {"padding-left: calc(10px - 30px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.padding_left; }, 0, 0},
        {"max-height: calc(20% - 30%)", [](const ComputedValues& s) -> const LengthPercentage& { return s.max_height.lp; }, 100, 0},
        {"row-gap: min(10px, 5% - 20px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.row_gap; }, 100, 0},
        // margins and text-indent may go negative
        {"margin-left: calc(5% - 20px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.margin_left.lp; }, 100, -15},
        {"text-indent: calc(10% - 20px)", [](const ComputedValues& s) -> const LengthPercentage& { return s.text_indent; }, 100, -10},
    };
    for (const auto& c : clamped) {
        auto s = style_of(c.decl);
        // s has to stay alive here, since get() returns a reference into it.
        EXPECT_NEAR(c.get(*s).resolve(c.basis), c.expected, 1e-4) << c.decl << " of " << c.basis;
    }
    // the range is part of the value: a clamped and an unclamped expression differ
    EXPECT_FALSE(style_of("width: calc(10% - 5px)")->width.lp == style_of("margin-left: calc(10% - 5px)")->margin_left.lp);
    // NaN passes through instead of becoming an end of the range, so callers cannot rely on the
    // result lying within it.
    EXPECT_TRUE(std::isnan(clamp_to_range(NAN, CalcRange::NonNegative)));
    EXPECT_EQ(clamp_to_range(0.5f, CalcRange::AtLeastOne), 1.0f);
    EXPECT_EQ(clamp_to_range(2.0f, CalcRange::ZeroToOne), 1.0f);
    EXPECT_EQ(clamp_to_range(-2.0f, CalcRange::All), -2.0f);
    // The cases in turn: a plus needs spaces around it, two lengths cannot be multiplied, a
    // divisor of zero is refused, a number cannot be added to a length, and the empty, unclosed
    // and two-argument forms are incomplete. The unclosed one also swallows the rule's closing
    // brace, which then stands inside the expression.
    for (const char* bad : {"calc(10px+5px)", "calc(10px * 5px)", "calc(5px / 0px)", "calc(10px + 2)", "calc()",
                            "calc(1px", "min()", "clamp(1px, 2px)"}) {
        // The valid 3px comes first, so it shows through when the second declaration is dropped.
        // An accepted bad value would replace it.
        auto s = style_of(std::string("margin-left: 3px; margin-left: ") + bad);
        EXPECT_EQ(s->margin_left, LengthPercentageAuto::px(3)) << bad;
    }
}

TEST(Shorthands, ExpandIntoLonghands) {
    // The order of the names is part of the expectation: border lists all the widths, then the
    // styles, then the colours, and grid-area lists both starts before the ends. A value with
    // var() cannot be split before substitution, yet it still claims all four margin longhands.
    struct Case { const char* property; const char* value; std::vector<std::string> longhands; } cases[] = {
        {"margin", "1px", {"margin-top", "margin-right", "margin-bottom", "margin-left"}},
        {"border", "1px solid red", {"border-top-width", "border-right-width", "border-bottom-width",
                                     "border-left-width", "border-top-style", "border-right-style",
                                     "border-bottom-style", "border-left-style", "border-top-color",
                                     "border-right-color", "border-bottom-color", "border-left-color"}},
        {"background", "red", {"background-color", "background-image", "background-position-x",
                               "background-position-y", "background-size", "background-repeat",
                               "background-attachment", "background-origin", "background-clip"}},
        {"flex", "1", {"flex-grow", "flex-shrink", "flex-basis"}},
        {"gap", "1px", {"row-gap", "column-gap"}},
        {"place-self", "center", {"align-self", "justify-self"}},
        {"overflow", "hidden", {"overflow-x", "overflow-y"}},
        {"outline", "red", {"outline-width", "outline-style", "outline-color"}},
        {"list-style", "none", {"list-style-type", "list-style-position", "list-style-image"}},
        {"font", "12px serif", {"font-family", "font-size", "font-weight", "font-style", "font-stretch", "line-height",
                                 "font-variation-settings"}},
        {"grid-area", "a", {"grid-row-start", "grid-column-start", "grid-row-end", "grid-column-end"}},
        {"transition", "opacity .15s linear", {"transition-property", "transition-duration",
                                               "transition-timing-function", "transition-delay"}},
        {"animation", "spin 1s infinite", {"animation-name", "animation-duration", "animation-timing-function",
                                           "animation-delay", "animation-iteration-count", "animation-direction",
                                           "animation-fill-mode", "animation-play-state"}},
        {"border-radius", "4px", {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                                  "border-bottom-left-radius"}},
        {"inset", "0", {"top", "right", "bottom", "left"}},
        {"text-decoration", "none", {"text-decoration-line", "text-decoration-style", "text-decoration-color",
                                     "text-decoration-thickness"}},
        {"margin", "var(--m)", {"margin-top", "margin-right", "margin-bottom", "margin-left"}},
    };
    for (const auto& c : cases) {
        auto block = DeclarationBlock::parse_single(c.property, c.value);
        // parse_single gives a null pointer for an invalid value, so this must hold before the
        // block is read.
        ASSERT_TRUE(block) << c.property << ": " << c.value;
        EXPECT_EQ(block->property_names(), c.longhands) << c.property;
    }
    // Most of these give more values than the shorthand has places for; a third time in animation
    // has neither duration nor delay left to fill. font needs a size as well as a family, and a
    // background colour may stand only in the last layer, so "red, blue" fails.
    for (auto [p, v] : std::vector<std::pair<const char*, const char*>>{
             {"margin", "1px 2px 3px 4px 5px"}, {"border", "1px 2px"}, {"flex", "1 2 3 4"}, {"font", "serif"},
             {"background", "red, blue"}, {"overflow", "hidden hidden hidden"}, {"animation", "1s 2s 3s"},
             {"list-style", "none none none"}}) {
        EXPECT_FALSE(DeclarationBlock::parse_single(p, v)) << p << ": " << v;
    }
    auto t = style_of("transition: opacity .15s linear, transform 1s");
    EXPECT_EQ(t->transition_property.values, (std::vector<std::string>{"opacity", "transform"}));
    EXPECT_EQ(t->transition_duration.values.size(), 2u);
    // The second transition names no timing function and gets the initial ease, so the lists stay
    // the same length and match by index.
    EXPECT_EQ(t->transition_timing_function.values[1], "ease");
}

TEST(FontMetrics, FontRelativeUnitsAskTheProvider) {
    // Makes each metric a different fraction of the font size, so a test can tell which one a unit
    // used. The cap height is left unset on purpose to reach the fallback for the cap unit.
    struct Provider : FontMetricsProvider {
        std::string debug_name() const override { return "TestProvider"; }
        FontMetrics query_font_metrics(bool, const ComputedValues&, float size, std::uint32_t) const override {
            FontMetrics m;
            m.x_height = size * 0.25f;
            m.zero_advance_measure = size * 0.75f;
            return m;
        }
        // The base size stands for "medium": 10 for monospace and 18 for other families.
        float base_size_for_generic(GenericFamily g) const override { return g == GenericFamily::Monospace ? 10 : 18; }
    };
    Device d = Styler::default_device();
    d.font_metrics = std::make_shared<Provider>();
    auto s = style_of("font-size: 20px; margin-left: 2ex; margin-right: 2ch; margin-top: 1cap", "", d);
    // 2ex is 2 x 20 x 0.25 = 10, and 2ch on the next line is 2 x 20 x 0.75 = 30.
    EXPECT_EQ(s->margin_left, LengthPercentageAuto::px(10));
    EXPECT_EQ(s->margin_right, LengthPercentageAuto::px(30));
    EXPECT_EQ(s->margin_top, LengthPercentageAuto::px(20));  // no cap height: 1em
    auto mono = style_of("font-family: monospace; font-size: medium", "", d);
    // Here medium is the provider's 10. Without a provider the same declarations give 13, as the
    // font table above expects.
    EXPECT_FLOAT_EQ(mono->font_size, 10);
    auto serif = style_of("font-size: large", "", d);
    // large is 1.2 times the base size that the provider gives for a family other than monospace.
    EXPECT_FLOAT_EQ(serif->font_size, 18 * 1.2f);
}

}  // namespace

TEST(RestyleDamage, TableLayoutAndBorderCollapseRebuildATableOnly) {
    // A table's grid is made with its boxes, so these two rebuild it; elsewhere they only
    // need a layout (border-collapse is inherited by every cell).
    struct Case { const char* display; const char* from; const char* to; bool rebuild; } cases[] = {
        {"table", "table-layout: auto", "table-layout: fixed", true},
        {"table", "border-collapse: separate", "border-collapse: collapse", true},
        {"block", "table-layout: auto", "table-layout: fixed", false},
        {"table-cell", "border-collapse: separate", "border-collapse: collapse", false},
    };
    for (const auto& c : cases) {
        // Both styles get the same display value, so the damage can come only from the property
        // under test.
        const std::string d = std::string("display: ") + c.display + "; ";
        const std::uint16_t damage = compute_damage(*style_of(d + c.from), *style_of(d + c.to));
        // The damage is a set of bits and others may be set too, so only the rebuild bit is
        // compared.
        EXPECT_EQ((damage & RestyleDamage::REBUILD) != 0, c.rebuild) << c.display << ": " << c.to;
        // Even without a rebuild the change must cause some damage, or the box would keep its old
        // layout.
        EXPECT_NE(damage, 0) << c.display << ": " << c.to;
    }
}

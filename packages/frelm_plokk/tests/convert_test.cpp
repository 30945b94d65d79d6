// Conversion tables straight from CSS text: a stylesheet parsed and cascaded by the style
// engine, the target element's computed values converted, the layout fields compared.
#include "style_doc.h"

#include <plokk/compute.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace plokk {
// Readable failure messages for the value forms compared below.
void PrintTo(const Dimension& d, std::ostream* os) {
    // A percentage is held as a fraction, so 0.5 prints as 50%. A calc value prints its handle,
    // not the expression: a failure can show that two handles differ, not what they would resolve
    // to.
    switch (d.kind) {
    case Dimension::Kind::LENGTH: *os << d.value << "px"; break;
    case Dimension::Kind::PERCENT: *os << d.value * 100 << "%"; break;
    case Dimension::Kind::CALC: *os << "calc@" << d.calc; break;
    case Dimension::Kind::AUTO: *os << "auto"; break;
    }
}
// These printers sit in namespace plokk because GoogleTest finds PrintTo through the argument's
// own namespace; moved elsewhere, they would be passed over for the default dump of the value.
void PrintTo(const GridPlacement& p, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the strings must stay in the order of the
    // enumerators. A new kind needs its string here too, or the lookup runs past the end of the
    // array.
    static const char* const kinds[] = {"auto", "line", "named line", "span", "named span"};
    *os << kinds[int(p.kind)] << " " << p.value << (p.name.empty() ? "" : " ") << p.name;
}
}  // namespace plokk

namespace {

using namespace frelm_plokk_test;
using plokk::Dimension;
using plokk::LayoutStyle;

Dimension px(float v) { return Dimension::length(v); }
// Takes a fraction, not a percent figure: pct(0.5f) is the counterpart of 50% in CSS.
Dimension pct(float fraction) { return Dimension::percent(fraction); }
const Dimension AUTO = Dimension::auto_();

// Runs each display keyword through the whole path from text to layout. The inline and block
// variants of one inner type must come out alike, as inline-flex and flex do. Rows and row groups
// become flex containers, cells and captions blocks. Contents maps to NONE just as none does, so
// such an element produces no box in layout.
TEST(DisplayConversion, InnerTypeDecidesAndOuterNoneOverrides) {
    struct Case {
        const char* css;
        plokk::Display display;
        // Needed beside the display value because tables and grids both convert to GRID; this flag
        // is what still tells them apart.
        bool is_table;
    };
    using D = plokk::Display;
    const Case cases[] = {
        {"display: block", D::BLOCK, false},
        {"display: inline", D::BLOCK, false},
        {"display: inline-block", D::BLOCK, false},
        {"display: list-item", D::BLOCK, false},
        {"display: flow-root", D::BLOCK, false},
        {"display: table-cell", D::BLOCK, false},
        {"display: table-caption", D::BLOCK, false},
        {"display: flex", D::FLEX, false},
        {"display: inline-flex", D::FLEX, false},
        {"display: grid", D::GRID, false},
        {"display: inline-grid", D::GRID, false},
        {"display: table", D::GRID, true},
        {"display: inline-table", D::GRID, true},
        {"display: table-row", D::FLEX, false},
        {"display: table-row-group", D::FLEX, false},
        {"display: table-header-group", D::FLEX, false},
        {"display: table-column", D::FLEX, false},
        {"display: none", D::NONE, false},
        {"display: contents", D::NONE, false},
        {"display: ruby", D::BLOCK, false},
        {"display: ruby-text", D::BLOCK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        // Copying the layout out of the temporary is fine here because just plain values are read.
        // A test that resolves calc handles has to keep the whole result of convert alive instead,
        // as the calc tests below do.
        const LayoutStyle s = convert(c.css).layout;
        EXPECT_EQ(s.display, c.display);
        EXPECT_EQ(s.item_is_table, c.is_table);
        // Neither field depends on the display keyword, so both are expected to hold the same
        // value in each row, tables included.
        EXPECT_FALSE(s.item_is_replaced);
        EXPECT_EQ(s.scrollbar_width, 0.0f);
    }
}

TEST(DisplayConversion, RubyElementsFromTheDefaultSheetAreFlowBoxes) {
    // ruby and rt carry the ruby displays from the user-agent sheet; neither may stop the
    // conversion, and both lay out as flow content.
    for (const char* tag : {"ruby", "rt"}) {
        SCOPED_TRACE(tag);
        const Converted c = convert_in("", tag);
        // Checks the cascaded value first. If the default sheet gave these elements some other
        // flow display, the BLOCK expectation below would still pass while no longer covering ruby
        // at all.
        ASSERT_TRUE(c.computed->display.inside == frelm::DisplayInside::Ruby ||
                    c.computed->display.inside == frelm::DisplayInside::RubyText);
        EXPECT_EQ(c.layout.display, plokk::Display::BLOCK);
    }
}

// Each row names a declaration, the one field it should reach and the expected value. Sizing
// keywords such as fit-content and min-content have no form of their own in the result and fall
// back to auto, as does a maximum of none.
TEST(SizeConversion, LengthsPercentagesAndKeywords) {
    using Field = std::function<Dimension(const LayoutStyle&)>;
    // The selectors let one table cover fields in different sub-structures: the loop calls the
    // row's selector on the converted style and compares what it returns.
    const Field width = [](const LayoutStyle& s) { return s.size.width; };
    const Field height = [](const LayoutStyle& s) { return s.size.height; };
    const Field min_width = [](const LayoutStyle& s) { return s.min_size.width; };
    const Field min_height = [](const LayoutStyle& s) { return s.min_size.height; };
    const Field max_width = [](const LayoutStyle& s) { return s.max_size.width; };
    const Field max_height = [](const LayoutStyle& s) { return s.max_size.height; };
    const Field basis = [](const LayoutStyle& s) { return s.flex_basis; };
    struct Case {
        const char* css;
        Field field;
        Dimension expected;
    };
    // Font-relative lengths are already absolute when converted: with a font size of 10px,
    // calc(10px + 2em) is 10 + 20 = 30px, and 2em at 12px is 24px. Declaration order does not
    // matter, since font-size comes last in both rows.
    const Case cases[] = {
        {"width: 120px", width, px(120)},
        {"width: 50%", width, pct(0.5f)},
        {"width: calc(20px)", width, px(20)},  // reduced by the style engine: stays a length
        {"width: calc(10px + 2em); font-size: 10px", width, px(30)},
        {"width: fit-content", width, AUTO},
        {"width: max-content", width, AUTO},
        {"width: min-content", width, AUTO},
        {"width: auto", width, AUTO},
        {"height: 2em; font-size: 12px", height, px(24)},
        {"height: -webkit-fill-available", height, AUTO},
        {"min-width: 10%", min_width, pct(0.1f)},
        {"min-height: auto", min_height, AUTO},
        {"max-width: none", max_width, AUTO},
        {"max-width: max-content", max_width, AUTO},
        {"max-height: 75px", max_height, px(75)},
        {"flex-basis: content", basis, AUTO},
        {"flex-basis: 30px", basis, px(30)},
        {"flex-basis: 25%", basis, pct(0.25f)},
        {"flex-basis: auto", basis, AUTO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(c.field(convert(c.css).layout), c.expected);
    }
}

// A calc that mixes lengths and percentages cannot be reduced before the basis is known, so the
// dimension carries a handle that is resolved later. The test resolves each handle against chosen
// bases. The same resolver must clamp some properties at zero and let others go negative, though
// it receives nothing but the handle and the basis, so that range has to be reachable through the
// handle.
TEST(SizeConversion, CalcWithPercentagesBecomesAHandleIntoTheComputedStyle) {
    // The whole result is kept, not just its layout, because the handles point at expressions
    // owned by the computed style; they may be used only while that style lives.
    const Converted c = convert(
        "width: calc(100% - 20px); max-height: calc(50% + 4px); margin-left: calc(10% + 1px);"
        "padding-top: calc(25% - 2px); left: calc(5% + 3px); column-gap: calc(10% + 1px)");
    const LayoutStyle& s = c.layout;
    struct Case {
        const char* what;
        Dimension d;
        float basis;
        float expected;
    };
    // For example, width is 200 - 20 = 180 on a basis of 200, but 10 - 20 = -10 on a basis of 10,
    // which is raised to 0. Left on a basis of -100 is -5 + 3 = -2 and stays negative, because
    // insets have no lower bound.
    const Case cases[] = {
        {"width", s.size.width, 200, 180},       {"max-height", s.max_size.height, 100, 54},
        {"margin-left", s.margin.left, 100, 11}, {"padding-top", s.padding.top, 40, 8},
        {"left", s.inset.left, 100, 8},          {"column-gap", s.gap.width, 50, 6},
        // a narrow basis: sizes, padding and gaps stop at 0, insets and margins go negative
        {"width", s.size.width, 10, 0},          {"padding-top", s.padding.top, 4, 0},
        {"column-gap", s.gap.width, -20, 0},     {"left", s.inset.left, -100, -2},
        {"margin-left", s.margin.left, -20, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Stops the test before a dimension of another kind has its handle field read and
        // resolved.
        ASSERT_EQ(k.d.kind, Dimension::Kind::CALC);
        EXPECT_FLOAT_EQ(frelm_plokk::resolve_calc_handle(k.d.calc, k.basis), k.expected);
    }
    // the handle is the computed expression itself, not a copy
    EXPECT_EQ(s.size.width.calc, static_cast<plokk::CalcHandle>(c.computed->width.lp.calc.get()));
}

// Layout arithmetic would spread a NaN into each size derived from it, so the resolver answers 0
// both for a null handle and for an expression whose result is not a number.
TEST(SizeConversion, CalcHandleThatGivesNoNumberResolvesToZero) {
    EXPECT_EQ(frelm_plokk::resolve_calc_handle(nullptr, 100), 0.0f);
    // A handle is simply the address of an expression node, so one built on the stack can be
    // passed directly, without a stylesheet.
    frelm::CalcNode nan;
    nan.op = frelm::CalcNode::Op::Number;
    nan.value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(frelm_plokk::resolve_calc_handle(&nan, 100), 0.0f);
}

TEST(BoxConversion, MarginsPaddingInsetsAndBorders) {
    const LayoutStyle s = convert(
                              "margin: 1px auto 3% 4px; padding: 5px 6% 7px 8px;"
                              "top: 10px; left: 20%; right: auto;"
                              "border-left: 3px none; border-right: 3px solid; border-top: 2px hidden;"
                              "border-bottom: 1.5px dashed")
                              .layout;
    // CSS shorthands run top, right, bottom, left, while Rect is filled left, right, top, bottom.
    // The margin 1px auto 3% 4px therefore appears here as 4px, auto, 1px, 3%.
    EXPECT_EQ(s.margin, (plokk::Rect<Dimension>{px(4), AUTO, px(1), pct(0.03f)}));
    EXPECT_EQ(s.padding, (plokk::Rect<Dimension>{px(8), pct(0.06f), px(5), px(7)}));
    // Bottom is not declared, so its initial auto comes through, the same result as the explicit
    // auto on the right.
    EXPECT_EQ(s.inset, (plokk::Rect<Dimension>{pct(0.2f), AUTO, px(10), AUTO}));
    EXPECT_EQ(s.border.left, px(0));    // a style of none draws no border, whatever the width
    EXPECT_EQ(s.border.right, px(3));
    EXPECT_EQ(s.border.top, px(0));     // hidden too
    // the style engine snaps widths to whole device pixels; other app-unit widths convert
    // exactly (60 per px)
    EXPECT_EQ(s.border.bottom, px(1));
    // Built by hand because a width from CSS text is snapped before conversion sees it. Here 90
    // units give 90 / 60 = 1.5px and a single unit gives 1/60px, which shows that the conversion
    // itself does no rounding.
    frelm::ComputedValues v = frelm::ComputedValues::initial();
    v.border_bottom = {90, frelm::LineStyle::Solid, frelm::Color::current_color()};
    v.border_top = {1, frelm::LineStyle::Double, frelm::Color::current_color()};
    const LayoutStyle u = frelm_plokk::to_layout_style(v);
    EXPECT_EQ(u.border.bottom, px(1.5f));
    EXPECT_EQ(u.border.top, px(1.0f / 60.0f));
    // the initial medium width shows once a style is set
    EXPECT_EQ(convert("border-style: solid").layout.border, (plokk::Rect<Dimension>{px(3), px(3), px(3), px(3)}));
}

// Covers fields of unrelated types, so each row brings a predicate instead of an expected value. A
// failure then reports just the traced CSS text, not the value found.
TEST(BoxConversion, KeywordProperties) {
    struct Case {
        const char* css;
        std::function<bool(const LayoutStyle&)> holds;
    };
    using P = plokk::Position;
    using O = plokk::Overflow;
    // Several keywords share one result: static, relative and sticky all become RELATIVE, absolute
    // and fixed become ABSOLUTE, and overflow auto becomes SCROLL. The ratio is an optional, so
    // comparing it with a number also fails when it is empty; that is how 0 / 1 is told from auto,
    // which must leave it unset.
    const Case cases[] = {
        {"position: static", [](const LayoutStyle& s) { return s.position == P::RELATIVE; }},
        {"position: relative", [](const LayoutStyle& s) { return s.position == P::RELATIVE; }},
        {"position: sticky", [](const LayoutStyle& s) { return s.position == P::RELATIVE; }},
        {"position: absolute", [](const LayoutStyle& s) { return s.position == P::ABSOLUTE; }},
        {"position: fixed", [](const LayoutStyle& s) { return s.position == P::ABSOLUTE; }},
        {"box-sizing: border-box", [](const LayoutStyle& s) { return s.box_sizing == plokk::BoxSizing::BORDER_BOX; }},
        {"box-sizing: content-box",
         [](const LayoutStyle& s) { return s.box_sizing == plokk::BoxSizing::CONTENT_BOX; }},
        {"overflow: auto", [](const LayoutStyle& s) { return s.overflow == plokk::Point<O>{O::SCROLL, O::SCROLL}; }},
        {"overflow: hidden", [](const LayoutStyle& s) { return s.overflow == plokk::Point<O>{O::HIDDEN, O::HIDDEN}; }},
        {"overflow-x: clip", [](const LayoutStyle& s) { return s.overflow == plokk::Point<O>{O::CLIP, O::VISIBLE}; }},
        {"overflow-x: visible; overflow-y: scroll",
         // the style engine turns the visible axis into auto next to a scrolling one
         [](const LayoutStyle& s) { return s.overflow == plokk::Point<O>{O::SCROLL, O::SCROLL}; }},
        {"direction: rtl", [](const LayoutStyle& s) { return s.direction == plokk::Direction::RTL; }},
        {"direction: ltr", [](const LayoutStyle& s) { return s.direction == plokk::Direction::LTR; }},
        {"aspect-ratio: auto", [](const LayoutStyle& s) { return !s.aspect_ratio; }},
        {"aspect-ratio: 2 / 1", [](const LayoutStyle& s) { return s.aspect_ratio == 2.0f; }},
        {"aspect-ratio: auto 2 / 1", [](const LayoutStyle& s) { return s.aspect_ratio == 2.0f; }},
        {"aspect-ratio: 16 / 9", [](const LayoutStyle& s) { return s.aspect_ratio == 16.0f / 9.0f; }},
        {"aspect-ratio: 3", [](const LayoutStyle& s) { return s.aspect_ratio == 3.0f; }},
        // a zero term is divided as it stands; the layout engine ignores a ratio that is
        // not finite and positive
        {"aspect-ratio: 0 / 1", [](const LayoutStyle& s) { return s.aspect_ratio == 0.0f; }},
        {"aspect-ratio: 1 / 0", [](const LayoutStyle& s) { return s.aspect_ratio && std::isinf(*s.aspect_ratio); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_TRUE(c.holds(convert(c.css).layout));
    }
}

TEST(BoxConversion, GapsWithNormalAsZero) {
    EXPECT_EQ(convert("").layout.gap, (plokk::Size<Dimension>{px(0), px(0)}));
    // The row gap lands in the height of the size: column-gap normal gives a width of 0 and
    // row-gap 10% a height of 0.1 as a fraction.
    EXPECT_EQ(convert("column-gap: normal; row-gap: 10%").layout.gap, (plokk::Size<Dimension>{px(0), pct(0.1f)}));
    // gap: <row> <column>; the column gap is the width
    EXPECT_EQ(convert("gap: 5px 7px").layout.gap, (plokk::Size<Dimension>{px(7), px(5)}));
}

// An empty optional stands for auto and for values that convert to no alignment, such as last
// baseline and anchor-center. Safe and unsafe are dropped and the position kept. Normal differs by
// property: for align-items it becomes STRETCH, for justify-content it stays empty.
TEST(AlignmentConversion, ItemAndContentKeywordsWithFlagsIgnored) {
    using A = plokk::AlignItems;
    using C = plokk::AlignContent;
    using Item = std::optional<A>;
    using Content = std::optional<C>;
    struct ItemCase {
        const char* css;
        // A pointer to member lets one loop check align-items, align-self, justify-items and
        // justify-self, since the four fields share a type.
        Item LayoutStyle::*field;
        Item expected;
    };
    // Self-start and self-end fold into START and END, and so do left and right. These rows use
    // the default left-to-right direction, so they say nothing about right-to-left text.
    const ItemCase items[] = {
        {"align-items: normal", &LayoutStyle::align_items, A::STRETCH},
        {"align-items: stretch", &LayoutStyle::align_items, A::STRETCH},
        {"align-items: start", &LayoutStyle::align_items, A::START},
        {"align-items: self-start", &LayoutStyle::align_items, A::START},
        {"align-items: flex-end", &LayoutStyle::align_items, A::FLEX_END},
        {"align-items: baseline", &LayoutStyle::align_items, A::BASELINE},
        {"align-items: last baseline", &LayoutStyle::align_items, std::nullopt},
        {"align-items: safe center", &LayoutStyle::align_items, A::CENTER},
        {"align-self: auto", &LayoutStyle::align_self, std::nullopt},
        {"align-self: flex-start", &LayoutStyle::align_self, A::FLEX_START},
        {"align-self: unsafe end", &LayoutStyle::align_self, A::END},
        {"justify-self: self-end", &LayoutStyle::justify_self, A::END},
        {"justify-self: left", &LayoutStyle::justify_self, A::START},
        {"justify-self: right", &LayoutStyle::justify_self, A::END},
        {"justify-self: anchor-center", &LayoutStyle::justify_self, std::nullopt},
        {"justify-items: center", &LayoutStyle::justify_items, A::CENTER},
        {"justify-items: legacy", &LayoutStyle::justify_items, A::STRETCH},
        {"justify-items: legacy right", &LayoutStyle::justify_items, A::END},
    };
    for (const ItemCase& c : items) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(convert(c.css).layout.*c.field, c.expected);
    }
    // A second table is needed because content alignment has its own enum with the space-* values,
    // so its fields cannot share the member pointer type above.
    struct ContentCase {
        const char* css;
        Content LayoutStyle::*field;
        Content expected;
    };
    // Baseline has no content counterpart and gives an empty optional, like normal, while an
    // explicit stretch is kept as STRETCH. The two must not be merged.
    const ContentCase contents[] = {
        {"justify-content: normal", &LayoutStyle::justify_content, std::nullopt},
        {"justify-content: left", &LayoutStyle::justify_content, C::START},
        {"justify-content: right", &LayoutStyle::justify_content, C::END},
        {"justify-content: safe center", &LayoutStyle::justify_content, C::CENTER},
        {"justify-content: space-between", &LayoutStyle::justify_content, C::SPACE_BETWEEN},
        {"justify-content: space-evenly", &LayoutStyle::justify_content, C::SPACE_EVENLY},
        {"align-content: baseline", &LayoutStyle::align_content, std::nullopt},
        {"align-content: stretch", &LayoutStyle::align_content, C::STRETCH},
        {"align-content: space-around", &LayoutStyle::align_content, C::SPACE_AROUND},
        {"align-content: flex-end", &LayoutStyle::align_content, C::FLEX_END},
    };
    for (const ContentCase& c : contents) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(convert(c.css).layout.*c.field, c.expected);
    }
}

TEST(AlignmentConversion, JustifyItemsLegacyValueIsTakenFromTheParent) {
    // legacy alone inherits a parent's legacy value; without one it behaves as normal
    EXPECT_EQ(convert("justify-items: legacy", "justify-items: legacy center").layout.justify_items,
              plokk::AlignItems::CENTER);
    // The child declares nothing here, yet still picks up the parent's value, because legacy is
    // the initial value of justify-items.
    EXPECT_EQ(convert("", "justify-items: legacy left").layout.justify_items, plokk::AlignItems::START);
    // A plain center on the parent is not a legacy value, so it does not pass down and the child
    // falls back to STRETCH.
    EXPECT_EQ(convert("", "justify-items: center").layout.justify_items, plokk::AlignItems::STRETCH);
}

// Ordinary text-align values concern text inside lines and become AUTO for layout. The -webkit-
// forms also move block children, so they need values of their own. The last two checks cover the
// routes by which such a value arrives without a declaration on the element: the default sheet and
// inheritance.
TEST(TextAlignConversion, OnlyTheLegacyKeywordsReachLayout) {
    using T = plokk::TextAlign;
    struct Case {
        const char* css;
        T expected;
    };
    const Case cases[] = {
        {"text-align: center", T::AUTO},         {"text-align: left", T::AUTO},
        {"text-align: right", T::AUTO},          {"text-align: justify", T::AUTO},
        {"text-align: end", T::AUTO},            {"text-align: -webkit-center", T::LEGACY_CENTER},
        {"text-align: -webkit-left", T::LEGACY_LEFT}, {"text-align: -webkit-right", T::LEGACY_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(convert(c.css).layout.text_align, c.expected);
    }
    // the center element gets the legacy value from the default sheet, and it is inherited
    EXPECT_EQ(convert_in("", "center").layout.text_align, T::LEGACY_CENTER);
    EXPECT_EQ(convert("", "text-align: -webkit-right").layout.text_align, T::LEGACY_RIGHT);
}

// Uses the shorthands so that one declaration has to reach several fields: flex: 2 3 10px splits
// into grow 2, shrink 3 and a basis of 10px.
TEST(FlexConversion, DirectionWrapAndFactors) {
    const LayoutStyle s = convert("flex: 2 3 10px; flex-flow: column-reverse wrap-reverse").layout;
    EXPECT_EQ(s.flex_direction, plokk::FlexDirection::COLUMN_REVERSE);
    EXPECT_EQ(s.flex_wrap, plokk::FlexWrap::WRAP_REVERSE);
    EXPECT_EQ(s.flex_grow, 2.0f);
    EXPECT_EQ(s.flex_shrink, 3.0f);
    EXPECT_EQ(s.flex_basis, px(10));
    // The keyword none expands to 0 0 auto, so the shrink factor must be 0 here, not the initial
    // 1.
    const LayoutStyle r = convert("flex-direction: row-reverse; flex-wrap: wrap; flex: none").layout;
    EXPECT_EQ(r.flex_direction, plokk::FlexDirection::ROW_REVERSE);
    EXPECT_EQ(r.flex_wrap, plokk::FlexWrap::WRAP);
    EXPECT_EQ(r.flex_grow, 0.0f);
    EXPECT_EQ(r.flex_shrink, 0.0f);
    EXPECT_EQ(r.flex_basis, AUTO);
}

// Compares the whole style, not chosen fields. If a property is newly converted, its initial value
// must give the engine's default, or the difference has to be listed here.
TEST(Conversion, InitialValuesGiveTheEngineDefaultsSaveDisplayAndBoxSizing) {
    // Nothing set means nothing converted beyond the plain mapping of each initial value.
    plokk::LayoutStyle expected = plokk::LayoutStyle::defaults();
    expected.display = plokk::Display::BLOCK;  // inline flow
    expected.box_sizing = plokk::BoxSizing::CONTENT_BOX;
    expected.align_items = plokk::AlignItems::STRETCH;    // normal
    expected.justify_items = plokk::AlignItems::STRETCH;  // legacy, as normal
    // Converts the initial values directly, with no element or stylesheet, so rules of the default
    // sheet cannot influence the result.
    EXPECT_EQ(frelm_plokk::to_layout_style(frelm::ComputedValues::initial()), expected);
}

// ---- grid ------------------------------------------------------------------------------

using plokk::GridPlacement;
using plokk::GridRepetition;
using plokk::LineNames;
using plokk::MaxTrackSizing;
using plokk::MinTrackSizing;
using plokk::TrackComponent;
using plokk::TrackSizing;

TrackComponent single(TrackSizing t) { return TrackComponent::track(t); }
// The dimension matters for the FIXED kind; keyword kinds leave it at its default.
MinTrackSizing min_of(MinTrackSizing::Kind k, Dimension v = {}) { return {k, v}; }
// FIXED takes its size from the dimension and FRACTION takes its factor from the last argument, so
// a fraction is written with an empty dimension, as in {}, 1.
MaxTrackSizing max_of(MaxTrackSizing::Kind k, Dimension v = {}, float fr = 0) { return {k, v, fr}; }

// Compares complete track lists, with repetitions kept as one component and not expanded. Subgrid
// and masonry give an empty list, the same as none.
TEST(GridConversion, TemplateTrackLists) {
    using Mn = MinTrackSizing::Kind;
    using Mx = MaxTrackSizing::Kind;
    struct Case {
        const char* columns;
        std::vector<TrackComponent> expected;
    };
    // The names hold one group per line position inside the repetition, so one more than its
    // tracks: a single track takes {{"x"}, {}}, two tracks take three groups.
    const auto repetition = [](GridRepetition::Count kind, std::uint16_t n, std::vector<TrackSizing> tracks,
                               std::vector<LineNames> names) {
        return TrackComponent::repeat({kind, n, std::move(tracks), std::move(names)});
    };
    // Automatic repetitions carry a count of 1, since their real number depends on the container's
    // size. A fixed count is bounded: 100000 arrives as 10000. Minmax(auto, auto) must equal a
    // plain auto track.
    const Case cases[] = {
        {"none", {}},
        {"subgrid", {}},
        {"masonry", {}},
        {"100px 1fr", {single(TrackSizing::length(100)), single(TrackSizing::fr(1))}},
        {"auto min-content max-content 30%",
         {single(TrackSizing::auto_()), single(TrackSizing::min_content()), single(TrackSizing::max_content()),
          single(TrackSizing::percent(0.3f))}},
        {"minmax(100px, max-content)", {single({min_of(Mn::FIXED, px(100)), max_of(Mx::MAX_CONTENT)})}},
        {"minmax(min-content, 50%)", {single({min_of(Mn::MIN_CONTENT), max_of(Mx::FIXED, pct(0.5f))})}},
        {"minmax(auto, auto)", {single(TrackSizing::auto_())}},
        {"fit-content(200px)", {single(TrackSizing::fit_content(px(200)))}},
        {"fit-content(40%)", {single(TrackSizing::fit_content(pct(0.4f)))}},
        {"repeat(auto-fill, 100px)",
         {repetition(GridRepetition::Count::AUTO_FILL, 1, {TrackSizing::length(100)}, {{}, {}})}},
        {"repeat(auto-fit, minmax(50px, 1fr))",
         {repetition(GridRepetition::Count::AUTO_FIT, 1, {{min_of(Mn::FIXED, px(50)), max_of(Mx::FRACTION, {}, 1)}},
                     {{}, {}})}},
        {"repeat(3, [x] 1fr)", {repetition(GridRepetition::Count::COUNT, 3, {TrackSizing::fr(1)}, {{"x"}, {}})}},
        {"repeat(100000, 10px)",  // the style engine's clamp
         {repetition(GridRepetition::Count::COUNT, 10000, {TrackSizing::length(10)}, {{}, {}})}},
        {"20px repeat(2, 1fr [m] 2fr) 30px",
         {single(TrackSizing::length(20)),
          repetition(GridRepetition::Count::COUNT, 2, {TrackSizing::fr(1), TrackSizing::fr(2)}, {{}, {"m"}, {}}),
          single(TrackSizing::length(30))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const Converted k = convert(std::string("display: grid; grid-template-columns: ") + c.columns);
        if (std::string_view(c.columns) != "none") {  // subgrid and masonry did parse
            // An invalid declaration would be dropped and also leave an empty list, so without
            // this check the subgrid and masonry rows could pass with nothing parsed.
            ASSERT_NE(k.computed->grid_template_columns.kind, frelm::GridTemplate::Kind::None);
        }
        EXPECT_EQ(k.layout.grid_template_columns, c.expected);
        EXPECT_TRUE(k.layout.grid_template_rows.empty());
    }
}

// A minimum of 1fr turns into AUTO, while the maximum keeps its factor of 2. The struct is filled
// field by field because no stylesheet can deliver this combination.
TEST(GridConversion, FlexFactorIsNoMinimum) {
    // The style engine refuses minmax(1fr, ...) as CSS does; the rule still holds for a
    // track size built by hand.
    frelm::TrackSize t;
    t.kind = frelm::TrackSize::Kind::Minmax;
    t.min.kind = frelm::TrackBreadth::Kind::Fr;
    t.min.fr = 1;
    t.max.kind = frelm::TrackBreadth::Kind::Fr;
    t.max.fr = 2;
    EXPECT_EQ(frelm_plokk::convert_track_size(t),
              (TrackSizing{min_of(MinTrackSizing::Kind::AUTO), max_of(MaxTrackSizing::Kind::FRACTION, {}, 2)}));
}

// The percentage inside fit-content depends on the container, so the limit has to stay a calc
// handle. Resolved on a basis of 200 it gives 20 + 5 = 25. The minimum side is AUTO, as
// fit-content limits just the maximum.
TEST(GridConversion, FitContentWithCalcKeepsTheHandle) {
    const Converted c = convert("display: grid; grid-template-rows: fit-content(calc(10% + 5px))");
    // Must stop the test on failure, because the next line indexes the first element.
    ASSERT_EQ(c.layout.grid_template_rows.size(), 1u);
    const TrackSizing t = c.layout.grid_template_rows[0].single;
    EXPECT_EQ(t.min.kind, MinTrackSizing::Kind::AUTO);
    ASSERT_EQ(t.max.kind, MaxTrackSizing::Kind::FIT_CONTENT);
    ASSERT_EQ(t.max.value.kind, Dimension::Kind::CALC);
    EXPECT_FLOAT_EQ(frelm_plokk::resolve_calc_handle(t.max.value.calc, 200), 25);
}

// Names sit in a list parallel to the template, with one group more than there are components.
// Empty groups are kept so that the position in the list still identifies the line.
TEST(GridConversion, LineNameGroupsOnePerLinePosition) {
    struct Case {
        const char* css;
        std::vector<LineNames> columns, rows;
    };
    // A repeat counts as one component: 10px followed by repeat(2, [r] 1fr) makes two components
    // and three groups, and [r] stays with the repetition. An axis without tracks gives no groups
    // at all, not one empty group, and the names after subgrid are dropped.
    const Case cases[] = {
        {"grid-template-columns: 100px 1fr", {{}, {}, {}}, {}},
        {"grid-template-columns: [a] 1fr [b c] 2fr [d]", {{"a"}, {"b", "c"}, {"d"}}, {}},
        {"grid-template-rows: [top] 10px repeat(2, [r] 1fr) [bottom-line-name]",
         {},
         {{"top"}, {}, {"bottom-line-name"}}},
        {"grid-template-columns: subgrid [a] [b]", {}, {}},
        {"grid-template: [h] 40px [m] / [l] 1fr [r]", {{"l"}, {"r"}}, {{"h"}, {"m"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const LayoutStyle s = convert(std::string("display: grid; ") + c.css).layout;
        EXPECT_EQ(s.grid_template_column_names, c.columns);
        EXPECT_EQ(s.grid_template_row_names, c.rows);
    }
}

TEST(GridConversion, AreasAutoTracksAndFlow) {
    const LayoutStyle s = convert(
                              "display: grid; grid-template-areas: 'head head' 'side main' 'foot foot';"
                              "grid-auto-rows: auto 50px; grid-auto-columns: minmax(10px, 1fr);"
                              "grid-auto-flow: column dense")
                              .layout;
    // Each area lists row start, row end, column start and column end as line numbers from 1, with
    // the end line just past the area. Head fills the first row across both columns, hence rows 1
    // to 2 and columns 1 to 3.
    const std::vector<plokk::NamedArea> areas = {
        {"head", 1, 2, 1, 3}, {"side", 2, 3, 1, 2}, {"main", 2, 3, 2, 3}, {"foot", 3, 4, 1, 3}};
    // The order of the areas is left open, so the test looks each one up. Together with the equal
    // count and the distinct names, this proves that both lists hold the same areas.
    ASSERT_EQ(s.grid_template_areas.size(), areas.size());
    for (const auto& a : areas) {
        SCOPED_TRACE(a.name);
        EXPECT_NE(std::find(s.grid_template_areas.begin(), s.grid_template_areas.end(), a),
                  s.grid_template_areas.end());
    }
    EXPECT_EQ(s.grid_auto_rows, (std::vector<TrackSizing>{TrackSizing::auto_(), TrackSizing::length(50)}));
    EXPECT_EQ(s.grid_auto_columns,
              (std::vector<TrackSizing>{
                  {min_of(MinTrackSizing::Kind::FIXED, px(10)), max_of(MaxTrackSizing::Kind::FRACTION, {}, 1)}}));
    EXPECT_EQ(s.grid_auto_flow, plokk::GridAutoFlow::COLUMN_DENSE);

    // the initial auto tracks need no list: the layout engine reads an empty one as auto
    const LayoutStyle plain = convert("display: grid").layout;
    EXPECT_TRUE(plain.grid_auto_rows.empty());
    EXPECT_TRUE(plain.grid_auto_columns.empty());
    EXPECT_TRUE(plain.grid_template_areas.empty());
    EXPECT_EQ(plain.grid_auto_flow, plokk::GridAutoFlow::ROW);

    using F = plokk::GridAutoFlow;
    // Dense alone implies row, and the two words may come in either order.
    for (auto [css, flow] : {std::pair{"row", F::ROW}, std::pair{"column", F::COLUMN}, std::pair{"dense", F::ROW_DENSE},
                             std::pair{"row dense", F::ROW_DENSE}, std::pair{"dense column", F::COLUMN_DENSE}}) {
        SCOPED_TRACE(css);
        // No display: grid is set here, so this also shows that grid properties convert whatever
        // the element's display is.
        EXPECT_EQ(convert(std::string("grid-auto-flow: ") + css).layout.grid_auto_flow, flow);
    }
}

// The second argument of convert styles the parent, which makes the target a grid item. A count of
// 0 in a named line or span means that no number was written, so foo and foo 2 stay distinct.
TEST(GridConversion, Placements) {
    using P = GridPlacement;
    struct Case {
        const char* css;
        plokk::Line<P> row, column;
    };
    // Line numbers and spans are limited to 10000 in either direction. An omitted end is auto
    // after a number or a span, but a lone name is copied: grid-area: main names all four sides.
    // With four values the order is row start, column start, row end, column end, so 1 / 2 / 3 / 4
    // gives rows 1 to 3 and columns 2 to 4.
    const Case cases[] = {
        {"", {P::auto_(), P::auto_()}, {P::auto_(), P::auto_()}},
        {"grid-row: 2 / span 3", {P::line(2), P::span(3)}, {P::auto_(), P::auto_()}},
        {"grid-row-start: -1", {P::line(-1), P::auto_()}, {P::auto_(), P::auto_()}},
        {"grid-row: -3 / -1", {P::line(-3), P::line(-1)}, {P::auto_(), P::auto_()}},
        {"grid-column: foo / span bar", {P::auto_(), P::auto_()}, {P::named_line("foo", 0), P::named_span("bar", 0)}},
        {"grid-column: span 2 bar", {P::auto_(), P::auto_()}, {P::named_span("bar", 2), P::auto_()}},
        {"grid-column: foo 2 / -2 bar", {P::auto_(), P::auto_()}, {P::named_line("foo", 2), P::named_line("bar", -2)}},
        {"grid-row: span 4", {P::span(4), P::auto_()}, {P::auto_(), P::auto_()}},
        {"grid-row: 20000", {P::line(10000), P::auto_()}, {P::auto_(), P::auto_()}},
        {"grid-column: -20000 / span 20000", {P::auto_(), P::auto_()}, {P::line(-10000), P::span(10000)}},
        {"grid-area: 1 / 2 / 3 / 4", {P::line(1), P::line(3)}, {P::line(2), P::line(4)}},
        {"grid-area: main", {P::named_line("main", 0), P::named_line("main", 0)},
         {P::named_line("main", 0), P::named_line("main", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const LayoutStyle s = convert(c.css, "display: grid").layout;
        // The sides are compared one by one so that a failure prints the single placement through
        // the PrintTo above.
        EXPECT_EQ(s.grid_row.start, c.row.start);
        EXPECT_EQ(s.grid_row.end, c.row.end);
        EXPECT_EQ(s.grid_column.start, c.column.start);
        EXPECT_EQ(s.grid_column.end, c.column.end);
    }
}

}  // namespace

// ---- through the layout engine -----------------------------------------------------------

/// A layout tree over converted styles: the styles of a Node subtree, laid out by plokk.
class ConvertedTree final : public plokk::LayoutTree {
public:
    // Node ids are positions in entries_, and layout() starts from id 0. The root must therefore
    // be the first node added, which needs a visit that reaches it before its descendants.
    ConvertedTree(std::string_view css, const Node& root) {
        Styler styler(css);
        // style the whole document (ancestors pass on inherited values), keep `root`'s subtree
        const Node* top = &root;
        while (top->parent()) top = top->parent();
        styler.style_tree(*top, [&](const Node& n, const frelm::ComputedStyle& s) {
            if (&n == &root || inside(&n, &root)) add(&n, s);
        });
        // Runs as a second pass because index_of throws for a node that has no entry yet, and a
        // parent may be added before its children. Children keep their document order, which
        // decides placement in grid and flex containers.
        for (auto& e : entries_)
            for (const auto& c : e.node->children()) e.children.push_back(index_of(c.get()));
    }
    // Has to run before box() is read: until then final_layout holds just its default value.
    // Rounding comes second because it works from the unrounded layouts of the finished tree.
    void layout(float width, float height) {
        plokk::compute_root_layout(*this, 0, {plokk::AvailableSpace::definite(width), plokk::AvailableSpace::definite(height)});
        plokk::round_layout(*this, 0);
    }
    /// The final layout of a node of the subtree.
    const plokk::Layout& box(const Node& n) const { return entries_[index_of(&n)].final_layout; }

    std::size_t child_count(plokk::NodeId id) const override { return entries_[id].children.size(); }
    plokk::NodeId get_child_id(plokk::NodeId id, std::size_t i) const override { return entries_[id].children.at(i); }
    const LayoutStyle& get_style(plokk::NodeId id) const override { return entries_[id].layout; }
    plokk::Cache& layout_cache(plokk::NodeId id) override { return entries_[id].cache; }
    const plokk::Layout& get_unrounded_layout(plokk::NodeId id) const override { return entries_[id].unrounded; }
    void store_unrounded_layout(plokk::NodeId id, const plokk::Layout& l) override { entries_[id].unrounded = l; }
    void set_final_layout(plokk::NodeId id, const plokk::Layout& l) override { entries_[id].final_layout = l; }
    // The engine calls back here for each child it has to measure or place. The actual computation
    // is handed to the cache helper as a callback, and it re-enters this tree, so nested
    // containers recurse through the same function.
    plokk::LayoutOutput compute_child_layout(plokk::NodeId id, const plokk::LayoutInput& input,
                                             plokk::BlockContext* bc) override {
        return plokk::compute_cached_layout(entries_[id].cache, input, [&](const plokk::LayoutInput& in) {
            return plokk::compute_layout_by_display(*this, id, in, bc);
        });
    }
    // The engine treats the handle as opaque and supplies the basis; the conversion package
    // interprets it, with the same function the calc tests call directly.
    float resolve_calc_value(plokk::CalcHandle calc, float basis) override {
        return frelm_plokk::resolve_calc_handle(calc, basis);
    }

private:
    struct Entry {
        // A borrowed pointer used as the key for lookups, so the nodes must outlive the tree.
        const Node* node;
        frelm::ComputedStyle computed;  // keeps the calc handles of `layout` valid
        LayoutStyle layout;
        std::vector<plokk::NodeId> children;
        plokk::Cache cache;
        plokk::Layout unrounded, final_layout;
    };
    // Looks at strict ancestors, so it is false for the root itself; the constructor tests for
    // that case separately.
    static bool inside(const Node* n, const Node* root) {
        for (const Node* p = n->parent(); p; p = p->parent())
            if (p == root) return true;
        return false;
    }
    // The style converted here and the one stored are the same computed style, so the handles in
    // the layout stay valid after the styler is gone and when the vector moves its entries.
    void add(const Node* n, const frelm::ComputedStyle& s) {
        entries_.push_back({n, s, frelm_plokk::to_layout_style(*s), {}, {}, {}, {}});
    }
    // A linear search, adequate for trees of a few nodes. Asking for the box of a node outside the
    // subtree ends in the exception instead of returning some other node's box.
    plokk::NodeId index_of(const Node* n) const {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].node == n) return i;
        throw std::logic_error("node outside the tree");
    }
    // Grows only during construction. The engine is given references into the entries while it
    // runs, and adding one at that point could invalidate them.
    std::vector<Entry> entries_;
};

// Fills in position and size alone; the other fields keep their defaults, which is why expect_box
// compares just these two.
plokk::Layout at(float x, float y, float w, float h) {
    plokk::Layout l;
    l.location = {x, y};
    l.size = {w, h};
    return l;
}

void expect_box(const plokk::Layout& got, const plokk::Layout& want) {
    EXPECT_EQ(got.location, want.location);
    EXPECT_EQ(got.size, want.size);
}

// Follows names, areas and calc handles through to final boxes. The grid is the root of the
// layout, so it sits at 0, 0 and nothing from html or body shifts it. Its items start at 7, which
// is 2px of border plus 5px of padding.
TEST(ConvertedLayout, GridAreasNamedLinesAndCalcSizesLayOutAsCss) {
    Node html("html");
    Node& grid = html.add("body").add("div", "g");
    Node& head = grid.add("header", "h");
    Node& side = grid.add("div", "s");
    Node& main = grid.add("div", "m");
    Node& foot = grid.add("div", "f");
    // The columns are 100px, a 10px gap and the 1fr track, which takes the remaining 400 - 110 =
    // 290px. The line mid lies inside a repeat, so .f can be placed only if names within
    // repetitions reach the engine.
    ConvertedTree tree(R"(
        .g { display: grid; width: 400px; padding: 5px; border: 2px solid;
             grid-template-columns: [left] 100px repeat(1, [mid] 1fr) [right];
             grid-template-areas: "h h" "s m"; grid-auto-rows: 30px; column-gap: 10px; }
        .h { grid-area: h; }
        .s { grid-area: s; }
        .m { grid-area: m; width: calc(50% + 10px); justify-self: end; }
        .f { grid-column: mid / right; grid-row: -1; height: calc(100% - 10px); }
    )", grid);
    // The available width of 620 must not stretch the grid, which has a width of its own. With
    // content-box sizing its outer size is 400 + 14 = 414 wide and 3 * 30 + 14 = 104 high.
    tree.layout(620, 330);
    expect_box(tree.box(grid), at(0, 0, 414, 104));  // content-box width; three 30px rows
    expect_box(tree.box(head), at(7, 7, 400, 30));
    expect_box(tree.box(side), at(7, 37, 100, 30));
    expect_box(tree.box(main), at(7 + 110 + 290 - 155, 37, 155, 30));  // 50% of the 290px area + 10
    // Two area rows make three lines, so grid-row: -1 is the line after the second row and the
    // item starts at 7 + 60 = 67. Its height is 100% of the 30px row minus 10, that is 20.
    expect_box(tree.box(foot), at(117, 67, 290, 20));                     // an implicit row after the areas
}

// Checks that inline-level children of a flex container are laid out as ordinary items, and that
// percentages in a margin and in a calc basis resolve against the container's content width.
TEST(ConvertedLayout, FlexRowOfInlineBlocksWithBordersAndPercentMargins) {
    Node html("html");
    Node& row = html.add("body").add("div", "row");
    Node& a = row.add("span", "a");
    Node& b = row.add("span", "b");
    Node& gone = row.add("span", "gone");
    // The right border has a style of none and takes no space, so the content box runs from 10 to
    // 300. The row is border-box while the items are content-box, so b's padding adds to its
    // basis.
    ConvertedTree tree(R"(
        .row { display: flex; width: 300px; height: 50px; box-sizing: border-box; border-left: 10px solid;
               border-right: 10px none; align-items: center; justify-content: flex-end; gap: 4px; }
        .a { display: inline-block; width: 40px; height: 20px; margin-right: 10%; }
        .b { display: inline; flex: 0 0 calc(20% + 2px); height: 10px; padding: 0 1px; }
        .gone { display: contents; width: 500px; }
    )", row);
    // Packed to the end, b takes 60 + 2 = 62px and starts at 238. Then come the 4px gap, a's 29px
    // margin and its 40px width, so a starts at 165. Centring in the 50px height gives y = 20 for
    // b and y = 15 for a.
    tree.layout(620, 330);
    expect_box(tree.box(row), at(0, 0, 300, 50));
    // content box 290 wide from x = 10; b's basis is 20% of 290 + 2 = 60 plus its padding;
    // a's margin is 10% of 290
    expect_box(tree.box(b), at(300 - 62, 20, 62, 10));
    expect_box(tree.box(a), at(300 - 62 - 4 - 29 - 40, 15, 40, 20));
    // Contents converts to NONE, so the declared width of 500px is ignored. The element adds no
    // gap either: with a second 4px gap, b would not end at the container's edge.
    EXPECT_EQ(tree.box(gone).size, (plokk::Size<float>{0, 0}));
}

// Selector matching and specificity, table-driven over one small tree:
//
// html
//   body
//     div#main.box.Wide  lang=en-GB  data-x="a b c"
//       p.first                      (text)
//       span.item  title="Hello World"
//       p.item.last
//       a href=""  (hovered)
//     ul
//       li  li  li  li  li
//     input type=checkbox disabled   (checked)
//     button                         (focused, active)
//     section                        (empty)
#include "selector.h"
#include "test_dom.h"

#include <gtest/gtest.h>

using namespace frelm;
using namespace frelm_test;

namespace {

// Checks selector parsing, matching and specificity in tables, then rule lookup through a whole
// stylesheet. Selector text becomes component values, is trimmed and goes to parse_selector_list;
// from there one table asks matches_any about a single element, another reads the specificity
// stored on the first selector, and the list of bad inputs expects no selectors at all. gtest
// builds a new fixture for each TEST_F, so the tree and the states set in the constructor start
// afresh each time. The last test does without the fixture and reads computed values from a
// Styler.
class Selectors : public ::testing::Test {
public:
    Selectors() {
        body = &html.add("body");
        main = &body->add("div", {{"id", "main"}, {"class", "box Wide"}, {"lang", "en-GB"}, {"data-x", "a b c"}});
        // The text child is what makes :empty fail on this paragraph, while the section below,
        // with no children, matches it.
        p1 = &main->add("p", {{"class", "first"}}).text();
        span = &main->add("span", {{"class", "item"}, {"title", "Hello World"}});
        p2 = &main->add("p", {{"class", "item last"}});
        // The empty href matters: a:link and a:any-link are expected to match here, so the
        // attribute's presence counts and not its value.
        link = &main->add("a", {{"href", ""}});
        link->set_state(ElementState::HOVER, true);
        ul = &body->add("ul");
        // Indices in lis start at 0 and nth-child positions at 1, so lis[2] is the third item.
        for (int i = 0; i < 5; ++i) lis.push_back(&ul->add("li"));
        checkbox = &body->add("input", {{"type", "checkbox"}, {"disabled", ""}});
        checkbox->set_checked(true);
        button = &body->add("button");
        // Both states are set with one mask. The table expects :focus to match but :focus-visible
        // not to, so FOCUS alone must not imply the latter.
        button->set_state(ElementState::FOCUS | ElementState::ACTIVE, true);
        section = &body->add("section");
    }

    // A selector that fails to parse records a test failure as well as returning false, so a row
    // expecting false cannot pass merely because its selector was rejected.
    bool match(const std::string& selector, const TestElement& e) {
        auto list = parse_selector_list(syntax::trim(syntax::parse_component_values(selector)));
        EXPECT_TRUE(list.has_value()) << selector;
        return list && matches_any(*list, e);
    }

    TestElement html{"html"};
    // The table names its targets as pointers to TestElement* members, and html is an object, so
    // the root needs this pointer member to appear there.
    TestElement* html_ptr = &html;
    TestElement *body, *main, *p1, *span, *p2, *link, *ul, *checkbox, *button, *section;
    std::vector<TestElement*> lis;
};

TEST_F(Selectors, MatchingTable) {
    // A row picks its element through target or, when that is null, through li as an index into
    // lis; -1 marks li as unused. For example, "li:nth-child(-n+2)" with li 2 tests position 3,
    // which would need n = -1, so no match is expected. In ":nth-child(2 of .item)" only the span
    // and p2 are counted among the div's children, which makes p2 the second.
    struct Case { const char* sel; TestElement* Selectors::*target; int li; bool expected; } cases[] = {
        {"*", &Selectors::main, -1, true},
        {"div", &Selectors::main, -1, true},
        {"DIV", &Selectors::main, -1, true},
        {"#main", &Selectors::main, -1, true},
        {"#MAIN", &Selectors::main, -1, false},
        {".box.Wide", &Selectors::main, -1, true},
        {".wide", &Selectors::main, -1, false},
        {"[lang]", &Selectors::main, -1, true},
        {"[lang=en-GB]", &Selectors::main, -1, true},
        {"[lang=en-gb]", &Selectors::main, -1, false},
        {"[lang=en-gb i]", &Selectors::main, -1, true},
        {"[lang|=en]", &Selectors::main, -1, true},
        {"[lang|=e]", &Selectors::main, -1, false},
        {"[data-x~=b]", &Selectors::main, -1, true},
        {"[data-x~='a b']", &Selectors::main, -1, false},
        {"[title^=Hello]", &Selectors::span, -1, true},
        {"[title$=World]", &Selectors::span, -1, true},
        {"[title*='o W']", &Selectors::span, -1, true},
        {"[title*='O w' i]", &Selectors::span, -1, true},
        {"[title^='']", &Selectors::span, -1, false},
        {"body > div > span", &Selectors::span, -1, true},
        {"html span", &Selectors::span, -1, true},
        {"html > span", &Selectors::span, -1, false},
        {"p + span", &Selectors::span, -1, true},
        {"p + p", &Selectors::p2, -1, false},
        {"p ~ p", &Selectors::p2, -1, true},
        {"p.first ~ .item ~ a", &Selectors::link, -1, true},
        {":root", &Selectors::html_ptr, -1, true},
        {":root", &Selectors::body, -1, false},
        {":empty", &Selectors::section, -1, true},
        {":empty", &Selectors::p1, -1, false},
        {"p:first-child", &Selectors::p1, -1, true},
        {"a:last-child", &Selectors::link, -1, true},
        {"p:first-of-type", &Selectors::p2, -1, false},
        {"p:last-of-type", &Selectors::p2, -1, true},
        {"span:only-of-type", &Selectors::span, -1, true},
        {"li:nth-child(2n+1)", nullptr, 2, true},
        {"li:nth-child(odd)", nullptr, 1, false},
        {"li:nth-child(even)", nullptr, 1, true},
        {"li:nth-child(-n+2)", nullptr, 1, true},
        {"li:nth-child(-n+2)", nullptr, 2, false},
        {"li:nth-child(3)", nullptr, 2, true},
        {"li:nth-last-child(1)", nullptr, 4, true},
        {"li:nth-of-type(2n)", nullptr, 3, true},
        {":nth-child(2 of .item)", &Selectors::p2, -1, true},
        {":nth-child(1 of .item)", &Selectors::p2, -1, false},
        {"a:hover", &Selectors::link, -1, true},
        {"a:link", &Selectors::link, -1, true},
        {"a:any-link", &Selectors::link, -1, true},
        {"span:hover", &Selectors::span, -1, false},
        {"button:focus:active", &Selectors::button, -1, true},
        {"button:focus-visible", &Selectors::button, -1, false},
        {"button:enabled", &Selectors::button, -1, true},
        {"input:disabled:checked", &Selectors::checkbox, -1, true},
        {"input:enabled", &Selectors::checkbox, -1, false},
        {":is(p, span).item", &Selectors::span, -1, true},
        {":where(#main) span", &Selectors::span, -1, true},
        {"p:not(.first)", &Selectors::p2, -1, true},
        {"p:not(.first, .last)", &Selectors::p2, -1, false},
        {"div:has(> a:hover)", &Selectors::main, -1, true},
        {"div:has(> li)", &Selectors::main, -1, false},
        {"body:has(li + li)", &Selectors::body, -1, true},
        {"p:has(+ span)", &Selectors::p1, -1, true},
        {"p:has(~ a)", &Selectors::p2, -1, true},
        {"span:has(~ span)", &Selectors::span, -1, false},
        {"div::before", &Selectors::main, -1, true},  // matching ignores the pseudo-element
        {"input:invalid", &Selectors::checkbox, -1, false},
    };
    for (const auto& c : cases) {
        // The member pointer is resolved against this test's own fixture, since the rows hold no
        // element addresses themselves.
        const TestElement* e = c.target ? this->*c.target : lis[std::size_t(c.li)];
        EXPECT_EQ(match(c.sel, *e), c.expected) << c.sel;
    }
}

TEST_F(Selectors, SpecificityTable) {
    // The columns a, b and c count ids, then classes, attributes and pseudo-classes, then types
    // and pseudo-elements. :is(), :not() and :has() take the weight of their most specific
    // argument and :where() adds nothing. ":nth-child(2 of #a, .b)" gives 1,1,0: one b for the
    // pseudo-class itself plus one a from #a.
    struct Case { const char* sel; std::uint32_t a, b, c; } cases[] = {
        {"*", 0, 0, 0},
        {"li", 0, 0, 1},
        {"ul li", 0, 0, 2},
        {"ul ol+li", 0, 0, 3},
        {"h1 + *[rel=up]", 0, 1, 1},
        {"ul ol li.red", 0, 1, 3},
        {"li.red.level", 0, 2, 1},
        {"#x34y", 1, 0, 0},
        {"#s12:not(FOO)", 1, 0, 1},
        {".foo :is(.bar, #baz)", 1, 1, 0},
        {":where(#a, .b) p", 0, 0, 1},
        {"a:hover::before", 0, 1, 2},
        {"button:disabled", 0, 1, 1},
        {"button.secondary:hover", 0, 2, 1},
        {":nth-child(2 of #a, .b)", 1, 1, 0},
        {"div:has(> #a)", 1, 0, 1},
    };
    for (const auto& c : cases) {
        auto list = parse_selector_list(syntax::trim(syntax::parse_component_values(c.sel)));
        // ASSERT rather than EXPECT, because the next line dereferences the list.
        ASSERT_TRUE(list) << c.sel;
        // Reading only the first selector is enough: the commas in these rows all sit inside
        // parentheses, so each row is a single top-level selector.
        EXPECT_EQ(list->selectors[0].specificity, make_specificity(c.a, c.b, c.c)) << c.sel;
    }
}

TEST_F(Selectors, InvalidSelectors) {
    for (const char* bad : {"", "a >", "> a", "a,", "#1a", ".", "[a=]", "[a=b c]", ":unknown", "a::before span",
                            ":nth-child(2n+)", "::nonsense", ":not()", "a..b", "[a~~=b]"}) {
        auto list = parse_selector_list(syntax::trim(syntax::parse_component_values(bad)));
        // Either form of rejection passes, no list or a list without selectors, so this does not
        // pin down which one the parser returns.
        EXPECT_FALSE(list && !list->selectors.empty()) << bad;
    }
}

TEST(SelectorMap, RulesReachElementsThroughEveryBucket) {
    Styler styler;
    // Each rule sets a property no other rule sets, so nothing is overridden and a wrong value
    // below points to the one rule that failed to reach the element.
    styler.add_sheet(R"(
        #a { width: 1px }  .c { height: 2px }  span { min-width: 3px }  * { min-height: 4px }
        [title] { max-width: 5px }  :is(.c) { order: 6 }
    )");
    TestElement root("div");
    // The class that the rules look for comes second in the attribute, so a lookup that tried only
    // the first class would miss .c.
    TestElement& e = root.add("span", {{"id", "a"}, {"class", "x c"}, {"title", "t"}});
    auto s = styler.primary(e);
    EXPECT_EQ(s->width, Size::length(LengthPercentage::px(1)));
    EXPECT_EQ(s->height, Size::length(LengthPercentage::px(2)));
    EXPECT_EQ(s->min_width, Size::length(LengthPercentage::px(3)));
    EXPECT_EQ(s->min_height, Size::length(LengthPercentage::px(4)));
    EXPECT_EQ(s->max_width, Size::length(LengthPercentage::px(5)));
    // Here the class is written inside :is(), so the rule must be found even though its selector
    // has no plain id, class or type at the top level.
    EXPECT_EQ(s->order, 6);
}

}  // namespace

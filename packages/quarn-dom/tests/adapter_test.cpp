// The style engine's view of the document's nodes: presentational hints of legacy
// attributes, attribute selectors, classes, and the state and link pseudo-classes.
#include "test_doc.hpp"

#include <frelm/computed.h>
#include <frelm/element.h>
#include <frelm/stylesheet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn_dom::testing {
namespace {

// Builds small documents and checks what the style engine reads from their nodes through
// as_frelm(). Elements come from make, which creates them unattached, so hints, attribute matching
// and classes are tested without styling a tree. hints_of flattens the collected blocks into
// strings that the tables can compare. The cascade test is the exception: it attaches its elements
// to a body and runs style_all before it reads computed styles.
NodeId make(TestDoc& t, std::string_view name, std::vector<Attribute> attrs) {
    return DocumentMutator(*t).create_element(q(name), std::move(attrs));
}

/// Each hint as "property: value".
std::vector<std::string> hints_of(TestDoc& t, NodeId id) {
    frelm::HintSink sink;
    t->node(id).as_frelm().collect_presentational_hints(sink);
    std::vector<std::string> out;
    for (const auto& block : sink) {
        // One declaration per block is what lets the flat list stand for the order of the hints; a
        // block with two would make that order depend on property_names().
        EXPECT_EQ(block->size(), 1u);
        for (const std::string& p : block->property_names()) out.push_back(p + ": " + block->property_value(p));
    }
    return out;
}

TEST(Adapter, LegacyAttributeHints) {
    struct Case {
        const char* element;
        const char* attribute;
        const char* value;
        const char* hint;  // "" for none
    };
    // The two outcomes of a row are one hint or none. 1e39 fits a double but not a float, so those
    // rows hold the finite check to float range. A three-digit colour doubles each digit: #abc is
    // aa, bb, cc, or 170, 187, 204. The literal with \xa9 is split in two because the "a" after it
    // would otherwise be read as part of the hexadecimal escape.
    const Case cases[] = {
        // width: a zero on a table alone gives nothing, and only as a bare number
        {"table", "width", "0", ""},
        {"td", "width", "0", "width: 0px"},
        {"table", "width", "0px", "width: 0px"},
        {"table", "width", "0%", "width: 0%"},
        {"th", "width", "50%", "width: 50%"},
        {"td", "width", "12.5", "width: 12.5px"},
        {"hr", "width", "+7", "width: 7px"},
        {"col", "width", "1e2px", "width: 100px"},
        {"div", "width", "50", ""},
        // junk and numbers that are not finite plain decimals give nothing
        {"th", "width", "50 %", ""},
        {"th", "width", " 50%", ""},
        {"th", "width", "50PX", ""},
        {"th", "width", "auto", ""},
        {"th", "width", "px", ""},
        {"th", "width", "%", ""},
        {"td", "width", "1e39", ""},
        {"td", "width", "-1e39px", ""},
        {"td", "width", "inf", ""},
        {"td", "width", "infinity", ""},
        {"td", "width", "nan", ""},
        {"td", "width", "NaN%", ""},
        {"td", "width", "0x10", ""},
        {"td", "width", "1e", ""},
        {"td", "width", ".", ""},
        {"td", "width", "5.px", "width: 5px"},
        // height: table sections only
        {"tbody", "height", "20", "height: 20px"},
        {"tr", "height", "20", ""},
        {"td", "height", "20", ""},
        {"div", "height", "20", ""},
        {"table", "height", "inf%", ""},
        // align: three exact words on any element
        {"div", "align", "center", "text-align: -webkit-center"},
        {"p", "align", "left", "text-align: -webkit-left"},
        {"td", "align", "right", "text-align: -webkit-right"},
        {"div", "align", "Center", ""},
        {"div", "align", "justify", ""},
        // hidden: presence is enough
        {"div", "hidden", "", "display: none"},
        {"span", "hidden", "false", "display: none"},
        // bgcolor: "#" and three or six hexadecimal digits
        {"body", "bgcolor", "#1a2B3c", "background-color: rgb(26, 43, 60)"},
        {"td", "bgcolor", "#abc", "background-color: rgb(170, 187, 204)"},
        {"td", "bgcolor", "#fff", "background-color: rgb(255, 255, 255)"},
        {"td", "bgcolor", "#abcd", ""},
        {"td", "bgcolor", "abc", ""},
        {"td", "bgcolor", "#12345g", ""},
        {"td", "bgcolor", "#+1a2b3", ""},
        {"td", "bgcolor", "#-12", ""},
        {"td", "bgcolor", "#\xc3\xa9" "a", ""},  // four bytes, not all single-byte characters
        {"td", "bgcolor", "red", ""},
    };
    TestDoc t;
    for (const Case& c : cases) {
        // A new element per row keeps the attributes of one case out of the next, although the
        // document is shared.
        NodeId id = make(t, c.element, {attr(c.attribute, c.value)});
        const std::vector<std::string> got = hints_of(t, id);
        // An empty hint text has to become an empty list; a list holding one empty string would
        // never equal what hints_of returns for no hints.
        const std::vector<std::string> want = *c.hint ? std::vector<std::string>{c.hint} : std::vector<std::string>{};
        EXPECT_EQ(got, want) << c.element << " " << c.attribute << "=\"" << c.value << "\"";
    }
}

TEST(Adapter, HintsComeInAttributeOrderAndRankBelowAuthorRules) {
    TestDoc t;
    // The width is given twice on purpose: hints are neither merged nor sorted by property, so the
    // repeated attribute yields a second, equal hint after the colour.
    NodeId td = make(t, "td", {attr("width", "10"), attr("bgcolor", "#000"), attr("width", "10")});
    EXPECT_EQ(hints_of(t, td),
              (std::vector<std::string>{"width: 10px", "background-color: rgb(0, 0, 0)", "width: 10px"}));
    // A text node has no attributes, and collecting from it must leave the sink empty instead of
    // failing.
    NodeId text = DocumentMutator(*t).create_text_node("x");
    EXPECT_TRUE(hints_of(t, text).empty());

    // through the cascade: the hint hides an element unless an author rule says otherwise
    DocumentMutator m(*t);
    auto [html, body] = add_skeleton(m);
    (void)html;
    // The two elements differ in the class alone, so a different display at the end can come only
    // from the author rule.
    NodeId plain = make(t, "div", {attr("hidden", "")});
    NodeId shown = make(t, "div", {attr("hidden", ""), attr("class", "shown")});
    m.append_children(body, {plain, shown});
    // The rule gives every div a display of its own. Without it, the first check would not show
    // that the hint outranks the user-agent origin.
    t->add_user_agent_stylesheet("div { display: flex }");
    style_all(*t);
    EXPECT_TRUE(t->node(plain).computed_style()->display.is_none()) << "hint over a user-agent rule";
    // The sheet is parsed with author origin and stored with the body as its node, which spares
    // the test a style element. The origin matters: it is what places the rule above the hint.
    t->store_stylesheet(frelm::Stylesheet::parse(".shown { display: block }", t->sheet_parse_options(frelm::Origin::Author)),
                        body);
    // Styles have to be resolved again before the new sheet shows in computed_style(). The plain
    // div does not match .shown and so stays hidden.
    style_all(*t);
    EXPECT_TRUE(t->node(plain).computed_style()->display.is_none());
    EXPECT_EQ(t->node(shown).computed_style()->display, frelm::Display::block()) << "author rule over the hint";
}

TEST(Adapter, AttributeSelectorOperators) {
    using Op = frelm::AttrOperation::Op;
    constexpr auto CS = frelm::CaseSensitivity::CaseSensitive;
    constexpr auto CI = frelm::CaseSensitivity::AsciiCaseInsensitive;
    struct Case {
        // A null pointer and "" are different cases: [lang] matches an empty attribute but not a
        // missing one.
        const char* value;  // nullptr: no attribute
        Op op;
        const char* selector;
        frelm::CaseSensitivity cs;
        bool matches;
    };
    // Includes splits the value at tabs, newlines and spaces, so a selector value that itself
    // holds a space, such as "a b", can equal no token. DashMatch needs the whole value or a "-"
    // right after the prefix: "en-GB" matches "en", "english" does not.
    const Case cases[] = {
        {"", Op::Exists, "", CS, true},
        {nullptr, Op::Exists, "", CS, false},
        {"Hello", Op::Equal, "hello", CS, false},
        {"Hello", Op::Equal, "hello", CI, true},
        {"\ta\n  Bb c", Op::Includes, "bb", CI, true},
        {"\ta\n  Bb c", Op::Includes, "bb", CS, false},
        {"a b", Op::Includes, "a b", CS, false},
        {"en", Op::DashMatch, "en", CS, true},
        {"en-GB", Op::DashMatch, "en", CS, true},
        {"english", Op::DashMatch, "en", CS, false},
        {"EN-gb", Op::DashMatch, "en", CI, true},
        {"prefix-x", Op::Prefix, "PREFIX", CI, true},
        {"prefix-x", Op::Prefix, "PREFIX", CS, false},
        {"abcdef", Op::Substring, "cDe", CI, true},
        {"abcdef", Op::Substring, "ced", CI, false},
        {"file.PNG", Op::Suffix, ".png", CI, true},
        {"file.PNG", Op::Suffix, ".png", CS, false},
    };
    TestDoc t;
    const frelm::Atom lang("lang");
    for (const Case& c : cases) {
        // The title comes first so that the lookup has to go past another attribute, and so that
        // the row without a lang still has an attribute list to search.
        std::vector<Attribute> attrs{attr("title", "x")};
        if (c.value) attrs.push_back(attr("lang", c.value));
        NodeId id = make(t, "div", std::move(attrs));
        const frelm::AttrOperation op{c.op, c.selector, c.cs};
        EXPECT_EQ(t->node(id).as_frelm().match_attribute(lang, op), c.matches)
            << (c.value ? c.value : "(none)") << " op " << int(c.op) << " " << c.selector;
    }
    // the attribute is found by its local name whatever its namespace
    NodeId ns = make(t, "div", {Attribute{QualName{frelm::Atom("xml"), frelm::Atom("x-ns"), frelm::Atom("lang")}, "de"}});
    EXPECT_TRUE(t->node(ns).as_frelm().match_attribute(lang, {Op::Equal, "de", CS}));
}

TEST(Adapter, ClassesStatesAndLinks) {
    TestDoc t;
    // Runs of blanks, also at both ends, must give no empty names. The repeated "a" is reported
    // twice, because each_class walks the tokens in order and does not remove duplicates.
    NodeId spaced = make(t, "div", {attr("class", "  a\t\tb a ")});
    std::vector<std::string> seen;
    t->node(spaced).as_frelm().each_class([&](const frelm::Atom& a) { seen.push_back(a.str()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(t->node(spaced).as_frelm().has_class(frelm::Atom("B"), frelm::CaseSensitivity::AsciiCaseInsensitive));
    EXPECT_FALSE(t->node(spaced).as_frelm().has_class(frelm::Atom("B"), frelm::CaseSensitivity::CaseSensitive));
    // names of every length and kind (short, long, ones the engine knows), whole tokens only
    NodeId long_names = make(t, "div", {attr("class", "list-group-item\fBlock list-group-item-action x")});
    // Each name is looked up in both case modes. "list-group" and "list-group-item-actio" are mere
    // beginnings of real tokens, so a search by substring or prefix would wrongly accept them; the
    // empty name must match nothing. The form feed in the attribute counts as a separator, which
    // makes "Block" a token of its own.
    const struct {
        const char* name;
        bool sensitive, insensitive;
    } classes[] = {
        {"list-group-item", true, true},   {"LIST-GROUP-ITEM", false, true}, {"list-group", false, false},
        {"list-group-item-action", true, true}, {"list-group-item-actio", false, false},
        {"block", false, true},            {"Block", true, true},            {"x", true, true},
        {"", false, false},
    };
    for (const auto& c : classes) {
        const frelm::Element& e = t->node(long_names).as_frelm();
        EXPECT_EQ(e.has_class(frelm::Atom(c.name), frelm::CaseSensitivity::CaseSensitive), c.sensitive) << c.name;
        EXPECT_EQ(e.has_class(frelm::Atom(c.name), frelm::CaseSensitivity::AsciiCaseInsensitive), c.insensitive)
            << c.name;
    }
    // Three ways to have no classes: no attribute, an empty attribute, and a text node whose
    // content only looks like a class list.
    for (NodeId none : {make(t, "div", {}), make(t, "div", {attr("class", "")}),
                        DocumentMutator(*t).create_text_node("a b")}) {
        bool called = false;
        t->node(none).as_frelm().each_class([&](const frelm::Atom&) { called = true; });
        EXPECT_FALSE(called) << none;
    }

    using P = frelm::StatePseudoClass;
    NodeId checkbox = make(t, "input", {attr("type", "checkbox")});
    // The checked state is set in the element's special data, while the div below gets the CHECKED
    // bit without such data. The table expects :checked for the first and not for the second, so
    // the bit alone does not decide it.
    t->node(checkbox).element_data()->special_data = NodeSpecificData{CheckboxSlot{true}};
    NodeId bit_only = make(t, "div", {});
    t->node(bit_only).element_state = state::CHECKED;
    NodeId focused = make(t, "div", {});
    // Both bits are set because :focus and :focus-visible are checked on the same node. Neither
    // bit makes :focus-within match, not even on the focused element itself.
    t->node(focused).element_state = state::FOCUS | state::FOCUSRING;
    struct Case {
        NodeId node;
        P pc;
        bool matches;
    };
    // A link needs both the right element and an href: an empty href is enough on an a, while a
    // div with an href is no link. The link tested for :visited is expected not to match.
    const Case cases[] = {
        {make(t, "a", {attr("href", "")}), P::Link, true},
        {make(t, "a", {attr("href", "")}), P::AnyLink, true},
        {make(t, "a", {}), P::Link, false},
        {make(t, "area", {attr("href", "/x")}), P::Link, true},
        {make(t, "div", {attr("href", "/x")}), P::Link, false},
        {make(t, "a", {attr("href", "/x")}), P::Visited, false},
        {checkbox, P::Checked, true},
        {bit_only, P::Checked, false},
        {focused, P::Focus, true},
        {focused, P::FocusVisible, true},
        {focused, P::FocusWithin, false},
        {focused, P::Hover, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t->node(c.node).as_frelm().match_state(c.pc), c.matches) << c.node << " pc " << int(c.pc);

    // :empty sees every child node, a blank text included
    NodeId blank = make(t, "p", {});
    DocumentMutator(*t).append_children(blank, {DocumentMutator(*t).create_text_node(" ")});
    EXPECT_FALSE(t->node(blank).as_frelm().is_empty_element());
    EXPECT_TRUE(t->node(focused).as_frelm().is_empty_element());
}

}  // namespace
}  // namespace quarn_dom::testing

// Node descriptions, markup, the layout dump and character references.
#include "test_doc.hpp"
#include "util.hpp"

#include <quarn_dom/debug.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;
using testing::TestDoc;

// Compares the document's text output with exact strings: short node descriptions, full debug
// text, markup and the layout dump, followed by the decoding of character references. The nodes
// are built through a mutator; where the output depends on computed styles or layout children, the
// test fills these in first. A change of spacing or field order in the output therefore fails
// here.
TEST(Debug, NodeDescriptions) {
    TestDoc t;
    auto m = t->begin_mutation();
    NodeId two = m.create_element(q("div"), {attr("id", "main"), attr("class", "a b")});
    NodeId one = m.create_element(q("div"), {attr("class", "a")});
    NodeId empty = m.create_element(q("span"), {attr("id", ""), attr("class", "")});
    // The text is valid UTF-8, but its é takes bytes 10 and 11. The description shortens the text,
    // and a cut after ten bytes splits that character, which gives the INVALID UTF8 form expected
    // below.
    NodeId text = m.create_text_node("abcdefghi\xC3\xA9z");
    NodeId short_text = m.create_text_node("hi");
    t->node(one).constructed_display = frelm::Display{frelm::DisplayOutside::Inline, frelm::DisplayInside::Flex, false};
    EXPECT_EQ(node_description(t->node(two)), "<div #main class=\"a b\"> (block)");
    EXPECT_EQ(node_description(t->node(one)), "<div .a> (inline-flex)");
    // An empty id and an empty class are left out, with no bare "#" or "." in the description.
    EXPECT_EQ(node_description(t->node(empty)), "<span> (block)");
    EXPECT_EQ(node_description(t->node(text)), "TEXT INVALID UTF8");
    EXPECT_EQ(node_description(t->node(short_text)), "TEXT hi");
    EXPECT_EQ(node_description(t->node(m.create_comment_node())), "COMMENT");
    EXPECT_EQ(node_description(t->node(0)), "DOCUMENT");
    EXPECT_EQ(node_debug_text(t->node(short_text)),
              "NodeData { parent: none, id: " + std::to_string(short_text) +
                  ", is_inline_root: false, children: [], layout_children: none, node: Text(TextNodeData { content: "
                  "\"hi\" }), frelm_element_data: none }");
    // Present values print as themselves.
    m.append_children(two, std::vector<NodeId>{short_text});
    EXPECT_TRUE(node_debug_text(t->node(short_text)).starts_with("NodeData { parent: " + std::to_string(two) + ", "));
    // Looks for fragments only, as the text of an element holds many more fields than those of
    // interest here.
    const std::string element = node_debug_text(t->node(two));
    EXPECT_NE(element.find("ElementData { name: QualName { prefix: none, "), std::string::npos) << element;
    EXPECT_NE(element.find(", id: \"main\", attrs: "), std::string::npos) << element;
}

TEST(Debug, MarkupEscapesTextAndAttributesAndReplacesCurrentColor) {
    TestDoc t;
    NodeId svg;
    {
        auto m = t->begin_mutation();
        NodeId body = add_skeleton(m).second;
        // The attribute holds both kinds of quotes and the three markup characters, so a missing
        // escape shows up in the output. The fill is there for the replacement of currentColor.
        svg = m.create_element(q("svg"), {attr("fill", "currentColor"), attr("data-x", "a\"b'c<&>")});
        NodeId circle = m.create_element(q("circle"), {attr("r", "1")});
        NodeId label = m.create_element(q("text"), {});
        m.append_children(label, {m.create_text_node("1 < 2 & 3 > 0 ]]>")});
        m.append_children(svg, {circle, label});
        m.append_children(body, {svg});
        m.set_style_property(svg, "color", "red");
    }
    // The colour that replaces currentColor is the computed one, so styles must be resolved before
    // the markup is written: "red" comes out as rgb(255, 0, 0).
    testing::style_all(*t);
    std::string out;
    serialize_node_markup(t->node(svg), out);
    EXPECT_EQ(out,
              "<svg fill=\"rgb(255, 0, 0)\" data-x=\"a&quot;b&#x27;c&lt;&amp;&gt;\"><circle r=\"1\" />"
              "<text>1 &lt; 2 &amp; 3 &gt; 0 ]]&gt;</text></svg>");
}

TEST(Debug, LayoutDump) {
    TestDoc t;
    NodeId body, div, text;
    {
        auto m = t->begin_mutation();
        body = add_skeleton(m).second;
        div = m.create_element(q("div"), {attr("id", "x"), attr("title", "a \"b\"")});
        text = m.create_text_node("hi");
        m.append_children(div, {text});
        m.append_children(body, {div});
    }
    // Styling changes the description: the div now shows as inline, the initial value of display,
    // where the unstyled elements of the first test show as block.
    testing::style_all(*t);
    // Gives the nodes layout and paint children that follow the DOM, so the dump can list them
    // without a real layout. The numbers below are set by hand for the same reason.
    testing::mirror_layout_tree(*t);
    Node& n = t->node(div);
    n.final_layout.location = {1.5f, 2};
    n.final_layout.size = {100, 0.1f};
    n.final_layout.content_size = {100, 20};
    // Four different widths reveal a mix-up of sides: the dump prints them as left 1, right 2, top
    // 3 and bottom 4.
    n.final_layout.border = {1, 2, 3, 4};
    std::ostringstream out;
    debug_print_layout(*t, div, out);
    const std::string id = std::to_string(div), tid = std::to_string(text), bid = std::to_string(body);
    EXPECT_EQ(out.str(), "\nNode " + id + " <div #x> (inline)\n"
                         "Attrs:\n    id: x\n    title: a \"b\"\n"
                         "Layout:\n  x: 1.5 y: 2 w: 100 h: 0.1 content_w: 100 content_h: 20\n"
                         "  border: l:1 r:2 t:3 b:4\n  padding: l:0 r:0 t:0 b:0\n  margin: l:0 r:0 t:0 b:0\n"
                         "Parent: Some(" + bid + ")\n"
                         "Children: [(" + tid + ", 0, \"TEXT hi\")]\n"
                         "Layout Parent: Some(" + bid + ")\n"
                         "Layout Children: [(" + tid + ", 0, \"TEXT hi\")]\n"
                         "Paint Children: [(" + tid + ", 0, \"TEXT hi\")]\n");
    std::ostringstream text_dump;
    // With its layout children reset, the dump must leave that section out, not print an empty
    // list.
    t->node(text).layout_children.borrow_mut()->reset();
    t->node(text).paint_children.borrow_mut()->reset();
    debug_print_layout(*t, text, text_dump);
    EXPECT_NE(text_dump.str().find("Attrs:\nLayout:"), std::string::npos) << "no attribute lines";
    EXPECT_EQ(text_dump.str().find("Layout Children"), std::string::npos);
}

TEST(Entities, DecodeAsTheHtmlStandardDoes) {
    // Both texts are C strings, so a case ends at its first NUL byte and cannot test one inside
    // the text.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
#include "entity_cases.inc"
    };
    for (const Case& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(Entities, StyleElementTextIsDecoded) {
    TestDoc t;
    NodeId style;
    {
        auto m = t->begin_mutation();
        NodeId body = add_skeleton(m).second;
        style = m.create_element(q("style"), {});
        // &#x70; is the letter p. Left undecoded, it would be no valid selector, and its rule
        // would be dropped, leaving one rule. The &bull; stands inside a string, so it does not
        // affect the count.
        m.append_children(style, {m.create_text_node("p::before { content: \"&bull;\" } &#x70; { color: red }")});
        m.append_children(body, {style});
    }
    // Sheets are looked up by the id of their style element; at() throws if adding the element
    // registered none.
    const frelm::Stylesheet& sheet = *t->stylesheets.at(style);
    // The rules can be read only through a guard of the document's lock, so it has to be taken
    // before rules() and live until the check is done.
    frelm::ReadGuard g(t->guard);
    EXPECT_EQ(sheet.rules(g).size(), 2u) << "the numeric reference made the second selector";
}

}  // namespace
}  // namespace quarn_dom

// Inline svg elements: markup preparation (namespace, injected CSS) and the parse into the
// element's image through box construction, over real documents.
#include "layout_fixture.hpp"

#include "layout/common.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/net.hpp>

#include <svg_tree/resource.h>

#include <gtest/gtest.h>

namespace quarn_dom::testing {
namespace {

using layout_detail::collect_custom_properties;
using layout_detail::prepare_inline_svg_markup;

// The exact text the namespace step inserts, without a space on either side; the expected strings
// below add the one after "<svg".
const std::string NS = "xmlns=\"http://www.w3.org/2000/svg\"";

// Compares the whole prepared string for each row. The two steps are told apart by their inputs:
// rows with xmlns="x" switch off the namespace step, so that only the effect of the CSS shows, and
// rows with empty CSS show the namespace step alone. In the last row "<svg" still gains the
// namespace, but without a '>' there is no place for a style block, so the CSS does not appear in
// the result.
TEST(InlineSvgMarkup, PreparesMarkupForTheParser) {
    struct Case {
        const char* name;
        std::string markup, css, expected;
    };
    // In the CDATA row "]]>" is cut after its brackets: "]]" ends one section and ">" starts the
    // next, so an XML parser joins the two back into the original CSS.
    const std::vector<Case> cases = {
        {"namespace added to every svg start tag, nested ones included", "<svg><g><svg /></g></svg>", "",
         "<svg " + NS + "><g><svg " + NS + " /></g></svg>"},
        {"markup holding xmlns anywhere is left alone", "<svg><text>xmlns</text></svg>", "",
         "<svg><text>xmlns</text></svg>"},
        {"no CSS: no style block", "<svg xmlns=\"x\"><g /></svg>", "", "<svg xmlns=\"x\"><g /></svg>"},
        {"style block after the first tag", "<svg xmlns=\"x\"><g /></svg>", "g{}",
         "<svg xmlns=\"x\"><style><![CDATA[g{}]]></style><g /></svg>"},
        {"a self-closed svg becomes an open and close pair", "<svg xmlns=\"x\" width=\"4\" />", "g{}",
         "<svg xmlns=\"x\" width=\"4\"><style><![CDATA[g{}]]></style></svg>"},
        {"custom property substituted", "<svg xmlns=\"x\"/>", ":root{--accent: #ff0000;} path{fill:var(--accent)}",
         "<svg xmlns=\"x\"><style><![CDATA[:root{--accent: #ff0000;} path{fill:#ff0000}]]></style></svg>"},
        {"var() with spaces or a fallback is not replaced", "<svg xmlns=\"x\"/>",
         "a{--c:red;} b{fill:var( --c );stroke:var(--c, blue)}",
         "<svg xmlns=\"x\"><style><![CDATA[a{--c:red;} b{fill:var( --c );stroke:var(--c, blue)}]]></style></svg>"},
        {"a last declaration without ';' is not collected", "<svg xmlns=\"x\"/>", "a{--c:red} b{fill:var(--c)}",
         "<svg xmlns=\"x\"><style><![CDATA[a{--c:red} b{fill:var(--c)}]]></style></svg>"},
        {"CDATA end in the CSS is split", "<svg xmlns=\"x\"/>", "/* ]]> */",
         "<svg xmlns=\"x\"><style><![CDATA[/* ]]]]><![CDATA[> */]]></style></svg>"},
        {"markup without '>' is unchanged", "<svg", "g{}", "<svg " + NS},
    };
    for (const Case& c : cases) EXPECT_EQ(prepare_inline_svg_markup(c.markup, c.css), c.expected) << c.name;
}

// The first half of each pair is the complete text to search for, "var(--a)" and not "--a", which
// is why a spaced var( --c ) or one with a fallback finds no match. Of the five declarations only
// --a and --d are kept; x lacks the leading dashes.
TEST(InlineSvgMarkup, CollectsCustomPropertiesInOrder) {
    using Table = std::vector<std::pair<std::string, std::string>>;
    // Names and values trimmed of Unicode white space (here a no-break space); empty values
    // and values holding braces skipped; later substitutions see earlier ones.
    EXPECT_EQ(collect_custom_properties(":root{ --a :\xC2\xA0 1px ;--b:;--c:{x};--d: var(--a) ;x:y}"),
              (Table{{"var(--a)", "1px"}, {"var(--d)", "var(--a)"}}));
    // The table here is var(--d) to var(--a), then var(--a) to 2px. The first pass turns b into
    // w:var(--a), and the second replaces that and the one inside the declaration of --d.
    EXPECT_EQ(prepare_inline_svg_markup("<svg xmlns=\"x\"/>", "a{--d:var(--a);--a:2px;} b{w:var(--d)}"),
              "<svg xmlns=\"x\"><style><![CDATA[a{--d:2px;--a:2px;} b{w:2px}]]></style></svg>");
}

struct SvgDoc : LayoutDoc {
    using LayoutDoc::LayoutDoc;
    // Returns an element that is not yet in the document; the caller places it with add or as a
    // child of another make. Children are therefore built before their parent.
    NodeId make(std::string_view name, std::vector<Attribute> attrs, std::vector<NodeId> children = {}) {
        DocumentMutator m(*doc);
        NodeId id = m.create_element(q(name), std::move(attrs));
        if (!children.empty()) m.append_children(id, std::span<const NodeId>(children));
        return id;
    }
    // Null when the element has no image slot, when the slot holds another kind of image, or when
    // its SVG pointer is empty. The id must name an element, as element_data() is not checked. The
    // result is borrowed from the shared image and must not outlive it.
    const svg_tree::Tree* tree(NodeId id) {
        const ImageSlot* slot = node(id).element_data()->special_data.get<ImageSlot>();
        if (!slot) return nullptr;
        const auto* svg = std::get_if<std::shared_ptr<const SvgImageData>>(&slot->image.value);
        return svg && *svg ? (*svg)->tree.get() : nullptr;
    }
};

// Depth-first search in child order, so a path inside an earlier group wins over a later sibling
// path. Nodes that are neither path nor group are passed over. Null when there is no path.
const svg_tree::Path* first_path(const svg_tree::Group& g) {
    for (const svg_tree::Node& n : g.children) {
        if (const auto* p = std::get_if<svg_tree::Path>(&n.kind)) return p;
        if (const auto* sub = std::get_if<svg_tree::Group>(&n.kind))
            if (const svg_tree::Path* p = first_path(*sub)) return p;
    }
    return nullptr;
}

TEST(InlineSvg, ParsedWithTheDocumentsCssAndNoLayoutChildren) {
    SvgDoc d(":root { --accent: #ff0000; } path { fill: var(--accent) }");
    NodeId path = d.make("path", {attr("d", "M0 0 H10 V10 Z")});
    // A list item would normally get marker data, so it shows whether construction went below the
    // svg.
    NodeId li = d.make("li", {}, {d.txt("x")});
    NodeId svg = d.make("svg", {attr("width", "40"), attr("height", "20")}, {path, li});
    d.add({svg});
    d.layout();

    const svg_tree::Tree* tree = d.tree(svg);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->width, 40);
    EXPECT_EQ(tree->height, 20);
    const svg_tree::Path* p = first_path(tree->root);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->fill);
    // Red can only come from --accent, so this covers the collecting, the substitution and the
    // injected style block together.
    EXPECT_EQ(std::get<svg_tree::Color>(p->fill->paint), (svg_tree::Color{255, 0, 0}));

    EXPECT_TRUE(d.kids(svg).empty());
    EXPECT_EQ(d.node(li).element_data()->list_item_data, nullptr) << "no list marker below an svg";
    EXPECT_EQ(d.node(svg).final_layout.size.width, 40);
    EXPECT_EQ(d.node(svg).final_layout.size.height, 20);
    // The svg's children get no boxes of their own, yet their construction damage has to be
    // cleared along with the svg's.
    for (NodeId id : {path, li})
        EXPECT_EQ(d.node(id).frelm_element_data->damage & layout_detail::CONSTRUCTION_BITS, 0) << id;
}

TEST(InlineSvg, EscapedTextAndChildlessElementsParse) {
    struct Case {
        const char* name;
        // A function and not a ready list, because node ids belong to one document and each case
        // builds its own.
        std::vector<NodeId> (*children)(SvgDoc&);
    };
    const std::vector<Case> cases = {
        {"text with '<', '&' and ']]>'",
         [](SvgDoc& d) { return std::vector{d.make("text", {attr("y", "10")}, {d.txt("a < b && c ]]> d")})}; }},
        {"attribute value with quotes and '<'",
         [](SvgDoc& d) { return std::vector{d.make("g", {attr("data-x", "\"<'&")})}; }},
        {"childless svg (self-closed) with a style block", [](SvgDoc&) { return std::vector<NodeId>{}; }},
    };
    for (const Case& c : cases) {
        // The CSS is not empty, so each case also goes through the insertion of the style block;
        // only the success of the parse is checked, not the opacity.
        SvgDoc d("g { opacity: 0.5 }");
        NodeId svg = d.make("svg", {attr("width", "8"), attr("height", "8")}, c.children(d));
        d.add({svg});
        d.construct();
        EXPECT_NE(d.tree(svg), nullptr) << c.name;
    }
}

TEST(InlineSvg, FailedParseKeepsThePreviousImage) {
    SvgDoc d;
    NodeId svg = d.make("svg", {attr("width", "8"), attr("height", "8")});
    d.add({svg});
    d.construct();
    // Kept to compare by address: the same tree after the second construct means that the slot
    // still holds the first image.
    const svg_tree::Tree* before = d.tree(svg);
    ASSERT_NE(before, nullptr);

    // An element name XML refuses makes the markup unparsable.
    DocumentMutator m(*d.doc);
    NodeId bad = m.create_element(q("1bad"), {});
    m.append_children(svg, std::span<const NodeId>(&bad, 1));
    d.construct();
    EXPECT_EQ(d.tree(svg), before);
}

TEST(InlineSvg, ImageSizeIsTheInherentSizeOfReplacedLayout) {
    // An img showing an SVG image measures as the image's own size, like a raster image.
    SvgDoc d;
    const std::string body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"12\"/>";
    svg_tree::ParseResult parsed = svg_tree::parse_svg_resource(
        {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    ASSERT_TRUE(parsed.ok());
    auto image = std::make_shared<SvgImageData>();
    image->tree = parsed.tree();
    NodeId img = d.make("img", {});
    // The slot is filled by hand, so no image has to be loaded; both img elements share one parsed
    // tree. The cast to a pointer to const matches the type that the image variant holds.
    d.node(img).element_data()->special_data = ImageSlot{ImageData{std::shared_ptr<const SvgImageData>(image)}};
    NodeId wide = d.make("img", {attr("width", "60")});
    d.node(wide).element_data()->special_data = ImageSlot{ImageData{std::shared_ptr<const SvgImageData>(image)}};
    d.add({img, wide});
    d.layout();
    EXPECT_EQ(d.node(img).final_layout.size.width, 30);
    EXPECT_EQ(d.node(img).final_layout.size.height, 12);
    // Only the width is given, so the height follows from the ratio: 60 * 12 / 30 = 24.
    EXPECT_EQ(d.node(wide).final_layout.size.height, 24) << "the ratio of the SVG's size is kept";
}

}  // namespace
}  // namespace quarn_dom::testing

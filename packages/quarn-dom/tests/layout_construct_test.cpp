// Box construction over real documents: which layout children each container gets.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace quarn_dom::testing {
namespace {

// The pseudo-element rules put `counter(n)` on either side of a string: `.a` has the string first,
// `.n` the counter first. The pseudo-element test relies on that difference.
const char* CSS =
    ".fx { display: flex } .gr { display: grid } .ct { display: contents } .none { display: none }"
    ".abs { position: absolute } .ib { display: inline-block } .blk { display: block }"
    ".b::before { content: \"x\" } .c::before { content: \"y\" } .a::after { content: \"z\" counter(n) }"
    ".n::before { content: counter(n) \"w\" }";

// Node ids belong to one document and each case runs in a new one, so `body` is a function that
// creates its nodes in the document it is given.
struct ConstructCase {
    const char* name;
    std::function<std::vector<NodeId>(LayoutDoc&)> body;
    // Compared with `describe`, which lists layout children only. It is empty for an inline root
    // holding just text and plain inline elements, so `inline_root` is needed to tell what the
    // container became.
    const char* expected;
    bool inline_root;
};

TEST(LayoutConstruct, ContainersGetTheirLayoutChildren) {
    const std::vector<ConstructCase> cases = {
        {"text, block, text wraps each text run",
         [](LayoutDoc& d) { return std::vector{d.txt("a"), d.el("div"), d.txt("b")}; }, "anon('a') div anon('b')", false},
        {"white space between blocks makes no box",
         [](LayoutDoc& d) { return std::vector{d.el("div"), d.txt("\n  "), d.el("div")}; }, "div div", false},
        {"a blank anonymous block is freed when a block follows",
         [](LayoutDoc& d) { return std::vector{d.el("div"), d.txt(" "), d.el("div"), d.el("span")}; },
         "div div anon(span)", false},
        {"white space around an inline stays in its block",
         [](LayoutDoc& d) { return std::vector{d.el("div"), d.txt(" "), d.el("span"), d.txt(" "), d.el("div")}; },
         "div anon(' ',span,' ') div", false},
        {"text and inline elements make an inline root",
         [](LayoutDoc& d) { return std::vector{d.txt("a"), d.el("span", "", {d.txt("b")})}; }, "", true},
        {"white space and positioned boxes give the plain list",
         [](LayoutDoc& d) { return std::vector{d.txt(" "), d.el("div", "abs"), d.txt(" ")}; }, "div", false},
        {"only a display: none child makes an empty inline root",
         [](LayoutDoc& d) { return std::vector{d.el("div", "none")}; }, "", true},
        {"display: none closes the open anonymous block",
         [](LayoutDoc& d) { return std::vector{d.txt("a"), d.el("div", "none"), d.el("div")}; },
         "anon('a') div div", false},
        {"display: contents is replaced by its children",
         [](LayoutDoc& d) { return std::vector{d.el("div", "ct", {d.txt("a"), d.el("p")}), d.el("div")}; },
         "anon('a') p div", false},
        {"an inline holding a block is not wrapped",
         [](LayoutDoc& d) { return std::vector{d.txt("a"), d.el("span", "", {d.el("div")})}; }, "anon('a') span",
         false},
        {"ruby flows inline and its rt is a block inside the text",
         [](LayoutDoc& d) { return std::vector{d.txt("a"), d.el("ruby", "", {d.txt("b"), d.el("rt", "", {d.txt("c")})})}; },
         "rt", true},
    };
    for (const ConstructCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDoc d(CSS);
        // `body` returns the nodes detached, and `add` puts them under the body element in that
        // order.
        d.add(c.body(d));
        d.construct();
        EXPECT_EQ(d.describe(d.body), c.expected);
        EXPECT_EQ(d.node(d.body).is_inline_root(), c.inline_root);
        // Holds for anonymous blocks and for children lifted out of a `display: contents` element
        // too. In that case `p` has the `ct` div as its DOM parent, yet its layout parent must be
        // the body.
        for (NodeId k : d.kids(d.body)) EXPECT_EQ(d.node(k).layout_parent, d.body);
    }
}

TEST(LayoutConstruct, FlexAndGridContainersWrapBareTextAndDropWhiteSpace) {
    for (const char* cls : {"fx", "gr"}) {
        SCOPED_TRACE(cls);
        LayoutDoc d(CSS);
        // The span becomes an item directly. In a block container the same kind of span after a
        // div gets a wrapper, as in "div div anon(span)" above.
        NodeId spaced = d.el("div", cls, {d.txt("\n "), d.el("div"), d.txt(" "), d.el("span"), d.txt(" ")});
        // The spaces around the letter stay in the wrapped text, so the expected string is ' a '
        // and not 'a'.
        NodeId worded = d.el("div", cls, {d.el("div"), d.txt(" a "), d.el("div")});
        d.add({spaced, worded});
        d.construct();
        EXPECT_EQ(d.describe(spaced), "div span");
        EXPECT_EQ(d.describe(worded), "div anon(' a ') div");
        // The anonymous block is itself an inline root with the text.
        NodeId anon = d.kids(worded)[1];
        EXPECT_TRUE(d.node(anon).is_inline_root());
        // `describe` follows this same link to tell a pseudo-element from an anonymous block.
        EXPECT_EQ(d.node(anon).parent, worded);
    }
}

// One div goes through four class values, with a rebuild after each, so creation, update, and
// removal of pseudo-elements are all checked on the same node.
TEST(LayoutConstruct, PseudoElementsFollowTheirStyle) {
    LayoutDoc d(CSS);
    NodeId div = d.el("div", "b", {d.el("p")});
    d.add({div});
    d.construct();
    EXPECT_EQ(d.describe(div), "::before p");
    ASSERT_TRUE(d.node(div).before_pseudo);
    // The id is copied because the field is empty by the end of the test, when the id is needed to
    // look the node up once more.
    const NodeId before = *d.node(div).before_pseudo;
    EXPECT_EQ(d.node(before).text_content(), "x");

    // A change of `content` reaches the generated text.
    DocumentMutator(*d).set_attribute(div, q("class"), "c");
    d.construct();
    ASSERT_TRUE(d.node(div).before_pseudo);
    EXPECT_EQ(d.node(*d.node(div).before_pseudo).text_content(), "y");

    // Only the leading string counts; a leading counter gives no text at all.
    DocumentMutator(*d).set_attribute(div, q("class"), "a n");
    d.construct();
    ASSERT_TRUE(d.node(div).before_pseudo && d.node(div).after_pseudo);
    EXPECT_EQ(d.node(*d.node(div).after_pseudo).text_content(), "z");
    EXPECT_EQ(d.node(*d.node(div).before_pseudo).text_content(), "");

    DocumentMutator(*d).set_attribute(div, q("class"), "");
    d.construct();
    EXPECT_FALSE(d.node(div).before_pseudo);
    EXPECT_FALSE(d.node(div).after_pseudo);
    EXPECT_EQ(d.describe(div), "p");
    // An empty field alone would not show that the node is gone, so the first ::before is looked
    // up by its old id.
    EXPECT_FALSE(d->get(before));
}

// The paragraph's list must hold boxes only. The text, the plain span, the hidden input and the
// `br` add nothing to it, while the inline-block is listed although it sits one level down, inside
// the span.
TEST(LayoutConstruct, InlineRootBoxesAndLayoutParents) {
    LayoutDoc d(CSS);
    NodeId inner_block = d.el("span", "ib", {d.txt("x")});
    NodeId span = d.el("span", "", {d.txt("b "), inner_block});
    NodeId img = d.el("img");
    NodeId hidden = d.el("input");
    DocumentMutator(*d).set_attribute(hidden, q("type"), "hidden");
    NodeId p = d.el("p", "", {d.txt("a "), span, img, hidden, d.el("br")});
    d.add({p});
    d.construct();
    EXPECT_TRUE(d.node(p).is_inline_root());
    EXPECT_EQ(d.kids(p), (std::vector<NodeId>{inner_block, img}));
    // Construction alone names the paragraph, the container whose list holds the box. The inline
    // pass below changes this to the span, so the two checks must stay on either side of it.
    EXPECT_EQ(d.node(inner_block).layout_parent, p);
    // Once the text is built, boxes inside an inline element name that element as their
    // layout parent.
    build_inline_layouts(*d);
    EXPECT_EQ(d.node(inner_block).layout_parent, span);
    EXPECT_EQ(d.node(img).layout_parent, p);
    EXPECT_EQ(d.node(span).layout_parent, p);
    EXPECT_TRUE(d.node(inner_block).is_inline_root());
}

TEST(LayoutConstruct, NodeCountStaysFlatOverRebuilds) {
    LayoutDoc d(CSS);
    // Mixes the sources of generated nodes: anonymous blocks in a block and in a flex container,
    // both pseudo-elements, and text lifted out of `display: contents`. The last blank text must
    // leave no box behind.
    d.add({d.txt("a"), d.el("div", "b"), d.txt("b"), d.el("div", "fx", {d.txt("c"), d.el("div")}),
           d.el("div", "ct", {d.txt("d"), d.el("div", "a")}), d.txt(" ")});
    d.construct();
    // Read after the first build, so the generated nodes are already counted. A rebuild that made
    // new ones without freeing the old would raise it.
    const std::size_t len = d->nodes->len();
    // The second build may need one more slot than the first (a blank block is made while the
    // flex container's block of the first build still lives); from then on nothing grows.
    d.construct();
    EXPECT_EQ(d->nodes->len(), len);
    const std::size_t cap = d->nodes->capacity();
    // `construct` marks the styled elements as damaged each time, so these passes do not depend on
    // the document having changed.
    for (int i = 0; i < 100; ++i) d.construct();
    EXPECT_EQ(d->nodes->len(), len);
    EXPECT_EQ(d->nodes->capacity(), cap);
    EXPECT_EQ(d.describe(d.body), "anon('a') div anon('b') div anon('d') div");
}

TEST(LayoutConstruct, DroppedContainerTakesItsAnonymousBlocksAlong) {
    LayoutDoc d(CSS);
    d.construct();
    // Counted after a build of the bare skeleton, so that both this count and the last one follow
    // a build.
    const std::size_t empty_len = d->nodes->len();
    // Each round makes two anonymous blocks, around "a" and "b". If they outlived the box, 20
    // rounds would leave 40 extra nodes.
    for (int round = 0; round < 20; ++round) {
        NodeId box = d.el("div", "", {d.txt("a"), d.el("div"), d.txt("b")});
        d.add({box});
        d.construct();
        ASSERT_EQ(d.describe(box), "anon('a') div anon('b')");
        DocumentMutator m(*d);
        m.detach_node(box);
        m.drop_node_if_detached(box);
    }
    // The last round ends with a drop, so one more build runs before the count is compared.
    d.construct();
    EXPECT_EQ(d->nodes->len(), empty_len) << "no anonymous block outlives its container";
}

TEST(LayoutConstruct, AChildDroppedSinceTheLastBuildTakesNoOtherContainersBlock) {
    LayoutDoc d(CSS);
    NodeId first = d.el("div", "", {d.txt("x"), d.el("div")});
    NodeId dropped = d.el("p");
    NodeId second = d.el("div", "", {dropped, d.el("p")});
    d.add({first, second});
    d.construct();
    {
        DocumentMutator m(*d);
        // The new div and text must be created before the drop. Created after it, one of them
        // could take the freed id, and the anonymous block for "y" would get another.
        const std::vector<NodeId> more = {d.el("div"), d.txt("y")};
        m.append_children(first, more);
        m.detach_node(dropped);
        m.drop_node_if_detached(dropped);
    }
    // The first container's new block for "y" takes the id the dropped child left, which the
    // second container's list from the last build still names.
    d.construct();
    // Checked before `describe`, which looks up each listed id and needs the nodes to be there.
    for (NodeId k : d.kids(first)) ASSERT_NE(d->get(k), nullptr) << "a block of the first container was freed";
    EXPECT_EQ(d.describe(first), "anon('x') div div anon('y')");
    EXPECT_EQ(d.describe(second), "p");
}

}  // namespace
}  // namespace quarn_dom::testing

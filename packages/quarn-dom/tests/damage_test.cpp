// Damage propagation over laid-out documents: what reaches the ancestors, which caches are
// emptied, and which children are walked for each kind of container.
#include "layout_fixture.hpp"

#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

namespace quarn_dom::testing {
namespace {

/// A laid-out document with every damage word at 0 and every layout cache filled.
struct DamageDoc : LayoutDoc {
    using LayoutDoc::LayoutDoc;
    void settle() {
        layout();
        doc->nodes->for_each([](Node& n) {
            if (n.frelm_element_data) n.frelm_element_data->damage = 0;
        });
    }
    std::uint16_t stored(NodeId id) { return node(id).frelm_element_data->damage; }
    bool cached(NodeId id) { return !node(id).layout_cache.is_empty(); }
    void set(NodeId id, std::uint16_t bits) { node(id).frelm_element_data->damage = bits; }
};

TEST(Damage, RepaintReachesEveryAncestorAndKeepsTheCaches) {
    DamageDoc d;
    NodeId span = d.el("span", "", {d.txt("deep")});
    NodeId p = d.el("p", "", {d.txt("before "), span});  // an inline root: its DOM children are walked
    NodeId inner = d.el("div", "", {p});
    NodeId outer = d.el("div", "", {inner});
    NodeId other = d.el("div", "", {d.txt("aside")});
    d.add({outer, other});
    d.settle();
    ASSERT_TRUE(d.cached(p));
    d.set(span, damage::REPAINT);
    EXPECT_EQ(propagate_damage_flags(*d, d.html), damage::REPAINT);
    for (NodeId id : {p, inner, outer, d.body, d.html}) {
        EXPECT_EQ(d.stored(id), damage::REPAINT) << id;
        EXPECT_TRUE(d.cached(id)) << id;
    }
    EXPECT_EQ(d.stored(other), 0);
}

TEST(Damage, RebuildEmptiesTheCachesOnThePathOnly) {
    DamageDoc d;
    NodeId leaf = d.el("div", "", {d.txt("x")});
    NodeId mid = d.el("div", "", {leaf});
    NodeId other = d.el("div", "", {d.txt("aside")});
    d.add({mid, other});
    d.settle();
    d.node(leaf).element_data()->inline_layout_data->content_widths = std::pair<float, float>{1, 2};
    d.set(leaf, damage::REBUILD_BOX);
    const std::uint16_t result = propagate_damage_flags(*d, d.html);
    EXPECT_EQ(result, damage::REBUILD_BOX | damage::RELAYOUT);
    for (NodeId id : {leaf, mid, d.body, d.html}) {
        // the stored word keeps the rebuild bit and the lower three, not the relayout bit
        EXPECT_EQ(d.stored(id), damage::REBUILD_BOX | damage::RECALCULATE_OVERFLOW) << id;
        EXPECT_FALSE(d.cached(id)) << id;
    }
    EXPECT_FALSE(d.node(leaf).element_data()->inline_layout_data->content_widths.has_value());
    EXPECT_TRUE(d.cached(other)) << "untouched siblings keep their measurements";
    EXPECT_EQ(d.stored(other), 0);
}

TEST(Damage, ChildrenWalkedFollowTheContainerKind) {
    DamageDoc d(".f { display: flex } .c { display: contents } .b::after { content: 'x' }");
    NodeId flex = d.el("div", "f", {d.txt("loose"), d.el("div")});  // the text gets an anonymous block
    NodeId in_contents = d.el("div");
    NodeId contents = d.el("div", "c", {in_contents});  // no box of its own
    NodeId span = d.el("span", "", {d.txt("inline")});
    NodeId inline_root = d.el("p", "", {d.txt("text "), span});
    NodeId block = d.el("div", "b", {d.el("div")});
    d.add({flex, contents, inline_root, block});
    d.settle();
    NodeId anon = 0;
    for (NodeId c : d.kids(flex))
        if (d.node(c).type() == NodeType::AnonymousBlock) anon = c;
    ASSERT_NE(anon, 0u);
    ASSERT_TRUE(d.node(block).after_pseudo);
    const NodeId after = *d.node(block).after_pseudo;

    struct Case {
        const char* name;
        NodeId damaged;
        NodeId container;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"anonymous block of a flex container (layout child only)", anon, flex, damage::REPAINT},
        {"span of an inline root (DOM child only)", span, inline_root, damage::REPAINT},
        // the contents element has no box: its child is a layout child of the body
        {"child of display: contents", in_contents, d.body, damage::REPAINT},
        {"::after of a block container (layout child)", after, block, damage::REPAINT},
    };
    for (const Case& c : cases) {
        d.doc->nodes->for_each([](Node& n) {
            if (n.frelm_element_data) n.frelm_element_data->damage = 0;
        });
        d.set(c.damaged, damage::REPAINT);
        propagate_damage_flags(*d, d.html);
        EXPECT_EQ(d.stored(c.container), c.expected) << c.name;
        EXPECT_EQ(d.stored(d.html), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quarn_dom::testing

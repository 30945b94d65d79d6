// Damage propagation over laid-out documents: what reaches the ancestors, which caches are
// emptied, and which children are walked for each kind of container.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <algorithm>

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
    /// Writes damage as the writers do: the path to it marked for the walks.
    void set(NodeId id, std::uint16_t bits) {
        node(id).frelm_element_data->damage = bits;
        node(id).mark_damaged();
    }
};

NodeId with_placeholder(DamageDoc& d) {
    return DocumentMutator(*d).create_element(q("input"), {attr("type", "text"), attr("placeholder", "name")});
}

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
    // a block rebuilds its own boxes: its ancestors lay out again, they are not rebuilt
    EXPECT_EQ(result, damage::RELAYOUT);
    EXPECT_EQ(d.stored(leaf), damage::REBUILD_BOX | damage::RECALCULATE_OVERFLOW);
    for (NodeId id : {leaf, mid, d.body, d.html}) EXPECT_FALSE(d.cached(id)) << id;
    for (NodeId id : {mid, d.body, d.html}) EXPECT_EQ(d.stored(id), damage::RECALCULATE_OVERFLOW) << id;
    EXPECT_FALSE(d.node(leaf).element_data()->inline_layout_data->content_widths.has_value());
    EXPECT_TRUE(d.cached(other)) << "untouched siblings keep their measurements";
    EXPECT_EQ(d.stored(other), 0);
}

TEST(Damage, InlineContentRebuildsItsInlineRoot) {
    DamageDoc d;
    NodeId span = d.el("span", "", {d.txt("deep")});
    NodeId p = d.el("p", "", {d.txt("before "), span});
    NodeId box = d.el("div", "", {p});
    d.add({box});
    d.settle();
    struct Case {
        std::uint16_t on_span;
        std::uint16_t p_rebuilds;  // the paragraph's text layout is built again
    };
    // a rebuilt span, or a span that lays out anew (a new font size), is new text for the paragraph
    for (const Case c : {Case{damage::REBUILD_BOX, damage::REBUILD_CHILDREN}, Case{damage::RELAYOUT, damage::REBUILD_CHILDREN},
                         Case{damage::REPAINT, 0}}) {
        d.settle();
        d.set(span, c.on_span);
        propagate_damage_flags(*d, d.html);
        EXPECT_EQ(d.stored(p) & damage::REBUILD_CHILDREN, c.p_rebuilds) << c.on_span;
        EXPECT_EQ(d.stored(box) & (damage::REBUILD_BOX | damage::REBUILD_CHILDREN), 0) << "the block around is no rebuild";
    }
}

TEST(Damage, ResolveEmptiesEveryCacheOnlyForChangesThatConcernEveryBox) {
    DamageDoc d;
    NodeId leaf = d.el("div", "", {d.txt("x")});
    NodeId other = d.el("p", "", {d.txt("aside")});
    d.add({d.el("div", "", {leaf}), other});
    resolve(*d, 0);
    const std::pair<float, float> marker{1, 2};  // measurements no layout of "aside" gives
    const auto widths = [&] { return d.node(other).element_data()->inline_layout_data->content_widths; };
    // "aside" is off the damaged path: it keeps what it measured, whatever the damage
    for (const std::uint16_t bits : {damage::REPAINT, damage::RECALCULATE_OVERFLOW, damage::RELAYOUT, damage::REBUILD_BOX}) {
        d.node(other).element_data()->inline_layout_data->content_widths = marker;
        d.set(leaf, bits);
        resolve(*d, 0);
        EXPECT_TRUE(widths() == marker) << "damage " << bits;
    }
    // a new viewport and a new style sheet concern every box
    d.node(other).element_data()->inline_layout_data->content_widths = marker;
    d->apply_viewport(ViewportInfo{700, 600, 1.0f, 1.0f, 0});
    resolve(*d, 0);
    EXPECT_FALSE(widths() == marker) << "viewport";
    d.node(other).element_data()->inline_layout_data->content_widths = marker;
    d->add_user_agent_stylesheet("em { color: red }");
    resolve(*d, 0);
    EXPECT_FALSE(widths() == marker) << "style sheet";
}

TEST(Damage, ScaleChangeRelaysTextInputsAndInlineRoots) {
    DamageDoc d;
    NodeId input = with_placeholder(d);
    NodeId p = d.el("p", "", {d.txt("words")});
    d.add({input, p});
    d.settle();
    TextInputData& data = *d.node(input).element_data()->special_data.text_input();
    ASSERT_EQ(data.editor.scale(), 1.0f);
    d->apply_viewport(ViewportInfo{1600, 1200, 2.0f, 1.0f, 0});
    EXPECT_EQ(data.editor.scale(), 2.0f);
    ASSERT_TRUE(data.placeholder);
    EXPECT_EQ(data.placeholder->scale(), 2.0f);
    EXPECT_FALSE(data.editor.needs_relayout()) << "laid out again at once";
    EXPECT_EQ(d.stored(input) & 0x08, 0x08);
    EXPECT_EQ(d.stored(p) & damage::RELAYOUT, damage::RELAYOUT);
    EXPECT_NE(std::find(d->deferred_tasks.begin(), d->deferred_tasks.end(), p), d->deferred_tasks.end());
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

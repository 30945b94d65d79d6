// Ancestor paths, document order, the nodes between two selection ends, node scrolling.
#include "test_doc.hpp"

#include <quarn_dom/traversal.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;
using testing::set_box;
using testing::TestDoc;

// The tree is document 0 > html > body > (p > text, sib), plus two divs that are never attached.
TEST(Traversal, PathsAndDocumentOrder) {
    TestDoc t;
    NodeId html, body, p, text, sib, loose_a, loose_b;
    {
        // The inner scope ends the mutation before the document is queried.
        auto m = t->begin_mutation();
        std::tie(html, body) = add_skeleton(m);
        p = m.create_element(q("p"), {});
        text = m.create_text_node("x");
        sib = m.create_element(q("p"), {});
        m.append_children(p, {text});
        m.append_children(body, {p, sib});
        loose_a = m.create_element(q("div"), {});
        loose_b = m.create_element(q("div"), {});
    }
    // The ancestor path runs upwards from the node itself and stops at html, while the root path
    // runs downwards and includes document node 0.
    EXPECT_EQ(element_ancestor_path(*t, text), (std::vector<NodeId>{text, p, body, html}));
    EXPECT_EQ(root_path(*t, text), (std::vector<NodeId>{0, html, body, p, text}));
    EXPECT_EQ(t->compare_document_order(body, text), -1);
    EXPECT_EQ(t->compare_document_order(text, body), 1);
    EXPECT_EQ(t->compare_document_order(sib, p), 1);
    EXPECT_EQ(t->compare_document_order(loose_b, loose_a), loose_b < loose_a ? -1 : 1) << "separate trees: by id";
    EXPECT_EQ(t->compare_document_order(p, p), 0);
    std::vector<NodeId> order;
    TreeTraverser tr(*t, 0);
    while (auto id = tr.next()) order.push_back(*id);
    // Preorder from the document node; the unattached divs are not reached.
    EXPECT_EQ(order, (std::vector<NodeId>{0, html, body, p, text, sib}));
}

TEST(Traversal, NodesBetweenAnonymousBlocksAndSwappedEnds) {
    TestDoc t;
    NodeId body, div;
    {
        auto m = t->begin_mutation();
        body = add_skeleton(m).second;
        div = m.create_element(q("div"), {});
        m.append_children(body, {div});
    }
    // Runs while div is still empty, so the layout children and the layout parents of div's later
    // contents are set by hand below.
    testing::mirror_layout_tree(*t);
    // div's layout children: anon1, p, anon2 (anonymous blocks made by box construction)
    auto anon = [&] {
        // The block points to div as its parent but is not added to div's DOM children; it is
        // reachable from div only through the layout children.
        NodeId a = t->create_node(NodeKind::make_anonymous_block(ElementData::make(q("div"), {})));
        Node& n = t->node(a);
        n.parent = div;
        n.layout_parent = div;
        n.flags |= node_flags::IS_INLINE_ROOT;
        return a;
    };
    NodeId a1 = anon(), a2 = anon();
    NodeId p;
    {
        auto m = t->begin_mutation();
        p = m.create_element(q("p"), {});
        m.append_children(div, {p});
    }
    t->node(p).layout_parent = div;
    t->node(p).flags |= node_flags::IS_INLINE_ROOT;
    *t->node(div).layout_children.borrow_mut() = std::vector<NodeId>{a1, p, a2};
    EXPECT_EQ(t->nodes_between(a1, a1), std::vector<NodeId>{a1});
    EXPECT_EQ(t->nodes_between(a1, a2), (std::vector<NodeId>{a1, p, a2}));
    // The ends may come in either order; the result is in layout order both times.
    EXPECT_EQ(t->nodes_between(a2, a1), (std::vector<NodeId>{a1, p, a2}));
    auto slot = BaseDocument::anonymous_block_slot(*t->nodes, a2);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->first, div);
    // The slot counts anonymous blocks only: a2 is at index 2 of the layout children, but p is not
    // counted, so its slot is 1.
    EXPECT_EQ(slot->second, 1u);
    // The reverse lookup: div and slot 1 lead back to a2, and slot 2 gives no node as there are
    // just two anonymous blocks.
    EXPECT_EQ(t->selection_endpoint_node(div, 1), a2);
    EXPECT_FALSE(t->selection_endpoint_node(div, 2));
}

// body > box (overflow-y auto, 100 tall, content 200) > item
struct ScrollPage {
    TestDoc t{true};
    NodeId html = 0, body = 0, box = 0, item = 0, text = 0;
    // Builds the DOM only. Call lay_out before scrolling, since styles, layout links and boxes are
    // missing until then.
    ScrollPage(const char* box_style = "overflow-y: auto") {
        auto m = t->begin_mutation();
        std::tie(html, body) = add_skeleton(m);
        box = m.create_element(q("div"), {attr("style", box_style)});
        item = m.create_element(q("div"), {});
        text = m.create_text_node("t");
        m.append_children(item, {text});
        m.append_children(box, {item});
        m.append_children(body, {box});
    }
    void lay_out() {
        testing::style_all(*t);
        testing::mirror_layout_tree(*t);
        // html and body are 1000 tall in a viewport of 600, which leaves the viewport 400 to
        // scroll.
        set_box(*t, html, 0, 0, 800, 1000);
        set_box(*t, body, 0, 0, 800, 1000);
        set_box(*t, box, 0, 0, 300, 100);
        // Has to follow set_box, which makes the content as large as the box. Content of 200 in a
        // height of 100 gives a scroll range of 100.
        t->node(box).final_layout.content_size = {300, 200};
        set_box(*t, item, 0, 0, 300, 200);
    }
};

TEST(ScrollNode, HandsTheRestToAncestorsAndTheViewport) {
    ScrollPage p;
    p.lay_out();
    BaseDocument& d = *p.t;
    VecEventCallback events;
    // A negative delta moves towards the end of the content: 0 - (-30) = 30.
    EXPECT_TRUE(scroll_node_by(d, p.box, 0, -30, events));
    EXPECT_EQ(d.node(p.box).scroll_y, 30);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].type(), EventType::Scroll);
    const auto& data = std::get<ScrollEventData>(events.events[0].data.payload);
    EXPECT_EQ(data.scroll_top, 30);
    // Expected to be 100 although the content is 200 tall.
    EXPECT_EQ(data.scroll_height, 100);
    EXPECT_EQ(data.height, 100);
    events.events.clear();
    // past the end: the rest goes up to body (which scrolls vertically by default) and html
    EXPECT_TRUE(scroll_node_by(d, p.box, 0, -150, events));
    // The box stood at 30, so it takes 70 of the 150 and stops at its limit of 100, which leaves
    // 80 to hand on.
    EXPECT_EQ(d.node(p.box).scroll_y, 100);
    EXPECT_EQ(d.node(p.body).scroll_y, 0) << "body has nothing to scroll";
    EXPECT_EQ(d.viewport_scroll_y, 80) << "the viewport takes the 80 the box could not";
    // horizontal deltas are handed on by a box that only scrolls vertically
    events.events.clear();
    // Starts at the text node, so the walk has to climb to find a scroller. As nothing moves, the
    // result is false and no scroll event is sent.
    EXPECT_FALSE(scroll_node_by(d, p.text, 5, 0, events));
    EXPECT_TRUE(events.events.empty());
    // non-finite deltas move nothing
    EXPECT_FALSE(scroll_node_by(d, p.box, NAN, INFINITY, events));
    EXPECT_EQ(d.node(p.box).scroll_y, 100);
    // An id with no node gives false and is not fatal.
    EXPECT_FALSE(scroll_node_by(d, 4242, 0, -1, noop_event_callback()));
}

TEST(Traversal, ChildBoxIdsAndPseudoWalk) {
    TestDoc t;
    NodeId body, div, ws, text, comment, el;
    {
        auto m = t->begin_mutation();
        body = add_skeleton(m).second;
        div = m.create_element(q("div"), {});
        ws = m.create_text_node(" \n\t");
        text = m.create_text_node(" x ");
        comment = m.create_comment_node();
        el = m.create_element(q("b"), {});
        m.append_children(div, {ws, text, comment, el});
        m.append_children(body, {div});
    }
    // Drops the comment and the text that is white space only; " x " stays because it holds a
    // visible character.
    EXPECT_EQ(collect_child_box_ids(t->node(div).children, *t->nodes), (std::vector<NodeId>{text, el}));
    // Created without a parent and tied to div only through its two pseudo slots, so they are not
    // in its child list.
    NodeId before = t->create_text_node("b"), after = t->create_text_node("a");
    t->node(div).before_pseudo = before;
    t->node(div).after_pseudo = after;
    std::vector<NodeId> seen;
    // Visits before, the children in order, then after. The visited slot or list is moved out of
    // the node meanwhile, so a callback cannot find it through div.
    for_each_child_and_pseudo(*t, div, [&](BaseDocument& d, NodeId id) {
        seen.push_back(id);
        if (id == before) {
            EXPECT_FALSE(d.node(div).before_pseudo) << "the slot is out of the node while visited";
        } else if (id != after) {
            EXPECT_TRUE(d.node(div).children.empty()) << "the list is out of the node while visited";
        }
    });
    EXPECT_EQ(seen, (std::vector<NodeId>{before, ws, text, comment, el, after}));
    // The list and the slot are put back once the walk is done.
    EXPECT_EQ(t->node(div).children.size(), 4u);
    EXPECT_EQ(t->node(div).before_pseudo, before);
    // dropping the element frees its pseudo-element nodes too
    t->drop_node_subtree(div);
    EXPECT_FALSE(t->get(before));
    EXPECT_FALSE(t->get(after));
    EXPECT_FALSE(t->get(text));
}

}  // namespace
}  // namespace quarn_dom

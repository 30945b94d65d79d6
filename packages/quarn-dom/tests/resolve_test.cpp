// The per-frame pipeline over real documents: stage order, restyle decisions, kinetic scroll,
// animation entries of removed nodes.
#include "layout_fixture.hpp"

#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>

#include <frelm/traversal.h>
#include <profiler/profiler.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn_dom::testing {
namespace {

// Turns profiling on with a fresh recording sink for as long as the object lives, so a test
// declares it after building its document to keep the setup out of the recording. The sink and the
// enabled flag belong to the profiler as a whole: two overlapping recordings would disturb each
// other, since the first to end switches profiling off for both.
struct Recording {
    std::shared_ptr<profiler::RecordingSink> sink = std::make_shared<profiler::RecordingSink>();
    Recording() {
        profiler::set_sink(sink);
        profiler::set_enabled(true);
    }
    ~Recording() {
        profiler::set_enabled(false);
        profiler::set_sink(nullptr);
    }
};

TEST(Resolve, NoRootElementLeavesMessagesQueued) {
    TestDoc t;
    // A comment is the document's only child (id 0 is the document node), so there is something in
    // the tree but no root element. The frame ends before its first stage, and the message stays
    // queued for a later frame.
    DocumentMutator(*t).append_children(0, {DocumentMutator(*t).create_comment_node()});
    t->messages->send(DocumentMessage{});
    int handled = 0;
    ResolveOptions opts;
    opts.handle_message = [&](BaseDocument&, DocumentMessage) { ++handled; };
    Recording rec;
    resolve(*t, 0, opts);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(t->messages->pending(), 1u);
    EXPECT_EQ(rec.sink->begun().size(), 1u) << "only the function scope";
}

// The sink gets a Begin event for each scope. Names that start with "resolve: " are the stages,
// gathered in the order they began; the separate "deferred tasks" event carries the number of
// inline layouts in its data.
TEST(Resolve, StagesRunInOrderAndCountDeferredTasks) {
    LayoutDoc d;
    d.add({d.el("p", "", {d.txt("one")}), d.el("p", "", {d.txt("two")})});
    d->messages->send(DocumentMessage{});
    int handled = 0;
    ResolveOptions opts;
    opts.handle_message = [&](BaseDocument&, DocumentMessage) { ++handled; };
    Recording rec;
    resolve(*d, 0, opts);
    EXPECT_EQ(handled, 1);
    std::vector<std::string> stages;
    std::string tasks;
    for (const auto& e : rec.sink->events()) {
        if (e.kind != profiler::RecordingSink::Event::Kind::Begin) continue;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (e.name.rfind("resolve: ", 0) == 0) stages.push_back(e.name);
        if (e.name == "deferred tasks") tasks = e.data;
    }
    const std::vector<std::string> expected = {
        "resolve: handle_messages", "resolve: scroll_animation", "resolve: stylist (style recalc)",
        "resolve: propagate_damage_flags", "resolve: layout_children (box construction)",
        "resolve: deferred_tasks (inline layout)", "resolve: flush_styles_to_layout", "resolve: layout",
        "resolve: clear_damage", "resolve: subdocs"};
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(tasks, "2 tasks") << "one inline root per paragraph";
    // after the frame nothing carries damage or a dirty flag
    d->nodes->for_each([](Node& n) {
        if (n.frelm_element_data) {
            EXPECT_EQ(n.frelm_element_data->damage, 0) << n.id;
        }
        EXPECT_FALSE(n.dirty_descendants.load()) << n.id;
    });
}

TEST(Resolve, RestyleOnlyWhatChanged) {
    LayoutDoc d(".a { height: 10px } .b { height: 30px } .a + .n { height: 7px }");
    NodeId x = d.el("div", "a"), y = d.el("div", "n"), z = d.el("div");
    d.add({x, y, z});
    resolve(*d, 0);
    // Compares style objects by address: a node that was not given a new style keeps the same
    // pointer.
    auto style_of = [&](NodeId id) { return d.node(id).frelm_element_data->styles.primary.get(); };
    const auto* x0 = style_of(x);

    // Calls the restyle step alone, because a full resolve clears the damage at its end and would
    // leave nothing to check.
    restyle_document(*d, 0);
    EXPECT_EQ(style_of(x), x0) << "an unchanged document restyles nothing";
    EXPECT_EQ(d.node(x).frelm_element_data->damage, 0);

    // Matching .a + .n depends on the class of the element before it. With x at "b", y loses its
    // 7px height without being touched itself, and as an empty block it ends at 0. z is also a
    // later sibling, but no rule gives it a different style.
    DocumentMutator(*d).set_attribute(x, q("class"), "b");
    restyle_document(*d, 0);
    EXPECT_NE(style_of(x), x0);
    EXPECT_NE(d.node(x).frelm_element_data->damage & damage::RELAYOUT, 0);
    EXPECT_NE(d.node(y).frelm_element_data->damage & damage::RELAYOUT, 0) << "the sibling selector let go";
    EXPECT_EQ(d.node(z).frelm_element_data->damage, 0) << "restyled with an equal style: no damage";
    resolve(*d, 0);
    EXPECT_FLOAT_EQ(d.node(x).final_layout.size.height, 30);
    EXPECT_FLOAT_EQ(d.node(y).final_layout.size.height, 0);
}

TEST(Resolve, HoverRestylesThroughTheFrame) {
    LayoutDoc d(".h { height: 50px } .h:hover { height: 80px }");
    NodeId h = d.el("div", "h");
    d.add({h});
    resolve(*d, 0);
    ASSERT_FLOAT_EQ(d.node(h).final_layout.size.height, 50);
    // The box covers y from 0 to 50, so (5, 5) lands on it.
    ASSERT_TRUE(d->update_hover_at(5, 5));
    ASSERT_EQ(d->hover_node, h);
    ASSERT_TRUE(d.node(h).element_state & state::HOVER);
    // The restyle runs ahead of the frame and leaves damage on the node. The resolve that follows
    // finds the style already up to date and must lay out from that leftover damage to reach 80px.
    restyle_document(*d, 0);
    ASSERT_NE(d.node(h).frelm_element_data->damage, 0);
    resolve(*d, 0);
    EXPECT_FLOAT_EQ(d.node(h).final_layout.size.height, 80);
    // y = 500 is far below the 80px box, so the hover state goes away and the height returns to
    // 50.
    ASSERT_TRUE(d->update_hover_at(5, 500));
    resolve(*d, 0);
    EXPECT_FLOAT_EQ(d.node(h).final_layout.size.height, 50);
}

TEST(Resolve, HoverChangeOfDisplayRebuildsTheBoxes) {
    LayoutDoc d(".box { height: 40px } .box:hover > .kid { display: none } .box:hover::after { content: 'x' }");
    NodeId kid = d.el("div", "kid");
    NodeId box = d.el("div", "box", {kid, d.el("div")});
    d.add({box});
    resolve(*d, 0);
    EXPECT_EQ(d.describe(box), "div div");
    // The second argument holds the state bits to set and the third those to clear. Hovering hides
    // the kid and adds ::after in the same frame. The hidden kid stays in the box list, so the
    // description still shows two divs, and only its layout display tells it apart.
    d->change_state(box, state::HOVER, 0);
    resolve(*d, 0);
    EXPECT_EQ(d.describe(box), "div div ::after") << "generated content arrives";
    EXPECT_EQ(d.node(kid).layout_style.display, plokk::Display::NONE);
    d->change_state(box, 0, state::HOVER);
    resolve(*d, 0);
    EXPECT_EQ(d.describe(box), "div div");
    EXPECT_EQ(d.node(kid).layout_style.display, plokk::Display::BLOCK);
}

TEST(Resolve, KineticScrollDecaysAndEndsWithoutReversing) {
    LayoutDoc d;
    auto clocks = std::make_shared<EventClocks>(EventClocks::system());
    std::uint64_t now_ms = 1000;
    // The clock reads now_ms by reference, so assigning the variable moves time without waiting.
    clocks->wall_ms = [&] { return now_ms; };
    d->event_clocks = clocks;
    d->scroll_animation = ScrollAnimation{d.body, 1000, 0.05, 0.2};

    now_ms = 1016;
    // After 16 ms both velocities are multiplied by about 0.952: 0.05 becomes 0.0476 and 0.2
    // becomes 0.1904. The horizontal one is already under 0.1, but the fling goes on because the
    // vertical one is not.
    step_scroll_animation(*d);
    ASSERT_TRUE(d->scroll_animation);
    EXPECT_DOUBLE_EQ(d->scroll_animation->velocity_x, 0.04759999903999962);
    EXPECT_DOUBLE_EQ(d->scroll_animation->velocity_y, 0.19039999615999847);
    EXPECT_EQ(d->scroll_animation->last_step_ms, 1016);

    // a clock that went back counts as no time
    now_ms = 1000;
    step_scroll_animation(*d);
    ASSERT_TRUE(d->scroll_animation);
    EXPECT_DOUBLE_EQ(d->scroll_animation->velocity_y, 0.19039999615999847);

    // a 400 ms frame would turn the factor negative: the fling ends instead
    now_ms = 1400;
    const double before_y = d->viewport_scroll_y;
    // A loss of 0.048 in 16 ms is 0.003 per ms, so 400 ms would take away 1.2 times the velocity
    // and leave a factor of -0.2. Scrolling by that would move the page backwards, which the
    // comparison with before_y rules out.
    step_scroll_animation(*d);
    EXPECT_FALSE(d->scroll_animation);
    EXPECT_GE(d->viewport_scroll_y, before_y);

    // below 0.1 on both axes the fling stops
    d->scroll_animation = ScrollAnimation{d.body, 1400, 0.05, 0.1};
    now_ms = 1416;
    // One step takes 0.1 to about 0.0952 and 0.05 to 0.0476, so both axes are now under the limit.
    step_scroll_animation(*d);
    EXPECT_FALSE(d->scroll_animation);
}

TEST(Resolve, RemovedAnimatedNodeLeavesTheAnimationSet) {
    LayoutDoc d;
    NodeId a = d.el("div"), b = d.el("div");
    d.add({a, b});
    resolve(*d, 0);
    frelm::Transition tr;
    tr.property = "opacity";
    tr.start = 0;
    tr.duration = 10;
    // Animation entries are keyed by node id plus one. Both transitions run from 0 to 10, so they
    // are still active at the frame times 1 and 2 used below.
    d->animations->add_transition(a + 1, tr);
    d->animations->add_transition(b + 1, tr);
    resolve(*d, 1);
    EXPECT_TRUE(d->has_active_animations);
    {
        DocumentMutator m(*d);
        m.detach_node(a);
        m.drop_node_if_detached(a);
    }
    EXPECT_FALSE(d->animations->has_entry(a + 1)) << "gone with the node";
    // the freed slot is handed out again: the new element starts without animations
    NodeId reused = d.el("div");
    // The checks after this mean something only if the new element really took over the old id,
    // hence an assertion that stops the test.
    ASSERT_EQ(reused, a);
    d.add({reused});
    resolve(*d, 2);
    EXPECT_FALSE(d->animations->has_entry(a + 1));
    // The neighbour's transition is untouched by the removal and alone keeps the document
    // animating.
    EXPECT_TRUE(d->animations->has_entry(b + 1));
    EXPECT_TRUE(d->has_active_animations);
}

}  // namespace
}  // namespace quarn_dom::testing

namespace quarn_dom::testing {
namespace {

// The same page styled on the caller and on a pool of four threads through the node adapter.
TEST(Resolve, PoolAndCallerGiveTheSameStylesAndDamage) {
    const std::string css =
        ".row { display: flex; padding: 2px } .row > .cell:first-child { color: red } "
        ".cell + .cell { margin-left: 3px } .row:has(.hot) { background-color: blue } .hot { font-weight: 600 } "
        "div div div { height: 4px }";
    // Builds 60 rows of 8 cells, each cell with two nested divs: 60 + 480 * 3 = 1500 elements,
    // which is where the lower bound of 1400 comes from. Every 13th cell, counted across rows, is
    // hot. Both documents are built by the same calls, so equal ids stand for the same element in
    // each.
    auto build = [&](LayoutDoc& d) {
        std::vector<NodeId> rows;
        for (int r = 0; r < 60; ++r) {
            std::vector<NodeId> cells;
            for (int c = 0; c < 8; ++c)
                cells.push_back(d.el("div", (r * 8 + c) % 13 == 0 ? "cell hot" : "cell", {d.el("div", "", {d.el("div")})}));
            rows.push_back(d.el("div", "row", std::move(cells)));
        }
        d.add(std::move(rows));
    };
    // Flushes the stylist before styling, under the same read guard that the context then points
    // to. A null pool means that the calling thread does the work.
    auto style = [](BaseDocument& doc, frelm::StylePool* pool) {
        const frelm::ReadGuard guard(doc.guard);
        doc.stylist->flush(guard);
        frelm::RestyleContext ctx;
        ctx.stylist = doc.stylist.get();
        ctx.guard = &guard;
        ctx.pool = pool;
        return frelm::restyle_subtree(doc.document_element().as_frelm(), ctx);
    };
    LayoutDoc one(css), four(css);
    build(one);
    build(four);
    frelm::StylePool pool(4);
    ASSERT_EQ(pool.size(), 4u);
    const auto s1 = style(*one, nullptr);
    const auto s4 = style(*four, &pool);
    EXPECT_EQ(s1.restyled, s4.restyled);
    EXPECT_GT(s1.restyled, 1400u);

    // a class change on one row, then a second pass each way
    auto change = [](LayoutDoc& d) {
        const NodeId row = d.node(d.body).children[17];
        DocumentMutator(*d).set_attribute(d.node(row).children[2], q("class"), "cell hot");
    };
    change(one);
    change(four);
    // The style helper does not look at snapshots, so the class change has to be turned into
    // invalidations here, before the second pass. The entries point into the document's nodes and
    // snapshot map, which must stay unchanged until the call returns.
    for (auto* d : {&one, &four}) {
        const frelm::ReadGuard guard((*d)->guard);
        std::vector<frelm::SnapshotEntry> entries;
        for (const auto& [id, snap] : (*d)->snapshots) entries.push_back({&(*d)->node(id).as_frelm(), &snap});
        frelm::invalidate_snapshots(*(*d)->stylist, entries);
    }
    style(*one, nullptr);
    style(*four, &pool);
    std::size_t compared = 0;
    one->nodes->for_each([&](Node& n) {
        const Node& m = four->node(n.id);
        // An assertion inside a callback leaves only the callback, so the loop goes on with the
        // next node. The final count makes sure that the comparison did not skip nearly
        // everything.
        ASSERT_EQ(bool(n.frelm_element_data), bool(m.frelm_element_data)) << n.id;
        if (!n.frelm_element_data || !n.is_element()) return;
        EXPECT_TRUE(n.frelm_element_data->styles == m.frelm_element_data->styles) << n.id;
        EXPECT_EQ(n.frelm_element_data->damage, m.frelm_element_data->damage) << n.id;
        ++compared;
    });
    EXPECT_GT(compared, 1400u);
}

}  // namespace
}  // namespace quarn_dom::testing

namespace quarn_dom::testing {
namespace {

TEST(Resolve, NestedDocumentGetsTheHostSizeInDevicePixels) {
    LayoutDoc d(".host { width: 300px; height: 150px } .zero { width: 0; height: 10px }", 2.0f);
    d->viewport.color_scheme = 1;
    NodeId host = d.el("div", "host"), zero = d.el("div", "zero");
    d.add({host, zero});
    auto make_nested = [] {
        TestDoc t;
        DocumentMutator m(*t);
        add_skeleton(m);
        return std::move(t.doc);
    };
    std::unique_ptr<BaseDocument> nested = make_nested(), nested_zero = make_nested();
    // Ownership moves into the host elements below, so plain pointers are kept to inspect the
    // nested documents afterwards.
    BaseDocument* inner = nested.get();
    BaseDocument* inner_zero = nested_zero.get();
    DocumentMutator(*d).set_sub_document(host, std::move(nested));
    DocumentMutator(*d).set_sub_document(zero, std::move(nested_zero));
    // At scale 2 the 300 by 150 host gives a viewport of 600 by 300 device pixels, while the
    // nested root is still laid out 300 wide in CSS pixels. A zero width is passed on as it is: 0
    // by 10 becomes 0 by 20.
    resolve(*d, 0);
    EXPECT_EQ(inner->viewport.width, 600u);
    EXPECT_EQ(inner->viewport.height, 300u);
    EXPECT_FLOAT_EQ(inner->viewport.scale, 2.0f);
    EXPECT_EQ(inner->viewport.color_scheme, 1);
    EXPECT_EQ(inner_zero->viewport.width, 0u);
    EXPECT_EQ(inner_zero->viewport.height, 20u);
    EXPECT_FALSE(d->subdocument_animating);
    EXPECT_FLOAT_EQ(inner->document_element().final_layout.size.width, 300) << "the nested page was laid out";

    // A canvas source in the nested document marks the outer one as animating, but only once the
    // next frame has run.
    inner->source_canvas = true;
    resolve(*d, 0);
    EXPECT_TRUE(d->subdocument_animating);
}

}  // namespace
}  // namespace quarn_dom::testing

namespace quarn_dom::testing {
namespace {

TEST(Resolve, NewSheetsAndHiddenSubtrees) {
    LayoutDoc d(".none { display: none }");
    NodeId child = d.el("div", "x");
    NodeId parent = d.el("div", "", {child});
    d.add({parent});
    resolve(*d, 0);
    EXPECT_FLOAT_EQ(d.node(child).final_layout.size.height, 0);

    d->add_user_agent_stylesheet(".x { height: 9px }");
    resolve(*d, 0);
    EXPECT_FLOAT_EQ(d.node(child).final_layout.size.height, 9) << "a new sheet restyles everything";

    // Hiding the parent drops the child's style data. Showing it again has to create that data
    // anew, and the 9px height shows that the added sheet still applies.
    DocumentMutator(*d).set_attribute(parent, q("class"), "none");
    resolve(*d, 0);
    EXPECT_FALSE(d.node(child).frelm_element_data) << "no style data under display: none";

    DocumentMutator(*d).remove_attribute(parent, q("class"));
    resolve(*d, 0);
    ASSERT_TRUE(d.node(child).frelm_element_data);
    EXPECT_FLOAT_EQ(d.node(child).final_layout.size.height, 9);
}

}  // namespace
}  // namespace quarn_dom::testing

// The diff against a recording host: exact operation streams for the first
// build and for each kind of change, and the page they build.

#include <gtest/gtest.h>

#include <limits>

#include "harness.hpp"
#include "ordane/virtual_dom.hpp"

namespace ordane_test {
namespace {

using namespace ordane;
using Ops = std::vector<std::string>;

// Has two attribute slots, class then click, and two node slots, the span's content then the div's
// second child. On a first build the div gets id 1, the second child id 2 and the span's text id
// 3.
const Template& card() {
    static const Template tmpl{{
        element("div", {attr("id", "card"), dynamic_attr("class"), dynamic_attr("click")}, {
            element("span", {}, {dynamic()}),
            dynamic(),
            element("p", {}, {text("fixed")}),
        }),
    }};
    return tmpl;
}

const Template& badge() {
    static const Template tmpl{{element("b", {dynamic_attr("title")}, {text("new")})}};
    return tmpl;
}

const Template& label() {
    static const Template tmpl{{element("i", {}, {text("label")})}};
    return tmpl;
}

// The values must be pushed in slot order, since a VNode matches them to the template by position
// alone.
VNode card_with(AttributeValue cls, AttributeValue click, DynamicNode title, DynamicNode slot) {
    std::vector<DynamicNode> nodes;
    nodes.push_back(std::move(title));
    nodes.push_back(std::move(slot));
    return VNode(card(), std::move(nodes), {std::move(cls), std::move(click)});
}

// Makes a new Listener on each call, so rendering it twice also covers a changed handler.
VNode base_card() {
    return card_with("a", Listener([](Event&) {}), DynamicNode::text("hi"), DynamicNode::placeholder());
}

TEST(Diff, FirstBuildLoadsTheTemplateSetsAttributesAndFillsNodesLastFirst) {
    Harness h(base_card);
    // Node slots are filled from the last to the first, because a replacement can add siblings and
    // shift the paths of whatever follows it. That is why the slot at [1] gets id 2 before the
    // text at [0,0] gets id 3. An empty slot keeps the template's own node and only needs an id.
    EXPECT_EQ(h.writer.take_ops(), (Ops{
                                       "load_template(div, 0, 1)",
                                       "set_attribute(class, \"a\", 1)",
                                       "create_event_listener(click, 1)",
                                       "assign_node_id([1], 2)",
                                       "create_text_node(\"hi\", 3)",
                                       "replace_placeholder_with_nodes([0,0], 1)",
                                       "append_children(0, 1)",
                                   }));
    EXPECT_EQ(h.writer.html(), "<div id=\"card\" class=\"a\" @click><span>hi</span><!----><p>fixed</p></div>");
    EXPECT_EQ(h.writer.stack_depth(), 1u);
    // The div, the placeholder and the text make three; the fourth is id 0, which counts as live
    // from the start.
    EXPECT_EQ(h.vdom.live_element_ids(), 4u);
    EXPECT_EQ(h.vdom.live_listeners(), 1u);
}

TEST(Diff, EachKindOfChangeProducesExactlyItsOperations) {
    auto noop = Listener([](Event&) {});
    struct Case {
        const char* what;
        std::function<VNode()> next;
        Ops ops;
    };
    // Each case starts from a freshly built base card with ids 1 to 3 in use, so the first node a
    // change creates gets id 4. An empty {} stands for no value in an attribute slot and for a
    // placeholder in a node slot. Replacements are created before the old node goes, which is why
    // id 4 appears even when another id is about to be freed.
    const std::vector<Case> cases = {
        {"nothing changed", base_card, {}},
        {"a new handler for the same listener", base_card, {}},
        {"attribute text", [&] { return card_with("b", noop, DynamicNode::text("hi"), {}); },
         {"set_attribute(class, \"b\", 1)"}},
        {"attribute removed", [&] { return card_with({}, noop, DynamicNode::text("hi"), {}); },
         {"set_attribute(class, none, 1)"}},
        {"attribute kind", [&] { return card_with(2.5, noop, DynamicNode::text("hi"), {}); },
         {"set_attribute(class, f:2.5, 1)"}},
        {"integer", [&] { return card_with(-42, noop, DynamicNode::text("hi"), {}); },
         {"set_attribute(class, i:-42, 1)"}},
        {"listener removed", [&] { return card_with("a", {}, DynamicNode::text("hi"), {}); },
         {"remove_event_listener(click, 1)"}},
        {"listener becomes text", [&] { return card_with("a", "x", DynamicNode::text("hi"), {}); },
         {"remove_event_listener(click, 1)", "set_attribute(click, \"x\", 1)"}},
        {"text", [&] { return card_with("a", noop, DynamicNode::text("ho"), {}); }, {"set_node_text(\"ho\", 3)"}},
        {"placeholder to template",
         [&] { return card_with("a", noop, DynamicNode::text("hi"), VNode(badge(), {}, {"t"})); },
         {"load_template(b, 0, 4)", "set_attribute(title, \"t\", 4)", "replace_node_with(2, 1)"}},
        {"text to placeholder", [&] { return card_with("a", noop, {}, {}); },
         {"create_placeholder(4)", "replace_node_with(3, 1)"}},
        {"template swap", [&] { return VNode(label()); },
         {"load_template(i, 0, 4)", "replace_node_with(1, 1)", "remove_event_listener(click, 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(base_card);
        EXPECT_EQ(h.update(c.next), c.ops);
    }
}

TEST(Diff, ValuesAreRewrittenOnlyWhenTheyDiffer) {
    // Two separate objects: going from x to x must write nothing, while going from x to y must
    // write once.
    std::shared_ptr<OpaqueValue> x = std::make_shared<OpaqueValue>();
    std::shared_ptr<OpaqueValue> y = std::make_shared<OpaqueValue>();
    // Under == NaN differs even from itself, so a plain comparison would write it on each render.
    // The steps expect one write on reaching NaN and none when it repeats.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using V = AttributeValue;
    // Each step renders the class attribute with the value and counts the writes.
    const std::vector<std::pair<V, std::size_t>> steps = {
        {V("a"), 0}, {V(1.0), 1},  {V(1.0), 0}, {V(nan), 1}, {V(nan), 0}, {V(0.0), 1},
        {V(-0.0), 1}, {V(true), 1}, {V(true), 0}, {V(1), 1},  {V(1L), 0},  {V(x), 1},
        {V(x), 0},   {V(y), 1},    {V(), 1},    {V(), 0},    {V("a"), 1},
    };
    // The base card already has class "a", so the first step expects no write. Later, true to 1 is
    // a change of kind and writes, while 1 to 1L stays an integer of the same value and does not.
    Harness h(base_card);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        AttributeValue value = steps[i].first;
        // Step 0 yields one operation, the listener's removal, so 1 - 1 gives the expected 0;
        // later steps subtract nothing.
        EXPECT_EQ(h.update([&] { return card_with(value, {}, DynamicNode::text("hi"), {}); }).size() -
                      (i == 0 ? 1 : 0),  // the first step also removes the listener
                  steps[i].second);
    }
}

TEST(Diff, TemplateSwapsInsideASlotReleaseWhatTheyReplace) {
    Harness h(base_card);
    auto with_badge = [] { return card_with("a", {}, DynamicNode::text("hi"), VNode(badge(), {}, {"t"})); };
    auto with_label = [] { return card_with("a", {}, DynamicNode::text("hi"), VNode(label())); };
    h.update(with_badge);
    std::size_t ids = h.vdom.live_element_ids();
    // The badge got id 4 and freed the placeholder's id 2, so the label now takes 2 and frees 4.
    // The next badge takes 4 again: a new node is numbered before the old one is released, so the
    // two ids alternate.
    EXPECT_EQ(h.update(with_label), (Ops{"load_template(i, 0, 2)", "replace_node_with(4, 1)"}));
    EXPECT_EQ(h.update(with_badge), (Ops{"load_template(b, 0, 4)", "set_attribute(title, \"t\", 4)",
                                         "replace_node_with(2, 1)"}));
    EXPECT_EQ(h.vdom.live_element_ids(), ids);
    EXPECT_EQ(h.writer.html(), "<div id=\"card\" class=\"a\"><span>hi</span><b title=\"t\">new</b><p>fixed</p></div>");
}

TEST(Diff, TemplateLoadedTwiceIsBuiltOnceAndClonedIndependently) {
    // Two slots side by side, both filled with the same template, so loading it twice falls within
    // a single build.
    static const Template pair{{element("ul", {}, {dynamic(), dynamic()})}};
    auto view = [](std::string a, std::string b) {
        return [a, b] {
            std::vector<DynamicNode> nodes;
            nodes.emplace_back(VNode(badge(), {}, {a}));
            nodes.emplace_back(VNode(badge(), {}, {b}));
            return VNode(pair, std::move(nodes), {});
        };
    };
    Harness h(view("one", "two"));
    EXPECT_EQ(h.writer.builds_of(badge()), 1);
    EXPECT_EQ(h.writer.html(), "<ul><b title=\"one\">new</b><b title=\"two\">new</b></ul>");
    // The ul has id 1 and the last slot is filled first, so the second badge has id 2 and the
    // first has id 3. Only the title at id 2 is written, which also shows that the clones do not
    // share attributes.
    EXPECT_EQ(h.update(view("one", "three")), (Ops{"set_attribute(title, \"three\", 2)"}));
    EXPECT_EQ(h.writer.html(), "<ul><b title=\"one\">new</b><b title=\"three\">new</b></ul>");
    EXPECT_EQ(h.writer.builds_of(badge()), 1);
}

// A block of two roots (an element and a dynamic text) in the middle of a
// template, with dynamic content after it at the same level.
const Template& two_roots() {
    // The slot is itself a root here, so this block puts two nodes into the single place it fills.
    static const Template tmpl{{element("span", {}, {text("1")}), dynamic()}};
    return tmpl;
}

const Template& around() {
    // The block goes into the second slot. The paragraph after it has both an attribute slot and a
    // text slot, so it must still be found by its path although the block adds a sibling before
    // it.
    static const Template tmpl{{
        element("div", {}, {
            element("p", {}, {dynamic()}),
            dynamic(),
            element("p", {dynamic_attr("class")}, {dynamic()}),
            dynamic(),
        }),
    }};
    return tmpl;
}

// "a", "c" and "k" stay fixed, so the operations of an update come only from the block and the
// text after it.
VNode around_with(DynamicNode block, std::string after) {
    std::vector<DynamicNode> nodes;
    nodes.push_back(DynamicNode::text("a"));
    nodes.push_back(std::move(block));
    nodes.push_back(DynamicNode::text(std::move(after)));
    nodes.push_back(DynamicNode::text("c"));
    return VNode(around(), std::move(nodes), {"k"});
}

VNode block(std::string text) {
    std::vector<DynamicNode> nodes;
    nodes.push_back(DynamicNode::text(std::move(text)));
    return VNode(two_roots(), std::move(nodes), {});
}

TEST(Diff, TwoRootBlockMidTemplateKeepsLaterSiblingsInPlace) {
    Harness h([] { return around_with(block("x"), "b"); });
    // The block puts two nodes where the template had one, which moves the second p from child 2
    // to child 3. Its slots have to be reached while it is still child 2.
    EXPECT_EQ(h.writer.html(), "<div><p>a</p><span>1</span>x<p class=\"k\">b</p>c</div>");
    // Ids of later siblings still reach their own nodes.
    EXPECT_EQ(h.update([] { return around_with(block("y"), "B"); }).size(), 2u);
    // Two operations were enough, one for each changed text; the markup shows that each reached
    // its own node.
    EXPECT_EQ(h.writer.html(), "<div><p>a</p><span>1</span>y<p class=\"k\">B</p>c</div>");
    // Removing the block removes both of its nodes; putting it back restores both.
    h.update([] { return around_with({}, "B"); });
    EXPECT_EQ(h.writer.html(), "<div><p>a</p><!----><p class=\"k\">B</p>c</div>");
    h.update([] { return around_with(block("z"), "B"); });
    EXPECT_EQ(h.writer.html(), "<div><p>a</p><span>1</span>z<p class=\"k\">B</p>c</div>");
    EXPECT_EQ(h.writer.stack_depth(), 1u);
}

TEST(Diff, MultiRootTemplateAtTheTopIsAppendedWhole) {
    Harness h([] { return block("x"); });
    // The span takes id 1 and the text id 2, and a single append mounts both, in root order.
    EXPECT_EQ(h.writer.take_ops(),
              (Ops{"load_template(span, 0, 1)", "create_text_node(\"x\", 2)", "append_children(0, 2)"}));
    EXPECT_EQ(h.writer.html(), "<span>1</span>x");
    // Ids 1 and 2 are still in use when the label is created, so it gets 3. It takes the place of
    // the first old root, and the remaining root is removed by itself.
    EXPECT_EQ(h.update([] { return VNode(label()); }),
              (Ops{"load_template(i, 0, 3)", "replace_node_with(1, 1)", "remove_node(2)"}));
    EXPECT_EQ(h.writer.html(), "<i>label</i>");
    // Id 0 and the label's id 3.
    EXPECT_EQ(h.vdom.live_element_ids(), 2u);
}

TEST(Diff, RemovedSubtreesReleaseTheirIdsAndListeners) {
    // Three listener slots on two elements: the second link has two of them but is given an id
    // only once.
    static const Template buttons{{
        element("nav", {}, {
            element("a", {dynamic_attr("click")}),
            element("a", {dynamic_attr("click"), dynamic_attr("keydown")}),
        }),
    }};
    auto with = [](bool shown) {
        return [shown] {
            Listener l([](Event&) {});
            return card_with("a", {}, DynamicNode::text("hi"),
                             shown ? DynamicNode(VNode(buttons, {}, {l, l, l})) : DynamicNode::placeholder());
        };
    };
    // The card has no listener of its own here, so the listener counts below come from the nav
    // alone.
    Harness h(with(false));
    std::size_t ids = h.vdom.live_element_ids();
    std::size_t attached = h.writer.attached_nodes();
    EXPECT_EQ(h.update(with(true)), (Ops{"load_template(nav, 0, 4)", "assign_node_id([0], 5)",
                                         "create_event_listener(click, 5)", "assign_node_id([1], 6)",
                                         "create_event_listener(click, 6)", "create_event_listener(keydown, 6)",
                                         "replace_node_with(2, 1)"}));
    EXPECT_EQ(h.vdom.live_listeners(), 3u);
    // The placeholder reuses id 2, freed when the nav replaced the earlier one. Listeners are
    // removed one by one although their elements are already gone from the page, so the host's own
    // counts also return to zero.
    EXPECT_EQ(h.update(with(false)),
              (Ops{"create_placeholder(2)", "replace_node_with(4, 1)", "remove_event_listener(click, 5)",
                   "remove_event_listener(click, 6)", "remove_event_listener(keydown, 6)"}));
    // An id, listener or node left behind in each round would add up to a clear difference from
    // the counts taken at the start.
    for (int i = 0; i < 100; ++i) {
        h.update(with(true));
        h.update(with(false));
    }
    EXPECT_EQ(h.vdom.live_element_ids(), ids);
    EXPECT_EQ(h.vdom.live_listeners(), 0u);
    EXPECT_EQ(h.writer.listener_count("click"), 0);
    EXPECT_EQ(h.writer.listener_count("keydown"), 0);
    EXPECT_EQ(h.writer.attached_nodes(), attached);
}

TEST(Diff, ListenersRunTheHandlerOfTheLatestRender) {
    int seen = 0;
    // Each render captures its own value, so seen tells which render's handler ran.
    auto with = [&seen](int value) {
        return [&seen, value] { return card_with("a", Listener([&seen, value](Event&) { seen = value; }),
                                                 DynamicNode::text("hi"), {}); };
    };
    Harness h(with(1));
    EventRecord record{std::make_shared<EventPayload>(), std::make_shared<EventFlags>()};
    h.vdom.handle_event("click", record, 1);
    EXPECT_EQ(seen, 1);
    // No operation reaches the host, yet the next click sets seen to 2: the handler is swapped in
    // the listener table alone.
    EXPECT_TRUE(h.update(with(2)).empty());
    h.vdom.handle_event("click", record, 1);
    EXPECT_EQ(seen, 2);
    h.vdom.handle_event("keydown", record, 1);  // no such listener
    h.vdom.handle_event("click", record, 99);   // no such element
    EXPECT_EQ(seen, 2);
}

TEST(DiffDeath, BrokenRendersAreFatal) {
    // This style runs the test binary again for each death check instead of continuing from a
    // fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both lists are too short, but the node count is checked first, so its message is the one
    // that appears.
    EXPECT_DEATH(VNode(card(), {}, {}), "different number of dynamic nodes");
    EXPECT_DEATH(
        {
            VirtualDom vdom([](Scope&) { return base_card(); });
            RecordingWriter w;
            vdom.rebuild(w);
            vdom.rebuild(w);
        },
        "built already");
}

}  // namespace
}  // namespace ordane_test

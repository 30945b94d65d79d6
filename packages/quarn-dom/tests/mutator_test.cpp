// The mutation interface: tree operations, document boundary, attributes, finishing pass.
#include "test_doc.hpp"

#include <quarn_dom/traversal.hpp>

#include <gtest/gtest.h>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;
using testing::TestDoc;

/// Clears damage, hints and dirty flags, as a style pass would.
void settle(BaseDocument& d) {
    // Nodes without style data, such as text nodes, have no damage or hint to clear, but their
    // dirty flag is still reset.
    d.nodes->for_each([](Node& n) {
        if (n.frelm_element_data) n.frelm_element_data->damage = 0, n.frelm_element_data->hint = 0;
        n.dirty_descendants.store(false);
    });
    d.snapshots.clear();
    // The flag on each node and the snapshot map describe the same thing, so both are cleared
    // together.
    d.nodes->for_each([](Node& n) { n.has_snapshot = false; });
}

// A copy of a node's marks at one moment, so later mutations do not change a value already read.
struct Marks {
    std::uint16_t damage;
    std::uint16_t hint;
    bool dirty;
};
// A node without style data reads as damage 0 and hint 0, the same as a settled one.
Marks marks(BaseDocument& d, NodeId id) {
    const Node& n = d.node(id);
    return {n.frelm_element_data ? n.frelm_element_data->damage : std::uint16_t(0),
            n.frelm_element_data ? n.frelm_element_data->hint : std::uint16_t(0), n.dirty_descendants.load()};
}

// One page for the tree-operation table: html > body > (a, b, c), a holding a text node.
struct Page {
    TestDoc t;
    NodeId html = 0, body = 0, a = 0, b = 0, c = 0, text = 0, loose = 0;
    Page() {
        auto m = t->begin_mutation();
        std::tie(html, body) = add_skeleton(m);
        a = m.create_element(q("div"), {});
        b = m.create_element(q("div"), {});
        c = m.create_element(q("div"), {});
        text = m.create_text_node("hello");
        m.append_children(a, {text});
        m.append_children(body, {a, b, c});
        // Created but never attached, so tests have a node that starts outside the document.
        loose = m.create_element(q("span"), {});
        // Building the page leaves marks of its own; clearing them means that what a test finds
        // later comes from its own operations.
        settle(*t);
    }
    // Returns a copy, which stays valid while the child list is being changed.
    std::vector<NodeId> kids() { return t->node(body).children; }
};

TEST(Mutator, TreeOperationsKeepListsAndMarks) {
    // The operation and the expected list are functions because the ids exist only once the case's
    // own Page has been built.
    struct Case {
        const char* name;
        std::function<void(Page&, DocumentMutator&)> op;
        std::function<std::vector<NodeId>(Page&)> expected_children;
    };
    // The two move cases use a node that already is a child of body: it must leave its old slot
    // before taking the new one, so (a, b, c) becomes (b, c, a) with no duplicate.
    std::vector<Case> cases = {
        {"append new", [](Page& p, DocumentMutator& m) { m.append_children(p.body, {p.loose}); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.b, p.c, p.loose}; }},
        {"insert before first", [](Page& p, DocumentMutator& m) { m.insert_nodes_before(p.a, std::vector<NodeId>{p.loose}); },
         [](Page& p) { return std::vector<NodeId>{p.loose, p.a, p.b, p.c}; }},
        {"insert before middle", [](Page& p, DocumentMutator& m) { m.insert_nodes_before(p.b, std::vector<NodeId>{p.loose}); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.loose, p.b, p.c}; }},
        {"insert after middle", [](Page& p, DocumentMutator& m) { m.insert_nodes_after(p.b, std::vector<NodeId>{p.loose}); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.b, p.loose, p.c}; }},
        {"insert after last", [](Page& p, DocumentMutator& m) { m.insert_nodes_after(p.c, std::vector<NodeId>{p.loose}); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.b, p.c, p.loose}; }},
        {"move first to end", [](Page& p, DocumentMutator& m) { m.append_children(p.body, {p.a}); },
         [](Page& p) { return std::vector<NodeId>{p.b, p.c, p.a}; }},
        {"move last before first", [](Page& p, DocumentMutator& m) { m.insert_nodes_before(p.a, std::vector<NodeId>{p.c}); },
         [](Page& p) { return std::vector<NodeId>{p.c, p.a, p.b}; }},
        {"empty append", [](Page& p, DocumentMutator& m) { m.append_children(p.body, std::vector<NodeId>{}); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.b, p.c}; }},
        {"replace middle", [](Page& p, DocumentMutator& m) { m.replace_node_with(p.b, std::vector<NodeId>{p.loose}); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.loose, p.c}; }},
        {"detach", [](Page& p, DocumentMutator& m) { m.detach_node(p.b); },
         [](Page& p) { return std::vector<NodeId>{p.a, p.c}; }},
    };
    for (const Case& c : cases) {
        Page p;
        {
            // The inner block ends the mutator, so the checks below see the state after its
            // finishing pass.
            auto m = p.t->begin_mutation();
            c.op(p, m);
        }
        EXPECT_EQ(p.kids(), c.expected_children(p)) << c.name;
        Marks body = marks(*p.t, p.body);
        // This holds for "empty append" too: appending nothing still damages the parent.
        EXPECT_EQ(body.damage, damage::ALL) << c.name;
        EXPECT_TRUE(p.t->node(p.html).dirty_descendants) << c.name << ": ancestors lead the restyle walk here";
        // For a detach only the damage and the dirty ancestors are checked, not the restyle hint.
        if (std::string(c.name) != "detach") {
            EXPECT_EQ(body.hint, hint::RESTYLE_SUBTREE) << c.name;
        }
        // Covers the inserted node as well, which had no parent and was outside the document
        // before the operation.
        for (NodeId k : p.kids()) {
            EXPECT_EQ(p.t->node(k).parent, p.body) << c.name;
            EXPECT_TRUE(p.t->node(k).in_document()) << c.name;
        }
    }
}

TEST(Mutator, ReplacedNodeStaysDetachedUntilDropped) {
    Page p;
    auto m = p.t->begin_mutation();
    m.replace_node_with(p.a, std::vector<NodeId>{p.loose});
    // This reference must not be used after the drop further down, which frees the node; from
    // there on the test goes through get().
    const Node& a = p.t->node(p.a);
    EXPECT_FALSE(a.parent);
    EXPECT_FALSE(a.in_document());
    // Leaving the document applies to the whole subtree, so the text inside the replaced element
    // is out as well.
    EXPECT_FALSE(p.t->node(p.text).in_document());
    m.drop_node_if_detached(p.loose);  // has a parent: nothing happens
    EXPECT_TRUE(p.t->get(p.loose));
    // Now a has no parent, so it is freed, and its text child goes with it.
    m.drop_node_if_detached(p.a);
    EXPECT_FALSE(p.t->get(p.a));
    EXPECT_FALSE(p.t->get(p.text));
}

TEST(Mutator, NodeTextDamagesOnlyOnChange) {
    Page p;
    auto m = p.t->begin_mutation();
    // The new text equals the old one, so neither the parent nor its ancestors may be marked.
    m.set_node_text(p.text, "hello");
    EXPECT_EQ(marks(*p.t, p.a).damage, 0);
    EXPECT_FALSE(p.t->node(p.body).dirty_descendants);
    m.set_node_text(p.text, "bye");
    // The damage lands on the element that holds the text, and body is flagged so that a later
    // walk can reach that element.
    EXPECT_EQ(marks(*p.t, p.a).damage, damage::ALL);
    EXPECT_TRUE(p.t->node(p.body).dirty_descendants);
    // Called on an element this changes nothing; in particular it does not reach down to the text
    // child.
    m.set_node_text(p.a, "ignored");  // not a text node
    EXPECT_EQ(p.t->node(p.text).text_content(), "bye");
}

TEST(Mutator, ClonedStyleIsCopiedOnWrite) {
    Page p;
    auto m = p.t->begin_mutation();
    // The template needs a style attribute before it is cloned, since the test is about what its
    // clones do with that block when one of them is edited.
    NodeId tmpl = m.create_element(q("div"), {attr("style", "color: red")});
    NodeId clone = m.deep_clone_node(tmpl);
    NodeId other = m.deep_clone_node(tmpl);
    m.append_children(p.b, {clone});
    p.t->node(clone).frelm_element_data.emplace();  // as after its first style pass
    // Clears the marks left by the append, so the exact hint checked below can only come from the
    // property change.
    settle(*p.t);
    m.set_style_property(clone, "width", "10px");
    // A property missing from the block reads as an empty string, which is how the untouched
    // blocks are recognised below.
    auto width = [&](NodeId id) { return p.t->node(id).element_data()->style_attribute->property_value("width"); };
    EXPECT_EQ(width(clone), "10px");
    EXPECT_EQ(width(tmpl), "") << "the template keeps its block";
    EXPECT_EQ(width(other), "") << "other clones keep theirs";
    EXPECT_EQ(marks(*p.t, clone).hint, hint::RESTYLE_STYLE_ATTRIBUTE);
    EXPECT_TRUE(p.t->node(clone).dirty_descendants);
    EXPECT_TRUE(p.t->node(p.b).dirty_descendants);
    EXPECT_TRUE(p.t->node(p.html).dirty_descendants) << "ancestors lead the restyle walk to the node";
    settle(*p.t);
    // An unknown property and a value that does not parse must both be dropped without asking for
    // a restyle.
    m.set_style_property(clone, "no-such-property", "1");
    m.set_style_property(clone, "width", "ten");
    EXPECT_EQ(marks(*p.t, clone).hint, 0);
    // Removal has to respect the copy as well: color goes from the clone and stays red in the
    // template.
    m.remove_style_property(clone, "color");
    EXPECT_EQ(p.t->node(tmpl).element_data()->style_attribute->property_value("color"), "red");
    EXPECT_EQ(p.t->node(clone).element_data()->style_attribute->property_value("color"), "");
}

// Records fetches in order.
struct RecordingFetcher final : Fetcher {
    std::vector<std::string> urls;
    // The handlers are kept but never called, so requests recorded here stay unanswered for the
    // whole test.
    std::vector<std::unique_ptr<ResponseHandler>> handlers;
    void fetch(std::uint64_t, ResourceRequest r, std::unique_ptr<ResponseHandler> h) override {
        urls.push_back(r.url);
        handlers.push_back(std::move(h));
    }
};

TEST(Mutator, SubtreeEnteringTheDocumentRunsElementWorkInPreOrder) {
    auto fetcher = std::make_shared<RecordingFetcher>();
    DocumentOptions o;
    o.fetcher = fetcher;
    o.base_url = "https://example.test/app/";
    o.user_agent_stylesheets = std::vector<std::string>{};
    auto d = BaseDocument::make(std::move(o));
    auto m = d->begin_mutation();
    auto [html, body] = add_skeleton(m);
    NodeId div = m.create_element(q("div"), {attr("id", "box")});
    NodeId img = m.create_element(q("img"), {attr("src", "a.png")});
    NodeId link = m.create_element(q("link"), {attr("rel", "alternate stylesheet"), attr("href", "s.css")});
    NodeId input = m.create_element(q("input"), {attr("type", "file")});
    NodeId img2 = m.create_element(q("img"), {attr("src", "a.png")});
    // The div is still detached at this point, so its children are linked up without any element
    // work being started.
    m.append_children(div, {img, link, input, img2});
    EXPECT_TRUE(fetcher->urls.empty()) << "detached: nothing runs";
    m.append_children(body, {div});
    // Document order gives the image first and then the sheet. The second image has the same
    // resolved address, so it joins the waiters of the first instead of adding a request.
    EXPECT_EQ(fetcher->urls, (std::vector<std::string>{"https://example.test/app/a.png", "https://example.test/app/s.css"}));
    EXPECT_EQ(d->image_waiters.at("https://example.test/app/a.png").size(), 2u) << "one fetch, two waiters";
    // Stops the test on failure, because the two generated children are indexed next.
    ASSERT_EQ(d->node(input).children.size(), 2u) << "file input content made at once";
    EXPECT_EQ(d->node(d->node(input).children[0]).text_content(), "Browse");
    EXPECT_EQ(d->node(d->node(input).children[1]).text_content(), "No File Selected");
    // The index entry for the id appears when the div enters the document and is gone again after
    // the detach at the end.
    EXPECT_EQ(d->nodes_to_id.at("box"), div);
    // leaving and entering again adds a second set of generated children
    m.detach_node(input);
    EXPECT_FALSE(d->node(input).in_document());
    m.append_children(body, {input});
    // The two children made on the first entry are kept and two more are added, giving 4.
    EXPECT_EQ(d->node(input).children.size(), 4u);
    m.detach_node(div);
    EXPECT_EQ(d->nodes_to_id.count("box"), 0u);
}

TEST(Mutator, LeavingTheDocumentForgetsHoverActiveAndSnapshotsButNotFocus) {
    Page p;
    BaseDocument& d = *p.t;
    // The hovered node is the text inside a, not a itself, so the detach has to clear hover for
    // descendants too.
    d.hover_node = p.text;
    d.hover_over_text = true;
    d.active_node = p.a;
    d.focus_node(p.a);
    // Focusing the node took a snapshot. Checking this first gives meaning to the later check that
    // the snapshot is gone.
    EXPECT_TRUE(d.node(p.a).has_snapshot);
    {
        auto m = d.begin_mutation();
        m.detach_node(p.a);
    }
    EXPECT_FALSE(d.hover_node);
    EXPECT_FALSE(d.hover_over_text);
    EXPECT_FALSE(d.active_node);
    EXPECT_FALSE(d.node(p.a).has_snapshot);
    EXPECT_EQ(d.snapshots.count(p.a), 0u);
    EXPECT_EQ(d.focus, p.a) << "a detached node keeps its focus";
    // a node in the document appended to a detached parent leaves the document
    {
        auto m = d.begin_mutation();
        // Here the node leaves through a move and not through detach_node: the new parent is
        // outside the document, so b ends up outside too.
        m.append_children(p.loose, {p.b});
    }
    EXPECT_FALSE(d.node(p.b).in_document());
}

TEST(Mutator, FreedSubtreeForgetsEveryRememberedId) {
    Page p;
    BaseDocument& d = *p.t;
    d.node(p.text);
    auto m = d.begin_mutation();
    NodeId input = m.create_element(q("input"), {});
    // The text input data is put in by hand, which makes this element count as a text input when
    // it loses focus.
    d.node(input).element_data_expect().special_data = NodeSpecificData{TextInputSlot{std::make_unique<TextInputData>()}};
    m.append_children(p.a, {input});
    d.focus_node(input);
    // Both ends of the selection lie in the text under a, so freeing that subtree has to clear
    // them.
    d.selection_anchor = SelectionEndpoint{p.text, std::nullopt, 1};
    d.selection_focus = SelectionEndpoint{p.text, std::nullopt, 3};
    NodeId host = m.create_element(q("div"), {});
    m.append_children(p.a, {host});
    m.set_sub_document(host, std::make_unique<SharedDocument>(BaseDocument::make()));
    // Setting up may already have produced shell calls, and the list is compared as a whole below.
    p.t.shell->calls.clear();
    m.detach_node(p.a);
    // Detaching alone would keep the focus; it is the freeing of the subtree that must clear it
    // and switch the input method off.
    m.drop_node_if_detached(p.a);
    EXPECT_FALSE(d.focus);
    EXPECT_EQ(p.t.shell->calls, std::vector<std::string>{"ime off"});
    EXPECT_FALSE(d.selection_anchor || d.selection_focus);
    EXPECT_TRUE(d.sub_document_hosts.empty());
    // the freed ids go to new nodes; nothing remembered points at them
    NodeId reused = m.create_element(q("button"), {});
    m.append_children(p.body, {reused});
    // With nothing focused this must do nothing. A stale focus id could now name the new button
    // and change its state.
    d.blur_focused();
    EXPECT_FALSE(d.node(reused).element_state & state::FOCUS);
    // The button is the one focusable element left in the document, so moving the focus has to
    // land on it.
    EXPECT_EQ(d.move_focus(false), (std::pair<bool, NodeId>{true, reused}));
}

TEST(Mutator, FinishingPassSetsTitleOnceAndParsesStyleOnce) {
    TestDoc t;
    BaseDocument& d = *t;
    NodeId title, style, text;
    // Kept only to compare addresses later; it is never followed.
    const frelm::Stylesheet* first_sheet = nullptr;
    {
        auto m = d.begin_mutation();
        auto [html, body] = add_skeleton(m);
        title = m.create_element(q("title"), {});
        m.append_children(title, {m.create_text_node("One")});
        m.append_children(html, {title});
        // The title text changes twice in one batch, and just the last value may reach the shell,
        // in a single call.
        m.set_node_text(t->node(title).children[0], "Two");
        m.set_node_text(t->node(title).children[0], "Three");
        style = m.create_element(q("style"), {});
        text = m.create_text_node("p { color: red }");
        m.append_children(style, {text});
        m.append_children(body, {style});
        // Five edits of the same sheet within a batch: the parse is put off, so no sheet exists
        // yet when the next line checks.
        for (int i = 0; i < 5; ++i) m.set_node_text(text, "p { width: " + std::to_string(i) + "px }");
        EXPECT_EQ(d.stylesheets.count(style), 0u) << "parsed at the end of the batch";
    }
    // The mutator's scope has ended, so the title has been reported and the sheet parsed by now.
    EXPECT_EQ(t.shell->calls, std::vector<std::string>{"title Three"});
    ASSERT_EQ(d.stylesheets.count(style), 1u);
    first_sheet = d.stylesheets.at(style).get();
    EXPECT_EQ(d.stylist->sheet_count(), 1u);
    // replacing the text swaps the sheet in the cascade
    {
        auto m = d.begin_mutation();
        m.set_node_text(text, "p { height: 1px }");
    }
    EXPECT_NE(d.stylesheets.at(style).get(), first_sheet);
    // Still one sheet: the new one has to take the old one's place, not join it.
    EXPECT_EQ(d.stylist->sheet_count(), 1u);
    // a style element edited and then removed in one batch leaves no sheet behind
    {
        auto m = d.begin_mutation();
        // This edit leaves parsing work waiting for the style element, which is then freed before
        // the batch ends. The finishing pass must not act on that id, least of all when a plain
        // div has taken it over.
        m.set_node_text(text, "p { height: 2px }");
        m.detach_node(style);
        m.drop_node_if_detached(style);
        NodeId reused = m.create_element(q("div"), {});  // takes a freed id
        m.append_children(d.document_element().children[0], {reused});
    }
    EXPECT_TRUE(d.stylesheets.empty());
    EXPECT_EQ(d.stylist->sheet_count(), 0u);
}

TEST(Mutator, AuthorSheetsFollowOwnerIdOrder) {
    TestDoc t;
    BaseDocument& d = *t;
    NodeId body, s1, s2, s3;
    // Captures body by reference, so body has to be assigned before the first call.
    auto make_style = [&](DocumentMutator& m, const char* css) {
        NodeId s = m.create_element(q("style"), {});
        m.append_children(s, {m.create_text_node(css)});
        m.append_children(body, {s});
        return s;
    };
    {
        auto m = d.begin_mutation();
        body = add_skeleton(m).second;
        // Created before the style elements so that it holds a lower id than they do; freeing it
        // later hands that id to s3.
        NodeId spacer = m.create_element(q("div"), {});
        s1 = make_style(m, "a {}");
        s2 = make_style(m, "b {}");
        m.detach_node(spacer);
        m.drop_node_if_detached(spacer);  // frees a lower id
        s3 = make_style(m, "i { color: &amp;red }");
    }
    // The rest depends on this reuse. In the document s3 comes last, yet its lower id puts it
    // first in the cascade: s3, s1, s2.
    EXPECT_LT(s3, s1);
    const auto& sheets = d.stylist->sheets();
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].get(), d.stylesheets.at(s3).get()) << "a reused lower id goes first";
    EXPECT_EQ(sheets[1].get(), d.stylesheets.at(s1).get());
    EXPECT_EQ(sheets[2].get(), d.stylesheets.at(s2).get());
    // changing A's text keeps A before B
    {
        auto m = d.begin_mutation();
        m.set_node_text(d.node(s1).children[0], "a { color: blue }");
    }
    // The reparsed sheet goes back to index 1, between s3 and s2, and is not moved to the end.
    EXPECT_EQ(d.stylist->sheets()[1].get(), d.stylesheets.at(s1).get());
}

TEST(Mutator, AttributeBehaviour) {
    Page p;
    BaseDocument& d = *p.t;
    auto m = d.begin_mutation();
    auto focusable = [&](NodeId id) { return d.node(id).element_data()->is_focussable; };
    // disabled on a form control: any value disables, removal enables
    NodeId button = m.create_element(q("button"), {});
    m.append_children(p.b, {button});
    // The value is not looked at: even "false" disables the button, and only removing the
    // attribute enables it again.
    m.set_attribute(button, q("disabled"), "false");
    EXPECT_EQ(d.node(button).element_state, state::DISABLED);
    EXPECT_FALSE(focusable(button));
    m.remove_attribute(button, q("disabled"));
    EXPECT_EQ(d.node(button).element_state, state::ENABLED);
    EXPECT_TRUE(focusable(button));
    // tabindex
    struct Tab {
        const char* tag;
        const char* value;
        // "+3" parses, while " 3" does not because of the space, and 2147483648 is one more than a
        // signed 32-bit integer holds. A value that fails to parse leaves the element's default,
        // so " 3" gives false for a span and true for a button.
        bool focusable;
    } tabs[] = {{"div", "-1", false}, {"button", "-1", false}, {"span", "+3", true}, {"span", " 3", false},
                {"button", " 3", true}, {"span", "2147483648", false}, {"span", "0", true}};
    for (const Tab& tab : tabs) {
        NodeId n = m.create_element(q(tab.tag), {});
        m.set_attribute(n, q("tabindex"), tab.value);
        EXPECT_EQ(focusable(n), tab.focusable) << tab.tag << " tabindex=" << tab.value;
        m.remove_attribute(n, q("tabindex"));
        // Without the attribute the tag's default counts again: of the tags listed, only the
        // button is focusable by itself.
        EXPECT_EQ(focusable(n), std::string(tab.tag) == "button") << "removal recomputes";
    }
    // links: href written after creation makes them focusable
    NodeId a = m.create_element(q("a"), {});
    EXPECT_FALSE(focusable(a));
    m.set_attribute(a, q("href"), "#x");
    EXPECT_TRUE(focusable(a));
    // An empty disabled value is enough to take the link out of focus, although its href is still
    // there.
    m.set_attribute(a, q("disabled"), "");
    EXPECT_FALSE(focusable(a));
    // checked: exact "true"/"false", in the document only
    NodeId box = m.create_element(q("input"), {attr("type", "checkbox")});
    // The checkbox state is set by hand, starting unchecked, so that each attribute write below
    // can be seen on it.
    d.node(box).element_data_expect().special_data = NodeSpecificData{CheckboxSlot{false}};
    m.set_attribute(box, q("checked"), "true");
    EXPECT_FALSE(d.node(box).element_data()->special_data.get<CheckboxSlot>()->checked) << "not in the document";
    m.append_children(p.b, {box});
    // Now in the document, but the comparison is case-sensitive, so the box stays unchecked.
    m.set_attribute(box, q("checked"), "TRUE");
    EXPECT_FALSE(d.node(box).element_data()->special_data.get<CheckboxSlot>()->checked);
    m.set_attribute(box, q("checked"), "true");
    EXPECT_TRUE(d.node(box).element_data()->special_data.get<CheckboxSlot>()->checked);
    // range values
    NodeId range = m.create_element(q("input"), {attr("type", "range")});
    // Starts at 20, which differs from the 50 expected after removal, so a rejected value and a
    // reset cannot be confused.
    d.node(range).element_data_expect().special_data = NodeSpecificData{RangeSlot{20}};
    auto range_value = [&] { return d.node(range).element_data()->special_data.get<RangeSlot>()->value; };
    // Text that is no number, values that are not finite, 1e999, which overflows a double, and an
    // empty string must all leave the old value.
    for (const char* junk : {"abc", "inf", "nan", "1e999", ""}) {
        m.set_attribute(range, q("value"), junk);
        EXPECT_EQ(range_value(), 20) << junk;
    }
    m.set_attribute(range, q("value"), "7.5");
    EXPECT_EQ(range_value(), 7.5);
    // Removal sets the value to 50; it does not go back to the 20 from the start.
    m.remove_attribute(range, q("value"));
    EXPECT_EQ(range_value(), 50.0);
    // canvas sources
    NodeId canvas = m.create_element(q("canvas"), {});
    m.append_children(p.b, {canvas});
    // A sign without digits, a minus, trailing letters and an empty string are refused, as is the
    // last value, which is too large for 64 bits. The plain plus in "+12" is accepted.
    for (const char* bad : {"-5", "12a", "", "+", "99999999999999999999"}) {
        m.set_attribute(canvas, q("src"), bad);
        EXPECT_TRUE(d.node(canvas).element_data()->special_data.is_none()) << bad;
    }
    m.set_attribute(canvas, q("src"), "+12");
    EXPECT_EQ(d.node(canvas).element_data()->special_data.get<CanvasSlot>()->source_id, 12u);
    // an id change does not touch the index
    m.set_attribute(p.c, q("id"), "late");
    EXPECT_EQ(d.nodes_to_id.count("late"), 0u);
    EXPECT_EQ(d.node(p.c).element_data()->id->str(), "late");
    // attributes on non-elements are not stored
    m.set_attribute(p.text, q("id"), "x");
    EXPECT_FALSE(d.node(p.text).element_data());
}

TEST(Mutator, CanvasSourceFlagAndLinkRel) {
    auto fetcher = std::make_shared<RecordingFetcher>();
    DocumentOptions o;
    o.fetcher = fetcher;
    o.base_url = "https://example.test/";
    o.user_agent_stylesheets = std::vector<std::string>{};
    auto d = BaseDocument::make(std::move(o));
    NodeId canvas;
    {
        auto m = d->begin_mutation();
        NodeId body = add_skeleton(m).second;
        canvas = m.create_element(q("canvas"), {attr("src", "3")});
        NodeId head = m.create_element(q("head"), {});
        m.append_children(d->document_element().id, {head});
        // The rel keyword is matched with its case, so "Stylesheet" requests nothing, while
        // "alternate stylesheet" counts because one of its words matches.
        NodeId upper = m.create_element(q("link"), {attr("rel", "Stylesheet"), attr("href", "u.css")});
        NodeId good = m.create_element(q("link"), {attr("rel", "alternate stylesheet"), attr("href", "g.css")});
        m.append_children(body, {canvas, upper});
        m.append_children(head, {good});
    }
    EXPECT_TRUE(d->source_canvas);
    EXPECT_EQ(fetcher->urls, std::vector<std::string>{"https://example.test/g.css"});
    // The fetcher never answers, so the request for the sheet in head is still pending here.
    EXPECT_EQ(d->pending_requests.size(), 1u) << "a link inside head blocks painting";
    {
        auto m = d->begin_mutation();
        // Removing src from the one canvas that had it has to clear the document's flag again.
        m.remove_attribute(canvas, q("src"));
    }
    EXPECT_FALSE(d->source_canvas);
}

TEST(Mutator, NodeAtPathAndInnerHtml) {
    Page p;
    auto m = p.t->begin_mutation();
    // Each entry is a child index: 0 takes body to a, and the next 0 takes a to its text. An empty
    // path returns the start node itself.
    std::vector<std::uint8_t> path{0, 0};
    EXPECT_EQ(m.node_at_path(p.body, path), p.text);
    EXPECT_EQ(m.node_at_path(p.body, {}), p.body);
    // The old children are freed, not just detached, and the markup adds no nodes here.
    m.set_inner_html(p.a, "<b>ignored</b>");
    EXPECT_TRUE(p.t->node(p.a).children.empty());
    EXPECT_FALSE(p.t->get(p.text));
}

TEST(MutatorDeathTest, BrokenInvariantsStopTheProgram) {
    Page p;
    auto m = p.t->begin_mutation();
    // Each death check runs its statement in a child process, so the page in this process stays
    // unchanged for the next check. Here the anchor has no parent to insert into.
    EXPECT_DEATH(m.insert_nodes_before(p.loose, std::vector<NodeId>{p.b}), "");
    EXPECT_DEATH(m.set_style_property(p.text, "width", "1px"), "");
    // Body has 3 children, so index 9 is out of range.
    std::vector<std::uint8_t> path{9};
    EXPECT_DEATH(m.node_at_path(p.body, path), "");
    // This id was never handed out, and here the message is checked as well.
    EXPECT_DEATH(m.set_node_text(12345, "x"), "invalid key");
}

}  // namespace
}  // namespace quarn_dom

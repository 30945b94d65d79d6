// The mutation writer over real documents, written through the document's mutator.
#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/mutation_writer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ordane_native_dom {
namespace {

using ordane::AttributeValue;
using quarn_dom::QualName;

// html > body > main, with the writer's state rooted at main.
struct Fixture {
    // Members are destroyed in reverse order, so the writer's state goes before the document whose
    // node ids it holds.
    std::unique_ptr<quarn_dom::BaseDocument> doc;
    NodeId main = 0;
    std::unique_ptr<OrdaneState> state;

    Fixture() {
        quarn_dom::DocumentOptions o;
        // The list is set explicitly to empty, so the styles these tests read come from the
        // declarations they write themselves.
        o.user_agent_stylesheets = std::vector<std::string>{};
        doc = quarn_dom::BaseDocument::make(std::move(o));
        {
            // The tree is built bottom up: main goes into body, body into html, and html under
            // node 0, the document node. The block ends the mutation before any writer starts its
            // own on the same document.
            auto m = doc->begin_mutation();
            NodeId html = m.create_element(QualName::html("html"), {});
            NodeId body = m.create_element(QualName::html("body"), {});
            main = m.create_element(QualName::html("main"), {});
            m.append_children(body, {main});
            m.append_children(html, {body});
            m.append_children(0, {html});
        }
        // This must come after the block above, since the state is constructed with main's node id
        // and main is still 0 until then. From here on, element id 0 stands for main.
        state = std::make_unique<OrdaneState>(main);
    }
    // Each call gives a new writer over the same document and state. Element ids, the template
    // cache, the node stack and the listener counts live in the state, so an id assigned through
    // one writer is still valid in the next. Tests close a writer's block, or use a temporary that
    // ends with its statement, before they read the results.
    MutationWriter writer() { return MutationWriter(*doc, *state); }
    quarn_dom::Node& node(NodeId id) { return doc->node(id); }
    // Returns null for an absent attribute, which keeps "absent" apart from "present but empty".
    // Local name and namespace must both match exactly, and the default namespace is the HTML one.
    // The pointer leads into the node's own storage, so read it before the attributes change
    // again. The id must name an element, because the element data is used without a check.
    const std::string* attr(NodeId id, std::string_view name, std::string_view ns = "http://www.w3.org/1999/xhtml") {
        for (const auto& a : node(id).element_data()->attrs.inner)
            if (a.name.local.view() == name && a.name.ns.view() == ns) return &a.value;
        return nullptr;
    }
    // An element without an inline style block and a property that is not set both give an empty
    // string, so callers cannot tell the two apart.
    std::string style(NodeId id, std::string_view property) {
        const auto& block = node(id).element_data()->style_attribute;
        return block ? block->property_value(property) : std::string();
    }
};

// One root with one text child, so a loaded copy costs two nodes. The dynamic attribute only
// reserves a place: no "x" attribute exists until a value is set. The text child gives the inner
// HTML test something to replace.
const ordane::Template DIV{{ordane::element("div", {ordane::dynamic_attr("x")}, {ordane::text("old child")})}};

// Loads DIV under element id 1 and appends it to main.
NodeId mount_div(Fixture& f) {
    // Two kinds of id meet here. The writer works with element ids, here 1 for the new div and 0
    // for main, while the returned NodeId is what the document itself uses. load_template takes
    // root index 0 of the template and leaves the node on the stack; append_children then takes
    // one node off it and puts it under main.
    auto w = f.writer();
    w.load_template(DIV, 0, 1);
    w.append_children(0, 1);
    return w.node_of(1);
}

TEST(MutationWriter, AttributeValuesFollowTheBooleanAndNumberRules) {
    const std::optional<std::string_view> none;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        const char* name;
        std::optional<std::string_view> ns;
        AttributeValue value;
        std::optional<std::string> stored;  // none: absent
    };
    // For "disabled", each form of false (text, bool, 0, 0.0 and -0.0) removes the attribute,
    // while 1 is stored as "1" and not turned into "true". The name match is case sensitive and
    // covers only certain names, so "Disabled" and "data-x" keep the text "false". Whole floats
    // lose their fraction, so 2.0 gives "2", and 1e21 is written out as 22 digits without an
    // exponent.
    const std::vector<Case> cases = {
        {"text false", "disabled", none, AttributeValue("false"), std::nullopt},
        {"bool false", "disabled", none, AttributeValue(false), std::nullopt},
        {"int 0", "disabled", none, AttributeValue(0), std::nullopt},
        {"float 0.0", "disabled", none, AttributeValue(0.0), std::nullopt},
        {"float -0.0", "disabled", none, AttributeValue(-0.0), std::nullopt},
        {"text true", "disabled", none, AttributeValue("true"), "true"},
        {"int 1", "disabled", none, AttributeValue(1), "1"},
        {"bool true", "checked", none, AttributeValue(true), "true"},
        {"case differs", "Disabled", none, AttributeValue("false"), "false"},
        {"unknown false", "data-x", none, AttributeValue("false"), "false"},
        {"float whole", "width", none, AttributeValue(2.0), "2"},
        {"float fraction", "width", none, AttributeValue(0.1), "0.1"},
        {"float large", "width", none, AttributeValue(1e21), "1000000000000000000000"},
        {"float nan", "width", none, AttributeValue(nan), "NaN"},
        {"float inf", "width", none, AttributeValue(-std::numeric_limits<double>::infinity()), "-inf"},
        {"int negative", "width", none, AttributeValue(-42), "-42"},
    };
    for (const auto& c : cases) {
        Fixture f;
        NodeId div = mount_div(f);
        {
            auto w = f.writer();
            // The seed makes the absent cases meaningful. For "int 0" the attribute first holds
            // "seed" and is then gone, which proves a removal and not merely that nothing was
            // written.
            w.set_attribute(c.name, std::nullopt, AttributeValue("seed"), 1);
            w.set_attribute(c.name, c.ns, c.value, 1);
        }
        const std::string* got = f.attr(div, c.name);
        if (c.stored) {
            // The fatal check comes first because the next line dereferences the pointer.
            ASSERT_NE(got, nullptr) << c.label;
            EXPECT_EQ(*got, *c.stored) << c.label;
        } else {
            EXPECT_EQ(got, nullptr) << c.label;
        }
    }
}

TEST(MutationWriter, NamespacedFalseIsKeptAndNoneRemoves) {
    Fixture f;
    NodeId div = mount_div(f);
    {
        auto w = f.writer();
        // The boolean rule applies only without a namespace: "checked" set to "false" would be
        // dropped there, but under "urn:x" the text is kept.
        w.set_attribute("checked", "urn:x", AttributeValue("false"), 1);
        w.set_attribute("title", std::nullopt, AttributeValue("t"), 1);
        // An empty AttributeValue means none, and it removes the "t" written just before.
        w.set_attribute("title", std::nullopt, AttributeValue(), 1);
        // An empty namespace is not the same as no namespace. With nullopt the attribute lands in
        // the HTML namespace, while "" is stored as it is, so the default lookup below does not
        // find it.
        w.set_attribute("empty-ns", "", AttributeValue("e"), 1);
    }
    ASSERT_NE(f.attr(div, "checked", "urn:x"), nullptr);
    EXPECT_EQ(*f.attr(div, "checked", "urn:x"), "false");
    EXPECT_EQ(f.attr(div, "title"), nullptr);
    ASSERT_NE(f.attr(div, "empty-ns", ""), nullptr);
    EXPECT_EQ(f.attr(div, "empty-ns"), nullptr);
}

TEST(MutationWriter, StyleNamespaceSetsAndRemovesInlineProperties) {
    Fixture f;
    NodeId div = mount_div(f);
    {
        auto w = f.writer();
        // The namespace "style" sends the value to the element's inline style block. No attribute
        // appears, neither in the HTML namespace nor in one called "style".
        w.set_attribute("color", "style", AttributeValue("red"), 1);
        w.set_attribute("width", "style", AttributeValue("10px"), 1);
    }
    EXPECT_EQ(f.style(div, "color"), "red");
    EXPECT_EQ(f.attr(div, "color"), nullptr);
    EXPECT_EQ(f.attr(div, "color", "style"), nullptr);
    // None removes just the named property, so width has to survive in the same block.
    f.writer().set_attribute("color", "style", AttributeValue(), 1);
    EXPECT_EQ(f.style(div, "color"), "");
    EXPECT_EQ(f.style(div, "width"), "10px");
}

TEST(MutationWriter, InnerHtmlListenersAndOpaqueValues) {
    Fixture f;
    NodeId div = mount_div(f);
    // Without a child at the start, the check for no children below would pass even if nothing had
    // been replaced.
    ASSERT_EQ(f.node(div).children.size(), 1u);
    {
        auto w = f.writer();
        // The value stands for the element's content and is not stored as an attribute. "false"
        // clears the old text child and does not become a text node itself.
        w.set_attribute("dangerous_inner_html", std::nullopt, AttributeValue("false"), 1);
        // Listeners and opaque values have no text form, so neither of these two calls may leave a
        // "title" behind.
        w.set_attribute("title", std::nullopt, AttributeValue(ordane::Listener([](ordane::Event&) {})), 1);
        w.set_attribute("title", std::nullopt, AttributeValue(std::make_shared<ordane::OpaqueValue>()), 1);
    }
    EXPECT_TRUE(f.node(div).children.empty());
    EXPECT_EQ(f.attr(div, "dangerous_inner_html"), nullptr);
    EXPECT_EQ(f.attr(div, "title"), nullptr);
}

TEST(MutationWriter, StaticTemplateAttributesFollowTheSameRules) {
    // These values are fixed in the template, so they are written while it is built and not
    // through set_attribute calls from the test. The outcome must be the same: disabled="false" is
    // dropped, readonly keeps "true", "value" keeps the text "false" because it is not a boolean
    // name, and the style entry goes to the inline block.
    static const ordane::Template T{{ordane::element(
        "input", {ordane::attr("disabled", "false"), ordane::attr("readonly", "true"), ordane::attr("value", "false"),
                  ordane::attr_ns("color", "style", "blue")})}};
    Fixture f;
    {
        auto w = f.writer();
        w.load_template(T, 0, 1);
        w.append_children(0, 1);
    }
    // The table is indexed by element id, here the 1 given to load_template, and yields the
    // document's node id.
    NodeId input = f.state->element_nodes[1].value();
    EXPECT_EQ(f.attr(input, "disabled"), nullptr);
    EXPECT_EQ(*f.attr(input, "readonly"), "true");
    EXPECT_EQ(*f.attr(input, "value"), "false");
    EXPECT_EQ(f.style(input, "color"), "blue");
}

TEST(MutationWriter, ListenersSetAttributesAndCount) {
    Fixture f;
    NodeId div = mount_div(f);
    // listener_counts has one slot for each event type, indexed by the type's numeric value.
    const std::size_t CLICK = std::size_t(quarn_dom::EventType::Click);
    {
        auto w = f.writer();
        // Three kinds of name take three paths. "click" is a known event type, so it gets the
        // placeholder attribute and a count. "foo" gets the attribute but no count. "mounted" gets
        // no attribute; its element id is queued in mounted_ids instead.
        w.create_event_listener("click", 1);
        w.create_event_listener("foo", 1);
        w.create_event_listener("mounted", 1);
    }
    EXPECT_EQ(*f.attr(div, "click"), HANDLER_PLACEHOLDER);
    EXPECT_EQ(*f.attr(div, "foo"), HANDLER_PLACEHOLDER);
    EXPECT_EQ(*f.attr(div, "data-ordane-id"), "1");
    EXPECT_EQ(f.attr(div, "mounted"), nullptr);
    EXPECT_EQ(f.state->mounted_ids, std::vector<ElementId>{1});
    // The sum over all slots shows that "foo" and "mounted" were not counted under some other
    // type.
    std::uint32_t total = 0;
    for (auto c : f.state->listener_counts) total += c;
    EXPECT_EQ(f.state->listener_counts[CLICK], 1u);
    EXPECT_EQ(total, 1u);

    // The count follows the calls and not the elements, so a second "click" on the same div raises
    // it from 1 to 2.
    f.writer().create_event_listener("click", 1);
    EXPECT_EQ(f.state->listener_counts[CLICK], 2u);
    {
        auto w = f.writer();
        // Removal takes one off the count, from 2 to 1, but leaves the placeholder and
        // data-ordane-id attributes in place.
        w.remove_event_listener("click", 1);
        w.remove_event_listener("foo", 1);
    }
    EXPECT_EQ(f.state->listener_counts[CLICK], 1u);
    EXPECT_EQ(*f.attr(div, "click"), HANDLER_PLACEHOLDER);
    EXPECT_EQ(*f.attr(div, "data-ordane-id"), "1");
}

// The process id keeps test processes that run at the same time apart. Within one process the log
// tests share this path, so each of them removes the directory when it ends.
std::filesystem::path fresh_log_dir() {
#ifdef _WIN32
    int pid = ::_getpid();
#else
    int pid = int(::getpid());
#endif
    auto dir = std::filesystem::temp_directory_path() / ("ond-log-" + std::to_string(pid));
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(MutationWriter, DebugLogAppendsLines) {
    auto dir = fresh_log_dir();
    auto log = (dir / "editor_debug.log").string();
    // Each call opens the file anew and adds the line with its own newline, so the second call
    // must append and not truncate.
    append_debug_line(log.c_str(), "one");
    append_debug_line(log.c_str(), "two");
    std::stringstream lines;
    // Binary mode shows the bytes as they are stored, so a newline written as two characters would
    // fail the comparison.
    lines << std::ifstream(log, std::ios::binary).rdbuf();
    EXPECT_EQ(lines.str(), "one\ntwo\n");

    // A missing folder drops the line silently.
    append_debug_line((dir / "missing" / "log").string().c_str(), "dropped");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}

// Not on Windows: there the log is opened as any file is (no O_NOFOLLOW, no mode bits;
// planting a link takes a privilege there).
#ifndef _WIN32
TEST(MutationWriter, DebugLogDoesNotFollowAPlantedLink) {
    // The link stands where the log is expected and points to an existing file. The append must
    // change neither the target's content nor the link itself.
    auto dir = fresh_log_dir();
    auto victim = dir / "victim";
    auto log = dir / "editor_debug.log";
    { std::ofstream(victim) << "keep\n"; }
    // The stream that wrote the target was closed at the end of its block, so "keep" is on disk
    // before the append is tried.
    std::filesystem::create_symlink(victim, log);
    append_debug_line(log.c_str(), "[MUTATION] planted");
    std::stringstream kept;
    kept << std::ifstream(victim).rdbuf();
    EXPECT_EQ(kept.str(), "keep\n");
    // is_symlink looks at the link itself, so this also fails if the link was replaced by a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(log));

    // remove deletes the link and not its target. With the name free again, the same call has to
    // create a regular file.
    std::filesystem::remove(log);
    append_debug_line(log.c_str(), "one");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove_all(dir);
}
#endif

TEST(MutationWriter, AssignNodeIdFreesOnlyADetachedOldNode) {
    static const ordane::Template T{{ordane::element("p", {}, {ordane::element("b"), ordane::element("i")})}};
    Fixture f;
    NodeId p, b, i;
    {
        auto w = f.writer();
        w.load_template(T, 0, 1);
        // The path is a list of child indexes that starts at the node on top of the stack, here p.
        // So {0} is b and {1} is i.
        w.assign_node_id(std::vector<std::uint8_t>{0}, 2);
        w.assign_node_id(std::vector<std::uint8_t>{1}, 3);
        w.append_children(0, 1);
        p = w.node_of(1);
        b = w.node_of(2);
        i = w.node_of(3);
    }
    EXPECT_EQ(f.node(b).element_data()->name.local.view(), "b");
    EXPECT_EQ(f.node(i).element_data()->name.local.view(), "i");
    {
        auto w = f.writer();
        w.remove_node(2);         // b detached: freed when id 2 is reused
        // Appending took p off the stack, so it has to be pushed again before paths can start from
        // it. With b detached, index 0 now means i.
        w.push_root(1);
        w.assign_node_id(std::vector<std::uint8_t>{0}, 2);  // now the i element
        w.assign_node_id(std::vector<std::uint8_t>{0}, 3);  // i is attached: stays
        EXPECT_EQ(w.node_of(2), i);
        // assign_node_id only reads the top of the stack, so p is still there after both calls.
        EXPECT_EQ(f.state->node_stack.back(), p);
    }
    // get returns null for a freed id, so it can be used to ask whether a node still exists.
    EXPECT_EQ(f.doc->get(b), nullptr);
    EXPECT_NE(f.doc->get(i), nullptr);
    EXPECT_EQ(f.node(p).children, std::vector<NodeId>{i});
}

TEST(MutationWriter, TemplateIsBuiltOnceAndClonedPerLoad) {
    Fixture f;
    // The baseline covers the nodes the fixture made, so only what the two loads add is counted.
    std::size_t before = f.doc->nodes->len();
    NodeId a, b;
    {
        auto w = f.writer();
        w.load_template(DIV, 0, 1);
        w.load_template(DIV, 0, 2);
        // Takes both clones off the stack at once and keeps their load order, so a comes before b
        // under main.
        w.append_children(0, 2);
        a = w.node_of(1);
        b = w.node_of(2);
    }
    EXPECT_NE(a, b);
    // Two nodes for the cached template, two for each clone.
    EXPECT_EQ(f.doc->nodes->len(), before + 6);
    EXPECT_EQ(f.state->template_cache.size(), 1u);
    // A change to one clone must reach neither its sibling nor the cached template.
    f.writer().set_attribute("x", std::nullopt, AttributeValue("only a"), 1);
    EXPECT_EQ(f.attr(b, "x"), nullptr);
    EXPECT_EQ(f.node(f.main).children, (std::vector<NodeId>{a, b}));
}

TEST(MutationWriter, SubDocumentSlotInstallsOnceAndTextRemovesIt) {
    Fixture f;
    NodeId div = mount_div(f);
    // The test keeps its own pointer to the slot so that it can see the slot become empty after
    // the value is handed over.
    auto slot = std::make_shared<SubDocumentSlot>(quarn_dom::BaseDocument::make());
    const AttributeValue value{std::shared_ptr<ordane::OpaqueValue>(slot)};
    // Setting the value moves the document out of the slot and makes the div its host, and no
    // attribute is written. As the slot is shared, the same value is empty when it is set again.
    f.writer().set_attribute("__webview_document", std::nullopt, value, 1);
    EXPECT_TRUE(slot->empty());
    EXPECT_TRUE(f.doc->sub_document_hosts.contains(div));
    EXPECT_EQ(f.attr(div, "__webview_document"), nullptr);

    f.writer().set_attribute("__webview_document", std::nullopt, value, 1);  // empty slot: nothing
    EXPECT_TRUE(f.doc->sub_document_hosts.contains(div));

    // Any plain value takes the sub document away again and is stored as an ordinary attribute.
    f.writer().set_attribute("__webview_document", std::nullopt, AttributeValue("plain"), 1);
    EXPECT_FALSE(f.doc->sub_document_hosts.contains(div));
    EXPECT_EQ(*f.attr(div, "__webview_document"), "plain");
}

// The borrow must be alive when the slot is taken. EXPECT_DEATH runs the statement in a child
// process and looks for "borrowed" in its error output, so the test process itself goes on.
TEST(MutationWriterDeath, TakingABorrowedSlotIsFatal) {
    Fixture f;
    mount_div(f);
    auto slot = std::make_shared<SubDocumentSlot>(quarn_dom::BaseDocument::make());
    SubDocumentSlot::Borrow borrow(*slot);
    EXPECT_DEATH(f.writer().set_attribute("__webview_document", std::nullopt,
                                          AttributeValue(std::shared_ptr<ordane::OpaqueValue>(slot)), 1),
                 "borrowed");
}

TEST(MutationWriter, NodeStoreStaysBoundedOverManySwitches) {
    // A small component that swaps between two shapes and toggles a menu, the way the
    // launcher's card does; removed blocks are freed once their element ids are reused.
    static const ordane::Template CARD{{ordane::element("section", {}, {ordane::dynamic(), ordane::dynamic()})}};
    static const ordane::Template IDLE{
        {ordane::element("p", {ordane::dynamic_attr("click")}, {ordane::text("Idle"), ordane::dynamic()})}};
    static const ordane::Template BUSY{{ordane::element("div", {ordane::dynamic_attr("width", std::string("style"))},
                                                        {ordane::element("span", {}, {ordane::dynamic()})}),
                                        ordane::text("tail")}};
    static const ordane::Template MENU{{ordane::element("ul", {}, {ordane::element("li", {ordane::dynamic_attr("click")},
                                                                                    {ordane::text("Staging")})})}};
    // The counter is shared with the component through the root context. Changing it does not
    // render anything; the loop has to request that.
    auto step = std::make_shared<int>(0);
    ordane::VirtualDom vdom([](ordane::Scope& scope) {
        int s = *scope.use_context<std::shared_ptr<int>>();
        std::vector<ordane::DynamicNode> nodes;
        // The shape depends on s % 3 and the menu on s % 2, so the pattern repeats every 6 steps.
        // At 6 both the idle shape and the menu show, with one click listener each; at 1 the busy
        // shape and a placeholder show, with none.
        if (s % 3 == 0)
            nodes.emplace_back(ordane::VNode(IDLE, [&] {
                std::vector<ordane::DynamicNode> d;
                d.push_back(ordane::DynamicNode::text(std::to_string(s)));
                return d;
            }(), {AttributeValue(ordane::Listener([](ordane::Event&) {}))}));
        else
            nodes.emplace_back(ordane::VNode(BUSY, [&] {
                std::vector<ordane::DynamicNode> d;
                d.push_back(ordane::DynamicNode::text(std::to_string(s)));
                return d;
            }(), {AttributeValue(std::to_string(s % 100) + "%")}));
        if (s % 2 == 0)
            nodes.emplace_back(ordane::VNode(MENU, {}, {AttributeValue(ordane::Listener([](ordane::Event&) {}))}));
        else
            nodes.emplace_back(ordane::DynamicNode::placeholder());
        return ordane::VNode(CARD, std::move(nodes), {});
    });
    // The context must be in place before rebuild, because the component asks for it on its first
    // render.
    vdom.provide_root_context(step);
    Fixture f;
    {
        auto w = f.writer();
        vdom.rebuild(w);
    }
    const std::size_t CLICK = std::size_t(quarn_dom::EventType::Click);
    std::size_t after_warmup = 0;
    std::size_t peak = 0;
    for (int round = 1; round <= 1000; ++round) {
        *step = round;
        // render_request returns a callable, and calling it marks the root scope for rendering.
        // poll_work then has to report work before render_immediate writes the changes.
        vdom.render_request(0)();
        ASSERT_TRUE(vdom.poll_work());
        {
            auto w = f.writer();
            vdom.render_immediate(w);
        }
        // Twelve rounds are two full cycles of 6, so each combination of shapes has been shown and
        // its templates cached before the baseline is taken.
        if (round == 12) after_warmup = f.doc->nodes->len();
        if (round > 12) peak = std::max(peak, f.doc->nodes->len());
        // Checked in each round, so a listener that was not removed along with its block shows up
        // at the round where it happens.
        ASSERT_EQ(f.state->listener_counts[CLICK], vdom.live_listeners()) << round;
    }
    // A leak of a single node per round would add 988 nodes between rounds 13 and 1000, far above
    // the margin of 16.
    EXPECT_LE(peak, after_warmup + 16);
    // The document shows the last state: the busy shape's two roots and the menu.
    const auto& section = f.node(f.node(f.main).children.at(0));
    // At step 1000, 1000 % 3 is 1 and 1000 % 2 is 0. The busy template has two roots, which sit
    // directly in the section next to the menu.
    ASSERT_EQ(section.children.size(), 3u);
    EXPECT_EQ(f.node(section.children[0]).element_data()->name.local.view(), "div");
    EXPECT_EQ(*f.node(section.children[1]).text_data(), "tail");
    EXPECT_EQ(f.node(section.children[2]).element_data()->name.local.view(), "ul");
}

}  // namespace
}  // namespace ordane_native_dom

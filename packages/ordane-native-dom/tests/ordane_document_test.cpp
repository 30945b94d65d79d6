// The bridge document: skeleton, builds, polls, mounted events and focus requests.
#include <ordane_native_dom/events.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom_testing/support.hpp>

#include <gtest/gtest.h>

namespace ordane_native_dom {
namespace {

// What the component shows, and what its "mounted" listener asks for.
struct Model {
    // Read on each render, so a new label shows only after a render has been requested and polled.
    std::string label = "Idle";
    // The node ids seen by the listener, one for each mounted event, so the size also tells how
    // often it fired.
    std::vector<NodeId> mounted;
    std::vector<bool> focus_on_mount;  // one request per entry, in order
};

// The single dynamic attribute takes the mounted listener and the single dynamic node takes the
// label. Tests reach the p as child 1 of the form.
const ordane::Template FORM{{ordane::element(
    "form", {}, {ordane::element("input", {ordane::dynamic_attr("mounted")}), ordane::element("p", {}, {ordane::dynamic()})})}};

// The component finds the model through the root context, and the listener holds a shared pointer
// to it, so the model lives as long as either needs it. The test keeps its own pointer to change
// the label and to read what was recorded.
std::unique_ptr<ordane::VirtualDom> make_vdom(std::shared_ptr<Model> model) {
    auto vdom = std::make_unique<ordane::VirtualDom>([](ordane::Scope& scope) {
        auto m = scope.use_context<std::shared_ptr<Model>>();
        std::vector<ordane::DynamicNode> nodes;
        nodes.push_back(ordane::DynamicNode::text(m->label));
        return ordane::VNode(FORM, std::move(nodes), {ordane::AttributeValue(ordane::Listener([m](ordane::Event& e) {
                                 auto data = e.data<ordane::MountedData>();
                                 // The event carries the general mounted type. The cast to a
                                 // reference throws if the data is of another kind, so a wrong
                                 // type cannot pass unnoticed.
                                 const auto& el = dynamic_cast<const MountedElement&>(*data);
                                 m->mounted.push_back(el.node_id());
                                 // The requests are made from inside the listener, while the build
                                 // is still going on. Tests look at the focus only after
                                 // initial_build has returned.
                                 for (bool f : m->focus_on_mount) el.set_focus(f);
                             }))});
    });
    vdom->provide_root_context(model);
    return vdom;
}

quarn_dom::DocumentOptions no_sheets() {
    quarn_dom::DocumentOptions o;
    o.user_agent_stylesheets = std::vector<std::string>{};
    return o;
}

TEST(OrdaneDocument, BuildsTheSkeletonAndRendersIntoMain) {
    auto model = std::make_shared<Model>();
    OrdaneDocument doc(make_vdom(model), no_sheets());
    doc.initial_build();
    // A shared loan of the document. It lasts until the end of the test, so nothing may write to
    // the document after this line.
    auto g = doc.inner();
    EXPECT_EQ(g->url, DEFAULT_BASE_URL);
    // The three checks compare whole child lists, so an extra or misplaced node at any level of
    // the skeleton fails too.
    EXPECT_EQ(g->document_node().children, std::vector<NodeId>{doc.html_node()});
    EXPECT_EQ(g->node(doc.html_node()).children, (std::vector<NodeId>{doc.head_node(), doc.body_node()}));
    EXPECT_EQ(g->node(doc.body_node()).children, std::vector<NodeId>{doc.main_node()});
    EXPECT_EQ(*g->node(doc.main_node()).element_data()->attr(frelm::Atom("id")), "main");
    const auto& main = g->node(doc.main_node());
    ASSERT_EQ(main.children.size(), 1u);
    EXPECT_EQ(g->node(main.children[0]).element_data()->name.local.view(), "form");
    // The mounted listener saw the input element.
    ASSERT_EQ(model->mounted.size(), 1u);
    EXPECT_EQ(g->node(model->mounted[0]).element_data()->name.local.view(), "input");
}

TEST(OrdaneDocument, PollRendersOnlyWhenAskedTo) {
    auto model = std::make_shared<Model>();
    OrdaneDocument doc(make_vdom(model), no_sheets());
    doc.initial_build();
    // The build leaves no work behind, so this poll renders nothing and the mounted listener does
    // not fire again.
    EXPECT_FALSE(doc.poll(nullptr));
    EXPECT_EQ(model->mounted.size(), 1u);

    model->label = "Checking";
    // Two requests for the same scope before a poll are served by one render: the first poll
    // returns true and the second false.
    doc.vdom().render_request(0)();
    doc.vdom().render_request(0)();
    EXPECT_TRUE(doc.poll(nullptr));
    EXPECT_FALSE(doc.poll(nullptr));
    // Taken only after the polls, so that no shared loan is open while poll writes to the
    // document.
    auto g = doc.inner();
    NodeId form = g->node(doc.main_node()).children.at(0);
    NodeId p = g->node(form).children.at(1);
    EXPECT_EQ(*g->node(g->node(p).children.at(0)).text_data(), "Checking");
}

TEST(OrdaneDocument, FocusRequestsApplyInOrder) {
    struct Case {
        const char* label;
        std::vector<bool> requests;
        bool focused;
    };
    const Case cases[] = {
        {"focus", {true}, true},
        {"blur without focus", {false}, false},
        {"last wins: blur", {true, false}, false},
        {"last wins: focus", {false, true}, true},
    };
    // A new model and document for each case, so the focus left by one cannot affect the next.
    for (const auto& c : cases) {
        auto model = std::make_shared<Model>();
        model->focus_on_mount = c.requests;
        OrdaneDocument doc(make_vdom(model), no_sheets());
        doc.initial_build();
        ASSERT_EQ(model->mounted.size(), 1u) << c.label;
        auto g = doc.inner();
        // The focus is optional and an empty one never equals a node id. After {true, false}
        // nothing is focused, the comparison gives false, and that matches the expected value.
        EXPECT_EQ(g->focus == std::optional<NodeId>(model->mounted[0]), c.focused) << c.label;
    }
}

// A window whose file dialog has finished once.
class DialogShell final : public quarn_dom::testing::QuietShell {
public:
    std::optional<quarn_dom::FileDialogResult> result;
    // Hands the result over and leaves the field empty, so a finished dialog is reported once
    // however often the document polls.
    std::optional<quarn_dom::FileDialogResult> take_file_dialog_result() override { return std::exchange(result, {}); }
};

TEST(OrdaneDocument, PollDeliversAFinishedFileDialogAsAnInputEvent) {
    static const ordane::Template PICKER{
        {ordane::element("input", {ordane::attr("type", "file"), ordane::dynamic_attr("input")})}};
    // Shared between the test and the listener, which adds one path for each file in the event.
    auto seen = std::make_shared<std::vector<std::string>>();
    auto vdom = std::make_unique<ordane::VirtualDom>([seen](ordane::Scope&) {
        return ordane::VNode(PICKER, {}, {ordane::AttributeValue(ordane::Listener([seen](ordane::Event& e) {
                                 for (const auto& f : e.data<ordane::FormData>()->files())
                                     seen->push_back(f->path().string());
                             }))});
    });
    auto shell = std::make_shared<DialogShell>();
    quarn_dom::DocumentOptions o = no_sheets();
    // The hooks must be set before the options are moved into the document. The test keeps its own
    // pointer so that it can supply a dialog result later.
    o.shell_hooks = shell;
    OrdaneDocument doc(std::move(vdom), std::move(o));
    doc.initial_build();
    NodeId input;
    {
        // The block ends this loan before poll runs, since delivering the event needs the
        // document.
        auto g = doc.inner();
        input = g->node(doc.main_node()).children.at(0);
    }
    // The result names the input's node id, which tells poll where to send the event.
    shell->result = quarn_dom::FileDialogResult{input, {"/home/u/Report.PDF"}};
    EXPECT_FALSE(doc.poll(nullptr));  // no component waited to render
    EXPECT_EQ(*seen, std::vector<std::string>{"/home/u/Report.PDF"});
    // The shell has nothing left to hand over, so the listener must not run a second time.
    EXPECT_FALSE(doc.poll(nullptr));
    EXPECT_EQ(seen->size(), 1u);
}

TEST(OrdaneDocument, InnerDuringAnExclusiveLoanIsFatal) {
    auto model = std::make_shared<Model>();
    OrdaneDocument doc(make_vdom(model), no_sheets());
    // This loan stays open to the end of the test. The shared read then happens in the child
    // process of EXPECT_DEATH, which has to stop with exactly this message.
    auto exclusive = doc.inner_mut();
    EXPECT_DEATH(doc.inner(), "shared document read while it is being written");
}

}  // namespace
}  // namespace ordane_native_dom

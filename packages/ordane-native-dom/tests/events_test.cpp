// The bridge's event handler over a real document written by the mutation writer.
#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/events.hpp>

#include <gtest/gtest.h>

namespace ordane_native_dom {
namespace {

using quarn_dom::QualName;

TEST(ElementIdParsing, AcceptsOnlyUnsignedDecimalWithin64Bits) {
    struct Case {
        const char* text;
        std::optional<ElementId> id;
    };
    // The limit is 2^64 - 1 = 18446744073709551615; one more is refused rather than wrapped to 0.
    // One leading plus and leading zeros are accepted, but a space, a minus sign or trailing text
    // is not.
    const Case cases[] = {
        {"12", 12},
        {"+12", 12},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"12a", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_element_id(c.text), c.id) << '"' << c.text << '"';
}

// What the listeners saw and what they are told to do.
struct Script {
    std::vector<std::string> seen;
    // Both flags are read when the button's listener runs, so a test can set them after the page
    // is built without rendering again.
    bool stop_at_button = false;
    bool prevent_at_button = false;
};

// The div's dynamic attribute comes first and the button's second; the values rendered in Page
// follow that order.
const ordane::Template PANEL{{ordane::element(
    "div", {ordane::dynamic_attr("click")},
    {ordane::element("button", {ordane::dynamic_attr("click")}, {ordane::text("Go")})})}};

struct Page {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // The render function fetches the script from the root context, so the context has to be
    // provided before rebuild() runs it.
    ordane::VirtualDom vdom{[](ordane::Scope& scope) {
        auto s = scope.use_context<std::shared_ptr<Script>>();
        return ordane::VNode(PANEL, {},
                             {ordane::AttributeValue(ordane::Listener([s](ordane::Event&) { s->seen.push_back("div"); })),
                              ordane::AttributeValue(ordane::Listener([s](ordane::Event& e) {
                                  s->seen.push_back("button");
                                  if (s->stop_at_button) e.stop_propagation();
                                  if (s->prevent_at_button) e.prevent_default();
                              }))});
    }};
    // The constructor fills these in order: the document gets its main element, the state is made
    // from that node, and the rebuild then writes the panel beneath it.
    quarn_dom::SharedDocument shared;
    std::unique_ptr<OrdaneState> state;
    NodeId div = 0, button = 0, text = 0;

    static std::unique_ptr<quarn_dom::BaseDocument> make_doc() {
        quarn_dom::DocumentOptions o;
        o.user_agent_stylesheets = std::vector<std::string>{};
        return quarn_dom::BaseDocument::make(std::move(o));
    }

    Page() : shared(make_doc()) {
        vdom.provide_root_context(script);
        // The write loan lasts to the end of the constructor; the writer and the lookups below all
        // work through it.
        auto guard = shared.inner_mut();
        NodeId main;
        {
            auto m = guard->begin_mutation();
            NodeId html = m.create_element(QualName::html("html"), {});
            main = m.create_element(QualName::html("main"), {});
            m.append_children(html, {main});
            // Node 0 is the document's root, so html hangs directly from it.
            m.append_children(0, {html});
        }
        state = std::make_unique<OrdaneState>(main);
        {
            // The writer gets the state along with the document; after the rebuild, the state's
            // listener counts cover the panel's two click listeners.
            MutationWriter w(*guard, *state);
            vdom.rebuild(w);
        }
        div = guard->node(main).children.at(0);
        button = guard->node(div).children.at(0);
        text = guard->node(button).children.at(0);
    }

    // Calls the handler along a click's path the way the event driver does.
    std::pair<bool, bool> click(std::vector<NodeId> path) {
        OrdaneEventHandler handler(vdom, *state, shared);
        // The event is aimed at the first node of the path, so the path must not be empty.
        quarn_dom::DomEvent event =
            quarn_dom::make_event(path.front(), quarn_dom::DomEventData::pointer(quarn_dom::EventType::Click, {}));
        // One pair of flags serves the whole path, so a prevent set at the button is still there
        // at the end. Ending the walk on stop is this loop's job.
        bool stop = false, prevent = false;
        for (NodeId n : path) {
            handler.handle_event(n, event, stop, prevent);
            if (stop) break;
        }
        return {stop, prevent};
    }

    void set_id_attribute(NodeId node, const std::string& value) {
        auto guard = shared.inner_mut();
        auto m = guard->begin_mutation();
        m.set_attribute(node, QualName::html("data-ordane-id"), value);
    }
    std::string id_attribute(NodeId node) {
        auto guard = shared.inner();
        // Expects an element that carries the attribute, as the rendered button does; a text node
        // would not do.
        return *guard->node(node).element_data()->attr(frelm::Atom("data-ordane-id"));
    }
};

TEST(OrdaneEventHandler, ClickBubblesFromATextNodeToTheListeners) {
    Page p;
    // The text node is part of the path but adds no entry: listeners run at the button and then at
    // the div.
    auto [stop, prevent] = p.click({p.text, p.button, p.div});
    EXPECT_EQ(p.script->seen, (std::vector<std::string>{"button", "div"}));
    EXPECT_FALSE(stop);
    EXPECT_FALSE(prevent);
}

TEST(OrdaneEventHandler, StopAndPreventReachTheEventState) {
    Page p;
    p.script->stop_at_button = true;
    p.script->prevent_at_button = true;
    auto [stop, prevent] = p.click({p.button, p.div});
    EXPECT_EQ(p.script->seen, std::vector<std::string>{"button"});
    EXPECT_TRUE(stop);
    EXPECT_TRUE(prevent);
}

TEST(OrdaneEventHandler, NoListenerCountMeansNoDispatch) {
    Page p;
    const std::size_t CLICK = std::size_t(quarn_dom::EventType::Click);
    ASSERT_EQ(p.state->listener_counts[CLICK], 2u);
    // The listeners are still in the virtual DOM; clearing the count alone is enough to keep the
    // handler from calling them.
    p.state->listener_counts[CLICK] = 0;
    p.click({p.button, p.div});
    EXPECT_TRUE(p.script->seen.empty());
}

TEST(OrdaneEventHandler, ReadsTheElementIdAttributeStrictly) {
    Page p;
    // The real id is kept so that the accepted spellings still lead to the live listener: if it
    // were 2, "+2" and "02" would both mean 2.
    const std::string id = p.id_attribute(p.button);
    struct Case {
        std::string value;
        bool dispatches;
    };
    const Case cases[] = {
        {"+" + id, true}, {"0" + id, true}, {id + "a", false}, {"-" + id, false},
        {"", false},      {"18446744073709551616", false},
    };
    for (const auto& c : cases) {
        p.set_id_attribute(p.button, c.value);
        p.script->seen.clear();
        // The path holds the button alone, so the div cannot add an entry and the size is 1 or 0.
        p.click({p.button});
        EXPECT_EQ(p.script->seen.size(), c.dispatches ? 1u : 0u) << '"' << c.value << '"';
    }
}

}  // namespace
}  // namespace ordane_native_dom

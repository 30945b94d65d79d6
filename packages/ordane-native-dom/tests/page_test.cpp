// Whole pages through the bridge document: a launcher-like page whose status card comes
// and goes, and clicks sent as window input through the event driver.
#include "laid_out_page.hpp"

#include <ordane_native_dom/events.hpp>
#include <quarn_dom/event_driver.hpp>

#include <gtest/gtest.h>

namespace ordane_native_dom {
namespace {

// ---- a page with a status card ----------------------------------------------------------------

// Two roots: the header with the status line, and a slot that holds the status card
// while something is in progress. The card has a progress bar, a cancel button and a
// menu that opens and closes.
const ordane::Template PAGE{{ordane::element("header", {}, {ordane::element("h1", {}, {ordane::text("Trovane")}),
                                                            ordane::element("p", {}, {ordane::dynamic()})}),
                             ordane::dynamic()}};
// Values are given in the order of the dynamic places: first the width, then the click listener.
// The button is child 1 of the section, and cancel_button depends on that position.
const ordane::Template CARD{{ordane::element(
    "section", {ordane::attr("class", "card")},
    {ordane::element("div", {ordane::attr("class", "bar"), ordane::dynamic_attr("width", std::string("style"))}),
     ordane::element("button", {ordane::dynamic_attr("click")}, {ordane::text("Cancel")}),
     ordane::dynamic()})}};
// Each li has its own click place, so an open menu adds two to the number of live listeners.
const ordane::Template MENU{{ordane::element(
    "ul", {}, {ordane::element("li", {ordane::dynamic_attr("click")}, {ordane::text("Staging")}),
               ordane::element("li", {ordane::dynamic_attr("click")}, {ordane::text("Production")})})}};

// The state that drives the page. The card is hidden at each fourth step and the menu is open at
// each third, so the combinations repeat every 12 steps. The menu is part of the card: at step 12
// menu() is true, but no card is there to show it.
struct Status {
    int step = 0;
    int cancels = 0;
    bool card() const { return step % 4 != 0; }
    bool menu() const { return step % 3 == 0; }
};

// The dynamic nodes must be pushed in the order of their places in the template: the status text
// first, then the slot for the card.
ordane::VNode render_page(ordane::Scope& scope) {
    auto status = scope.use_context<std::shared_ptr<Status>>();
    std::vector<ordane::DynamicNode> nodes;
    nodes.push_back(ordane::DynamicNode::text(status->card() ? "Downloading " + std::to_string(status->step) : "Ready"));
    if (status->card()) {
        std::vector<ordane::DynamicNode> inner;
        if (status->menu()) {
            auto pick = ordane::Listener([](ordane::Event&) {});
            inner.emplace_back(ordane::VNode(MENU, {}, {ordane::AttributeValue(pick), ordane::AttributeValue(pick)}));
        } else {
            // The slot needs a node even when it is empty. The placeholder keeps its position, and
            // describe prints it as "#comment".
            inner.push_back(ordane::DynamicNode::placeholder());
        }
        // Made anew on each render. It holds the shared status, so a click counts on the object
        // the test can see.
        auto cancel = ordane::Listener([status](ordane::Event&) { ++status->cancels; });
        nodes.emplace_back(ordane::VNode(CARD, std::move(inner),
                                         {ordane::AttributeValue(std::to_string(status->step % 100) + "%"),
                                          ordane::AttributeValue(cancel)}));
    } else {
        nodes.push_back(ordane::DynamicNode::placeholder());
    }
    return ordane::VNode(PAGE, std::move(nodes), {});
}

// The caller keeps a pointer to the same status, which is how a test changes the step after the
// page has been made.
std::unique_ptr<OrdaneDocument> status_page(std::shared_ptr<Status> status) {
    auto vdom = std::make_unique<ordane::VirtualDom>(render_page);
    vdom->provide_root_context(status);
    quarn_dom::DocumentOptions o;
    o.user_agent_stylesheets = std::vector<std::string>{};
    return std::make_unique<OrdaneDocument>(std::move(vdom), std::move(o));
}

// Writes a subtree as one line: text in quotes, an element as its name with its children in
// brackets, and any other node as "#comment". Attributes are left out, so the card's bar is simply
// "div" whatever its width.
std::string describe(const quarn_dom::BaseDocument& doc, NodeId id) {
    const quarn_dom::Node& n = doc.node(id);
    if (const std::string* t = n.text_data()) return '"' + *t + '"';
    if (!n.is_element()) return "#comment";
    std::string out(n.element_data()->name.local.view());
    if (!n.children.empty()) {
        out += '(';
        for (std::size_t i = 0; i < n.children.size(); ++i) out += (i ? " " : "") + describe(doc, n.children[i]);
        out += ')';
    }
    return out;
}

// Joins the roots under main with spaces. The shared loan is held for the whole walk, because
// describe follows references into the document.
std::string main_markup(OrdaneDocument& page) {
    auto g = page.inner();
    std::string out;
    for (NodeId c : g->node(page.main_node()).children) out += (out.empty() ? "" : " ") + describe(*g, c);
    return out;
}

// One full update: set the step, mark the root scope and let poll render it. The function returns
// void because gtest's fatal assertions need that.
void render(OrdaneDocument& page, Status& status, int step) {
    status.step = step;
    page.vdom().render_request(0)();
    ASSERT_TRUE(page.poll(nullptr));
}

// Works only while the card is shown. Child 1 of main is then the section and its child 1 is the
// button; for the placeholder, which has no children, at() throws.
NodeId cancel_button(OrdaneDocument& page) {
    auto g = page.inner();
    NodeId card = g->node(page.main_node()).children.at(1);
    return g->node(card).children.at(1);
}

TEST(StatusPage, InitialBuildWritesBothRoots) {
    struct Case {
        int step;
        const char* markup;
    };
    // The steps cover the three shapes: 0 has no card, 1 has a card without a menu because 1 % 3
    // is 1, and 3 has both.
    const Case cases[] = {
        {0, "header(h1(\"Trovane\") p(\"Ready\")) #comment"},
        {1, "header(h1(\"Trovane\") p(\"Downloading 1\")) section(div button(\"Cancel\") #comment)"},
        {3, "header(h1(\"Trovane\") p(\"Downloading 3\")) "
            "section(div button(\"Cancel\") ul(li(\"Staging\") li(\"Production\")))"},
    };
    for (const auto& c : cases) {
        auto status = std::make_shared<Status>();
        // Must be set before initial_build, because that first render reads it.
        status->step = c.step;
        auto page = status_page(status);
        page->initial_build();
        EXPECT_EQ(main_markup(*page), c.markup) << c.step;
    }
}

TEST(StatusPage, NodeStoreStaysBoundedWhileTheCardComesAndGoes) {
    auto status = std::make_shared<Status>();
    auto page = status_page(status);
    page->initial_build();
    const std::size_t CLICK = std::size_t(quarn_dom::EventType::Click);
    std::size_t after_warmup = 0, peak = 0;
    for (int step = 1; step <= 1000; ++step) {
        render(*page, *status, step);
        // The loan is a temporary that ends with this statement, so the next render is free to
        // write.
        std::size_t live = page->inner()->nodes->len();
        // 24 steps are two full cycles of 12, so each combination has appeared before the baseline
        // is taken. From step 25 on, even one leaked node per step would add 976 nodes, well past
        // the margin of 16.
        if (step == 24) after_warmup = live;
        if (step > 24) peak = std::max(peak, live);
        // The writer's count must match the listeners the virtual DOM still holds, at steps that
        // remove the card as well as at those that bring it back.
        ASSERT_EQ(page->state().listener_counts[CLICK], page->vdom().live_listeners()) << step;
    }
    EXPECT_LE(peak, after_warmup + 16);
    // 1000: no card. The page a fresh build of the same state gives.
    auto fresh_status = std::make_shared<Status>(*status);
    // Works on a copy of the status, so the two pages share nothing. A page patched a thousand
    // times must look the same as one built in one go.
    auto fresh = status_page(fresh_status);
    fresh->initial_build();
    EXPECT_EQ(main_markup(*page), main_markup(*fresh));
    // 1001 % 4 is 1 and 1001 % 3 is 2, so the card returns without a menu. This also leaves a
    // cancel button for the click below.
    render(*page, *status, 1001);
    fresh_status->step = 1001;
    // A new page is built instead of updating the old one, so that the comparison is again with a
    // first build.
    fresh = status_page(fresh_status);
    fresh->initial_build();
    EXPECT_EQ(main_markup(*page), main_markup(*fresh));

    // The card's button still reaches the current listener by its element id.
    OrdaneEventHandler handler(page->vdom(), page->state(), page->document());
    quarn_dom::EventDriver driver(page->document(), handler);
    quarn_dom::DomEvent click =
        quarn_dom::make_event(cancel_button(*page), quarn_dom::DomEventData::pointer(quarn_dom::EventType::Click, {}));
    // The event goes to the handler with the button as its target, so neither a layout nor a
    // pointer position is needed.
    driver.dispatch_to_handler(click, {});
    // The listener replaced in many renders must run exactly once, and on the status of this page
    // and not on the copy.
    EXPECT_EQ(status->cancels, 1);
}

// ---- clicks as window input -----------------------------------------------------------------

const ordane::Template PAGE_PANEL{{ordane::element(
    "div", {ordane::dynamic_attr("click")},
    {ordane::element("button", {ordane::dynamic_attr("disabled"), ordane::dynamic_attr("click")},
                     {ordane::element("span", {}, {ordane::text("Play")})})})}};

TEST(WindowInput, AClickInsideADisabledControlReachesNoListener) {
    struct Case {
        bool disabled;
        std::vector<std::string> heard;
    };
    // The enabled case shows the order of bubbling: the button hears the click before the div
    // around it. When the button is disabled the div hears nothing either, although it is not
    // disabled itself.
    const Case cases[] = {{false, {"button", "div"}}, {true, {}}};
    for (const auto& c : cases) {
        auto heard = std::make_shared<std::vector<std::string>>();
        // The flag is copied into the component, so each case renders with its own value.
        auto vdom = std::make_unique<ordane::VirtualDom>([heard, disabled = c.disabled](ordane::Scope&) {
            // Builds a listener that records its name, but only when the primary button caused the
            // click. The buttons set on the events below therefore matter for the result.
            auto note = [heard](std::string who) {
                return ordane::AttributeValue(ordane::Listener([heard, who](ordane::Event& e) {
                    if (e.data<ordane::MouseData>()->trigger_button() == ordane::MouseButton::Primary)
                        heard->push_back(who);
                }));
            };
            // The values follow the dynamic places of the template: the div's click, the button's
            // disabled flag, then the button's click.
            return ordane::VNode(PAGE_PANEL, {}, {note("div"), ordane::AttributeValue(disabled), note("button")});
        });
        auto shell = std::make_shared<testing::CountingShell>();
        OrdaneDocument page(std::move(vdom), testing::laid_out_options(shell));
        // With no default sizes to rely on, the rules give the boxes an area. The span is 30px
        // high inside a button of 40px, so its centre can be hit.
        testing::add_rules(page, "button { display: block; width: 120px; height: 40px } "
                                 "span { display: block; height: 30px }");
        page.initial_build();
        // Needs the finished tree, and must come before the rectangle and hit test queries, which
        // read the layout.
        testing::lay_out(page);
        // Declared outside the block so that the rectangle outlives the loan. The loan has to end
        // before the events below are handled.
        quarn_dom::ClientRect r;
        {
            auto g = page.inner();
            NodeId div = g->node(page.main_node()).children.at(0);
            NodeId span = g->node(g->node(div).children.at(0)).children.at(0);
            r = g->client_rect_of(span).value();
            // The press lands on the span inside the button.
            ASSERT_EQ(g->hit_test_point(float(r.x + r.width / 2), float(r.y + r.height / 2)).value().node, span);
        }
        quarn_dom::UiEvent press;
        press.kind = quarn_dom::UiEvent::Kind::PointerDown;
        // Client and page positions are equal because the page has not been scrolled. The centre
        // of the span is used, well away from its edges.
        press.pointer.client_x = press.pointer.page_x = float(r.x + r.width / 2);
        press.pointer.client_y = press.pointer.page_y = float(r.y + r.height / 2);
        // The mask of buttons held down: the primary one is down during the press, and none is
        // left when it is lifted.
        press.pointer.buttons = 1;
        // A copy of the press, so the pointer is lifted at the same spot.
        quarn_dom::UiEvent lift = press;
        lift.kind = quarn_dom::UiEvent::Kind::PointerUp;
        lift.pointer.buttons = 0;
        page.handle_ui_event(press);
        // No click event is sent directly. It has to come from the press and the lift on the same
        // target, so both are needed and in this order.
        page.handle_ui_event(lift);
        EXPECT_EQ(*heard, c.heard) << (c.disabled ? "disabled" : "enabled");
    }
}

}  // namespace
}  // namespace ordane_native_dom

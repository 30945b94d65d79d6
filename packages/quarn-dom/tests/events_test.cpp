// The event driver and default actions on real documents: hover, focus, clicks, labels, keys,
// ranges, wheel scrolling, text editing with undo and the input method.
#include "test_doc.hpp"

#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/form.hpp>
#include <quarn_dom/text_editing.hpp>
#include <quarn_dom_testing/support.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;
using testing::set_box;
using testing::TestDoc;

/// Records "type node" at each event's target and prevents the listed types.
class RecordingHandler final : public EventHandler {
public:
    // Kept in dispatch order, one line per event, in the same "type node" form that ev() builds,
    // so a test can compare the whole sequence with one vector.
    std::vector<std::string> log;
    std::set<EventType> prevent;
    // The handler may be called for several nodes on an event's path. Returning early unless the
    // node is the target keeps a bubbling event to one log line, so counts in the tests are counts
    // of events, not of calls.
    void handle_event(NodeId node, DomEvent& event, bool&, bool& prevent_default) override {
        if (node != event.target) return;
        log.push_back(std::string(event_type_name(event.type())) + " " + std::to_string(node));
        // Set after logging, so a prevented event still shows up in the log. That lets a test tell
        // "dispatched and prevented" from "not dispatched".
        if (prevent.count(event.type())) prevent_default = true;
    }
    // Filters by type but keeps the order of the log, not the order of `types`. The tests can
    // therefore check relative order among a few types while ignoring the rest.
    std::vector<std::string> only(std::set<EventType> types) const {
        std::vector<std::string> out;
        for (const auto& l : log)
            for (EventType t : types)
                if (l.rfind(std::string(event_type_name(t)) + " ", 0) == 0) out.push_back(l);
        return out;
    }
};

// Keeps each request instead of loading anything. An empty list is how the tests prove that no
// navigation was asked for.
class RecordingNavigator final : public Navigator {
public:
    std::vector<NavigationRequest> requests;
    void navigate_to(NavigationRequest r) override { requests.push_back(std::move(r)); }
};

// Two independent times that move only when a test moves them. The click limits are tested by
// advancing `mono`, the touch fling by advancing `wall`, which is in milliseconds.
struct FakeClock {
    std::chrono::steady_clock::time_point mono{};
    std::uint64_t wall = 1'000'000;
};

// Must stay in step with the format that RecordingHandler writes, since expected and logged
// strings are compared for equality.
std::string ev(EventType t, NodeId n) { return std::string(event_type_name(t)) + " " + std::to_string(n); }

/// A page laid out by hand: body holds a (with child a_child), b, two buttons and whatever a test adds.
struct Page {
    TestDoc t{true};
    RecordingHandler handler;
    std::shared_ptr<RecordingNavigator> nav = std::make_shared<RecordingNavigator>();
    // Shared with the closures installed in the constructor, so advancing it here is seen by the
    // document at its next clock read.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    NodeId html = 0, body = 0, a = 0, a_child = 0, b = 0, b1 = 0, b2 = 0;
    float next_y = 200;

    Page() {
        t->navigator = nav;
        t->url = "https://example.test/";
        auto clocks = std::make_shared<EventClocks>();
        // The closures capture their own copy of the shared pointer rather than `this`, so the
        // clock lives as long as the document's clocks do and does not depend on the Page.
        auto c = clock;
        clocks->monotonic = [c] { return c->mono; };
        clocks->wall_ms = [c] { return c->wall; };
        // Fixed, so nothing derived from the current date can vary between runs.
        clocks->unix_seconds = [] { return std::int64_t(0); };
        t->event_clocks = clocks;
        // This mutation lasts until the constructor returns, so the page is complete before a test
        // starts its own mutation or runs an event.
        auto m = t->begin_mutation();
        std::tie(html, body) = add_skeleton(m);
        a = m.create_element(q("div"), {});
        a_child = m.create_element(q("div"), {});
        b = m.create_element(q("div"), {});
        b1 = m.create_element(q("button"), {});
        b2 = m.create_element(q("button"), {});
        m.append_children(a, {a_child});
        m.append_children(body, {a, b, b1, b2});
    }
    /// Adds an element under `parent` (body by default) with its own row of boxes.
    NodeId add(std::string_view name, std::vector<Attribute> attrs, std::optional<NodeId> parent = std::nullopt) {
        // Creates and appends the node but sets no geometry. A test that needs to hit the element
        // calls lay_out() and then set_box() for it. The mutation ends on return, so the id can be
        // used at once.
        auto m = t->begin_mutation();
        NodeId id = m.create_element(q(name), std::move(attrs));
        m.append_children(parent.value_or(body), {id});
        return id;
    }
    // Styles first, then the layout tree, then the boxes by hand. Positions are relative to the
    // parent: a_child at 10,10 inside a covers 10 to 60 on both axes. Call it after the last add()
    // that needs layout, and place added nodes afterwards, because only the constructor's nodes
    // get boxes here.
    void lay_out() {
        testing::style_all(*t);
        testing::mirror_layout_tree(*t);
        set_box(*t, html, 0, 0, 800, 600);
        set_box(*t, body, 0, 0, 800, 600);
        set_box(*t, a, 0, 0, 100, 100);
        set_box(*t, a_child, 10, 10, 50, 50);
        set_box(*t, b, 100, 0, 100, 100);
        set_box(*t, b1, 200, 0, 50, 20);
        set_box(*t, b2, 300, 0, 50, 20);
    }
    // A new driver serves each event, so whatever must survive from one event to the next, such as
    // hover, focus, the press target and the click count, has to be held by the document and not
    // by the driver.
    void run(const UiEvent& e) {
        EventDriver driver(*t, handler);
        driver.handle_ui_event(e);
    }
    // Page, client and screen positions are all set to the same point, so these tests do not
    // distinguish them. `button` is the one that changed and `buttons` the mask of those held: a
    // left press passes 0 and 1, its release 0 and 0.
    void pointer(UiEvent::Kind kind, float x, float y, PointerKind::Kind pk = PointerKind::Kind::Mouse,
                 std::uint8_t button = 0, std::uint8_t buttons = 0) {
        UiEvent e;
        e.kind = kind;
        e.pointer.pointer.kind = pk;
        e.pointer.page_x = e.pointer.client_x = e.pointer.screen_x = x;
        e.pointer.page_y = e.pointer.client_y = e.pointer.screen_y = y;
        e.pointer.button = button;
        e.pointer.buttons = buttons;
        run(e);
    }
    void move(float x, float y, PointerKind::Kind pk = PointerKind::Kind::Mouse) {
        pointer(UiEvent::Kind::PointerMove, x, y, pk);
    }
    void click(float x, float y) {
        pointer(UiEvent::Kind::PointerDown, x, y, PointerKind::Kind::Mouse, 0, 1);
        pointer(UiEvent::Kind::PointerUp, x, y);
        clock->mono += std::chrono::seconds(1);  // the next click is a single one
    }
    // `named` separates keys such as "Tab" or "Enter" from typed characters such as "c". The state
    // field follows from the kind, 0 for KeyDown and 1 otherwise, so the two cannot disagree.
    void key(std::string k, bool named, std::uint32_t mods = 0, UiEvent::Kind kind = UiEvent::Kind::KeyDown) {
        UiEvent e;
        e.kind = kind;
        e.key.key = std::move(k);
        e.key.key_is_named = named;
        e.key.mods = mods;
        e.key.state = kind == UiEvent::Kind::KeyDown ? 0 : 1;
        run(e);
    }
    // `cursor` is a pair of byte offsets into `text`, not into the whole value of the input.
    void ime(ImeEventData::Kind kind, std::string text = {},
             std::optional<std::pair<std::size_t, std::size_t>> cursor = std::nullopt) {
        UiEvent e;
        e.kind = UiEvent::Kind::Ime;
        e.ime.kind = kind;
        e.ime.text = std::move(text);
        e.ime.cursor = cursor;
        run(e);
    }
    // Replaces the element's special data with a new text input and returns a reference into it.
    // The reference dies when the slot is replaced or the node is freed.
    TextInputData& give_text_input(NodeId id, bool multiline = false) {
        auto input = std::make_unique<TextInputData>();
        input->is_multiline = multiline;
        // Taken before the move. Moving the unique_ptr hands over ownership but leaves the object
        // at its address, so the reference stays good once the slot owns it.
        TextInputData& ref = *input;
        t->node(id).element_data_expect().special_data = NodeSpecificData{TextInputSlot{std::move(input)}};
        return ref;
    }
};

// Each move is checked against the hover left by the one before, so the steps depend on their
// order. Nodes shared by the old and the new hover path get neither leave nor enter, which is why
// body and html are absent until the last step.
TEST(Hover, OutLeaveOverEnterOrder) {
    Page p;
    p.lay_out();
    // y = 80 lies in a but below a_child, which ends at 60. The events of this first entry are
    // cleared because only the change to b is of interest.
    p.move(50, 80);  // a
    p.handler.log.clear();
    p.move(150, 50);  // sibling b
    EXPECT_EQ(p.handler.log,
              (std::vector<std::string>{ev(EventType::PointerOut, p.a), ev(EventType::MouseOut, p.a),
                                        ev(EventType::PointerLeave, p.a), ev(EventType::MouseLeave, p.a),
                                        ev(EventType::PointerOver, p.b), ev(EventType::MouseOver, p.b),
                                        ev(EventType::PointerEnter, p.b), ev(EventType::MouseEnter, p.b),
                                        ev(EventType::PointerMove, p.b), ev(EventType::MouseMove, p.b)}));

    p.handler.log.clear();
    // The same transition without its mouse twins: a pen yields five pointer events where the
    // mouse gave ten events.
    p.move(50, 80, PointerKind::Kind::Pen);  // back to a with a pen: no mouse events
    EXPECT_EQ(p.handler.log,
              (std::vector<std::string>{ev(EventType::PointerOut, p.b), ev(EventType::PointerLeave, p.b),
                                        ev(EventType::PointerOver, p.a), ev(EventType::PointerEnter, p.a),
                                        ev(EventType::PointerMove, p.a)}));

    p.handler.log.clear();
    // a receives the out events since it is no longer the target, but it is still an ancestor of
    // the hovered node, so it is not left, and a_child alone is entered.
    p.move(20, 20);  // into a's child: no leave events
    EXPECT_EQ(p.handler.log,
              (std::vector<std::string>{ev(EventType::PointerOut, p.a), ev(EventType::MouseOut, p.a),
                                        ev(EventType::PointerOver, p.a_child), ev(EventType::MouseOver, p.a_child),
                                        ev(EventType::PointerEnter, p.a_child),
                                        ev(EventType::MouseEnter, p.a_child), ev(EventType::PointerMove, p.a_child),
                                        ev(EventType::MouseMove, p.a_child)}));

    p.handler.log.clear();
    p.move(900, 900);  // out of the document
    // With nothing under the pointer the whole path is left, and the expected order runs from html
    // down to a_child. Over and enter are in the filter to prove that neither is sent.
    auto leaves = p.handler.only({EventType::PointerLeave, EventType::PointerOver, EventType::PointerEnter});
    EXPECT_EQ(leaves, (std::vector<std::string>{ev(EventType::PointerLeave, p.html), ev(EventType::PointerLeave, p.body),
                                                ev(EventType::PointerLeave, p.a),
                                                ev(EventType::PointerLeave, p.a_child)}));
    EXPECT_EQ(p.handler.log.back(), ev(EventType::MouseMove, p.html)) << "no hit: the root element is the target";
}

// Checks the two stages of a press separately. Preventing the pointer event stops the mouse event
// and everything after it; preventing the mouse event stops just its default action.
TEST(Pointer, PreventedPointerDownSuppressesMouseDownAndFocus) {
    Page p;
    p.lay_out();
    p.handler.prevent = {EventType::PointerDown};
    // 210,10 is inside b1, a focusable button, so a missing focus is due to the prevention and not
    // to the target.
    p.pointer(UiEvent::Kind::PointerDown, 210, 10, PointerKind::Kind::Mouse, 0, 1);
    EXPECT_TRUE(p.handler.only({EventType::MouseDown, EventType::Focus}).empty());
    EXPECT_FALSE(p.t->focus.has_value());
    EXPECT_EQ(p.t->click_count, 0) << "no click bookkeeping";

    // Assigning replaces the earlier set, so pointerdown is allowed again. Both events now reach
    // the target, while the focus change, being the default action of mousedown, does not happen.
    p.handler.prevent = {EventType::MouseDown};
    p.handler.log.clear();
    p.pointer(UiEvent::Kind::PointerDown, 210, 10, PointerKind::Kind::Mouse, 0, 1);
    EXPECT_EQ(p.handler.only({EventType::PointerDown, EventType::MouseDown, EventType::Focus}),
              (std::vector<std::string>{ev(EventType::PointerDown, p.b1), ev(EventType::MouseDown, p.b1)}));
    EXPECT_FALSE(p.t->focus.has_value());
}

// The old element gets blur and focusout before the new one gets focus and focusin. Pressing
// something that cannot take focus clears the focus and sends just the first pair.
TEST(Focus, PressMovesFocusWithEventsInOrder) {
    Page p;
    p.lay_out();
    p.click(210, 10);
    EXPECT_EQ(p.t->focus, p.b1);
    p.handler.log.clear();
    p.click(310, 10);
    EXPECT_EQ(p.handler.only({EventType::Blur, EventType::FocusOut, EventType::Focus, EventType::FocusIn}),
              (std::vector<std::string>{ev(EventType::Blur, p.b1), ev(EventType::FocusOut, p.b1),
                                        ev(EventType::Focus, p.b2), ev(EventType::FocusIn, p.b2)}));
    p.handler.log.clear();
    p.click(50, 80);  // nothing focusable: blur only
    EXPECT_EQ(p.handler.only({EventType::Blur, EventType::FocusOut, EventType::Focus, EventType::FocusIn}),
              (std::vector<std::string>{ev(EventType::Blur, p.b2), ev(EventType::FocusOut, p.b2)}));
    EXPECT_FALSE(p.t->focus.has_value());
}

TEST(Focus, TabWrapsAndSkips) {
    Page p;
    // Both extra buttons come after b2 in document order, so the Tab from b2 meets them before it
    // wraps to b1, and Shift+Tab from b1 meets them before it reaches b2.
    p.add("button", {attr("tabindex", "-1")});
    p.add("button", {attr("disabled", "")});
    p.lay_out();
    p.key("Tab", true);
    EXPECT_EQ(p.t->focus, p.b1);
    p.key("Tab", true);
    EXPECT_EQ(p.t->focus, p.b2);
    p.key("Tab", true);
    EXPECT_EQ(p.t->focus, p.b1) << "wraps, skipping tabindex -1 and disabled";
    p.key("Tab", true, modifiers::SHIFT);
    EXPECT_EQ(p.t->focus, p.b2) << "Shift+Tab from the first goes to the last";
    p.handler.log.clear();
    // Run with focus on b2, so if the release also moved the focus, it would land on b1 and the
    // check would fail.
    p.key("Tab", true, 0, UiEvent::Kind::KeyUp);
    EXPECT_EQ(p.t->focus, p.b2) << "a released Tab does nothing";
}

TEST(Focus, TabWithOneOrNoFocusable) {
    TestDoc t;
    RecordingHandler h;
    // Set inside the block below, whose end closes the mutation before the first event is run.
    NodeId only;
    {
        auto m = t->begin_mutation();
        NodeId body = add_skeleton(m).second;
        only = m.create_element(q("button"), {});
        m.append_children(body, {only});
    }
    UiEvent tab;
    tab.kind = UiEvent::Kind::KeyDown;
    tab.key.key = "Tab";
    tab.key.key_is_named = true;
    EventDriver(*t, h).handle_ui_event(tab);
    EXPECT_EQ(t->focus, only);
    h.log.clear();
    // The search for the next element wraps round to the one already focused. That must count as
    // no change, or listeners would see a blur and a focus for nothing.
    EventDriver(*t, h).handle_ui_event(tab);
    EXPECT_EQ(h.only({EventType::Blur, EventType::Focus}), std::vector<std::string>{}) << "focus stays, no events";

    TestDoc empty;
    {
        auto m = empty->begin_mutation();
        add_skeleton(m);
    }
    RecordingHandler h2;
    EventDriver(*empty, h2).handle_ui_event(tab);
    EXPECT_FALSE(empty->focus.has_value());
    EXPECT_EQ(h2.log.size(), 1u) << "only the keydown itself";
}

// Ids are slots that can be used again. Dropping a node must clear the document's focus and press
// target, or later events would act on whatever node takes the slot next.
TEST(StaleIds, RemovedFocusedButtonIsForgotten) {
    Page p;
    p.lay_out();
    // A press without a release, so that focus and press target both refer to b1 at the moment it
    // is dropped.
    p.pointer(UiEvent::Kind::PointerDown, 210, 10, PointerKind::Kind::Mouse, 0, 1);
    ASSERT_EQ(p.t->focus, p.b1);
    ASSERT_EQ(p.t->press_target, p.b1);
    {
        auto m = p.t->begin_mutation();
        // Detach comes first, as the drop acts on a node only when it is detached.
        m.detach_node(p.b1);
        m.drop_node_if_detached(p.b1);
    }
    // The freed slot is handed to a new node: nothing may act on it as the old button.
    NodeId reused = p.add("span", {});
    set_box(*p.t, reused, 0, 300, 10, 10);
    EXPECT_FALSE(p.t->focus.has_value());
    EXPECT_FALSE(p.t->press_target.has_value());
    // Keys and input method text go to the focused node, and a release is matched with the press
    // target, so this run of events consults both of the ids that were cleared. The click on b2
    // then shows that the document still works normally.
    p.key("a", false);
    p.ime(ImeEventData::Kind::Commit, "x");
    p.pointer(UiEvent::Kind::PointerUp, 900, 900);
    p.key("Tab", true);
    p.click(310, 10);
    EXPECT_EQ(p.t->focus, p.b2);
}

// A second press counts as a double click when it comes less than 500 ms after the first and moved
// at most 2.0 px on each axis. A new Page per case starts the count from zero.
TEST(Click, CountingUsesTimeAndDistanceLimits) {
    struct Case {
        int ms;
        float dx, dy;
        int count;
    };
    // The limits differ in kind: 499 ms counts and 500 does not, while 2.0 px counts and 2.01 does
    // not. The last case moves 2 px on both axes, about 2.83 px in a straight line, and still
    // counts, so the axes are checked separately.
    for (auto c : {Case{499, 2.0f, 0, 2}, {500, 0, 0, 1}, {499, 2.01f, 0, 1}, {499, 0, 2.01f, 1}, {0, -2.0f, 2.0f, 2}}) {
        Page p;
        p.lay_out();
        VecEventCallback events;
        // Calls the default action directly, without the driver, so no release or dispatch plays a
        // part in the count.
        handle_mouse_down(*p.t, p.b, 150, 50, 0, events);
        p.clock->mono += std::chrono::milliseconds(c.ms);
        handle_mouse_down(*p.t, p.b, 150 + c.dx, 50 + c.dy, 0, events);
        EXPECT_EQ(p.t->click_count, c.count) << c.ms << " ms " << c.dx << "," << c.dy;
    }
}

TEST(Click, DoubleClickOnlyAtTwoAndRightButtonGivesContextMenu) {
    Page p;
    p.lay_out();
    // Pointer events are sent by hand because Page::click() advances the clock by a second, which
    // would reset the count each time. Here the clock stands still and the count reaches 3, with
    // dblclick sent at 2 and not again at 3.
    for (int i = 0; i < 3; ++i) {
        p.pointer(UiEvent::Kind::PointerDown, 150, 50, PointerKind::Kind::Mouse, 0, 1);
        p.pointer(UiEvent::Kind::PointerUp, 150, 50);
    }
    EXPECT_EQ(p.t->click_count, 3);
    EXPECT_EQ(p.handler.only({EventType::Click}).size(), 3u);
    EXPECT_EQ(p.handler.only({EventType::DblClick}), std::vector<std::string>{ev(EventType::DblClick, p.b)});
    p.handler.log.clear();
    // Longer than the 500 ms limit, so the right button's press does not continue the earlier run
    // of clicks.
    p.clock->mono += std::chrono::seconds(1);
    p.pointer(UiEvent::Kind::PointerDown, 150, 50, PointerKind::Kind::Mouse, 2, 2);
    p.pointer(UiEvent::Kind::PointerUp, 150, 50, PointerKind::Kind::Mouse, 2, 0);
    // A release of button 1 gives neither a click nor a second context menu.
    p.pointer(UiEvent::Kind::PointerUp, 150, 50, PointerKind::Kind::Mouse, 1, 0);
    EXPECT_EQ(p.handler.only({EventType::Click, EventType::ContextMenu}),
              std::vector<std::string>{ev(EventType::ContextMenu, p.b)});
}

TEST(Click, MouseDragBeyondThresholdQueuesNoClick) {
    Page p;
    p.lay_out();
    p.pointer(UiEvent::Kind::PointerDown, 150, 50, PointerKind::Kind::Mouse, 0, 1);
    p.pointer(UiEvent::Kind::PointerMove, 152, 50, PointerKind::Kind::Mouse, 0, 1);
    EXPECT_FALSE(p.t->drag_state.has_value()) << "exactly 2.0 px is no drag";
    p.pointer(UiEvent::Kind::PointerMove, 152.5f, 50, PointerKind::Kind::Mouse, 0, 1);
    EXPECT_TRUE(p.t->drag_state.has_value());
    p.pointer(UiEvent::Kind::PointerUp, 152.5f, 50);
    EXPECT_TRUE(p.handler.only({EventType::Click}).empty());
}

// The press lands on the span inside the disabled button, not on the button itself, so the check
// has to look at the target's ancestors. Otherwise the click would reach listeners and the submit
// button would act.
TEST(Click, DisabledControlsReachNoListenerAndDoNothing) {
    Page p;
    NodeId form = p.add("form", {});
    NodeId run = p.add("button", {attr("type", "submit"), attr("disabled", "")}, form);
    NodeId label = p.add("span", {}, run);
    p.lay_out();
    set_box(*p.t, form, 0, 200, 400, 100);
    set_box(*p.t, run, 0, 0, 100, 40);
    // Offsets add up through the parents: the form starts at y = 200 and the span at 5,5 in the
    // button, so the span covers 5 to 55 by 205 to 225 and contains the click at 10,210.
    set_box(*p.t, label, 5, 5, 50, 20);
    p.click(10, 210);
    EXPECT_TRUE(p.handler.only({EventType::Click}).empty());
    EXPECT_EQ(p.handler.only({EventType::PointerUp}).size(), 1u) << "other events still reach listeners";
    EXPECT_TRUE(p.nav->requests.empty());
    EXPECT_TRUE(p.handler.only({EventType::Submit}).empty());
}

// The link is the nearer ancestor of the click, so being inside a button must not swallow it. The
// href is resolved against the document's URL, and the request carries the id of the document it
// came from.
TEST(Click, LinksInsideButtonsNavigate) {
    Page p;
    NodeId button = p.add("button", {});
    NodeId link = p.add("a", {attr("href", "/next?x=1")}, button);
    p.lay_out();
    set_box(*p.t, button, 0, 200, 100, 40);
    set_box(*p.t, link, 5, 5, 50, 20);
    p.click(10, 210);
    ASSERT_EQ(p.nav->requests.size(), 1u);
    EXPECT_EQ(p.nav->requests[0].url, "https://example.test/next?x=1");
    EXPECT_EQ(p.nav->requests[0].source_document, p.t->doc_id);
}

// Clicks on the label's text and checks what is forwarded to the control. Checkbox and radio are
// toggled and focused; the other types listed get no input event. A click event sent on to the
// control would bubble back to the label and could be forwarded again.
TEST(Labels, EachControlTypeWithoutLoopingAndCheckboxTogglesOnce) {
    for (std::string type : {"checkbox", "radio", "range", "hidden", "button", "color", "text", "submit"}) {
        Page p;
        NodeId label = p.add("label", {});
        NodeId text = p.add("span", {}, label);
        NodeId control = p.add("input", {attr("type", type)}, label);
        // The checked state lives in this slot, so these two types need one before they can be
        // toggled. It starts unchecked, so a single toggle must end checked, and a checkbox
        // toggled twice would end unchecked.
        if (type == "checkbox" || type == "radio")
            p.t->node(control).element_data_expect().special_data = NodeSpecificData{CheckboxSlot{false}};
        p.lay_out();
        set_box(*p.t, label, 0, 200, 300, 40);
        set_box(*p.t, text, 0, 0, 100, 40);
        // Starts at x = 150, well clear of the click at x = 10, so the control can change only by
        // way of the label.
        set_box(*p.t, control, 150, 0, 100, 40);
        p.click(10, 210);  // on the label's text
        auto inputs = p.handler.only({EventType::Input});
        EXPECT_EQ(p.handler.only({EventType::Click}), std::vector<std::string>{ev(EventType::Click, text)})
            << type << ": no click reaches the control";
        if (type == "checkbox" || type == "radio") {
            EXPECT_EQ(inputs, std::vector<std::string>{ev(EventType::Input, control)}) << type;
            EXPECT_TRUE(p.t->node(control).element_data_expect().special_data.get<CheckboxSlot>()->checked) << type;
            EXPECT_EQ(p.t->focus, control) << type;
        } else {
            EXPECT_TRUE(inputs.empty()) << type;
        }
    }
}

// `w` is the width of the control and `x` the pointer's position in it. The value is min + x / w *
// (max - min), with x held inside the control, then rounded to a step counted from min.
TEST(Range, ValueFromFraction) {
    struct Case {
        std::vector<Attribute> attrs;
        float w, x;
        double value;
    };
    // With the defaults 0, 100 and 1, 101 of 200 px is 50.5 and rounds up to 51. A step of zero or
    // less turns rounding off. With min above max the range runs downwards, and a zero width gives
    // min instead of dividing by zero. NaN, infinite or unreadable attributes fall back to the
    // defaults. For 10 to 20 by 3, the right end is 20, or 3.33 steps, which rounds to 3 steps and
    // so 19.
    std::vector<Case> cases{
        {{}, 200, 101, 51},
        {{attr("step", "0")}, 200, 101, 50.5},
        {{attr("step", "-1")}, 200, 101, 50.5},
        {{attr("min", "100"), attr("max", "0")}, 200, 0, 100},
        {{attr("min", "100"), attr("max", "0")}, 200, 200, 0},
        {{}, 0, 50, 0},
        {{attr("min", "NaN"), attr("max", "inf"), attr("step", "x")}, 100, 25, 25},
        {{attr("min", "10"), attr("max", "20"), attr("step", "3")}, 100, 100, 19},
        {{}, 100, -50, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Attributes attrs;
        for (auto& a : cases[i].attrs) attrs.inner.push_back(a);
        EXPECT_DOUBLE_EQ(range_value_from_fraction(attrs, cases[i].w, cases[i].x), cases[i].value) << i;
    }
    EXPECT_EQ(format_range_value(50), "50");
    EXPECT_EQ(format_range_value(0.25), "0.25");
    EXPECT_EQ(format_range_value(-3.5), "-3.5");
    // 1e300 has 301 digits before the decimal point, so the length shows that no exponent form is
    // used.
    EXPECT_EQ(format_range_value(1e300).size(), 301u) << "huge values are written in full";
}

// The press and the moves share one conversion from position to value. An input event is sent when
// the resulting value differs from the stored one, not for each pointer event.
TEST(Range, PressSetsValueAndTheSameValueEmitsNothing) {
    Page p;
    NodeId range = p.add("input", {attr("type", "range")});
    p.t->node(range).element_data_expect().special_data = NodeSpecificData{RangeSlot{0}};
    p.lay_out();
    set_box(*p.t, range, 0, 200, 200, 20);
    p.pointer(UiEvent::Kind::PointerDown, 101, 210, PointerKind::Kind::Mouse, 0, 1);
    EXPECT_EQ(p.t->node(range).element_data_expect().special_data.get<RangeSlot>()->value, 51);
    // 101.4 of 200 px is 50.7, which rounds to 51 again, so no event follows. The move to 150
    // gives 75 and the second input event; the release at the same place adds none.
    p.pointer(UiEvent::Kind::PointerMove, 101.4f, 210, PointerKind::Kind::Mouse, 0, 1);
    p.pointer(UiEvent::Kind::PointerMove, 150, 210, PointerKind::Kind::Mouse, 0, 1);
    p.pointer(UiEvent::Kind::PointerUp, 150, 210);
    EXPECT_EQ(p.handler.only({EventType::Input}), (std::vector<std::string>{ev(EventType::Input, range),
                                                                            ev(EventType::Input, range)}));
    EXPECT_TRUE(p.handler.only({EventType::Click}).empty()) << "a range press queues no click";
}

// No pointer move comes first, so there is no hovered node: the event is aimed at the root and the
// viewport scrolls. A negative delta scrolls down: -3 lines is 60 px, and -3 px more makes 63.
TEST(Wheel, LinesArePixelsTimesTwentyAndNothingHoveredScrollsTheViewport) {
    Page p;
    p.lay_out();
    // Makes the document taller than the 600 px page, so that there is room to scroll.
    set_box(*p.t, p.html, 0, 0, 800, 2000);
    UiEvent w;
    w.kind = UiEvent::Kind::Wheel;
    w.wheel.delta = {WheelDelta::Unit::Lines, 0, -3};
    p.run(w);
    EXPECT_EQ(p.t->viewport_scroll_y, 60);
    w.wheel.delta = {WheelDelta::Unit::Pixels, 0, -3};
    p.run(w);
    EXPECT_EQ(p.t->viewport_scroll_y, 63);
    EXPECT_EQ(p.handler.log.back(), ev(EventType::Wheel, p.html));
}

TEST(Files, OnlyALiveFileInputAnnouncesItsFiles) {
    Page p;
    NodeId file = p.add("input", {attr("type", "file")});
    // The mutator gives a file input its generated label: the second child's first child.
    ASSERT_GE(p.t->node(file).children.size(), 2u);
    NodeId text = p.t->node(p.t->node(file).children[1]).children.at(0);
    EXPECT_EQ(*p.t->node(text).text_data(), "No File Selected");
    UiEvent e;
    e.kind = UiEvent::Kind::FilesSelected;
    // The target comes with the event and may not fit, so the driver has to check that it is a
    // file input before it stores files or sends an input event.
    e.files_target = p.b;  // not a file input
    e.files = {"/tmp/a.txt"};
    p.run(e);
    EXPECT_TRUE(p.handler.only({EventType::Input}).empty());
    e.files_target = file;
    e.files = {"/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt"};
    p.run(e);
    EXPECT_EQ(p.handler.only({EventType::Input}), std::vector<std::string>{ev(EventType::Input, file)});
    // Several files are shown as a count, while the value attribute holds just the first path.
    EXPECT_EQ(*p.t->node(text).text_data(), "3 Files Selected");
    EXPECT_EQ(*p.t->node(file).element_data_expect().attr(frelm::Atom("value")), "/tmp/a.txt");
    {
        auto m = p.t->begin_mutation();
        // Detached but not dropped, so the id still names an existing node. The event must be
        // refused because the node is no longer in the document, not because the lookup fails.
        m.detach_node(file);
    }
    p.handler.log.clear();
    p.run(e);
    EXPECT_TRUE(p.handler.only({EventType::Input}).empty()) << "a detached input is not live";
}

// A window whose file dialog notes what it is asked and answers `answer`.
class FileDialogShell final : public testing::QuietShell {
public:
    // Empty until a test fills it, and an empty answer stands for a cancelled dialog.
    std::vector<std::string> answer;
    std::vector<std::pair<bool, std::optional<FileDialogFilter>>> asked;
    std::vector<std::string> open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter) override {
        asked.emplace_back(multiple, std::move(filter));
        return answer;
    }
};

// Clicks the same input twice, first with a cancelled dialog and then with a chosen file. Both
// clicks must ask, but only the second may change the input and send an event.
TEST(Files, ClickOpensTheDialogWithTheAcceptFilter) {
    Page p;
    auto shell = std::make_shared<FileDialogShell>();
    p.t->shell = shell;
    NodeId file = p.add("input", {attr("type", "file"), attr("accept", ".png, .jpg,"), attr("multiple", "")});
    p.lay_out();
    set_box(*p.t, file, 0, 200, 200, 30);
    p.click(10, 210);  // cancelled
    EXPECT_TRUE(p.handler.only({EventType::Input}).empty());
    shell->answer = {"/home/u/pic.png"};
    p.click(10, 210);
    ASSERT_EQ(shell->asked.size(), 2u);
    EXPECT_TRUE(shell->asked[1].first);
    ASSERT_TRUE(shell->asked[1].second.has_value());
    EXPECT_EQ(shell->asked[1].second->name, "Accepted files");
    // The accept list is split at commas and nothing more: the space before ".jpg" is kept, and
    // the trailing comma yields an empty last entry. Trimming the parts would change what the
    // shell receives.
    EXPECT_EQ(shell->asked[1].second->extensions, (std::vector<std::string>{".png", " .jpg", ""}));
    EXPECT_EQ(p.handler.only({EventType::Input}), std::vector<std::string>{ev(EventType::Input, file)});
    NodeId label = p.t->node(p.t->node(file).children.at(1)).children.at(0);
    // The label shows the last part of the path, while the slot checked below keeps the full path.
    EXPECT_EQ(*p.t->node(label).text_data(), "pic.png");
    auto* chosen = p.t->node(file).element_data_expect().special_data.get<FileInputSlot>();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->paths, std::vector<std::string>{"/home/u/pic.png"});
}

TEST(Keys, AcceleratorsAndCopy) {
    struct Case {
        std::uint32_t mods;
        bool accel;
    };
    // Ctrl, Meta and Super each make an accelerator. Ctrl with Alt does not, because that is how
    // AltGr arrives when typing characters on many keyboards; adding Super makes it one again.
    for (auto c : {Case{modifiers::CTRL, true}, {modifiers::META, true}, {modifiers::SUPER, true},
                   {modifiers::CTRL | modifiers::ALT, false}, {modifiers::CTRL | modifiers::ALT | modifiers::SUPER, true},
                   {modifiers::ALT, false}, {modifiers::SHIFT, false}})
        EXPECT_EQ(is_accelerator(c.mods), c.accel) << c.mods;

    Page p;
    NodeId para = p.add("p", {});
    {
        auto m = p.t->begin_mutation();
        m.append_children(para, {m.create_text_node("hello")});
    }
    p.t->selection_anchor = SelectionEndpoint{para, std::nullopt, 0};
    p.t->selection_focus = SelectionEndpoint{para, std::nullopt, 0};
    p.key("c", false, modifiers::CTRL | modifiers::ALT);
    EXPECT_FALSE(p.t.shell->clipboard.has_value()) << "AltGr+C is a character, not copy";
}


// Parsing removes a leading "on" more than once, so "ononclick" still gives Click, and it is
// case-sensitive. What is left must be a known name: "on" leaves nothing and "onoff" leaves "off",
// so both fail.
TEST(Records, ParsingNamesAndFlags) {
    struct Case {
        const char* name;
        std::optional<EventType> type;
    };
    for (auto [name, type] : {Case{"onclick", EventType::Click}, {"click", EventType::Click},
                              {"ononclick", EventType::Click}, {"Click", std::nullopt}, {"on", std::nullopt},
                              {"", std::nullopt}, {"applekeybinding", std::nullopt},
                              {"onapplekeybinding", std::nullopt}, {"onsubmit", EventType::Submit},
                              {"pointerenter", EventType::PointerEnter}, {"onoff", std::nullopt}})
        EXPECT_EQ(parse_event_type(name), type) << name;
    // The flags come from the event type and not from the caller: input and focusin bubble, focus
    // does not, and none of the three can be cancelled.
    DomEvent input = make_event(1, DomEventData{EventType::Input, InputEventData{}});
    EXPECT_TRUE(input.bubbles);
    EXPECT_FALSE(input.cancelable);
    DomEvent focus = make_event(1, DomEventData::focus(EventType::Focus));
    EXPECT_FALSE(focus.bubbles || focus.cancelable);
    DomEvent focusin = make_event(1, DomEventData::focus(EventType::FocusIn));
    EXPECT_TRUE(focusin.bubbles);
    EXPECT_FALSE(focusin.cancelable);
    EXPECT_EQ(event_type_name(EventType::DblClick), "dblclick");
    // The name works in one direction only: the type has this name, but parse_event_type refuses
    // it, with or without "on", so no listener can be registered for it by name.
    EXPECT_EQ(event_type_name(EventType::EditingCommand), "applekeybinding");
}

// A press over the host is passed to the inner document in that document's own coordinates, while
// the outer document gives its focus to the host element.
TEST(SubDocument, PointerEventsLandAtTheContentBoxAndFocusTheHost) {
    Page p;
    NodeId host = p.add("iframe", {});
    p.lay_out();
    set_box(*p.t, host, 100, 200, 300, 200);
    // Border and padding move the content box inwards. Its origin is 100 + 5 + 10 = 115 across and
    // 200 + 5 + 10 = 215 down, so a press at 150,250 is 35,35 for the inner document.
    p.t->node(host).final_layout.border = {5, 5, 5, 5};
    p.t->node(host).final_layout.padding = {10, 10, 10, 10};
    TestDoc inner;
    {
        auto m = inner->begin_mutation();
        add_skeleton(m);
    }
    // Taken before ownership moves into the slot. The host's slot keeps the inner document alive
    // from then on, and `inner` must not be used as a document any more.
    BaseDocument* inner_doc = inner.doc.get();
    p.t->node(host).element_data_expect().special_data =
        NodeSpecificData{SubDocumentSlot{std::move(inner.doc)}};
    // Gives the outer document a focus to lose, so the blur pair of b1 can be checked along with
    // the focus pair of the host.
    p.click(210, 10);  // focus b1 first
    p.handler.log.clear();
    p.pointer(UiEvent::Kind::PointerDown, 150, 250, PointerKind::Kind::Mouse, 0, 1);
    EXPECT_FLOAT_EQ(inner_doc->last_press_x, 35);
    EXPECT_FLOAT_EQ(inner_doc->last_press_y, 35);
    EXPECT_EQ(p.handler.only({EventType::Blur, EventType::FocusOut, EventType::Focus, EventType::FocusIn}),
              (std::vector<std::string>{ev(EventType::Blur, p.b1), ev(EventType::FocusOut, p.b1),
                                        ev(EventType::Focus, host), ev(EventType::FocusIn, host)}));
    p.handler.log.clear();
    p.pointer(UiEvent::Kind::PointerUp, 150, 250);
    EXPECT_TRUE(p.handler.only({EventType::Focus, EventType::Blur}).empty()) << "an already focused host";
}

// The popup is not an element, so its presses are found by geometry and then aimed at the input.
// The steps build on each other: open, press an empty spot, choose a day, press outside.
TEST(DateInput, PopupOpensOnPressTakesDayPressesAndClosesOutside) {
    Page p;
    NodeId input = p.add("input", {attr("type", "date")});
    TextInputData& data = p.give_text_input(input);
    data.editor.set_text("2024-02-10");
    // The state is built from the editor's text, so the text has to be set first. It decides the
    // month shown, February 2024, on which the cell number below relies.
    data.date_time = std::make_shared<DateTimeInputState>(
        create_date_input_state(DateKind::Date, data.editor.text(), [] { return std::int64_t(0); }));
    p.lay_out();
    set_box(*p.t, input, 0, 200, 200, 20);
    p.click(10, 210);
    ASSERT_EQ(p.t->focus, input);
    ASSERT_TRUE(data.date_time->popup_open);
    // Computes the geometry from the same box that set_box gave the input, so the test presses
    // where the document expects the popup to be.
    DatePopupGeometry g = layout_date_popup(0, 200, 200, 20, DateKind::Date);
    // Nowhere in particular inside the popup: nothing else happens.
    p.handler.log.clear();
    p.click(g.popup.left + 1, g.popup.bottom - 1);
    EXPECT_EQ(p.t->focus, input);
    EXPECT_TRUE(data.date_time->popup_open);
    EXPECT_TRUE(p.handler.only({EventType::Input}).empty());
    EXPECT_EQ(p.handler.only({EventType::PointerDown}), std::vector<std::string>{ev(EventType::PointerDown, input)})
        << "a press on the popup is aimed at its input";
    // February 2024 begins on a Thursday: the 20th is cell 4 + 19.
    const PopupRect& cell = g.cells[4 + 19];
    // Cells count from 0 with Sunday in the first column, so Thursday is 4 and the 20th is cell
    // 23. The press writes the new date into the editor and sends one input event.
    p.click(cell.left + 1, cell.top + 1);
    EXPECT_EQ(data.editor.text(), "2024-02-20");
    EXPECT_EQ(p.handler.only({EventType::Input}), std::vector<std::string>{ev(EventType::Input, input)});
    p.click(700, 500);
    EXPECT_FALSE(data.date_time->popup_open) << "a press outside closes it";
}


// A release after a recent touch move starts a scroll animation along the axis that moved more.
// Each case replays its moves 10 ms apart, rests, then lifts the finger.
TEST(Touch, FlingFollowsTheDominantAxisAndNeedsARecentMove) {
    struct Case {
        std::vector<std::pair<float, float>> moves;  // (dx, dy) per 10 ms step
        std::uint64_t rest_ms;
        // No value means that no animation may start at all. That differs from a pair of zeros,
        // where one starts but has no speed.
        std::optional<std::pair<double, double>> velocity;
    };
    // 10 px per 10 ms gives a velocity of 2.0. A rest of 100 ms before the release cancels the
    // fling. Equal movement on both axes has no dominant one, so both speeds are 0. In the last
    // case x wins with 10 against 3, and the 3 px of y are dropped.
    std::vector<Case> cases{
        {{{0, 10}, {0, 10}, {0, 10}}, 0, std::pair{0.0, 2.0}},
        {{{0, 10}, {0, 10}, {0, 10}}, 100, std::nullopt},
        {{{10, 10}, {10, 10}, {10, 10}}, 0, std::pair{0.0, 0.0}},
        {{{-10, 3}, {-10, 3}}, 0, std::pair{-2.0, 0.0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Page p;
        p.lay_out();
        float x = 150, y = 20;
        p.pointer(UiEvent::Kind::PointerDown, x, y, PointerKind::Kind::Touch, 0, 1);
        for (auto [dx, dy] : cases[i].moves) {
            // Advanced before the move is sent, so each sample has a later time than the one
            // before it. The speed is a distance divided by such time differences.
            p.clock->wall += 10;
            x += dx, y += dy;
            p.pointer(UiEvent::Kind::PointerMove, x, y, PointerKind::Kind::Touch, 0, 1);
        }
        // Time passes without a pointer event here, which makes the last move old by the time of
        // the release.
        p.clock->wall += cases[i].rest_ms;
        p.pointer(UiEvent::Kind::PointerUp, x, y, PointerKind::Kind::Touch, 0, 0);
        EXPECT_TRUE(p.handler.only({EventType::Click, EventType::MouseDown}).empty()) << i;
        EXPECT_FALSE(p.t->hover_node.has_value()) << i << ": a lifted finger leaves no hover";
        if (!cases[i].velocity) {
            EXPECT_FALSE(p.t->scroll_animation.has_value()) << i;
            continue;
        }
        ASSERT_TRUE(p.t->scroll_animation.has_value()) << i;
        EXPECT_DOUBLE_EQ(p.t->scroll_animation->velocity_x, cases[i].velocity->first) << i;
        EXPECT_DOUBLE_EQ(p.t->scroll_animation->velocity_y, cases[i].velocity->second) << i;
    }
}

// Setup is called with the kind the element has now. No kind means no state, a first kind creates
// it from the editor's text, a different kind builds it anew, and losing the kind drops it.
TEST(DateInput, SetupCreatesRefreshesAndDrops) {
    Page p;
    TextInputData input;
    input.editor.set_text("2024-12-31T23:59");
    auto fonts = p.t->font_context.lock();
    auto clock = [] { return std::int64_t(0); };
    // Having a date as text is not enough: without a kind no state is made.
    date_input_setup(input, std::nullopt, *fonts, p.t->layout_context, clock);
    EXPECT_EQ(input.date_time, nullptr);
    date_input_setup(input, DateKind::DateTimeLocal, *fonts, p.t->layout_context, clock);
    ASSERT_NE(input.date_time, nullptr);
    EXPECT_EQ(format_date_value(*input.date_time), "2024-12-31T23:59");
    EXPECT_EQ(input.date_time->editors.size(), DATE_POPUP_EDITOR_COUNT);
    EXPECT_EQ(input.date_time->editors[date_popup_text::DONE].text(), "Done");
    input.editor.set_text("2025-01-02");
    date_input_setup(input, DateKind::Date, *fonts, p.t->layout_context, clock);
    EXPECT_EQ(format_date_value(*input.date_time), "2025-01-02") << "a changed kind reads the text again";
    EXPECT_EQ(input.date_time->editors[date_popup_text::TITLE].text(), "January 2025");
    date_input_setup(input, std::nullopt, *fonts, p.t->layout_context, clock);
    EXPECT_EQ(input.date_time, nullptr);
}

// ---- text editing ----------------------------------------------------------------------

struct EditPage : Page {
    NodeId form = 0, input = 0;
    // Points into the input's slot and does not own it, so it is valid while the node keeps that
    // slot.
    TextInputData* data = nullptr;
    explicit EditPage(bool multiline = false) {
        form = add("form", {attr("action", "/s")});
        input = add(multiline ? "textarea" : "input", multiline ? std::vector<Attribute>{attr("name", "q")}
                                                               : std::vector<Attribute>{attr("name", "q"), attr("type", "text")},
                    form);
        data = &give_text_input(input, multiline);
        lay_out();
        set_box(*t, form, 0, 200, 400, 100);
        set_box(*t, input, 0, 0, 200, 30);
        // Focus is set on the document directly instead of by a click, so no pointer events are
        // logged and the caret is not placed by a press.
        t->focus_node(input);
    }
    std::string text() const { return data->editor.text(); }
};

// The history keeps the newest 100 steps. Of 101 commits the first can no longer be undone, so 100
// undos stop at "x" and one more reports false.
TEST(Editing, UndoLimitAndRedoClearedByAnEdit) {
    EditPage p;
    for (int i = 0; i < 101; ++i) p.ime(ImeEventData::Kind::Commit, "x");
    EXPECT_EQ(p.text(), std::string(101, 'x'));
    EXPECT_EQ(p.handler.only({EventType::Input}).size(), 101u);
    // Taken after the last event has been run. From here on the test calls the editing functions
    // directly and passes the fonts itself.
    auto fonts = p.t->font_context.lock();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(undo_text_edit(*p.data, *fonts, p.t->layout_context)) << i;
    EXPECT_EQ(p.text(), "x") << "100 undos return to the text after the first edit";
    EXPECT_FALSE(undo_text_edit(*p.data, *fonts, p.t->layout_context));
    KeyEventData z;
    z.key = "z";
    z.mods = modifiers::CTRL;
    // Undo with nothing left gives Done: the key is consumed, but no change is reported that would
    // call for an input event.
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, *p.t.shell, z), TextEditResult::Done);
    // With Shift held the key arrives as a capital letter, and this combination is redo. It
    // restores the last undone commit, turning "x" into "xx".
    z.key = "Z";
    z.mods = modifiers::CTRL | modifiers::SHIFT;
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, *p.t.shell, z), TextEditResult::Changed);
    EXPECT_EQ(p.text(), "xx");
    // Typing after an undo starts a new line of history. If the redo steps stayed, they would put
    // back states that do not contain the "y".
    ime_commit(*p.data, *fonts, p.t->layout_context, "y");
    EXPECT_FALSE(redo_text_edit(*p.data, *fonts, p.t->layout_context)) << "an edit clears redo";
    z.mods = modifiers::CTRL | modifiers::ALT;
    z.key = "z";
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, *p.t.shell, z),
              TextEditResult::NotHandled)
        << "AltGr+Z does not undo";
    EXPECT_EQ(p.text(), "xxy");
}

// A composition shows its text in the editor while it is still provisional. Cancelling must
// restore both text and selection and leave no undo step; committing must leave exactly one,
// however many preedits came before.
TEST(Editing, PreeditCancelledRestoresAndCommitIsOneUndoStep) {
    EditPage p;
    p.ime(ImeEventData::Kind::Commit, "ab");
    {
        auto fonts = p.t->font_context.lock();
        p.data->editor.driver(*fonts, p.t->layout_context).select_byte_range(1, 2);
    }
    text::Selection before = p.data->editor.selection();
    // The text is one character of three bytes and replaces the selected "b". Offsets 1 and 2 fall
    // inside it, so they snap back to 0, and the focus ends at 1 + 0 = 1 in the whole text.
    p.ime(ImeEventData::Kind::Preedit, "\xe3\x81\x8b", std::pair<std::size_t, std::size_t>{1, 2});
    EXPECT_EQ(p.text(), "a\xe3\x81\x8b");
    EXPECT_EQ(p.data->editor.selection().focus.index, 1u) << "a cursor inside a character snaps to its start";
    p.ime(ImeEventData::Kind::Disabled);
    EXPECT_EQ(p.text(), "ab");
    EXPECT_EQ(p.data->editor.selection().anchor.index, before.anchor.index);
    EXPECT_EQ(p.data->editor.selection().focus.index, before.focus.index);
    // The one step is the commit of "ab" at the start.
    EXPECT_EQ(p.data->undo.size(), 1u) << "a cancelled composition records nothing";

    // The restored selection matters here: "b" is still selected, so the new composition replaces
    // it again. Each preedit replaces the one before, and the commit replaces the last.
    p.ime(ImeEventData::Kind::Preedit, "k");
    p.ime(ImeEventData::Kind::Preedit, "ka");
    p.ime(ImeEventData::Kind::Commit, "\xe3\x81\x8b");
    EXPECT_EQ(p.text(), "a\xe3\x81\x8b");
    auto fonts = p.t->font_context.lock();
    ASSERT_TRUE(undo_text_edit(*p.data, *fonts, p.t->layout_context));
    EXPECT_EQ(p.text(), "ab") << "one undo returns to before the composition";
}

// A window whose clipboard fails: nothing to paste, and every write refused.
class FailingClipboard final : public testing::QuietShell {
public:
    std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string) override { return false; }
};

// Cut must delete only after the clipboard has accepted the text, or a refused write would lose
// it. The failing window is passed directly to the shortcut handler, while the page keeps its
// working one.
TEST(Editing, CutKeepsTheSelectionWhenTheClipboardFails) {
    EditPage p;
    p.ime(ImeEventData::Kind::Commit, "hello");
    auto fonts = p.t->font_context.lock();
    p.data->editor.driver(*fonts, p.t->layout_context).select_byte_range(0, 5);
    KeyEventData x;
    x.key = "x";
    x.mods = modifiers::CTRL;
    FailingClipboard failing;
    // Done and not NotHandled: the shortcut is recognised and consumed although nothing changed.
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, failing, x), TextEditResult::Done);
    EXPECT_EQ(p.text(), "hello");
    EXPECT_FALSE(p.data->editor.selection().is_collapsed());
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, *p.t.shell, x), TextEditResult::Changed);
    EXPECT_EQ(p.text(), "");
    EXPECT_EQ(p.t.shell->clipboard, "hello");
    x.key = "v";
    // Pasting from a clipboard without text is also consumed without a change. The next call uses
    // the working window, which still holds the "hello" that was cut.
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, failing, x), TextEditResult::Done);
    EXPECT_EQ(handle_text_input_shortcut(*p.data, *fonts, p.t->layout_context, *p.t.shell, x), TextEditResult::Changed);
    EXPECT_EQ(p.text(), "hello");
}

// The same key does one of two things depending on whether the input is multiline: it submits the
// form and leaves the text alone, or it inserts a line break and does not submit.
TEST(Editing, EnterSubmitsASingleLineInputAndAddsALineInATextarea) {
    {
        EditPage p;
        p.ime(ImeEventData::Kind::Commit, "hi there");
        p.key("Enter", true);
        EXPECT_EQ(p.handler.only({EventType::Submit}), std::vector<std::string>{ev(EventType::Submit, p.form)});
        ASSERT_EQ(p.nav->requests.size(), 1u);
        // The action "/s" is resolved against the page's URL, and the field is added as name=value
        // in form encoding, where a space becomes "+".
        EXPECT_EQ(p.nav->requests[0].url, "https://example.test/s?q=hi+there");
        EXPECT_EQ(p.text(), "hi there");
    }
    {
        EditPage p(true);
        p.ime(ImeEventData::Kind::Commit, "a");
        // Drops the input event of the commit, so the one found below must come from Enter.
        p.handler.log.clear();
        p.key("Enter", true);
        EXPECT_EQ(p.text(), "a\n");
        EXPECT_EQ(p.handler.only({EventType::Input}), std::vector<std::string>{ev(EventType::Input, p.input)});
        EXPECT_TRUE(p.nav->requests.empty());
        p.key("Backspace", true);
        EXPECT_EQ(p.text(), "a");
    }
}

// Commands act on the focused text input. After the blur the same command must leave the text as
// it is, even though the input and its data still exist.
TEST(Editing, CommandsWithoutAFocusedInputDoNothing) {
    EditPage p;
    p.ime(ImeEventData::Kind::Commit, "abc def");
    UiEvent cmd;
    cmd.kind = UiEvent::Kind::Command;
    cmd.command = "deleteWordBackward:";
    p.run(cmd);
    // The word goes but the space before it stays, so "abc def" becomes "abc ".
    EXPECT_EQ(p.text(), "abc ");
    EXPECT_TRUE(p.handler.only({EventType::EditingCommand}).empty()) << "editing commands reach no listener";
    p.t->blur_focused();
    p.run(cmd);
    EXPECT_EQ(p.text(), "abc ");
    auto fonts = p.t->font_context.lock();
    // Called on the input's data directly, so focus plays no part. NotHandled tells the caller
    // that the command changed nothing here and may be dealt with elsewhere.
    EXPECT_EQ(handle_text_command(*p.data, *fonts, p.t->layout_context, *p.t.shell, "insertTab:"),
              TextEditResult::NotHandled);
    EXPECT_EQ(handle_text_command(*p.data, *fonts, p.t->layout_context, *p.t.shell, "yank:"),
              TextEditResult::NotHandled)
        << "yank with an empty selection";
}

}  // namespace
}  // namespace quarn_dom

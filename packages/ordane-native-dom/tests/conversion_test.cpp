// DOM events reaching component listeners as typed data, through the bridge document,
// its event handler and the converter it installs.
#include <ordane/keys.hpp>
#include <ordane_native_dom/events.hpp>
#include <ordane_native_dom/native_events.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/event_driver.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace ordane_native_dom {
namespace {

using quarn_dom::DomEventData;
using quarn_dom::EventType;

// What the listeners received: the event name and its typed data.
struct Seen {
    // Grows by one per listener call, in call order, so its size shows how many times listeners
    // ran over the panel's whole life.
    std::vector<std::string> names;
    // Holds the latest event's data only: another listener call replaces it, and it is null until
    // a first listener has run.
    std::unique_ptr<ordane::EventData> data;
};

// The order matters: the template's dynamic attributes and the listener values rendered in Panel
// are matched by position. "composition" is listed so that its listener count rises, which the
// last Conversion test on focus relies on.
const char* const LISTENED[] = {"click", "contextmenu", "pointerdown", "wheel", "scroll", "keydown",
                                "input", "submit", "focus", "composition"};

// Built once and shared by every Panel. The listening div wraps a span that wraps a text node, so
// an event aimed at the text has to travel up two levels before a listener hears it.
const ordane::Template CONVERSION_PANEL = [] {
    std::vector<ordane::TemplateAttribute> attrs;
    for (const char* name : LISTENED) attrs.push_back(ordane::dynamic_attr(name));
    return ordane::Template{{ordane::element("div", std::move(attrs), {ordane::element("span", {}, {ordane::text("x")})})}};
}();

// A bridge document whose page is one div listening to every name above.
struct Panel {
    // Shared with the listeners, which capture their own pointer to it, so the record stays valid
    // for as long as the virtual DOM keeps them.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::unique_ptr<OrdaneDocument> doc;
    NodeId div = 0, text = 0;

    Panel() {
        auto vdom = std::make_unique<ordane::VirtualDom>([s = seen](ordane::Scope&) {
            std::vector<ordane::AttributeValue> values;
            // Pushes one value for each dynamic attribute, in LISTENED order. The listeners are
            // identical; the event's own name tells the test which one was meant.
            for (std::size_t i = 0; i < std::size(LISTENED); ++i)
                values.emplace_back(ordane::Listener([s](ordane::Event& e) {
                    s->names.emplace_back(e.name());
                    s->data = e.data_any();
                }));
            return ordane::VNode(CONVERSION_PANEL, {}, std::move(values));
        });
        // An empty sheet list is enough here: these tests look at the node tree and the events,
        // not at style or layout.
        quarn_dom::DocumentOptions o;
        o.user_agent_stylesheets = std::vector<std::string>{};
        doc = std::make_unique<OrdaneDocument>(std::move(vdom), std::move(o));
        // Has to come before the lookups below, which expect the rendered div to be the main
        // node's first child.
        doc->initial_build();
        // This read loan ends with the constructor, so the document is free again when a test
        // dispatches. The at() calls throw if the tree has another shape.
        auto g = doc->inner();
        div = g->node(doc->main_node()).children.at(0);
        NodeId span = g->node(div).children.at(0);
        text = g->node(span).children.at(0);
    }

    // Dispatches a DOM event at `target` the way the event driver does during a UI event.
    quarn_dom::EventState dispatch(DomEventData data, NodeId target) {
        // The driver is given this handler, so the handler is declared first and outlives it. Both
        // are made anew for one dispatch and hold nothing over to the next.
        OrdaneEventHandler handler(doc->vdom(), doc->state(), doc->document());
        quarn_dom::EventDriver driver(doc->document(), handler);
        quarn_dom::DomEvent event = quarn_dom::make_event(target, std::move(data));
        return driver.dispatch_to_handler(event, {});
    }
    // Aims at the text node by default, so the tests using it also cover bubbling up to the div.
    quarn_dom::EventState dispatch(DomEventData data) { return dispatch(std::move(data), text); }

    // Throws both when no listener has run and when the data has another type, since dynamic_cast
    // gives null in either case; the test then fails instead of reading through null. The
    // reference lasts until the next event replaces the data.
    template <class T>
    const T& data() const {
        const T* typed = dynamic_cast<const T*>(seen->data.get());
        if (!typed) throw std::runtime_error("listener got no data of the expected kind");
        return *typed;
    }
};

// Client, screen and page positions differ, so a mix-up shows: client y is 20.25 while page y is
// 420.25. The fractions are exact in binary, so the float values equal the double ones the tests
// compare with.
quarn_dom::PointerEventData pointer(std::uint8_t button, std::uint8_t buttons) {
    quarn_dom::PointerEventData p;
    p.button = button;
    p.buttons = buttons;
    p.client_x = 10.5f;
    p.client_y = 20.25f;
    p.screen_x = 110.5f;
    p.screen_y = 220.25f;
    p.page_x = 10.5f;
    p.page_y = 420.25f;
    p.mods = quarn_dom::modifiers::CTRL | quarn_dom::modifiers::SHIFT;
    return p;
}

TEST(Conversion, MouseButtonsPositionsAndModifiers) {
    using B = ordane::MouseButton;
    struct Case {
        EventType type;
        // `button` is the number of the button that changed, `buttons` a bit set of those held.
        // The two orders differ: button 1 goes with bit 4 and button 2 with bit 2.
        std::uint8_t button, buttons;
        B trigger;
        std::vector<B> held;
    };
    // In the fourth case the mask is 8 | 1 = 9, so Fourth and Primary are both held while Fourth
    // alone is the trigger.
    const Case cases[] = {
        {EventType::Click, 0, 1, B::Primary, {B::Primary}},
        {EventType::Click, 1, 4, B::Auxiliary, {B::Auxiliary}},
        {EventType::ContextMenu, 2, 2, B::Secondary, {B::Secondary}},
        {EventType::Click, 3, 8 | 1, B::Fourth, {B::Fourth, B::Primary}},
        {EventType::Click, 4, 16, B::Fifth, {B::Fifth}},
    };
    for (const auto& c : cases) {
        // A fresh panel per case keeps the count of names at exactly one.
        Panel p;
        p.dispatch(DomEventData::pointer(c.type, pointer(c.button, c.buttons)));
        ASSERT_EQ(p.seen->names.size(), 1u);
        const auto& m = p.data<ordane::MouseData>();
        EXPECT_EQ(m.trigger_button(), c.trigger) << int(c.button);
        for (B b : c.held) EXPECT_TRUE(m.held_buttons().contains(b)) << int(c.button);
        // Catches a mask decoded in button-number order: in the second case mask 4 is 1 << 2,
        // which would then read as button 2, Secondary, instead of Auxiliary.
        EXPECT_FALSE(m.held_buttons().contains(B::Secondary) && c.trigger != B::Secondary);
        EXPECT_EQ(m.client_coordinates(), (ordane::Point{10.5, 20.25}));
        EXPECT_EQ(m.screen_coordinates(), (ordane::Point{110.5, 220.25}));
        EXPECT_EQ(m.page_coordinates(), (ordane::Point{10.5, 420.25}));
        // Element coordinates come out as 0, 0 even though the client, screen and page positions
        // are set.
        EXPECT_EQ(m.element_coordinates(), (ordane::Point{0, 0}));
        auto all = m.coordinates();
        EXPECT_EQ(all.screen, m.screen_coordinates());
        EXPECT_EQ(all.page, m.page_coordinates());
        EXPECT_EQ(m.modifiers(), quarn_dom::modifiers::CTRL | quarn_dom::modifiers::SHIFT);
        // The mouse data reports which native record stands behind it: a click is carried by the
        // pointer record.
        EXPECT_EQ(m.record_type(), std::type_index(typeid(NativePointerData)));
    }
}

TEST(Conversion, PointerIdsTypesAndPressure) {
    using K = quarn_dom::PointerKind::Kind;
    struct Case {
        K kind;
        std::uint64_t finger;
        std::int32_t id;
        const char* type;
    };
    // The finger number counts for touch alone: the pen's 5 still gives id 0. For touch,
    // 0x100000007 keeps its low 32 bits, 7, and 0xFFFFFFFF read as a signed 32-bit number is -1.
    const Case cases[] = {
        {K::Mouse, 0, 0, "mouse"},
        {K::Pen, 5, 0, "pen"},
        {K::Touch, 7, 7, "touch"},
        {K::Touch, 0x1'0000'0007ull, 7, "touch"},  // the low 32 bits
        {K::Touch, 0xFFFF'FFFFull, -1, "touch"},
    };
    for (const auto& c : cases) {
        Panel p;
        quarn_dom::PointerEventData d = pointer(0, 1);
        d.pointer = {c.kind, c.finger};
        d.pressure = 0.1;  // narrowed to a 32-bit float
        d.tangential_pressure = 0.25f;
        d.twist = 300;
        d.tilt_x = -45;
        d.tilt_y = 30;
        d.is_primary = false;
        p.dispatch(DomEventData::pointer(EventType::PointerDown, d));
        const auto& ptr = p.data<ordane::PointerData>();
        EXPECT_EQ(ptr.pointer_id(), c.id) << c.type << ' ' << c.finger;
        EXPECT_EQ(ptr.pointer_type(), c.type);
        // No contact size is set on the event above; the expected answer is 1 by 1.
        EXPECT_EQ(ptr.width(), 1.0);
        EXPECT_EQ(ptr.height(), 1.0);
        // 0.1 has no exact binary form, so this holds because the value went through a float; the
        // double 0.1 would not equal 0.1f.
        EXPECT_EQ(ptr.pressure(), 0.1f);
        EXPECT_EQ(ptr.tangential_pressure(), 0.25f);
        EXPECT_EQ(ptr.twist(), 300);
        EXPECT_EQ(ptr.tilt_x(), -45);
        EXPECT_EQ(ptr.tilt_y(), 30);
        EXPECT_FALSE(ptr.is_primary());
        // Pointer data answers the mouse questions too: button 0 is Primary.
        EXPECT_EQ(ptr.trigger_button(), ordane::MouseButton::Primary);
    }
}

TEST(Conversion, WheelDeltaUnitsAndNoTriggerButton) {
    struct Case {
        quarn_dom::WheelDelta::Unit mode;
        ordane::WheelDelta::Unit unit;
    };
    // The DOM and the component side have separate unit enums, so both members are checked against
    // their counterparts.
    const Case cases[] = {{quarn_dom::WheelDelta::Unit::Lines, ordane::WheelDelta::Unit::Lines},
                          {quarn_dom::WheelDelta::Unit::Pixels, ordane::WheelDelta::Unit::Pixels}};
    for (const auto& c : cases) {
        Panel p;
        quarn_dom::WheelEventData w;
        w.delta = {c.mode, -3.5, 120};
        w.client_x = 4;
        w.client_y = 5;
        w.buttons = 2;
        w.mods = quarn_dom::modifiers::ALT;
        p.dispatch(DomEventData{EventType::Wheel, w});
        const auto& wheel = p.data<ordane::WheelData>();
        auto d = wheel.delta();
        EXPECT_EQ(d.unit, c.unit);
        EXPECT_EQ(d.x, -3.5);
        EXPECT_EQ(d.y, 120);
        // The native delta is given x and y alone; z is reported as 0.
        EXPECT_EQ(d.z, 0);
        // A wheel turn has no button that caused it, so the trigger is empty, while mask 2 still
        // reports Secondary as held.
        EXPECT_EQ(wheel.trigger_button(), std::nullopt);
        EXPECT_TRUE(wheel.held_buttons().contains(ordane::MouseButton::Secondary));
        EXPECT_EQ(wheel.client_coordinates(), (ordane::Point{4, 5}));
        EXPECT_EQ(wheel.modifiers(), quarn_dom::modifiers::ALT);
    }
}

TEST(Conversion, ScrollKeepsTheRecordsOrder) {
    Panel p;
    // The values go by position: top, left, scroll width, scroll height, client width, client
    // height. Top comes before left, and the six numbers all differ, so any swap fails.
    p.dispatch(DomEventData::scroll({12.5, 3.0, 400, 900, 100, 50}), p.div);
    const auto& s = p.data<ordane::ScrollData>();
    EXPECT_EQ(s.scroll_top(), 12.5);
    EXPECT_EQ(s.scroll_left(), 3.0);
    EXPECT_EQ(s.scroll_width(), 400);
    EXPECT_EQ(s.scroll_height(), 900);
    EXPECT_EQ(s.client_width(), 100);
    EXPECT_EQ(s.client_height(), 50);
}

TEST(Conversion, KeysNamedAndText) {
    struct Case {
        const char* key;
        bool named;
        ordane::Key expected;
    };
    // `named` decides how the same string is read: "Enter" is a named key in one case and plain
    // text in another. An unknown name falls back to number 0, checked below to be "Unidentified".
    const Case cases[] = {
        {"Enter", true, ordane::Key::named(*ordane::named_key_number("Enter"))},
        {"ArrowLeft", true, ordane::Key::named(*ordane::named_key_number("ArrowLeft"))},
        {"F35", true, ordane::Key::named(*ordane::named_key_number("F35"))},
        {"NoSuchKey", true, ordane::Key::named(0)},
        {"a", false, ordane::Key::character("a")},
        {"Enter", false, ordane::Key::character("Enter")},  // typed text, not the named key
        {"\xc3\xa9", false, ordane::Key::character("\xc3\xa9")},
    };
    for (const auto& c : cases) {
        Panel p;
        quarn_dom::KeyEventData k;
        k.key = c.key;
        k.key_is_named = c.named;
        // Differs from every key in the table, so a converter that took the key from the text
        // would fail.
        k.text = "t";
        k.mods = quarn_dom::modifiers::META;
        k.code = 42;
        k.location = 3;
        k.is_auto_repeating = true;
        p.dispatch(DomEventData{EventType::KeyDown, k}, p.div);
        const auto& kb = p.data<ordane::KeyboardData>();
        EXPECT_EQ(kb.key(), c.expected) << c.key;
        EXPECT_EQ(kb.code(), 42);
        EXPECT_EQ(kb.location(), 3);
        EXPECT_TRUE(kb.is_auto_repeating());
        EXPECT_FALSE(kb.is_composing());
        EXPECT_EQ(kb.modifiers(), quarn_dom::modifiers::META);
    }
    // Pins the size of the key table and checks that looking up a name's number and then that
    // number's name leads back to the same name.
    EXPECT_EQ(ordane::named_key_count(), 307u);
    EXPECT_EQ(ordane::named_key_name(0), "Unidentified");
    EXPECT_EQ(ordane::named_key_name(*ordane::named_key_number("ZoomToggle")), "ZoomToggle");
}

TEST(Conversion, InputCarriesValueAndFilesSubmitCarriesEntries) {
    Panel p;
    quarn_dom::InputEventData input;
    input.value = "C:\\fakepath\\Report.PDF";
    // The second path is said to be UTF-8 but is not: its bad byte shows as U+FFFD.
    input.files = {{"/home/u/Report.PDF", true, nullptr}, {"/home/u/notes\xff", true, nullptr}};
    p.dispatch(DomEventData{EventType::Input, input}, p.div);
    {
        // The reference is used within this block because the submit dispatch below replaces the
        // data it points into.
        const auto& f = p.data<ordane::FormData>();
        EXPECT_EQ(f.value(), input.value);
        EXPECT_TRUE(f.values().empty());
        auto files = f.files();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0]->name(), "Report.PDF");
        // The extension is matched without regard to case: .PDF gives the PDF type.
        EXPECT_EQ(files[0]->content_type(), "application/pdf");
        EXPECT_EQ(files[0]->path(), std::filesystem::path("/home/u/Report.PDF"));
        EXPECT_EQ(files[1]->name(), "notes\xef\xbf\xbd");
        EXPECT_TRUE(f.valid());
    }

    // The repeated "channel" and the empty "q" must survive in order, which a map keyed by name
    // would not manage.
    std::vector<std::pair<std::string, std::string>> entries = {{"channel", "staging"}, {"q", ""}, {"channel", "prod"}};
    p.dispatch(DomEventData{EventType::Submit, entries}, p.div);
    const auto& f = p.data<ordane::FormData>();
    EXPECT_EQ(f.value(), "");
    EXPECT_TRUE(f.files().empty());
    auto values = f.values();
    ASSERT_EQ(values.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(values[i].name, entries[i].first);
        EXPECT_EQ(std::get<std::string>(values[i].value), entries[i].second);
    }
}

TEST(Conversion, FocusIsEmptyAndCompositionNeverReachesListeners) {
    Panel p;
    p.dispatch(DomEventData::focus(EventType::Focus), p.div);
    ASSERT_EQ(p.seen->names, std::vector<std::string>{"focus"});
    EXPECT_NE(dynamic_cast<const ordane::FocusData*>(p.seen->data.get()), nullptr);

    // The div listens to "composition" (its counter is up), yet nothing is dispatched.
    ASSERT_GT(p.doc->state().listener_counts[std::size_t(EventType::Composition)], 0u);
    // With a listener counted, the silence has to come from how this event type is handled, not
    // from a zero count.
    p.dispatch(DomEventData{EventType::Composition, quarn_dom::ImeEventData{}}, p.div);
    EXPECT_EQ(p.seen->names.size(), 1u);
}

TEST(Conversion, OneRecordIsSharedAlongThePath) {
    // Two listening elements on one path see the same native record.
    static const ordane::Template NESTED{{ordane::element(
        "div", {ordane::dynamic_attr("click")}, {ordane::element("button", {ordane::dynamic_attr("click")})})}};
    // Keeps bare addresses for comparison; they are not read through, since a record need not
    // outlive its dispatch.
    auto records = std::make_shared<std::vector<const void*>>();
    auto vdom = std::make_unique<ordane::VirtualDom>([records](ordane::Scope&) {
        auto keep = ordane::Listener([records](ordane::Event& e) { records->push_back(&e.payload()); });
        return ordane::VNode(NESTED, {}, {ordane::AttributeValue(keep), ordane::AttributeValue(keep)});
    });
    quarn_dom::DocumentOptions o;
    o.user_agent_stylesheets = std::vector<std::string>{};
    OrdaneDocument doc(std::move(vdom), std::move(o));
    doc.initial_build();
    // Looked up in its own scope so that the read loan ends before the events are dispatched.
    NodeId button;
    {
        auto g = doc.inner();
        button = g->node(g->node(doc.main_node()).children.at(0)).children.at(0);
    }
    // Two listeners in two rounds give four addresses. Addresses are compared within a round but
    // not across rounds, as a later record may reuse freed memory.
    for (int round = 0; round < 2; ++round) {
        OrdaneEventHandler handler(doc.vdom(), doc.state(), doc.document());
        quarn_dom::EventDriver driver(doc.document(), handler);
        quarn_dom::DomEvent event = quarn_dom::make_event(button, DomEventData::pointer(EventType::Click, {}));
        driver.dispatch_to_handler(event, {});
    }
    ASSERT_EQ(records->size(), 4u);
    EXPECT_EQ((*records)[0], (*records)[1]);  // button, then div: one record
    EXPECT_EQ((*records)[2], (*records)[3]);
}

// ---- the converter alone ----------------------------------------------------------------------

TEST(ConverterDeath, UnsupportedKindsStopWithTheirMessage) {
    using K = ordane::EventKind;
    const std::pair<K, const char*> cases[] = {
        {K::Animation, "convert_animation_data"}, {K::Cancel, "convert_cancel_data"},
        {K::Clipboard, "convert_clipboard_data"}, {K::Composition, "convert_composition_data"},
        {K::Drag, "convert_drag_data"},           {K::Image, "convert_image_data"},
        {K::Media, "convert_media_data"},         {K::Resize, "convert_resize_data"},
        {K::Selection, "convert_selection_data"}, {K::Toggle, "convert_toggle_data"},
        {K::Touch, "convert_touch_data"},         {K::Transition, "convert_transition_data"},
        {K::Visible, "convert_visible_data"},
    };
    NativeEventConverter converter;
    // One pointer record serves for every kind: these conversions stop because of the kind asked
    // for.
    auto payload = make_native_payload(NativePointerData{});
    for (const auto& [kind, op] : cases) {
        // EXPECT_DEATH takes a regular expression, hence the escaped dot. Each statement runs in a
        // child process, so the loop carries on after a death.
        std::string message = std::string("not implemented: todo: ") + op + " in ordane-native\\. requires support in quarn";
        EXPECT_DEATH(converter.convert(kind, *payload), message) << op;
    }
}

TEST(ConverterDeath, ARecordOfAnotherTypeIsFatalButFocusNeverFails) {
    NativeEventConverter converter;
    auto keyboard = make_native_payload(NativeKeyboardData{});
    EXPECT_DEATH(converter.convert_mouse_data(*keyboard), "another type");
    EXPECT_DEATH(converter.convert_form_data(*make_native_payload(NativeFocusData{})), "another type");
    // The same keyboard record that is fatal as mouse data converts normally when asked for by its
    // own type.
    EXPECT_NE(converter.convert_keyboard_data(*keyboard), nullptr);
    // Focus data is made without looking at the payload, whatever it is.
    struct Foreign final : ordane::EventPayload {};
    EXPECT_NE(converter.convert_focus_data(Foreign{}), nullptr);
    EXPECT_NE(converter.convert_focus_data(*keyboard), nullptr);
}

}  // namespace
}  // namespace ordane_native_dom

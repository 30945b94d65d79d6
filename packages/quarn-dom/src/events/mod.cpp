// Event types, records and callbacks.
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/events.hpp>
#include <quarn_dom/text_editing.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace quarn_dom {

namespace {
// One row holds the fixed facts of an event type; make_event copies the two flags into the events
// it builds.
struct Row {
    std::string_view name;
    bool bubbles;
    bool cancelable;
};
// The lookups below use the EventType value as the index, so the rows must stand in the order of
// the enum. Two swapped rows would still compile and quietly give both types the wrong name and
// flags.
constexpr std::array<Row, EVENT_TYPE_COUNT> ROWS{{
    {"pointermove", true, true},   {"pointerdown", true, true},  {"pointerup", true, true},
    {"pointerenter", false, false}, {"pointerleave", false, false}, {"pointerover", true, true},
    {"pointerout", true, true},    {"mousemove", true, true},    {"mousedown", true, true},
    {"mouseup", true, true},       {"mouseenter", false, false}, {"mouseleave", false, false},
    {"mouseover", true, true},     {"mouseout", true, true},     {"scroll", false, false},
    {"wheel", true, true},         {"click", true, true},        {"contextmenu", true, true},
    {"dblclick", true, true},      {"keypress", true, true},     {"keydown", true, true},
    {"keyup", true, true},         {"input", true, false},       {"composition", true, true},
    {"focus", false, false},       {"blur", false, false},       {"focusin", true, false},
    {"focusout", true, false},     {"applekeybinding", false, true}, {"submit", true, true},
}};
}  // namespace

// The index is not range-checked here or in the two lookups below: t must be one of the enum's
// real event types.
std::string_view event_type_name(EventType t) { return ROWS[std::size_t(t)].name; }
bool event_type_bubbles(EventType t) { return ROWS[std::size_t(t)].bubbles; }
bool event_type_cancelable(EventType t) { return ROWS[std::size_t(t)].cancelable; }

// Accepts a name with or without its "on" prefix, so "onclick" and "click" both give Click. The
// match is case-sensitive, and an unknown name gives nullopt.
std::optional<EventType> parse_event_type(std::string_view name) {
    while (name.substr(0, 2) == "on") name.remove_prefix(2);
    // Listener names are 4 to 12 bytes long: "applekeybinding" has no listener name.
    if (name.size() < 4 || name.size() > 12) return std::nullopt;
    for (std::size_t i = 0; i < ROWS.size(); ++i)
        if (ROWS[i].name == name && EventType(i) != EventType::EditingCommand) return EventType(i);
    return std::nullopt;
}

// The flags come from the type inside data, so they are read before data is moved into the event.
DomEvent make_event(NodeId target, DomEventData data) {
    DomEvent e;
    e.target = target;
    e.bubbles = event_type_bubbles(data.type);
    e.cancelable = event_type_cancelable(data.type);
    e.data = std::move(data);
    return e;
}

// Hands out one shared instance, created on first use, for callers that must pass a callback but
// want no events.
EventCallback& noop_event_callback() {
    static NoopEventCallback callback;
    return callback;
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast. For example 3.9 gives 3, -3.9 gives -3, 1e12 gives 2147483647 and NaN
// gives 0.
std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);  // truncates toward zero, in range
}


// ---- default actions ------------------------------------------------------------------

void dispatch_focus_change_events(BaseDocument& doc, const std::function<void(BaseDocument&)>& action,
                                  EventCallback& events) {
    // Focus is compared before and after the action, so the action may move, keep or drop it
    // freely. An id whose node no longer exists counts as no focus, on either side.
    std::optional<NodeId> before = doc.focus;
    if (before && !doc.get(*before)) before.reset();
    action(doc);
    std::optional<NodeId> after = doc.focus;
    if (after && !doc.get(*after)) after.reset();
    // Focusing the node that already has focus sends nothing. Otherwise the old node hears Blur
    // and FocusOut before the new one hears Focus and FocusIn.
    if (before && before == after) return;
    if (before) {
        events.emit(make_event(*before, DomEventData::focus(EventType::Blur)));
        events.emit(make_event(*before, DomEventData::focus(EventType::FocusOut)));
    }
    if (after) {
        events.emit(make_event(*after, DomEventData::focus(EventType::Focus)));
        events.emit(make_event(*after, DomEventData::focus(EventType::FocusIn)));
    }
}

namespace {

void wheel_scroll(BaseDocument& doc, const WheelEventData& wheel, EventCallback& events) {
    double x = wheel.delta.x, y = wheel.delta.y;
    // Line deltas become pixels at 20 per line, so a wheel step of 3 lines scrolls by 60.
    if (wheel.delta.unit == WheelDelta::Unit::Lines) x *= 20.0, y *= 20.0;
    // A hover id can outlive its node; a stale one is passed on as no target.
    std::optional<NodeId> hovered = doc.hover_node && doc.get(*doc.hover_node) ? doc.hover_node : std::nullopt;
    if (doc.scroll_target_by(hovered, x, y, events)) doc.shell->request_redraw();
}

// Hands the event to the nested document, positions moved into its content box.
void forward_to_sub_document(BaseDocument& doc, NodeId host, DocumentInterface& sub, const DomEvent& event,
                             EventCallback& events) {
    const Node& n = doc.node(host);
    // Plain variables, not structured bindings: the lambda below captures them (clang 14).
    const std::pair<float, float> host_corner = absolute_position(n, 0, 0);
    float hx = host_corner.first, hy = host_corner.second;
    // The nested document is painted at the host's content box, not its border box.
    const plokk::Layout& l = n.final_layout;
    hx += l.border.left + l.padding.left;
    hy += l.border.top + l.padding.top;
    double sx = 0, sy = 0;
    {
        // The scroll offsets are copied inside this block so that the guard is released before
        // handle_ui_event is called on the same document.
        DocumentGuard g = sub.inner();
        sx = g->viewport_scroll_x;
        sy = g->viewport_scroll_y;
    }
    UiEvent ui;
    auto move_pointer = [&](UiEvent::Kind kind) {
        ui.kind = kind;
        ui.pointer = std::get<PointerEventData>(event.data.payload);
        ui.pointer.client_x -= hx;
        ui.pointer.client_y -= hy;
        // Page positions also gain the nested document's own scroll. With the content box at x 100
        // and a nested scroll of 40, an outer page_x of 130 becomes 130 - 100 + 40 = 70.
        ui.pointer.page_x = float(ui.pointer.page_x - hx + sx);
        ui.pointer.page_y = float(ui.pointer.page_y - hy + sy);
    };
    switch (event.type()) {
    case EventType::PointerMove: move_pointer(UiEvent::Kind::PointerMove); break;
    case EventType::PointerDown: move_pointer(UiEvent::Kind::PointerDown); break;
    case EventType::PointerUp: move_pointer(UiEvent::Kind::PointerUp); break;
    case EventType::Wheel:
        ui.kind = UiEvent::Kind::Wheel;
        ui.wheel = std::get<WheelEventData>(event.data.payload);
        break;
    case EventType::KeyDown:
    case EventType::KeyUp:
        ui.kind = event.type() == EventType::KeyDown ? UiEvent::Kind::KeyDown : UiEvent::Kind::KeyUp;
        ui.key = std::get<KeyEventData>(event.data.payload);
        break;
    case EventType::Composition:
        ui.kind = UiEvent::Kind::Ime;
        ui.ime = std::get<ImeEventData>(event.data.payload);
        break;
    case EventType::EditingCommand:
        ui.kind = UiEvent::Kind::Command;
        ui.command = std::get<std::string>(event.data.payload);
        break;
    // Other event types end here: they neither reach the nested document nor move the focus.
    default: return;
    }
    sub.handle_ui_event(ui);
    // A press or release inside the nested document also focuses its host in the outer one. When
    // the host already has focus, the release sends no further focus events.
    if (event.type() == EventType::PointerDown || event.type() == EventType::PointerUp)
        dispatch_focus_change_events(doc, [host](BaseDocument& d) { d.focus_node(host); }, events);
}

}  // namespace

// Runs the built-in reaction to an event. The payload must match the type, because std::get throws
// when the variant holds another alternative.
void handle_dom_event(BaseDocument& doc, DomEvent& event, EventCallback& events) {
    Node& target = doc.node(event.target);
    if (target.is_element()) {
        // A host with a loaded nested document passes its events on and gets no default action of
        // its own.
        if (auto* slot = target.node.element->special_data.get<SubDocumentSlot>(); slot && slot->document) {
            forward_to_sub_document(doc, event.target, *slot->document, event, events);
            return;
        }
    }
    switch (event.type()) {
    case EventType::PointerMove:
        // The move handler reports whether something visible changed, and the redraw is requested
        // here.
        if (handle_pointer_move(doc, event.target, std::get<PointerEventData>(event.data.payload), events))
            doc.shell->request_redraw();
        break;
    case EventType::PointerDown: {
        const auto& p = std::get<PointerEventData>(event.data.payload);
        handle_mouse_down(doc, event.target, p.page_x, p.page_y, p.mods, events);
        break;
    }
    case EventType::PointerUp:
        handle_pointer_up(doc, event.target, std::get<PointerEventData>(event.data.payload), events);
        break;
    case EventType::Wheel: wheel_scroll(doc, std::get<WheelEventData>(event.data.payload), events); break;
    case EventType::Click:
        handle_click(doc, event.target, std::get<PointerEventData>(event.data.payload), events);
        break;
    case EventType::KeyDown:
        handle_keydown(doc, event.target, std::get<KeyEventData>(event.data.payload), events);
        break;
    case EventType::EditingCommand:
        handle_editing_command(doc, event.target, std::get<std::string>(event.data.payload), events);
        break;
    case EventType::Composition: handle_ime_event(doc, std::get<ImeEventData>(event.data.payload), events); break;
    default: break;
    }
}

}  // namespace quarn_dom

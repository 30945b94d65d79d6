// Event types, records and callbacks.
#include <quarn_dom/events.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace quarn_dom {

namespace {
struct Row {
    std::string_view name;
    bool bubbles;
    bool cancelable;
};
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

std::string_view event_type_name(EventType t) { return ROWS[std::size_t(t)].name; }
bool event_type_bubbles(EventType t) { return ROWS[std::size_t(t)].bubbles; }
bool event_type_cancelable(EventType t) { return ROWS[std::size_t(t)].cancelable; }

std::optional<EventType> parse_event_type(std::string_view name) {
    for (std::size_t i = 0; i < ROWS.size(); ++i)
        if (ROWS[i].name == name) return EventType(i);
    return std::nullopt;
}

DomEvent make_event(NodeId target, DomEventData data) {
    DomEvent e;
    e.target = target;
    e.bubbles = event_type_bubbles(data.type);
    e.cancelable = event_type_cancelable(data.type);
    e.data = std::move(data);
    return e;
}

EventCallback& noop_event_callback() {
    static NoopEventCallback callback;
    return callback;
}

std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);  // truncates toward zero, in range
}

}  // namespace quarn_dom

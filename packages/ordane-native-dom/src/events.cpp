/*
 * Hands each DOM event to the component listeners of one node at a time. The node's element id
 * comes from its attribute, the event data becomes a native record, and the virtual DOM runs the
 * listeners under that id. The listener counts in the shared state let an event type without
 * listeners return before the document is borrowed. Afterwards the listeners' flags are passed
 * back to the driver by raising its two switches, which are never lowered here.
 */
#include "ordane_native_dom/events.hpp"

#include <ordane/fatal.hpp>

#include <limits>
#include <memory>

namespace ordane_native_dom {

std::optional<ElementId> parse_element_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    ElementId value = 0;
    constexpr ElementId MAX = std::numeric_limits<ElementId>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        ElementId digit = ElementId(c - '0');
        // Tests for overflow before multiplying: after 1844674407370955161 a digit 5 still fits 64
        // bits, while a 6 is refused.
        if (value > (MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<ElementId> element_id_of(const quarn_dom::BaseDocument& doc, NodeId node) {
    const quarn_dom::Node* n = doc.get(node);
    if (!n) return std::nullopt;
    const quarn_dom::ElementData* e = n->element_data();
    if (!e) return std::nullopt;
    for (const auto& a : e->attrs.inner)
        if (a.name.local.view() == "data-ordane-id") return parse_element_id(a.value);
    return std::nullopt;
}

void OrdaneEventHandler::handle_event(NodeId node, quarn_dom::DomEvent& event, bool& stop_propagation,
                                      bool& prevent_default) {
    std::size_t type = std::size_t(event.type());
    if (type >= state_.listener_counts.size()) ordane::fatal("event type out of range");
    if (state_.listener_counts[type] == 0) return;
    if (event.type() == quarn_dom::EventType::Composition || event.type() == quarn_dom::EventType::EditingCommand)
        return;
    std::optional<ElementId> id;
    {
        // The borrow ends with this block, before any listener runs, because a listener may borrow
        // the document itself.
        quarn_dom::DocumentGuard guard = document_.inner();
        id = element_id_of(*guard, node);
    }
    // The driver walks the path from the target, so a call for the target starts a new
    // dispatch; the calls for its ancestors share the record built then.
    if (node == event.target || payload_event_ != &event) {
        payload_.reset();
        payload_event_ = &event;
    }
    // This return must stay below the reset, or a target without an id would leave an earlier
    // event's record for its ancestors.
    if (!id) return;
    if (!payload_) payload_ = native_payload(event.data);
    ordane::EventRecord record;
    record.payload = payload_;
    record.flags = std::make_shared<ordane::EventFlags>(ordane::EventFlags{event.bubbles, false});
    vdom_.handle_event(quarn_dom::event_type_name(event.type()), record, *id);
    if (record.flags->default_prevented) prevent_default = true;
    if (!record.flags->propagates) stop_propagation = true;
}

}  // namespace ordane_native_dom

#pragma once
// The document's events handed to the component tree's listeners.

#include <ordane/events.hpp>
#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/mutation_writer.hpp>
#include <ordane_native_dom/native_events.hpp>
#include <quarn_dom/events.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ordane_native_dom {

// Reads an element id written as an unsigned decimal: an optional "+", then one or
// more digits, within 64 bits. Anything else is no id.
std::optional<ElementId> parse_element_id(std::string_view text);

// The element id in the node's first attribute named "data-ordane-id" (any namespace);
// none for a missing node, a node without element data or a bad value.
std::optional<ElementId> element_id_of(const quarn_dom::BaseDocument& doc, NodeId node);

// Runs the component listeners of each node on an event's propagation path.
class OrdaneEventHandler final : public quarn_dom::EventHandler {
public:
    OrdaneEventHandler(ordane::VirtualDom& vdom, const OrdaneState& state, quarn_dom::DocumentInterface& document)
        : vdom_(vdom), state_(state), document_(document) {}

    void handle_event(NodeId node, quarn_dom::DomEvent& event, bool& stop_propagation,
                      bool& prevent_default) override;

private:
    ordane::VirtualDom& vdom_;
    const OrdaneState& state_;
    quarn_dom::DocumentInterface& document_;
    // The native record of the DOM event being dispatched, shared along its path.
    std::shared_ptr<const NativePayload> payload_;
    const quarn_dom::DomEvent* payload_event_ = nullptr;
};

}  // namespace ordane_native_dom

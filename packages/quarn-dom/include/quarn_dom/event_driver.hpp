// The event driver: UI events in, DOM events to a handler, then the document's default actions.
#pragma once

#include <quarn_dom/document.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace quarn_dom {

/// The clocks the event code reads; tests replace them to be exact.
struct EventClocks {
    /// Monotonic time of presses (click counting).
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    /// Wall-clock milliseconds since the Unix epoch (touch samples, flings).
    std::function<std::uint64_t()> wall_ms;
    /// Wall-clock seconds since the Unix epoch (today's date).
    std::function<std::int64_t()> unix_seconds;
    static const EventClocks& system();
};
/// The document's clocks, or the system's.
const EventClocks& event_clocks(const BaseDocument& doc);

/// The handler's answer for one event.
struct EventState {
    bool default_prevented = false;
    bool propagation_stopped = false;
};

/// Runs one UI event through a handler and the default actions. Built for one call only.
class EventDriver final : public EventCallback {
public:
    EventDriver(DocumentInterface& document, EventHandler& handler) : document_(document), handler_(handler) {}
    ~EventDriver() override = default;

    void handle_ui_event(const UiEvent& event);
    void emit(DomEvent event) override { queue_event(std::move(event)); }
    void queue_event(DomEvent event) { queue_.push_back(std::move(event)); }
    /// Dispatches and runs the default action of every queued event, including those queued meanwhile.
    void process_queue();
    /// Sends the event along its propagation path (no document guard is held meanwhile).
    EventState dispatch_to_handler(DomEvent& event, EventState state);
    std::optional<NodeId> update_hover(const PointerEventData& pointer);

private:
    void run_default_action(DomEvent& event);
    void handle_pointer(const UiEvent& event, std::optional<NodeId> popup_input);
    void files_selected(const UiEvent& event);

    DocumentInterface& document_;
    EventHandler& handler_;
    std::deque<DomEvent> queue_;
};

/// The default action of a DOM event (the driver passes itself as `events`).
void handle_dom_event(BaseDocument& doc, DomEvent& event, EventCallback& events);
/// Runs a focus-moving action and emits blur/focusout then focus/focusin for the change it made.
void dispatch_focus_change_events(BaseDocument& doc, const std::function<void(BaseDocument&)>& action,
                                  EventCallback& events);

// ---- pointer default actions
void handle_mouse_down(BaseDocument& doc, NodeId target, float x, float y, std::uint32_t mods, EventCallback& events);
bool handle_pointer_move(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events);
void handle_pointer_up(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events);
void handle_click(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events);
/// The value of a range input for a point `x` across a box `width` wide.
double range_value_from_fraction(const Attributes& attrs, float width, float x);
std::string format_range_value(double value);
bool drag_range_input(BaseDocument& doc, NodeId node, float x, EventCallback& events);
float point_to_node_local(const BaseDocument& doc, NodeId node, float x);
std::optional<FileDialogFilter> file_picker_filter(std::string_view accept);

// ---- keyboard
void handle_keydown(BaseDocument& doc, NodeId target, const KeyEventData& key, EventCallback& events);
/// An editing command ("deleteWordForward:", ...) on the focused text input.
void handle_editing_command(BaseDocument& doc, NodeId target, std::string_view command, EventCallback& events);
/// Ctrl, meta or super held, but not Ctrl+Alt alone (AltGr on Windows arrives that way).
bool is_accelerator(std::uint32_t mods);

}  // namespace quarn_dom

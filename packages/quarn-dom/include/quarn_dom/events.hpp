// DOM event types and records, the UI events a view sends in, and the callback through which
// the document's own code emits events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn_dom {

using NodeId = std::uint64_t;

/// The thirty DOM event types, in the order the component bridge counts listeners.
enum class EventType : std::uint8_t {
    PointerMove, PointerDown, PointerUp, PointerEnter, PointerLeave, PointerOver, PointerOut,
    MouseMove, MouseDown, MouseUp, MouseEnter, MouseLeave, MouseOver, MouseOut,
    Scroll, Wheel, Click, ContextMenu, DblClick, KeyPress, KeyDown, KeyUp, Input, Composition,
    Focus, Blur, FocusIn, FocusOut, EditingCommand, Submit,
};
inline constexpr std::size_t EVENT_TYPE_COUNT = 30;

std::string_view event_type_name(EventType type);
std::optional<EventType> parse_event_type(std::string_view name);
bool event_type_bubbles(EventType type);
bool event_type_cancelable(EventType type);

/// Keyboard modifier bits.
namespace modifiers {
inline constexpr std::uint32_t ALT = 0x01;
inline constexpr std::uint32_t CTRL = 0x08;
inline constexpr std::uint32_t META = 0x40;
inline constexpr std::uint32_t SHIFT = 0x200;
inline constexpr std::uint32_t SUPER = 0x2000;
}  // namespace modifiers

struct PointerKind {
    enum class Kind : std::uint8_t { Mouse, Pen, Touch };
    Kind kind = Kind::Mouse;
    std::uint64_t finger_id = 0;  // touch only
};

struct PointerEventData {
    PointerKind pointer;
    float page_x = 0, page_y = 0;
    float screen_x = 0, screen_y = 0;
    float client_x = 0, client_y = 0;
    double pressure = 0;
    double detail_a = 0, detail_b = 0;
    float tangential_pressure = 0;
    std::uint16_t twist = 0;
    std::int8_t tilt_x = 0, tilt_y = 0;
    std::uint32_t mods = 0;
    bool is_primary = true;
    std::uint8_t button = 0;
    std::uint8_t buttons = 0;
};

struct WheelDelta {
    enum class Unit : std::uint8_t { Lines, Pixels };
    Unit unit = Unit::Pixels;
    double x = 0, y = 0;
};

struct WheelEventData {
    WheelDelta delta;
    float page_x = 0, page_y = 0, screen_x = 0, screen_y = 0, client_x = 0, client_y = 0;
    std::uint32_t mods = 0;
    std::uint8_t buttons = 0;
};

struct ScrollEventData {
    double scroll_top = 0;
    double scroll_left = 0;
    std::int32_t scroll_width = 0;
    std::int32_t scroll_height = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct KeyEventData {
    /// A named key ("Enter", "Tab", "ArrowLeft", ...) or the characters typed.
    std::string key;
    bool key_is_named = false;
    std::optional<std::string> text;
    std::uint32_t mods = 0;
    std::uint8_t code = 0;
    std::uint8_t location = 0;
    std::uint8_t state = 0;  // 0 pressed, 1 released
    bool is_auto_repeating = false;
    bool is_composing = false;
};

struct SelectedFile {
    std::string path;
    bool path_is_utf8 = true;
    std::shared_ptr<const void> attachment;
};

struct InputEventData {
    std::string value;
    std::vector<SelectedFile> files;
};

struct ImeEventData {
    enum class Kind : std::uint8_t { Enabled, Preedit, Commit, DeleteSurrounding, Disabled };
    Kind kind = Kind::Commit;
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;  // Preedit
    std::size_t before = 0, after = 0;                          // DeleteSurrounding
};

struct FocusEventData {};

/// The payload of a DOM event; its type is stored beside it.
struct DomEventData {
    EventType type = EventType::Click;
    std::variant<PointerEventData, ScrollEventData, WheelEventData, KeyEventData, InputEventData,
                 ImeEventData, FocusEventData, std::string, std::vector<std::pair<std::string, std::string>>>
        payload;

    static DomEventData pointer(EventType t, PointerEventData d) { return {t, std::move(d)}; }
    static DomEventData scroll(ScrollEventData d) { return {EventType::Scroll, d}; }
    static DomEventData focus(EventType t) { return {t, FocusEventData{}}; }
};

struct DomEvent {
    NodeId target = 0;
    DomEventData data;
    bool bubbles = false;
    bool cancelable = false;
    EventType type() const { return data.type; }
};

/// Builds an event; the flags come from the type.
DomEvent make_event(NodeId target, DomEventData data);

/// Where the document's own code hands the events it emits (the driver queues them).
class EventCallback {
public:
    virtual ~EventCallback() = default;
    virtual void emit(DomEvent event) = 0;
    virtual void emit_ref(const DomEvent& event) { emit(event); }
};

/// Drops every event.
class NoopEventCallback final : public EventCallback {
public:
    void emit(DomEvent) override {}
    void emit_ref(const DomEvent&) override {}
};
EventCallback& noop_event_callback();

/// Collects events in order (tests, and the driver's queue).
class VecEventCallback final : public EventCallback {
public:
    std::vector<DomEvent> events;
    void emit(DomEvent event) override { events.push_back(std::move(event)); }
};

/// The listener side of dispatch: what a host does with a DOM event at one node.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    /// Handles the event at `node` on its propagation path; may ask to stop or prevent.
    virtual void handle_event(NodeId node, DomEvent& event, bool& stop_propagation, bool& prevent_default) = 0;
};

/// Ignores every event (only default actions run).
class NoopEventHandler final : public EventHandler {
public:
    void handle_event(NodeId, DomEvent&, bool&, bool&) override {}
};

/// One input event from the view, positions in CSS pixels.
struct UiEvent {
    enum class Kind : std::uint8_t { PointerMove, PointerUp, PointerDown, Wheel, KeyUp, KeyDown, Ime, Command, FilesSelected };
    Kind kind = Kind::PointerMove;
    PointerEventData pointer;   // pointer kinds
    WheelEventData wheel;       // Wheel
    KeyEventData key;           // KeyUp, KeyDown
    ImeEventData ime;           // Ime
    std::string command;        // Command
    NodeId files_target = 0;    // FilesSelected
    std::vector<std::string> files;
};

/// Saturating float to 32-bit conversion: NaN gives 0, out-of-range values the limit.
std::int32_t saturate_i32(double v);

}  // namespace quarn_dom

#pragma once
// Events as components see them.
//
// A host hands each event to the virtual DOM as a record: a payload (any object
// of the host, shared by every dispatch of one event) and a flags cell that the
// listeners may change. A listener asks for typed data (`Event::data<MouseData>()`);
// the framework picks the conversion from the event's name and calls the
// process-wide converter that the host installed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "ordane/fatal.hpp"
#include "ordane/future.hpp"
#include "ordane/result.hpp"

namespace ordane {

// Base of the host's event records.
class EventPayload {
public:
    virtual ~EventPayload() = default;
};

struct EventFlags {
    bool propagates = true;
    bool default_prevented = false;
};

struct EventRecord {
    std::shared_ptr<const EventPayload> payload;
    std::shared_ptr<EventFlags> flags;
};

// The conversions a converter offers, one per kind of typed data.
enum class EventKind : std::uint8_t {
    Animation, Cancel, Clipboard, Composition, Drag, Focus, Form, Image, Keyboard, Media,
    Mounted, Mouse, Pointer, Resize, Scroll, Selection, Toggle, Touch, Transition, Visible, Wheel,
};

// The name-to-converter table: which kind of data the listeners of an event
// name receive ("click" gives mouse data, "keydown" keyboard data, "mounted"
// a mounted element). Unknown names give nothing.
std::optional<EventKind> event_kind(std::string_view name);

// ---- Typed data ---------------------------------------------------------------

class EventData {
public:
    virtual ~EventData() = default;
    // The identity of the host record behind this data, and the record itself.
    virtual std::type_index record_type() const = 0;
    virtual const void* record() const = 0;
};

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Coordinates {
    Point screen;
    Point client;
    Point element;
    Point page;
};

// Modifier keys as a set of flags; the host's numbering is passed through.
using Modifiers = std::uint32_t;

enum class MouseButton : std::uint8_t { Primary, Auxiliary, Secondary, Fourth, Fifth, Unknown };

// Held buttons in the web encoding: 1 primary, 2 secondary, 4 auxiliary, 8 fourth, 16 fifth.
struct MouseButtonSet {
    std::uint8_t bits = 0;
    bool contains(MouseButton button) const;
    friend bool operator==(const MouseButtonSet&, const MouseButtonSet&) = default;
};

// What mouse, pointer and wheel data have in common.
class InteractionData : public EventData {
public:
    virtual Point client_coordinates() const = 0;
    virtual Point screen_coordinates() const = 0;
    virtual Point page_coordinates() const = 0;
    virtual Point element_coordinates() const = 0;
    virtual Coordinates coordinates() const = 0;
    virtual Modifiers modifiers() const = 0;
    virtual std::optional<MouseButton> trigger_button() const = 0;
    virtual MouseButtonSet held_buttons() const = 0;
};

class MouseData : public InteractionData {};

class PointerData : public InteractionData {
public:
    virtual std::int32_t pointer_id() const = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
    virtual float pressure() const = 0;
    virtual float tangential_pressure() const = 0;
    virtual std::uint16_t twist() const = 0;
    virtual std::int8_t tilt_x() const = 0;
    virtual std::int8_t tilt_y() const = 0;
    virtual std::string pointer_type() const = 0;  // "mouse", "pen" or "touch"
    virtual bool is_primary() const = 0;
};

struct WheelDelta {
    enum class Unit : std::uint8_t { Pixels, Lines, Pages };
    Unit unit = Unit::Pixels;
    double x = 0;
    double y = 0;
    double z = 0;
};

class WheelData : public InteractionData {
public:
    virtual WheelDelta delta() const = 0;
};

class ScrollData : public EventData {
public:
    virtual double scroll_top() const = 0;
    virtual double scroll_left() const = 0;
    virtual std::int32_t scroll_width() const = 0;
    virtual std::int32_t scroll_height() const = 0;
    virtual std::int32_t client_width() const = 0;
    virtual std::int32_t client_height() const = 0;
};

// A key: one of the named key values of the W3C key list (numbered in the
// list's order), or the text the key produces.
class Key {
public:
    static Key named(std::uint16_t number) { return Key(number, {}); }
    static Key character(std::string text) { return Key(std::nullopt, std::move(text)); }
    bool is_named() const { return named_.has_value(); }
    std::uint16_t named_number() const { return *named_; }
    const std::string& text() const { return text_; }
    friend bool operator==(const Key&, const Key&) = default;

private:
    Key(std::optional<std::uint16_t> named, std::string text) : named_(named), text_(std::move(text)) {}
    std::optional<std::uint16_t> named_;
    std::string text_;
};

class KeyboardData : public EventData {
public:
    virtual Key key() const = 0;
    virtual std::uint8_t code() const = 0;      // the W3C code value's number
    virtual std::uint8_t location() const = 0;  // 0 standard, 1 left, 2 right, 3 numpad
    virtual bool is_auto_repeating() const = 0;
    virtual bool is_composing() const = 0;
    virtual Modifiers modifiers() const = 0;
};

// One file of a file input. Reads block while they run.
class FileData {
public:
    virtual ~FileData() = default;
    virtual std::string name() const = 0;
    virtual std::uint64_t size() const = 0;
    virtual std::uint64_t last_modified() const = 0;  // milliseconds since 1970
    virtual std::filesystem::path path() const = 0;
    virtual std::string content_type() const = 0;
    virtual Future<Result<std::vector<std::uint8_t>, std::string>> read_bytes() const = 0;
    virtual Stream<Result<std::vector<std::uint8_t>, std::string>> byte_stream() const = 0;
    virtual Future<Result<std::string, std::string>> read_string() const = 0;
    virtual const void* as_any() const = 0;
};

struct FormEntry {
    std::string name;
    std::variant<std::string, std::shared_ptr<FileData>> value;
};

class FormData : public EventData {
public:
    virtual std::string value() const = 0;
    virtual std::vector<FormEntry> values() const = 0;
    virtual std::vector<std::shared_ptr<FileData>> files() const = 0;
    virtual bool valid() const = 0;
};

class FocusData : public EventData {};

struct MountedError {
    enum class Kind : std::uint8_t { OperationFailed, NotSupported };
    Kind kind = Kind::OperationFailed;
    std::string message;
};

template <class T>
using MountedResult = Result<T, MountedError>;

enum class ScrollBehavior : std::uint8_t { Instant, Smooth };

// A rendered element, handed to "mounted" listeners.
class MountedData : public EventData {
public:
    virtual Future<MountedResult<Point>> scroll_offset() const = 0;
    virtual Future<MountedResult<Point>> scroll_size() const = 0;
    virtual Future<MountedResult<Rect>> get_client_rect() const = 0;
    virtual Future<MountedResult<std::monostate>> scroll_into_view(ScrollBehavior behavior) const = 0;
    virtual Future<MountedResult<std::monostate>> scroll_to(double x, double y) const = 0;
    virtual Future<MountedResult<std::monostate>> set_focus(bool focus) const = 0;
};

// Kinds without questions of their own here.
class AnimationData : public EventData {};
class CancelData : public EventData {};
class ClipboardData : public EventData {};
class CompositionData : public EventData {};
class DragData : public EventData {};
class ImageData : public EventData {};
class MediaData : public EventData {};
class ResizeData : public EventData {};
class SelectionData : public EventData {};
class ToggleData : public EventData {};
class TouchData : public EventData {};
class TransitionData : public EventData {};
class VisibleData : public EventData {};

// ---- Converter ----------------------------------------------------------------

// Turns a host's payload into typed data. Operations in alphabetical order of kind.
class EventConverter {
public:
    virtual ~EventConverter() = default;
    virtual std::unique_ptr<AnimationData> convert_animation_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<CancelData> convert_cancel_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<ClipboardData> convert_clipboard_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<CompositionData> convert_composition_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<DragData> convert_drag_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<FocusData> convert_focus_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<FormData> convert_form_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<ImageData> convert_image_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<KeyboardData> convert_keyboard_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<MediaData> convert_media_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<MountedData> convert_mounted_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<MouseData> convert_mouse_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<PointerData> convert_pointer_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<ResizeData> convert_resize_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<ScrollData> convert_scroll_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<SelectionData> convert_selection_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<ToggleData> convert_toggle_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<TouchData> convert_touch_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<TransitionData> convert_transition_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<VisibleData> convert_visible_data(const EventPayload& p) const = 0;
    virtual std::unique_ptr<WheelData> convert_wheel_data(const EventPayload& p) const = 0;

    // Calls the operation of `kind`.
    std::unique_ptr<EventData> convert(EventKind kind, const EventPayload& p) const;
};

// The process-wide converter slot. Setting it releases the converter installed
// before; the slot is guarded by a lock.
void set_event_converter(std::unique_ptr<EventConverter> converter);
std::shared_ptr<const EventConverter> event_converter();

// ---- The event a listener receives ------------------------------------------------

class Event {
public:
    Event(std::string_view name, const EventRecord& record) : name_(name), record_(record) {}

    std::string_view name() const { return name_; }
    const EventPayload& payload() const { return *record_.payload; }

    void stop_propagation() { record_.flags->propagates = false; }
    void prevent_default() { record_.flags->default_prevented = true; }
    bool propagates() const { return record_.flags->propagates; }
    bool default_prevented() const { return record_.flags->default_prevented; }

    // The payload converted by the installed converter as the event's name
    // says. Fatal without a converter, for a name the table does not know, and
    // when the data is not a T.
    std::unique_ptr<EventData> data_any() const;
    template <class T>
    std::unique_ptr<T> data() const {
        std::unique_ptr<EventData> any = data_any();
        T* typed = dynamic_cast<T*>(any.get());
        if (typed == nullptr) fatal("event data is not of the type the listener expects");
        any.release();
        return std::unique_ptr<T>(typed);
    }

private:
    std::string_view name_;
    const EventRecord& record_;
};

}  // namespace ordane

/*
 * Carries event data from quarn to ordane listeners in two steps. When an event fires,
 * native_payload copies its data into a record chosen by event type and wraps it as a payload.
 * When a listener asks for typed data, the converter checks that the payload holds the matching
 * record and wraps a copy in an adapter class that answers ordane's interface. The record type
 * chosen in the first step must therefore agree with the one expected in the second.
 */
#include "ordane_native_dom/native_events.hpp"

#include <ordane/fatal.hpp>
#include <ordane/keys.hpp>

#include <string>
#include <variant>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace ordane_native_dom {

namespace {

using quarn_dom::EventType;

// Stops the program with the name of the missing conversion. It never returns, so the converter
// methods that call it need no return statement.
[[noreturn]] void not_implemented(const char* operation) {
    ordane::fatal(std::string("not implemented: todo: ") + operation + " in ordane-native. requires support in quarn");
}

// The payload's record, which must be a T.
template <class T>
const T& expect(const ordane::EventPayload& payload) {
    // A payload of a foreign class and a native payload with the wrong record both end as a null
    // record, so one check covers the two cases. The returned reference lives inside the payload.
    const auto* native = dynamic_cast<const NativePayload*>(&payload);
    const T* record = native ? native->template get<T>() : nullptr;
    if (!record) ordane::fatal("event payload holds a record of another type");
    return *record;
}

// Turns the raw bytes of a file name into a path. Only Windows needs to know the encoding, because
// its native paths are wide strings; elsewhere the bytes are used as they are.
std::filesystem::path path_from_bytes(const std::string& bytes, bool is_utf8) {
#ifdef _WIN32
    // Bytes that are not UTF-8 after all become U+FFFD rather than an exception.
    if (is_utf8) {
        // The conversion call rejects a length of zero, so an empty name is answered before it.
        if (bytes.empty()) return {};
        // The first call only measures and the second fills the buffer. The length is passed
        // explicitly, so the count has no terminator and the string has exactly n units.
        int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
        // A failed measurement gives 0 and so an empty path, instead of a huge size from a
        // negative number.
        std::wstring wide(std::size_t(n > 0 ? n : 0), L'\0');
        if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), wide.data(), n);
        return std::filesystem::path(std::move(wide));
    }
#else
    (void)is_utf8;
#endif
    return std::filesystem::path(bytes);
}

// The mask is handed over bit for bit, so both sides must number the buttons alike.
ordane::MouseButtonSet held(std::uint8_t mask) { return ordane::MouseButtonSet{mask}; }

// Mouse, pointer and wheel data share their positions and modifiers.
template <class Base, class Record>
class Interaction : public Base {
public:
    // Copies the record, so the adapter stays valid after the payload it came from is gone.
    explicit Interaction(const Record& r) : r_(r) {}
    // Names the type behind the untyped pointer from record(). The two must stay in step, because
    // a caller has only this to tell what the pointer may be cast to.
    std::type_index record_type() const override { return typeid(Record); }
    const void* record() const override { return &r_; }
    ordane::Point client_coordinates() const override { return {r_.client_x, r_.client_y}; }
    ordane::Point screen_coordinates() const override { return {r_.screen_x, r_.screen_y}; }
    ordane::Point page_coordinates() const override { return {r_.page_x, r_.page_y}; }
    // The record is not asked for a position relative to the element, so this answers the origin.
    ordane::Point element_coordinates() const override { return {0, 0}; }
    ordane::Coordinates coordinates() const override {
        // The values are matched by position: screen, client, element, page. Since all four are
        // points, a swapped pair would still compile.
        return {screen_coordinates(), client_coordinates(), element_coordinates(), page_coordinates()};
    }
    ordane::Modifiers modifiers() const override { return r_.mods; }
    ordane::MouseButtonSet held_buttons() const override { return held(r_.buttons); }

protected:
    // Protected so that the derived adapters can read the fields that only their record has.
    Record r_;
};

// Translates the DOM button number, where 1 is the middle button and 2 the secondary one. Numbers
// above 4 give Unknown, so the result always holds a value.
std::optional<ordane::MouseButton> trigger(std::uint8_t button) {
    using B = ordane::MouseButton;
    switch (button) {
    case 0: return B::Primary;
    case 1: return B::Auxiliary;
    case 2: return B::Secondary;
    case 3: return B::Fourth;
    case 4: return B::Fifth;
    default: return B::Unknown;
    }
}

// Mouse listeners are served from the pointer record, because native_payload makes no separate
// mouse record.
class MouseFromPointer final : public Interaction<ordane::MouseData, NativePointerData> {
public:
    using Interaction::Interaction;
    std::optional<ordane::MouseButton> trigger_button() const override { return trigger(r_.button); }
};

// Gives pointer listeners the same record as MouseFromPointer, with the pen and touch details
// added.
class PointerFromPointer final : public Interaction<ordane::PointerData, NativePointerData> {
public:
    using Interaction::Interaction;
    std::optional<ordane::MouseButton> trigger_button() const override { return trigger(r_.button); }
    std::int32_t pointer_id() const override {
        // Only touches need telling apart by finger; mouse and pen share the id 0.
        if (r_.pointer.kind != quarn_dom::PointerKind::Kind::Touch) return 0;
        // Keeps the low 32 bits and reads them as signed, so a finger id of 4294967295 is reported
        // as -1.
        return std::int32_t(std::uint32_t(r_.pointer.finger_id));
    }
    // The contact area is reported as a fixed 1 by 1, whatever the pointer kind.
    double width() const override { return 1.0; }
    double height() const override { return 1.0; }
    float pressure() const override { return float(r_.pressure); }
    float tangential_pressure() const override { return r_.tangential_pressure; }
    std::uint16_t twist() const override { return r_.twist; }
    std::int8_t tilt_x() const override { return r_.tilt_x; }
    std::int8_t tilt_y() const override { return r_.tilt_y; }
    // Returns the type strings used by web pointer events. The line after the switch covers a
    // value outside the enum.
    std::string pointer_type() const override {
        switch (r_.pointer.kind) {
        case quarn_dom::PointerKind::Kind::Mouse: return "mouse";
        case quarn_dom::PointerKind::Kind::Pen: return "pen";
        case quarn_dom::PointerKind::Kind::Touch: return "touch";
        }
        return "mouse";
    }
    bool is_primary() const override { return r_.is_primary; }
};

class WheelFromWheel final : public Interaction<ordane::WheelData, NativeWheelData> {
public:
    using Interaction::Interaction;
    // Turning the wheel is not a button press, so there is no trigger; buttons held meanwhile
    // still come from held_buttons.
    std::optional<ordane::MouseButton> trigger_button() const override { return std::nullopt; }
    ordane::WheelDelta delta() const override {
        ordane::WheelDelta d;
        // The unit goes along with the numbers, since 3 lines and 3 pixels are very different
        // distances. Everything except Lines is passed on as Pixels.
        d.unit = r_.delta.unit == quarn_dom::WheelDelta::Unit::Lines ? ordane::WheelDelta::Unit::Lines
                                                                     : ordane::WheelDelta::Unit::Pixels;
        d.x = r_.delta.x;
        d.y = r_.delta.y;
        d.z = 0;
        return d;
    }
};

// Answers from the values copied when the event was made, so later scrolling does not change what
// a listener reads.
class ScrollFromScroll final : public ordane::ScrollData {
public:
    explicit ScrollFromScroll(const NativeScrollData& r) : r_(r) {}
    std::type_index record_type() const override { return typeid(NativeScrollData); }
    const void* record() const override { return &r_; }
    double scroll_top() const override { return r_.scroll_top; }
    double scroll_left() const override { return r_.scroll_left; }
    std::int32_t scroll_width() const override { return r_.scroll_width; }
    std::int32_t scroll_height() const override { return r_.scroll_height; }
    // The record's plain width and height are the visible size, in contrast to scroll_width and
    // scroll_height for the whole content.
    std::int32_t client_width() const override { return r_.width; }
    std::int32_t client_height() const override { return r_.height; }

private:
    NativeScrollData r_;
};

// Serves key press, key down and key up alike, since native_payload fills the same record for all
// three.
class KeyboardFromKeyboard final : public ordane::KeyboardData {
public:
    explicit KeyboardFromKeyboard(const NativeKeyboardData& r) : r_(r) {}
    std::type_index record_type() const override { return typeid(NativeKeyboardData); }
    const void* record() const override { return &r_; }
    ordane::Key key() const override { return r_.key; }
    std::uint8_t code() const override { return r_.code; }
    std::uint8_t location() const override { return r_.location; }
    bool is_auto_repeating() const override { return r_.repeat; }
    bool is_composing() const override { return r_.composing; }
    ordane::Modifiers modifiers() const override { return r_.modifiers; }

private:
    NativeKeyboardData r_;
};

// Serves both input and submit events. An input event fills the value and files and leaves the
// entries empty; a submit event fills only the entries.
class FormFromForm final : public ordane::FormData {
public:
    explicit FormFromForm(const NativeFormData& r) : r_(r) {}
    std::type_index record_type() const override { return typeid(NativeFormData); }
    const void* record() const override { return &r_; }
    std::string value() const override { return r_.value; }
    std::vector<ordane::FormEntry> values() const override { return r_.values; }
    // Each call makes new file objects from the stored ones, so two calls return equal lists that
    // share no objects.
    std::vector<std::shared_ptr<ordane::FileData>> files() const override {
        std::vector<std::shared_ptr<ordane::FileData>> out;
        out.reserve(r_.files.size());
        for (const auto& f : r_.files) out.push_back(std::make_shared<NativeFileData>(f));
        return out;
    }
    // No validation result is carried in the record, so every form is reported as valid.
    bool valid() const override { return true; }

private:
    NativeFormData r_;
};

// Focus events carry no details, so this holds a default record just to answer record() with a
// valid pointer.
class EmptyFocus final : public ordane::FocusData {
public:
    std::type_index record_type() const override { return typeid(NativeFocusData); }
    const void* record() const override { return &r_; }

private:
    NativeFocusData r_;
};

}  // namespace

// A key that is not named keeps its text, so "a" becomes the character "a". A named key is looked
// up by name, and an unknown name falls back to number 0.
ordane::Key convert_key(const quarn_dom::KeyEventData& key) {
    if (!key.key_is_named) return ordane::Key::character(key.key);
    return ordane::Key::named(ordane::named_key_number(key.key).value_or(0));
}

// Picks the record by event type, not by what the payload happens to contain. If the two do not
// match, the record keeps its default values, so listeners still get a payload of the expected
// type. The result is null for the types that have no record.
std::shared_ptr<const NativePayload> native_payload(const quarn_dom::DomEventData& data) {
    const auto& p = data.payload;
    switch (data.type) {
    case EventType::Scroll: {
        // get_if returns null when the variant holds something else, which selects the default
        // record below.
        const auto* r = std::get_if<quarn_dom::ScrollEventData>(&p);
        return make_native_payload(NativeScrollData{r ? *r : quarn_dom::ScrollEventData{}});
    }
    case EventType::Wheel: {
        const auto* r = std::get_if<quarn_dom::WheelEventData>(&p);
        return make_native_payload(NativeWheelData{r ? *r : quarn_dom::WheelEventData{}});
    }
    case EventType::KeyPress:
    case EventType::KeyDown:
    case EventType::KeyUp: {
        // Starts from defaults and is filled field by field, because the key itself has to pass
        // through convert_key.
        NativeKeyboardData k;
        if (const auto* r = std::get_if<quarn_dom::KeyEventData>(&p)) {
            k.key = convert_key(*r);
            k.text = r->text;
            k.modifiers = r->mods;
            k.repeat = r->is_auto_repeating;
            k.composing = r->is_composing;
            k.key_state = r->state;
            k.location = r->location;
            k.code = r->code;
        }
        return make_native_payload(std::move(k));
    }
    case EventType::Input: {
        NativeFormData f;
        if (const auto* r = std::get_if<quarn_dom::InputEventData>(&p)) {
            f.value = r->value;
            // Each path is converted together with its own encoding flag, since the files of one
            // event need not share an encoding.
            for (const auto& file : r->files) f.files.emplace_back(path_from_bytes(file.path, file.path_is_utf8));
        }
        return make_native_payload(std::move(f));
    }
    case EventType::Submit: {
        NativeFormData f;
        if (const auto* r = std::get_if<std::vector<std::pair<std::string, std::string>>>(&p))
            for (const auto& [name, value] : *r) f.values.push_back(ordane::FormEntry{name, value});
        return make_native_payload(std::move(f));
    }
    case EventType::Composition:
    // No record exists for these types, so callers must be ready for a null payload.
    case EventType::EditingCommand: return nullptr;
    case EventType::Focus:
    case EventType::Blur:
    case EventType::FocusIn:
    case EventType::FocusOut: return make_native_payload(NativeFocusData{});
    // Every type not listed above is treated as a pointer event. A new event type with data of its
    // own needs its own case, or it would arrive as a default pointer record.
    default: {
        const auto* r = std::get_if<quarn_dom::PointerEventData>(&p);
        return make_native_payload(NativePointerData{r ? *r : quarn_dom::PointerEventData{}});
    }
    }
}

// ---- converter ----------------------------------------------------------------------------------

std::unique_ptr<ordane::AnimationData> NativeEventConverter::convert_animation_data(const ordane::EventPayload&) const {
    not_implemented("convert_animation_data");
}
std::unique_ptr<ordane::CancelData> NativeEventConverter::convert_cancel_data(const ordane::EventPayload&) const {
    not_implemented("convert_cancel_data");
}
std::unique_ptr<ordane::ClipboardData> NativeEventConverter::convert_clipboard_data(const ordane::EventPayload&) const {
    not_implemented("convert_clipboard_data");
}
std::unique_ptr<ordane::CompositionData> NativeEventConverter::convert_composition_data(
    const ordane::EventPayload&) const {
    // Matches native_payload, which makes no payload for composition events.
    not_implemented("convert_composition_data");
}
std::unique_ptr<ordane::DragData> NativeEventConverter::convert_drag_data(const ordane::EventPayload&) const {
    not_implemented("convert_drag_data");
}
std::unique_ptr<ordane::FocusData> NativeEventConverter::convert_focus_data(const ordane::EventPayload&) const {
    // The payload is not looked at, so unlike the conversions that use expect this one cannot fail
    // on a wrong record.
    return std::make_unique<EmptyFocus>();
}
std::unique_ptr<ordane::FormData> NativeEventConverter::convert_form_data(const ordane::EventPayload& p) const {
    // expect ends the program if the payload holds anything but a form record; the adapter then
    // copies what it returns.
    return std::make_unique<FormFromForm>(expect<NativeFormData>(p));
}
std::unique_ptr<ordane::ImageData> NativeEventConverter::convert_image_data(const ordane::EventPayload&) const {
    not_implemented("convert_image_data");
}
std::unique_ptr<ordane::KeyboardData> NativeEventConverter::convert_keyboard_data(const ordane::EventPayload& p) const {
    return std::make_unique<KeyboardFromKeyboard>(expect<NativeKeyboardData>(p));
}
std::unique_ptr<ordane::MediaData> NativeEventConverter::convert_media_data(const ordane::EventPayload&) const {
    not_implemented("convert_media_data");
}
std::unique_ptr<ordane::MountedData> NativeEventConverter::convert_mounted_data(const ordane::EventPayload& p) const {
    // MountedElement is both the stored record and the typed data, so a plain copy is enough and
    // no adapter is needed.
    return std::make_unique<MountedElement>(expect<MountedElement>(p));
}
std::unique_ptr<ordane::MouseData> NativeEventConverter::convert_mouse_data(const ordane::EventPayload& p) const {
    // Works on the same payload as convert_pointer_data, so one native event can serve listeners
    // of both kinds.
    return std::make_unique<MouseFromPointer>(expect<NativePointerData>(p));
}
std::unique_ptr<ordane::PointerData> NativeEventConverter::convert_pointer_data(const ordane::EventPayload& p) const {
    return std::make_unique<PointerFromPointer>(expect<NativePointerData>(p));
}
std::unique_ptr<ordane::ResizeData> NativeEventConverter::convert_resize_data(const ordane::EventPayload&) const {
    not_implemented("convert_resize_data");
}
std::unique_ptr<ordane::ScrollData> NativeEventConverter::convert_scroll_data(const ordane::EventPayload& p) const {
    return std::make_unique<ScrollFromScroll>(expect<NativeScrollData>(p));
}
std::unique_ptr<ordane::SelectionData> NativeEventConverter::convert_selection_data(const ordane::EventPayload&) const {
    not_implemented("convert_selection_data");
}
std::unique_ptr<ordane::ToggleData> NativeEventConverter::convert_toggle_data(const ordane::EventPayload&) const {
    not_implemented("convert_toggle_data");
}
std::unique_ptr<ordane::TouchData> NativeEventConverter::convert_touch_data(const ordane::EventPayload&) const {
    not_implemented("convert_touch_data");
}
std::unique_ptr<ordane::TransitionData> NativeEventConverter::convert_transition_data(
    const ordane::EventPayload&) const {
    not_implemented("convert_transition_data");
}
std::unique_ptr<ordane::VisibleData> NativeEventConverter::convert_visible_data(const ordane::EventPayload&) const {
    not_implemented("convert_visible_data");
}
std::unique_ptr<ordane::WheelData> NativeEventConverter::convert_wheel_data(const ordane::EventPayload& p) const {
    // Wheel events have their own record, so a payload made for a click or a move is refused here.
    return std::make_unique<WheelFromWheel>(expect<NativeWheelData>(p));
}

}  // namespace ordane_native_dom

#pragma once
// The bridge's native event records and the converter that hands them to
// listeners as typed data.

#include <ordane/events.hpp>
#include <ordane_native_dom/mounted.hpp>
#include <quarn_dom/events.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace ordane_native_dom {

// Copies of the document's own records.
struct NativePointerData : quarn_dom::PointerEventData {};
struct NativeWheelData : quarn_dom::WheelEventData {};
struct NativeScrollData : quarn_dom::ScrollEventData {};

struct NativeKeyboardData {
    ordane::Key key = ordane::Key::named(0);
    std::optional<std::string> text;
    std::uint32_t modifiers = 0;
    bool repeat = false;
    bool composing = false;
    std::uint8_t key_state = 0;  // 0 down, 1 up
    std::uint8_t location = 0;   // 0 standard, 1 left, 2 right, 3 numpad
    std::uint8_t code = 0;
};

struct NativeFormData {
    std::string value;
    std::vector<ordane::FormEntry> values;
    std::vector<NativeFileData> files;
};

struct NativeFocusData {};

// A payload: one native record with the identity of its type.
class NativePayload : public ordane::EventPayload {
public:
    virtual std::type_index record_type() const = 0;
    virtual const void* record() const = 0;
    // The record when it is a T, else null.
    template <class T>
    const T* get() const {
        return record_type() == std::type_index(typeid(T)) ? static_cast<const T*>(record()) : nullptr;
    }
};

template <class T>
class NativeRecord final : public NativePayload {
public:
    explicit NativeRecord(T value) : value_(std::move(value)) {}
    std::type_index record_type() const override { return typeid(T); }
    const void* record() const override { return &value_; }

private:
    T value_;
};

template <class T>
std::shared_ptr<const NativePayload> make_native_payload(T record) {
    return std::make_shared<const NativeRecord<T>>(std::move(record));
}

// A named key of the document becomes the framework's named key of that name (an
// unknown name is "Unidentified"); a text key stays text.
ordane::Key convert_key(const quarn_dom::KeyEventData& key);

// The native record of a DOM event's data; none for the types that never reach
// components (composition, applekeybinding).
std::shared_ptr<const NativePayload> native_payload(const quarn_dom::DomEventData& data);

// Turns the bridge's payloads into the framework's typed data.
class NativeEventConverter final : public ordane::EventConverter {
public:
    std::unique_ptr<ordane::AnimationData> convert_animation_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::CancelData> convert_cancel_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::ClipboardData> convert_clipboard_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::CompositionData> convert_composition_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::DragData> convert_drag_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::FocusData> convert_focus_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::FormData> convert_form_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::ImageData> convert_image_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::KeyboardData> convert_keyboard_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::MediaData> convert_media_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::MountedData> convert_mounted_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::MouseData> convert_mouse_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::PointerData> convert_pointer_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::ResizeData> convert_resize_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::ScrollData> convert_scroll_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::SelectionData> convert_selection_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::ToggleData> convert_toggle_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::TouchData> convert_touch_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::TransitionData> convert_transition_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::VisibleData> convert_visible_data(const ordane::EventPayload& p) const override;
    std::unique_ptr<ordane::WheelData> convert_wheel_data(const ordane::EventPayload& p) const override;
};

}  // namespace ordane_native_dom

/*
 * Maps event names to kinds and turns a host's raw payload into typed event data.
 * `Event::data_any` looks the name up in a sorted table, takes the installed converter and lets
 * `convert` pick the conversion for the kind. The converter is process-wide state behind a mutex,
 * handed out as a shared pointer, so one in use outlives its replacement. It must be installed
 * before event data is asked for; a missing converter, an unlisted name or an absent payload ends
 * the program.
 */
#include "ordane/events.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace ordane {

namespace {

// Several names may share a kind: `dblclick` and `doubleclick` both give Mouse, and the kind
// decides which conversion runs.
struct NameKind {
    std::string_view name;
    EventKind kind;
};

// Sorted by name for a binary search.
constexpr auto EVENT_NAMES = std::to_array<NameKind>({
    {"abort", EventKind::Media},
    {"animationend", EventKind::Animation},
    {"animationiteration", EventKind::Animation},
    {"animationstart", EventKind::Animation},
    {"beforetoggle", EventKind::Toggle},
    {"blur", EventKind::Focus},
    {"cancel", EventKind::Cancel},
    {"canplay", EventKind::Media},
    {"canplaythrough", EventKind::Media},
    {"change", EventKind::Form},
    {"click", EventKind::Mouse},
    {"compositionend", EventKind::Composition},
    {"compositionstart", EventKind::Composition},
    {"compositionupdate", EventKind::Composition},
    {"contextmenu", EventKind::Mouse},
    {"copy", EventKind::Clipboard},
    {"cut", EventKind::Clipboard},
    {"dblclick", EventKind::Mouse},
    {"doubleclick", EventKind::Mouse},
    {"drag", EventKind::Drag},
    {"dragend", EventKind::Drag},
    {"dragenter", EventKind::Drag},
    {"dragexit", EventKind::Drag},
    {"dragleave", EventKind::Drag},
    {"dragover", EventKind::Drag},
    {"dragstart", EventKind::Drag},
    {"drop", EventKind::Drag},
    {"durationchange", EventKind::Media},
    {"emptied", EventKind::Media},
    {"encrypted", EventKind::Media},
    {"ended", EventKind::Media},
    {"error", EventKind::Image},
    {"focus", EventKind::Focus},
    {"focusin", EventKind::Focus},
    {"focusout", EventKind::Focus},
    {"gotpointercapture", EventKind::Pointer},
    {"input", EventKind::Form},
    {"invalid", EventKind::Form},
    {"keydown", EventKind::Keyboard},
    {"keypress", EventKind::Keyboard},
    {"keyup", EventKind::Keyboard},
    {"load", EventKind::Image},
    {"loadeddata", EventKind::Media},
    {"loadedmetadata", EventKind::Media},
    {"loadstart", EventKind::Media},
    {"lostpointercapture", EventKind::Pointer},
    {"mounted", EventKind::Mounted},
    {"mousedown", EventKind::Mouse},
    {"mouseenter", EventKind::Mouse},
    {"mouseleave", EventKind::Mouse},
    {"mousemove", EventKind::Mouse},
    {"mouseout", EventKind::Mouse},
    {"mouseover", EventKind::Mouse},
    {"mouseup", EventKind::Mouse},
    {"paste", EventKind::Clipboard},
    {"pause", EventKind::Media},
    {"play", EventKind::Media},
    {"playing", EventKind::Media},
    {"pointercancel", EventKind::Pointer},
    {"pointerdown", EventKind::Pointer},
    {"pointerenter", EventKind::Pointer},
    {"pointerleave", EventKind::Pointer},
    {"pointermove", EventKind::Pointer},
    {"pointerout", EventKind::Pointer},
    {"pointerover", EventKind::Pointer},
    {"pointerup", EventKind::Pointer},
    {"progress", EventKind::Media},
    {"ratechange", EventKind::Media},
    {"reset", EventKind::Form},
    {"resize", EventKind::Resize},
    {"scroll", EventKind::Scroll},
    {"scrollend", EventKind::Scroll},
    {"seeked", EventKind::Media},
    {"seeking", EventKind::Media},
    {"select", EventKind::Selection},
    {"selectionchange", EventKind::Selection},
    {"selectstart", EventKind::Selection},
    {"stalled", EventKind::Media},
    {"submit", EventKind::Form},
    {"suspend", EventKind::Media},
    {"timeupdate", EventKind::Media},
    {"toggle", EventKind::Toggle},
    {"touchcancel", EventKind::Touch},
    {"touchend", EventKind::Touch},
    {"touchmove", EventKind::Touch},
    {"touchstart", EventKind::Touch},
    {"transitionend", EventKind::Transition},
    {"visible", EventKind::Visible},
    {"volumechange", EventKind::Media},
    {"waiting", EventKind::Media},
    {"wheel", EventKind::Wheel},
});

// A name added out of order fails the build here instead of making `lower_bound` miss entries at
// run time.
static_assert(std::is_sorted(EVENT_NAMES.begin(), EVENT_NAMES.end(),
                             [](const NameKind& a, const NameKind& b) { return a.name < b.name; }));

// The converter slot: one object behind a lock.
struct ConverterSlot {
    std::mutex mu;
    std::shared_ptr<const EventConverter> converter;
};

// Built on first use, which the language makes thread-safe, so code running during static
// initialisation can reach it too.
ConverterSlot& converter_slot() {
    static ConverterSlot slot;
    return slot;
}

}  // namespace

// The match is exact and case-sensitive: `click` is found, `Click` and `onclick` are not.
std::optional<EventKind> event_kind(std::string_view name) {
    auto it = std::lower_bound(EVENT_NAMES.begin(), EVENT_NAMES.end(), name,
                               [](const NameKind& e, std::string_view n) { return e.name < n; });
    // `lower_bound` gives the first name not less than the one sought: `clicks` lands on
    // `compositionend` and is refused by the comparison, while `zoom` runs off the end.
    if (it == EVENT_NAMES.end() || it->name != name) return std::nullopt;
    return it->kind;
}

// Bit order follows the DOM `buttons` mask, where secondary comes before auxiliary: bits = 5 holds
// Primary and Auxiliary. Unknown has no bit, so it is never contained.
bool MouseButtonSet::contains(MouseButton button) const {
    switch (button) {
    case MouseButton::Primary: return (bits & 1) != 0;
    case MouseButton::Secondary: return (bits & 2) != 0;
    case MouseButton::Auxiliary: return (bits & 4) != 0;
    case MouseButton::Fourth: return (bits & 8) != 0;
    case MouseButton::Fifth: return (bits & 16) != 0;
    case MouseButton::Unknown: return false;
    }
    return false;
}

// There is no default case, so a compiler that checks switches can point out a kind added without
// a conversion.
std::unique_ptr<EventData> EventConverter::convert(EventKind kind, const EventPayload& p) const {
    switch (kind) {
    case EventKind::Animation: return convert_animation_data(p);
    case EventKind::Cancel: return convert_cancel_data(p);
    case EventKind::Clipboard: return convert_clipboard_data(p);
    case EventKind::Composition: return convert_composition_data(p);
    case EventKind::Drag: return convert_drag_data(p);
    case EventKind::Focus: return convert_focus_data(p);
    case EventKind::Form: return convert_form_data(p);
    case EventKind::Image: return convert_image_data(p);
    case EventKind::Keyboard: return convert_keyboard_data(p);
    case EventKind::Media: return convert_media_data(p);
    case EventKind::Mounted: return convert_mounted_data(p);
    case EventKind::Mouse: return convert_mouse_data(p);
    case EventKind::Pointer: return convert_pointer_data(p);
    case EventKind::Resize: return convert_resize_data(p);
    case EventKind::Scroll: return convert_scroll_data(p);
    case EventKind::Selection: return convert_selection_data(p);
    case EventKind::Toggle: return convert_toggle_data(p);
    case EventKind::Touch: return convert_touch_data(p);
    case EventKind::Transition: return convert_transition_data(p);
    case EventKind::Visible: return convert_visible_data(p);
    case EventKind::Wheel: return convert_wheel_data(p);
    }
    // Reached only by a value outside the kinds above, such as one from a bad cast.
    fatal("unknown event kind");
}

// Passing null leaves no converter, and `data_any` for a known name is then fatal until another is
// installed.
void set_event_converter(std::unique_ptr<EventConverter> converter) {
    std::shared_ptr<const EventConverter> incoming(std::move(converter));
    ConverterSlot& slot = converter_slot();
    std::unique_lock lock(slot.mu);
    // Only pointers trade places under the lock. A converter's destructor may run any code, and a
    // call from it to `event_converter` would deadlock on this mutex if the lock were still held.
    std::swap(slot.converter, incoming);
    lock.unlock();
    // `incoming` now holds the converter installed before; it goes here, outside the lock.
}

std::shared_ptr<const EventConverter> event_converter() {
    ConverterSlot& slot = converter_slot();
    std::lock_guard lock(slot.mu);
    // The copy is made under the lock, so it can't race with the swap in `set_event_converter`.
    return slot.converter;
}

std::unique_ptr<EventData> Event::data_any() const {
    std::optional<EventKind> kind = event_kind(name_);
    if (!kind) fatal("no event data conversion for this event name");
    // This local pointer keeps the converter alive through `convert`, even if another thread
    // installs a new one meanwhile.
    std::shared_ptr<const EventConverter> converter = event_converter();
    if (!converter) fatal("no event converter installed");
    if (!record_.payload) fatal("event without payload");
    return converter->convert(*kind, *record_.payload);
}

}  // namespace ordane

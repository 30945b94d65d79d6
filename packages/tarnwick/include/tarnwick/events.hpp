#pragma once
// The window layer's event handler: run_window owns one object of this interface and
// calls it on the UI thread, from its loop and from the window procedure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <tarnwick/keycode.hpp>

namespace tarnwick {

// An input-method event.
struct ImeEvent {
    enum class Kind : std::uint8_t { Enabled, Disabled, Preedit, Commit };

    Kind kind = Kind::Enabled;
    std::string text;  // composition text (Preedit) or committed text (Commit)
    std::optional<std::pair<std::size_t, std::size_t>> cursor;  // Preedit only

    static ImeEvent enabled() { return {Kind::Enabled, {}, {}}; }
    static ImeEvent disabled() { return {Kind::Disabled, {}, {}}; }
    static ImeEvent preedit(std::string text,
                            std::optional<std::pair<std::size_t, std::size_t>> cursor) {
        return {Kind::Preedit, std::move(text), cursor};
    }
    static ImeEvent commit(std::string text) { return {Kind::Commit, std::move(text), {}}; }

    friend bool operator==(const ImeEvent&, const ImeEvent&) = default;
};

// Operations in slot order. Positions and sizes are in device pixels (times the
// window's mouse scale); the wheel reports 120 per notch.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;

    virtual void update() = 0;                                                       // 0
    virtual void draw() = 0;                                                         // 1
    virtual void resize_event(float /*width*/, float /*height*/) {}                  // 2
    virtual void mouse_motion_event(float /*x*/, float /*y*/) {}                     // 3
    virtual void mouse_wheel_event(float /*dx*/, float /*dy*/) {}                    // 4
    virtual void mouse_button_down_event(MouseButton, float /*x*/, float /*y*/) {}   // 5
    virtual void mouse_button_up_event(MouseButton, float /*x*/, float /*y*/) {}     // 6
    virtual void char_event(std::uint32_t /*character*/, KeyMods, bool /*repeat*/) {}  // 7
    virtual void ime_event(const ImeEvent&) {}                                       // 8
    virtual void key_down_event(KeyCode, KeyMods, bool /*repeat*/) {}                // 9
    virtual void key_up_event(KeyCode, KeyMods) {}                                   // 10
    virtual void touch_event(TouchPhase, std::uint64_t /*id*/, float /*x*/, float /*y*/) {}  // 11
    virtual void raw_mouse_motion(float /*dx*/, float /*dy*/) {}                     // 12
    virtual void window_minimized_event() {}                                         // 13
    virtual void window_restored_event() {}                                          // 14
    virtual void quit_requested_event() {}                                           // 15
    virtual void files_dropped_event() {}                                            // 16
};

}  // namespace tarnwick

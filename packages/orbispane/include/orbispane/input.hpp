#pragma once
// Window input as the framework keeps it: per-frame input tables read through small
// accessors, and one queue of InputEvents per subscriber. Every input operation of the
// frame stage appends its event to every subscriber's queue; a subscriber replays its
// queue into a handler of its own once per frame (repeat_all_input).
//
// All functions must run on the framework's UI thread (a call from another thread is fatal).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tarnwick/events.hpp>
#include <tarnwick/keycode.hpp>

namespace orbispane {

using tarnwick::KeyCode;
using tarnwick::KeyMods;
using tarnwick::MouseButton;

// One queued window input. Positions are physical window pixels.
struct InputEvent {
    struct MouseMotion { float x = 0, y = 0; };
    struct MouseWheel { float x = 0, y = 0; };
    struct MouseButtonDown { MouseButton button{}; float x = 0, y = 0; };
    struct MouseButtonUp { MouseButton button{}; float x = 0, y = 0; };
    struct Char { std::uint32_t character = 0; KeyMods modifiers{}; bool repeat = false; };
    struct KeyDown { KeyCode keycode{}; KeyMods modifiers{}; bool repeat = false; };
    struct KeyUp { KeyCode keycode{}; KeyMods modifiers{}; };
    struct Ime { tarnwick::ImeEvent event; };
    struct WindowMinimized {};
    struct WindowRestored {};
    struct Touch { tarnwick::TouchPhase phase{}; std::uint64_t id = 0; float x = 0, y = 0; };

    using Kind = std::variant<MouseMotion, MouseWheel, MouseButtonDown, MouseButtonUp, Char,
                              KeyDown, KeyUp, Ime, WindowMinimized, WindowRestored, Touch>;
    Kind kind;
};

// The framework's touch phases.
enum class TouchPhase : std::uint8_t { Started, Stationary, Moved, Ended, Cancelled };

struct Touch {
    std::uint64_t id = 0;
    float x = 0, y = 0;
    TouchPhase phase = TouchPhase::Started;
};

// Appends an empty queue and returns its index. Earlier input is not in it.
std::size_t register_input_subscriber();

// Moves the queue of a subscriber out, leaving it empty; an index never returned by
// register_input_subscriber is fatal. Input that arrives while the taken events are
// being handled lands in the (new) queue and is handed out next time.
std::vector<InputEvent> take_input_events(std::size_t subscriber);

// Passes one event to the matching handler method:
//   mouse_motion(x, y), mouse_wheel(x, y), mouse_button_down(button, x, y),
//   mouse_button_up(button, x, y), char_event(character, modifiers),
//   key_down(keycode, modifiers, repeat), key_up(keycode, modifiers).
// Input-method, window-state and touch events go to nobody.
template <class Handler>
void dispatch_input_event(const InputEvent& event, Handler& handler) {
    std::visit(
        [&handler](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InputEvent::MouseMotion>) {
                handler.mouse_motion(e.x, e.y);
            } else if constexpr (std::is_same_v<E, InputEvent::MouseWheel>) {
                handler.mouse_wheel(e.x, e.y);
            } else if constexpr (std::is_same_v<E, InputEvent::MouseButtonDown>) {
                handler.mouse_button_down(e.button, e.x, e.y);
            } else if constexpr (std::is_same_v<E, InputEvent::MouseButtonUp>) {
                handler.mouse_button_up(e.button, e.x, e.y);
            } else if constexpr (std::is_same_v<E, InputEvent::Char>) {
                handler.char_event(e.character, e.modifiers);
            } else if constexpr (std::is_same_v<E, InputEvent::KeyDown>) {
                handler.key_down(e.keycode, e.modifiers, e.repeat);
            } else if constexpr (std::is_same_v<E, InputEvent::KeyUp>) {
                handler.key_up(e.keycode, e.modifiers);
            }
        },
        event.kind);
}

// Hands every queued event of a subscriber, in arrival order, to the handler; the queue is
// taken out before the first event is handled.
template <class Handler>
void repeat_all_input(Handler& handler, std::size_t subscriber) {
    std::vector<InputEvent> events = take_input_events(subscriber);
    for (const InputEvent& event : events) dispatch_input_event(event, handler);
}

// Accessors of the input tables.
bool is_key_down(KeyCode key);
bool is_key_pressed(KeyCode key);
bool is_mouse_button_pressed(MouseButton button);
bool is_mouse_button_released(MouseButton button);
std::pair<float, float> mouse_position();        // logical pixels
std::pair<float, float> mouse_position_local();  // -1..1 across the window
std::pair<float, float> mouse_wheel_delta();
// Removes and returns the newest typed character.
std::optional<std::uint32_t> get_char_pressed();

}  // namespace orbispane

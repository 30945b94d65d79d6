/*
 * Turns window events into input state that can be polled and into event queues for subscribers.
 * The handlers update sets and positions in the context, append a copy of the event to each
 * subscriber's queue and, where the update trigger asks for it, schedule an update. Down sets last
 * until release, while pressed and released sets and the wheel delta last until reset_frame_input.
 * The functions at the end read this state or drain a queue.
 */
#include <orbispane/input.hpp>

#include <algorithm>

#include "context.hpp"
#include "fatal.hpp"
#include "input_ops.hpp"

namespace orbispane {

namespace detail {

namespace {

// Each subscriber has its own copy, so one that drains its queue takes nothing from the others.
// With no subscribers the event is not stored.
void queue(Context& ctx, const InputEvent& event) {
    for (auto& subscriber : ctx.input_events) subscriber.push_back(event);
}

// The member pointer picks which flag of the trigger to test, so one helper serves the different
// event kinds.
void trigger(Context& ctx, bool UpdateTrigger::*field) {
    if (ctx.update_on.*field) ctx.host->schedule_update();
}

}  // namespace

void mouse_motion_event(Context& ctx, float x, float y) {
    // While the cursor is grabbed the position comes from raw_mouse_motion instead, so a movement
    // is not counted twice. The update trigger below fires in both cases.
    if (!ctx.cursor_grabbed) {
        ctx.pointer_position = Vec2{x, y};
        queue(ctx, InputEvent{InputEvent::MouseMotion{x, y}});
    }
    trigger(ctx, &UpdateTrigger::mouse_motion);
}

void raw_mouse_motion(Context& ctx, float dx, float dy) {
    if (!ctx.cursor_grabbed) return;
    // Deltas are summed without clamping, so a grabbed pointer's position may leave the window's
    // bounds.
    ctx.pointer_position.x += dx;
    ctx.pointer_position.y += dy;
    queue(ctx, InputEvent{InputEvent::MouseMotion{ctx.pointer_position.x, ctx.pointer_position.y}});
}

void mouse_wheel_event(Context& ctx, float x, float y) {
    // Replaces the previous delta: two wheel events in one frame leave only the last one here,
    // though subscribers receive both.
    ctx.wheel_delta = Vec2{x, y};
    queue(ctx, InputEvent{InputEvent::MouseWheel{x, y}});
    trigger(ctx, &UpdateTrigger::mouse_wheel);
}

void mouse_button_down_event(Context& ctx, MouseButton button, float x, float y) {
    ctx.mouse_down.insert(button);
    // Kept apart from mouse_down so that a press and release within one frame is still seen as
    // pressed.
    ctx.mouse_pressed.insert(button);
    queue(ctx, InputEvent{InputEvent::MouseButtonDown{button, x, y}});
    if (!ctx.cursor_grabbed) ctx.pointer_position = Vec2{x, y};
    trigger(ctx, &UpdateTrigger::mouse_down);
}

void mouse_button_up_event(Context& ctx, MouseButton button, float x, float y) {
    ctx.mouse_down.erase(button);
    ctx.mouse_released.insert(button);
    queue(ctx, InputEvent{InputEvent::MouseButtonUp{button, x, y}});
    if (!ctx.cursor_grabbed) ctx.pointer_position = Vec2{x, y};
    trigger(ctx, &UpdateTrigger::mouse_up);
}

void char_event(Context& ctx, std::uint32_t character, KeyMods mods, bool repeat) {
    ctx.chars_pressed.push_back(character);
    queue(ctx, InputEvent{InputEvent::Char{character, mods, repeat}});
}

void key_down_event(Context& ctx, KeyCode key, KeyMods mods, bool repeat) {
    ctx.keys_down.insert(key);
    // Key repeats reach subscribers but do not count as new presses.
    if (!repeat) ctx.keys_pressed.insert(key);
    queue(ctx, InputEvent{InputEvent::KeyDown{key, mods, repeat}});
    // A key list takes precedence over the general key_down flag: with only one key listed, other
    // keys schedule nothing even if the flag is set.
    if (ctx.update_on.specific_key) {
        const auto& keys = *ctx.update_on.specific_key;
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) ctx.host->schedule_update();
    } else {
        trigger(ctx, &UpdateTrigger::key_down);
    }
}

void key_up_event(Context& ctx, KeyCode key, KeyMods mods) {
    ctx.keys_down.erase(key);
    ctx.keys_released.insert(key);
    queue(ctx, InputEvent{InputEvent::KeyUp{key, mods}});
}

void ime_event(Context& ctx, const tarnwick::ImeEvent& event) {
    queue(ctx, InputEvent{InputEvent::Ime{event}});
}

void touch_event(Context& ctx, tarnwick::TouchPhase phase, std::uint64_t id, float x, float y) {
    TouchPhase mapped = TouchPhase::Started;
    switch (phase) {
        case tarnwick::TouchPhase::Started: mapped = TouchPhase::Started; break;
        case tarnwick::TouchPhase::Moved: mapped = TouchPhase::Moved; break;
        case tarnwick::TouchPhase::Ended: mapped = TouchPhase::Ended; break;
        case tarnwick::TouchPhase::Cancelled: mapped = TouchPhase::Cancelled; break;
    }
    // An ended or cancelled touch is not erased here; its entry stays with that phase.
    ctx.touches[id] = Touch{id, x, y, mapped};
    // The simulated mouse handlers queue their own events and test the mouse triggers, so the
    // touch trigger applies only when simulation is off. Subscribers see the mouse event before
    // the touch event.
    if (ctx.simulate_mouse_with_touch) {
        switch (phase) {
            case tarnwick::TouchPhase::Started: mouse_button_down_event(ctx, MouseButton::Left, x, y); break;
            case tarnwick::TouchPhase::Moved: mouse_motion_event(ctx, x, y); break;
            case tarnwick::TouchPhase::Ended: mouse_button_up_event(ctx, MouseButton::Left, x, y); break;
            case tarnwick::TouchPhase::Cancelled: break;
        }
    } else {
        trigger(ctx, &UpdateTrigger::touch);
    }
    queue(ctx, InputEvent{InputEvent::Touch{phase, id, x, y}});
}

void window_minimized_event(Context& ctx) {
    // Held keys and buttons become released before the down sets are emptied, so polling code sees
    // the release. No KeyUp or MouseButtonUp events are queued for them.
    for (KeyCode key : ctx.keys_down) ctx.keys_released.insert(key);
    ctx.keys_down.clear();
    for (MouseButton button : ctx.mouse_down) ctx.mouse_released.insert(button);
    ctx.mouse_down.clear();
    ctx.keys_pressed.clear();
    ctx.mouse_pressed.clear();
    ctx.chars_pressed.clear();
    ctx.touches.clear();
    ctx.wheel_delta = Vec2{};
    queue(ctx, InputEvent{InputEvent::WindowMinimized{}});
}

void window_restored_event(Context& ctx) {
    queue(ctx, InputEvent{InputEvent::WindowRestored{}});
}

// Clears only what belongs to a single frame; the down sets stay, since a held key is still down
// in the next frame.
void reset_frame_input(Context& ctx) {
    ctx.wheel_delta = Vec2{};
    ctx.keys_pressed.clear();
    ctx.keys_released.clear();
    ctx.mouse_pressed.clear();
    ctx.mouse_released.clear();
}

}  // namespace detail

std::size_t register_input_subscriber() {
    auto& ctx = detail::get_context();
    ctx.input_events.emplace_back();
    // The index is the subscriber's identity for take_input_events. Its queue starts empty, so
    // earlier events are not delivered.
    return ctx.input_events.size() - 1;
}

std::vector<InputEvent> take_input_events(std::size_t subscriber) {
    auto& ctx = detail::get_context();
    if (subscriber >= ctx.input_events.size()) {
        detail::fatal("index out of bounds: input subscriber " + std::to_string(subscriber));
    }
    std::vector<InputEvent> events;
    // Swapping hands over the whole queue without copying and leaves it empty for later events.
    events.swap(ctx.input_events[subscriber]);
    return events;
}

bool is_key_down(KeyCode key) {
    return detail::get_context().keys_down.count(key) != 0;
}

bool is_key_pressed(KeyCode key) {
    return detail::get_context().keys_pressed.count(key) != 0;
}

bool is_mouse_button_pressed(MouseButton button) {
    return detail::get_context().mouse_pressed.count(button) != 0;
}

bool is_mouse_button_released(MouseButton button) {
    return detail::get_context().mouse_released.count(button) != 0;
}

std::pair<float, float> mouse_position() {
    auto& ctx = detail::get_context();
    const float scale = ctx.host->dpi_scale();
    // The stored position is in window layer units; dividing by the DPI scale turns 300 at scale 2
    // into 150.
    return {ctx.pointer_position.x / scale, ctx.pointer_position.y / scale};
}

std::pair<float, float> mouse_position_local() {
    const auto [x, y] = mouse_position();
    // Maps the screen to -1 to 1 on both axes: x = 600 on a screen 800 wide gives 0.5, and y = 0
    // gives -1.
    return {x / screen_width() * 2.0f - 1.0f, y / screen_height() * 2.0f - 1.0f};
}

std::pair<float, float> mouse_wheel_delta() {
    auto& ctx = detail::get_context();
    return {ctx.wheel_delta.x, ctx.wheel_delta.y};
}

std::optional<std::uint32_t> get_char_pressed() {
    auto& ctx = detail::get_context();
    if (ctx.chars_pressed.empty()) return std::nullopt;
    // Taken from the back, so the newest character comes first: after "ab" the calls return b,
    // then a, then nothing.
    const std::uint32_t c = ctx.chars_pressed.back();
    ctx.chars_pressed.pop_back();
    return c;
}

}  // namespace orbispane

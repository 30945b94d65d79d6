#pragma once
// The frame stage's input operations: update the input tables, queue the event for every
// subscriber and ask a blocking loop for an update where the trigger says so.

#include <cstdint>

#include "context.hpp"

namespace orbispane::detail {

void mouse_motion_event(Context& ctx, float x, float y);
void raw_mouse_motion(Context& ctx, float dx, float dy);
void mouse_wheel_event(Context& ctx, float x, float y);
void mouse_button_down_event(Context& ctx, MouseButton button, float x, float y);
void mouse_button_up_event(Context& ctx, MouseButton button, float x, float y);
void char_event(Context& ctx, std::uint32_t character, KeyMods mods, bool repeat);
void key_down_event(Context& ctx, KeyCode key, KeyMods mods, bool repeat);
void key_up_event(Context& ctx, KeyCode key, KeyMods mods);
void ime_event(Context& ctx, const tarnwick::ImeEvent& event);
void touch_event(Context& ctx, tarnwick::TouchPhase phase, std::uint64_t id, float x, float y);
void window_minimized_event(Context& ctx);
void window_restored_event(Context& ctx);
// Steps 7 and 10 of the end of a frame.
void reset_frame_input(Context& ctx);

}  // namespace orbispane::detail

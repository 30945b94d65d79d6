#pragma once
// Physical keys to key codes, for both systems.

#include <cstdint>

#include <tarnwick/keycode.hpp>

namespace tarnwick {

// A 9-bit Windows scan code (the extended-key flag as bit 8); Unknown when not in the table.
KeyCode scancode_to_keycode(std::uint32_t scancode);

// A Linux evdev key code (the X key code minus 8), mapped so that the same physical key
// gives the same KeyCode as on Windows.
KeyCode evdev_to_keycode(std::uint32_t evdev);

}  // namespace tarnwick

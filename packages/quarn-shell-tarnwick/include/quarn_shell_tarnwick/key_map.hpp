#pragma once
// Window key presses and releases as DOM key records: a key value, a code value, a
// location and the modifier flags. The key value is the key's place on a US layout;
// typed text reaches the document separately, as input-method commits.

#include <tarnwick/keycode.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn_shell_tarnwick {

// DOM modifier flags.
inline constexpr std::uint32_t MOD_ALT = 0x01;
inline constexpr std::uint32_t MOD_CTRL = 0x08;
inline constexpr std::uint32_t MOD_META = 0x40;
inline constexpr std::uint32_t MOD_SHIFT = 0x200;

enum class KeyLocation : std::uint8_t { Standard = 0, Left = 1, Right = 2, Numpad = 3 };
enum class KeyState : std::uint8_t { Down, Up };

struct KeyRecord {
    std::string key;   // a named key value ("Enter", "Unidentified") or the typed character
    std::string code;  // a code value ("KeyA", "NumpadEnter")
    KeyLocation location = KeyLocation::Standard;
    std::uint32_t modifiers = 0;
    bool repeat = false;
    bool composing = false;
    KeyState state = KeyState::Down;
};

// The DOM modifier flags of the window's modifier state.
std::uint32_t ui_modifiers(const tarnwick::KeyMods& mods);

// The one-byte number of a code value: its place in the UI Events code-value tables
// (writing-system keys, functional keys, control pad, arrow pad, numpad, function
// section), counted from 1; 0 for "Unidentified" and for values outside the tables.
std::uint8_t code_number(std::string_view code);

KeyRecord map_key_event(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, KeyState state, bool repeat);

}  // namespace quarn_shell_tarnwick

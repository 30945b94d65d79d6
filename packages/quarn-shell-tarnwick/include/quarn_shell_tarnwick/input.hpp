#pragma once
// The view's input rules that need no document: which typed text reaches it, pointer
// positions in CSS pixels, button masks and the caret blink.

#include <tarnwick/keycode.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quarn_shell_tarnwick {

// Whether typed text is committed to the document: not when empty, not when any
// character is a control character (below 32, or 127 to 159), not when logo is held
// and not when ctrl is held without alt. Ctrl and alt together are AltGr on Windows,
// which types characters such as "@", "€" and "{", so that text is kept. Text that is
// not valid UTF-8 is dropped.
bool accept_text(std::string_view utf8, const tarnwick::KeyMods& mods);

// A character as UTF-8 (one to four bytes); nothing for a value that is no character.
std::string encode_utf8(char32_t c);

// A window position (device pixels) in CSS pixels for a DPI scale; a scale that is not
// above 0 leaves the position as it is.
std::pair<float, float> css_position(float x, float y, float dpi_scale);

// Held-buttons bit and event button number of a window button.
std::uint8_t button_bit(tarnwick::MouseButton button);
std::int16_t button_number(tarnwick::MouseButton button);

// The caret blinks 530 ms on, 530 ms off from the last input.
inline constexpr std::chrono::milliseconds CARET_BLINK{530};
bool caret_visible(std::chrono::nanoseconds since_input);

}  // namespace quarn_shell_tarnwick

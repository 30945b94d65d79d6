// The key table: printable keys, named keys, keys without a value, locations and the
// modifier mask.

#include <quarn_shell_tarnwick/key_map.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string_view>

namespace {

using namespace quarn_shell_tarnwick;
using tarnwick::KeyCode;
using tarnwick::KeyMods;

// Checks how map_key_event turns a window key, modifier state, up or down state and repeat flag
// into a key record, and how code_number turns the record's code string into a number. The tests
// look at one part of the record at a time: key, code and location first, then the modifier mask,
// then state and repeat. The last test joins the two functions by feeding the codes that the map
// produces into code_number, so a code added to the map also needs a number of its own.
TEST(KeyMap, Table) {
    struct Case {
        KeyCode key;
        const char* want_key;
        const char* want_code;
        KeyLocation location;
    };
    // Short names keep the table's rows readable; only keypad rows use N.
    const auto S = KeyLocation::Standard, N = KeyLocation::Numpad;
    const Case cases[] = {
        {KeyCode::A, "a", "KeyA", S},
        {KeyCode::Z, "z", "KeyZ", S},
        {KeyCode::Key1, "1", "Digit1", S},
        {KeyCode::Key0, "0", "Digit0", S},
        {KeyCode::Space, " ", "Space", S},
        {KeyCode::Apostrophe, "'", "Quote", S},
        {KeyCode::Comma, ",", "Comma", S},
        {KeyCode::Minus, "-", "Minus", S},
        {KeyCode::Period, ".", "Period", S},
        {KeyCode::Slash, "/", "Slash", S},
        {KeyCode::Semicolon, ";", "Semicolon", S},
        {KeyCode::Equal, "=", "Equal", S},
        {KeyCode::LeftBracket, "[", "BracketLeft", S},
        {KeyCode::Backslash, "\\", "Backslash", S},
        {KeyCode::RightBracket, "]", "BracketRight", S},
        {KeyCode::GraveAccent, "`", "Backquote", S},
        {KeyCode::Backspace, "Backspace", "Backspace", S},
        {KeyCode::Tab, "Tab", "Tab", S},
        {KeyCode::Enter, "Enter", "Enter", S},
        {KeyCode::Escape, "Escape", "Escape", S},
        {KeyCode::Home, "Home", "Home", S},
        {KeyCode::Left, "ArrowLeft", "ArrowLeft", S},
        {KeyCode::Up, "ArrowUp", "ArrowUp", S},
        {KeyCode::Right, "ArrowRight", "ArrowRight", S},
        {KeyCode::Down, "ArrowDown", "ArrowDown", S},
        {KeyCode::PageUp, "PageUp", "PageUp", S},
        {KeyCode::PageDown, "PageDown", "PageDown", S},
        {KeyCode::End, "End", "End", S},
        {KeyCode::Insert, "Insert", "Insert", S},
        {KeyCode::Delete, "Delete", "Delete", S},
        {KeyCode::CapsLock, "CapsLock", "CapsLock", S},
        {KeyCode::F1, "F1", "F1", S},
        {KeyCode::F12, "F12", "F12", S},
        // Both sides of every modifier give the left code and a standard location.
        {KeyCode::LeftShift, "Shift", "ShiftLeft", S},
        {KeyCode::RightShift, "Shift", "ShiftLeft", S},
        {KeyCode::LeftControl, "Control", "ControlLeft", S},
        {KeyCode::RightControl, "Control", "ControlLeft", S},
        {KeyCode::LeftAlt, "Alt", "AltLeft", S},
        {KeyCode::RightAlt, "Alt", "AltLeft", S},
        {KeyCode::LeftSuper, "Meta", "MetaLeft", S},
        {KeyCode::RightSuper, "Meta", "MetaLeft", S},
        // The keypad: Enter has a value, the rest none, all on the numpad.
        {KeyCode::KpEnter, "Enter", "NumpadEnter", N},
        {KeyCode::Kp5, "Unidentified", "Unidentified", N},
        {KeyCode::Kp0, "Unidentified", "Unidentified", N},
        {KeyCode::KpMultiply, "Unidentified", "Unidentified", N},
        {KeyCode::KpAdd, "Unidentified", "Unidentified", N},
        {KeyCode::KpSubtract, "Unidentified", "Unidentified", N},
        {KeyCode::KpDecimal, "Unidentified", "Unidentified", N},
        {KeyCode::KpDivide, "Unidentified", "Unidentified", N},
        // Keys without a value.
        {KeyCode::F13, "Unidentified", "Unidentified", S},
        {KeyCode::F24, "Unidentified", "Unidentified", S},
        {KeyCode::PrintScreen, "Unidentified", "Unidentified", S},
        {KeyCode::Pause, "Unidentified", "Unidentified", S},
        {KeyCode::ScrollLock, "Unidentified", "Unidentified", S},
        {KeyCode::Menu, "Unidentified", "Unidentified", S},
        {KeyCode::NumLock, "Unidentified", "Unidentified", S},
        {KeyCode::World1, "Unidentified", "Unidentified", S},
        {KeyCode::Unknown, "Unidentified", "Unidentified", S},
    };
    // Each key is sent as a plain press with no modifiers and no repeat, so the outcome depends on
    // the key alone. The hex value in the message identifies the failing row.
    for (const Case& c : cases) {
        const KeyRecord r = map_key_event(c.key, {}, KeyState::Down, false);
        EXPECT_EQ(r.key, c.want_key) << std::hex << static_cast<int>(c.key);
        EXPECT_EQ(r.code, c.want_code) << std::hex << static_cast<int>(c.key);
        EXPECT_EQ(r.location, c.location) << std::hex << static_cast<int>(c.key);
    }
    // F13 to F24 are all without a value.
    for (int k = static_cast<int>(KeyCode::F13); k <= static_cast<int>(KeyCode::F24); ++k) {
        // Walking the range relies on F13 to F24 having consecutive values in KeyCode. The table
        // above names only its two ends.
        EXPECT_EQ(map_key_event(static_cast<KeyCode>(k), {}, KeyState::Down, false).code, "Unidentified") << k;
    }
}

TEST(KeyMap, ModifiersComeFromTheModifierStateAlone) {
    struct Case {
        KeyMods mods;
        std::uint32_t want;
    };
    // The fields are shift, ctrl, alt and logo. Each sets one bit of its own, and together they
    // add up: 0x200 + 0x40 + 0x08 + 0x01 = 0x249.
    const Case cases[] = {
        {{}, 0},
        {{true, false, false, false}, 0x200},
        {{false, true, false, false}, 0x08},
        {{false, false, true, false}, 0x01},
        {{false, false, false, true}, 0x40},
        {{true, true, true, true}, 0x249},
    };
    for (const Case& c : cases) EXPECT_EQ(map_key_event(KeyCode::A, c.mods, KeyState::Down, false).modifiers, c.want);
    // Shift changes neither the letter nor the digit.
    const KeyMods shift{true, false, false, false};
    // The key stays "a" and not "A" with shift held, so the record does not tell which character
    // was typed.
    EXPECT_EQ(map_key_event(KeyCode::A, shift, KeyState::Down, false).key, "a");
    EXPECT_EQ(map_key_event(KeyCode::Key1, shift, KeyState::Down, false).key, "1");
    // A modifier key itself does not add its own flag.
    EXPECT_EQ(map_key_event(KeyCode::LeftShift, {}, KeyState::Down, false).modifiers, 0u);
}

TEST(KeyMap, StateRepeatAndComposing) {
    // State and repeat come straight from the arguments, and composing stays false for a plain key
    // press.
    const KeyRecord down = map_key_event(KeyCode::A, {}, KeyState::Down, true);
    EXPECT_EQ(down.state, KeyState::Down);
    EXPECT_TRUE(down.repeat);
    EXPECT_FALSE(down.composing);
    const KeyRecord up = map_key_event(KeyCode::A, {}, KeyState::Up, false);
    EXPECT_EQ(up.state, KeyState::Up);
    EXPECT_FALSE(up.repeat);
}

}  // namespace

TEST(KeyMap, CodeNumbersFollowTheCodeValueTables) {
    // The lookup is exact and case-sensitive: "keya" gives 0 just like the empty string and
    // "Unidentified", so 0 means no number. The numbers reach further than the key map, since F24
    // and Pause have one here although map_key_event reports those keys as "Unidentified".
    const std::pair<std::string_view, int> table[] = {
        {"Backquote", 1}, {"Digit0", 6}, {"KeyA", 20}, {"KeyZ", 45}, {"Slash", 50}, {"AltLeft", 51},
        {"Enter", 58},    {"Tab", 64},   {"Delete", 73}, {"ArrowUp", 83}, {"NumpadEnter", 102},
        {"Escape", 115},  {"F1", 116},   {"F24", 139},  {"Pause", 144},  {"Unidentified", 0}, {"", 0},
        {"keya", 0},
    };
    for (const auto& [code, number] : table) EXPECT_EQ(code_number(code), number) << code;
    // Every code the key map gives has a number, and different codes different numbers.
    std::map<int, std::string> seen;
    // Sweeps every 16-bit value, including those that name no key, so a newly mapped key in this
    // range is covered without being listed here.
    for (int k = 0; k <= 0xFFFF; ++k) {
        const KeyRecord r = map_key_event(static_cast<tarnwick::KeyCode>(k), {}, KeyState::Down, false);
        // Keys without a value share this code, whose number is 0, and would fail the check below.
        if (r.code == "Unidentified") continue;
        const int n = code_number(r.code);
        EXPECT_NE(n, 0) << r.code;
        // emplace keeps the first code stored under a number and returns that entry when the
        // number comes up again.
        const auto [it, fresh] = seen.emplace(n, r.code);
        if (!fresh) {
            // Meeting a number twice is fine when the code is the same: left and right shift both
            // give "ShiftLeft". Two different codes sharing a number fail here.
            EXPECT_EQ(it->second, r.code);
        }
    }
}

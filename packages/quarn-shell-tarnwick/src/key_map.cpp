// The fixed key table.

#include <quarn_shell_tarnwick/key_map.hpp>

#include <iterator>
#include <string_view>

namespace quarn_shell_tarnwick {

namespace {

// Translates a window key and its modifiers into a record with a web-style key value, code string,
// location and modifier bits. map_key_event tries digits, then letters, then punctuation, and
// leaves the rest to the named keys, where an unknown key becomes Unidentified. code_number turns
// a code string into a small number by its place in a fixed table. A code string therefore has to
// be spelled as in that table, or its number is 0.
struct Named {
    std::string_view key, code;
};

// Keys whose value is a name rather than a character.
Named named_key(std::uint16_t k) {
    switch (k) {
        case 0xFF08: return {"Backspace", "Backspace"};
        case 0xFF09: return {"Tab", "Tab"};
        case 0xFF0D: return {"Enter", "Enter"};
        case 0xFF1B: return {"Escape", "Escape"};
        case 0xFF50: return {"Home", "Home"};
        case 0xFF51: return {"ArrowLeft", "ArrowLeft"};
        case 0xFF52: return {"ArrowUp", "ArrowUp"};
        case 0xFF53: return {"ArrowRight", "ArrowRight"};
        case 0xFF54: return {"ArrowDown", "ArrowDown"};
        case 0xFF55: return {"PageUp", "PageUp"};
        case 0xFF56: return {"PageDown", "PageDown"};
        case 0xFF57: return {"End", "End"};
        case 0xFF63: return {"Insert", "Insert"};
        // Same key value as the main Enter; the code and the location tell the two apart.
        case 0xFF8D: return {"Enter", "NumpadEnter"};
        // Both numbers of a modifier pair give the left-hand code, here and in the pairs below.
        case 0xFFE1:
        case 0xFFE2: return {"Shift", "ShiftLeft"};
        case 0xFFE3:
        case 0xFFE4: return {"Control", "ControlLeft"};
        case 0xFFE5: return {"CapsLock", "CapsLock"};
        case 0xFFE9:
        case 0xFFEA: return {"Alt", "AltLeft"};
        case 0xFFEB:
        case 0xFFEC: return {"Meta", "MetaLeft"};
        case 0xFFFF: return {"Delete", "Delete"};
        default: break;
    }
    // The function keys are numbered without gaps, so the offset is the index: 0xFFC0 - 0xFFBE = 2
    // gives F3.
    if (k >= 0xFFBE && k <= 0xFFC9) {
        static constexpr std::string_view F[] = {"F1", "F2", "F3", "F4", "F5", "F6",
                                                 "F7", "F8", "F9", "F10", "F11", "F12"};
        return {F[k - 0xFFBE], F[k - 0xFFBE]};
    }
    return {"Unidentified", "Unidentified"};
}

// Printable keys: their character and code, or an empty code for other keys.
std::string_view printable_code(std::uint16_t k) {
    // The labels are ASCII values, which lets map_key_event cast the number straight to the key's
    // character.
    switch (k) {
        case 0x20: return "Space";
        case 0x27: return "Quote";
        case 0x2C: return "Comma";
        case 0x2D: return "Minus";
        case 0x2E: return "Period";
        case 0x2F: return "Slash";
        case 0x3B: return "Semicolon";
        case 0x3D: return "Equal";
        case 0x5B: return "BracketLeft";
        case 0x5C: return "Backslash";
        case 0x5D: return "BracketRight";
        case 0x60: return "Backquote";
        // An empty code sends map_key_event on to named_key.
        default: return {};
    }
}

// Decides the location alone; key and code are chosen independently of it.
bool numpad(std::uint16_t k) { return k == 0xFF8D || k == 0xFFAA || k == 0xFFAB || (k >= 0xFFAD && k <= 0xFFB9) || k == 0xFFBD; }

// The code values in the order of the UI Events tables.
constexpr std::string_view CODE_VALUES[] = {
    "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Digit0", "Digit1", "Digit2", "Digit3",
    "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Equal", "IntlBackslash", "IntlRo", "IntlYen",
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN",
    "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ", "Minus",
    "Period", "Quote", "Semicolon", "Slash",
    "AltLeft", "AltRight", "Backspace", "CapsLock", "ContextMenu", "ControlLeft", "ControlRight", "Enter",
    "MetaLeft", "MetaRight", "ShiftLeft", "ShiftRight", "Space", "Tab", "Convert", "KanaMode", "Lang1", "Lang2",
    "Lang3", "Lang4", "Lang5", "NonConvert",
    "Delete", "End", "Help", "Home", "Insert", "PageDown", "PageUp",
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",
    "NumLock", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadAdd", "NumpadBackspace", "NumpadClear", "NumpadClearEntry", "NumpadComma", "NumpadDecimal",
    "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadHash", "NumpadMemoryAdd", "NumpadMemoryClear",
    "NumpadMemoryRecall", "NumpadMemoryStore", "NumpadMemorySubtract", "NumpadMultiply", "NumpadParenLeft",
    "NumpadParenRight", "NumpadStar", "NumpadSubtract",
    "Escape", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15",
    "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "Fn", "FnLock", "PrintScreen", "ScrollLock",
    "Pause",
};
// Numbers are index + 1 in a byte with 0 kept for "not found", so 255 entries is the most that
// fits.
static_assert(std::size(CODE_VALUES) < 256);

}  // namespace

std::uint8_t code_number(std::string_view code) {
    for (std::size_t i = 0; i < std::size(CODE_VALUES); ++i) {
        // "Backquote" gives 1 and "Backslash" 2. An entry inserted in the middle would shift the
        // number of each one after it.
        if (CODE_VALUES[i] == code) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

// Modifiers combine as bits, so Ctrl with Shift gives MOD_CTRL | MOD_SHIFT; the logo key is
// reported as Meta.
std::uint32_t ui_modifiers(const tarnwick::KeyMods& m) {
    return (m.shift ? MOD_SHIFT : 0) | (m.ctrl ? MOD_CTRL : 0) | (m.alt ? MOD_ALT : 0) | (m.logo ? MOD_META : 0);
}

// Modifiers are recorded but do not change the key value: Shift with the A key still gives "a",
// with MOD_SHIFT set. The number ranges tested below do not overlap, and each key ends in exactly
// one branch.
KeyRecord map_key_event(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, KeyState state, bool repeat) {
    const auto k = static_cast<std::uint16_t>(key);
    KeyRecord r;
    r.modifiers = ui_modifiers(mods);
    r.repeat = repeat;
    r.state = state;
    r.location = numpad(k) ? KeyLocation::Numpad : KeyLocation::Standard;
    if (k >= 0x30 && k <= 0x39) {
        r.key = std::string(1, static_cast<char>(k));
        // 0x37 gives key "7" and code "Digit7".
        r.code = "Digit" + r.key;
    } else if (k >= 0x41 && k <= 0x5A) {
        // The key is lowercase and the code uppercase: 0x42 gives "b" and "KeyB".
        r.key = std::string(1, static_cast<char>(k - 0x41 + 'a'));
        r.code = std::string("Key") + static_cast<char>(k);
    } else if (const std::string_view code = printable_code(k); !code.empty()) {
        r.key = std::string(1, static_cast<char>(k));
        r.code = code;
    } else {
        const Named n = named_key(k);
        r.key = n.key;
        r.code = n.code;
    }
    return r;
}

}  // namespace quarn_shell_tarnwick

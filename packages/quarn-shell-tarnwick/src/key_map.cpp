// The fixed key table.

#include <quarn_shell_tarnwick/key_map.hpp>

#include <string_view>

namespace quarn_shell_tarnwick {

namespace {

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
        case 0xFF8D: return {"Enter", "NumpadEnter"};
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
    if (k >= 0xFFBE && k <= 0xFFC9) {
        static constexpr std::string_view F[] = {"F1", "F2", "F3", "F4", "F5", "F6",
                                                 "F7", "F8", "F9", "F10", "F11", "F12"};
        return {F[k - 0xFFBE], F[k - 0xFFBE]};
    }
    return {"Unidentified", "Unidentified"};
}

// Printable keys: their character and code, or an empty code for other keys.
std::string_view printable_code(std::uint16_t k) {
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
        default: return {};
    }
}

bool numpad(std::uint16_t k) { return k == 0xFF8D || k == 0xFFAA || k == 0xFFAB || (k >= 0xFFAD && k <= 0xFFB9) || k == 0xFFBD; }

}  // namespace

std::uint32_t ui_modifiers(const tarnwick::KeyMods& m) {
    return (m.shift ? MOD_SHIFT : 0) | (m.ctrl ? MOD_CTRL : 0) | (m.alt ? MOD_ALT : 0) | (m.logo ? MOD_META : 0);
}

KeyRecord map_key_event(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, KeyState state, bool repeat) {
    const auto k = static_cast<std::uint16_t>(key);
    KeyRecord r;
    r.modifiers = ui_modifiers(mods);
    r.repeat = repeat;
    r.state = state;
    r.location = numpad(k) ? KeyLocation::Numpad : KeyLocation::Standard;
    if (k >= 0x30 && k <= 0x39) {
        r.key = std::string(1, static_cast<char>(k));
        r.code = "Digit" + r.key;
    } else if (k >= 0x41 && k <= 0x5A) {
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

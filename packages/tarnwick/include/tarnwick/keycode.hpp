#pragma once
// Input value types that the window layer hands to its event handler.

#include <cstdint>

namespace tarnwick {

// Key codes follow the X11 keysym numbering: printable keys are their ASCII code
// (letters upper case), other keys the 0xFFxx keysyms, plus World1 (0x0101) for the
// additional ISO key and Unknown (0x01FF) for a key that has no code. Keys are
// identified by their physical position, so a key gives the same code whatever the
// keyboard layout and whatever the system.
enum class KeyCode : std::uint16_t {
    Space = 0x0020,
    Apostrophe = 0x0027,
    Comma = 0x002C,
    Minus = 0x002D,
    Period = 0x002E,
    Slash = 0x002F,
    Key0 = 0x0030,
    Key1 = 0x0031,
    Key2 = 0x0032,
    Key3 = 0x0033,
    Key4 = 0x0034,
    Key5 = 0x0035,
    Key6 = 0x0036,
    Key7 = 0x0037,
    Key8 = 0x0038,
    Key9 = 0x0039,
    Semicolon = 0x003B,
    Equal = 0x003D,
    A = 0x0041, B, C, D, E, F, G, H, I, J, K, L, M,
    N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    LeftBracket = 0x005B,
    Backslash = 0x005C,
    RightBracket = 0x005D,
    GraveAccent = 0x0060,
    World1 = 0x0101,
    Unknown = 0x01FF,
    PrintScreen = 0xFD1D,
    Backspace = 0xFF08,
    Tab = 0xFF09,
    Enter = 0xFF0D,
    Pause = 0xFF13,
    ScrollLock = 0xFF14,
    Escape = 0xFF1B,
    Home = 0xFF50,
    Left = 0xFF51,
    Up = 0xFF52,
    Right = 0xFF53,
    Down = 0xFF54,
    PageUp = 0xFF55,
    PageDown = 0xFF56,
    End = 0xFF57,
    Insert = 0xFF63,
    Menu = 0xFF67,
    NumLock = 0xFF7F,
    KpEnter = 0xFF8D,
    KpMultiply = 0xFFAA,
    KpAdd = 0xFFAB,
    KpSubtract = 0xFFAD,
    KpDecimal = 0xFFAE,
    KpDivide = 0xFFAF,
    Kp0 = 0xFFB0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
    F1 = 0xFFBE, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    LeftShift = 0xFFE1,
    RightShift = 0xFFE2,
    LeftControl = 0xFFE3,
    RightControl = 0xFFE4,
    CapsLock = 0xFFE5,
    LeftAlt = 0xFFE9,
    RightAlt = 0xFFEA,
    LeftSuper = 0xFFEB,
    RightSuper = 0xFFEC,
    Delete = 0xFFFF,
};

// Modifier keys held when an input happened.
struct KeyMods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool logo = false;

    friend bool operator==(const KeyMods&, const KeyMods&) = default;
};

enum class MouseButton : std::uint8_t { Left = 0, Middle = 1, Right = 2 };

enum class TouchPhase : std::uint8_t { Started = 0, Moved = 1, Ended = 2, Cancelled = 3 };

}  // namespace tarnwick

/*
 * Turns physical key positions into KeyCode values through a 512-entry table built at compile
 * time. scancode_to_keycode indexes it directly, with extended keys in the upper half from 0x100.
 * evdev_to_keycode first converts a Linux code to a scan code and then reads the same table, so
 * both inputs share one set of key codes.
 */
#include "native/keycodes.hpp"

#include <array>

namespace tarnwick {

namespace {

// Filler for positions without a key. It is cast to KeyCode like the other entries, so it has to
// equal KeyCode::Unknown for both routes to agree.
constexpr std::uint16_t UNKNOWN = 0x01FF;

constexpr std::array<std::uint16_t, 512> make_scancode_table() {
    std::array<std::uint16_t, 512> t{};
    // Has to run before the assignments below, which overwrite the filler.
    for (auto& v : t) v = UNKNOWN;
    t[0x001] = 0xFF1B;
    // Digits 1 to 9 land on 0x002 to 0x00A; 0 follows 9 on the keyboard and so is set separately.
    for (int i = 0; i < 9; ++i) t[0x002 + i] = static_cast<std::uint16_t>(0x31 + i);
    t[0x00B] = 0x30;
    t[0x00C] = 0x2D;
    t[0x00D] = 0x3D;
    t[0x00E] = 0xFF08;
    t[0x00F] = 0xFF09;
    const char top[] = "QWERTYUIOP";
    // Letters use their uppercase ASCII values: i = 4 puts T at 0x014. The bound leaves out the
    // string's terminator.
    for (int i = 0; i < 10; ++i) t[0x010 + i] = static_cast<std::uint16_t>(top[i]);
    t[0x01A] = 0x5B;
    t[0x01B] = 0x5D;
    t[0x01C] = 0xFF0D;
    t[0x01D] = 0xFFE3;
    const char middle[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i) t[0x01E + i] = static_cast<std::uint16_t>(middle[i]);
    t[0x027] = 0x3B;
    t[0x028] = 0x27;
    t[0x029] = 0x60;
    t[0x02A] = 0xFFE1;
    t[0x02B] = 0x5C;
    const char bottom[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i) t[0x02C + i] = static_cast<std::uint16_t>(bottom[i]);
    t[0x033] = 0x2C;
    t[0x034] = 0x2E;
    t[0x035] = 0x2F;
    t[0x036] = 0xFFE2;
    t[0x037] = 0xFFAA;
    t[0x038] = 0xFFE9;
    t[0x039] = 0x20;
    t[0x03A] = 0xFFE5;
    for (int i = 0; i < 10; ++i) t[0x03B + i] = static_cast<std::uint16_t>(0xFFBE + i);
    t[0x045] = 0xFF13;
    t[0x046] = 0xFF14;
    t[0x047] = 0xFFB7;
    t[0x048] = 0xFFB8;
    t[0x049] = 0xFFB9;
    t[0x04A] = 0xFFAD;
    t[0x04B] = 0xFFB4;
    t[0x04C] = 0xFFB5;
    t[0x04D] = 0xFFB6;
    t[0x04E] = 0xFFAB;
    t[0x04F] = 0xFFB1;
    t[0x050] = 0xFFB2;
    t[0x051] = 0xFFB3;
    t[0x052] = 0xFFB0;
    t[0x053] = 0xFFAE;
    t[0x056] = 0x0101;
    t[0x057] = 0xFFC8;
    t[0x058] = 0xFFC9;
    // Fills 0x064 to 0x06E with 0xFFCA to 0xFFD4.
    for (int i = 0; i < 11; ++i) t[0x064 + i] = static_cast<std::uint16_t>(0xFFCA + i);
    t[0x076] = 0xFFD5;
    t[0x11C] = 0xFF8D;
    t[0x11D] = 0xFFE4;
    t[0x135] = 0xFFAF;
    t[0x137] = 0xFD1D;
    t[0x138] = 0xFFEA;
    t[0x145] = 0xFF7F;
    t[0x146] = 0xFF13;
    t[0x147] = 0xFF50;
    t[0x148] = 0xFF52;
    t[0x149] = 0xFF55;
    t[0x14B] = 0xFF51;
    t[0x14D] = 0xFF53;
    t[0x14F] = 0xFF57;
    t[0x150] = 0xFF54;
    t[0x151] = 0xFF56;
    t[0x152] = 0xFF63;
    t[0x153] = 0xFFFF;
    t[0x15B] = 0xFFEB;
    t[0x15C] = 0xFFEC;
    t[0x15D] = 0xFF67;
    return t;
}

constexpr auto SCANCODES = make_scancode_table();

// evdev codes 1 to 88 are the scan codes of the main block, except that Windows
// reports Num Lock with the extended flag; the rest map to the extended scan codes.
constexpr std::uint32_t evdev_to_scancode(std::uint32_t e) {
    // Must precede the range test, which would return 69 = 0x045, the slot used for Pause.
    if (e == 69) return 0x145;  // Num Lock
    if (e >= 1 && e <= 88) return e;
    switch (e) {
        case 96: return 0x11C;   // keypad Enter
        case 97: return 0x11D;   // right Control
        case 98: return 0x135;   // keypad divide
        case 99: return 0x137;   // Print Screen
        case 100: return 0x138;  // right Alt
        case 102: return 0x147;  // Home
        case 103: return 0x148;  // Up
        case 104: return 0x149;  // Page Up
        case 105: return 0x14B;  // Left
        case 106: return 0x14D;  // Right
        case 107: return 0x14F;  // End
        case 108: return 0x150;  // Down
        case 109: return 0x151;  // Page Down
        case 110: return 0x152;  // Insert
        case 111: return 0x153;  // Delete
        case 119: return 0x045;  // Pause
        case 125: return 0x15B;  // left Super
        case 126: return 0x15C;  // right Super
        case 127: return 0x15D;  // Menu
        default: break;
    }
    // 193 gives 0x06E, the end of the table's run; F24 lies apart at 0x076.
    if (e >= 183 && e <= 193) return 0x064 + (e - 183);  // F13 to F23
    if (e == 194) return 0x076;                           // F24
    return 0;
}

}  // namespace

KeyCode scancode_to_keycode(std::uint32_t scancode) {
    // The last valid index is 0x1FF; larger values must not reach the array.
    if (scancode >= SCANCODES.size()) return KeyCode::Unknown;
    return static_cast<KeyCode>(SCANCODES[scancode]);
}

KeyCode evdev_to_keycode(std::uint32_t evdev) {
    std::uint32_t sc = evdev_to_scancode(evdev);
    // 0 serves as "no match" because no handled evdev code converts to it.
    return sc == 0 ? KeyCode::Unknown : scancode_to_keycode(sc);
}

}  // namespace tarnwick

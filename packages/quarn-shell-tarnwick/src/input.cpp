// Text filtering and the small input conversions of the view.

#include <quarn_shell_tarnwick/input.hpp>

#include <encoding/utf8.hpp>

namespace quarn_shell_tarnwick {

namespace {

// Decodes the next character; false for malformed UTF-8.
bool next_char(std::string_view s, std::size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes; out starts with the payload bits of the lead byte.
    int n = 0;
    if (b0 < 0x80) {
        out = b0;
        n = 0;
    } else if ((b0 & 0xE0) == 0xC0) {
        out = b0 & 0x1F;
        n = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        out = b0 & 0x0F;
        n = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        out = b0 & 0x07;
        n = 3;
    } else {
        return false;
    }
    if (i + n >= s.size()) return false;  // cut short
    for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        out = (out << 6) | (b & 0x3F);
    }
    // The smallest value allowed for each length rejects overlong forms: C0 80 decodes to 0, which
    // is below 0x80. i moves on only after this check.
    static constexpr char32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    if (out < MIN[n] || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
    i += n + 1;
    return true;
}

}  // namespace

bool accept_text(std::string_view text, const tarnwick::KeyMods& mods) {
    if (text.empty()) return false;
    if (mods.logo) return false;
    // Ctrl alone marks a shortcut. Ctrl with Alt passes, because AltGr arrives as that pair on
    // Windows.
    if (mods.ctrl && !mods.alt) return false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (!next_char(text, i, c)) return false;
        // One control character, DEL and the C1 range included, rejects the whole text and not
        // just itself.
        if (c < 32 || (c >= 127 && c <= 159)) return false;
    }
    return true;
}

std::string encode_utf8(char32_t c) {
    // Surrogates and values past the last code point are no characters: nothing to type.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
    std::string out;
    encoding::append_utf8(out, std::uint32_t(c));
    return out;
}

std::pair<float, float> css_position(float x, float y, float s) {
    // Written this way round so that NaN is caught along with zero and negatives. At scale 1.5,
    // (300, 150) becomes (200, 100).
    if (!(s > 0)) return {x, y};
    return {x / s, y / s};
}

// Bits of the held-buttons mask. Right comes before middle here, while button_number puts middle
// before right.
std::uint8_t button_bit(tarnwick::MouseButton b) {
    switch (b) {
        case tarnwick::MouseButton::Left: return 0x01;
        case tarnwick::MouseButton::Middle: return 0x04;
        case tarnwick::MouseButton::Right: return 0x02;
    }
    return 0;
}

std::int16_t button_number(tarnwick::MouseButton b) {
    switch (b) {
        case tarnwick::MouseButton::Left: return 0;
        case tarnwick::MouseButton::Middle: return 1;
        case tarnwick::MouseButton::Right: return 2;
    }
    return 0;
}

bool caret_visible(std::chrono::nanoseconds since_input) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_input).count();
    // Even periods show the caret, so it is visible right after input and hidden once one full
    // CARET_BLINK has passed.
    return (ms / CARET_BLINK.count()) % 2 == 0;
}

}  // namespace quarn_shell_tarnwick

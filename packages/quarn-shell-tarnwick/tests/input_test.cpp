// Typed text filtering, pointer positions, buttons and the caret blink.

#include <quarn_shell_tarnwick/input.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quarn_shell_tarnwick;
using namespace std::chrono_literals;
using tarnwick::KeyMods;
using tarnwick::MouseButton;

// Checks the small input conversions: which typed text is accepted, how a character becomes UTF-8,
// how pointer positions scale, how buttons are numbered and when the caret shows. Text is accepted
// or refused as a whole, so one control character or malformed byte sequence drops everything
// typed with it.
TEST(Input, TextFiltering) {
    struct Case {
        const char* what;
        std::string text;
        KeyMods mods;
        bool accepted;
    };
    // The fields are shift, ctrl, alt and logo, in that order. Ctrl alone blocks text but ctrl
    // with alt does not, because AltGr arrives as that pair; logo blocks it even then.
    const KeyMods none{}, shift{true, false, false, false}, ctrl{false, true, false, false},
        altgr{false, true, true, false}, alt{false, false, true, false}, logo{false, false, false, true},
        ctrl_alt_logo{false, true, true, true};
    const Case cases[] = {
        {"a letter", "a", none, true},
        {"an upper-case letter with shift", "A", shift, true},
        {"letter, tab, letter", "a\tb", none, false},
        {"ctrl and a letter", "a", ctrl, false},
        {"logo and a letter", "a", logo, false},
        {"empty", "", none, false},
        {"e acute", "\xC3\xA9", none, true},
        {"no-break space", "\xC2\xA0", none, true},
        {"a C1 control (U+0085) drops the whole text", "ab\xC2\x85", none, false},
        {"DEL", "\x7F", none, false},
        {"U+009F", "\xC2\x9F", none, false},
        {"AltGr arrives as ctrl + alt: @ kept", "@", altgr, true},
        {"AltGr euro kept", "\xE2\x82\xAC", altgr, true},
        {"alt alone", "x", alt, true},
        {"ctrl + alt + logo", "@", ctrl_alt_logo, false},
        {"four-byte character", "\xF0\x9F\x98\x80", none, true},
        {"cut short", "\xE2\x82", none, false},
        {"a stray continuation byte", "\x80", none, false},
        {"an encoded surrogate", "\xED\xA0\x80", none, false},
    };
    for (const Case& c : cases) EXPECT_EQ(accept_text(c.text, c.mods), c.accepted) << c.what;
}

TEST(Input, CharactersAsUtf8) {
    EXPECT_EQ(encode_utf8(U'a'), "a");
    EXPECT_EQ(encode_utf8(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(encode_utf8(U'\u20AC'), "\xE2\x82\xAC");
    EXPECT_EQ(encode_utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
    // A surrogate, and a value one past the last code point U+10FFFF, encode to an empty string.
    EXPECT_EQ(encode_utf8(0xD800), "");
    EXPECT_EQ(encode_utf8(0x110000), "");
}

TEST(Input, PositionsButtonsAndCaret) {
    // The position is divided by the scale, so 200 at scale 2 gives 100. A scale of zero or below
    // leaves it unchanged.
    EXPECT_EQ(css_position(200, 100, 2), (std::pair<float, float>{100, 50}));
    EXPECT_EQ(css_position(200, 100, 0), (std::pair<float, float>{200, 100}));
    EXPECT_EQ(css_position(200, 100, -1), (std::pair<float, float>{200, 100}));

    // The bit and the number follow different orders: Middle is bit 0x04 but number 1, while Right
    // is bit 0x02 but number 2.
    EXPECT_EQ(button_bit(MouseButton::Left), 0x01);
    EXPECT_EQ(button_bit(MouseButton::Middle), 0x04);
    EXPECT_EQ(button_bit(MouseButton::Right), 0x02);
    EXPECT_EQ(button_number(MouseButton::Left), 0);
    EXPECT_EQ(button_number(MouseButton::Middle), 1);
    EXPECT_EQ(button_number(MouseButton::Right), 2);

    // The caret is shown for 530 ms, hidden for 530 ms, then shown again from 1060 ms, so 529 and
    // 530 sit on either side of the first change.
    EXPECT_TRUE(caret_visible(0ms));
    EXPECT_TRUE(caret_visible(529ms));
    EXPECT_FALSE(caret_visible(530ms));
    EXPECT_FALSE(caret_visible(600ms));
    EXPECT_TRUE(caret_visible(1100ms));
    EXPECT_TRUE(caret_visible(1060ms + 999us));
}

}  // namespace

// Physical keys to key codes: the scan-code table and the evdev mapping onto it.

#include <gtest/gtest.h>

#include "native/keycodes.hpp"

using namespace tarnwick;

// The count and the samples work together: the count catches an added or lost entry, the samples
// catch a key moved to the wrong code.
TEST(KeycodesTest, ScanCodeTableCoversExactlyItsKeysAndNothingElse) {
    int known = 0;
    // Covers 0x000 to 0x1FF, so both the plain codes and the extended ones with 0x100 set, such as
    // 0x01C Enter and 0x11C KpEnter.
    for (std::uint32_t sc = 0; sc < 512; ++sc) {
        if (scancode_to_keycode(sc) != KeyCode::Unknown) ++known;
    }
    // Counts codes, not distinct keys: Pause adds two, from 0x045 and 0x146.
    EXPECT_EQ(known, 118);
    EXPECT_EQ(scancode_to_keycode(0x1000), KeyCode::Unknown);
    struct Case {
        std::uint32_t sc;
        KeyCode key;
    };
    // 0x054 is a gap between mapped codes and must stay Unknown.
    const Case cases[] = {
        {0x001, KeyCode::Escape}, {0x00B, KeyCode::Key0},     {0x010, KeyCode::Q},
        {0x01C, KeyCode::Enter},  {0x11C, KeyCode::KpEnter},  {0x01D, KeyCode::LeftControl},
        {0x11D, KeyCode::RightControl}, {0x038, KeyCode::LeftAlt}, {0x138, KeyCode::RightAlt},
        {0x045, KeyCode::Pause},  {0x145, KeyCode::NumLock},  {0x146, KeyCode::Pause},
        {0x047, KeyCode::Kp7},    {0x147, KeyCode::Home},     {0x053, KeyCode::KpDecimal},
        {0x153, KeyCode::Delete}, {0x056, KeyCode::World1},   {0x064, KeyCode::F13},
        {0x06E, KeyCode::F23},    {0x076, KeyCode::F24},      {0x137, KeyCode::PrintScreen},
        {0x15B, KeyCode::LeftSuper}, {0x15D, KeyCode::Menu},  {0x054, KeyCode::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(scancode_to_keycode(c.sc), c.key) << std::hex << c.sc;
}

TEST(KeycodesTest, EvdevCodesGiveTheSameKeysAsTheWindowsScanCodes) {
    struct Case {
        std::uint32_t evdev;
        KeyCode key;
    };
    // Some evdev numbers equal the scan code (28 is 0x1C, Enter in both), but 69 is 0x45, which is
    // NumLock here and Pause as a scan code, so evdev numbers can't be used as scan codes
    // unchanged.
    const Case cases[] = {
        {1, KeyCode::Escape},     {30, KeyCode::A},         {28, KeyCode::Enter},    {96, KeyCode::KpEnter},
        {42, KeyCode::LeftShift}, {54, KeyCode::RightShift}, {97, KeyCode::RightControl}, {100, KeyCode::RightAlt},
        {69, KeyCode::NumLock},   {119, KeyCode::Pause},    {71, KeyCode::Kp7},      {102, KeyCode::Home},
        {111, KeyCode::Delete},   {86, KeyCode::World1},    {87, KeyCode::F11},      {183, KeyCode::F13},
        {194, KeyCode::F24},      {125, KeyCode::LeftSuper}, {127, KeyCode::Menu},   {99, KeyCode::PrintScreen},
        {0, KeyCode::Unknown},    {240, KeyCode::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(evdev_to_keycode(c.evdev), c.key) << c.evdev;
}

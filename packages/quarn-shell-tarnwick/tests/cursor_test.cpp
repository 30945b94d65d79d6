// Every document cursor's window cursor.

#include <quarn_shell_tarnwick/cursor.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quarn_shell_tarnwick;
using I = tarnwick::CursorIcon;

// Pins the icon that cursor_icon gives for codes 0 to 33, where the array index is the code, so
// changing the order of entries changes the mapping under test. The enumerator overload is then
// spot-checked, and codes past the table must fall back to Default.
TEST(Cursor, Table) {
    const I want[34] = {
        I::Default,    I::Default,    I::Help,       I::Pointer,    I::Wait,       I::Wait,     I::Crosshair,
        I::Crosshair,  I::Text,       I::Text,       I::Default,    I::Default,    I::Move,     I::NotAllowed,
        I::NotAllowed, I::Default,    I::Default,    I::EWResize,   I::NSResize,   I::NESWResize, I::NWSEResize,
        I::NSResize,   I::NWSEResize, I::NESWResize, I::EWResize,   I::EWResize,   I::NSResize, I::NESWResize,
        I::NWSEResize, I::EWResize,   I::NSResize,   I::Move,       I::Default,    I::Default,
    };
    for (int code = 0; code < 34; ++code) EXPECT_EQ(cursor_icon(static_cast<std::uint8_t>(code)), want[code]) << code;
    EXPECT_EQ(cursor_icon(DocumentCursor::Grab), I::Default);
    EXPECT_EQ(cursor_icon(DocumentCursor::NotAllowed), I::NotAllowed);
    EXPECT_EQ(cursor_icon(DocumentCursor::NoDrop), I::NotAllowed);
    EXPECT_EQ(cursor_icon(DocumentCursor::Pointer), I::Pointer);
    // 34 is the first code past the table and 255 the last a uint8_t holds.
    for (int code : {34, 35, 200, 255}) EXPECT_EQ(cursor_icon(static_cast<std::uint8_t>(code)), I::Default) << code;
}

}  // namespace

// The immediate-mode UI: frames, input, windows.

#include <gtest/gtest.h>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Feeds the immediate-mode UI with stage events, direct pointer calls and whole frames, then
// inspects its state through borrow(). Only one borrow may exist at a time, so most checks use a
// temporary that ends with its statement, and named ones are scoped to end before the UI runs
// again. Windows have to be declared anew for each frame in which they should stay visible. The
// reference comes from the current context, so a Framework must exist first.
Ui& ui() {
    return *detail::get_context().ui;
}

TEST(Ui, EmptyFramesDrawNothingButAdvance) {
    Framework fw;
    fw.host->now += 0.5;
    fw.stage->draw();
    // Not in the total checked below: the second frame adds the 0.5, and a third would add this
    // 0.25.
    fw.host->now += 0.25;
    fw.stage->draw();
    EXPECT_TRUE(ui().meshes().empty());
    EXPECT_EQ(fw.gpu->count("draw"), 0u);
    auto s = ui().borrow();
    EXPECT_EQ(s->frame, 2u);
    // Each frame adds the previous frame's duration (the first one the start value 1/60).
    EXPECT_FLOAT_EQ(s->time, 1.0f / 60.0f + 0.5f);
}

TEST(Ui, CreationCachesTheFontAndSkinInItsAtlas) {
    Framework fw;
    auto s = ui().borrow();
    EXPECT_TRUE(s->font.has_glyph('A', 13));
    EXPECT_TRUE(s->font.has_glyph(254, 13));
    EXPECT_TRUE(s->atlas->atlas.get(SpriteKey::id(0)));
    // 255 glyphs, the white pixel and the two skin images.
    EXPECT_EQ(s->atlas->atlas.sprite_count(), 258u);
    EXPECT_TRUE(s->skin.styles[5].backgrounds[0]);
}

TEST(Ui, HeldEditKeyRepeatsAfterHalfASecond) {
    Framework fw;
    fw.stage->key_down_event(KeyCode::Left, {}, false);
    int events = 0;
    std::vector<int> per_frame;
    for (int frame = 0; frame < 60; ++frame) {
        fw.host->now += 1.0 / 60.0;
        // Calls the two halves of a UI frame directly, so that the key events can be read between
        // them.
        ui().new_frame();
        {
            auto s = ui().borrow();
            per_frame.push_back(static_cast<int>(s->key_events.size()));
            events += per_frame.back();
        }
        ui().finish_frame(1.0f / 60.0f);
    }
    EXPECT_EQ(per_frame[0], 1);
    EXPECT_EQ(per_frame[1], 0);
    EXPECT_EQ(per_frame[29], 0);
    EXPECT_EQ(per_frame[59], 1);
    // One press, then about one event per frame once 30 of the 60 frames have passed: at most
    // about 1 + 30 = 31.
    EXPECT_GT(events, 25);
    EXPECT_LT(events, 32);
}

TEST(Ui, CharactersTypedWithControlAreDroppedAndTheWheelIsNegated) {
    Framework fw;
    fw.stage->char_event('a', {}, false);
    fw.stage->key_down_event(KeyCode::LeftControl, {}, false);
    fw.stage->char_event('b', {}, false);
    fw.stage->mouse_wheel_event(1, 2);
    ui().new_frame();
    auto s = ui().borrow();
    // 'a' came before Control went down and is dropped too, because the modifier is tested when
    // the frame collects its characters.
    EXPECT_TRUE(s->key_events.empty());
    EXPECT_EQ(s->wheel, (Vec2{1, -2}));
    // Dropped characters are still taken off the queue, so they cannot turn up in a later frame.
    EXPECT_TRUE(detail::get_context().chars_pressed.empty());
}

TEST(Ui, CopyWritesOnlyANonEmptySelectionOncePerPress) {
    Framework fw;
    fw.stage->key_down_event(KeyCode::LeftControl, {}, false);
    fw.stage->key_down_event(KeyCode::C, {}, false);
    for (int i = 0; i < 3; ++i) fw.stage->draw();  // nothing selected
    EXPECT_TRUE(fw.host->clipboard_writes.empty());
    ui().borrow()->clipboard_selection = "picked";
    // C is still down from the first part; releasing it makes the next key-down a fresh press,
    // while Control stays held.
    fw.stage->key_up_event(KeyCode::C, {});
    fw.stage->key_down_event(KeyCode::C, {}, false);
    for (int i = 0; i < 3; ++i) fw.stage->draw();  // held for three frames
    EXPECT_EQ(fw.host->clipboard_writes, std::vector<std::string>{"picked"});
}

TEST(Ui, WindowsHideOneFrameAfterTheirLastDeclaration) {
    Framework fw;
    ui().window(1, Vec2{0, 0}, Vec2{10, 10}, 0, false);  // frame N
    fw.stage->draw();
    EXPECT_TRUE(ui().borrow()->windows.at(1).visible);   // frame N + 1
    fw.stage->draw();
    // An undeclared window is hidden, not removed: at() still finds it.
    EXPECT_FALSE(ui().borrow()->windows.at(1).visible);  // frame N + 2
}

TEST(Ui, ClickRaisesOnlyTheTopmostWindow) {
    Framework fw;
    ui().window(1, Vec2{0, 0}, Vec2{100, 100}, 10, false);
    ui().window(2, Vec2{50, 50}, Vec2{100, 100}, 10, false);
    fw.stage->draw();
    // Declared again because the draw() above ended the frame of the first declarations.
    ui().window(1, Vec2{0, 0}, Vec2{100, 100}, 10, false);
    ui().window(2, Vec2{50, 50}, Vec2{100, 100}, 10, false);
    // Front to back: the window declared last starts on top.
    EXPECT_EQ(ui().borrow()->focus_order, (std::vector<std::uint64_t>{2, 1}));
    ui().pointer_pressed(Vec2{10, 10});  // only window 1
    EXPECT_EQ(ui().borrow()->focus_order, (std::vector<std::uint64_t>{1, 2}));
    ui().pointer_pressed(Vec2{60, 60});  // both; window 1 is on top now
    // Raising the covered window 2 as well would have changed this order.
    EXPECT_EQ(ui().borrow()->focus_order, (std::vector<std::uint64_t>{1, 2}));
    ui().pointer_moved(Vec2{120, 120});
    // The point lies outside window 1, so the hover goes to window 2 although it is behind.
    EXPECT_EQ(ui().borrow()->hovered, 2u);
}

TEST(Ui, DraggingTheTitleBarMovesAMovableWindow) {
    Framework fw;
    ui().window(3, Vec2{100, 100}, Vec2{50, 50}, 10, true);
    fw.stage->draw();
    // 3 pixels below the window's top edge, inside the title bar of 10.
    ui().pointer_pressed(Vec2{105, 103});
    ui().pointer_moved(Vec2{125, 133});
    // The window moves by the pointer's travel of (20, 30), keeping the grab offset, rather than
    // jumping to the pointer.
    EXPECT_EQ(ui().borrow()->windows.at(3).position, (Vec2{120, 130}));
    fw.stage->mouse_button_up_event(MouseButton::Left, 125, 133);
    // Lets the UI take up the release before the pointer moves again.
    ui().new_frame();
    ui().pointer_moved(Vec2{200, 200});
    EXPECT_EQ(ui().borrow()->windows.at(3).position, (Vec2{120, 130}));
}

TEST(Ui, DeclaredWindowIsRenderedThroughTheBatcherWithItsClip) {
    Framework fw;
    const std::vector<UiDrawCommand> commands{
        UiDrawCommand{UiDrawCommand::Clip{Rect{1.9f, 2.5f, 30, 40}}},
        UiDrawCommand{UiDrawCommand::Quad{Rect{0, 0, 5, 5}, Rect{}, Color{1, 1, 1, 1}}}};
    ui().window(4, Vec2{0, 0}, Vec2{50, 50}, 0, false).draw_list = commands;
    fw.stage->draw();  // declared in this frame: drawn from the next
    ui().window(4, Vec2{0, 0}, Vec2{50, 50}, 0, false).draw_list = commands;
    fw.gpu->clear();
    fw.stage->draw();
    // The clip origin (1.9, 2.5) is truncated to (1, 2), not rounded.
    EXPECT_EQ(fw.gpu->filtered({"begin_pass"}),
              std::vector<std::string>{"begin_pass default viewport=none clip=1,2,30,40"});
    EXPECT_EQ(fw.gpu->count("draw"), 1u);
}

TEST(UiDeathTest, SecondBorrowIsFatal) {
    EXPECT_DEATH(
        {
            Framework fw;
            auto first = ui().borrow();
            auto second = ui().borrow();
        },
        "UI state taken while it is in use");
}

}  // namespace
}  // namespace orbispane

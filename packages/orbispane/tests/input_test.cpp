// Input tables and subscriber queues.

#include <gtest/gtest.h>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Records every call as text.
struct RecordingHandler {
    std::vector<std::string> calls;
    // Optional hook that lets a test act in the middle of a replay.
    std::function<void()> on_call;
    // The line is stored before the hook runs, so during the first event the hook already sees
    // calls.size() == 1.
    void note(std::string s) {
        calls.push_back(std::move(s));
        if (on_call) on_call();
    }
    // Coordinates are cut to whole numbers, which keeps the expected text short but hides
    // fractions.
    void mouse_motion(float x, float y) { note("motion " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
    void mouse_wheel(float x, float y) { note("wheel " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
    // Buttons are written as the number of their enumerator, and the position is dropped.
    void mouse_button_down(MouseButton b, float, float) { note("down " + std::to_string(int(b))); }
    void mouse_button_up(MouseButton b, float, float) { note("up " + std::to_string(int(b))); }
    // The code point is narrowed to one char, so expected text is meaningful for single-byte
    // characters only.
    void char_event(std::uint32_t c, KeyMods) { note("char " + std::string(1, char(c))); }
    // The repeat flag shows as a suffix, so a held key can be told from a fresh press: "key_down
    // 65 repeat".
    void key_down(KeyCode k, KeyMods, bool repeat) {
        note("key_down " + std::to_string(int(k)) + (repeat ? " repeat" : ""));
    }
    void key_up(KeyCode k, KeyMods) { note("key_up " + std::to_string(int(k))); }
};

TEST(InputQueues, EverySubscriberGetsEveryLaterEventInOrder) {
    Framework fw;
    // Registered before any input, so this queue holds the motion that the second subscriber
    // misses.
    const std::size_t first = register_input_subscriber();
    fw.stage->mouse_motion_event(1, 2);
    const std::size_t second = register_input_subscriber();  // sees only later input
    fw.stage->mouse_button_down_event(MouseButton::Left, 3, 4);
    fw.stage->char_event('q', {}, false);
    fw.stage->key_down_event(KeyCode::A, {}, true);
    fw.stage->key_up_event(KeyCode::A, {});
    fw.stage->mouse_wheel_event(0, -120);
    fw.stage->ime_event(tarnwick::ImeEvent::commit("x"));  // queued, handed to nobody
    fw.stage->window_restored_event();

    RecordingHandler a, b;
    repeat_all_input(a, first);
    repeat_all_input(b, second);
    // The commit and the restored window add no line here, although both events were sent.
    const std::vector<std::string> later{"down 0", "char q", "key_down 65 repeat", "key_up 65",
                                         "wheel 0,-120"};
    // What the first subscriber sees is the early motion followed by exactly what the second one
    // sees.
    std::vector<std::string> all{"motion 1,2"};
    all.insert(all.end(), later.begin(), later.end());
    EXPECT_EQ(a.calls, all);
    EXPECT_EQ(b.calls, later);

    // Replaying empties the queue; an empty queue calls nothing.
    RecordingHandler again;
    repeat_all_input(again, first);
    EXPECT_TRUE(again.calls.empty());
}

TEST(InputQueues, EventsArrivingDuringReplayWaitForTheNextReplay) {
    Framework fw;
    const std::size_t sub = register_input_subscriber();
    fw.stage->mouse_motion_event(1, 1);
    fw.stage->mouse_motion_event(2, 2);
    RecordingHandler h;
    // Sends a new event while the first one is being handled. The size test limits this to one
    // extra event, even if the replay were to pick it up at once.
    h.on_call = [&] {
        if (h.calls.size() == 1) fw.stage->mouse_motion_event(9, 9);
    };
    repeat_all_input(h, sub);
    // The motion to 9,9 is absent: the replay works on the events that were queued when it began.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"motion 1,1", "motion 2,2"}));
    h.on_call = nullptr;
    repeat_all_input(h, sub);
    // The handler is reused and its list keeps growing, so the late event is the last entry.
    EXPECT_EQ(h.calls.back(), "motion 9,9");
}

// No subscriber is registered by this test, so 3 is an index nobody handed out. It must stop the
// process instead of being treated as an empty queue.
TEST(InputQueuesDeathTest, UnknownSubscriberIsFatal) {
    EXPECT_DEATH(
        {
            Framework fw;
            RecordingHandler h;
            repeat_all_input(h, 3);
        },
        "index out of bounds");
}

TEST(InputTables, KeyRepeatDoesNotPressAgain) {
    Framework fw;
    auto& ctx = detail::get_context();
    fw.stage->key_down_event(KeyCode::A, {}, false);
    // Ends the frame of the real press, which empties the pressed set but leaves the key down.
    fw.stage->draw();
    fw.stage->key_down_event(KeyCode::A, {}, true);
    EXPECT_TRUE(is_key_down(KeyCode::A));
    EXPECT_FALSE(is_key_pressed(KeyCode::A));
    EXPECT_TRUE(ctx.keys_released.empty());
}

TEST(InputTables, TwoWheelMessagesKeepTheSecond) {
    Framework fw;
    const std::size_t sub = register_input_subscriber();
    fw.stage->mouse_wheel_event(0, 1);
    fw.stage->mouse_wheel_event(0, 2);
    // The second message overwrites the first, so 1 then 2 reads as 2 and not as 3. Code that
    // needs the full travel must use the queue, which keeps both messages.
    EXPECT_EQ(mouse_wheel_delta(), std::make_pair(0.0f, 2.0f));
    EXPECT_EQ(take_input_events(sub).size(), 2u);
    // The delta belongs to one frame and falls back to zero when the frame ends.
    fw.stage->draw();
    EXPECT_EQ(mouse_wheel_delta(), std::make_pair(0.0f, 0.0f));
}

TEST(InputTables, PressAndReleaseInOneFrame) {
    Framework fw;
    auto& ctx = detail::get_context();
    fw.stage->mouse_button_down_event(MouseButton::Right, 5, 6);
    fw.stage->mouse_button_up_event(MouseButton::Right, 7, 8);
    // With no frame between the two events, the button is in the pressed and the released set at
    // once, so a quick click isn't lost. It is gone from the set of held buttons.
    EXPECT_TRUE(is_mouse_button_pressed(MouseButton::Right));
    EXPECT_TRUE(is_mouse_button_released(MouseButton::Right));
    EXPECT_EQ(ctx.mouse_down.count(MouseButton::Right), 0u);
    // Button events move the pointer too: this is the position of the release.
    EXPECT_EQ(mouse_position(), std::make_pair(7.0f, 8.0f));
}

TEST(InputTables, CharactersComeNewestFirst) {
    Framework fw;
    fw.stage->char_event('a', {}, false);
    fw.stage->char_event('b', {}, false);
    // Characters are taken from the back, so text typed within one frame comes out reversed. The
    // call removes what it returns, and an empty store gives nullopt.
    EXPECT_EQ(get_char_pressed(), std::optional<std::uint32_t>('b'));
    EXPECT_EQ(get_char_pressed(), std::optional<std::uint32_t>('a'));
    EXPECT_EQ(get_char_pressed(), std::nullopt);
}

TEST(InputTables, MinimizingReleasesHeldKeysWithoutQueuingKeyUp) {
    Framework fw;
    const std::size_t sub = register_input_subscriber();
    fw.stage->key_down_event(KeyCode::A, {}, false);
    fw.stage->mouse_button_down_event(MouseButton::Left, 1, 1);
    fw.stage->window_minimized_event();
    auto& ctx = detail::get_context();
    EXPECT_FALSE(is_key_down(KeyCode::A));
    // The press of this same frame is withdrawn as well; the key shows up as released instead.
    EXPECT_FALSE(is_key_pressed(KeyCode::A));
    EXPECT_EQ(ctx.keys_released.count(KeyCode::A), 1u);
    EXPECT_TRUE(is_mouse_button_released(MouseButton::Left));
    RecordingHandler h;
    repeat_all_input(h, sub);
    // Subscribers get the two presses but no matching releases, so they can't rely on downs and
    // ups pairing up across a minimise.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"key_down 65", "down 0"}));
}

TEST(InputTables, PointerPositionsInLogicalAndLocalUnits) {
    Framework fw;
    fw.host->dpi = 2.0f;
    fw.stage->mouse_motion_event(400, 300);  // the centre of an 800 x 600 physical window
    // 400 / 2 = 200 and 300 / 2 = 150. Local coordinates have their origin in the middle of the
    // window, hence 0,0 below.
    EXPECT_EQ(mouse_position(), std::make_pair(200.0f, 150.0f));
    EXPECT_EQ(mouse_position_local(), std::make_pair(0.0f, 0.0f));
}

TEST(InputTables, GrabbedCursorMovesWithRawMotionOnly) {
    Framework fw;
    const std::size_t sub = register_input_subscriber();
    fw.stage->mouse_motion_event(10, 10);
    fw.stage->raw_mouse_motion(5, 5);  // not grabbed: ignored
    detail::get_context().cursor_grabbed = true;
    fw.stage->mouse_motion_event(50, 50);  // grabbed: ignored
    fw.stage->raw_mouse_motion(1, 2);
    // Raw motion is relative: 10,10 plus 1,2 gives 11,12. The ignored 5,5 and 50,50 leave no
    // trace.
    EXPECT_EQ(mouse_position(), std::make_pair(11.0f, 12.0f));
    RecordingHandler h;
    repeat_all_input(h, sub);
    // A raw movement is queued as an ordinary motion with the resulting absolute position, so
    // handlers need no case for a grabbed cursor.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"motion 10,10", "motion 11,12"}));
}

TEST(InputTables, TouchesSimulateTheMouseAndSettleAtFrameEnd) {
    Framework fw;
    auto& ctx = detail::get_context();
    const std::size_t sub = register_input_subscriber();
    fw.stage->touch_event(tarnwick::TouchPhase::Started, 1, 3, 4);
    fw.stage->touch_event(tarnwick::TouchPhase::Started, 2, 5, 6);
    fw.stage->touch_event(tarnwick::TouchPhase::Ended, 2, 5, 6);
    EXPECT_TRUE(is_mouse_button_pressed(MouseButton::Left));
    const auto events = take_input_events(sub);
    // Three touches give two events each: the simulated mouse event first, then the touch itself.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<InputEvent::MouseButtonDown>(events[0].kind));
    EXPECT_TRUE(std::holds_alternative<InputEvent::Touch>(events[1].kind));
    fw.stage->draw();
    // The ended touch 2 is removed at the end of the frame. Touch 1 goes from started to
    // stationary, since it has not moved.
    ASSERT_EQ(ctx.touches.size(), 1u);
    EXPECT_EQ(ctx.touches.at(1).phase, TouchPhase::Stationary);
}

TEST(InputTables, TriggersScheduleUpdates) {
    FrameworkConf conf = Framework::test_conf();
    UpdateTrigger trigger;
    trigger.mouse_wheel = true;
    trigger.key_down = true;  // not consulted while a key list is given
    trigger.specific_key = std::vector<KeyCode>{KeyCode::Space};
    conf.update_on = trigger;
    Framework fw(Task::placeholder(), conf);
    // Motion isn't among the triggers, so no update is scheduled.
    fw.stage->mouse_motion_event(1, 1);
    EXPECT_EQ(fw.host->count("schedule_update"), 0u);
    fw.stage->mouse_wheel_event(0, 1);
    EXPECT_EQ(fw.host->count("schedule_update"), 1u);
    // key_down is set, yet A schedules nothing because the list names Space alone.
    fw.stage->key_down_event(KeyCode::A, {}, false);
    EXPECT_EQ(fw.host->count("schedule_update"), 1u);
    fw.stage->key_down_event(KeyCode::Space, {}, false);
    EXPECT_EQ(fw.host->count("schedule_update"), 2u);
}

}  // namespace
}  // namespace orbispane

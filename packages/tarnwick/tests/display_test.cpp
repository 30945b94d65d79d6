// The display record without a window: window functions, the quit handshake, the
// measurements and the request queue.

#include <gtest/gtest.h>
#include <trovane_test/fatal.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <tarnwick/window.hpp>

#include "native/display.hpp"

using namespace tarnwick;

namespace {

// Installs a known display record before each test and removes it afterwards. The record is
// process-wide, so without the reset a second SetUp would hit the fatal "already set" check.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_native_display_for_tests();
        // The test keeps its own reference to the queue, so it can take out or close what the
        // window functions send through the record.
        queue = std::make_shared<RequestQueue>();
        NativeDisplayData data;
        data.request_sender = queue;
        data.screen_width = 620;
        data.screen_height = 330;
        data.dpi_scale = 1.5f;
        set_native_display(std::move(data));
    }
    void TearDown() override { reset_native_display_for_tests(); }
    std::shared_ptr<RequestQueue> queue;
};

// Counts how often the handshake asks, then runs a hook that each test can swap to play an
// application's answer. With no hook set the request is left unanswered.
class QuitHandler : public WindowEvents {
public:
    std::function<void()> on_quit;
    int quit_requests = 0;
    void update() override {}
    void draw() override {}
    void quit_requested_event() override {
        ++quit_requests;
        if (on_quit) on_quit();
    }
};

}  // namespace

TEST(DisplayRecordTest, WindowFunctionsBeforeTheWindowAreFatal) {
    // A plain TEST has no fixture, so it clears whatever record an earlier test in the same
    // process may have left.
    reset_native_display_for_tests();
    EXPECT_FATAL(screen_size(), "Backend has not initialized NATIVE_DISPLAY yet.");
    EXPECT_FATAL(order_quit(), "Backend has not initialized NATIVE_DISPLAY yet.");
    EXPECT_FATAL(clipboard_get(), "Backend has not initialized NATIVE_DISPLAY yet.");
}

TEST_F(DisplayTest, SecondSetIsFatal) {
    // SetUp has already stored a record, so this one call is the second set.
    EXPECT_FATAL(set_native_display(NativeDisplayData{}), "NATIVE_DISPLAY already set");
}

TEST_F(DisplayTest, ReadsAndEmptyLists) {
    EXPECT_EQ(screen_size(), (std::pair<float, float>{620.0f, 330.0f}));
    EXPECT_EQ(dpi_scale(), 1.5f);
    EXPECT_FALSE(blocking_event_loop());
    EXPECT_TRUE(take_pending_urls().empty());
    native_display()->pending_urls = {"quendal://open/a", "quendal://open/b"};
    EXPECT_EQ(take_pending_urls(), (std::vector<std::string>{"quendal://open/a", "quendal://open/b"}));
    // Taking the urls moves them out: the second call finds the list empty, so one link is not
    // handled twice.
    EXPECT_TRUE(take_pending_urls().empty());
    EXPECT_EQ(dropped_file_count(), 0u);
    // Nothing has been dropped yet, so even index 0 is out of range and gives an empty optional
    // instead of stopping.
    EXPECT_FALSE(dropped_file_path(0).has_value());
    native_display()->dropped_file_paths.push_back("a.txt");
    // Paths and bytes sit in two parallel lists; entry 0 of one belongs to entry 0 of the other,
    // so both are pushed together.
    native_display()->dropped_file_bytes.push_back({1, 2});
    EXPECT_EQ(dropped_file_count(), 1u);
    EXPECT_EQ(dropped_file_path(0), std::filesystem::path("a.txt"));
    EXPECT_EQ(dropped_file_bytes(0), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(dropped_file_bytes(1).has_value());  // index == count
    EXPECT_FALSE(clipboard_get().has_value());        // no clipboard object: nothing
    EXPECT_FALSE(clipboard_set("x"));
}

TEST_F(DisplayTest, RequestsQueueInOrderAndAfterTheLoopEndsAreFatal) {
    schedule_update();
    set_mouse_cursor(CursorIcon::Text);
    show_mouse(false);
    set_cursor_grab(true);
    set_ime_cursor_area(1, 2, 3, 4);
    auto taken = queue->take_all();
    // Must be an ASSERT: the lines below index up to taken[4], which would be out of bounds with
    // fewer entries.
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken[0].kind, DisplayRequest::Kind::ScheduleUpdate);
    EXPECT_EQ(taken[1].kind, DisplayRequest::Kind::SetMouseCursor);
    EXPECT_EQ(taken[1].icon, CursorIcon::Text);
    EXPECT_EQ(taken[2].kind, DisplayRequest::Kind::ShowMouse);
    EXPECT_FALSE(taken[2].flag);
    EXPECT_EQ(taken[3].kind, DisplayRequest::Kind::SetCursorGrab);
    EXPECT_EQ(taken[4].h, 4.0f);
    EXPECT_TRUE(queue->take_all().empty());
    // Closing stands for the end of the window loop. A request sent after it is fatal, not
    // silently dropped.
    queue->close();
    EXPECT_FATAL(schedule_update(), "display request sent after the window loop ended");
}

TEST_F(DisplayTest, QuitHandshake) {
    QuitHandler h;
    // The handler does nothing: the quit is ordered, both flags set.
    EXPECT_TRUE(quit_handshake(h));
    EXPECT_TRUE(native_display()->quit_requested);
    EXPECT_TRUE(native_display()->quit_ordered);
    // Already ordered: quit at once, without asking the handler.
    EXPECT_TRUE(quit_handshake(h));
    // Still 1 after two handshakes, which proves that the second one returned before reaching the
    // handler.
    EXPECT_EQ(h.quit_requests, 1);

    // Both flags are put back by hand, because an ordered quit would make the next handshake
    // return true without running the hook.
    native_display()->quit_ordered = false;
    native_display()->quit_requested = false;
    h.on_quit = [] { cancel_quit(); };
    EXPECT_FALSE(quit_handshake(h));  // cancelled: the window stays
    EXPECT_FALSE(native_display()->quit_ordered);
    // The order given inside the handler outweighs the cancel before it, so the handshake answers
    // true although the request was withdrawn.
    h.on_quit = [] {
        cancel_quit();
        order_quit();
    };
    EXPECT_TRUE(quit_handshake(h));  // cancelled, but a quit was ordered
}

TEST_F(DisplayTest, MeasurementsReportSizeFirstThenAMoveAndKeepFractionalSizes) {
    // The result says whether there is something to report. Size 620 x 330 matches the record, and
    // the position is 0, 0, so nothing is due.
    EXPECT_FALSE(store_window_measurement(0, 0, 620, 330));
    EXPECT_TRUE(store_window_measurement(10, 20, 640, 330));  // both changed: the size first
    EXPECT_EQ(screen_size(), (std::pair<float, float>{640.0f, 330.0f}));
    EXPECT_TRUE(store_window_measurement(10, 20, 640, 330));  // then the move
    EXPECT_FALSE(store_window_measurement(10, 20, 640, 330));
    // The position stays at 10, 20 and only the size differs; 0 and -5 are both raised to 1 before
    // they are stored.
    EXPECT_TRUE(store_window_measurement(10, 20, 0, -5));  // at least 1 x 1
    EXPECT_EQ(screen_size(), (std::pair<float, float>{1.0f, 1.0f}));
    // At 150 % the client keeps its full size (no 619 for 620).
    EXPECT_TRUE(store_window_measurement(10, 20, 620, 330));
    EXPECT_EQ(screen_size(), (std::pair<float, float>{620.0f, 330.0f}));
}

TEST(ReadWholeFileTest, FilesAreReadFoldersAndMissingFilesAreNot) {
#ifdef _WIN32
    const int pid = ::_getpid();
#else
    const int pid = int(::getpid());
#endif
    // A folder of this process's own: another test run can share the temporary folder.
    auto dir = std::filesystem::temp_directory_path() / ("tarnwick_read_whole_file_" + std::to_string(pid));
    // Process ids get reused, so a folder left by an earlier aborted run is removed before the new
    // one is made.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before it is read back.
        std::ofstream(dir / "a.bin", std::ios::binary) << "abc";
    }
    EXPECT_EQ(read_whole_file(dir / "a.bin"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(read_whole_file(dir).has_value());
    EXPECT_FALSE(read_whole_file(dir / "missing").has_value());
    std::filesystem::remove_all(dir);
}

// Zero means that no usable entry was found: no such line, a value that is not a number, or an
// empty string. The name has to match from the start of a line, so MyXft.dpi does not count, while
// an entry between other lines does.
TEST(XftDpiTest, ReadsTheDpiEntryOfAResourceString) {
    EXPECT_EQ(xft_dpi_from_resources("Xft.dpi:\t144\n"), 144.0f);
    EXPECT_EQ(xft_dpi_from_resources("Xcursor.size:\t24\nXft.dpi:\t120\nXft.hinting:\t1\n"), 120.0f);
    EXPECT_EQ(xft_dpi_from_resources("Xcursor.size:\t24\n"), 0.0f);
    EXPECT_EQ(xft_dpi_from_resources("Xft.dpi:\tlots\n"), 0.0f);
    EXPECT_EQ(xft_dpi_from_resources("MyXft.dpi:\t200\n"), 0.0f);
    EXPECT_EQ(xft_dpi_from_resources(""), 0.0f);
}

TEST(ScaledWindowExtentTest, ConfiguredSizeTimesTheScaleInDevicePixels) {
    struct Case {
        std::int32_t configured;
        float scale;
        std::int32_t device;
    };
    // Products round to the nearest pixel with halves going up: 330 x 1.25 = 412.5 gives 413. A
    // scale that is zero, negative or NaN counts as 1. An extent below one becomes 1, and
    // 2000000000 x 2 is held at the largest 32-bit value instead of overflowing.
    const Case cases[] = {
        {620, 1.0f, 620},  {330, 1.0f, 330},  {620, 1.25f, 775},  {330, 1.25f, 413},  // 412.5 rounds up
        {620, 1.5f, 930},  {330, 1.5f, 495},  {620, 2.0f, 1240}, {330, 2.0f, 660},
        {620, 1.75f, 1085}, {330, 1.75f, 578},  // 577.5
        {0, 2.0f, 1},       {-5, 1.5f, 1},      // never below one pixel
        {620, 0.0f, 620},   {620, -2.0f, 620},  {620, std::numeric_limits<float>::quiet_NaN(), 620},
        {2000000000, 2.0f, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaled_window_extent(c.configured, c.scale), c.device) << c.configured << " x " << c.scale;
    }
}

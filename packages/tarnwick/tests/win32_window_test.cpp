// The Windows window under Wine: clear and read-back through WGL, window messages
// reaching the handler, the clipboard, and the close handshake.

#include <gtest/gtest.h>

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tarnwick/gpu.hpp>
#include <tarnwick/window.hpp>

#include "native/display.hpp"
#include "native/gl.hpp"
#include "native/windows/wgl.hpp"

using namespace tarnwick;

namespace {

// The title must stay the one launcher_window() compares with, and the read-back test sizes its
// pixel buffer from the same 620 x 330.
WindowConf launcher_conf() {
    WindowConf conf = WindowConf::defaults();
    conf.window_title = "Trovane Launcher";
    conf.window_width = 620;
    conf.window_height = 330;
    conf.high_dpi = true;
    conf.window_resizable = false;
    return conf;
}

// Turns window events into short texts in arrival order, so a test can compare a whole sequence at
// once. The list has no lock: the tests act from on_draw, inside the window's loop, and read the
// list after run() returns.
class Handler : public WindowEvents {
public:
    // Gets the handler itself, so a test can choose its step by the frame number.
    std::function<void(Handler&)> on_draw;
    int frames = 0;
    std::vector<std::string> events;

    void update() override {}
    void draw() override {
        // Counted before the callback runs, so on_draw sees 1 on the first draw.
        ++frames;
        if (on_draw) on_draw(*this);
    }
    void mouse_motion_event(float x, float y) override { events.push_back("move " + n(x) + " " + n(y)); }
    void mouse_wheel_event(float dx, float dy) override { events.push_back("wheel " + n(dx) + " " + n(dy)); }
    void mouse_button_down_event(MouseButton b, float x, float y) override {
        events.push_back("down " + std::to_string(static_cast<int>(b)) + " " + n(x) + " " + n(y));
    }
    void mouse_button_up_event(MouseButton b, float x, float y) override {
        events.push_back("up " + std::to_string(static_cast<int>(b)) + " " + n(x) + " " + n(y));
    }
    // The modifiers are left out of the text, so the tests here do not check them.
    void char_event(std::uint32_t c, KeyMods, bool repeat) override {
        events.push_back("char " + std::to_string(c) + (repeat ? " repeat" : ""));
    }
    void key_down_event(KeyCode k, KeyMods, bool repeat) override {
        events.push_back("keydown " + std::to_string(static_cast<unsigned>(k)) + (repeat ? " repeat" : ""));
    }
    void key_up_event(KeyCode k, KeyMods) override {
        events.push_back("keyup " + std::to_string(static_cast<unsigned>(k)));
    }
    void quit_requested_event() override { events.push_back("quit requested"); }
    void window_minimized_event() override { events.push_back("minimized"); }
    void window_restored_event() override { events.push_back("restored"); }
    void resize_event(float w, float h) override { events.push_back("resize " + n(w) + " " + n(h)); }

    // Truncates toward zero, which keeps the texts free of decimals: 100.0 becomes "100" and
    // -120.0 becomes "-120".
    static std::string n(float v) { return std::to_string(static_cast<int>(v)); }
};

// Owns nothing: forwards to the test's handler so it outlives the window.
class Forward : public WindowEvents {
public:
    explicit Forward(Handler& h) : h_(h) {}
    void update() override { h_.update(); }
    void draw() override { h_.draw(); }
    void mouse_motion_event(float x, float y) override { h_.mouse_motion_event(x, y); }
    void mouse_wheel_event(float x, float y) override { h_.mouse_wheel_event(x, y); }
    void mouse_button_down_event(MouseButton b, float x, float y) override { h_.mouse_button_down_event(b, x, y); }
    void mouse_button_up_event(MouseButton b, float x, float y) override { h_.mouse_button_up_event(b, x, y); }
    void char_event(std::uint32_t c, KeyMods m, bool r) override { h_.char_event(c, m, r); }
    void key_down_event(KeyCode k, KeyMods m, bool r) override { h_.key_down_event(k, m, r); }
    void key_up_event(KeyCode k, KeyMods m) override { h_.key_up_event(k, m); }
    void quit_requested_event() override { h_.quit_requested_event(); }
    void window_minimized_event() override { h_.window_minimized_event(); }
    void window_restored_event() override { h_.window_restored_event(); }
    void resize_event(float w, float h) override { h_.resize_event(w, h); }

private:
    // Borrowed: the handler has to live until run_window has finished with this object.
    Handler& h_;
};

// Blocks until the window's loop ends. The display record is reset first so that one test's window
// state does not carry into the next, and run_window is given a Forward to own while the test
// keeps its handler.
void run(const WindowConf& conf, Handler& handler) {
    reset_native_display_for_tests();
    run_window(conf, [&]() -> std::unique_ptr<WindowEvents> { return std::make_unique<Forward>(handler); });
}

// This process's window (tests of other programs may show one with the same title
// on the same desktop at the same time).
HWND launcher_window() {
    // Stays null when nothing matches, so callers that depend on the window have to check.
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM out) -> BOOL {
            wchar_t cls[64] = {}, title[64] = {};
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            GetClassNameW(w, cls, 64);
            GetWindowTextW(w, title, 64);
            if (pid == GetCurrentProcessId() && std::wstring(cls) == L"TARNWICKAPP" &&
                std::wstring(title) == L"Trovane Launcher") {
                *reinterpret_cast<HWND*>(out) = w;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Builds the lParam of a key message: repeat count 1 in the low word, the scan code in bits 16 to
// 23 and the extended-key flag in bit 24. For 0x11C pressed, that is 1 + 0x1C0000 + 0x1000000 =
// 0x11C0001.
LPARAM key_lparam(unsigned scancode, bool up) {
    LPARAM l = 1 | (static_cast<LPARAM>(scancode & 0xFF) << 16);
    if (scancode & 0x100) l |= 1 << 24;
    // A release carries both the "was down before" bit (30) and the "is going up" bit (31).
    if (up) l |= (1 << 30) | (1u << 31);
    return l;
}

}  // namespace

// Draws three cleared frames, then inspects the window from inside the third draw and quits. The
// results go into locals that are checked after the loop has ended.
TEST(Win32WindowTest, LauncherWindowClearedThroughWglAndReadBack) {
    Handler handler;
    std::unique_ptr<GpuBackend> backend;
    std::vector<std::uint8_t> pixels;
    std::pair<float, float> size{};
    float scale = 0.0f;
    bool big_icon = false, small_icon = false;
    std::string version;
    handler.on_draw = [&](Handler& h) {
        // Created on the first draw rather than before run(), because the window exists only once
        // run_window has started.
        if (!backend) {
            backend = new_rendering_backend();
            version = backend->info().version_text;
        }
        // The components are written as n / 255 so that they convert back to the exact bytes 10,
        // 14 and 22 in the read-back.
        backend->begin_default_pass(PassAction::clear_color(10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1.0f));
        backend->end_render_pass();
        backend->commit_frame();
        if (h.frames == 3) {
            size = screen_size();
            scale = dpi_scale();
            HWND w = launcher_window();
            // WM_GETICON returns the icon's handle, or zero if the window has none set for that
            // size.
            big_icon = SendMessageW(w, WM_GETICON, ICON_BIG, 0) != 0;
            small_icon = SendMessageW(w, WM_GETICON, ICON_SMALL, 0) != 0;
            const gl::GlApi& g = gl::entry_points();
            pixels.resize(620 * 330 * 4);
            // With alignment 1 the rows are packed without padding, so the read fills exactly 620
            // * 330 * 4 = 818400 bytes.
            g.glPixelStorei(gl::PACK_ALIGNMENT, 1);
            g.glReadPixels(0, 0, 620, 330, gl::RGBA, gl::UNSIGNED_BYTE, pixels.data());
            order_quit();
        }
    };
    run(launcher_conf(), handler);
    std::printf("GL_VERSION under this driver: %s\n", version.c_str());
    EXPECT_EQ(size, (std::pair<float, float>{620.0f, 330.0f}));
    EXPECT_EQ(scale, 1.0f);  // 96 DPI
    EXPECT_TRUE(big_icon);
    EXPECT_TRUE(small_icon);
    // Mismatches are counted, so a wrong clear colour gives one failure with a number instead of
    // up to 204600 messages. Alpha is not compared.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != 10 || pixels[i + 1] != 14 || pixels[i + 2] != 22) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The loop above finds nothing wrong in an empty buffer, as when the third frame never came.
    // This check catches that case and makes the index below valid.
    ASSERT_EQ(pixels.size(), 620u * 330u * 4u);
    // glReadPixels delivers the bottom row first, so the last pixel is the window's top right
    // corner.
    EXPECT_EQ(pixels[pixels.size() - 4], 10);
}

// A high-DPI window's client area is the configured 620 x 330 times the monitor's
// scale in device pixels. The prefix's DPI (its LogPixels value) is read once per
// process: scripts/test-wine-dpi.sh runs this case once per DPI and names the DPI in
// TROVANE_TEST_LOG_PIXELS; without it the prefix has the default 96.
TEST(Win32WindowTest, HighDpiClientAreaIsTheConfiguredSizeTimesTheScale) {
    struct Expected {
        int dpi;
        LONG width, height;
        float scale;
    };
    // At 120 DPI the scale is 1.25: 620 * 1.25 = 775 exactly, while 330 * 1.25 = 412.5 is expected
    // rounded up to 413.
    const Expected table[] = {{96, 620, 330, 1.0f}, {120, 775, 413, 1.25f}, {144, 930, 495, 1.5f},
                              {192, 1240, 660, 2.0f}};
    const char* named = std::getenv("TROVANE_TEST_LOG_PIXELS");
    // atoi gives 0 for text that is not a number. No row matches that, so the assertion below
    // fails instead of the case passing with the wrong DPI.
    const int dpi = named != nullptr ? std::atoi(named) : 96;
    const Expected* expected = nullptr;
    for (const Expected& e : table) {
        if (e.dpi == dpi) expected = &e;
    }
    ASSERT_NE(expected, nullptr) << "no expectation for " << dpi << " DPI";

    Handler handler;
    RECT client{};
    std::pair<float, float> size{};
    float scale = 0.0f;
    handler.on_draw = [&](Handler& h) {
        if (h.frames == 3) {
            GetClientRect(launcher_window(), &client);
            size = screen_size();
            scale = dpi_scale();
            order_quit();
        }
    };
    run(launcher_conf(), handler);
    EXPECT_EQ(client.right - client.left, expected->width);
    EXPECT_EQ(client.bottom - client.top, expected->height);
    // Comparing floats exactly is fine here: the sizes are whole numbers, and the scales 1, 1.25,
    // 1.5 and 2 have exact float representations.
    EXPECT_EQ(size, (std::pair<float, float>{float(expected->width), float(expected->height)}));
    EXPECT_EQ(scale, expected->scale);
}

// Posts a fixed series of raw messages in one draw and compares the resulting event texts, in
// order, once the loop has ended.
TEST(Win32WindowTest, KeyAndMouseMessagesReachTheHandler) {
    Handler handler;
    handler.on_draw = [&](Handler& h) {
        if (h.frames == 2) {
            HWND w = launcher_window();
            // A failed assertion leaves only this lambda, so the loop still reaches frame 6 and
            // quits.
            ASSERT_NE(w, nullptr);
            // The messages are posted, not sent: they wait in the queue until the loop takes them
            // after this draw, in the order given here.
            PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));  // before any move: (0, 0)
            PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
            PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(101, 51));  // the stored position counts
            PostMessageW(w, WM_RBUTTONUP, 0, MAKELPARAM(100, 50));
            // The wheel delta is a signed 16-bit value in the high word: -120 travels as 0xFF88
            // and must come out negative again, as "wheel 0 -120".
            PostMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(100, 50));
            PostMessageW(w, WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 50));
            PostMessageW(w, WM_KEYDOWN, 'A', key_lparam(0x1E, false));
            PostMessageW(w, WM_CHAR, 'a', key_lparam(0x1E, false));
            // Bit 30 says the key was already down, which is what turns this press into "keydown
            // 65 repeat".
            PostMessageW(w, WM_KEYDOWN, 'A', key_lparam(0x1E, false) | (1 << 30));  // held
            PostMessageW(w, WM_KEYUP, 'A', key_lparam(0x1E, true));
            PostMessageW(w, WM_KEYDOWN, VK_RETURN, key_lparam(0x11C, false));  // keypad Enter
            PostMessageW(w, WM_CHAR, 0xD83D, key_lparam(0x1E, false));         // a lone surrogate: dropped
            PostMessageW(w, WM_CHAR, 0x00E9, key_lparam(0x1E, false));
        }
        // Leaves a few more passes for the posted messages and for the characters that
        // TranslateMessage queues behind them.
        if (h.frames == 6) order_quit();
    };
    run(launcher_conf(), handler);
    std::vector<std::string> got;
    for (const auto& e : handler.events) {
        // The real pointer may add moves of its own, so just the posted position is kept.
        if (e.rfind("move", 0) != 0 || e == "move 100 50") got.push_back(e);
    }
    // The second button-down was posted at (101, 51) but is expected at the stored position (100,
    // 50). The three key-downs yield the last three characters: 'a', 'a' repeated and carriage
    // return.
    const std::vector<std::string> want{"down 0 0 0", "move 100 50", "down 0 100 50", "up 2 100 50",
                                        "wheel 0 -120", "wheel 120 0", "keydown 65", "char 97",
                                        "keydown 65 repeat", "keyup 65", "keydown 65421", "char 233",
                                        // TranslateMessage's characters for the key-downs, queued after them
                                        "char 97", "char 97 repeat", "char 13"};
    EXPECT_EQ(got, want);
}

// Checks a UTF-8 round trip through the window's own functions, then a clipboard text that is not
// valid UTF-16.
TEST(Win32WindowTest, ClipboardRoundTripAndALoneSurrogate) {
    Handler handler;
    bool set_ok = false;
    std::optional<std::string> round_trip, lone;
    handler.on_draw = [&](Handler& h) {
        if (h.frames != 2) return;
        // Holds a two-byte and a three-byte UTF-8 character besides ASCII, so both conversions are
        // exercised.
        set_ok = clipboard_set("h\xC3\xA9llo \xE2\x9C\x93");
        round_trip = clipboard_get();
        // Puts raw UTF-16 units on the clipboard, bypassing clipboard_set, so that text no UTF-8
        // input could produce can be tested. The caller supplies the terminating zero.
        auto put = [](const std::vector<wchar_t>& units) {
            // SetClipboardData needs a movable block. Once it succeeds the system owns the block,
            // so it is not freed here.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * 2);
            std::memcpy(GlobalLock(block), units.data(), units.size() * 2);
            GlobalUnlock(block);
            OpenClipboard(launcher_window());
            // Must come before SetClipboardData: it drops the old contents and makes the window
            // the clipboard's owner.
            EmptyClipboard();
            SetClipboardData(CF_UNICODETEXT, block);
            CloseClipboard();
        };
        put({static_cast<wchar_t>(0xD800), 0});
        lone = clipboard_get();
        order_quit();
    };
    run(launcher_conf(), handler);
    EXPECT_TRUE(set_ok);
    EXPECT_EQ(round_trip, "h\xC3\xA9llo \xE2\x9C\x93");
    // These three bytes are U+FFFD: the unpaired surrogate is replaced and the read still
    // succeeds.
    EXPECT_EQ(lone, "\xEF\xBF\xBD");
}

// With no handler cancelling the quit, one WM_CLOSE must give exactly one quit request and then
// end the loop. If the loop went on, run() would not return.
TEST(Win32WindowTest, CloseRunsTheQuitHandshakeAndEndsTheLoop) {
    Handler handler;
    handler.on_draw = [&](Handler& h) {
        if (h.frames == 2) PostMessageW(launcher_window(), WM_CLOSE, 0, 0);
    };
    run(launcher_conf(), handler);  // returns: the close was not cancelled
    EXPECT_EQ(std::count(handler.events.begin(), handler.events.end(), "quit requested"), 1);
}

// Spreads the window changes over several frames, so each one's messages can be handled before the
// next change is made.
TEST(Win32WindowTest, MinimizeRestoreResizeAndCursorRequests) {
    Handler handler;
    handler.on_draw = [&](Handler& h) {
        HWND w = launcher_window();
        if (h.frames == 2) {
            // These requests have no expectation of their own; the loop just has to carry on past
            // them.
            set_mouse_cursor(CursorIcon::Pointer);
            show_mouse(false);
            show_mouse(true);
            set_cursor_grab(true);
            set_cursor_grab(false);
            // The restore waits for frame 4, so the loop has to keep drawing while the window is
            // minimised.
            ShowWindow(w, SW_MINIMIZE);
        } else if (h.frames == 4) {
            ShowWindow(w, SW_RESTORE);
        } else if (h.frames == 6) {
            // A client of 700 x 300 through the window's own frame.
            RECT r{0, 0, 700, 300};
            // Grows the client rectangle by the window's borders. The left and top edges can
            // become negative, so the outer size is taken as a difference of edges.
            AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)));
            // SWP_NOMOVE makes the 0, 0 position irrelevant. The resize is expected to be reported
            // even though the window is configured as not resizable.
            SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        } else if (h.frames == 8) {
            order_quit();
        }
    };
    run(launcher_conf(), handler);
    // The resize is looked up by presence, not by count, since minimising and restoring may report
    // sizes of their own.
    auto has = [&](const std::string& e) {
        return std::find(handler.events.begin(), handler.events.end(), e) != handler.events.end();
    };
    EXPECT_EQ(std::count(handler.events.begin(), handler.events.end(), "minimized"), 1);
    EXPECT_EQ(std::count(handler.events.begin(), handler.events.end(), "restored"), 1);
    EXPECT_TRUE(has("resize 700 300"));
}

namespace {

// A drop handle as the shell makes it: DROPFILES followed by wide, zero-terminated
// paths and a final zero.
HGLOBAL make_drop(const std::vector<std::wstring>& paths) {
    // Starts at 1 for the final zero, then adds each path with its terminator: paths of 2 and 3
    // characters need 1 + 3 + 4 = 8.
    std::size_t chars = 1;
    for (const auto& p : paths) chars += p.size() + 1;
    // The zeroed memory supplies the final zero and the header fields that are not set below.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(GlobalLock(block));
    // pFiles is the byte offset from the start of the block to the first path, which here directly
    // follows the header.
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(df) + sizeof(DROPFILES));
    for (const auto& p : paths) {
        std::memcpy(out, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        out += p.size() + 1;
    }
    GlobalUnlock(block);
    // Not freed here: the block travels with WM_DROPFILES, and by convention the receiver releases
    // it.
    return block;
}

}  // namespace

TEST(Win32WindowTest, DroppedFilesAreRecordedAndFoldersSkipped) {
    // A folder of this process's own: another test run can share the temporary folder.
    auto dir = std::filesystem::temp_directory_path() / ("tarnwick_drop_test_" + std::to_string(GetCurrentProcessId()));
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "folder");
    std::ofstream(dir / "a.txt", std::ios::binary) << "alpha";
    std::ofstream(dir / "b.txt", std::ios::binary) << "beta";
    Handler handler;
    std::size_t after_first = 0, after_second = 0;
    std::optional<std::filesystem::path> second_path;
    std::optional<std::vector<std::uint8_t>> second_bytes;
    handler.on_draw = [&](Handler& h) {
        HWND w = launcher_window();
        if (h.frames == 2) {
            PostMessageW(w, WM_DROPFILES,
                         reinterpret_cast<WPARAM>(make_drop({(dir / "a.txt").wstring(), (dir / "folder").wstring(),
                                                             (dir / "b.txt").wstring()})),
                         0);
        } else if (h.frames == 4) {
            after_first = dropped_file_count();
            // Index 1 must be b.txt, although it was third in the drop, because the folder takes
            // no index.
            second_path = dropped_file_path(1);
            second_bytes = dropped_file_bytes(1);
            PostMessageW(w, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({(dir / "a.txt").wstring()})), 0);
        } else if (h.frames == 6) {
            after_second = dropped_file_count();
            order_quit();
        }
    };
    run(launcher_conf(), handler);
    // Removed after the loop, since both drops and the reads refer to files in this folder.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(after_first, 2u);
    EXPECT_EQ(second_path, dir / "b.txt");
    EXPECT_EQ(second_bytes, (std::vector<std::uint8_t>{'b', 'e', 't', 'a'}));
    EXPECT_EQ(after_second, 3u);  // a second drop appends
}

TEST(WglTest, SmallFailureValuesOfGetProcAddressAreNotEntryPoints) {
    // wglGetProcAddress may signal failure with 1, 2, 3 or -1 as well as null, so a null check
    // alone would let bad addresses through.
    for (std::intptr_t bad : {0, 1, 2, 3, -1}) EXPECT_FALSE(is_valid_proc(reinterpret_cast<void*>(bad))) << bad;
    int real = 0;
    EXPECT_TRUE(is_valid_proc(&real));
}

// Imitates the system's move/size loop inside a draw and counts the frames drawn meanwhile, then
// checks that drawing stops after the loop's exit message.
TEST(Win32WindowTest, ModalLoopsKeepDrawingOnTheTenMillisecondTimer) {
    Handler handler;
    int frames_in_modal_loop = -1;
    int frames_after_exit = -1;
    bool in_modal = false;
    handler.on_draw = [&](Handler& h) {
        // Draws made by the inner loops come back into this lambda with frames at 3 or more and
        // return here, so the loops do not nest.
        if (h.frames != 2 || in_modal) return;
        // What the system's own move/size loop looks like from the window procedure:
        // enter, then messages dispatched by a loop that is not run_window's.
        in_modal = true;
        HWND w = launcher_window();
        // Sent, not posted, so the window procedure has handled it before the counting starts.
        SendMessageW(w, WM_ENTERSIZEMOVE, 0, 0);
        int before = h.frames;
        // Until the timer has drawn three frames (about 30 ms), however slowly a busy
        // machine runs this loop; without the timer none come, and a minute runs out.
        DWORD start = GetTickCount();
        MSG msg;
        // The unsigned subtraction gives the right elapsed time even if the tick count wraps
        // around.
        while (h.frames - before < 3 && GetTickCount() - start < 60000) {
            // PeekMessageW returns at once on an empty queue, so the deadline is still checked
            // when no message arrives.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
        frames_in_modal_loop = h.frames - before;
        SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);
        // Counted afresh, so a draw made while leaving the modal loop is not taken for a timer
        // tick.
        before = h.frames;
        start = GetTickCount();
        // 60 ms spans about six timer periods, enough for a timer that was still running to show
        // up as frames.
        while (GetTickCount() - start < 60) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
        frames_after_exit = h.frames - before;
        in_modal = false;
        order_quit();
    };
    run(launcher_conf(), handler);
    EXPECT_GE(frames_in_modal_loop, 3);  // about one frame per 10 ms tick
    EXPECT_EQ(frames_after_exit, 0);     // the timer is gone
}

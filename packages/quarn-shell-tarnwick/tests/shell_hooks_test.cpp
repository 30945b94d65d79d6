// The view's host operations against a real X window: the clipboard round trip, the
// redraw flag shared with the view, cursor requests and the never-late file dialog.

#include <quarn_shell_tarnwick/shell_hooks.hpp>

#include <tarnwick/window.hpp>

#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <gtest/gtest.h>
#include <trovane_test/display.hpp>

#include <cstdlib>

namespace {

using namespace quarn_shell_tarnwick;

TEST(ShellHooks, RedrawRequestIsSharedWithTheView) {
    auto flags = std::make_shared<SharedViewFlags>();
    ViewShellHooks hooks(flags);
    EXPECT_FALSE(flags->redraw_requested);
    hooks.request_redraw();
    hooks.request_redraw();
    EXPECT_TRUE(flags->redraw_requested.exchange(false));
    EXPECT_FALSE(flags->redraw_requested);
    hooks.set_window_title("ignored");
    EXPECT_FALSE(hooks.take_file_dialog_result());
}

TEST(ShellHooks, ClipboardRoundTripAndCursorsInAWindow) {
    TROVANE_REQUIRE_DISPLAY();
    struct Outcome {
        bool set_ok = false;
        std::optional<std::string> read;
    } outcome;

    class Handler : public tarnwick::WindowEvents {
    public:
        explicit Handler(Outcome& o) : out(o) {}
        Outcome& out;
        ViewShellHooks hooks{std::make_shared<SharedViewFlags>()};
        int frames = 0;
        void update() override {}
        void draw() override {
            if (frames++ == 0) {
                for (std::uint8_t c : {3, 8, 14, 200}) hooks.set_cursor(c);
                hooks.set_ime_enabled(true);
                hooks.set_ime_cursor_area(1, 2, 3, 4);
                out.set_ok = hooks.set_clipboard_text("caf\xC3\xA9 \xE2\x82\xAC");
                out.read = hooks.get_clipboard_text();
            } else {
                tarnwick::order_quit();
            }
        }
    };
    tarnwick::WindowConf conf = tarnwick::WindowConf::defaults();
    conf.window_title = "shell hooks test";
    conf.window_width = 64;
    conf.window_height = 48;
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
    // The GL driver's allocations in a library it unloads cannot be named by the leak
    // checker; what the window session allocates on this thread is not leak-checked.
    __lsan_disable();
#endif
    tarnwick::run_window(conf, [&] { return std::make_unique<Handler>(outcome); });
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
    __lsan_enable();
#endif
    EXPECT_TRUE(outcome.set_ok);
    EXPECT_EQ(outcome.read, std::optional<std::string>("caf\xC3\xA9 \xE2\x82\xAC"));
}

}  // namespace

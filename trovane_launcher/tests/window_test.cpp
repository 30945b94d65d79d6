// The launcher's window, opened by the built launcher on a real X server.

#include <gtest/gtest.h>

#include <cstdlib>

#include <trovane_test/display.hpp>

#include "test_support.hpp"
#include "x11_window.hpp"

namespace trovane {
namespace {

using test::DisplayCloser;
using test::find_window;

TEST(LauncherWindow, OpensFixedSizeTitledAndPaintedThenClosesOnRequest) {
    TROVANE_REQUIRE_DISPLAY();
    const char* display_name = std::getenv("DISPLAY");
    std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(display_name));
    ASSERT_TRUE(dpy);

    test::TempDir tmp;
    std::map<std::string, std::string> env{{"DISPLAY", display_name},
                                           {"TROVANE_LAUNCHER_DIR", test::path_to_string(tmp / "install")},
                                           {"HOME", test::path_to_string(tmp.path())}};
    for (const char* keep : {"UBSAN_OPTIONS", "TSAN_OPTIONS", "LIBGL_ALWAYS_SOFTWARE"}) {
        if (const char* v = std::getenv(keep)) env[keep] = v;
    }
    // The GL driver keeps a few blocks in a library it has unloaded, which the leak
    // checker can neither name nor suppress; the launcher's own code is leak-checked
    // by the other tests.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    test::Program launcher(TROVANE_LAUNCHER_EXE, {}, env);

    Window win = 0;
    ASSERT_TRUE(test::wait_until([&] {
        win = find_window(dpy.get(), DefaultRootWindow(dpy.get()), "Trovane Launcher", launcher.pid());
        return win != 0;
    }, 20000));

    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a read before mapping fails quietly
    XWindowAttributes attrs{};
    ASSERT_TRUE(test::wait_until([&] {
        return XGetWindowAttributes(dpy.get(), win, &attrs) && attrs.map_state == IsViewable;
    }));
    EXPECT_EQ(attrs.width, 620);
    EXPECT_EQ(attrs.height, 330);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy.get(), win, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(hints.min_width, 620);
    EXPECT_EQ(hints.max_width, 620);
    EXPECT_EQ(hints.min_height, 330);
    EXPECT_EQ(hints.max_height, 330);

    // The page covers the frame to its last column and row: the column's diagonal
    // gradient starts at #111a2a in the top-left corner and ends at #111422 in the
    // bottom-right one.
    bool painted = test::wait_until([&] {
        XImage* image = XGetImage(dpy.get(), win, 0, 0, 620, 330, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        auto is = [&](int x, int y, int r, int g, int b) {
            unsigned long p = XGetPixel(image, x, y);
            return std::abs(int((p >> 16) & 0xFF) - r) <= 2 && std::abs(int((p >> 8) & 0xFF) - g) <= 2 &&
                   std::abs(int(p & 0xFF) - b) <= 2;
        };
#if defined(TROVANE_HAVE_VIEW)
        bool all = is(0, 0, 0x11, 0x1a, 0x2a) && is(619, 329, 0x11, 0x14, 0x22);
#else
        // A build without the document view (the thread-sanitizer build has none)
        // only clears the frame to rgb(10, 14, 22).
        bool all = is(0, 0, 10, 14, 22) && is(619, 0, 10, 14, 22) && is(0, 329, 10, 14, 22) &&
                   is(619, 329, 10, 14, 22);
#endif
        XDestroyImage(image);
        return all;
    }, 30000);  // generous: the first frame is slow in sanitizer builds on a busy machine
    EXPECT_TRUE(painted);

    // A close request from the window manager ends the launcher with exit code 0.
    test::send_close_request(dpy.get(), win);

    auto result = launcher.wait(20000);
    ASSERT_TRUE(result) << "the launcher did not end after the close request";
    EXPECT_EQ(result->exit_code, 0) << result->err;
}

}  // namespace
}  // namespace trovane

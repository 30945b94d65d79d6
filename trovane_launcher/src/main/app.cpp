// The launcher window and its main task.

#include "main/app.hpp"

#include <cstdio>

#include "common/settings.hpp"

#if TROVANE_HAVE_WINDOW
#include <orbispane/orbispane.hpp>
#endif

namespace trovane {

#if TROVANE_HAVE_WINDOW

namespace {

// The window's background, rgb(10,14,22).
constexpr orbispane::Color BACKGROUND{10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1.0f};

// Polled once per frame by the framework until the window closes.
orbispane::Task launcher_main_task(LauncherConfig config) {
    (void)config;
    for (;;) {
        orbispane::clear_background(BACKGROUND);
        co_await orbispane::next_frame();
    }
}

}  // namespace

orbispane::FrameworkConf make_framework_conf() {
    auto conf = orbispane::default_conf();
    conf.window = tarnwick::WindowConf::defaults();
    conf.window.window_title = WINDOW_TITLE;
    conf.window.window_width = WINDOW_WIDTH;
    conf.window.window_height = WINDOW_HEIGHT;
    conf.window.high_dpi = true;
    conf.window.window_resizable = false;
    return conf;
}

void run_launcher_window(LauncherConfig config) {
    orbispane::start(make_framework_conf(), launcher_main_task(std::move(config)));
}

#else

void run_launcher_window(LauncherConfig config) {
    (void)config;
    std::fputs("trovane-launcher: this build has no window layer\n", stderr);
}

#endif

}  // namespace trovane

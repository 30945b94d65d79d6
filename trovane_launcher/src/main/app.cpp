// The launcher window and its main task.

#include "main/app.hpp"

#include <cstdio>

#include "common/settings.hpp"

#if TROVANE_HAVE_WINDOW
#include <orbispane/orbispane.hpp>
#endif

namespace trovane {

#if TROVANE_HAVE_WINDOW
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
#endif

void run_launcher_window(LauncherConfig config) {
#if TROVANE_HAVE_WINDOW
    (void)config;
#else
    (void)config;
    std::fputs("trovane-launcher: this build has no window layer\n", stderr);
#endif
}

}  // namespace trovane

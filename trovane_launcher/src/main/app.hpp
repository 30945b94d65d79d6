#pragma once
// The launcher window: the framework configuration filled from the launcher's
// settings, and the run of the window with the launcher's main task.

#include "common/config.hpp"

#if TROVANE_HAVE_WINDOW
#include <orbispane/conf.hpp>
#endif

namespace trovane {

#if TROVANE_HAVE_WINDOW
// The framework's defaults with the launcher's window: "Trovane Launcher",
// 620 x 330 (times the screen's DPI scale in device pixels), DPI-aware, not
// resizable.
orbispane::FrameworkConf make_framework_conf();
#endif

// Opens the window and runs until it closes (or the launcher asks to quit).
void run_launcher_window(LauncherConfig config);

}  // namespace trovane

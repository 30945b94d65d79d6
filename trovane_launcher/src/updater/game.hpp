#pragma once
// The Launch command: verify the installed version, then start it.

#include "common/config.hpp"
#include "common/result.hpp"
#include "common/status.hpp"

namespace trovane {

// Starts the installed game after checking it against its record, then asks the
// launcher to quit. The release folder is not contacted.
Status launch_installed(LauncherSink& launcher, const LauncherConfig& config);

}  // namespace trovane

#pragma once
// The launcher's configuration, built once at start-up and copied into every
// command the application sends to its worker.

#include <filesystem>
#include <optional>
#include <string>

namespace trovane {

// The artifact target of this build; the release folder keys its packages by it.
#ifndef TROVANE_TARGET_TRIPLE
#error "TROVANE_TARGET_TRIPLE must be defined by the build"
#endif
inline constexpr const char* ARTIFACT_TARGET = TROVANE_TARGET_TRIPLE;

struct LauncherConfig {
    std::string release_url;              // release folder URL, unchanged
    std::filesystem::path install_dir;    // installation folder, unchanged
    std::string target = ARTIFACT_TARGET;
    std::optional<std::string> link;      // normalised link from the command line
};

}  // namespace trovane

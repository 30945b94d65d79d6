#pragma once
// Starting the installed game with its output in a new log file.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace trovane {

// Creates logs/trovane-<start time>-<pid>.log with its header and starts the
// game in the version folder with the link as its only argument. Yields once the
// process has started; never waits for the game.
Status start_game_with_log(const std::filesystem::path& install_dir,
                           const std::filesystem::path& version_dir,
                           const std::filesystem::path& executable,
                           const std::optional<std::string>& app_bundle,
                           const std::string& version,
                           const std::optional<std::string>& link);

std::string launch_failed_message(const std::string& version, const std::string& message);

}  // namespace trovane

// Game start with its log file.

#include "updater/game_log.hpp"

#include <chrono>

#include "platform/platform.hpp"
#include "updater/install_dir.hpp"

namespace trovane {

namespace fs = std::filesystem;

namespace {

std::uint64_t seconds_since_epoch() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge unsigned
    // number; it becomes 0 instead.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

std::string launch_failed_message(const std::string& version, const std::string& message) {
    return "Version " + version + " is installed, but could not be started: " + message;
}

Status start_game_with_log(const fs::path& install_dir, const fs::path& version_dir,
                           const fs::path& executable, const std::optional<std::string>& app_bundle,
                           const std::string& version, const std::optional<std::string>& link) {
    std::error_code ec;
    auto logs = install_dir / LOGS_DIR_NAME;
    // An existing folder is not an error here, so this also serves every launch after the first.
    fs::create_directories(logs, ec);
    if (ec) return fail("Could not create game logs: " + os_error_text(ec));

    auto started = seconds_since_epoch();
    // Time and process id together keep names apart: 1700000000 and process 4321 give
    // trovane-1700000000-4321.log. Two launchers started in the same second still get different
    // files.
    auto log_path = logs / ("trovane-" + std::to_string(started) + "-" +
                            std::to_string(platform::process_id()) + ".log");
    auto log = platform::create_new_file(log_path, ec);
    if (ec) {
        return fail("Could not create game log " + path_to_utf8(log_path) + ": " + os_error_text(ec));
    }

    std::string header = "Trovane " + version + "\n" + "Executable: " + path_to_utf8(executable) +
                         "\n" + "Started: " + std::to_string(started) + "\n\n";
    // Written before the process starts, so the header comes ahead of the game's own output.
    if (auto err = log.write_all(header.data(), header.size())) {
        return fail("Could not initialize game log: " + os_error_text(err));
    }

    if (app_bundle) {
        return fail("The macOS app bundle " + *app_bundle + " cannot run on this platform.");
    }

    // Standard output and standard error each get their own handle to the same file.
    auto log_for_errors = log.duplicate(ec);
    if (ec) return fail("Could not prepare the game log: " + os_error_text(ec));

    platform::ProcessStart start;
    start.executable = executable;
    if (link) start.args.push_back(*link);
    start.working_dir = version_dir;
    start.stdout_file = &log;
    start.stderr_file = &log_for_errors;
    // Only the system's text is returned; launch_installed adds the version through
    // launch_failed_message.
    if (auto err = platform::start_detached(start)) return fail(os_error_text(err));
    return {};
}

}  // namespace trovane

// The Launch command.

#include "updater/game.hpp"

#include "updater/game_log.hpp"
#include "updater/install.hpp"
#include "updater/install_dir.hpp"
#include "updater/records.hpp"

namespace trovane {

Status launch_installed(LauncherSink& launcher, const LauncherConfig& config) {
    // The same lock as Update takes, so the files cannot be replaced by an update between the
    // checks below and the start.
    auto lock = lock_installation(config.install_dir);
    if (!lock) return lock.failure();

    auto record = read_installed_release(config.install_dir);
    if (!record) return fail("No local version is installed. Select Update first.");
    launcher.set_installed_version(record->version);

    // A folder copied from another system can hold a valid record for a different target, so this
    // is checked before the file is looked at.
    if (record->target != config.target) {
        return fail("The installed version is for " + record->target + ", not " + config.target +
                    ". Select Update first.");
    }

    auto paths = installed_executable_path(config.install_dir, record->version, record->executable);
    if (!paths) return paths.failure();
    if (!trovane::is_regular_file(paths->executable)) {
        return fail("The installed executable is missing. Select Update to repair it.");
    }

    // Hashed at each launch and compared with the record, not the manifest, so launching works
    // offline.
    auto digest = file_sha256(paths->executable);
    if (!digest) return digest.failure();
    if (!digest_matches(digest, record->executable_sha256)) {
        return fail("The installed executable checksum is invalid. Select Update to repair it.");
    }

    TROVANE_TRY(check_app_bundle(paths->version_dir, record->app_bundle));

    launcher.set_status(Launching{record->version});
    auto started = start_game_with_log(config.install_dir, paths->version_dir, paths->executable,
                                       record->app_bundle, record->version, config.link);
    if (!started) return fail(launch_failed_message(record->version, started.error()));

    // Reached only when the process has started; after a failure the launcher stays open to show
    // the message.
    launcher.request_quit();
    return {};
}

}  // namespace trovane

// Installation folder: the lock and the small file routines shared by update,
// install and game start.

#include "updater/install_dir.hpp"

#include <string_view>

namespace trovane {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& ec) {
    return platform::error_text(ec) + " (os error " + std::to_string(ec.value()) + ")";
}

// The folder is created first because the lock file lies inside it. The returned InstallLock owns
// the open file, so the installation stays locked only while the caller keeps that object alive.
Result<InstallLock> lock_installation(const fs::path& install_dir) {
    std::error_code ec;
    fs::create_directories(install_dir, ec);
    if (ec) return fail("Could not create the install folder: " + os_error_text(ec));

    auto file = platform::open_lock_file(install_dir / LOCK_FILE_NAME, ec);
    if (ec) return fail("Could not open the launcher lock: " + os_error_text(ec));

    // There is no retry here: a refused lock ends the call with a message for the user.
    if (!platform::try_lock_exclusive(file)) {
        return fail("Another launcher is already using this installation.");
    }
    return InstallLock(platform::LockedFile(std::move(file)));
}

Status remove_file_if_present(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    // A file that is already gone counts as success, so a cleanup can be repeated.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return fail("Could not remove " + path_to_utf8(path) + ": " + os_error_text(ec));
    }
    return {};
}

Status remove_dir_all_if_present(const fs::path& path) {
    std::error_code ec;
    // A failure part way can leave the folder with some entries already deleted; a second call
    // continues with the rest.
    fs::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return fail("Could not remove " + path_to_utf8(path) + ": " + os_error_text(ec));
    }
    return {};
}

Result<platform::File> create_file(const fs::path& path) {
    std::error_code ec;
    auto file = platform::create_file(path, ec);
    if (ec) return fail(os_error_text(ec));
    return file;
}

fs::path path_from_utf8(const std::string& text) { return platform::path_from_utf8(text); }

std::string path_to_utf8(const fs::path& path) { return platform::utf8_from_path(path); }

fs::path join_path(const fs::path& base, const std::string& component) {
    return base / path_from_utf8(component);
}

bool is_regular_file(const fs::path& path) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable path gives false instead of an
    // exception.
    return fs::is_regular_file(path, ec);
}

}  // namespace trovane

#pragma once
// The installation folder: layout, the per-installation lock and the small path
// and file routines that update, install and game start share.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "common/result.hpp"
#include "platform/platform.hpp"

namespace trovane {

inline constexpr const char* LOCK_FILE_NAME = "launcher.lock";
inline constexpr const char* CURRENT_FILE_NAME = "current.json";
inline constexpr const char* CURRENT_TMP_FILE_NAME = "current.json.tmp";
inline constexpr const char* VERSIONS_DIR_NAME = "versions";
inline constexpr const char* DOWNLOADS_DIR_NAME = "downloads";
inline constexpr const char* LOGS_DIR_NAME = "logs";

// "<system text> (os error N)", the form every launcher message appends.
std::string os_error_text(const std::error_code& ec);

// Holds launcher.lock exclusively; dropping it releases the lock.
class InstallLock {
public:
    explicit InstallLock(platform::LockedFile file) : file_(std::move(file)) {}

private:
    platform::LockedFile file_;
};

Result<InstallLock> lock_installation(const std::filesystem::path& install_dir);

struct InstalledPaths {
    std::filesystem::path version_dir;
    std::filesystem::path executable;
};

// The version's folder under versions and the executable inside it; both names
// are checked first. (Defined with the release checks.)
Result<InstalledPaths> installed_executable_path(const std::filesystem::path& install_dir,
                                                 const std::string& version,
                                                 const std::string& executable);

Status remove_file_if_present(const std::filesystem::path& path);
Status remove_dir_all_if_present(const std::filesystem::path& path);

// Opens a file for writing, creating it or truncating it. The failure's message
// is the system error alone; callers put their own words before it.
Result<platform::File> create_file(const std::filesystem::path& path);

// Appends one relative text component (UTF-8) to a path.
std::filesystem::path join_path(const std::filesystem::path& base, const std::string& component);

// A path from UTF-8 text, and back; neither throws (see platform::path_from_utf8).
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// An existing regular file (symbolic links followed). Call it qualified: the
// standard library's function of the same name is found by argument lookup too.
bool is_regular_file(const std::filesystem::path& path);

}  // namespace trovane

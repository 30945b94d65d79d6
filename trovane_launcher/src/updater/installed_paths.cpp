// Where an installed version and its executable lie.

#include "updater/install_dir.hpp"
#include "updater/records.hpp"

namespace trovane {

Result<InstalledPaths> installed_executable_path(const std::filesystem::path& install_dir,
                                                 const std::string& version,
                                                 const std::string& executable) {
    // Both names are checked before they become path components, so the joined path cannot name
    // anything outside the versions folder. Nothing looks at the disk: neither the folder nor the
    // executable has to exist.
    TROVANE_TRY(validate_version(version));
    auto relative = validate_relative_path(executable);
    if (!relative) return relative.failure();
    InstalledPaths paths;
    paths.version_dir = join_path(install_dir / VERSIONS_DIR_NAME, version);
    paths.executable = paths.version_dir / *relative;
    return paths;
}

}  // namespace trovane

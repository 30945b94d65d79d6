#pragma once
// The Update command: fetch the release folder's manifest, install its release
// when the installation is not exactly it, and register the link handler.

#include <filesystem>
#include <string>

#include "common/config.hpp"
#include "common/result.hpp"
#include "common/status.hpp"
#include "updater/install.hpp"
#include "updater/records.hpp"

namespace trovane {

inline constexpr const char* MANIFEST_FILE_NAME = "manifest.json";
inline constexpr std::size_t MANIFEST_SIZE_LIMIT = 262144;
inline constexpr std::uint32_t MANIFEST_SCHEMA_VERSION = 1;

Status check_and_update(LauncherSink& launcher, const LauncherConfig& config, const UpdateOptions& options = {});

// The installed record describes exactly this artifact of this version and target.
bool installed_matches_artifact(const std::string& version, const LauncherConfig& config, const Artifact& artifact,
                                const InstalledRelease& installed);

// True when the artifact declares no application bundle (none can run here).
bool installed_app_bundle_ok(const std::filesystem::path& version_dir, const Artifact& artifact);

}  // namespace trovane

/*
 * Brings an installation in line with the release that the manifest describes. Under the
 * installation lock it reads the local record, downloads and parses the manifest, and has the
 * manifest checked before a path or download is derived from it. The checked artifact is then
 * compared with both the record and the files on disk; a mismatch in either leads to a full
 * install. The launcher sink is told the installed version and status along the way, and an error
 * returns at once, leaving later steps undone.
 */
#include "updater/check.hpp"

#include <algorithm>

#include "updater/http.hpp"
#include "updater/install_dir.hpp"
#include "updater/link_handler.hpp"

namespace trovane {
namespace {

// Reads at most the limit plus one byte of the manifest.
Result<std::string> read_manifest_body(HttpResponse& response) {
    std::string body;
    char buffer[16384];
    while (body.size() <= MANIFEST_SIZE_LIMIT) {
        // The extra byte tells a full manifest from an oversized one. After 16 full reads the body
        // holds 262144 bytes, so want is 1: end of body here means it fits, one more byte means it
        // is refused.
        std::size_t want = std::min(sizeof buffer, MANIFEST_SIZE_LIMIT + 1 - body.size());
        auto n = response.read(buffer, want);
        if (!n) return fail("Could not read the release manifest: " + n.error());
        if (n.value() == 0) break;
        body.append(buffer, n.value());
    }
    if (body.size() > MANIFEST_SIZE_LIMIT) return fail("The release manifest is too large.");
    return body;
}

// The manifest checks made before any name, URL or folder is built from it.
Result<const Artifact*> check_manifest(const ReleaseManifest& manifest, const LauncherConfig& config) {
    if (manifest.schema_version != MANIFEST_SCHEMA_VERSION) {
        return fail("Unsupported release manifest schema " + std::to_string(manifest.schema_version) + ".");
    }
    TROVANE_TRY(validate_version(manifest.version));
    const Artifact* artifact = manifest.artifact_for(config.target);
    if (!artifact) {
        return fail("Version " + manifest.version + " does not include a binary for " + config.target + ".");
    }
    TROVANE_TRY(validate_artifact_url(artifact->url));
    TROVANE_TRY(validate_relative_path(artifact->executable));
    if (artifact->app_bundle) {
        TROVANE_TRY(validate_relative_path(*artifact->app_bundle));
        if (!has_app_extension(*artifact->app_bundle)) return fail("The macOS app bundle path must end in .app.");
    }
    if (!is_valid_digest(artifact->archive_sha256)) return fail("The archive checksum in the manifest is invalid.");
    if (!is_valid_digest(artifact->executable_sha256)) {
        return fail("The executable checksum in the manifest is invalid.");
    }
    // A manifest may leave the size out; only a stated size of zero is refused.
    if (artifact->size && *artifact->size == 0) return fail("The release package cannot be empty.");
    return artifact;
}

}  // namespace

bool installed_matches_artifact(const std::string& version, const LauncherConfig& config, const Artifact& artifact,
                                const InstalledRelease& installed) {
    // Digests are compared without regard to letter case, since hex may be written either way; the
    // other fields must match exactly. Two absent app bundles count as equal.
    return installed.version == version && installed.target == config.target &&
           installed.executable == artifact.executable && installed.app_bundle == artifact.app_bundle &&
           equals_ignore_ascii_case(installed.archive_sha256, artifact.archive_sha256) &&
           equals_ignore_ascii_case(installed.executable_sha256, artifact.executable_sha256);
}

bool installed_app_bundle_ok(const std::filesystem::path& version_dir, const Artifact& artifact) {
    return check_app_bundle(version_dir, artifact.app_bundle).ok();
}

Status check_and_update(LauncherSink& launcher, const LauncherConfig& config, const UpdateOptions& options) {
    auto lock = lock_installation(config.install_dir);
    if (!lock) return lock.failure();
    // Runs only once the lock is held, so another process holding it cannot have its work in
    // progress removed.
    remove_update_leftovers(config.install_dir);

    auto installed = read_installed_release(config.install_dir);
    launcher.set_installed_version(installed ? std::optional<std::string>(installed->version) : std::nullopt);

    auto manifest_url = resolve_release_url(config.release_url, MANIFEST_FILE_NAME);
    if (!manifest_url) return manifest_url.failure();
    const std::string url = manifest_url->to_string();

    std::string body;
    {
        // The response lives only in this block, so its connection is closed before a possibly
        // long installation starts.
        auto response = HttpResponse::get(url, options.http);
        if (!response) return fail("Could not check for updates at " + url + ": " + response.error());
        auto read = read_manifest_body(response.value());
        if (!read) return read.failure();
        body = std::move(read.value());
    }
    auto manifest = parse_release_manifest(body);
    if (!manifest) return fail("Invalid release manifest: " + manifest.error());

    auto chosen = check_manifest(manifest.value(), config);
    if (!chosen) return chosen.failure();
    const Artifact& artifact = *chosen.value();
    const std::string& version = manifest->version;

    auto paths = installed_executable_path(config.install_dir, version, artifact.executable);
    if (!paths) return paths.failure();

    // Cheap tests come first: the executable is hashed only if the record matches and the file
    // exists. Hashing the file itself means an executable changed after installation is installed
    // again, even though its record still matches.
    bool current = installed && installed_matches_artifact(version, config, artifact, *installed) &&
                   trovane::is_regular_file(paths->executable) &&
                   digest_matches(file_sha256(paths->executable), artifact.executable_sha256) &&
                   installed_app_bundle_ok(paths->version_dir, artifact);

    if (current) {
        launcher.set_status(Ready{version, false});
    } else {
        TROVANE_TRY(install_release(launcher, config, version, artifact, paths.value(), options));
        // Reported only after the install succeeded, so a failed one leaves the earlier version on
        // display.
        launcher.set_installed_version(version);
        launcher.set_status(Ready{version, true});
    }
    // Done on both paths, so an Update that installs nothing still renews the registration.
    TROVANE_TRY(register_link_handler());
    return {};
}

}  // namespace trovane

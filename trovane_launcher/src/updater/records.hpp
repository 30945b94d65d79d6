#pragma once
// The two JSON records of the launcher: manifest.json of a release folder and
// current.json of an installation, with the checks every manifest value passes
// before a file name, URL or folder is built from it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "url/url.hpp"

namespace trovane {

using url::Url;

struct Artifact {
    std::string url;
    std::optional<std::uint64_t> size;
    std::string archive_sha256;
    std::string executable;
    std::string executable_sha256;
    std::optional<std::string> app_bundle;

    bool operator==(const Artifact&) const = default;
};

struct ReleaseManifest {
    std::uint32_t schema_version = 0;
    std::string version;
    // In document order; a repeated target keeps its first place and its last value.
    std::vector<std::pair<std::string, Artifact>> artifacts;

    // The artifact whose key is exactly the target, if any.
    const Artifact* artifact_for(std::string_view target) const;
};

struct InstalledRelease {
    std::string version;
    std::string target;
    std::string archive_sha256;
    std::string executable;
    std::string executable_sha256;
    std::optional<std::string> app_bundle;

    bool operator==(const InstalledRelease&) const = default;
};

// Nesting the JSON reader accepts; real records need three levels. Deeper
// documents fail with "recursion limit exceeded".
inline constexpr std::size_t JSON_DEPTH_LIMIT = 64;
// Largest current.json read; a real record is well under a kilobyte.
inline constexpr std::size_t INSTALLED_RECORD_SIZE_LIMIT = 65536;

// Readers: the failure text is the JSON reader's description, ending with
// " at line L column C".
Result<ReleaseManifest> parse_release_manifest(std::string_view json);
Result<InstalledRelease> parse_installed_release(std::string_view json);

// The exact pretty-printed form of current.json.
std::string serialize_installed_release(const InstalledRelease& record);

// current.json of the installation; none when it is missing, unreadable or damaged.
std::optional<InstalledRelease> read_installed_release(const std::filesystem::path& install_dir);
std::optional<std::string> read_installed_version(const std::filesystem::path& install_dir);

// Writes current.json.tmp, flushes it and puts it in place of current.json in
// one step, so that a valid record exists at every instant.
Status write_installed_release(const std::filesystem::path& install_dir, const InstalledRelease& record);

std::string to_lowercase_hex(std::string_view digest);
// 64 hexadecimal digits of either case.
bool is_valid_digest(std::string_view digest);
// Same length and equal ignoring ASCII case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The name resolved against the release folder URL (which counts as a folder
// even without its trailing "/").
Result<Url> resolve_release_url(std::string_view release_url, std::string_view name);

Status validate_version(std::string_view version);
// Whether Windows reads one path name as something other than a plain file or
// folder of that name: a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9,
// LPT0-LPT9 and COM/LPT with a superscript 1, 2 or 3, in any case, with or
// without an extension), an alternate data stream ("a:stream"), or a name it
// strips of a trailing dot or blank, so that two names could open one file.
bool is_special_on_windows(std::string_view name);
Status validate_artifact_url(std::string_view url);
// A path of ordinary names read with Windows rules (both "/" and "\" separate).
Result<std::filesystem::path> validate_relative_path(std::string_view text);
// Whether the last name of a bundle path has the extension "app".
bool has_app_extension(std::string_view bundle);
Status check_app_bundle(const std::filesystem::path& folder, const std::optional<std::string>& bundle);

}  // namespace trovane

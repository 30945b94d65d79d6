#pragma once
// Package download, verification and extraction: turns one manifest artifact
// into an installed, active version.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.hpp"
#include "common/result.hpp"
#include "common/status.hpp"
#include "updater/http.hpp"
#include "updater/install_dir.hpp"
#include "updater/records.hpp"

namespace trovane {

class ZipEntryReader;

// The installer's hard limits. Tests lower them; the defaults are the launcher's.
struct InstallLimits {
    std::uint64_t package_size = 1073741824;         // announced and received package bytes
    std::uint64_t entry_count = 20000;                // entries in the zip directory
    std::uint64_t extracted_size = 2147483648;        // sum of the extracted entries' bytes
    std::chrono::milliseconds progress_interval{80};  // least time between two progress reports
};

// Everything an update may tune; the defaults are the launcher's own.
struct UpdateOptions {
    HttpSettings http;
    InstallLimits limits;
};

inline constexpr std::size_t DOWNLOAD_BUFFER_SIZE = 262144;
inline constexpr std::size_t EXTRACT_BUFFER_SIZE = 262144;
inline constexpr std::size_t HASH_BUFFER_SIZE = 262144;

// Working names of one update run, each followed by the process id: the package
// in downloads, and in versions the staging folder and the replaced version's
// folder while it waits for removal.
inline constexpr const char* PACKAGE_PREFIX = "package-";
inline constexpr const char* PACKAGE_SUFFIX = ".zip";
inline constexpr const char* STAGING_PREFIX = ".installing-";
inline constexpr const char* REPLACED_PREFIX = ".replaced-";

// Downloads, verifies, extracts and activates one release. On failure the
// previous version and its record are untouched.
Status install_release(LauncherSink& launcher, const LauncherConfig& config, const std::string& version,
                       const Artifact& artifact, const InstalledPaths& paths,
                       const UpdateOptions& options = {});

// Removes the packages, staging folders and replaced folders that earlier runs
// left behind when they were killed (any process id). Call it holding the
// installation lock; failures are ignored, the next run tries again.
void remove_update_leftovers(const std::filesystem::path& install_dir);

// SHA-256 of a file as 64 lower-case hexadecimal digits.
Result<std::string> file_sha256(const std::filesystem::path& path);

// True when hashing succeeded and the digest equals the expected one ignoring
// ASCII case.
bool digest_matches(const Result<std::string>& digest, std::string_view expected);

// A Content-Length header that is a plain unsigned decimal number (an optional
// "+", then digits, no overflow); anything else gives none.
std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& header);

// Writes the whole buffer; a write that accepts nothing is a failure.
std::error_code write_all_to_file(platform::File& file, const void* data, std::size_t size);

// Copies at most `limit` decompressed bytes of an open zip entry into the file
// in steps of EXTRACT_BUFFER_SIZE through `buffer` (sized here, reusable);
// yields the number of bytes copied.
Result<std::uint64_t> copy_zip_entry_to_file(ZipEntryReader& entry, platform::File& file, std::uint64_t limit,
                                             std::vector<unsigned char>& buffer);

// The name an entry may be extracted under: its plain names, with "." dropped
// and ".." taken back, never climbing above the top. Empty for an entry that
// names the top itself. Fails for NUL, drive, device, UNC and rooted names.
Result<std::filesystem::path> safe_entry_name(std::string_view name);

}  // namespace trovane

#include "updater/install.hpp"


#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "updater/sha256.hpp"
#include "updater/zip_reader.hpp"

namespace trovane {
namespace fs = std::filesystem;

namespace {

const char* const UNSAFE_PATH = "The release package contains an unsafe path.";
const char* const PACKAGE_TOO_LARGE = "The release package is larger than the launcher limit.";
const char* const EXTRACTED_TOO_LARGE = "The extracted package is larger than the launcher limit.";
constexpr unsigned SYMLINK_MODE = 0xA000;
constexpr unsigned FILE_TYPE_MASK = 0xF000;

// One file of the package to write into the staging folder.
struct FileJob {
    std::size_t index = 0;
    fs::path out;
    std::uint64_t budget = 0;  // what the size limit leaves for this file
    std::optional<std::uint32_t> unix_mode;
};

// Runs work(i) for every i below count on up to four threads (this one
// included); stops handing out work after the first failure and yields the
// failure of the lowest index.
template <typename Work>
Status run_parallel(std::size_t count, Work work) {
    std::vector<std::string> errors(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            if (Status s = work(i); !s) {
                errors[i] = s.error();
                failed = true;
            }
        }
    };
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>(count > 1 ? count - 1 : 0, std::min(hardware, 4u) - 1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads: the others take the work
        }
    }
    worker();
    for (auto& t : threads) t.join();
    for (const std::string& error : errors) {
        if (!error.empty()) return fail(error);
    }
    return {};
}

// Writes one planned file with a reader of its own, and starts its way to the disk.
Status write_planned_file(ZipReader& archive, const FileJob& job, std::vector<unsigned char>& buffer) {
    auto entry = archive.open_entry(job.index);
    if (!entry) return fail("Could not read ZIP entry: " + entry.error());
    auto file = create_file(job.out);
    if (!file) return fail("Could not create package file: " + file.error());
    auto copied = copy_zip_entry_to_file(entry.value(), file.value(), job.budget + 1, buffer);
    if (!copied) return fail("Could not extract package file: " + copied.error());
    if (copied.value() > job.budget) return fail(EXTRACTED_TOO_LARGE);
    file.value().start_writeback();
#ifndef _WIN32
    // Programs packed on Unix keep their execute bits, so the game can start.
    if (job.unix_mode && (*job.unix_mode & 0111) != 0) {
        file.value().close();
        std::error_code ec;
        fs::permissions(job.out, static_cast<fs::perms>((*job.unix_mode & 0755) | 0600), ec);
        if (ec) return fail("Could not extract package file: " + os_error_text(ec));
    }
#endif
    return {};
}

// The key under which two entry names land on one file: the path itself, and
// on Windows, where names differ only in case name one file, its ASCII lower case.
std::string output_key(const fs::path& out) {
    std::string key = path_to_utf8(out);
#ifdef _WIN32
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
#endif
    return key;
}

// What the extraction wrote: the files and every folder holding them.
struct Extracted {
    std::vector<fs::path> files;
    std::set<fs::path> folders;
};

// Extracts the package into the staging folder (steps of the extraction that
// follow the download): directory limits, safe names, no links, size budget.
// Every entry is checked, in directory order, before any file is written; the
// files are then written by a few threads, each reading the package itself.
// An entry naming the same file as an earlier one replaces it, as it would when
// written one after the other.
Result<Extracted> extract_package(const fs::path& package, const fs::path& staging, const InstallLimits& limits) {
    {
        std::error_code ec;
        platform::File probe = platform::open_for_reading(package, ec);
        if (ec) return fail("Could not open package: " + os_error_text(ec));
    }
    auto archive = ZipReader::open_file(package);
    if (!archive) return fail("Invalid ZIP package: " + archive.error());
    if (archive->entry_count() > limits.entry_count) {
        return fail("The release package contains too many files.");
    }
    if (auto read = archive->read_directory(); !read) return fail("Invalid ZIP package: " + read.error());

    Extracted extracted;
    extracted.folders.insert(staging);
    auto add_folders = [&](const fs::path& folder) {
        for (fs::path f = folder; f != staging && extracted.folders.insert(f).second; f = f.parent_path()) {
        }
    };
    std::uint64_t total = 0;
    std::vector<FileJob> jobs;
    std::map<std::string, std::size_t> job_of_output;
    const auto& entries = archive->entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ZipEntryInfo& st = entries[index];
        // The local header is checked here too, so errors come in directory order.
        if (auto entry = archive->open_entry(index); !entry) return fail("Could not read ZIP entry: " + entry.error());

        const std::string& name = st.name;
        auto safe = safe_entry_name(name);
        if (!safe) return safe.failure();
        if (safe->empty()) continue;

        if (st.unix_mode && (*st.unix_mode & FILE_TYPE_MASK) == SYMLINK_MODE) {
            return fail("Symbolic links are not allowed in release packages.");
        }

        std::uint64_t budget = total > limits.extracted_size ? 0 : limits.extracted_size - total;
        if (st.size > budget) return fail(EXTRACTED_TOO_LARGE);

        fs::path out = staging / safe.value();
        std::error_code ec;
        if (name.back() == '/' || name.back() == '\\') {
            fs::create_directories(out, ec);
            if (ec) return fail("Could not create package folder: " + os_error_text(ec));
            add_folders(out);
            continue;
        }
        fs::create_directories(out.parent_path(), ec);
        if (ec) return fail("Could not create package folder: " + os_error_text(ec));
        add_folders(out.parent_path());
        // The reader refuses an entry whose data is longer than its declared size.
        total += st.size;
        auto [at, fresh] = job_of_output.emplace(output_key(out), jobs.size());
        FileJob job{index, std::move(out), budget, st.unix_mode};
        if (fresh) {
            jobs.push_back(std::move(job));
        } else {
            jobs[at->second] = std::move(job);
        }
    }

    // One reader and buffer per thread: the first reader is this one, the
    // others open their own.
    struct Slot {
        std::unique_ptr<ZipReader> reader;
        std::vector<unsigned char> buffer;
    };
    std::mutex slots_mutex;
    std::vector<Slot> idle;
    idle.push_back(Slot{std::make_unique<ZipReader>(std::move(archive.value())), {}});
    TROVANE_TRY(run_parallel(jobs.size(), [&](std::size_t i) -> Status {
        Slot slot;
        {
            std::lock_guard<std::mutex> lock(slots_mutex);
            if (!idle.empty()) {
                slot = std::move(idle.back());
                idle.pop_back();
            }
        }
        if (!slot.reader) {
            auto reader = ZipReader::open_file(package);
            if (!reader || !reader->read_directory()) {
                return fail("Could not read ZIP entry: the package changed while it was extracted.");
            }
            slot.reader = std::make_unique<ZipReader>(std::move(reader.value()));
        }
        Status written = write_planned_file(*slot.reader, jobs[i], slot.buffer);
        std::lock_guard<std::mutex> lock(slots_mutex);
        idle.push_back(std::move(slot));
        return written;
    }));
    for (FileJob& job : jobs) extracted.files.push_back(std::move(job.out));
    return extracted;
}

// Waits until the extracted files and folders are on the disk, so that the
// version recorded afterwards never names files the disk does not hold yet.
Status flush_extracted(const Extracted& extracted) {
    auto flush_failure = [](const fs::path& path, const std::error_code& ec) {
        return fail("Could not write " + path_to_utf8(path) + " to the disk: " + os_error_text(ec));
    };
    TROVANE_TRY(run_parallel(extracted.files.size(), [&](std::size_t i) -> Status {
        if (auto ec = platform::sync_written_file(extracted.files[i])) return flush_failure(extracted.files[i], ec);
        return {};
    }));
    for (const fs::path& folder : extracted.folders) {
        if (auto ec = platform::sync_directory(folder)) return flush_failure(folder, ec);
    }
    return {};
}

// Downloads the package into its file while hashing it, then checks its size
// and digest. The connection and the file are closed on return.
Status download_package(LauncherSink& launcher, const std::string& version, const Artifact& artifact,
                        const UpdateOptions& options, const std::string& package_url, const fs::path& package) {
    const InstallLimits& limits = options.limits;
    auto response = HttpResponse::get(package_url, options.http);
    if (!response) return fail("Could not download " + package_url + ": " + response.error());

    auto wrong_size = [&](std::uint64_t received) {
        return fail("The package size is wrong (expected " + std::to_string(*artifact.size) + ", received " +
                    std::to_string(received) + ").");
    };
    std::optional<std::uint64_t> total;
    const std::optional<std::uint64_t> announced = parse_content_length(response->content_length());
    if (artifact.size) {
        total = artifact.size;
    } else {
        total = announced;
    }
    if (total && *total > limits.package_size) return fail(PACKAGE_TOO_LARGE);
    // A server that announces another length than the manifest's is refused
    // before anything is written.
    if (artifact.size && announced && *announced != *artifact.size) return wrong_size(*announced);

    auto file = create_file(package);
    if (!file) return fail("Could not create the downloaded package: " + file.error());

    Sha256 sha;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> last_report;  // none: the first chunk is reported at once
    std::uint64_t received = 0;
    std::vector<unsigned char> buffer(DOWNLOAD_BUFFER_SIZE);
    while (true) {
        auto n = response->read(buffer.data(), buffer.size());
        if (!n) return fail("Download failed: " + n.error());
        if (n.value() == 0) break;
        received += n.value();
        if (received > limits.package_size) return fail(PACKAGE_TOO_LARGE);
        // Bytes beyond the declared size are never written: the download stops here.
        if (artifact.size && received > *artifact.size) return wrong_size(received);
        if (auto ec = write_all_to_file(file.value(), buffer.data(), n.value())) {
            return fail("Could not save the downloaded package: " + os_error_text(ec));
        }
        sha.update(buffer.data(), n.value());
        auto now = Clock::now();
        if (!last_report || now - *last_report >= limits.progress_interval) {
            launcher.set_status(Downloading{version, received, total});
            last_report = now;
        }
    }
    // The package is a working file: its bytes were hashed as they arrived and
    // it is removed after the extraction, so it is not forced to disk.
    launcher.set_status(Downloading{version, received, total});

    if (artifact.size && received != *artifact.size) return wrong_size(received);
    if (!equals_ignore_ascii_case(sha.hex(), artifact.archive_sha256)) {
        return fail("The downloaded package checksum does not match the manifest.");
    }
    return {};
}

// Puts the staged folder in place as the version's folder and writes the record.
// A folder already holding that version is never deleted in place: one rename sets
// it aside, and it is removed only once the new folder and its record are in
// place. When the record names this very version (a republished release), the
// record is replaced while no folder of that name exists, so at no instant does
// it describe a folder holding another build; a record naming a missing folder
// reads as not installed.
Status activate_version(const fs::path& install_dir, const InstalledRelease& record, const fs::path& version_dir,
                        const fs::path& staging, const fs::path& aside) {
    auto activate_failure = [&](const std::error_code& ec) {
        return fail("Could not activate version " + record.version + ": " + os_error_text(ec));
    };
    TROVANE_TRY(remove_dir_all_if_present(aside));
    const auto previous = read_installed_release(install_dir);

    std::error_code ec;
    // Ask first: renaming a folder that is not there reports different errors on
    // different systems (Windows' C runtime gives an access error, not "no such file").
    const bool had_version = fs::exists(fs::symlink_status(version_dir, ec));
    if (ec && ec != std::errc::no_such_file_or_directory) return activate_failure(ec);
    ec.clear();
    if (had_version) {
        fs::rename(version_dir, aside, ec);
        if (ec) return activate_failure(ec);
    }
    const bool set_aside = had_version;
    // Puts the set-aside folder back after a failure; what cannot be put back is
    // removed by the next update.
    auto restore = [&] {
        std::error_code ignored;
        if (set_aside) fs::rename(aside, version_dir, ignored);
    };

    if (set_aside && previous && previous->version == record.version) {
        if (Status written = write_installed_release(install_dir, record); !written) {
            restore();
            return written;
        }
        fs::rename(staging, version_dir, ec);
        if (ec) {
            (void)write_installed_release(install_dir, *previous);
            restore();
            return activate_failure(ec);
        }
        // Lost with power, this rename leaves a record naming a missing folder,
        // which reads as not installed: the flush is made, its failure changes nothing.
        (void)platform::sync_directory(version_dir.parent_path());
    } else {
        fs::rename(staging, version_dir, ec);
        if (ec) {
            restore();
            return activate_failure(ec);
        }
        // The folder's new name is on the disk before the record names it.
        if (auto synced = platform::sync_directory(version_dir.parent_path())) return activate_failure(synced);
        TROVANE_TRY(write_installed_release(install_dir, record));
    }
    // The new version is active; an old folder that cannot be removed now goes
    // with the next update's clean-up.
    if (set_aside) (void)remove_dir_all_if_present(aside);
    return {};
}

// The download, verification, extraction and activation; install_release
// wraps it with the clean-up.
Status download_and_install(LauncherSink& launcher, const LauncherConfig& config, const std::string& version,
                            const Artifact& artifact, const InstalledPaths& paths, const UpdateOptions& options,
                            const std::string& package_url, const fs::path& package, const fs::path& staging,
                            const fs::path& aside) {
    TROVANE_TRY(download_package(launcher, version, artifact, options, package_url, package));
    launcher.set_status(Installing{version});

    {
        std::error_code ec;
        fs::create_directories(staging, ec);
        if (ec) return fail("Could not create the staging folder: " + os_error_text(ec));
    }
    auto extracted = extract_package(package, staging, options.limits);
    if (!extracted) return extracted.failure();
    // The package has served; removed before the flush, its unwritten pages
    // are dropped instead of going to the disk.
    (void)remove_file_if_present(package);

    auto executable = validate_relative_path(artifact.executable);
    if (!executable) return executable.failure();
    fs::path staged_executable = staging / executable.value();
    if (!trovane::is_regular_file(staged_executable)) {
        return fail("The package does not contain its declared executable: " + artifact.executable);
    }
    auto digest = file_sha256(staged_executable);
    if (!digest) return digest.failure();
    if (!digest_matches(digest, artifact.executable_sha256)) {
        return fail("The executable checksum does not match the manifest.");
    }
    TROVANE_TRY(check_app_bundle(staging, artifact.app_bundle));
    TROVANE_TRY(flush_extracted(extracted.value()));

    {
        std::error_code ec;
        fs::create_directories(paths.version_dir.parent_path(), ec);
        if (ec) return fail("Could not create versions folder: " + os_error_text(ec));
    }

    InstalledRelease record;
    record.version = version;
    record.target = config.target;
    record.archive_sha256 = to_lowercase_hex(artifact.archive_sha256);
    record.executable = artifact.executable;
    record.executable_sha256 = to_lowercase_hex(artifact.executable_sha256);
    record.app_bundle = artifact.app_bundle;
    TROVANE_TRY(activate_version(config.install_dir, record, paths.version_dir, staging, aside));

    if (!trovane::is_regular_file(paths.executable)) return fail("The installed executable disappeared before launch.");
    return {};
}

}  // namespace

Status install_release(LauncherSink& launcher, const LauncherConfig& config, const std::string& version,
                       const Artifact& artifact, const InstalledPaths& paths, const UpdateOptions& options) {
    TROVANE_TRY(validate_artifact_url(artifact.url));
    auto url = resolve_release_url(config.release_url, artifact.url);
    if (!url) return url.failure();
    const std::string package_url = url->to_string();

    const fs::path downloads = config.install_dir / DOWNLOADS_DIR_NAME;
    {
        std::error_code ec;
        fs::create_directories(downloads, ec);
        if (ec) return fail("Could not create downloads folder: " + os_error_text(ec));
    }
    const std::string pid = std::to_string(platform::process_id());
    const fs::path package = downloads / (PACKAGE_PREFIX + pid + PACKAGE_SUFFIX);
    const fs::path staging = config.install_dir / VERSIONS_DIR_NAME / (STAGING_PREFIX + pid);
    const fs::path aside = config.install_dir / VERSIONS_DIR_NAME / (REPLACED_PREFIX + pid);
    TROVANE_TRY(remove_file_if_present(package));
    TROVANE_TRY(remove_dir_all_if_present(staging));

    Status result = download_and_install(launcher, config, version, artifact, paths, options, package_url,
                                         package, staging, aside);
    // Clean-up failures do not change the outcome.
    (void)remove_file_if_present(package);
    if (!result) (void)remove_dir_all_if_present(staging);
    return result;
}

namespace {

// "<prefix><decimal process id><suffix>": a working file of one update run.
bool is_run_file_name(const std::string& name, std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

}  // namespace

void remove_update_leftovers(const fs::path& install_dir) {
    const auto installed = read_installed_release(install_dir);
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(install_dir / DOWNLOADS_DIR_NAME, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (is_run_file_name(name, PACKAGE_PREFIX, PACKAGE_SUFFIX)) leftovers.push_back(it->path());
    }
    for (fs::directory_iterator it(install_dir / VERSIONS_DIR_NAME, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        // A version may carry such a name too; the installed one is kept.
        if (installed && installed->version == name) continue;
        if (is_run_file_name(name, STAGING_PREFIX, "") || is_run_file_name(name, REPLACED_PREFIX, "")) {
            leftovers.push_back(it->path());
        }
    }
    for (const auto& path : leftovers) (void)remove_dir_all_if_present(path);
}

Result<std::string> file_sha256(const fs::path& path) {
    std::error_code ec;
    platform::File file = platform::open_for_reading(path, ec);
    if (ec) return fail("Could not open " + path_to_utf8(path) + ": " + os_error_text(ec));
    Sha256 sha;
    std::vector<unsigned char> buffer(HASH_BUFFER_SIZE);
    while (true) {
        std::size_t n = file.read(buffer.data(), buffer.size(), ec);
        if (ec) return fail("Could not checksum " + path_to_utf8(path) + ": " + os_error_text(ec));
        if (n == 0) break;
        sha.update(buffer.data(), n);
    }
    return sha.hex();
}

// A Content-Length that is a plain unsigned decimal number (an optional "+",
// then digits, no overflow).
std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& header) {
    if (!header || header->empty()) return std::nullopt;
    std::string_view digits = *header;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

bool digest_matches(const Result<std::string>& digest, std::string_view expected) {
    return digest.ok() && equals_ignore_ascii_case(digest.value(), expected);
}

std::error_code write_all_to_file(platform::File& file, const void* data, std::size_t size) {
    return file.write_all(data, size);
}

Result<std::uint64_t> copy_zip_entry_to_file(ZipEntryReader& entry, platform::File& file, std::uint64_t limit,
                                             std::vector<unsigned char>& buffer) {
    buffer.resize(EXTRACT_BUFFER_SIZE);
    std::uint64_t copied = 0;
    while (copied < limit) {
        std::uint64_t want = std::min<std::uint64_t>(buffer.size(), limit - copied);
        auto n = entry.read(buffer.data(), static_cast<std::size_t>(want));
        if (!n) return n.failure();
        if (n.value() == 0) break;
        if (auto ec = file.write_all(buffer.data(), n.value())) return fail(os_error_text(ec));
        copied += n.value();
    }
    return copied;
}

Result<fs::path> safe_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return fail(UNSAFE_PATH);
    // The reader converts names not flagged as UTF-8 from code page 437; a flagged
    // name that is not UTF-8 would name different files on different systems.
    if (!platform::is_valid_utf8(std::string(name))) return fail(UNSAFE_PATH);
    if (name.empty()) return fs::path();
    auto first = static_cast<unsigned char>(name[0]);
    bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    // Drive ("C:"), root ("/", "\"), UNC ("\\server") and device ("\\?\", "\\.\") names.
    if (letter && name.size() >= 2 && name[1] == ':') return fail(UNSAFE_PATH);
    if (name[0] == '/' || name[0] == '\\') return fail(UNSAFE_PATH);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        std::string_view piece = name.substr(start, i - start);
        start = i + 1;
        if (piece.empty() || piece == ".") continue;
        // A drive name further in ("a/C:/x", "a/C:x") would replace the staging
        // folder when the path is joined on Windows.
        if (piece.size() >= 2 && piece[1] == ':' &&
            ((piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= 'A' && piece[0] <= 'Z'))) {
            return fail(UNSAFE_PATH);
        }
        if (piece == "..") {
            if (parts.empty()) return fail(UNSAFE_PATH);
            parts.pop_back();
            continue;
        }
        // Refused on every system, so that a package behaves the same everywhere.
        if (is_special_on_windows(piece)) return fail(UNSAFE_PATH);
        parts.emplace_back(piece);
    }
    fs::path out;
    for (const auto& part : parts) out /= path_from_utf8(part);
    return out;
}

}  // namespace trovane

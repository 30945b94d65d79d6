/*
 * Feeds arbitrary bytes to the record, link, package and zip parsers and returns an empty string
 * when the rules hold, or a sentence naming the broken one. Input that a parser refuses is not a
 * fault; what counts is that accepted input reads back the same and that an installation writes
 * only where it may. The package check takes a raw archive or builds one from the bytes, serves it
 * from a local server, installs it and then walks the folders around the installation. That
 * sandbox is shared by all its calls and partly reset on each, so they must not overlap.
 */
#include "fuzz/fuzz_entries.hpp"

#include <zip.h>

#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "common/config.hpp"
#include "main/links.hpp"
#include "release_server.hpp"
#include "test_support.hpp"
#include "updater/install.hpp"
#include "updater/install_dir.hpp"
#include "updater/records.hpp"
#include "zip_fuzz_entry.hpp"

namespace trovane::fuzz {
namespace {

namespace fs = std::filesystem;

// Writes a record, parses the text and compares the two. `source` only tells the caller's cases
// apart in the message.
std::string round_trip(const InstalledRelease& record, const char* source) {
    const std::string text = serialize_installed_release(record);
    auto again = parse_installed_release(text);
    if (!again) return std::string(source) + ": the written record does not read back: " + again.error();
    if (!(again.value() == record)) return std::string(source) + ": the written record reads back different";
    return {};
}

// Installing needs a sink to report to; nothing here depends on what it is told.
class QuietSink : public LauncherSink {
public:
    void set_status(LauncherStatus) override {}
    void set_installed_version(std::optional<std::string>) override {}
    void request_quit() override {}
};

// An installation two folders down in a folder of its own, a file beside it and
// a server for its packages; kept for the whole run.
struct Sandbox {
    // Must stay the first member: `install` and `canary` are built from it, and members are
    // initialised in the order they are declared.
    test::TempDir dir;
    test::ReleaseServer server;
    // The depth keeps escapes visible: three `..` steps up from here reach the temporary folder
    // itself, which the check still walks.
    fs::path install = dir / "a" / "b" / "install";
    fs::path canary = dir / "canary";
    Sandbox() { test::write_file(canary, "canary"); }
};

struct ZipCloser {
    // Closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};

// The last entry that names a file: its name and bytes, so that the package can
// pass the executable check and get as far as activation.
std::optional<std::pair<std::string, std::string>> last_file_entry(const std::string& package) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller, so `package` must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    if (!source) return std::nullopt;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // An opened archive takes over the source; after a failed open it still belongs to this
        // function.
        zip_source_free(source);
        return std::nullopt;
    }
    std::optional<std::pair<std::string, std::string>> found;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The same bound as the entry limit set for the installation.
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name || !*name) continue;
        std::string text = name;
        // Names ending in either separator stand for folders and cannot be the executable.
        if (text.back() == '/' || text.back() == '\\') continue;
        auto safe = safe_entry_name(text);
        if (!safe || safe->empty()) continue;
        zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!file) continue;
        std::string bytes;
        char buffer[4096];
        zip_int64_t n = 0;
        // Stops after 1 MiB, so a small package that inflates enormously cannot exhaust memory
        // here.
        while (bytes.size() < (1u << 20) && (n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        zip_fclose(file);
        // A read error drops this entry but keeps one found earlier.
        if (n < 0) continue;
        // Replaces any earlier find, so the last readable file wins. The name is kept as the
        // archive spells it, not in its checked form.
        found.emplace(text, bytes);
    }
    return found;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string();
    // The added slash keeps `versions/10` from counting as inside `versions/1`. The folder itself
    // does not count either, so the caller compares it separately.
    const std::string f = folder.string() + "/";
    return p.compare(0, f.size(), f) == 0;
}

// Only the installation's own folders, and on success the version's folder and
// its record, may exist; the file beside the installation is unchanged.
std::string check_sandbox(const Sandbox& s, bool installed) {
    if (test::read_file(s.canary) != "canary") return "the file beside the installation changed";
    const fs::path versions = s.install / VERSIONS_DIR_NAME;
    const fs::path version = versions / "1";
    // These may exist whether or not the installation succeeded.
    const std::set<fs::path> fixed{s.dir / "a", s.dir / "a" / "b", s.install, s.install / DOWNLOADS_DIR_NAME, versions,
                                   s.canary};
    std::error_code ec;
    // An error ends the walk and stays in `ec`, which is checked after the loop so that a partial
    // listing does not pass.
    for (fs::recursive_directory_iterator it(s.dir.path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (fixed.count(p) != 0) continue;
        if (installed && p == s.install / CURRENT_FILE_NAME) continue;
        // After a failed installation nothing beyond the fixed folders may remain; after a
        // successful one, only the version's folder and its contents.
        if (!installed || (p != version && !lies_within(p, version))) {
            return "written outside the staging folder: " + p.string();
        }
        // Looks at the entry itself without following it, so a symbolic link is reported even when
        // it points to a plain file.
        auto type = fs::symlink_status(p).type();
        if (type != fs::file_type::regular && type != fs::file_type::directory) {
            return "not a plain file or folder: " + p.string();
        }
    }
    if (ec) return "the sandbox cannot be listed: " + ec.message();
    return {};
}

// Mostly plain names, so that a hostile piece is often met after others were written.
const char* const NAME_PIECES[] = {
    "a", "b", "c", "d", "bin", "game", "x.txt", "data", "e", "f", "g", "h", "a b", "\xC3\xA4", "...", ".installing-1",
    "..", "..", "..", ".", ".", "", "", "a", "b", "c", "d", "C:", "c:x", "\\", "con", "b"};

}  // namespace

std::string records(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto manifest = parse_release_manifest(text)) {
        (void)validate_version(manifest->version);
        for (const auto& [target, a] : manifest->artifacts) {
            (void)validate_artifact_url(a.url);
            (void)validate_relative_path(a.executable);
            if (a.app_bundle) (void)has_app_extension(*a.app_bundle);
            // Built whether or not the validators above accept the fields, so everything the
            // manifest parser lets through must survive being written and read.
            InstalledRelease record{manifest->version, target,       a.archive_sha256, a.executable,
                                    a.executable_sha256, a.app_bundle};
            if (auto problem = round_trip(record, "manifest"); !problem.empty()) return problem;
        }
    }
    if (auto record = parse_installed_release(text)) {
        if (auto problem = round_trip(record.value(), "current.json"); !problem.empty()) return problem;
    }
    return {};
}

std::string link(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto first = parse_link(text);
    if (!first) return {};
    // Parsing may change a link only by turning it into the stream form; `rfind` with position 0
    // tests for the prefix.
    if (*first != text && first->rfind("quendal://open/?stream=", 0) != 0) {
        return "a changed link is not a stream link: " + *first;
    }
    auto second = parse_link(*first);
    if (second != first) return "the link " + *first + " reads back as " + second.value_or("no link");
    return {};
}

std::string zip_from_recipe(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    // Gives zeros once the input runs out, so even the shortest input describes a complete
    // archive.
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    test::ZipBuilder builder;
    const unsigned count = next() % 8 + 1;
    for (unsigned e = 0; e < count; ++e) {
        std::string name;
        const unsigned parts = next() % 4 + 1;
        for (unsigned k = 0; k < parts; ++k) {
            const unsigned b = next();
            // Later pieces get a separator chosen by bit 0x40; the first gets one only for bytes
            // 0xF0 to 0xFF. The bytes 0x00 and 0x50 give `a\..`: piece 0, a backslash, then piece
            // 80 % 32 = 16.
            if (k > 0 || (b & 0xF0) == 0xF0) name += (b & 0x40) != 0 ? "\\" : "/";
            name += NAME_PIECES[b % std::size(NAME_PIECES)];
        }
        const unsigned kind = next() % 6;
        const unsigned length = next() % 48;
        std::string bytes;
        for (unsigned i = 0; i < length; ++i) bytes += static_cast<char>(next());
        switch (kind) {
            case 0:
                builder.file(name, bytes);
                break;
            case 1:
                builder.directory(name);
                break;
            case 2:
                builder.file(name, bytes, {true, 0120777u, false});  // a symbolic link made on Unix
                break;
            case 3:
                builder.file(name, bytes, {false, 0100755u, false});
                break;
            case 4:
                builder.file(name, bytes, {true, 0120777u, true});  // link bits, but made on MS-DOS
                break;
            default:
                // At most 47 * 4096 = 192512 bytes, so five such entries fit the 1 MiB extraction
                // limit and a sixth of that size exceeds it.
                builder.file(name, std::string(bytes.size() * 4096, 'z'));  // inflates far beyond its size
                break;
        }
    }
    try {
        return builder.build();
    } catch (const std::exception&) {
        return {};  // a name the zip writer refuses
    }
}

std::string zip(const std::uint8_t* data, std::size_t size) {
    static Sandbox sandbox;
    std::string package;
    // Real archives pass through untouched, so a corpus can hold them; other input is read as a
    // recipe.
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        package.assign(reinterpret_cast<const char*>(data), size);
    } else {
        package = zip_from_recipe(data, size);
    }
    if (package.empty()) return {};

    // Clears the previous run's installation but leaves the file beside it, which is written only
    // once.
    fs::remove_all(sandbox.dir / "a");
    fs::create_directories(sandbox.install);
    sandbox.server.put("/r/p.zip", package);

    auto entry = last_file_entry(package);
    Artifact artifact;
    artifact.url = "p.zip";
    artifact.size = package.size();
    // Size and digest come from the package itself, so the download checks pass and the extraction
    // code is reached.
    artifact.archive_sha256 = test::sha256_hex(package);
    artifact.executable = entry ? entry->first : "game";
    artifact.executable_sha256 = test::sha256_hex(entry ? entry->second : "");

    LauncherConfig config;
    config.release_url = sandbox.server.url("/r");
    config.install_dir = sandbox.install;
    auto paths = installed_executable_path(config.install_dir, "1", artifact.executable);
    // The entry's name may be refused as an executable path. The plain name then takes its place,
    // because `paths` must hold a value for the call below.
    if (!paths) {
        artifact.executable = "game";
        paths = installed_executable_path(config.install_dir, "1", artifact.executable);
    }
    UpdateOptions options;
    options.limits.entry_count = 64;
    options.limits.extracted_size = 1 << 20;
    QuietSink sink;
    Status status = install_release(sink, config, "1", artifact, paths.value(), options);
    // A refused package is a normal outcome; the status only decides which files may be left
    // behind.
    return check_sandbox(sandbox, status.ok());
}

std::string zip_reader(const std::uint8_t* data, std::size_t size) {
    // Problems have to surface inside this call, as the returned string is always empty.
    test::fuzz_zip_reader(data, size);
    return {};
}

}  // namespace trovane::fuzz

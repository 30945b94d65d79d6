// The Update command end to end against a release folder on the loopback
// interface: manifests and zip packages built here, served over HTTP and HTTPS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "common/config.hpp"
#include "release_server.hpp"
#include "test_support.hpp"
#include "updater/check.hpp"
#include "updater/game.hpp"
#include "updater/http.hpp"
#include "updater/install.hpp"
#include "updater/install_dir.hpp"
#include "updater/link_handler.hpp"
#include "updater/records.hpp"

#include <zip.h>

namespace trovane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// make_release appends the version, so the executables of two versions differ in bytes and digest.
const std::string GAME_BYTES = "#!/bin/sh\necho trovane game\n";
// The updater puts its process id into the names of its working files. It runs inside this
// process, so the fixture can work those names out.
const std::string PID = std::to_string(platform::process_id());

// A package and the manifest entry that describes it. The two agree as long as a test changes
// neither, or renews size and digests after changing `zip`.
struct Release {
    std::string version = "1.0.0";
    std::string zip;
    Artifact artifact;
};

// Escapes nothing, so the text must hold no quotes, backslashes or control characters.
std::string json_text(const std::string& s) { return "\"" + s + "\""; }

// Writes the manifest by hand so that tests can put wrong values in it. The same artifact also
// stands under "other-target", so an updater that took just any entry would fail the test of a
// missing target.
std::string manifest_json(const std::string& version, const Artifact& artifact,
                          const std::string& target = ARTIFACT_TARGET, int schema = 1) {
    // A missing size or app bundle is written as null, not left out.
    std::string a = "{\"url\":" + json_text(artifact.url) +
                    ",\"size\":" + (artifact.size ? std::to_string(*artifact.size) : "null") +
                    ",\"archive_sha256\":" + json_text(artifact.archive_sha256) +
                    ",\"executable\":" + json_text(artifact.executable) +
                    ",\"executable_sha256\":" + json_text(artifact.executable_sha256) +
                    ",\"app_bundle\":" + (artifact.app_bundle ? json_text(*artifact.app_bundle) : "null") + "}";
    return "{\"schema_version\":" + std::to_string(schema) + ",\"version\":" + json_text(version) +
           ",\"artifacts\":{\"other-target\":" + a + "," + json_text(target) + ":" + a + "}}";
}

// Serves a release from a local server and runs the updater on it in this process, with the
// installation in a temporary folder. A test builds a release, publishes it, calls update and then
// looks at the sink, the folder and the server's request counts.
class UpdateTest : public ::testing::Test {
protected:
    explicit UpdateTest(bool tls = false) : server(tls) {
        // Given without a trailing slash; the updater still has to look for manifest.json inside
        // this folder.
        config.release_url = server.url("/native-releases");
        config.install_dir = dir / "install";
        // Generous, so a busy test machine never looks like a stalled server; the
        // tests of stalls shorten it.
        options.http.stall_timeout = std::chrono::seconds(5);
    }

    // A release whose package holds the game and whatever `extra` adds.
    Release make_release(const std::string& version = "1.0.0",
                         const std::function<void(test::ZipBuilder&)>& extra = nullptr) {
        // Makes three entries before `extra` adds its own. The tests of the entry and size limits
        // count on these three, so a change here changes their numbers.
        test::ZipBuilder zip;
        zip.directory("bin/");
        // Mode 0100755 is a regular file with its execute bits set.
        zip.file("bin/game", GAME_BYTES + version, {true, 0100755, false});
        zip.file("data/readme.txt", "hello " + version);
        // Runs before build, so the size and the archive digest below cover whatever it adds.
        if (extra) extra(zip);
        Release r;
        r.version = version;
        r.zip = zip.build();
        // Relative to the manifest, and different for each version, so the server counts the
        // requests for each package separately.
        r.artifact.url = "packages/game-" + version + ".zip";
        r.artifact.size = r.zip.size();
        r.artifact.archive_sha256 = test::sha256_hex(r.zip);
        r.artifact.executable = "bin/game";
        r.artifact.executable_sha256 = test::sha256_hex(GAME_BYTES + version);
        return r;
    }

    void publish(const Release& r) { publish(r, manifest_json(r.version, r.artifact)); }
    // Takes the manifest separately, so it may disagree with the package that is served.
    void publish(const Release& r, const std::string& manifest) {
        server.put("/native-releases/manifest.json", manifest);
        server.put("/native-releases/" + r.artifact.url, r.zip);
    }

    // Statuses pile up in `sink` across calls. A test that looks at a single run resets the sink
    // first.
    Status update() { return check_and_update(sink, config, options); }

    fs::path install() const { return config.install_dir; }
    fs::path version_dir(const std::string& v) const { return install() / "versions" / v; }
    fs::path package_file() const { return install() / "downloads" / ("package-" + PID + ".zip"); }
    fs::path staging_dir() const { return install() / "versions" / (".installing-" + PID); }

    // Copies the statuses of one kind in the order they were reported and skips the rest.
    template <class T>
    std::vector<T> statuses_of() const {
        std::vector<T> out;
        for (const auto& s : sink.statuses) {
            if (auto* v = std::get_if<T>(&s)) out.push_back(*v);
        }
        return out;
    }

    void expect_last_ready(const std::string& version, bool installed_now) const {
        ASSERT_FALSE(sink.statuses.empty());
        auto* ready = std::get_if<Ready>(&sink.statuses.back());
        // An ASSERT in a helper leaves the helper, not the test. Here it keeps the lines below
        // from following a null pointer.
        ASSERT_NE(ready, nullptr);
        EXPECT_EQ(ready->version, version);
        EXPECT_EQ(ready->installed_now, installed_now);
    }

    // Nothing of a failed installation is left behind.
    void expect_no_leftovers() const {
        // Checks the names of this process. The tests of killed runs look for other ids
        // themselves.
        EXPECT_FALSE(fs::exists(package_file()));
        EXPECT_FALSE(fs::exists(staging_dir()));
    }

    // Declared first, so it is destroyed last: the members below use paths inside it.
    test::TempDir dir;
    // Both variables point into the temporary folder, so the desktop entry that an update writes
    // lands there and not in the home of whoever runs the tests.
    test::ScopedEnv data_home{"XDG_DATA_HOME", test::path_to_string(dir / "xdg-data")};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", test::path_to_string(dir / "xdg-config")};
    test::ReleaseServer server;
    LauncherConfig config;
    UpdateOptions options;
    test::RecordingSink sink;
};

TEST_F(UpdateTest, FreshInstallThenUpToDate) {
    Release r = make_release();
    publish(r);
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();

    EXPECT_EQ(test::read_file(version_dir("1.0.0") / "bin" / "game"), GAME_BYTES + "1.0.0");
    EXPECT_EQ(test::read_file(version_dir("1.0.0") / "data" / "readme.txt"), "hello 1.0.0");
    // The record repeats the manifest's version, target, digests and executable path. The last
    // field is empty because this release declares no app bundle.
    InstalledRelease expected{"1.0.0", ARTIFACT_TARGET, r.artifact.archive_sha256, "bin/game",
                              r.artifact.executable_sha256, std::nullopt};
    EXPECT_EQ(read_installed_release(install()), expected);
    expect_no_leftovers();
    EXPECT_TRUE(fs::exists(dir / "xdg-data" / "applications" / LINK_HANDLER_DESKTOP_FILE));

    // The statuses: the installed version (none), downloads with the manifest's
    // size as total, Installing, the new version, Ready.
    EXPECT_EQ(sink.installed_versions, (std::vector<std::optional<std::string>>{std::nullopt, "1.0.0"}));
    auto downloads = statuses_of<Downloading>();
    // At least the first report and the final one; how many fall between depends on timing.
    ASSERT_GE(downloads.size(), 2u);
    EXPECT_EQ(downloads.front().version, "1.0.0");
    EXPECT_EQ(downloads.back().received, r.zip.size());
    EXPECT_EQ(downloads.back().total, r.zip.size());
    ASSERT_EQ(statuses_of<Installing>().size(), 1u);
    // Second to last, since Ready closes the list.
    EXPECT_TRUE(std::holds_alternative<Installing>(sink.statuses[sink.statuses.size() - 2]));
    expect_last_ready("1.0.0", true);

    // The same manifest again: current, nothing downloaded.
    test::RecordingSink again;
    ASSERT_TRUE(check_and_update(again, config, options).ok());
    EXPECT_EQ(again.installed_versions, (std::vector<std::optional<std::string>>{"1.0.0"}));
    ASSERT_EQ(again.statuses.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Ready>(again.statuses[0]));
    EXPECT_FALSE(std::get<Ready>(again.statuses[0]).installed_now);
    // Still the one request of the first run, which proves that the package was not fetched again.
    EXPECT_EQ(server.requests("/native-releases/" + r.artifact.url), 1);
}

TEST_F(UpdateTest, NotCurrentWhenTheInstallationDiffers) {
    Release r = make_release();
    // Upper-case digests in the manifest match the lower-case record.
    r.artifact.archive_sha256 = to_lowercase_hex(r.artifact.archive_sha256);
    // Raises the digits a to f, so the manifest spells the digests differently from the record
    // that the update writes.
    for (auto& c : r.artifact.archive_sha256) c = static_cast<char>(std::toupper(c));
    for (auto& c : r.artifact.executable_sha256) c = static_cast<char>(std::toupper(c));
    publish(r);
    // The first call installs. The second must find the installation current although the spelling
    // differs.
    ASSERT_TRUE(update().ok());
    ASSERT_TRUE(update().ok());
    expect_last_ready("1.0.0", false);

    // The executable deleted or altered: installed again.
    fs::remove(version_dir("1.0.0") / "bin" / "game");
    ASSERT_TRUE(update().ok());
    expect_last_ready("1.0.0", true);
    test::write_file(version_dir("1.0.0") / "bin" / "game", "tampered");
    // A file that is not in the package shows whether the folder is replaced or just patched.
    test::write_file(version_dir("1.0.0") / "stale.txt", "from before");
    ASSERT_TRUE(update().ok());
    expect_last_ready("1.0.0", true);
    EXPECT_EQ(test::read_file(version_dir("1.0.0") / "bin" / "game"), GAME_BYTES + "1.0.0");
    EXPECT_FALSE(fs::exists(version_dir("1.0.0") / "stale.txt"));

    // An older version in the manifest is installed too: there is no ordering.
    Release older = make_release("0.9.0");
    publish(older);
    ASSERT_TRUE(update().ok());
    expect_last_ready("0.9.0", true);
    EXPECT_EQ(read_installed_version(install()), std::string("0.9.0"));
    // The 1.0.0 package is fetched for the first install, after the deletion and after the
    // alteration. The second update found it current, and 0.9.0 has its own URL.
    EXPECT_EQ(server.requests("/native-releases/" + r.artifact.url), 3);
}

TEST_F(UpdateTest, ProgressIsRateLimited) {
    // A package of several read chunks.
    Release r = make_release("1.0.0", [](test::ZipBuilder& z) {
        std::string noise;
        std::uint32_t x = 12345;
        for (int i = 0; i < 400000; ++i) {
            // A fixed seed gives the same bytes on each run, and the unsigned arithmetic wraps by
            // definition. Noise hardly compresses, so the package stays near 400,000 bytes in any
            // case.
            x = x * 1103515245u + 12345u;
            noise += static_cast<char>(x >> 24);
        }
        z.file("noise.bin", noise, {false, std::nullopt, false});
    });
    publish(r);
    // No interval of an hour can pass during the test, so reports due to time alone are ruled out.
    options.limits.progress_interval = std::chrono::hours(1);
    ASSERT_TRUE(update().ok());
    // The first chunk at once, then only the final count.
    auto reports = statuses_of<Downloading>();
    ASSERT_EQ(reports.size(), 2u);
    // Fewer bytes than the whole package, so this report really came from the middle of the
    // download.
    EXPECT_LT(reports[0].received, r.zip.size());
    EXPECT_EQ(reports[1].received, r.zip.size());

    options.limits.progress_interval = std::chrono::milliseconds(0);
    // Without its executable the installation is not current, which forces a second download of
    // the same release.
    fs::remove(version_dir("1.0.0") / "bin" / "game");
    sink = {};
    ASSERT_TRUE(update().ok());
    reports = statuses_of<Downloading>();
    // One read takes at most DOWNLOAD_BUFFER_SIZE bytes, and with no interval each read is
    // reported. A package of two and a half buffers needs at least three reads, which is 1 + 2 in
    // this formula.
    EXPECT_GE(reports.size(), 1 + r.zip.size() / DOWNLOAD_BUFFER_SIZE);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].received, reports[i - 1].received);
}

TEST_F(UpdateTest, LeftoversOfAnEarlierRunAreReplaced) {
    // These are the very names this run will use, since the process id is the same. Old staging
    // files that were not cleared would end up in the installed version.
    test::write_file(package_file(), "old download");
    test::write_file(staging_dir() / "junk" / "file", "old staging");
    publish(make_release());
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();
    expect_no_leftovers();
    EXPECT_FALSE(fs::exists(version_dir("1.0.0") / "junk"));
}

// Killed runs leave their files under their own process ids; the next update
// removes them first, even when it has nothing to install.
TEST_F(UpdateTest, LeftoversOfKilledRunsAreRemovedFirst) {
    publish(make_release());
    // Installs first, so the second update below finds nothing to do and any cleaning is its own
    // work.
    ASSERT_TRUE(update().ok());
    const fs::path downloads = install() / "downloads";
    const fs::path versions = install() / "versions";
    for (const fs::path& p : {downloads / "package-1.zip", downloads / "package-4194304.zip",
                              versions / ".installing-77" / "bin" / "game", versions / ".replaced-9" / "a" / "b"}) {
        // write_file makes the parent folders, so the two paths under `versions` become whole
        // trees that have to be removed with their contents.
        test::write_file(p, "left by a killed run");
    }
    // Not of the launcher's making: kept.
    const fs::path kept[] = {downloads / "package-.zip", downloads / "package-12.zip.part",
                             downloads / "notes.txt", versions / ".installing-x1" / "f", versions / "0.5.0" / "f"};
    // Each name misses the pattern in its own way: no number, something after ".zip", another name
    // altogether, a letter before the digit, and a normal version folder.
    for (const fs::path& p : kept) test::write_file(p, "keep");

    ASSERT_TRUE(update().ok());
    // Ready without an installation: the cleaning does not depend on there being something to
    // install.
    expect_last_ready("1.0.0", false);
    EXPECT_FALSE(fs::exists(downloads / "package-1.zip"));
    EXPECT_FALSE(fs::exists(downloads / "package-4194304.zip"));
    EXPECT_FALSE(fs::exists(versions / ".installing-77"));
    EXPECT_FALSE(fs::exists(versions / ".replaced-9"));
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(read_installed_version(install()), "1.0.0");
}

// A release republished under the same version replaces the whole folder, and
// nothing of the set-aside old build remains.
TEST_F(UpdateTest, ARepublishedVersionReplacesItsFolder) {
    Release first = make_release("2.0.0", [](test::ZipBuilder& z) { z.file("only-in-first.txt", "1"); });
    publish(first);
    ASSERT_TRUE(update().ok());
    Release second = make_release("2.0.0", [](test::ZipBuilder& z) { z.file("only-in-second.txt", "2"); });
    // The version stays the same and the URL changes. The new digests are what tells the updater
    // that this is a different build.
    second.artifact.url = "packages/game-2.0.0-b.zip";
    publish(second);
    ASSERT_TRUE(update().ok());
    expect_last_ready("2.0.0", true);
    // A file of the first build alone: it would survive if the new files were copied over the old
    // folder.
    EXPECT_FALSE(fs::exists(version_dir("2.0.0") / "only-in-first.txt"));
    EXPECT_EQ(test::read_file(version_dir("2.0.0") / "only-in-second.txt"), "2");
    // The version alone could not show which of the two builds is recorded, so the digest is
    // compared.
    EXPECT_EQ(read_installed_release(install())->archive_sha256, second.artifact.archive_sha256);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install() / "versions")) names.push_back(e.path().filename());
    // The listing includes names that start with a dot, so a set-aside or staging folder left
    // behind would appear as a second entry.
    EXPECT_EQ(names, std::vector<std::string>{"2.0.0"});
    expect_no_leftovers();
}

TEST_F(UpdateTest, SizeFromContentLengthOrNone) {
    Release r = make_release();
    // The manifest then says null, and the total can come from the Content-Length header alone.
    r.artifact.size.reset();
    publish(r);
    ASSERT_TRUE(update().ok());
    EXPECT_EQ(statuses_of<Downloading>().back().total, r.zip.size());

    Release chunked = make_release("2.0.0");
    chunked.artifact.size.reset();
    server.put("/native-releases/manifest.json", manifest_json("2.0.0", chunked.artifact));
    test::ServedFile body;
    body.body = chunked.zip;
    // A chunked response carries no Content-Length, so with no size in the manifest either, the
    // total stays unknown to the end.
    body.chunked = true;
    server.put("/native-releases/" + chunked.artifact.url, body);
    ASSERT_TRUE(update().ok());
    EXPECT_EQ(statuses_of<Downloading>().back().total, std::nullopt);
    // The count of received bytes is still exact, although there was no total to compare it with.
    EXPECT_EQ(statuses_of<Downloading>().back().received, chunked.zip.size());
    expect_last_ready("2.0.0", true);
}

TEST_F(UpdateTest, RedirectsAreFollowed) {
    Release r = make_release();
    server.put("/moved/manifest.json", manifest_json(r.version, r.artifact));
    server.put("/moved/package.zip", r.zip);
    test::ServedFile manifest;
    manifest.redirect_to = "/moved/manifest.json";
    server.put("/native-releases/manifest.json", manifest);
    test::ServedFile package;
    package.redirect_to = "/moved/package.zip";
    // The package is served at its place beside the original manifest URL. If its relative URL
    // were resolved against the redirected manifest, the updater would ask for
    // /moved/packages/game-1.0.0.zip, which this server was not given.
    server.put("/native-releases/" + r.artifact.url, package);
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();
    expect_last_ready("1.0.0", true);
    // The request reached the target of the redirect, and did so once.
    EXPECT_EQ(server.requests("/moved/package.zip"), 1);
}

TEST_F(UpdateTest, ManifestChecksStopTheUpdate) {
    Release good = make_release();
    // `manifest` edits the release it is given and returns the text to serve. `message` is the
    // start of the expected error.
    struct Case {
        std::string name;
        std::function<std::string(Release&)> manifest;  // edits the release, yields the manifest
        std::string message;
    };
    // A std::string, so the expected message below can be joined with +.
    const std::string target = ARTIFACT_TARGET;
    // The manifest with the artifact's executable path replaced.
    auto executable = [](std::string path) {
        // Captures the path by value, because the returned function outlives the parameter.
        return [path](Release& r) {
            r.artifact.executable = path;
            return manifest_json(r.version, r.artifact);
        };
    };
    // Each case spoils one thing in a manifest that is otherwise good. The text of the "record"
    // case is 34 characters long, so the parser reports the missing field at the closing brace,
    // column 34.
    const Case cases[] = {
        {"schema", [](Release& r) { return manifest_json(r.version, r.artifact, ARTIFACT_TARGET, 2); },
         "Unsupported release manifest schema 2."},
        {"version", [](Release& r) { return manifest_json("../1", r.artifact); },
         "The release version contains unsafe characters."},
        // Versions that Windows would open as a device or as another version's folder.
        {"version NUL", [](Release& r) { return manifest_json("NUL", r.artifact); },
         "The release version contains unsafe characters."},
        {"version com1", [](Release& r) { return manifest_json("com1", r.artifact); },
         "The release version contains unsafe characters."},
        {"version ending in a dot", [](Release& r) { return manifest_json("2.0.0.", r.artifact); },
         "The release version contains unsafe characters."},
        {"target", [](Release& r) { return manifest_json(r.version, r.artifact, "x86_64-other"); },
         "Version 1.0.0 does not include a binary for " + target + "."},
        {"url",
         [](Release& r) {
             r.artifact.url = "../game.zip";
             return manifest_json(r.version, r.artifact);
         },
         "The artifact URL must be a safe path relative to the manifest."},
        {"executable", executable("C:/game.exe"), "The executable path in the manifest is unsafe."},
        {"executable on another drive", executable("bin/D:tools/x.exe"),
         "The executable path in the manifest is unsafe."},
        {"executable stream", executable("bin/game:payload"), "The executable path in the manifest is unsafe."},
        {"bundle path",
         [](Release& r) {
             r.artifact.app_bundle = "../Game.app";
             return manifest_json(r.version, r.artifact);
         },
         "The executable path in the manifest is unsafe."},
        {"bundle name",
         [](Release& r) {
             r.artifact.app_bundle = "Game";
             return manifest_json(r.version, r.artifact);
         },
         "The macOS app bundle path must end in .app."},
        {"archive digest",
         [](Release& r) {
             // Leaves 63 digits where a SHA-256 digest has 64.
             r.artifact.archive_sha256.pop_back();
             return manifest_json(r.version, r.artifact);
         },
         "The archive checksum in the manifest is invalid."},
        {"executable digest",
         [](Release& r) {
             // The length stays right, but "g" is not a hexadecimal digit.
             r.artifact.executable_sha256.back() = 'g';
             return manifest_json(r.version, r.artifact);
         },
         "The executable checksum in the manifest is invalid."},
        {"empty", [](Release& r) {
             // Refused from the manifest's word alone, although the package on the server is not
             // empty.
             r.artifact.size = 0;
             return manifest_json(r.version, r.artifact);
         },
         "The release package cannot be empty."},
        {"record", [](Release&) { return std::string(R"({"schema_version":1,"version":"1"})"); },
         "Invalid release manifest: missing field `artifacts` at line 1 column 34"},
        {"not json", [](Release&) { return std::string("<html>"); }, "Invalid release manifest: "},
        {"too large",
         [](Release& r) { return manifest_json(r.version, r.artifact) + std::string(MANIFEST_SIZE_LIMIT, ' '); },
         "The release manifest is too large."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = good;
        // publish takes `r` by reference, so it sees the edits made by c.manifest no matter which
        // argument is evaluated first.
        publish(r, c.manifest(r));
        sink = {};
        auto status = update();
        ASSERT_FALSE(status.ok());
        // A prefix is enough, since the "not json" case goes on with the parser's own words.
        EXPECT_THAT(status.error(), StartsWith(c.message));
        // The installed version is reported before the manifest is judged, so it appears once even
        // here, while no status follows.
        EXPECT_EQ(sink.installed_versions.size(), 1u);
        EXPECT_TRUE(sink.statuses.empty());
    }
    // No case got as far as asking for the good package, and none wrote a record.
    EXPECT_EQ(server.requests("/native-releases/" + good.artifact.url), 0);
    EXPECT_FALSE(fs::exists(install() / "current.json"));
}

TEST_F(UpdateTest, ManifestOfExactlyTheLimitIsRead) {
    Release r = make_release();
    std::string manifest = manifest_json(r.version, r.artifact);
    // JSON allows spaces after the value, so padding changes the size and nothing else: a manifest
    // of 500 bytes gets the limit less 500 spaces.
    manifest += std::string(MANIFEST_SIZE_LIMIT - manifest.size(), ' ');
    ASSERT_EQ(manifest.size(), MANIFEST_SIZE_LIMIT);
    publish(r, manifest);
    ASSERT_TRUE(update().ok());
    expect_last_ready("1.0.0", true);

    // One byte more is refused, which pins the limit from both sides.
    publish(r, manifest + " ");
    EXPECT_EQ(update().error(), "The release manifest is too large.");
}

TEST_F(UpdateTest, ADeeplyNestedManifestFailsWithoutHarm) {
    Release r = make_release();
    // Exactly as long as the limit allows, so the size check passes and the parser has to stop it.
    // The depth limit is broken by the first bracket beyond it, hence the column of the limit plus
    // one.
    publish(r, std::string(MANIFEST_SIZE_LIMIT, '['));
    EXPECT_EQ(update().error(), "Invalid release manifest: recursion limit exceeded at line 1 column " +
                                    std::to_string(JSON_DEPTH_LIMIT + 1));
    // A current.json of the same kind reads as nothing installed; the update repairs it.
    fs::create_directories(install());
    // The same text in the installation's own record must count as no record, not stop the update.
    test::write_file(install() / "current.json", std::string(MANIFEST_SIZE_LIMIT, '['));
    publish(r);
    ASSERT_TRUE(update().ok());
    expect_last_ready("1.0.0", true);
    EXPECT_EQ(read_installed_version(install()), "1.0.0");
}

TEST_F(UpdateTest, ServerFailuresNameTheUrl) {
    const std::string manifest_url = server.url("/native-releases/manifest.json");
    // Nothing has been published yet, so the server answers 404 for the manifest.
    EXPECT_EQ(update().error(), "Could not check for updates at " + manifest_url + ": HTTP status 404 Not Found");

    // The release folder URL without its trailing slash still names the folder;
    // a query does not carry over.
    config.release_url = server.url("/native-releases?channel=x");
    // The same URL as before in the message: the query is gone and the missing slash made no
    // difference.
    EXPECT_EQ(update().error(), "Could not check for updates at " + manifest_url + ": HTTP status 404 Not Found");

    config.release_url = "ftp://127.0.0.1/native-releases";
    EXPECT_EQ(update().error(), "The release URL must use http or https.");
    config.release_url = "";
    EXPECT_THAT(update().error(), StartsWith("Invalid release URL: "));

    // Nothing listens there.
    config.release_url = "http://127.0.0.1:1/r";
    // What follows the prefix is the reason given by the system or the HTTP client, so it is not
    // compared.
    EXPECT_THAT(update().error(), StartsWith("Could not check for updates at http://127.0.0.1:1/r/manifest.json: "));
}

TEST_F(UpdateTest, AManifestThatIsCutOrStallsFails) {
    // Short enough that the silent server below costs half a second, not the fixture's five.
    options.http.stall_timeout = std::chrono::milliseconds(500);
    {
        // The header promises 100 bytes and 8 follow before the connection closes. The request
        // itself succeeds, so the error speaks of reading the manifest and not of checking for
        // updates.
        test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"schema", false);
        config.release_url = cut.url("/r/");
        EXPECT_THAT(update().error(), StartsWith("Could not read the release manifest: "));
    }
    {
        // Accepts the connection and never answers.
        test::RawServer silent("", true);
        config.release_url = silent.url("/r/");
        auto status = update();
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), StartsWith("Could not check for updates at " + silent.url("/r/manifest.json")));
        // Tells a stall from other failures that share the same beginning.
        EXPECT_THAT(status.error(), HasSubstr("no data received"));
    }
}

TEST_F(UpdateTest, DownloadFailuresKeepTheInstalledVersion) {
    // For the case of the stalling server, which would otherwise wait the fixture's five seconds.
    options.http.stall_timeout = std::chrono::milliseconds(500);
    Release v1 = make_release("1.0.0");
    publish(v1);
    ASSERT_TRUE(update().ok());
    // Kept as raw bytes, so even a rewrite of the record with the same meaning would be noticed
    // below.
    const std::string record_before = test::read_file(install() / "current.json");

    Release v2 = make_release("2.0.0");
    const std::string package_url = server.url("/native-releases/" + v2.artifact.url);
    const std::string n = std::to_string(v2.zip.size());
    struct Case {
        std::string name;
        // Changes the manifest's side, the server's side or both, before either is published.
        std::function<void(Release&, test::ServedFile&)> edit;
        std::string message;
    };
    // The two size cases move the manifest's number by one while the server sends the real
    // package: for a package of 700 bytes the errors say "expected 701, received 700" and
    // "expected 699, received 700". The announced size over the limit, 1073741825, is one byte
    // more than 1 GiB (1024 * 1024 * 1024).
    const Case cases[] = {
        {"missing package", [](Release&, test::ServedFile& f) { f.status = 404; },
         "Could not download " + package_url + ": HTTP status 404 Not Found"},
        {"fewer bytes than the manifest says", [](Release& r, test::ServedFile&) { *r.artifact.size += 1; },
         "The package size is wrong (expected " + std::to_string(v2.zip.size() + 1) + ", received " + n + ")."},
        {"more bytes than the manifest says", [](Release& r, test::ServedFile&) { *r.artifact.size -= 1; },
         "The package size is wrong (expected " + std::to_string(v2.zip.size() - 1) + ", received " + n + ")."},
        {"package digest", [](Release& r, test::ServedFile&) { r.artifact.archive_sha256 = std::string(64, '0'); },
         "The downloaded package checksum does not match the manifest."},
        {"executable digest",
         [](Release& r, test::ServedFile&) { r.artifact.executable_sha256 = std::string(64, '0'); },
         "The executable checksum does not match the manifest."},
        {"executable missing", [](Release& r, test::ServedFile&) { r.artifact.executable = "bin/other"; },
         "The package does not contain its declared executable: bin/other"},
        {"declared bundle", [](Release& r, test::ServedFile&) { r.artifact.app_bundle = "Game.app"; },
         "The package does not contain its declared app bundle: Game.app"},
        {"announced size over the limit",
         [](Release& r, test::ServedFile&) { r.artifact.size = 1073741825; },
         "The release package is larger than the launcher limit."},
        {"body cut short", [](Release&, test::ServedFile& f) { f.cut_after = f.body.size() / 2; },
         "Download failed: "},
        {"server stalls", [](Release&, test::ServedFile& f) {
             f.cut_after = f.body.size() / 2;
             // Half the body arrives and the connection stays open, so it is the stall timeout
             // that ends the download, not the end of the stream.
             f.stall = true;
         },
         "Download failed: "},
        {"not a zip", [](Release& r, test::ServedFile& f) {
             f.body = "PK but not really a zip archive";
             // Size and digest are made to fit the false package, so the checks before it pass and
             // the ZIP reader is the one to refuse.
             r.artifact.size = f.body.size();
             r.artifact.archive_sha256 = test::sha256_hex(f.body);
         },
         "Invalid ZIP package: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = v2;
        test::ServedFile file;
        // Set before the edit, since two of the cases work out their cut from the length of the
        // body.
        file.body = r.zip;
        c.edit(r, file);
        server.put("/native-releases/manifest.json", manifest_json(r.version, r.artifact));
        server.put("/native-releases/" + r.artifact.url, file);
        sink = {};
        auto status = update();
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), StartsWith(c.message));
        expect_no_leftovers();
        // The new version must leave no folder, and the old one must keep its record and its
        // executable byte for byte.
        EXPECT_FALSE(fs::exists(version_dir("2.0.0")));
        EXPECT_EQ(test::read_file(install() / "current.json"), record_before);
        EXPECT_EQ(test::read_file(version_dir("1.0.0") / "bin" / "game"), GAME_BYTES + "1.0.0");
        // Still 1.0.0 and reported once: a failed update announces no new version.
        EXPECT_EQ(sink.installed_versions, (std::vector<std::optional<std::string>>{"1.0.0"}));
    }
}

TEST_F(UpdateTest, ContentLengthForms) {
    Release r = make_release();
    r.artifact.size.reset();
    const std::string manifest = manifest_json(r.version, r.artifact);
    std::string content_length;
    // The handler captures `content_length` by reference, so each step below changes the header of
    // the next answer without a new server. The manifest keeps its true length throughout.
    test::RawServer raw([&](const std::string& path) {
        const std::string& body = path == "/r/manifest.json" ? manifest : r.zip;
        std::string length = path == "/r/manifest.json" ? std::to_string(body.size()) : content_length;
        return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nConnection: close\r\n\r\n" + body;
    });
    config.release_url = raw.url("/r");

    // A length beyond 64 bits gives no total; the body runs to the end of the connection.
    content_length = "99999999999999999999999";
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(statuses_of<Downloading>().back().total, std::nullopt);
    EXPECT_EQ(statuses_of<Downloading>().back().received, r.zip.size());

    // With a leading "+" it counts.
    fs::remove(version_dir("1.0.0") / "bin" / "game");
    content_length = "+" + std::to_string(r.zip.size());
    sink = {};
    ASSERT_TRUE(update().ok());
    EXPECT_EQ(statuses_of<Downloading>().back().total, r.zip.size());

    // A negative length makes the response malformed for the HTTP client; one
    // with letters is read up to them, so the package is incomplete. Either way
    // nothing is installed.
    fs::remove(version_dir("1.0.0") / "bin" / "game");
    content_length = "-5";
    // The HTTP client rejects the response itself, so the error is the one for a failed request
    // and not a complaint about the package.
    EXPECT_THAT(update().error(), StartsWith("Could not download " + raw.url("/r/" + r.artifact.url) + ": "));
    expect_no_leftovers();
    content_length = "12ab";
    // The client takes "12ab" as 12 and stops after 12 bytes. The manifest gives no size here, so
    // the checksum is what notices the missing rest.
    EXPECT_EQ(update().error(), "The downloaded package checksum does not match the manifest.");
    expect_no_leftovers();
    // Absent since the removal before the "-5" step: neither failed update put anything in its
    // place.
    EXPECT_FALSE(fs::exists(version_dir("1.0.0") / "bin" / "game"));
}

TEST_F(UpdateTest, DownloadStopsAtTheDeclaredSize) {
    // A Content-Length other than the manifest's size is refused before the
    // package file is made, whichever way it differs.
    Release r = make_release();
    const std::string n = std::to_string(r.zip.size());
    // The server sends its true length n both times, so the manifest is once 10 bytes too low and
    // once 10 too high.
    for (std::uint64_t declared : {r.zip.size() - 10, r.zip.size() + 10}) {
        SCOPED_TRACE(declared);
        r.artifact.size = declared;
        publish(r);
        sink = {};
        EXPECT_EQ(update().error(),
                  "The package size is wrong (expected " + std::to_string(declared) + ", received " + n + ").");
        // No progress report at all, because the header alone settles the matter.
        EXPECT_TRUE(statuses_of<Downloading>().empty());
        EXPECT_TRUE(statuses_of<Installing>().empty());
        expect_no_leftovers();
    }

    // Without a Content-Length the body is read only until it passes the
    // declared size: a server sending 4 MiB for a 300-byte package gets at most
    // one read's worth taken.
    r.artifact.size = 300;
    const std::string manifest = manifest_json(r.version, r.artifact);
    // 4 << 20 is 4,194,304 bytes, far more than the 300 declared.
    const std::string flood(4 << 20, 'x');
    test::RawServer raw([&](const std::string& path) {
        if (path == "/r/manifest.json") {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(manifest.size()) +
                   "\r\nConnection: close\r\n\r\n" + manifest;
        }
        // With neither a length nor chunks, the end of the connection is the end of the body.
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + flood;
    });
    config.release_url = raw.url("/r");
    sink = {};
    auto status = update();
    ASSERT_FALSE(status.ok());
    const std::string prefix = "The package size is wrong (expected 300, received ";
    ASSERT_THAT(status.error(), StartsWith(prefix));
    // The count is read back from the message: for "received 16684)." the text after the prefix
    // starts with the digits and stoull stops at the bracket.
    const std::uint64_t taken = std::stoull(status.error().substr(prefix.size()));
    EXPECT_GT(taken, 300u);
    // At most 300 bytes were in hand before the last read, and that read adds no more than one
    // buffer.
    EXPECT_LE(taken, 300u + DOWNLOAD_BUFFER_SIZE);
    // The read that goes past the declared size is not reported as progress.
    for (const auto& report : statuses_of<Downloading>()) EXPECT_LE(report.received, 300u);
    EXPECT_TRUE(statuses_of<Installing>().empty());
    expect_no_leftovers();
}

TEST_F(UpdateTest, PackageLimitIsEnforcedOnReceivedBytes) {
    // Lowered from the default so that a small package can go over it.
    options.limits.package_size = 1000;
    // 5000 bytes kept uncompressed, since a run of one letter would shrink to almost nothing and
    // stay under the limit of 1000.
    Release r = make_release("1.0.0", [](test::ZipBuilder& z) { z.file("big.bin", std::string(5000, 'x'), {false, std::nullopt, false}); });
    // No size in the manifest and no Content-Length: the limit is hit while reading.
    r.artifact.size.reset();
    server.put("/native-releases/manifest.json", manifest_json(r.version, r.artifact));
    test::ServedFile file;
    file.body = r.zip;
    file.chunked = true;
    server.put("/native-releases/" + r.artifact.url, file);
    EXPECT_EQ(update().error(), "The release package is larger than the launcher limit.");
    expect_no_leftovers();
    // One report if the first read stays within 1000 bytes, none if it already passes them. How
    // much a read returns is up to the network.
    EXPECT_LE(statuses_of<Downloading>().size(), 1u);

    // With a Content-Length over the limit it is refused before the package file exists.
    publish(r);
    r.artifact.size.reset();
    server.put("/native-releases/manifest.json", manifest_json(r.version, r.artifact));
    sink = {};
    EXPECT_EQ(update().error(), "The release package is larger than the launcher limit.");
    // The message is the same as in the chunked case. The absence of any progress report shows
    // that the refusal came earlier this time.
    EXPECT_TRUE(statuses_of<Downloading>().empty());
    expect_no_leftovers();
}

TEST_F(UpdateTest, UnsafeEntriesAreRefused) {
    struct Case {
        std::string name;
        std::function<void(test::ZipBuilder&)> add;
        std::string message;
    };
    // Each refusal has one fixed text that does not repeat the entry's name.
    const std::string unsafe = "The release package contains an unsafe path.";
    const std::string links = "Symbolic links are not allowed in release packages.";
    std::vector<Case> cases;
    // The names climb above the top with either kind of slash, start at a root, drive or network
    // share, or hide a drive further inside. All must be refused on every system, since the check
    // does not depend on where it runs.
    for (const char* name : {"../evil", "a/../../evil", "/tmp/evil", "\\evil", "C:\\evil", "c:evil",
                             "\\\\server\\share\\evil", "\\\\?\\C:\\evil", "\\\\.\\evil", "..\\evil", "..",
                             "a\\..\\..\\evil", "a/C:/evil", "a\\d:evil",
                             // Names Windows reads as devices, streams or strips.
                             "CON", "bin/NUL.txt", "aux.tar.gz", "lpt9", "a:stream", "bin/game:x", "evil.",
                             "bin./game", "evil ", "COM1 .txt", "COM0", "lpt0.txt", "COM\xC2\xB9",
                             "bin/LPT\xC2\xB2.dll", "lpt\xC2\xB3", "CONIN$", "conout$.txt"}) {
        // Captures the pointer by value; it refers to a string literal, which lives as long as the
        // program.
        cases.push_back({name, [name](test::ZipBuilder& z) { z.file(name, "x"); }, unsafe});
    }
    // The type bits 0120000 of the mode mark a symbolic link, whose data is the path it points to.
    cases.push_back({"link", [](test::ZipBuilder& z) { z.file("bin/link", "/etc/passwd", {false, 0120777, false}); }, links});
    cases.push_back({"link to a folder",
                     [](test::ZipBuilder& z) { z.file("lib", "../..", {false, 0120755, false}); }, links});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unsafe entry comes first, before anything was extracted.
        test::ZipBuilder zip;
        c.add(zip);
        // The same bytes as in make_release, so the executable digest taken from there still fits.
        // Size and archive digest are renewed below, which leaves the entry's name or mode as the
        // one thing wrong.
        zip.file("bin/game", GAME_BYTES + "1.0.0");
        Release r = make_release();
        r.zip = zip.build();
        r.artifact.size = r.zip.size();
        r.artifact.archive_sha256 = test::sha256_hex(r.zip);
        publish(r);
        sink = {};
        EXPECT_EQ(update().error(), c.message);
        expect_no_leftovers();
        EXPECT_FALSE(fs::exists(install() / "current.json"));
        // Places an escaped file could reach: the temporary folder, the installation and the
        // versions folder. From a staging folder, "../evil" would land in the last of them.
        EXPECT_FALSE(fs::exists(dir / "evil"));
        EXPECT_FALSE(fs::exists(install() / "evil"));
        EXPECT_FALSE(fs::exists(install() / "versions" / "evil"));
    }
}

TEST_F(UpdateTest, HarmlessNamesAndWindowsModesAreExtracted) {
    Release r = make_release("1.0.0", [](test::ZipBuilder& z) {
        // Steps up and comes back without leaving the top, so it names plain "top.txt".
        z.file("a/../top.txt", "top");
        z.file("./dot.txt", "dot");
        // A backslash separates folders on every system, so this is a file inside "dir" and not
        // one with an odd name.
        z.file("dir\\inner.txt", "inner");
        // Resolves to the top folder itself, so there is no file to write, and that is no error.
        z.file("./", "");
        // A mode that would mean a link, from an archive made on MS-DOS: a plain file.
        z.file("notalink", "data", {true, 0120777, true});
        z.directory("empty/");
    });
    publish(r);
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();
    const fs::path v = version_dir("1.0.0");
    EXPECT_EQ(test::read_file(v / "top.txt"), "top");
    EXPECT_EQ(test::read_file(v / "dot.txt"), "dot");
    EXPECT_EQ(test::read_file(v / "dir" / "inner.txt"), "inner");
    // symlink_status does not follow links, so a link to a regular file would not pass as one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(v / "notalink")));
    EXPECT_TRUE(fs::is_directory(v / "empty"));
}

// Entries that name one file, extracted on several threads: the last one in the
// package wins, whole, as it would written one after the other.
TEST_F(UpdateTest, TheLastEntryForAFileWins) {
    Release r = make_release("1.0.0", [](test::ZipBuilder& z) {
        // Three spellings of one path, shrinking from 3 MiB over 2 MiB to 4 bytes. A large early
        // entry that finished last on another thread would overwrite the small one, and leftover
        // bytes would show if a longer file were not cut.
        z.file("data/same.bin", std::string(3 << 20, 'a'), {false, std::nullopt, false});
        z.file("data/x/../same.bin", std::string(2 << 20, 'b'), {false, std::nullopt, false});
        z.file("other.txt", "other");
        z.file("./data/same.bin", "last");
    });
    publish(r);
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(test::read_file(version_dir("1.0.0") / "data" / "same.bin"), "last");
    EXPECT_EQ(test::read_file(version_dir("1.0.0") / "other.txt"), "other");
}

TEST_F(UpdateTest, EntryCountLimit) {
    // 20001 entries (the launcher's own limit), even empty ones.
    Release r = make_release("1.0.0", [](test::ZipBuilder& z) {
        // These 19,998 files and the three entries of make_release come to 20,001.
        for (int i = 0; i < 20001 - 3; ++i) z.file("f/" + std::to_string(i), "", {false, std::nullopt, false});
    });
    publish(r);
    EXPECT_EQ(update().error(), "The release package contains too many files.");
    expect_no_leftovers();

    // At the limit the package is taken.
    options.limits.entry_count = 4;
    Release four = make_release("1.0.0", [](test::ZipBuilder& z) { z.file("x", "x"); });
    publish(four);
    ASSERT_TRUE(update().ok());
    options.limits.entry_count = 3;
    // Forces a new installation, so the same four entries now meet a limit of three.
    fs::remove(version_dir("1.0.0") / "bin" / "game");
    EXPECT_EQ(update().error(), "The release package contains too many files.");
}

TEST_F(UpdateTest, ExtractedSizeLimit) {
    options.limits.extracted_size = 1000;
    const std::string too_large = "The extracted package is larger than the launcher limit.";
    struct Case {
        std::string name;
        std::function<std::string()> zip;
        std::string message;
    };
    // Returns a pointer so that the cases can chain their own entries with -> in one expression.
    auto base = [](test::ZipBuilder& z) {
        z.file("bin/game", GAME_BYTES + "1.0.0");
        return &z;
    };
    const Case cases[] = {
        {"one entry declares more", [&] {
             test::ZipBuilder z;
             // The game is 33 bytes, 28 of text and 5 of version, so the declared total is 1033
             // against a limit of 1000.
             return base(z)->file("big", std::string(1000, 'x')).build();
         },
         too_large},
        {"the sum declares more", [&] {
             test::ZipBuilder z;
             // Each entry fits on its own; 33 + 500 + 500 = 1033 does not, so the limit has to be
             // checked on the running total.
             return base(z)->file("a", std::string(500, 'x')).file("b", std::string(500, 'x')).build();
         },
         too_large},
        {"an entry inflates past its declared size", [&] {
             test::ZipBuilder z;
             // The declared sizes add up to 33 + 10 = 43, well within the limit, while the data
             // inflates to 100,000 bytes. Nothing but counting the bytes as they come out can
             // catch this.
             return test::patch_declared_size(base(z)->file("bomb", std::string(100000, '\0')).build(), "bomb", 10);
         },
         too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = make_release();
        // make_release supplies the other fields, and the package is then swapped with a matching
        // size and digest, so the download checks pass.
        r.zip = c.zip();
        r.artifact.size = r.zip.size();
        r.artifact.archive_sha256 = test::sha256_hex(r.zip);
        publish(r);
        EXPECT_EQ(update().error(), c.message);
        expect_no_leftovers();
        EXPECT_FALSE(fs::exists(version_dir("1.0.0")));
    }

    // Just under the limit is fine.
    Release fits = make_release("1.0.0", [](test::ZipBuilder& z) { z.file("a", std::string(900, 'x')); });
    // Works out the real package: 33 for the game, 900 for "a" and 11 for "hello 1.0.0" make 944.
    // If the fixture's files grow past the limit, this line says so before the update fails.
    ASSERT_LT(GAME_BYTES.size() + 5 + 900 + 11, 1000u);
    publish(fits);
    auto status = update();
    EXPECT_TRUE(status.ok()) << status.error();
}

TEST_F(UpdateTest, DamagedEntryDataFails) {
    test::ZipBuilder z;
    // Kept uncompressed, so the game's text can be found as it is inside the archive.
    z.file("bin/game", GAME_BYTES + "1.0.0", {false, std::nullopt, false});
    std::string zip = z.build();
    // Flip one byte of the stored data: the CRC no longer matches.
    std::size_t at = zip.find(GAME_BYTES);
    ASSERT_NE(at, std::string::npos);
    // Changes the value of one byte and no length, so the archive still reads as well formed.
    zip[at] = static_cast<char>(zip[at] ^ 0x20);
    Release r = make_release();
    r.zip = zip;
    r.artifact.size = zip.size();
    // Taken after the damage, so the package digest matches and the entry's own CRC is left to
    // find it.
    r.artifact.archive_sha256 = test::sha256_hex(zip);
    publish(r);
    EXPECT_THAT(update().error(), StartsWith("Could not extract package file: "));
    expect_no_leftovers();
}

TEST_F(UpdateTest, EntriesThatCannotBeReadFail) {
    struct Case {
        std::string name;
        std::function<void(test::ZipBuilder&)> add;
        std::string message;
    };
    // The endings of these messages come from the ZIP library; the beginning is the launcher's.
    // Both entries can be listed but not opened.
    const Case cases[] = {
        {"bzip2", [](test::ZipBuilder& z) { z.special_file("data.bin", "some data", ZIP_CM_BZIP2); },
         "Could not read ZIP entry: Compression method not supported"},
        {"encrypted", [](test::ZipBuilder& z) { z.special_file("data.bin", "secret", ZIP_CM_DEFLATE, "pw"); },
         "Could not read ZIP entry: No password provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = make_release("1.0.0", c.add);
        publish(r);
        EXPECT_EQ(update().error(), c.message);
        expect_no_leftovers();
        EXPECT_FALSE(fs::exists(version_dir("1.0.0")));
    }
}

TEST_F(UpdateTest, LinkRegistrationFailsAfterReady) {
    publish(make_release());
    // The first update registers the link handler without trouble, so the second has no installing
    // to do and fails at the registration alone.
    ASSERT_TRUE(update().ok());
    // The data folder is a file: the desktop entry cannot be written.
    test::write_file(dir / "blocked", "");
    // Covers the fixture's own value until the end of the test, when it is put back before the
    // fixture restores what was there at the start.
    test::ScopedEnv blocked{"XDG_DATA_HOME", test::path_to_string(dir / "blocked")};
    sink = {};
    EXPECT_FALSE(update().ok());
    // The game was already declared ready when the registration failed, so the error does not take
    // that status back.
    expect_last_ready("1.0.0", false);
}

// The same fixture with its server speaking TLS; config.release_url follows the server and becomes
// an https address.
class HttpsUpdateTest : public UpdateTest {
protected:
    HttpsUpdateTest() : UpdateTest(true) {}
};

TEST_F(HttpsUpdateTest, InstallsOverTlsAndVerifiesTheCertificate) {
    // Makes sure the fixture really uses https, or the rest would prove nothing about
    // certificates.
    ASSERT_THAT(config.release_url, StartsWith("https://127.0.0.1:"));
    publish(make_release());
    auto status = update();
    ASSERT_TRUE(status.ok()) << status.error();
    expect_last_ready("1.0.0", true);

    // Without the test CA the server is not trusted.
    set_test_extra_ca_file("");
    auto untrusted = update();
    ASSERT_FALSE(untrusted.ok());
    EXPECT_THAT(untrusted.error(), StartsWith("Could not check for updates at " + config.release_url));
}

// A request over https follows redirects only to https: a redirect to http is
// refused, for the manifest and for the package, before the http server is asked
// anything. Redirects within https and from http are followed.
TEST_F(HttpsUpdateTest, RedirectsNeverLeaveHttps) {
    // A second server without TLS beside the fixture's own, so that redirects can cross between
    // the two schemes.
    test::ReleaseServer plain;
    const Release r = make_release();
    // Both servers hold the real files under /moved, so a refused redirect cannot be mistaken for
    // a missing file.
    for (test::ReleaseServer* s : {&server, &plain}) {
        s->put("/moved/manifest.json", manifest_json(r.version, r.artifact));
        s->put("/moved/package.zip", r.zip);
    }
    // The body as it is, or with `to`, a redirect there.
    auto served = [](const std::string& body, const std::string& to) {
        test::ServedFile file;
        if (to.empty()) file.body = body;
        // An empty target means no redirect, and the body set above is served.
        file.redirect_to = to;
        return file;
    };
    const std::string manifest_url = server.url("/native-releases/manifest.json");
    const std::string package_url = server.url("/native-releases/" + r.artifact.url);
    struct Case {
        const char* name;
        test::ReleaseServer* origin;        // the release folder's server
        std::string manifest_to, package_to;  // where they redirect (empty: served there)
        std::string error;                  // empty: installs
    };
    const Case cases[] = {
        {"manifest to http", &server, plain.url("/moved/manifest.json"), "",
         "Could not check for updates at " + manifest_url + ": " +
             https_to_http_redirect_refused(plain.url("/moved/manifest.json"))},
        {"package to http", &server, "", plain.url("/moved/package.zip"),
         "Could not download " + package_url + ": " + https_to_http_redirect_refused(plain.url("/moved/package.zip"))},
        {"within https", &server, server.url("/moved/manifest.json"), server.url("/moved/package.zip"), ""},
        {"http to https", &plain, server.url("/moved/manifest.json"), server.url("/moved/package.zip"), ""},
        {"within http", &plain, plain.url("/moved/manifest.json"), plain.url("/moved/package.zip"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without an installation; otherwise the release would be current after
        // the first success and its package would not be asked for.
        fs::remove_all(install());
        for (test::ReleaseServer* s : {&server, &plain}) {
            // Cleared on both servers, so a case finds the release folder on its own origin and
            // nowhere else.
            s->remove("/native-releases/manifest.json");
            s->remove("/native-releases/" + r.artifact.url);
        }
        c.origin->put("/native-releases/manifest.json", served(manifest_json(r.version, r.artifact), c.manifest_to));
        c.origin->put("/native-releases/" + r.artifact.url, served(r.zip, c.package_to));
        config.release_url = c.origin->url("/native-releases");
        // Earlier cases may have asked this server for the same paths, so the count is compared
        // with its value just before the update.
        const int plain_requests = plain.requests("/moved/manifest.json") + plain.requests("/moved/package.zip");
        sink = {};
        auto status = update();
        if (c.error.empty()) {
            ASSERT_TRUE(status.ok()) << status.error();
            expect_last_ready("1.0.0", true);
            continue;
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.error);
        // The redirect was refused before any request went out over http, not after looking at the
        // answer.
        EXPECT_EQ(plain.requests("/moved/manifest.json") + plain.requests("/moved/package.zip"), plain_requests);
        EXPECT_FALSE(fs::exists(install() / "current.json"));
        EXPECT_FALSE(fs::exists(version_dir("1.0.0")));
        expect_no_leftovers();
    }
}

TEST(InstalledMatchesTest, EveryFieldCounts) {
    LauncherConfig config;
    // Digests in upper case here and lower case in the record, so the first expectation also shows
    // that case does not matter for them.
    Artifact artifact{"p.zip", 10, std::string(64, 'A'), "bin/game", std::string(64, 'B'), std::nullopt};
    InstalledRelease record{"1.0", ARTIFACT_TARGET, std::string(64, 'a'), "bin/game", std::string(64, 'b'),
                            std::nullopt};
    EXPECT_TRUE(installed_matches_artifact("1.0", config, artifact, record));
    // The record says 1.0, so a manifest with another version does not match even when all else
    // does.
    EXPECT_FALSE(installed_matches_artifact("1.1", config, artifact, record));
    // Each edit spoils one field of a fresh copy. The executable's path is compared letter by
    // letter: another case or another slash makes it a different file, unlike the digests.
    std::vector<std::function<void(InstalledRelease&)>> edits = {
        [](InstalledRelease& r) { r.target = "other"; },
        [](InstalledRelease& r) { r.executable = "bin/Game"; },
        [](InstalledRelease& r) { r.executable = "bin\\game"; },
        [](InstalledRelease& r) { r.app_bundle = "G.app"; },
        [](InstalledRelease& r) { r.archive_sha256.back() = 'c'; },
        [](InstalledRelease& r) { r.executable_sha256 += "b"; },
    };
    for (const auto& edit : edits) {
        InstalledRelease changed = record;
        edit(changed);
        EXPECT_FALSE(installed_matches_artifact("1.0", config, artifact, changed));
    }
    artifact.app_bundle = "G.app";
    record.app_bundle = "G.app";
    // Both sides now name the same bundle, which matches again; one side alone did not.
    EXPECT_TRUE(installed_matches_artifact("1.0", config, artifact, record));
    test::TempDir dir;
    // The artifact names a bundle that this empty folder does not hold. Once it names none, there
    // is nothing to look for and the check passes.
    EXPECT_FALSE(installed_app_bundle_ok(dir.path(), artifact));
    artifact.app_bundle.reset();
    EXPECT_TRUE(installed_app_bundle_ok(dir.path(), artifact));
}

TEST(ContentLengthTest, OnlyPlainUnsignedNumbers) {
    EXPECT_EQ(parse_content_length(std::string("100")), 100u);
    EXPECT_EQ(parse_content_length(std::string("+100")), 100u);
    EXPECT_EQ(parse_content_length(std::string("18446744073709551615")), UINT64_MAX);
    // One more than the largest 64-bit value gives nothing, rather than wrapping round to 0.
    EXPECT_EQ(parse_content_length(std::string("18446744073709551616")), std::nullopt);
    EXPECT_EQ(parse_content_length(std::string("-5")), std::nullopt);
    // The whole text has to be a number here, although the HTTP client itself reads the same
    // header as 12.
    EXPECT_EQ(parse_content_length(std::string("12ab")), std::nullopt);
    EXPECT_EQ(parse_content_length(std::string("+")), std::nullopt);
    EXPECT_EQ(parse_content_length(std::string("")), std::nullopt);
    // A response without the header at all.
    EXPECT_EQ(parse_content_length(std::nullopt), std::nullopt);
}

TEST(SafeEntryNameTest, KeepsNamesInsideTheTop) {
    EXPECT_EQ(safe_entry_name("a/b/../c").value(), fs::path("a/c"));
    EXPECT_EQ(safe_entry_name("a\\b").value(), fs::path("a/b"));
    // A name that resolves to the top itself is accepted as an empty path, which tells the caller
    // that there is no file to make.
    EXPECT_EQ(safe_entry_name("a/..").value(), fs::path());
    EXPECT_EQ(safe_entry_name("./").value(), fs::path());
    // The explicit length of 3 keeps the zero byte; built from the bare literal, the string would
    // end after "a".
    EXPECT_FALSE(safe_entry_name(std::string("a\0b", 3)).ok());
    // One step down and two up ends above the top.
    EXPECT_FALSE(safe_entry_name("a/../..").ok());
}

// The reader gives names flagged as UTF-8 as they are: one that is not UTF-8
// would name other files on Windows (where names are UTF-16) than here.
TEST(SafeEntryNameTest, NamesThatAreNotUtf8AreRefused) {
    // The byte 0xFF occurs nowhere in UTF-8, and a lone 0xC3 opens a sequence that does not go on.
    for (const char* name : {"a/\xff.txt", "\xc3", "bin/\xed\xa0\x80", "\xc0\xaf"}) {
        SCOPED_TRACE(name);
        auto safe = safe_entry_name(name);
        ASSERT_FALSE(safe.ok());
        EXPECT_EQ(safe.error(), "The release package contains an unsafe path.");
    }
    // Well-formed text beyond ASCII passes through unchanged, so the refusal is about broken
    // encoding and not about foreign letters.
    EXPECT_EQ(safe_entry_name("data/J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC.txt").value(),
              path_from_utf8("data/J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC.txt"));
}

TEST(SafeEntryNameTest, NamesSpecialOnWindowsAreRefusedEverywhere) {
    // A device name counts in any case, in any folder and with any endings after the first dot, as
    // "nul.tar.gz" shows. Trailing dots and spaces are refused because Windows drops them, which
    // would make two names one file.
    for (const char* name : {"CON", "con", "Prn.txt", "a/AUX", "NUL.", "nul.tar.gz", "COM1", "com9.log", "LPT1",
                             "lpt5.x", "NUL .txt", "a:b", "a/b:$DATA", "a/b.", "a /b", "b ", "...", "COM0",
                             "lpt0.txt", "COM\xC2\xB9", "a/lpt\xC2\xB2.dll", "LPT\xC2\xB3", "CONIN$",
                             "conout$.log", "CONOUT$"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(safe_entry_name(name).error(), "The release package contains an unsafe path.");
    }
    // Names that only look alike stay allowed.
    for (const char* name : {"CONSOLE", "icon.png", "COM10", "LPT", "nul_x", "nul-ish.txt", "a.b/c", ".hidden",
                             "CON_x.txt", "CONIN", "CONOUT$x", "COM\xC2\xB4", "LPT\xC2\xB9\xC2\xB9", "COM$"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(safe_entry_name(name).ok());
    }
}

TEST(FileSha256Test, HashesAndReportsErrors) {
    test::TempDir dir;
    test::write_file(dir / "f", "abc");
    auto digest = file_sha256(dir / "f");
    ASSERT_TRUE(digest.ok());
    // The well-known SHA-256 digest of the three bytes "abc".
    EXPECT_EQ(digest.value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(digest_matches(digest, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    // A correct beginning is not enough; the lengths must agree too.
    EXPECT_FALSE(digest_matches(digest, "ba7816bf"));
    auto missing = file_sha256(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error(), StartsWith("Could not open " + test::path_to_string(dir / "missing") + ": "));
    // A digest that could not be computed matches nothing, not even an empty expectation.
    EXPECT_FALSE(digest_matches(missing, ""));
    auto folder = file_sha256(dir.path());
    ASSERT_FALSE(folder.ok());
    // Some systems let a folder be opened and fail at the first read, so the test accepts an error
    // from either step.
    EXPECT_THAT(folder.error(), StartsWith("Could not "));
}

}  // namespace
}  // namespace trovane

namespace trovane {
namespace {

// The whole road: Update installs a package whose game is this test program,
// then Launch starts the installed copy, which runs because its execute bits
// came along from the package.
TEST_F(UpdateTest, TheInstalledGameStarts) {
    // The installed "game" is a copy of this test binary, which can play the game role.
    auto program = test::read_file(test::self_executable());
    test::ZipBuilder zip;
    // Without the execute bits in this mode the installed copy could not be started below.
    zip.file("bin/game", program, {true, 0100755, false});
    // `version` keeps its default, 1.0.0.
    Release r;
    r.zip = zip.build();
    r.artifact.url = "packages/game.zip";
    r.artifact.size = r.zip.size();
    r.artifact.archive_sha256 = test::sha256_hex(r.zip);
    r.artifact.executable = "bin/game";
    r.artifact.executable_sha256 = test::sha256_hex(program);
    publish(r);
    ASSERT_TRUE(update());

    // Set in this process so that the launched copy inherits it; there it is read before main, and
    // the copy acts as the game instead of running the tests again.
    test::ScopedEnv role(test::CHILD_ROLE_VARIABLE, "game");
    config.link = "quendal://open/?stream=abc";
    auto launched = launch_installed(sink, config);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_TRUE(sink.quit_requested);
    // The installation is new and has been launched once, so the first entry in the folder is this
    // game's log.
    fs::path log = fs::directory_iterator(install() / "logs")->path();
    // The game runs on its own after the launch, so its log is polled. "done" is the last line the
    // role writes, so the argument line checked below is there once it appears.
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log).find("done\n") != std::string::npos; }))
        << test::read_file(log);
    EXPECT_NE(test::read_file(log).find("arg=quendal://open/?stream=abc\n"), std::string::npos);
}

}  // namespace
}  // namespace trovane

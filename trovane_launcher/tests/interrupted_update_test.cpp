// Updates killed with SIGKILL at instants spread over their run, for an ordinary
// update (one version to the next) and for a version republished with other
// content. After every kill the installation must be consistent (its record
// parses and names either a missing folder or a complete one holding exactly the
// recorded build), and the next update must succeed and leave nothing behind.
//
// Every kill is classed by what it left: before the install step (no staging
// folder yet), during it (staging or set-aside folder present, or the new folder
// in place without its record) or after it (the record names the new build and
// the step's folders are gone). Each scenario must have kills in all three.
//
// The update runs in a child, the helper program launcher_update_child.
// TROVANE_KILL_POINTS sets the number of kills per scenario (default 24, at least 4).

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/config.hpp"
#include "release_server.hpp"
#include "test_support.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "updater/install_dir.hpp"
#include "updater/records.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* RELEASE_URL_VARIABLE = "TROVANE_TEST_RELEASE_URL";
constexpr const char* INSTALL_DIR_VARIABLE = "TROVANE_TEST_INSTALL_DIR";

class QuietSink : public LauncherSink {
public:
    void set_status(LauncherStatus) override {}
    void set_installed_version(std::optional<std::string>) override {}
    void request_quit() override {}
};

// One build of a release: its files and its package.
struct Build {
    std::string version;
    std::map<std::string, std::string> files;
    std::string zip;
    Artifact artifact;

    InstalledRelease record() const {
        return InstalledRelease{version, ARTIFACT_TARGET, artifact.archive_sha256, artifact.executable,
                                artifact.executable_sha256, std::nullopt};
    }
};

// Enough files that extraction and removal take a while, each build with a file
// of its own so that a mixed folder shows.
Build make_build(const std::string& version, const std::string& variant) {
    Build b;
    b.version = version;
    b.files["bin/game"] = "#!/bin/sh\necho " + version + " " + variant + "\n";
    b.files["only-" + variant + ".txt"] = variant;
    std::uint32_t x = static_cast<std::uint32_t>(std::hash<std::string>{}(variant));
    for (int i = 0; i < 200; ++i) {
        std::string data(2048, '\0');
        for (char& c : data) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>('a' + (x >> 24) % 8);
        }
        b.files["data/" + std::to_string(i % 7) + "/asset-" + std::to_string(i) + ".bin"] = data;
    }
    test::ZipBuilder zip;
    for (const auto& [name, data] : b.files) {
        zip.file(name, data, {true, name == "bin/game" ? 0100755u : 0100644u, false});
    }
    b.zip = zip.build();
    b.artifact.url = "packages/game-" + version + "-" + variant + ".zip";
    b.artifact.size = b.zip.size();
    b.artifact.archive_sha256 = test::sha256_hex(b.zip);
    b.artifact.executable = "bin/game";
    b.artifact.executable_sha256 = test::sha256_hex(b.files["bin/game"]);
    return b;
}

std::string manifest_json(const Build& b) {
    const Artifact& a = b.artifact;
    return R"({"schema_version":1,"version":")" + b.version + R"(","artifacts":{")" + ARTIFACT_TARGET +
           R"(":{"url":")" + a.url + R"(","size":)" + std::to_string(*a.size) + R"(,"archive_sha256":")" +
           a.archive_sha256 + R"(","executable":")" + a.executable + R"(","executable_sha256":")" +
           a.executable_sha256 + R"("}}})";
}

std::map<std::string, std::string> read_tree(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).generic_string()] = test::read_file(entry.path());
        }
    }
    return files;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int kill_points() {
    const char* text = std::getenv("TROVANE_KILL_POINTS");
    int n = text ? std::atoi(text) : 0;
    // Fewer than one kill per anchor could not reach every phase.
    return n > 0 ? std::max(n, 4) : 24;
}

// What a kill left, and where in the update it landed.
struct Tally {
    int old_build = 0;
    int new_build = 0;
    int folder_missing = 0;
    int finished = 0;
    int before_install = 0;
    int during_install = 0;
    int after_install = 0;
};

class InterruptedUpdateTest : public ::testing::Test {
protected:
    InterruptedUpdateTest() { config.release_url = server.url("/r"); }

    void publish(const Build& b) {
        server.put("/r/manifest.json", manifest_json(b));
        server.put("/r/" + b.artifact.url, b.zip);
    }

    Status update(const fs::path& install) {
        QuietSink sink;
        config.install_dir = install;
        return check_and_update(sink, config);
    }

    std::map<std::string, std::string> child_environment(const fs::path& install) const {
        std::map<std::string, std::string> env{
            {RELEASE_URL_VARIABLE, config.release_url},
            {INSTALL_DIR_VARIABLE, test::path_to_string(install)},
            {"XDG_DATA_HOME", test::path_to_string(dir / "xdg-data")},
            {"XDG_CONFIG_HOME", test::path_to_string(dir / "xdg-config")},
            {"PATH", "/nonexistent"},
        };
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        return env;
    }

    // The record parses and names a build; its folder is missing (not installed)
    // or holds exactly that build.
    void expect_consistent(const fs::path& install, const Build& from, const Build& to, Tally& tally) {
        auto record = parse_installed_release(test::read_file(install / CURRENT_FILE_NAME));
        ASSERT_TRUE(record.ok()) << record.error();
        const Build* named = nullptr;
        for (const Build* b : {&from, &to}) {
            if (record->version == b->version && record->archive_sha256 == b->artifact.archive_sha256) named = b;
        }
        ASSERT_NE(named, nullptr) << "the record names no build: " << serialize_installed_release(*record);
        EXPECT_EQ(*record, named->record());
        const fs::path folder = install / VERSIONS_DIR_NAME / record->version;
        if (!fs::exists(folder)) {
            ++tally.folder_missing;
            return;
        }
        EXPECT_TRUE(read_tree(folder) == named->files) << "the folder does not hold the recorded build";
        ++(named == &from ? tally.old_build : tally.new_build);
    }

    // After an update that ran to its end: the new build, complete, and nothing else.
    void expect_clean_update(const fs::path& install, const Build& from, const Build& to) {
        auto status = update(install);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(read_installed_release(install), to.record());
        EXPECT_TRUE(read_tree(install / VERSIONS_DIR_NAME / to.version) == to.files);
        std::vector<std::string> expected{to.version};
        if (from.version != to.version) {
            // The previous version is kept, untouched.
            expected.push_back(from.version);
            EXPECT_TRUE(read_tree(install / VERSIONS_DIR_NAME / from.version) == from.files);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(install / VERSIONS_DIR_NAME), expected);
        EXPECT_EQ(names_in(install / DOWNLOADS_DIR_NAME), std::vector<std::string>{});
    }

    // Where the kill of the child `pid` landed, from what it left: the install
    // step begins with the staging folder and ends once the record names the
    // new build and neither the staging nor the set-aside folder is left.
    void note_phase(const fs::path& install, const std::string& pid, const Build& from, const Build& to,
                    Tally& tally) {
        const fs::path versions = install / VERSIONS_DIR_NAME;
        const bool staging = fs::exists(versions / (STAGING_PREFIX + pid));
        const bool aside = fs::exists(versions / (REPLACED_PREFIX + pid));
        auto record = read_installed_release(install);
        const bool recorded = record && *record == to.record();
        if (staging || aside || (!recorded && from.version != to.version && fs::exists(versions / to.version))) {
            ++tally.during_install;
        } else if (recorded) {
            ++tally.after_install;
        } else {
            ++tally.before_install;
        }
    }

    // The install step ended: the record names the new build and the step's
    // folders are gone.
    bool install_ended(const fs::path& install, const std::string& pid, const Build& to) {
        const fs::path versions = install / VERSIONS_DIR_NAME;
        if (fs::exists(versions / (STAGING_PREFIX + pid)) || fs::exists(versions / (REPLACED_PREFIX + pid))) return false;
        auto record = read_installed_release(install);
        return record && *record == to.record();
    }

    // Kills one child update of a copy of the prepared installation, then checks.
    enum class Anchor { Start, Staging, Swap, Recorded };
    void kill_once(const fs::path& prepared, const Build& from, const Build& to, Anchor anchor,
                   Clock::duration delay, Clock::duration wait_limit, Tally& tally) {
        const fs::path install = dir / "install";
        fs::remove_all(install);
        fs::copy(prepared, install, fs::copy_options::recursive);

        test::Program child(TROVANE_UPDATE_CHILD_EXE, {}, child_environment(install));
        ASSERT_GT(child.pid(), 0);
        const std::string pid = std::to_string(child.pid());
        const fs::path versions = install / VERSIONS_DIR_NAME;
        const auto limit = Clock::now() + wait_limit;
        auto seen = [&](const fs::path& p) { return fs::exists(p) || Clock::now() > limit; };
        if (anchor == Anchor::Staging) {
            while (!seen(versions / (".installing-" + pid))) std::this_thread::sleep_for(std::chrono::microseconds(50));
        } else if (anchor == Anchor::Swap) {
            // The old folder set aside, or the new version's folder in place.
            const fs::path target = from.version == to.version ? versions / (".replaced-" + pid) : versions / to.version;
            while (!seen(target)) std::this_thread::yield();
        } else if (anchor == Anchor::Recorded) {
            while (!install_ended(install, pid, to) && Clock::now() <= limit) std::this_thread::yield();
        }
        std::this_thread::sleep_for(delay);
        ::kill(child.pid(), SIGKILL);
        auto result = child.wait(60000);
        ASSERT_TRUE(result.has_value());
        if (result->exit_code == 0) ++tally.finished;
        ASSERT_TRUE(result->exit_code == 0 || result->exit_code == -1) << result->err;
        note_phase(install, pid, from, to, tally);

        expect_consistent(install, from, to, tally);
        expect_clean_update(install, from, to);
    }

    void run_scenario(const std::string& name, const Build& from, const Build& to) {
        const fs::path prepared = dir / ("prepared-" + name);
        publish(from);
        ASSERT_TRUE(update(prepared).ok());
        publish(to);

        // A run to its end gives the times the kill points are spread over.
        const fs::path install = dir / "install";
        fs::remove_all(install);
        fs::copy(prepared, install, fs::copy_options::recursive);
        const auto start = Clock::now();
        test::Program child(TROVANE_UPDATE_CHILD_EXE, {}, child_environment(install));
        const fs::path staging = install / VERSIONS_DIR_NAME / (".installing-" + std::to_string(child.pid()));
        while (!fs::exists(staging) && Clock::now() - start < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto staged = Clock::now() - start;
        auto result = child.wait(60000);
        const auto total = Clock::now() - start;
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->exit_code, 0) << result->err;
        Tally ignored;
        expect_consistent(install, from, to, ignored);
        ASSERT_EQ(ignored.new_build, 1);

        const int points = kill_points();
        Tally tally;
        for (int i = 0; i < points; ++i) {
            SCOPED_TRACE(name + " kill point " + std::to_string(i));
            const double f = (i + 0.5) / points;
            // In turn over the time before the staging folder appears, over the
            // extraction and swap, right after the swap began, and right after the
            // install step ended.
            switch (i % 4) {
                case 0:
                    kill_once(prepared, from, to, Anchor::Start,
                              std::chrono::duration_cast<Clock::duration>(staged * f), total * 2, tally);
                    break;
                case 1:
                    kill_once(prepared, from, to, Anchor::Staging,
                              std::chrono::duration_cast<Clock::duration>((total - staged) * f), total * 2, tally);
                    break;
                case 2:
                    kill_once(prepared, from, to, Anchor::Swap, std::chrono::microseconds(i % 3 * 100), total * 2,
                              tally);
                    break;
                default:
                    kill_once(prepared, from, to, Anchor::Recorded, std::chrono::microseconds(i % 3 * 100),
                              total * 2, tally);
                    break;
            }
            if (HasFatalFailure()) return;
        }
        std::cout << name << ": " << points << " kills over " << total / std::chrono::milliseconds(1)
                  << " ms runs; old build " << tally.old_build << ", new build " << tally.new_build
                  << ", folder missing " << tally.folder_missing << ", finished " << tally.finished
                  << "; before the install step " << tally.before_install << ", during it " << tally.during_install
                  << ", after it " << tally.after_install << "\n";
        EXPECT_GT(tally.before_install, 0) << "no kill landed before the install step";
        EXPECT_GT(tally.during_install, 0) << "no kill landed during the install step";
        EXPECT_GT(tally.after_install, 0) << "no kill landed after the install step";
    }

    test::TempDir dir;
    test::ScopedEnv data_home{"XDG_DATA_HOME", test::path_to_string(dir / "xdg-data")};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", test::path_to_string(dir / "xdg-config")};
    // The link handler's desktop entry suffices; xdg-mime would only slow each update.
    test::ScopedEnv path{"PATH", "/nonexistent"};
    test::ReleaseServer server;
    LauncherConfig config;
};

TEST_F(InterruptedUpdateTest, OrdinaryUpdate) {
    run_scenario("ordinary", make_build("1.0.0", "a"), make_build("1.1.0", "b"));
}

TEST_F(InterruptedUpdateTest, RepublishedVersion) {
    run_scenario("republished", make_build("2.0.0", "first"), make_build("2.0.0", "second"));
}

}  // namespace
}  // namespace trovane

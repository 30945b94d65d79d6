// The Launch command against a real installation folder, with the test binary as
// the installed game.

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "test_support.hpp"
#include "updater/game.hpp"
#include "updater/install.hpp"
#include "updater/records.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;

// Fixture that installs the running test binary as the game, so that launch_installed starts a
// real process. The members are public because the damage functions in the refusal test reach them
// through a Launch reference.
class Launch : public ::testing::Test {
public:
    void SetUp() override {
        config.install_dir = tmp / "install";
        install("1.2.3", test::self_executable());
    }

    // Installs `program` as version `version` with a matching record.
    void install(const std::string& version, const fs::path& program) {
        auto dir = config.install_dir / "versions" / version / "bin";
        fs::create_directories(dir);
        // Overwriting lets a test install again over a game it has replaced or damaged.
        fs::copy_file(program, dir / "game", fs::copy_options::overwrite_existing);
        // The record is the fixture's own and is updated in place, so a field not set here, such
        // as app_bundle, keeps its value from one call to the next. Tests change single fields and
        // write it again.
        record.version = version;
        record.target = config.target;
        record.executable = "bin/game";
        // Taken from the installed copy, so record and file agree until a test changes one of
        // them.
        record.executable_sha256 = *file_sha256(dir / "game");
        record.archive_sha256 = std::string(64, 'a');
        ASSERT_TRUE(write_installed_release(config.install_dir, record));
    }

    // Follows the version now in the record: a test that changes record.version also moves this
    // path.
    fs::path game_path() const { return config.install_dir / "versions" / record.version / "bin" / "game"; }

    std::vector<fs::path> logs() const {
        std::vector<fs::path> out;
        // A missing folder counts as no logs; iterating over it would throw.
        if (!fs::exists(config.install_dir / "logs")) return out;
        for (const auto& e : fs::directory_iterator(config.install_dir / "logs")) out.push_back(e.path());
        return out;
    }

    test::TempDir tmp;
    LauncherConfig config;
    InstalledRelease record;
    test::RecordingSink sink;
    // Set while the fixture is constructed, before SetUp, and inherited by the started process,
    // which is this same binary and has to act as the game rather than run the tests.
    test::ScopedEnv role{test::CHILD_ROLE_VARIABLE, "game"};
};

TEST_F(Launch, StartsTheVerifiedGameWithItsLinkThenAsksToQuit) {
    config.link = "quendal://open/?stream=abc";
    auto status = launch_installed(sink, config);
    ASSERT_TRUE(status) << status.error();

    ASSERT_EQ(sink.installed_versions.size(), 1u);
    EXPECT_EQ(sink.installed_versions[0], "1.2.3");
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(std::get<Launching>(sink.statuses[0]).version, "1.2.3");
    EXPECT_TRUE(sink.quit_requested);

    ASSERT_EQ(logs().size(), 1u);
    std::string content;
    // The game runs on after launch_installed returns and writes to the log in its own time, so
    // the test polls for its last line. The content stays outside the lambda for the checks below.
    ASSERT_TRUE(test::wait_until([&] {
        content = test::read_file(logs()[0]);
        return content.find("done\n") != std::string::npos;
    }));
    // With rfind limited to position 0, this checks that the log starts with the header.
    EXPECT_EQ(content.rfind("Trovane 1.2.3\nExecutable: " + path_to_utf8(game_path()) + "\n", 0), 0u) << content;
    EXPECT_NE(content.find("argc=1\narg=quendal://open/?stream=abc\n"), std::string::npos) << content;
    // The lock is free again while the game runs.
    EXPECT_TRUE(lock_installation(config.install_dir));
}

TEST_F(Launch, RefusesWhatItCannotVerify) {
    // One way to spoil a good installation and the refusal it must cause. publishes_version is
    // false where the record cannot be read, as there is then no version to show; in the other
    // cases the version reaches the sink before the refusal.
    struct Case {
        const char* name;
        std::function<void(Launch&)> damage;
        std::string message;
        bool publishes_version;
    };
    // A target this build is not.
    const std::string other_target = std::string(ARTIFACT_TARGET) == "x86_64-pc-windows-msvc"
                                         ? "x86_64-unknown-linux-gnu"
                                         : "x86_64-pc-windows-msvc";
    const std::vector<Case> cases = {
        {"no record", [](Launch& t) { fs::remove(t.config.install_dir / "current.json"); },
         "No local version is installed. Select Update first.", false},
        {"damaged record", [](Launch& t) { test::write_file(t.config.install_dir / "current.json", "{\"version\":"); },
         "No local version is installed. Select Update first.", false},
        {"other target", [&](Launch& t) { t.config.target = other_target; },
         "The installed version is for " + std::string(ARTIFACT_TARGET) + ", not " + other_target +
             ". Select Update first.", true},
        {"missing executable", [](Launch& t) { fs::remove(t.game_path()); },
         "The installed executable is missing. Select Update to repair it.", true},
        {"replaced executable", [](Launch& t) { test::write_file(t.game_path(), "#!/bin/sh\necho other\n"); },
         "The installed executable checksum is invalid. Select Update to repair it.", true},
        {"unsafe version", [](Launch& t) {
             // The record itself is written without complaint, so the refusal has to come from the
             // launch.
             t.record.version = "..";
             ASSERT_TRUE(write_installed_release(t.config.install_dir, t.record));
         }, "The release version contains unsafe characters.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a whole installation: the target, the record, the game file and
        // the sink are all put back, because the previous case may have changed any of them.
        config.target = ARTIFACT_TARGET;
        install("1.2.3", test::self_executable());
        sink = {};
        c.damage(*this);
        auto status = launch_installed(sink, config);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.message);
        EXPECT_EQ(!sink.installed_versions.empty(), c.publishes_version);
        EXPECT_TRUE(sink.statuses.empty());
        EXPECT_FALSE(sink.quit_requested);
        // The folder is shared by all cases, so a log left by one would also fail those after it.
        EXPECT_TRUE(logs().empty());
    }
}

// A recorded executable path with a colon in a piece starts nothing. "bin/D:decoy/game":
// joined piece by piece on Windows with a drive other than the installation's, it
// is a path on that drive (in its current folder), outside the version folder; a
// copy of the game lies there with the recorded checksum. "bin/game:payload" names
// an NTFS stream.
TEST_F(Launch, AnExecutablePathWithADriveOrAStreamStartsNothing) {
    std::string drive = "D";
#ifdef _WIN32
    // Under the test command, the working folder is on Z: and the temporary one on C:.
    const std::string cwd_drive = path_to_utf8(fs::current_path().root_name());
    // A drive other than the installation's is what makes the joined path leave the version
    // folder; "Z:" gives "Z".
    if (!cwd_drive.empty() && cwd_drive != path_to_utf8(config.install_dir.root_name())) {
        drive = cwd_drive.substr(0, 1);
    }
#endif
    // The process id keeps test processes running at the same time from sharing a decoy, which may
    // lie outside the temporary folder.
    const std::string decoy_folder = drive + ":trovane-decoy-" + std::to_string(platform::process_id());
    // (Made absolute: the standard library cannot create folders on a drive-relative path.)
    const fs::path decoy = fs::absolute(config.install_dir / "versions" / "1.2.3" / "bin" / decoy_folder / "game");
    fs::create_directories(decoy.parent_path());
    fs::copy_file(test::self_executable(), decoy);
    // Removes the decoy even when an ASSERT leaves the test early. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    struct RemoveDecoy {
        fs::path folder;
        ~RemoveDecoy() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } remove_decoy{decoy.parent_path()};

    // The second path is spelled as std::string because both elements of the list must have the
    // same type.
    for (const std::string& executable : {"bin/" + decoy_folder + "/game", std::string("bin/game:payload")}) {
        SCOPED_TRACE(executable);
        record.executable = executable;
        // The checksum matches the decoy, so a mismatch cannot be what stops the launch; only the
        // path check can.
        record.executable_sha256 = *file_sha256(decoy);
        ASSERT_TRUE(write_installed_release(config.install_dir, record));
        sink = {};
        auto status = launch_installed(sink, config);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), "The executable path in the manifest is unsafe.");
        EXPECT_TRUE(sink.statuses.empty());
        EXPECT_FALSE(sink.quit_requested);
        EXPECT_TRUE(logs().empty());
    }
}

TEST_F(Launch, AProgramThatCannotStartIsReportedAndTheWindowStays) {
    test::write_file(tmp / "text-file", "not a program at all");
    // With the execute permission set and a matching checksum recorded by install, the file passes
    // verification and fails only when the system tries to run it.
    fs::permissions(tmp / "text-file", fs::perms::owner_all);
    install("2.0", tmp / "text-file");
    auto status = launch_installed(sink, config);
    ASSERT_FALSE(status);
    // Only the start is compared, because the rest is the system's own error text.
    EXPECT_EQ(status.error().rfind("Version 2.0 is installed, but could not be started: ", 0), 0u) << status.error();
    EXPECT_NE(status.error().find("(os error "), std::string::npos);
    EXPECT_FALSE(sink.quit_requested);
    ASSERT_EQ(logs().size(), 1u);  // the log holds the header only
    // The header is written before the start is attempted, so it is there although no game ran.
    EXPECT_EQ(test::read_file(logs()[0]).find("Started: ") != std::string::npos, true);
}

TEST_F(Launch, ADeclaredApplicationBundleCannotStartHere) {
    // The executable and its checksum from SetUp stay valid, so the undelivered bundle is the only
    // thing wrong with this installation.
    record.app_bundle = "Trovane.app";
    ASSERT_TRUE(write_installed_release(config.install_dir, record));
    auto status = launch_installed(sink, config);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "The package does not contain its declared app bundle: Trovane.app");
}

}  // namespace
}  // namespace trovane

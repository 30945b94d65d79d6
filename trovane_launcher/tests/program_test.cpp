// The built launcher started the way a user's link starts it: with an
// installation in place and a link on the command line it opens its window,
// starts the installed game with the link, and ends by itself. Runs on both
// systems (under Wine for the Windows build); the game is this test program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <trovane_test/display.hpp>

#include "test_support.hpp"
#include "updater/install.hpp"
#include "updater/records.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const char* const GAME_FILE = "bin/game.exe";
#else
const char* const GAME_FILE = "bin/game";
#endif

class LauncherProgram : public ::testing::Test {
public:
    void SetUp() override {
        TROVANE_REQUIRE_DISPLAY();
        install(install_dir, "1.2.3");
    }

    // Installs this program as the game's version `version` in `dir`.
    static void install(const fs::path& dir, const std::string& version) {
        const fs::path game = dir / "versions" / version / GAME_FILE;
        fs::create_directories(game.parent_path());
        fs::copy_file(test::self_executable(), game);
        InstalledRelease record;
        record.version = version;
        record.target = ARTIFACT_TARGET;
        record.executable = GAME_FILE;
        record.executable_sha256 = file_sha256(game).value();
        record.archive_sha256 = std::string(64, 'a');
        ASSERT_TRUE(write_installed_release(dir, record));
    }

    // The launcher's environment: the display, the installation, and the role
    // that makes this program, started as the game, act as one.
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> env{{"TROVANE_LAUNCHER_DIR", test::path_to_string(install_dir)},
                                               {test::CHILD_ROLE_VARIABLE, "game"}};
#ifndef _WIN32
        env["HOME"] = test::path_to_string(tmp.path());
#endif
        for (const char* keep : {"DISPLAY", "PATH", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LIBGL_ALWAYS_SOFTWARE"}) {
            if (const char* v = std::getenv(keep)) env[keep] = v;
        }
        // The GL driver keeps a few blocks in a library it has unloaded, which the
        // leak checker can neither name nor suppress.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        return env;
    }

    // The one game log of the installation in `dir`, once the game has written its
    // last line; empty when none came within the time.
    std::string game_log(std::optional<fs::path> dir = std::nullopt) const {
        const fs::path logs = dir.value_or(install_dir) / "logs";
        std::string content;
        test::wait_until([&] {
            if (!fs::exists(logs)) return false;
            for (const auto& entry : fs::directory_iterator(logs)) {
                content = test::read_file(entry.path());
            }
            return content.find("done\n") != std::string::npos;
        });
        return content;
    }

    test::TempDir tmp;
    fs::path install_dir = tmp / "install";
};

// The link given as an https web-front link or as a quendal link reaches the game
// in its one normalised form; nothing is fetched first (the release folder is a
// closed loopback port) and the launcher ends with exit code 0.
TEST_F(LauncherProgram, LinkOnTheCommandLineStartsTheInstalledGameAndEnds) {
    struct Case {
        std::vector<std::string> args;
        std::string game_argument;
    };
    const Case cases[] = {
        {{"quendal://open/stream/abc"}, "quendal://open/?stream=abc"},
        {{"--release-url", "http://127.0.0.1:9/native-releases", "--", "quendal://open/?x=1"}, "quendal://open/?x=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        fs::remove_all(install_dir / "logs");
        test::Program launcher(TROVANE_LAUNCHER_EXE, c.args, environment());
        auto result = launcher.wait(60000);
        ASSERT_TRUE(result) << "the launcher did not end after starting the game";
        EXPECT_EQ(result->exit_code, 0) << result->err;
        const std::string log = game_log();
        EXPECT_EQ(log.rfind("Trovane 1.2.3\n", 0), 0u) << log;
        EXPECT_NE(log.find("argc=1\narg=" + c.game_argument + "\n"), std::string::npos) << log;
    }
}

// An installation folder and a link outside ASCII (Latin accents, CJK) on the
// command line: the launcher starts the game of exactly that folder, not the one the
// environment names, and the game receives the link as it was given (a link that
// names no stream is passed on unchanged).
TEST_F(LauncherProgram, FolderAndLinkOutsideAsciiOnTheCommandLine) {
    const fs::path folder = tmp.path() / path_from_utf8("J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC");
    install(folder, "2.0.0");
    const std::string link = "quendal://open/watch?name=J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC";
    test::Program launcher(TROVANE_LAUNCHER_EXE, {"--install-dir", test::path_to_string(folder), link}, environment());
    auto result = launcher.wait(60000);
    ASSERT_TRUE(result) << "the launcher did not end after starting the game";
    EXPECT_EQ(result->exit_code, 0) << result->err;
    const std::string log = game_log(folder);
    EXPECT_EQ(log.rfind("Trovane 2.0.0\n", 0), 0u) << log;
    EXPECT_NE(log.find("argc=1\narg=" + link + "\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(install_dir / "logs")) << "the game of the environment's folder was started";
}

}  // namespace
}  // namespace trovane

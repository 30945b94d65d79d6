// The installation lock, the game start with its log, and the link-handler
// registration, on the real operating system (Linux, or Windows under Wine).

#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.hpp"
#include "test_support.hpp"
#include "updater/game_log.hpp"
#include "updater/install_dir.hpp"
#include "updater/link_handler.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace trovane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Starts the test binary as a second launcher holding the lock of `dir`.
void start_lock_holder(const fs::path& dir) {
    // The child learns its role and folder from its environment alone, so both variables must be
    // set before the start below.
    test::ScopedEnv role(test::CHILD_ROLE_VARIABLE, "lock-holder");
    test::ScopedEnv where("TROVANE_TEST_DIR", test::path_to_string(dir));
    platform::ProcessStart start;
    start.executable = test::self_executable();
    start.working_dir = dir;
    // The start returns an error value: false means the process was started.
    ASSERT_FALSE(platform::start_detached(start));
    // Waiting for either marker ends the wait as soon as the child has failed to lock, instead of
    // running into the timeout; the next check tells the two apart and prints the reason.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(dir / "holding") || fs::exists(dir / "lock-failed"); }));
    ASSERT_TRUE(fs::exists(dir / "holding")) << test::read_file(dir / "lock-failed");
}

TEST(InstallLock, SecondProcessIsRefusedUntilTheFirstLetsGo) {
    TempDir tmp;
    auto dir = tmp / "install";
    // The lock file exists before anyone locks, so its mere presence must not count as a held
    // lock. Its text is read again at the end: neither process may truncate or rewrite it.
    test::write_file(dir / "launcher.lock", "left by someone else");
    start_lock_holder(dir);

    auto second = lock_installation(dir);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Another launcher is already using this installation.");

    // This file tells the holder to let go. It does so in its own time, so the lock is tried
    // repeatedly until one attempt succeeds.
    test::write_file(dir / "release", "");
    EXPECT_TRUE(test::wait_until([&] { return lock_installation(dir).ok(); }));
    EXPECT_EQ(test::read_file(dir / "launcher.lock"), "left by someone else");
}

TEST(InstallLock, CreatesTheFolderAndReportsWhenItCannot) {
    TempDir tmp;
    auto lock = lock_installation(tmp / "a" / "b" / "install");
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(fs::exists(tmp / "a" / "b" / "install" / "launcher.lock"));

    // A regular file where a parent folder is needed makes creation fail on either system,
    // whatever rights the user has.
    test::write_file(tmp / "file", "x");
    auto blocked = lock_installation(tmp / "file" / "install");
    ASSERT_FALSE(blocked);
    // A backward search from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(blocked.error().rfind("Could not create the install folder: ", 0), 0u) << blocked.error();
    EXPECT_NE(blocked.error().find(" (os error "), std::string::npos);
}

TEST(FileRoutines, RemovingWhatIsNotThereSucceeds) {
    TempDir tmp;
    EXPECT_TRUE(remove_file_if_present(tmp / "missing"));
    EXPECT_TRUE(remove_dir_all_if_present(tmp / "missing"));
    test::write_file(tmp / "d" / "e" / "f", "x");
    EXPECT_TRUE(remove_dir_all_if_present(tmp / "d"));
    EXPECT_FALSE(fs::exists(tmp / "d"));
}

TEST(FileRoutines, ReplaceKeepsOneValidFileAtEveryStep) {
    TempDir tmp;
    test::write_file(tmp / "current.json", "old");
    test::write_file(tmp / "current.json.tmp", "new");
    // The target already exists, which a plain rename refuses on Windows. A false result means
    // success, and the temporary name must be gone afterwards: the file is moved, not copied.
    EXPECT_FALSE(platform::replace_file(tmp / "current.json.tmp", tmp / "current.json"));
    EXPECT_EQ(test::read_file(tmp / "current.json"), "new");
    EXPECT_FALSE(fs::exists(tmp / "current.json.tmp"));
}

struct GameRun {
    fs::path log;
    std::string content;
};

// Starts the test binary as the game and waits for it to finish writing.
GameRun start_game(const fs::path& install, const std::optional<std::string>& link) {
    test::ScopedEnv role(test::CHILD_ROLE_VARIABLE, "game");
    auto version_dir = install / "versions" / "1.0.0";
    fs::create_directories(version_dir);
    // The folder is missing before a first start and then counts as 0 logs, so exactly 1 is
    // expected afterwards.
    auto before = fs::exists(install / "logs") ? std::distance(fs::directory_iterator(install / "logs"), {}) : 0;
    auto status = start_game_with_log(install, version_dir, test::self_executable(), std::nullopt, "1.0.0", link);
    EXPECT_TRUE(status) << (status ? "" : status.error());
    GameRun run;
    // Directory order is unspecified, so the greatest path is taken; the start time in the name
    // makes that the newest log.
    for (const auto& entry : fs::directory_iterator(install / "logs")) {
        if (run.log.empty() || entry.path() > run.log) run.log = entry.path();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(install / "logs"), {}), before + 1);
    // The start returns while the game is still running, so the log is reread until its last line
    // is there. On a timeout the text read so far is returned, and the callers' checks show it.
    test::wait_until([&] {
        run.content = test::read_file(run.log);
        return run.content.find("done\n") != std::string::npos;
    });
    return run;
}

TEST(GameStart, LogHeaderThenTheGamesOwnOutput) {
    TempDir tmp;
    auto install = tmp / "install";
    auto run = start_game(install, std::nullopt);

    auto name = run.log.filename().string();
    EXPECT_EQ(name.rfind("trovane-", 0), 0u);
    // The number in the name is the process id of the starter, here the test itself, not that of
    // the game.
    EXPECT_NE(name.find("-" + std::to_string(platform::process_id()) + ".log"), std::string::npos);
    // The prefix "trovane-" is 8 characters long, so the start time runs from index 8 to the next
    // dash. In "trovane-1700000000-42.log" that dash is at 18, which gives the 10 characters
    // "1700000000".
    auto started = name.substr(8, name.find('-', 8) - 8);

    std::string header = "Trovane 1.0.0\nExecutable: " + path_to_utf8(test::self_executable()) +
                         "\nStarted: " + started + "\n\n";
    ASSERT_EQ(run.content.substr(0, header.size()), header);
    auto body = run.content.substr(header.size());
    EXPECT_NE(body.find("argc=0\n"), std::string::npos) << body;  // no argument at all
    EXPECT_NE(body.find("stdin=0\n"), std::string::npos) << body;
    EXPECT_NE(body.find("game error line\n"), std::string::npos) << body;
    // The game reports its resolved working directory, so symbolic links in the temporary path
    // must be resolved here too.
    auto cwd = fs::canonical(install / "versions" / "1.0.0");
    EXPECT_NE(body.find("cwd=" + path_to_utf8(cwd) + "\n"), std::string::npos) << body;
}

TEST(GameStart, TheLinkArrivesAsExactlyOneArgument) {
    TempDir tmp;
    // Spaces, quotes and backslashes are what Windows command-line quoting must escape. The final
    // backslash matters most: left single, it would escape the closing quote.
    std::string link = "quendal://open/?stream=a \"b\" \\c\\";
    auto run = start_game(tmp / "install", link);
    EXPECT_NE(run.content.find("argc=1\narg=" + link + "\n"), std::string::npos) << run.content;
}

TEST(GameStart, RefusesAnApplicationBundleAndKeepsTheHeaderOnlyLog) {
    TempDir tmp;
    auto install = tmp / "install";
    // The bundle name alone causes the refusal, though the executable given could run. The log is
    // created first, so its header remains.
    auto status = start_game_with_log(install, install, test::self_executable(), std::string("Game.app"),
                                      "2.0", std::nullopt);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "The macOS app bundle Game.app cannot run on this platform.");
    auto log = fs::directory_iterator(install / "logs")->path();
    EXPECT_EQ(test::read_file(log).rfind("Trovane 2.0\n", 0), 0u);
    EXPECT_NE(test::read_file(log).find("Started: "), std::string::npos);
}

TEST(GameStart, ASecondStartInTheSameSecondCannotReuseTheLog) {
    TempDir tmp;
    auto install = tmp / "install";
    // Two starts in one second name the same log file; the second must fail on it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The program does not exist, so no game is left running, yet the attempt still creates
        // its log. Both calls come from one process, so their log names differ only if the second
        // changes between them.
        auto first = start_game_with_log(install, install, tmp / "missing-program", std::nullopt, "1", std::nullopt);
        auto second = start_game_with_log(install, install, tmp / "missing-program", std::nullopt, "1", std::nullopt);
        ASSERT_FALSE(second);
        // The second start fails either way; only this prefix shows that the existing log stopped
        // it and not the missing program.
        if (second.error().rfind("Could not create game log ", 0) == 0) {
            EXPECT_NE(second.error().find(path_to_utf8(install / "logs")), std::string::npos);
            return;
        }
        fs::remove_all(install / "logs");  // the clock turned between the two; try again
    }
    FAIL() << "two starts never fell into the same second";
}

TEST(GameStart, AProgramThatCannotRunIsReportedWithTheSystemsText) {
    TempDir tmp;
    test::write_file(tmp / "not-a-program.exe", "this is text, not a program");
#ifndef _WIN32
    // Without execute permission the start would fail on access rights before the system looked at
    // the content.
    fs::permissions(tmp / "not-a-program.exe", fs::perms::owner_all);
#endif
    auto status = start_game_with_log(tmp / "install", tmp.path(), tmp / "not-a-program.exe", std::nullopt,
                                      "1", std::nullopt);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find(" (os error "), std::string::npos) << status.error();
}

#ifdef _WIN32

// Reads a string value of the current user; a null name means the key's default value. A value
// that is missing, of another type or too long for the buffer gives nullopt, which equals no
// expected string.
std::optional<std::wstring> registry_value(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[2048];
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

TEST(LinkHandler, WritesTheFourValuesThroughRegExe) {
    auto status = register_link_handler();
    ASSERT_TRUE(status) << status.error();
    auto exe = test::self_executable().wstring();
    const wchar_t* key = L"Software\\Classes\\quendal";
    EXPECT_EQ(registry_value(key, nullptr), L"URL:Quendal Protocol");
    EXPECT_EQ(registry_value(key, L"URL Protocol"), L"");
    EXPECT_EQ(registry_value(L"Software\\Classes\\quendal\\DefaultIcon", nullptr), exe);
    // The quotes keep a path with spaces in one piece, "--" ends the options so that a link is
    // never read as one, and Windows puts the link in place of %1.
    EXPECT_EQ(registry_value(L"Software\\Classes\\quendal\\shell\\open\\command", nullptr),
              L"\"" + exe + L"\" -- \"%1\"");
}

#else

TEST(LinkHandler, WritesADesktopEntryForTheScheme) {
    TempDir tmp;
    // Both folders are redirected before registering, so the entry and the default-handler
    // settings stay out of the user's own desktop configuration.
    test::ScopedEnv data("XDG_DATA_HOME", test::path_to_string(tmp / "data"));
    test::ScopedEnv config("XDG_CONFIG_HOME", test::path_to_string(tmp / "config"));
    auto status = register_link_handler();
    ASSERT_TRUE(status) << status.error();
    auto entry = test::read_file(tmp / "data" / "applications" / LINK_HANDLER_DESKTOP_FILE);
    auto exe = path_to_utf8(test::self_executable());
    // In a desktop entry %u stands for a single URL, so the launcher gets one link per start.
    EXPECT_NE(entry.find("Exec=\"" + exe + "\" -- %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/quendal;\n"), std::string::npos);
    // Registering again overwrites without asking.
    EXPECT_TRUE(register_link_handler());
}

#endif

}  // namespace
}  // namespace trovane

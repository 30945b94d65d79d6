// The Linux file dialog for real: zenity under X, driven with xdotool as a user would
// (type a path and press Enter, or press Escape).

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace quarn_shell_tarnwick;

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

#define NEED_DIALOG()                                                                       \
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)                  \
        GTEST_SKIP() << "DISPLAY is not set";                                                \
    if (!have("zenity") || !have("xdotool")) GTEST_SKIP() << "zenity or xdotool is missing"

// Waits for the dialog's window, focuses it and then runs each xdotool command line.
std::thread drive(std::vector<std::string> commands) {
    return std::thread([commands] {
        (void)std::system("timeout 60 xdotool search --sync --onlyvisible --classname zenity "
                          "windowfocus %1 sleep 1 >/dev/null 2>&1");
        for (const std::string& c : commands) (void)std::system(("timeout 30 xdotool " + c + " >/dev/null 2>&1").c_str());
    });
}

TEST(Zenity, TypedPathIsReturned) {
    NEED_DIALOG();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quarn-zenity-pick";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "chosen.png";
    std::ofstream(file) << "x";
    std::thread user = drive({"type --delay 30 '" + file.string() + "'", "sleep 0.5", "key Return"});
    const std::vector<std::string> paths = open_file_dialog(false, FileDialogFilter{"Accepted files", {"png", "jpg"}});
    user.join();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(paths, (std::vector<std::string>{file.string()}));
}

TEST(Zenity, EscapeCancelsWithNoPaths) {
    NEED_DIALOG();
    std::thread user = drive({"key Escape"});
    const std::vector<std::string> paths = open_file_dialog(true, std::nullopt);
    user.join();
    EXPECT_TRUE(paths.empty());
}

}  // namespace

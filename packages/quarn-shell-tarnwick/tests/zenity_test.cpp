// The Linux file dialog for real: zenity under X, driven with xdotool as a user would
// (type a path and press Enter, or press Escape).

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <gtest/gtest.h>
#include <trovane_test/display.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    TROVANE_REQUIRE_DISPLAY();                                                              \
    if (!have("zenity") || !have("xdotool")) GTEST_SKIP() << "zenity or xdotool is missing"

// The dialog's visible window, if it shows yet.
std::string dialog_window() {
    std::string id;
    if (FILE* f = ::popen("xdotool search --onlyvisible --classname zenity 2>/dev/null", "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, f)) id = line;
        ::pclose(f);
    }
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// A user at the dialog: waits for its window (zenity starts slowly on a busy machine),
// focuses it and runs each xdotool command line; while the dialog stays open it tries
// again, until `done` is set.
class User {
public:
    explicit User(std::vector<std::string> commands)
        : thread_([this, commands] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
              while (!done_ && std::chrono::steady_clock::now() < until) {
                  const std::string w = dialog_window();
                  if (w.empty()) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                      continue;
                  }
                  (void)std::system(("xdotool windowfocus " + w + " sleep 1 >/dev/null 2>&1").c_str());
                  for (const std::string& c : commands) {
                      (void)std::system(("timeout 30 xdotool " + c + " >/dev/null 2>&1").c_str());
                  }
                  for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~User() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(Zenity, TypedPathIsReturned) {
    NEED_DIALOG();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quarn-zenity-pick";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "chosen.png";
    std::ofstream(file) << "x";
    std::vector<std::string> paths;
    {
        // Ctrl+L opens the location entry, Ctrl+A selects what a failed try left there.
        User user({"key ctrl+l", "key ctrl+a", "type --delay 30 '" + file.string() + "'", "sleep 0.5", "key Return"});
        paths = open_file_dialog(false, FileDialogFilter{"Accepted files", {"png", "jpg"}});
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(paths, (std::vector<std::string>{file.string()}));
}

TEST(Zenity, EscapeCancelsWithNoPaths) {
    NEED_DIALOG();
    std::vector<std::string> paths;
    {
        User user({"key Escape"});
        paths = open_file_dialog(true, std::nullopt);
    }
    EXPECT_TRUE(paths.empty());
}

}  // namespace

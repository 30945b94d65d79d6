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
// focuses it (waiting until it has the focus), runs each xdotool command line but the
// last and then presses the last one's key until the dialog closes: GTK's location
// entry can drop a Return pressed while it still completes the typed path. When a few
// presses go unanswered it starts over, until `done` is set.
class User {
public:
    explicit User(std::vector<std::string> commands)
        : thread_([this, commands] {
              using Clock = std::chrono::steady_clock;
              auto gone_within = [this](std::chrono::milliseconds limit) {
                  const auto until = Clock::now() + limit;
                  while (!done_ && Clock::now() < until) {
                      if (dialog_window().empty()) return true;
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  }
                  return done_ || dialog_window().empty();
              };
              const auto until = Clock::now() + std::chrono::seconds(240);
              while (!done_ && Clock::now() < until) {
                  const std::string w = dialog_window();
                  if (w.empty()) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                      continue;
                  }
                  (void)std::system(("timeout 10 xdotool windowfocus --sync " + w + " >/dev/null 2>&1").c_str());
                  for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
                      (void)std::system(("timeout 30 xdotool " + commands[i] + " >/dev/null 2>&1").c_str());
                  }
                  for (int press = 0; press < 5; ++press) {
                      (void)std::system(("timeout 30 xdotool " + commands.back() + " >/dev/null 2>&1").c_str());
                      if (gone_within(std::chrono::milliseconds(1000))) break;
                  }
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
        User user({"key ctrl+l", "key ctrl+a", "type --delay 30 '" + file.string() + "'", "key Return"});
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

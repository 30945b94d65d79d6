// The Linux file dialog for real: zenity under X, driven with xdotool as a user would
// (type a path and press Enter, or press Escape).
//
// zenity is reached through a stand-in of the same name, first on PATH, that runs the
// real one and keeps its process id, its error output and its exit status: the user at
// the dialog acts on that process's window only, and a failing test says how zenity
// ended. Each test works in a folder of its own (mkdtemp).

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <gtest/gtest.h>
#include <trovane_test/display.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarn_shell_tarnwick;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The first line a shell command prints, without its line end.
std::string first_line(const std::string& command) {
    std::string line;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096] = {};
        if (std::fgets(buf, sizeof buf, f)) line = buf;
        ::pclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell word: the text in single quotes.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A user at the dialog: waits for the window of the zenity process whose id the
// stand-in wrote to `pid_file` (zenity starts slowly on a busy machine), focuses it
// (waiting until it has the focus), runs each xdotool command line but the last and
// then presses the last one's key until the dialog closes: GTK's location entry can
// drop a Return pressed while it still completes the typed path. When a few presses go
// unanswered it starts over, until `done` is set. What it saw and did goes to log().
class User {
public:
    User(fs::path pid_file, std::vector<std::string> commands)
        : pid_file_(std::move(pid_file)), start_(Clock::now()), thread_([this, commands] { run(commands); }) {}
    ~User() {
        done_ = true;
        thread_.join();
    }

    std::string log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_.empty() ? "never saw the dialog's window\n" : log_;
    }

private:
    // The dialog's visible window, once zenity has started and shows it.
    std::string dialog_window() {
        const std::string pid = first_line("cat " + quoted(pid_file_.string()) + " 2>/dev/null");
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return {};
        return first_line("xdotool search --onlyvisible --pid " + pid + " --classname zenity 2>/dev/null");
    }

    void note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        log_ += "  " + std::to_string(ms_since(start_)) + " ms: " + what + "\n";
    }

    void xdotool(const std::string& command) {
        const int status = std::system(("timeout 30 xdotool " + command + " >/dev/null 2>&1").c_str());
        note("xdotool " + command + (status == 0 ? "" : " (status " + std::to_string(status) + ")"));
    }

    void run(const std::vector<std::string>& commands) {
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
            note("dialog window " + w);
            xdotool("windowfocus --sync " + w);
            for (std::size_t i = 0; i + 1 < commands.size(); ++i) xdotool(commands[i]);
            for (int press = 0; press < 5; ++press) {
                xdotool(commands.back());
                if (gone_within(std::chrono::milliseconds(1000))) break;
            }
        }
    }

    fs::path pid_file_;
    Clock::time_point start_;
    std::mutex mutex_;
    std::string log_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Zenity : public ::testing::Test {
protected:
    void SetUp() override {
        TROVANE_REQUIRE_DISPLAY();
        const std::string real = first_line("command -v zenity");
        if (real.empty() || first_line("command -v xdotool").empty()) GTEST_SKIP() << "zenity or xdotool is missing";
        std::string pattern = (fs::temp_directory_path() / "quarn-zenity-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "mkdtemp " << pattern;
        dir_ = pattern;
        fs::create_directory(dir_ / "bin");
        const fs::path stand_in = dir_ / "bin" / "zenity";
        std::ofstream(stand_in) << "#!/bin/sh\n"
                                << quoted(real) << " \"$@\" 2>" << quoted(file("stderr")) << " &\n"
                                << "echo $! >" << quoted(file("pid")) << "\n"
                                << "wait $!\n"
                                << "status=$?\n"
                                << "echo $status >" << quoted(file("status")) << "\n"
                                << "exit $status\n";
        fs::permissions(stand_in, fs::perms::owner_all);
        if (const char* path = std::getenv("PATH")) old_path_ = path;
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }

    void TearDown() override {
        if (dir_.empty()) return;
        ::setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    // Opens the dialog with a user at it running `commands`; returns the paths and sets
    // why_ to how zenity ended and what the user did.
    std::vector<std::string> pick(bool multiple, std::optional<FileDialogFilter> filter,
                                  std::vector<std::string> commands) {
        std::vector<std::string> paths;
        const auto start = Clock::now();
        long long took = 0;
        std::string user_log;
        {
            User user(dir_ / "pid", std::move(commands));
            paths = open_file_dialog(multiple, std::move(filter));
            took = ms_since(start);
            user_log = user.log();
        }
        std::string status = read_text(dir_ / "status");
        while (!status.empty() && status.back() == '\n') status.pop_back();
        std::ostringstream why;
        why << "zenity ended after " << took << " ms with exit status "
            << (status.empty() ? std::string("(unknown: the stand-in did not finish)") : status)
            << "; its error output:\n"
            << read_text(dir_ / "stderr") << "the user at the dialog:\n"
            << user_log;
        why_ = why.str();
        return paths;
    }

    fs::path dir_;
    std::string old_path_;
    std::string why_;
};

TEST_F(Zenity, TypedPathIsReturned) {
    const fs::path chosen = dir_ / "chosen.png";
    std::ofstream(chosen) << "x";
    // Ctrl+L opens the location entry, Ctrl+A selects what a failed try left there.
    const std::vector<std::string> paths =
        pick(false, FileDialogFilter{"Accepted files", {"png", "jpg"}},
             {"key ctrl+l", "key ctrl+a", "type --delay 30 " + quoted(chosen.string()), "key Return"});
    EXPECT_EQ(paths, (std::vector<std::string>{chosen.string()})) << why_;
}

TEST_F(Zenity, EscapeCancelsWithNoPaths) {
    const std::vector<std::string> paths = pick(true, std::nullopt, {"key Escape"});
    EXPECT_TRUE(paths.empty()) << why_;
    EXPECT_EQ(read_text(dir_ / "status"), "1\n") << "Escape closes the dialog as a cancel; " << why_;
}

}  // namespace

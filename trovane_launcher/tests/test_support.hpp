#pragma once
// Helpers shared by the launcher's tests: temporary folders, environment
// changes, and the test binary itself run again as a child (a second lock
// holder, or a stand-in game).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/status.hpp"

namespace trovane::test {

// A fresh folder, removed with everything in it when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt, removes) an environment variable until dropped.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

void set_env(const std::string& name, const std::optional<std::string>& value);

std::string read_file(const std::filesystem::path& path);
std::string path_to_string(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Waits (at most timeout_ms) until the predicate holds.
bool wait_until(const std::function<bool()>& predicate, int timeout_ms = 10000);

// The running test binary.
std::filesystem::path self_executable();

// Child roles of the test binary, chosen by TROVANE_TEST_CHILD_ROLE:
//  "game": writes its arguments, working folder and what standard input held to
//          standard output, one line on standard error, then "done".
//  "lock-holder": takes the installation lock of TROVANE_TEST_DIR, creates the
//          file "holding" there and keeps the lock until a file "release" appears.
inline constexpr const char* CHILD_ROLE_VARIABLE = "TROVANE_TEST_CHILD_ROLE";

// A LauncherSink that records what it is told.
class RecordingSink : public LauncherSink {
public:
    void set_status(LauncherStatus status) override { statuses.push_back(std::move(status)); }
    void set_installed_version(std::optional<std::string> version) override {
        installed_versions.push_back(std::move(version));
    }
    void request_quit() override { quit_requested = true; }

    std::vector<LauncherStatus> statuses;
    std::vector<std::optional<std::string>> installed_versions;
    bool quit_requested = false;
};

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A program started with exactly the given environment and no standard input,
// its output collected; killed when dropped while it still runs.
class Program {
public:
    Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Collects the output until the program ends; none when it is still running
    // after timeout_ms (it is then killed).
    std::optional<ProgramResult> wait(int timeout_ms = 30000);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
#ifdef _WIN32
    void* process_ = nullptr;
    void* out_ = nullptr;
    void* err_ = nullptr;
#else
    int out_ = -1;
    int err_ = -1;
#endif
};

// Runs a program to its end (at most 30 s) and collects its output.
ProgramResult run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env);

}  // namespace trovane::test

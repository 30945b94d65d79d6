/*
 * Gives the launcher's tests temporary folders, environment changes, file helpers and child
 * processes on POSIX and Windows. The test binary also plays its own children: a static
 * initializer reads the role variable before main, and a process with a known role acts it out and
 * exits there. Program opens the output pipes and starts a process in its constructor, wait
 * collects what it writes and reaps it, and the destructor kills what has not been waited for.
 * Parent and child share nothing but pipes, environment variables and marker files in a folder.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "platform/platform.hpp"
#include "updater/install_dir.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace trovane::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    auto base = fs::temp_directory_path();
    for (;;) {
        auto candidate = base / ("trovane-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // True means that this call made the folder. A name already taken gives false and another
        // draw, so the destructor deletes no folder that was there before.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code reports a failed removal instead of throwing, which in a
    // destructor would end the process.
    fs::remove_all(path_, ec);
}

// Windows keeps two environments, the C runtime's that getenv reads and the process's that
// children inherit, so both are written. An empty value removes the variable from the first, just
// as nullopt does.
void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
#endif
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before set_env runs, since changing the variable may invalidate getenv's pointer. A
    // variable that was unset leaves old_ empty, and the destructor then removes it again.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

std::string path_to_string(const fs::path& path) { return path_to_utf8(path); }

std::string read_file(const fs::path& path) {
    // Binary mode keeps line ends as they are on Windows. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool wait_until(const std::function<bool()>& predicate, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, so a condition met during the final sleep counts and a
    // timeout of 0 still tests once.
    return predicate();
}

fs::path self_executable() {
    std::error_code ec;
    return platform::current_executable(ec);
}

namespace {

[[noreturn]] void run_game_role(int argc, char** argv) {
#ifdef _WIN32
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
    std::ostringstream out;
    // The program's own name is left out of the count and the list: argc 2 prints "argc=1" and one
    // "arg=" line.
    out << "argc=" << (argc - 1) << "\n";
    for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    out << "cwd=" << path_to_utf8(fs::current_path()) << "\n";
    // Blocks until standard input ends, so the report below appears after the parent's input is
    // complete.
    std::string input((std::istreambuf_iterator<char>(std::cin)), {});
    out << "stdin=" << input.size() << "\n";
    std::cout << out.str() << std::flush;
    std::cerr << "game error line\n" << std::flush;
    // Written last and flushed, so whoever finds "done" in the output knows the report came before
    // it.
    std::cout << "done\n" << std::flush;
    std::exit(0);
}

[[noreturn]] void run_lock_holder_role() {
    fs::path dir = platform::env_path("TROVANE_TEST_DIR").value();
    auto lock = lock_installation(dir);
    // The marker's name tells the waiting test how the attempt ended; "lock-failed" holds the
    // reason.
    write_file(dir / (lock ? "holding" : "lock-failed"), lock ? "" : lock.error());
    // The 30 second limit ends the child even if the test dies without writing "release".
    // std::exit destroys no locals, so `lock` stays held up to the end of the process.
    wait_until([&] { return fs::exists(dir / "release"); }, 30000);
    std::exit(0);
}

// Runs before main: the test binary doubles as the child programs above.
#ifdef _WIN32
std::vector<std::string> process_args() {
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(path_to_utf8(fs::path(wide[i])));
    ::LocalFree(wide);
    return args;
}
#else
// Before main there is no argv to use, so the arguments come from the system. Each one ends in a
// zero byte there, so empty ones survive: "a\0\0b\0" gives "a", "" and "b".
std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    std::string cur;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return args;
}
#endif

// Runs during static initialization, so role code must not count on globals of other source files
// being constructed. An unknown role falls through to main like no role at all.
const bool child_role_dispatched = [] {
    const char* role = std::getenv(CHILD_ROLE_VARIABLE);
    if (role == nullptr) return false;
    std::string r(role);
    if (r == "game") {
        auto args = process_args();
        std::vector<char*> argv;
        // The pointers refer into `args`, which stays alive because run_game_role does not return.
        for (auto& a : args) argv.push_back(a.data());
        run_game_role(static_cast<int>(argv.size()), argv.data());
    }
    if (r == "lock-holder") run_lock_holder_role();
    return false;
}();

}  // namespace

#ifndef _WIN32
extern "C" char** environ;

Program::Program(const fs::path& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe ends out of other children, which would otherwise hold them
    // open. The dup2 copies made below for descriptors 1 and 2 lack the flag and survive.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> storage{exe.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once `storage` is complete, since a growing vector would move the
    // strings.
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (const auto& [k, v] : env) env_storage.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's write ends are closed above because a pipe reports its end when the last writer
    // is gone. The read ends are kept even after a failed start, for the destructor to close.
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    if (rc == 0) pid_ = pid;
}

Program::~Program() {
    // wait sets pid_ to -1 after reaping, so an id that the system has since given to another
    // process is not killed here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

std::optional<ProgramResult> Program::wait(int timeout_ms) {
    // A program that did not start, or was already waited for, gives exit code -1 and no output.
    if (pid_ <= 0) return ProgramResult{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    ProgramResult result;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int open_count = 2;
    char buf[4096];
    int status = 0;
    bool ended = false;
    // Reads until both pipes close, or, once the program has ended, until they hold
    // nothing more: a process it started (a server it spawned, say) may keep them open.
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return std::nullopt;
        }
        // Slices of at most 100 ms, so the end of the program is noticed even while a pipe stays
        // open. Once it has ended, 0 just asks what is left.
        int ready = ::poll(fds, 2, ended ? 0 : static_cast<int>(std::min<long long>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            if (ended) break;
            // This call reaps the program and fills `status`, hence the check of `ended` before
            // the later waitpid.
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                // out_ and err_ keep the real ones for the destructor.
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    if (!ended) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // exit(3) gives 3, while death by a signal gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#else

namespace {

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error. The first call below measures, the
    // second converts.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument quoted the way the C runtime splits a command line.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes just before a quote, so there they double, plus one for the
        // quote itself: a\"b becomes "a\\\"b". Elsewhere they stay single.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes double too, or the last would escape the closing quote.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

void close_handle(void*& handle) {
    if (handle) CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
}

}  // namespace

Program::Program(const fs::path& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return;
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
        CloseHandle(out_read);
        CloseHandle(out_write);
        return;
    }
    // The child inherits the write ends but not the read ends, which belong to the parent alone.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);

    std::wstring line;
    append_quoted(line, exe.wstring());
    for (const auto& arg : args) {
        line += L' ';
        append_quoted(line, wide(arg));
    }
    // The environment block: exactly the given variables, plus what Windows
    // itself needs to start a program.
    std::map<std::wstring, std::wstring> variables;
    for (const char* name : {"SystemRoot", "WINDIR", "TEMP", "TMP"}) {
        if (const char* value = std::getenv(name)) variables[wide(name)] = wide(value);
    }
    // Added after the system's own, so a given TEMP replaces the inherited one.
    for (const auto& [k, v] : env) variables[wide(k)] = wide(v);
    std::wstring block;
    // Each entry ends in a zero and the block in one more: A=1 alone gives "A=1\0\0".
    for (const auto& [k, v] : variables) block += k + L"=" + v + L'\0';
    block += L'\0';

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                  block.data(), nullptr, &startup, &info);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    out_ = out_read;
    err_ = err_read;
    if (!started) return;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = static_cast<int>(info.dwProcessId);
}

Program::~Program() {
    if (process_) {
        TerminateProcess(static_cast<HANDLE>(process_), 1);
        WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    }
    close_handle(process_);
    close_handle(out_);
    close_handle(err_);
}

std::optional<ProgramResult> Program::wait(int timeout_ms) {
    if (!process_) return ProgramResult{};
    ProgramResult result;
    auto drain = [](HANDLE pipe, std::string& into) {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
    };
    // One thread per pipe, since ReadFile blocks: a child that fills one pipe while the other is
    // being read would otherwise hang.
    std::thread out_reader(drain, static_cast<HANDLE>(out_), std::ref(result.out));
    std::thread err_reader(drain, static_cast<HANDLE>(err_), std::ref(result.err));
    DWORD waited = WaitForSingleObject(static_cast<HANDLE>(process_), static_cast<DWORD>(timeout_ms));
    if (waited != WAIT_OBJECT_0) TerminateProcess(static_cast<HANDLE>(process_), 1);
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
    close_handle(process_);
    pid_ = -1;
    if (waited != WAIT_OBJECT_0) return std::nullopt;
    result.exit_code = static_cast<int>(code);
    return result;
}

#endif

ProgramResult run_program(const fs::path& exe, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
    Program program(exe, args, env);
    // A timeout gives the same result as a failed start, exit code -1, and drops the output
    // collected so far.
    return program.wait().value_or(ProgramResult{});
}

}  // namespace trovane::test

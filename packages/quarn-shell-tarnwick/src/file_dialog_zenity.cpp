// The file dialog on Linux: zenity as a child process, its choice read from a pipe.

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a file chooser as a child process and turns its standard output into a list of paths.
// zenity_arguments builds the options, run_dialog_program spawns the program, reads the pipe to
// its end, reaps the child and splits the output into lines, and open_file_dialog joins the two.
// The caller is blocked until the child has closed its output and exited. A program that does not
// start and a dialog that is cancelled both end as an empty list.
extern char** environ;

namespace quarn_shell_tarnwick {

namespace {

// Paths are separated by newlines: rarer in file names than zenity's default "|".
constexpr const char* SEPARATOR = "\n";

// Sole owner of a descriptor. Copying is deleted because a second owner would close the same
// number again, possibly after the system had reused it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Destroys the spawn actions only if their init succeeded.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&a_) == 0; }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&a_);
    }
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so the char goes through unsigned
    // char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<std::string> zenity_arguments(bool multiple, const std::optional<FileDialogFilter>& filter) {
    std::vector<std::string> args{"--file-selection"};
    if (multiple) {
        args.emplace_back("--multiple");
        args.emplace_back(std::string("--separator=") + SEPARATOR);
    }
    if (filter) {
        // "NAME | PATTERN PATTERN": the name may not hold the bar that ends it. File
        // name patterns match case-sensitively, so each extension comes in both cases.
        std::string name = filter->name;
        for (char& c : name) {
            if (c == '|') c = ' ';
        }
        std::string patterns;
        for (const std::string& ext : usable_extensions(*filter)) {
            for (const std::string& form : {ext, upper(ext)}) {
                const std::string p = "*." + form;
                // The trailing space or the end of the string marks a whole pattern, so "*.jp" is
                // not mistaken for the start of "*.jpg". An extension without letters, such as
                // "001", is listed once.
                if (patterns.find(p + " ") != std::string::npos || patterns.ends_with(p)) continue;
                if (!patterns.empty()) patterns += ' ';
                patterns += p;
            }
        }
        // With no usable extension the filter is left out, name included.
        if (!patterns.empty()) args.push_back("--file-filter=" + name + " | " + patterns);
    }
    return args;
}

std::optional<std::vector<std::string>> run_dialog_program(const std::vector<std::string>& argv,
                                                           const std::function<void(int)>& started) {
    if (argv.empty()) return std::nullopt;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes on
    // standard output does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    Fd read_end(fds[0]), write_end(fds[1]);

    SpawnActions actions;
    if (!actions.ok()) return std::nullopt;
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) return std::nullopt;
    // The parent's write end has to close before the loop below, or read would never report end of
    // file.
    write_end.reset();
    // The child has not been reaped yet, so its process id still belongs to it.
    if (started) started(static_cast<int>(pid));

    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // Death by a signal or a nonzero exit code discards whatever was printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        // The last line may lack its newline, and empty lines are dropped: "a\n\nb" gives "a" and
        // "b".
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end > start) lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter) {
    std::vector<std::string> argv{"zenity"};
    for (std::string& a : zenity_arguments(multiple, filter)) argv.push_back(std::move(a));
    std::optional<std::vector<std::string>> chosen = run_dialog_program(argv);
    if (!chosen) return {};
    if (!multiple && chosen->size() > 1) chosen->resize(1);
    return std::move(*chosen);
}

}  // namespace quarn_shell_tarnwick

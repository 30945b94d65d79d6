// POSIX implementation of the launcher's operating-system services.

#include "platform/platform.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// File handles, locks, durable renames, process starts and environment lookups are built here on
// POSIX calls. The open functions differ in the flags they give open_with, which returns a File
// owning the descriptor, with -1 standing for none. Both process starters build their argument
// array with make_argv and pass on environ; start_detached also sets up the child's handles,
// folder, signals and session, while run_and_wait leaves those inherited and collects the exit
// status.
extern char** environ;

namespace trovane::platform {
namespace {

// Reads errno, so it has to run directly after the failing call, before another call can overwrite
// it.
std::error_code last_error() { return {errno, std::system_category()}; }

File open_with(const std::filesystem::path& path, int flags, std::error_code& ec) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of started programs. The mode 0644 counts only when
        // the file is created, and the umask reduces it further.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = last_error();
        return File{};
    }
    ec.clear();
    return File{fd};
}

// Owns a posix_spawn_file_actions_t for the duration of one spawn.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The returned pointers refer to the strings in storage, so storage must stay alive and unchanged
// until the spawn is done. It is filled completely before any pointer is taken, since growth could
// move the strings. Program "/a/b" with the argument "-x" gives "/a/b", "-x", null.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args,
                             std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

File::~File() { close(); }

// Resetting the source to -1 leaves one owner, so the descriptor is not closed twice.
File::File(File&& other) noexcept : native_(other.native_) { other.native_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        other.native_ = -1;
    }
    return *this;
}

bool File::is_open() const { return native_ >= 0; }

std::error_code File::write_all(const void* data, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::write(native_, p, size);
        if (n < 0) {
            // An interrupted write that returns -1 has transferred nothing, so p and size still
            // describe what remains.
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        // A write may take only part of the buffer: if 6 of 10 bytes are accepted, the next round
        // starts at byte 6 with 4 left.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Returns after one successful read, so a result smaller than size does not mean the end of the
// file; for a nonzero size, only 0 without an error does.
std::size_t File::read(void* data, std::size_t size, std::error_code& ec) {
    for (;;) {
        ssize_t n = ::read(native_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            return 0;
        }
        ec.clear();
        return static_cast<std::size_t>(n);
    }
}

std::error_code File::sync() {
    if (::fsync(native_) != 0) return last_error();
    return {};
}

void File::start_writeback() {
#ifdef SYNC_FILE_RANGE_WRITE
    // Offset 0 with length 0 covers the file through to its end. The result is ignored because
    // this is only a head start; sync() gives the durability and reports errors.
    if (native_ >= 0) (void)::sync_file_range(native_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

File File::duplicate(std::error_code& ec) const {
    // Plain dup would clear close-on-exec on the copy. Both descriptors share one file offset and
    // any flock lock, so closing just one of them does not release the lock.
    int fd = ::fcntl(native_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        ec = last_error();
        return File{};
    }
    ec.clear();
    return File{fd};
}

void File::close() {
    if (native_ >= 0) {
        ::close(native_);
        native_ = -1;
    }
}

File create_file(const std::filesystem::path& path, std::error_code& ec) {
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, ec);
}

File create_new_file(const std::filesystem::path& path, std::error_code& ec) {
    // O_EXCL makes the existence check and the creation one step, so an existing name fails with
    // EEXIST.
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL, ec);
}

File open_for_reading(const std::filesystem::path& path, std::error_code& ec) {
    return open_with(path, O_RDONLY, ec);
}

File open_lock_file(const std::filesystem::path& path, std::error_code& ec) {
    // The file is opened before the lock is tried, so truncating here would wipe contents while
    // another process holds the lock.
    return open_with(path, O_RDWR | O_CREAT, ec);
}

bool try_lock_exclusive(const File& file) {
    int rc;
    do {
        // LOCK_NB makes a held lock fail at once instead of blocking. The lock belongs to the open
        // file, so a separate open of the same path conflicts even within one process.
        rc = ::flock(file.native(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::string error_text(const std::error_code& ec) {
    // Both categories carry errno numbers on this system: last_error uses the system one, and
    // write_all's io_error the generic one.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return std::strerror(ec.value());
    }
    return ec.message();
}

std::error_code sync_written_file(const std::filesystem::path& path) {
    std::error_code ec;
    // fsync works on the file, not on one descriptor's writes, so a fresh read-only descriptor can
    // flush data written earlier.
    File file = open_with(path, O_RDONLY, ec);
    if (ec) return ec;
    return file.sync();
}

std::error_code sync_directory(const std::filesystem::path& path) {
    std::error_code ec;
    // A bare file name has an empty parent path, which stands for the current folder.
    File dir = open_with(path.empty() ? std::filesystem::path(".") : path, O_RDONLY | O_DIRECTORY, ec);
    if (ec) return ec;
    return dir.sync();
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces the target atomically but only within one file system; across two it fails
    // with EXDEV.
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    // Make the new directory entry durable too.
    auto dir = to.parent_path();
    // The rename has already taken effect, so a folder that cannot be opened or flushed does not
    // turn the result into a failure.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

std::error_code start_detached(const ProcessStart& start) {
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (start.stdout_file != nullptr) {
        // The duplicate made by dup2 lacks close-on-exec, so it survives into the program while
        // the original closes. Without a file the child keeps the launcher's own output.
        posix_spawn_file_actions_adddup2(actions.get(), start.stdout_file->native(), 1);
    }
    if (start.stderr_file != nullptr) {
        posix_spawn_file_actions_adddup2(actions.get(), start.stderr_file->native(), 2);
    }
    // The working folder is applied by the child before it runs the program; a
    // relative executable path is therefore made absolute first.
    std::error_code ec;
    auto exe = std::filesystem::absolute(start.executable, ec);
    if (ec) return ec;
    if (!start.working_dir.empty()) {
        // The spawn functions return the error number directly instead of setting errno, hence rc
        // and not last_error().
        if (int rc = posix_spawn_file_actions_addchdir_np(actions.get(), start.working_dir.c_str()); rc != 0) {
            return {rc, std::system_category()};
        }
    }
    std::vector<std::string> storage;
    auto argv = make_argv(exe.string(), start.args, storage);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session separates the child from the launcher's terminal, so a Ctrl-C there does not
    // reach it. Blocked and ignored signals survive exec, so the mask is emptied and SIGPIPE set
    // back to its default.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, exe.c_str(), actions.get(), &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return {rc, std::system_category()};
    return {};
}

std::optional<int> run_and_wait(const std::filesystem::path& executable,
                                const std::vector<std::string>& args, std::error_code& ec) {
    std::vector<std::string> storage;
    auto argv = make_argv(executable.string(), args, storage);
    pid_t pid = 0;
    // posix_spawnp searches PATH when the name has no slash, unlike the call in start_detached,
    // which gets an absolute path.
    int rc = ::posix_spawnp(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        ec = {rc, std::system_category()};
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ec = last_error();
            return std::nullopt;
        }
    }
    ec.clear();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal is reported the way shells do it: SIGKILL, number 9, yields 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::filesystem::path current_executable(std::error_code& ec) {
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::vector<std::string>> program_arguments(int argc, char** argv) {
    // An argc of 0 gives an empty range; an argc of 3 gives argv[1] and argv[2].
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path path_from_utf8(const std::string& text) { return std::filesystem::path(text); }

std::string utf8_from_path(const std::filesystem::path& path) { return path.native(); }

std::optional<std::string> env_utf8(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> local_data_dir() {
    // A relative XDG_DATA_HOME is passed over, and the lookup goes on to HOME.
    if (auto dir = env_path("XDG_DATA_HOME"); dir && dir->is_absolute()) return *dir;
    if (auto home = env_path("HOME"); home && !home->empty()) return *home / ".local" / "share";
    return std::nullopt;
}

}  // namespace trovane::platform

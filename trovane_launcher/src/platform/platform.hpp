#pragma once
// The operating-system services the launcher core needs, one implementation per
// system (linux.cpp: POSIX; windows.cpp: Win32). Everything above this interface
// is portable.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace trovane::platform {

// An open file handle; closed when dropped.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const;
    // Writes the whole buffer, retrying interrupted writes; a write that accepts
    // nothing is a failure.
    std::error_code write_all(const void* data, std::size_t size);
    // Reads up to size bytes; 0 at the end of the file. Interrupted reads are retried.
    std::size_t read(void* data, std::size_t size, std::error_code& ec);
    // Flushes the file's data to the disk.
    std::error_code sync();
    // Asks the system to start writing the file's data to the disk without
    // waiting for it (where the system can; elsewhere nothing), so that a later
    // flush of many files finds most of the work done.
    void start_writeback();
    // A second handle on the same open file.
    File duplicate(std::error_code& ec) const;
    void close();

#ifdef _WIN32
    using Native = void*;
#else
    using Native = int;
#endif
    explicit File(Native native) : native_(native) {}
    Native native() const { return native_; }

private:
#ifdef _WIN32
    Native native_ = nullptr;
#else
    Native native_ = -1;
#endif
};

// Opens for writing, creating or truncating.
File create_file(const std::filesystem::path& path, std::error_code& ec);
// Opens for writing; the file must not exist yet.
File create_new_file(const std::filesystem::path& path, std::error_code& ec);
File open_for_reading(const std::filesystem::path& path, std::error_code& ec);

// A file held under an exclusive lock; the lock goes with the handle.
class LockedFile {
public:
    explicit LockedFile(File file) : file_(std::move(file)) {}

private:
    File file_;
};

// Opens (creating, never truncating, sharing read/write/delete) the lock file.
File open_lock_file(const std::filesystem::path& path, std::error_code& ec);
// Takes an exclusive lock over the whole file without waiting.
bool try_lock_exclusive(const File& file);

// The system's text for an error, without the number.
std::string error_text(const std::error_code& ec);

// Flushes a file written earlier (and since closed) to the disk.
std::error_code sync_written_file(const std::filesystem::path& path);
// Makes a folder's entries (files created, renamed or removed in it) durable;
// nothing where the file system keeps them durable by itself.
std::error_code sync_directory(const std::filesystem::path& path);

// Replaces `to` with `from` in one step (the old file stays valid until then).
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

struct ProcessStart {
    std::filesystem::path executable;
    std::vector<std::string> args;       // UTF-8, passed as separate arguments
    std::filesystem::path working_dir;
    const File* stdout_file = nullptr;   // standard output
    const File* stderr_file = nullptr;   // standard error
};

// Starts a process that runs on its own (standard input the null device, the
// launcher's environment); the launcher keeps no handle on it.
std::error_code start_detached(const ProcessStart& start);

// Runs a program with the launcher's own standard handles and waits for it;
// yields its exit code.
std::optional<int> run_and_wait(const std::filesystem::path& executable,
                                const std::vector<std::string>& args, std::error_code& ec);

std::filesystem::path current_executable(std::error_code& ec);

#ifdef _WIN32
// A program of the system folder (%SystemRoot%\\System32), by its full path.
std::filesystem::path system_tool_path(const char* name, std::error_code& ec);
#endif
std::uint32_t process_id();

// The program's arguments after its name as UTF-8 text, each converted once: on
// Windows read from the wide command line (main's `argv` holds them in the ANSI
// code page, which has no form for most characters), elsewhere `argv` as it is.
// None when an argument is not valid Unicode (an unpaired surrogate on Windows).
std::optional<std::vector<std::string>> program_arguments(int argc, char** argv);
#ifdef _WIN32
// The same for a given wide command line, split as the system splits it.
std::optional<std::vector<std::string>> arguments_from_command_line(const wchar_t* command_line);
#endif

// A path from UTF-8 text, and a path as UTF-8 text; neither throws (the standard
// library's conversions do on Windows). Windows: a malformed sequence in the text
// becomes U+FFFD; an unpaired surrogate in a name (which Windows allows) becomes
// its own three bytes, which is_valid_utf8 refuses. Elsewhere both keep the bytes.
std::filesystem::path path_from_utf8(const std::string& text);
std::string utf8_from_path(const std::filesystem::path& path);

// Environment: a variable as UTF-8 text (none when unset or not valid Unicode),
// and as an operating-system string.
std::optional<std::string> env_utf8(const char* name);
std::optional<std::filesystem::path> env_path(const char* name);

// The user's folder for application data: LOCALAPPDATA on Windows; on Linux
// XDG_DATA_HOME, else ~/.local/share. None when the environment names none.
std::optional<std::filesystem::path> local_data_dir();

bool is_valid_utf8(const std::string& text);

}  // namespace trovane::platform

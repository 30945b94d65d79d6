// Win32 implementation of the launcher's operating-system services.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.hpp"

#include <encoding/utf8.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace trovane::platform {
namespace {

// The platform interface is mapped onto wide-character Win32 calls, with widen and utf8_from_utf16
// converting between the callers' UTF-8 and the system's UTF-16. The open functions choose access,
// sharing and disposition for open_with, which turns a failed open into an empty File, marked by a
// null handle. Both process starters join their arguments into one quoted command line;
// start_detached then restricts inheritance to three handles, while run_and_wait inherits none and
// waits for the exit code. last_error has to run before another call replaces the thread's error
// code.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// UTF-16 to UTF-8. An unpaired surrogate, which Windows allows in names and
// command lines but no Unicode text holds, is written as its own three bytes: the
// result is then not valid UTF-8 (is_valid_utf8 says so), and nothing throws.
std::string utf8_from_utf16(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = wide[i];
        // A high surrogate counts as half of a pair only when a low one follows; the bounds test
        // comes before the look at the next unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // Each half supplies ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        encoding::append_utf8_keeping_surrogates(out, c);
    }
    return out;
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::wstring widen(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only counts the units needed. With an explicit length no terminator is
    // counted, and flags of 0 let malformed input be replaced rather than refused.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

File open_with(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
               std::error_code& ec) {
    // Handles are never inheritable: a started game gets exactly the handles
    // start_detached hands it (so it never holds the installation lock).
    HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null; it must not reach File,
    // whose is_open() tests only for null.
    if (h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return File{};
    }
    ec.clear();
    return File{h};
}

// Quotes one argument so that the standard command-line parser of the started
// program gives it back unchanged, as one argument.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // Backslashes are literal to the parser unless a quote follows, so they alone do not call for
    // quoting. An empty argument does, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    // The loop ends at the break below; the increment steps past the character just copied.
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            cmd.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Backslashes before a quote are doubled and one more escapes the quote itself: one
            // backslash and a quote become three backslashes and a quote.
            cmd.append(backslashes * 2 + 1, L'\\');
            cmd += L'"';
        } else {
            cmd.append(backslashes, L'\\');
            cmd += *it;
        }
    }
    cmd += L'"';
}

std::wstring command_line(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    std::wstring cmd;
    // By convention the first item is the program itself; parsers skip it when collecting
    // arguments, and quoting keeps a path with spaces in one piece.
    append_quoted(cmd, exe.wstring());
    for (const auto& a : args) {
        cmd += L' ';
        append_quoted(cmd, widen(a));
    }
    return cmd;
}

// Closes a handle when dropped.
struct HandleGuard {
    HANDLE h;
    ~HandleGuard() {
        // Win32 calls differ in whether null or INVALID_HANDLE_VALUE means no handle, so both are
        // skipped.
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

}  // namespace

File::~File() { close(); }

// Clearing the source to null leaves a single owner to close the handle.
File::File(File&& other) noexcept : native_(other.native_) { other.native_ = nullptr; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        other.native_ = nullptr;
    }
    return *this;
}

bool File::is_open() const { return native_ != nullptr; }

std::error_code File::write_all(const void* data, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5
        // GiB needs at least three calls.
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(native_, p, chunk, &written, nullptr)) return last_error();
        // A write that succeeds without taking anything would otherwise repeat forever.
        if (written == 0) return std::make_error_code(std::errc::io_error);
        p += written;
        size -= written;
    }
    return {};
}

std::size_t File::read(void* data, std::size_t size, std::error_code& ec) {
    // One call reads at most 1 GiB, so a result below size does not mean the end of the file.
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(native_, data, chunk, &got, nullptr)) {
        // On a pipe, a closed writing end arrives as an error; it is reported as the ordinary end
        // of data.
        if (::GetLastError() == ERROR_BROKEN_PIPE) {
            ec.clear();
            return 0;
        }
        ec = last_error();
        return 0;
    }
    ec.clear();
    return got;
}

std::error_code File::sync() {
    if (!::FlushFileBuffers(native_)) return last_error();
    return {};
}

void File::start_writeback() {}

File File::duplicate(std::error_code& ec) const {
    HANDLE dup = nullptr;
    HANDLE self = ::GetCurrentProcess();
    // DUPLICATE_SAME_ACCESS makes the access argument of 0 irrelevant, and FALSE keeps the copy
    // from being inherited. Both handles share one file position.
    if (!::DuplicateHandle(self, native_, self, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        ec = last_error();
        return File{};
    }
    ec.clear();
    return File{dup};
}

void File::close() {
    if (native_ != nullptr) {
        ::CloseHandle(native_);
        native_ = nullptr;
    }
}

File create_file(const std::filesystem::path& path, std::error_code& ec) {
    // Others may read while this handle is open, but cannot open the file for writing or deletion.
    return open_with(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, ec);
}

File create_new_file(const std::filesystem::path& path, std::error_code& ec) {
    return open_with(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, ec);
}

File open_for_reading(const std::filesystem::path& path, std::error_code& ec) {
    // Sharing must include writing, or the open would fail while a writer still holds the file.
    // Sharing deletion lets the file be renamed or removed during the read.
    return open_with(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, ec);
}

File open_lock_file(const std::filesystem::path& path, std::error_code& ec) {
    // Full sharing lets a second process open the file and get as far as try_lock_exclusive;
    // exclusion comes from the lock, not from the open.
    return open_with(path, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS, ec);
}

std::error_code sync_written_file(const std::filesystem::path& path) {
    std::error_code ec;
    // FlushFileBuffers requires write access, so the file is opened for writing although nothing
    // is written; OPEN_EXISTING leaves its contents alone.
    File file = open_with(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, ec);
    if (ec) return ec;
    return file.sync();
}

// NTFS journals its folder entries itself; a folder cannot be flushed like a file.
std::error_code sync_directory(const std::filesystem::path&) { return {}; }

bool try_lock_exclusive(const File& file) {
    // The zeroed structure starts the lock at offset 0, and the two MAXDWORD halves of the length
    // stretch it over any file size, an empty file included.
    OVERLAPPED overlapped{};
    return ::LockFileEx(file.native(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                        MAXDWORD, MAXDWORD, &overlapped) != 0;
}

std::string error_text(const std::error_code& ec) {
    // Codes of other categories, such as write_all's io_error, are not Win32 error numbers and
    // would fetch an unrelated text.
    if (ec.category() != std::system_category()) return ec.message();
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the later LocalFree. IGNORE_INSERTS is needed because no values for
    // placeholders are passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(ec.value()), 0,
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return "Unknown error";
    std::wstring text(buffer, n);
    ::LocalFree(buffer);
    // System messages usually end in a line break, which would break up the caller's text.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return utf8_from_utf16(text);
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // WRITE_THROUGH holds the return until the move has reached the disk. Copying is not allowed
    // by these flags, so a move to another volume fails.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

namespace {

// An inheritable copy of a handle, closed when dropped.
struct InheritableCopy {
    HANDLE h = nullptr;
    // Files are opened non-inheritable, so the child needs a separate copy. h stays null when
    // there is no source or the duplication fails, and start_detached checks for that.
    explicit InheritableCopy(HANDLE source) {
        HANDLE self = ::GetCurrentProcess();
        if (source != nullptr && source != INVALID_HANDLE_VALUE) {
            ::DuplicateHandle(self, source, self, &h, 0, TRUE, DUPLICATE_SAME_ACCESS);
        }
    }
    ~InheritableCopy() {
        if (h != nullptr) ::CloseHandle(h);
    }
    InheritableCopy(const InheritableCopy&) = delete;
    InheritableCopy& operator=(const InheritableCopy&) = delete;
};

}  // namespace

std::error_code start_detached(const ProcessStart& start) {
    HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (null_in == INVALID_HANDLE_VALUE) return last_error();
    HandleGuard in_guard{null_in};

    InheritableCopy in(null_in);
    // Without a file the child gets the launcher's own standard handle.
    InheritableCopy out(start.stdout_file ? start.stdout_file->native() : ::GetStdHandle(STD_OUTPUT_HANDLE));
    InheritableCopy err(start.stderr_file ? start.stderr_file->native() : ::GetStdHandle(STD_ERROR_HANDLE));
    if (in.h == nullptr || out.h == nullptr || err.h == nullptr) return last_error();

    // Only these three handles reach the new process.
    HANDLE inherit[3] = {in.h, out.h, err.h};
    // The first initialization call is expected to fail; it only reports how many bytes the list
    // needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // Backs attrs, so it must stay in place until the process is created and the list deleted.
    std::vector<unsigned char> storage(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return last_error();
    // Declared after storage and inherit, so the list is deleted before the memory it uses goes
    // away.
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~AttrGuard() { ::DeleteProcThreadAttributeList(a); }
    } attr_guard{attrs};
    // The list keeps a pointer to inherit rather than a copy, so the array has to outlive it.
    if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof(inherit),
                                     nullptr, nullptr)) {
        return last_error();
    }

    STARTUPINFOEXW si{};
    // The size is that of the extended structure, which has to match EXTENDED_STARTUPINFO_PRESENT
    // below.
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.h;
    si.StartupInfo.hStdOutput = out.h;
    si.StartupInfo.hStdError = err.h;
    si.lpAttributeList = attrs;

    // A named, writable string, because CreateProcessW may modify the command line in place.
    std::wstring cmd = command_line(start.executable, start.args);
    std::wstring cwd = start.working_dir.wstring();
    PROCESS_INFORMATION pi{};
    // Inheritance must be TRUE for the handle list to work; the list then narrows it to the three.
    // The null environment passes on the launcher's own, and a null folder means its current one.
    if (!::CreateProcessW(start.executable.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi)) {
        return last_error();
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
}

std::optional<int> run_and_wait(const std::filesystem::path& executable,
                                const std::vector<std::string>& args, std::error_code& ec) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    std::wstring cmd = command_line(executable, args);
    PROCESS_INFORMATION pi{};
    // The executable is given as the application name, so PATH is not searched. No handles are
    // inherited; a console program shares the launcher's console.
    if (!::CreateProcessW(executable.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
        ec = last_error();
        return std::nullopt;
    }
    // Closes the process handle on each return below; the thread handle is not needed and goes at
    // once.
    HandleGuard process{pi.hProcess};
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    if (!::GetExitCodeProcess(pi.hProcess, &code)) {
        ec = last_error();
        return std::nullopt;
    }
    ec.clear();
    // Codes above the int range turn negative: an access violation, 0xC0000005, comes out as
    // -1073741819.
    return static_cast<int>(code);
}

std::filesystem::path current_executable(std::error_code& ec) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            ec = last_error();
            return {};
        }
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
        // full result. Otherwise the buffer doubles, from 260 to 520 units and so on.
        if (n < buffer.size()) {
            buffer.resize(n);
            ec.clear();
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path system_tool_path(const char* name, std::error_code& ec) {
    wchar_t root[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    // 0 means unset or empty; MAX_PATH or more means the value did not fit and root holds nothing
    // usable. Either way the system is asked directly.
    if (n == 0 || n >= MAX_PATH) {
        n = ::GetSystemWindowsDirectoryW(root, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) {
            ec = last_error();
            return {};
        }
    }
    ec.clear();
    return std::filesystem::path(std::wstring(root, n)) / L"System32" / name;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::optional<std::vector<std::string>> arguments_from_command_line(const wchar_t* command_line) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(command_line, &count);
    if (wide == nullptr) return std::nullopt;
    std::vector<std::string> args;
    bool valid = true;
    // Starts at 1 to skip the program name. An invalid argument ends the loop instead of
    // returning, so the block from CommandLineToArgvW is still freed.
    for (int i = 1; i < count && valid; ++i) {
        args.push_back(utf8_from_utf16(wide[i]));
        valid = is_valid_utf8(args.back());
    }
    ::LocalFree(wide);
    if (!valid) return std::nullopt;
    return args;
}

std::optional<std::vector<std::string>> program_arguments(int, char**) {
    return arguments_from_command_line(::GetCommandLineW());
}

std::filesystem::path path_from_utf8(const std::string& text) { return std::filesystem::path(widen(text)); }

std::string utf8_from_path(const std::filesystem::path& path) { return utf8_from_utf16(path.native()); }

std::optional<std::string> env_utf8(const char* name) {
    // Reading the wide value first keeps an unpaired surrogate visible: it converts to bytes the
    // UTF-8 check refuses.
    auto value = env_path(name);
    if (!value) return std::nullopt;
    std::string text = utf8_from_path(*value);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> env_path(const char* name) {
    std::wstring wname = widen(name);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        // Only a missing variable gives none; another failure gives an empty path.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::filesystem::path();
    }
    // The size query counts the terminator and the second call does not: for "abc", n is first 4
    // and then 3, and the resize drops the extra unit.
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> local_data_dir() { return env_path("LOCALAPPDATA"); }

}  // namespace trovane::platform

#pragma once
// The system's file-open dialog: no owner window, title or starting folder; at most one
// filter; one file or any number. Blocks until the dialog closes and returns the chosen
// paths (UTF-8) in the dialog's order; cancelling gives an empty list.
//
// Linux runs `zenity --file-selection` as a child process (argv, no shell); Windows
// shows the common open dialog.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn_shell_tarnwick {

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // "png", or ".png"
};

std::vector<std::string> open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter);

// The extensions a filter can match: a leading dot dropped, and those left out that
// are empty or hold spaces, path separators, pattern or list characters.
std::vector<std::string> usable_extensions(const FileDialogFilter& filter);

#ifndef _WIN32
// The dialog program's arguments after its name.
std::vector<std::string> zenity_arguments(bool multiple, const std::optional<FileDialogFilter>& filter);

// Runs a dialog program (argv[0] looked up in PATH) with standard output to a pipe and
// returns its output lines when it exits with status 0; nothing when it cannot start,
// is cancelled (any other status) or is killed. `started` is told the child's id.
std::optional<std::vector<std::string>> run_dialog_program(const std::vector<std::string>& argv,
                                                           const std::function<void(int pid)>& started = {});
#endif

// The Windows dialog's filter list ("name\0*.png;*.jpg\0\0"), in UTF-16.
std::u16string win32_filter(const FileDialogFilter& filter);
// The paths of the dialog's result buffer: one full path, or, with several files, the
// folder followed by the file names (each ended by a NUL, the list by a second NUL).
std::vector<std::string> win32_selected_paths(const char16_t* buffer, std::size_t size);
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace quarn_shell_tarnwick

// The view's host operations on the window layer.

#include <quarn_shell_tarnwick/shell_hooks.hpp>

#include <quarn_shell_tarnwick/cursor.hpp>

#include <tarnwick/window.hpp>

namespace quarn_shell_tarnwick {

// Passes the view's host requests on to the window layer as direct calls, keeping no state of its
// own here. Cursor changes go through apply_cursor, which also makes the pointer visible, and file
// dialogs go to the platform's free function.
void ViewShellHooks::set_cursor(std::uint8_t document_cursor) { apply_cursor(document_cursor); }

void ViewShellHooks::set_ime_enabled(bool enabled) { tarnwick::set_ime_enabled(enabled); }

void ViewShellHooks::set_ime_cursor_area(float x, float y, float width, float height) {
    tarnwick::set_ime_cursor_area(x, y, width, height);
}

std::optional<std::string> ViewShellHooks::get_clipboard_text() { return tarnwick::clipboard_get(); }

bool ViewShellHooks::set_clipboard_text(std::string text) { return tarnwick::clipboard_set(text); }

std::vector<std::string> ViewShellHooks::open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter) {
    // The qualified name is needed: a plain open_file_dialog would find this member and call
    // itself.
    return quarn_shell_tarnwick::open_file_dialog(multiple, std::move(filter));
}

}  // namespace quarn_shell_tarnwick

#pragma once
// What the view does for its document's host requests: the redraw request goes into
// flags shared with the view, the cursor, input method and clipboard go to the window
// layer, the file dialog runs here and answers at once. The document's host interface
// forwards its nine operations to these.

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn_shell_tarnwick {

// The redraw request shared by the view and its hooks.
struct SharedViewFlags {
    std::atomic<bool> redraw_requested{false};
};

// A dialog answered after its call returned: the file input it was for and the paths.
struct FileDialogResult {
    std::uint64_t target = 0;
    std::vector<std::string> paths;
};

class ViewShellHooks {
public:
    explicit ViewShellHooks(std::shared_ptr<SharedViewFlags> flags) : flags_(std::move(flags)) {}

    void request_redraw() { flags_->redraw_requested.exchange(true); }
    // Shows the pointer, then the window cursor for the document cursor's code.
    void set_cursor(std::uint8_t document_cursor);
    // The window keeps the title the launcher gave it.
    void set_window_title(std::string title) { (void)title; }
    void set_ime_enabled(bool enabled);
    void set_ime_cursor_area(float x, float y, float width, float height);
    std::optional<std::string> get_clipboard_text();
    bool set_clipboard_text(std::string text);
    std::vector<std::string> open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter);
    // Always none: open_file_dialog answers with the paths directly.
    std::optional<FileDialogResult> take_file_dialog_result() { return std::nullopt; }

    const std::shared_ptr<SharedViewFlags>& flags() const { return flags_; }

private:
    std::shared_ptr<SharedViewFlags> flags_;
};

}  // namespace quarn_shell_tarnwick

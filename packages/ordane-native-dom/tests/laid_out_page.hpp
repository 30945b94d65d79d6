// Bridge documents that are styled and laid out: the Outfit fonts only, an 800 x 600
// viewport, the user-agent sheet plus the test's own rules.
#pragma once

#include <ordane_native_dom/ordane_document.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ordane_native_dom::testing {

// Records the calls the document makes of its window that tests look at.
class CountingShell final : public quarn_dom::ShellHooks {
public:
    int redraws = 0;
    void request_redraw() override { ++redraws; }
    void set_cursor(quarn_dom::DocumentCursor) override {}
    void set_window_title(std::string) override {}
    void set_ime_enabled(bool) override {}
    void set_ime_cursor_area(float, float, float, float) override {}
    std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string) override { return false; }
    std::vector<std::string> open_file_dialog(bool, std::optional<quarn_dom::FileDialogFilter>) override { return {}; }
    std::optional<quarn_dom::FileDialogResult> take_file_dialog_result() override { return std::nullopt; }
};

// Options for a laid-out bridge document with `shell` as its window.
quarn_dom::DocumentOptions laid_out_options(std::shared_ptr<quarn_dom::ShellHooks> shell);

// Adds the base rules (Outfit 16px / 20px, body without margins) and `css`.
void add_rules(OrdaneDocument& doc, const std::string& css);

// Restyles and lays the document out; paint order follows layout order.
void lay_out(OrdaneDocument& doc);

}  // namespace ordane_native_dom::testing

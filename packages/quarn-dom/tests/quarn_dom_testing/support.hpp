// What document tests in several packages share: the Outfit fonts the build fetches as a
// document's only fonts, the base rules text is laid out with, and a window that ignores
// what the document asks of it.
#pragma once

#include <quarn_dom/document.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn_dom::testing {

inline constexpr const char* OUTFIT_REGULAR = "Outfit_400Regular.ttf";
inline constexpr const char* OUTFIT_SEMIBOLD = "Outfit_600SemiBold.ttf";

// html in Outfit 16px / 20px, body without margins; tests append their own rules.
inline constexpr std::string_view OUTFIT_RULES =
    "html { font-family: Outfit; font-size: 16px; line-height: 20px } body { margin: 0 } ";

// A font file of the build's font folder.
text::Blob read_test_font(std::string_view name);

// A font context holding only the named fonts of the build's font folder (no system fonts).
text::SharedFontContext test_fonts(std::initializer_list<const char*> names = {OUTFIT_REGULAR, OUTFIT_SEMIBOLD});

// A window that does nothing and has no clipboard; tests override what they watch.
class QuietShell : public ShellHooks {
public:
    void request_redraw() override {}
    void set_cursor(DocumentCursor) override {}
    void set_window_title(std::string) override {}
    void set_ime_enabled(bool) override {}
    void set_ime_cursor_area(float, float, float, float) override {}
    std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string) override { return false; }
    std::vector<std::string> open_file_dialog(bool, std::optional<FileDialogFilter>) override { return {}; }
    std::optional<FileDialogResult> take_file_dialog_result() override { return std::nullopt; }
};

}  // namespace quarn_dom::testing

// Editing of text inputs: key shortcuts, editing commands, undo and redo, input-method composition.
#pragma once

#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/document.hpp>

#include <cstdint>
#include <string_view>

namespace quarn_dom {

/// What a text-input operation asks of its caller.
enum class TextEditResult : std::uint8_t { Changed = 0, Moved = 1, Submit = 2, Done = 3, NotHandled = 255 };

inline constexpr std::size_t UNDO_LIMIT = 100;

TextEditResult handle_text_input_shortcut(TextInputData& input, text::FontContext& fonts,
                                          text::LayoutContext& layout, ShellHooks& shell, const KeyEventData& key);
TextEditResult handle_text_command(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout,
                                   ShellHooks& shell, std::string_view command);

EditHistoryEntry take_text_snapshot(const TextInputData& input);
void push_undo_snapshot(std::vector<EditHistoryEntry>& history, EditHistoryEntry snapshot);
bool record_text_edit(TextInputData& input, EditHistoryEntry before);
void restore_text_snapshot(text::PlainEditor& editor, const EditHistoryEntry& snapshot, text::FontContext& fonts,
                           text::LayoutContext& layout);
bool undo_text_edit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout);
bool redo_text_edit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout);

void ime_set_preedit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout,
                     std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor);
void ime_clear_preedit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout);
void ime_commit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout, std::string_view text);
/// The input-method default action, on the focused text input.
void handle_ime_event(BaseDocument& doc, const ImeEventData& ime, EventCallback& events);
/// A date/time input re-reads its value from the editor's text.
void date_input_keyboard_hook(const BaseDocument& doc, TextInputData& input);
/// Box construction's entry: creates, refreshes or drops the input's date/time state for its kind.
void date_input_setup(TextInputData& input, std::optional<DateKind> kind, text::FontContext& fonts,
                      text::LayoutContext& layout, const std::function<std::int64_t()>& unix_clock);

}  // namespace quarn_dom

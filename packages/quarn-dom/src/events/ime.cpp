// Text input editing: key shortcuts, editing commands, undo and redo, input-method composition.
#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/text_editing.hpp>

#include <algorithm>
#include <cctype>

namespace quarn_dom {

namespace {

// Edits the text of an input in answer to key shortcuts, named editing commands and input-method
// events, and keeps its undo history. The editing paths share a pattern: take a snapshot, change
// the editor through its driver, then hand the snapshot to record_text_edit, which stores it if
// the text differs. Undo and redo bypass that step and swap snapshots between the two stacks.
// During composition pre_compose holds the state from before the first preedit, so cancelling can
// restore it and a commit becomes one undo step. The date functions keep an input's date state in
// line with its text.
bool has(std::uint32_t mods, std::uint32_t bits) { return (mods & bits) != 0; }
bool command_held(std::uint32_t m) { return has(m, modifiers::META | modifiers::SUPER); }
bool word_held(std::uint32_t m) { return has(m, modifiers::ALT | modifiers::CTRL); }

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII text
    // can be where char is signed.
    for (char& c : out) c = char(std::tolower((unsigned char)c));
    return out;
}

}  // namespace

// Ctrl+Z counts, Alt+Z does not. Ctrl+Alt+E is a typed character, but Ctrl+Alt+Meta+E is a
// shortcut again because a logo key is held.
bool is_accelerator(std::uint32_t mods) {
    if (!has(mods, modifiers::CTRL | modifiers::META | modifiers::SUPER)) return false;
    // Ctrl+Alt with no logo key is AltGr on Windows: a character, not a shortcut.
    bool logo = has(mods, modifiers::META | modifiers::SUPER);
    return logo || !has(mods, modifiers::ALT);
}

EditHistoryEntry take_text_snapshot(const TextInputData& input) {
    return {input.editor.text(), input.editor.selection()};
}

// Keeps a stack at no more than UNDO_LIMIT entries by dropping the oldest, at the front; the
// newest is at the back. Undo and redo stacks both go through here.
void push_undo_snapshot(std::vector<EditHistoryEntry>& history, EditHistoryEntry snapshot) {
    if (history.size() >= UNDO_LIMIT) history.erase(history.begin());
    history.push_back(std::move(snapshot));
}

// Takes the state from before the edit and compares it with the editor's current text. A change of
// selection alone is not an undo step, and in that case redo survives.
bool record_text_edit(TextInputData& input, EditHistoryEntry before) {
    if (input.editor.text() == before.text) return false;
    push_undo_snapshot(input.undo, std::move(before));
    // The redo entries continue from text that this edit has just replaced, so they no longer
    // apply.
    input.redo.clear();
    // A snapshot from before this edit must not be restored later, or cancelling a composition
    // would wipe the edit out too.
    input.pre_compose.reset();
    return true;
}

// The order matters: the selection refers to the restored text, so it is set last, once the layout
// has been rebuilt for that text.
void restore_text_snapshot(text::PlainEditor& editor, const EditHistoryEntry& s, text::FontContext& fonts,
                           text::LayoutContext& layout) {
    editor.set_text(s.text);
    editor.refresh_layout(fonts, layout);
    editor.driver(fonts, layout).set_selection(s.selection);
}

// Moves one step between the stacks; undo and redo differ only in which one is the source. With
// undo holding "" and "a" and the text at "ab", an undo shows "a", leaves "" in undo and puts "ab"
// on redo. A redo then reverses exactly that. An empty source changes nothing and returns false.
static bool step_history(TextInputData& input, std::vector<EditHistoryEntry>& from, std::vector<EditHistoryEntry>& to,
                         text::FontContext& fonts, text::LayoutContext& layout) {
    if (from.empty()) return false;
    EditHistoryEntry taken = std::move(from.back());
    from.pop_back();
    // Pushed directly rather than through record_text_edit, which would clear the redo stack
    // during an undo.
    push_undo_snapshot(to, take_text_snapshot(input));
    input.pre_compose.reset();
    restore_text_snapshot(input.editor, taken, fonts, layout);
    return true;
}

bool undo_text_edit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout) {
    return step_history(input, input.undo, input.redo, fonts, layout);
}
bool redo_text_edit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout) {
    return step_history(input, input.redo, input.undo, fonts, layout);
}

// Returns Done with or without a selection, so the key counts as handled but no edit is reported.
static TextEditResult copy_selection(TextInputData& input, ShellHooks& shell) {
    if (auto sel = input.editor.selected_text()) shell.set_clipboard_text(std::string(*sel));
    return TextEditResult::Done;
}

// Applies one key to the input and tells the caller what follows: Changed means an edit, Moved a
// caret or selection change, Submit an Enter in a single-line input, Done a key used up without
// effect on the text. Ordinary typed characters come back as NotHandled.
TextEditResult handle_text_input_shortcut(TextInputData& input, text::FontContext& fonts,
                                          text::LayoutContext& layout, ShellHooks& shell, const KeyEventData& key) {
    // While composing, the key belongs to the input method.
    if (key.is_composing) return TextEditResult::NotHandled;
    std::uint32_t m = key.mods;
    bool shift = has(m, modifiers::SHIFT);
    bool accel = is_accelerator(m);
    // Handled before the snapshot below, since a history step must not be recorded as a new edit.
    // Lowering the key lets Shift+Ctrl+Z, which may arrive as a capital Z, match too.
    if (accel && !key.key_is_named && lower(key.key) == "z") {
        bool done = shift ? redo_text_edit(input, fonts, layout) : undo_text_edit(input, fonts, layout);
        return done ? TextEditResult::Changed : TextEditResult::Done;
    }
    EditHistoryEntry before = take_text_snapshot(input);
    text::EditorDriver d = input.editor.driver(fonts, layout);
    TextEditResult r = TextEditResult::NotHandled;
    auto enter = [&] {
        // Leaves the editor alone, so the newline never enters a single-line input by this route.
        if (!input.is_multiline) return TextEditResult::Submit;
        d.insert_or_replace_selection("\n");
        return TextEditResult::Changed;
    };
    if (!key.key_is_named) {
        if (accel) {
            std::string k = lower(key.key);
            if (k == "a") {
                d.select_all();
                r = TextEditResult::Moved;
            } else if (k == "c") {
                r = copy_selection(input, shell);
            } else if (k == "v") {
                auto clip = shell.get_clipboard_text();
                if (clip && !clip->empty()) {
                    d.insert_or_replace_selection(*clip);
                    r = TextEditResult::Changed;
                } else {
                    r = TextEditResult::Done;
                }
            } else if (k == "x") {
                auto sel = input.editor.selected_text();
                // The selected text is copied to a string of its own before the deletion changes
                // the editor.
                if (sel && shell.set_clipboard_text(std::string(*sel))) {
                    d.delete_selection();
                    r = TextEditResult::Changed;
                } else {
                    r = TextEditResult::Done;  // a failed clipboard write keeps the selection
                }
            } else {
                // Other shortcuts are used up here so that their letter is not taken for typing.
                r = TextEditResult::Done;
            }
        } else if (key.key == "\n") {
            r = enter();
        }
    } else {
        const std::string& k = key.key;
        if (k == "Enter") {
            r = enter();
        } else if (k == "ArrowLeft" || k == "ArrowRight") {
            bool left = k == "ArrowLeft";
            // The logo key is tested first, so with Meta and Alt both held the caret goes to the
            // line edge, not by a word.
            if (command_held(m)) left ? (shift ? d.select_to_line_start() : d.move_to_line_start())
                                      : (shift ? d.select_to_line_end() : d.move_to_line_end());
            else if (word_held(m)) left ? (shift ? d.select_word_left() : d.move_word_left())
                                        : (shift ? d.select_word_right() : d.move_word_right());
            else left ? (shift ? d.select_left() : d.move_left()) : (shift ? d.select_right() : d.move_right());
            r = TextEditResult::Moved;
        } else if (k == "ArrowUp" || k == "ArrowDown") {
            bool up = k == "ArrowUp";
            // Alt and Ctrl have no meaning of their own here: Alt+ArrowUp moves one line, as a
            // plain ArrowUp does.
            if (command_held(m)) up ? (shift ? d.select_to_text_start() : d.move_to_text_start())
                                    : (shift ? d.select_to_text_end() : d.move_to_text_end());
            else up ? (shift ? d.select_up() : d.move_up()) : (shift ? d.select_down() : d.move_down());
            r = TextEditResult::Moved;
        } else if (k == "Home" || k == "End") {
            bool home = k == "Home";
            // Ctrl+Home reaches the start of the text and plain Home the start of the line.
            // Ctrl+Alt+Home is not an accelerator, so it also stops at the line.
            if (accel) home ? (shift ? d.select_to_text_start() : d.move_to_text_start())
                            : (shift ? d.select_to_text_end() : d.move_to_text_end());
            else home ? (shift ? d.select_to_line_start() : d.move_to_line_start())
                      : (shift ? d.select_to_line_end() : d.move_to_line_end());
            r = TextEditResult::Moved;
        } else if (k == "Backspace") {
            if (command_held(m)) {
                // An existing selection is deleted as it is. Only a bare caret is first stretched
                // to the line start, so that the same delete call serves both cases.
                if (input.editor.selection().is_collapsed()) d.select_to_line_start();
                d.delete_selection();
            } else if (word_held(m)) {
                d.delete_word_backward();
            } else {
                d.delete_backward();
            }
            r = TextEditResult::Changed;
        } else if (k == "Delete") {
            if (command_held(m)) {
                if (input.editor.selection().is_collapsed()) d.select_to_line_end();
                d.delete_selection();
            } else if (word_held(m)) {
                d.delete_word_forward();
            } else {
                d.delete_forward();
            }
            r = TextEditResult::Changed;
        }
    }
    // If the key removed nothing, record_text_edit sees equal text and stores no step.
    if (r == TextEditResult::Changed) record_text_edit(input, std::move(before));
    return r;
}

// Applies an editing command named by a macOS-style selector, trailing colon included; names must
// match exactly. Pure moves are looked up in a table, edits are handled by the chain below it, and
// an unknown name returns NotHandled with the editor untouched.
TextEditResult handle_text_command(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout,
                                   ShellHooks& shell, std::string_view c) {
    // Undo and redo return before the snapshot, because they manage the stacks themselves.
    if (c == "undo:") return undo_text_edit(input, fonts, layout) ? TextEditResult::Changed : TextEditResult::Done;
    if (c == "redo:") return redo_text_edit(input, fonts, layout) ? TextEditResult::Changed : TextEditResult::Done;
    EditHistoryEntry before = take_text_snapshot(input);
    text::EditorDriver d = input.editor.driver(fonts, layout);
    using Op = void (text::EditorDriver::*)();
    // Pairs a command name with the driver method that carries it out; several names may share one
    // method.
    struct Move {
        std::string_view name;
        Op op;
    };
    static const Move MOVES[] = {
        {"moveLeft:", &text::EditorDriver::move_left},
        {"moveBackward:", &text::EditorDriver::move_left},
        {"moveLeftAndModifySelection:", &text::EditorDriver::select_left},
        {"moveBackwardAndModifySelection:", &text::EditorDriver::select_left},
        {"moveRight:", &text::EditorDriver::move_right},
        {"moveForward:", &text::EditorDriver::move_right},
        {"moveRightAndModifySelection:", &text::EditorDriver::select_right},
        {"moveForwardAndModifySelection:", &text::EditorDriver::select_right},
        {"moveUp:", &text::EditorDriver::move_up},
        {"moveUpAndModifySelection:", &text::EditorDriver::select_up},
        {"moveDown:", &text::EditorDriver::move_down},
        {"moveDownAndModifySelection:", &text::EditorDriver::select_down},
        {"moveWordLeft:", &text::EditorDriver::move_word_left},
        {"moveWordBackward:", &text::EditorDriver::move_word_left},
        {"moveWordLeftAndModifySelection:", &text::EditorDriver::select_word_left},
        {"moveWordBackwardAndModifySelection:", &text::EditorDriver::select_word_left},
        {"moveWordRight:", &text::EditorDriver::move_word_right},
        {"moveWordForward:", &text::EditorDriver::move_word_right},
        {"moveWordRightAndModifySelection:", &text::EditorDriver::select_word_right},
        {"moveWordForwardAndModifySelection:", &text::EditorDriver::select_word_right},
        {"moveToBeginningOfLine:", &text::EditorDriver::move_to_line_start},
        {"moveToLeftEndOfLine:", &text::EditorDriver::move_to_line_start},
        {"moveToBeginningOfLineAndModifySelection:", &text::EditorDriver::select_to_line_start},
        {"moveToLeftEndOfLineAndModifySelection:", &text::EditorDriver::select_to_line_start},
        {"moveToEndOfLine:", &text::EditorDriver::move_to_line_end},
        {"moveToRightEndOfLine:", &text::EditorDriver::move_to_line_end},
        {"moveToEndOfLineAndModifySelection:", &text::EditorDriver::select_to_line_end},
        {"moveToRightEndOfLineAndModifySelection:", &text::EditorDriver::select_to_line_end},
        {"moveToBeginningOfParagraph:", &text::EditorDriver::move_to_paragraph_start},
        {"moveToBeginningOfParagraphAndModifySelection:", &text::EditorDriver::select_to_paragraph_start},
        {"moveToEndOfParagraph:", &text::EditorDriver::move_to_paragraph_end},
        {"moveToEndOfParagraphAndModifySelection:", &text::EditorDriver::select_to_paragraph_end},
        {"moveToBeginningOfDocument:", &text::EditorDriver::move_to_text_start},
        {"moveToBeginningOfDocumentAndModifySelection:", &text::EditorDriver::select_to_text_start},
        {"moveToEndOfDocument:", &text::EditorDriver::move_to_text_end},
        {"moveToEndOfDocumentAndModifySelection:", &text::EditorDriver::select_to_text_end},
        {"selectAll:", &text::EditorDriver::select_all},
    };
    for (const Move& mv : MOVES)
        if (mv.name == c) {
            (d.*mv.op)();
            // A move leaves the text as it was, so the snapshot is dropped without a history
            // entry.
            return TextEditResult::Moved;
        }
    if (c == "selectLine:" || c == "selectParagraph:") {
        // The caret is first put at the start, which then serves as the anchor when the selection
        // is stretched to the end.
        if (c == "selectLine:") d.move_to_line_start(), d.select_to_line_end();
        else d.move_to_paragraph_start(), d.select_to_paragraph_end();
        return TextEditResult::Moved;
    }
    // Assumed true; the last branch, reached when no name matched, turns it off.
    bool edited = true;
    if (c == "insertNewline:" || c == "insertLineBreak:" || c == "insertParagraphSeparator:" ||
        c == "insertNewlineIgnoringFieldEditor:")
        d.insert_or_replace_selection("\n");
    else if (c == "insertDoubleQuoteIgnoringSubstitution:") d.insert_or_replace_selection("\"");
    else if (c == "insertSingleQuoteIgnoringSubstitution:") d.insert_or_replace_selection("'");
    else if (c == "deleteBackward:" || c == "deleteBackwardByDecomposingPreviousCharacter:") d.delete_backward();
    else if (c == "deleteForward:") d.delete_forward();
    else if (c == "deleteWordBackward:") d.delete_word_backward();
    else if (c == "deleteWordForward:") d.delete_word_forward();
    else if (c == "deleteToBeginningOfLine:" || c == "deleteToEndOfLine:" || c == "deleteToBeginningOfParagraph:" ||
             c == "deleteToEndOfParagraph:") {
        // With the caret between "ab" and "cd", deleteToEndOfLine: selects "cd" and leaves "ab".
        // If something is already selected, just that is deleted and the line or paragraph edge is
        // ignored.
        if (input.editor.selection().is_collapsed()) {
            if (c == "deleteToBeginningOfLine:") d.select_to_line_start();
            else if (c == "deleteToEndOfLine:") d.select_to_line_end();
            else if (c == "deleteToBeginningOfParagraph:") d.select_to_paragraph_start();
            else d.select_to_paragraph_end();
        }
        d.delete_selection();
    } else if (c == "yank:") {
        auto sel = input.editor.selected_text();
        // Leaves before anything was edited, so discarding the snapshot loses nothing.
        if (input.editor.is_composing() || !sel) return TextEditResult::NotHandled;
        if (!shell.set_clipboard_text(std::string(*sel))) return TextEditResult::Done;
        d.delete_selection();
    } else {
        edited = false;
    }
    if (!edited) return TextEditResult::NotHandled;
    record_text_edit(input, std::move(before));
    return TextEditResult::Changed;
}

// Shows or replaces the uncommitted text of a composition. No undo step is recorded here; that
// waits for ime_commit.
void ime_set_preedit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout,
                     std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor) {
    // Only the first preedit takes the snapshot. Later ones would capture text that already
    // contains uncommitted characters.
    if (!input.pre_compose) input.pre_compose = take_text_snapshot(input);
    input.editor.driver(fonts, layout).set_compose(text, cursor);
}

// Cancels a composition. With a snapshot, text and selection both return to their state before the
// first preedit, which also brings back a selection the composition had replaced. The exchange
// empties pre_compose, so the next composition takes a fresh snapshot.
void ime_clear_preedit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout) {
    if (auto before = std::exchange(input.pre_compose, std::nullopt))
        restore_text_snapshot(input.editor, *before, fonts, layout);
    else
        input.editor.driver(fonts, layout).clear_compose();
}

// Replaces the preedit with its final text as a single undo step. Take "ab" with the caret after
// "a", a preedit "x" and a commit of "y": the text becomes "ayb", and one undo gives "ab", never
// the "x". Without a preceding preedit it is a plain insertion.
void ime_commit(TextInputData& input, text::FontContext& fonts, text::LayoutContext& layout, std::string_view text) {
    EditHistoryEntry before = input.pre_compose ? *std::exchange(input.pre_compose, std::nullopt)
                                                : take_text_snapshot(input);
    text::EditorDriver d = input.editor.driver(fonts, layout);
    // The preedit has to go first, otherwise it would stay in the text next to the committed
    // characters.
    if (input.editor.is_composing()) d.clear_compose();
    d.insert_or_replace_selection(text);
    record_text_edit(input, std::move(before));
}

// Passes the edited text on to the date state. An input without such a state is left alone.
void date_input_keyboard_hook(const BaseDocument& doc, TextInputData& input) {
    if (input.date_time)
        set_date_input_value(*input.date_time, input.editor.text(), event_clocks(doc).unix_seconds);
}

// Brings the date state in line with the kind the input now has. No kind drops the state, a first
// kind creates it from the current text, and a later call updates the existing state in place.
void date_input_setup(TextInputData& input, std::optional<DateKind> kind, text::FontContext& fonts,
                      text::LayoutContext& layout, const std::function<std::int64_t()>& unix_clock) {
    if (!kind) {
        input.date_time.reset();
        return;
    }
    if (!input.date_time) {
        input.date_time =
            std::make_shared<DateTimeInputState>(create_date_input_state(*kind, input.editor.text(), unix_clock));
        refresh_date_popup_editors(*input.date_time, input.editor, fonts, layout);
        // The new state was just built from the editor's text, so it needs no second reading of
        // the value.
        return;
    }
    DateTimeInputState& s = *input.date_time;
    if (s.kind != *kind) {
        s.kind = *kind;
        update_date_popup_text(s);
    }
    refresh_date_popup_editors(s, input.editor, fonts, layout);
    // The text is read again on each later call, after the kind has been updated, so that it is
    // interpreted under the current kind.
    set_date_input_value(s, input.editor.text(), unix_clock);
}

// Applies an input-method event to the focused text input; without one it does nothing. A commit
// alone announces an Input event, since a preedit is not yet part of the value.
void handle_ime_event(BaseDocument& doc, const ImeEventData& ime, EventCallback& events) {
    if (!doc.focus) return;
    Node* n = doc.get(*doc.focus);
    if (!n || !n->is_element()) return;
    TextInputData* input = n->node.element->special_data.text_input();
    if (!input) return;
    NodeId id = n->id;
    bool follow_up = false;
    // Being optional keeps a commit that leaves the input empty apart from no commit at all; the
    // former still sends its Input event.
    std::optional<std::string> committed;
    {
        FontGuard fonts = doc.font_context.lock();
        switch (ime.kind) {
        case ImeEventData::Kind::Preedit:
            if (!ime.text.empty()) ime_set_preedit(*input, *fonts, doc.layout_context, ime.text, ime.cursor);
            else ime_clear_preedit(*input, *fonts, doc.layout_context);
            follow_up = true;
            break;
        case ImeEventData::Kind::Commit:
            ime_commit(*input, *fonts, doc.layout_context, ime.text);
            date_input_keyboard_hook(doc, *input);
            // Copied while the font lock is held and sent after it is released, so code reacting
            // to the event does not run under the lock.
            committed = input->editor.text();
            follow_up = true;
            break;
        // Losing the input method drops the preedit but does not scroll to the caret.
        case ImeEventData::Kind::Disabled: ime_clear_preedit(*input, *fonts, doc.layout_context); break;
        default: return;
        }
    }
    if (committed)
        events.emit(make_event(id, DomEventData{EventType::Input, InputEventData{std::move(*committed), {}}}));
    doc.shell->request_redraw();
    if (follow_up && doc.keep_caret_visible(id)) doc.shell->request_redraw();
}

}  // namespace quarn_dom

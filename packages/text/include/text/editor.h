// The plain-text editor: a text with a selection, an optional IME composition and its layout.
#pragma once

#include <text/layout.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

class EditorDriver;

/// Holds the text, selection, composition and layout of a text input. Operations that
/// move or edit go through an `EditorDriver`, which lays the text out again as needed.
class PlainEditor {
public:
    explicit PlainEditor(float font_size = 16.0f);

    /// A new editor with the template's scale, width, alignment and style, holding `text`.
    static PlainEditor from_template(const PlainEditor& tmpl, std::string_view text);

    const std::string& text() const { return text_; }
    /// Replaces the whole text; the caret goes to its end and any composition ends.
    void set_text(std::string_view text);

    float scale() const { return scale_; }
    void set_scale(float scale);
    /// Wrapping width in layout (device) pixels; none for no wrapping.
    std::optional<float> width() const { return width_; }
    void set_width(std::optional<float> width);
    Alignment alignment() const { return alignment_; }
    void set_alignment(Alignment alignment);
    const TextStyle& style() const { return style_; }
    /// The default style of the whole text, in CSS pixels. Marks the layout stale.
    TextStyle& edit_style();

    bool needs_relayout() const { return needs_relayout_; }
    /// Marks the whole layout stale (for instance after the fonts changed).
    void mark_relayout() {
        needs_relayout_ = true;
        layout_whole_ = true;
    }
    /// Lays the text out again when it is stale: after edits only the paragraphs they touched.
    void refresh_layout(FontContext& font_context, LayoutContext& layout_context);
    const Layout& layout() const { return layout_; }

    Selection selection() const { return {anchor_, focus_}; }
    /// The selected text; none when the selection is collapsed.
    std::optional<std::string_view> selected_text() const;
    std::vector<Rect> selection_geometry() const;
    /// Caret rectangle of the focus; none while the caret is hidden (composition without cursor).
    std::optional<Rect> cursor_geometry(float width) const;
    bool show_cursor() const { return show_cursor_; }
    std::optional<TextRange> compose_range() const { return compose_; }
    bool is_composing() const { return compose_.has_value(); }

    EditorDriver driver(FontContext& font_context, LayoutContext& layout_context);

private:
    friend class EditorDriver;
    std::string text_;
    TextStyle style_;
    float scale_ = 1.0f;
    std::optional<float> width_;
    Alignment alignment_ = Alignment::Start;
    Layout layout_;
    bool needs_relayout_ = true;
    bool layout_whole_ = true;  ///< style, scale, width or alignment changed: no paragraph is kept
    Cursor anchor_;
    Cursor focus_;
    std::optional<float> h_pos_;  ///< x kept across vertical moves
    std::optional<TextRange> compose_;
    bool show_cursor_ = true;
};

/// The editing operations of a `PlainEditor`, with the font and layout contexts they need.
class EditorDriver {
public:
    EditorDriver(PlainEditor& editor, FontContext& font_context, LayoutContext& layout_context);

    // Movement (the `select_` forms move only the focus and keep the anchor).
    void move_left();
    void move_right();
    void move_word_left();
    void move_word_right();
    void move_up();
    void move_down();
    void move_to_line_start();
    void move_to_line_end();
    void move_to_paragraph_start();
    void move_to_paragraph_end();
    void move_to_text_start();
    void move_to_text_end();
    void select_left();
    void select_right();
    void select_word_left();
    void select_word_right();
    void select_up();
    void select_down();
    void select_to_line_start();
    void select_to_line_end();
    void select_to_paragraph_start();
    void select_to_paragraph_end();
    void select_to_text_start();
    void select_to_text_end();
    void select_all();
    void collapse_selection();
    /// Sets anchor and focus to byte indices (clamped to the text, moved to character boundaries).
    void select_byte_range(std::size_t anchor, std::size_t focus);
    /// Restores a selection as it was saved, affinities included (indices snapped as above).
    void set_selection(const Selection& selection);

    // Pointer (layout coordinates).
    void move_to_point(float x, float y);
    void extend_selection_to_point(float x, float y);
    void select_word_at_point(float x, float y);
    void select_line_at_point(float x, float y);

    // Editing.
    void insert_or_replace_selection(std::string_view text);
    void delete_selection();
    /// Deletes the selection, or the grapheme after the caret.
    void delete_forward();
    /// Deletes the selection, or the grapheme before the caret.
    void delete_backward();
    void delete_word_forward();
    void delete_word_backward();

    // Input method.
    /// Shows `text` as the composition in place of the selection (or of the previous
    /// composition); `cursor` is a byte range inside it, none hides the caret.
    void set_compose(std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor);
    /// Removes the composition text; the caret returns to where it began.
    void clear_compose();

    void refresh_layout();

private:
    void move(Cursor c, bool extend);
    void replace(TextRange range, std::string_view text);
    Cursor line_start() const;
    Cursor line_end() const;
    std::size_t prev_grapheme(std::size_t i);
    std::size_t next_grapheme(std::size_t i);
    std::size_t prev_word_start(std::size_t i);
    std::size_t next_word_end(std::size_t i);
    bool rtl_at(std::size_t i) const;
    void vertical(int direction, bool extend);

    PlainEditor& e_;
    FontContext& fc_;
    LayoutContext& lcx_;
};

}  // namespace text

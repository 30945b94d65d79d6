// The plain-text editor: selection movement, editing and IME composition.
#include <text/editor.h>

#include "context.h"
#include "layout_data.h"

#include <algorithm>

namespace text {

// ---------------------------------------------------------------------------
// PlainEditor

PlainEditor::PlainEditor(float font_size) { style_.font_size = font_size; }

// Takes over style, scale, width and alignment but neither the selection nor the layout of the
// template. The new editor starts with its caret at the end of the text and needs refresh_layout
// before its geometry is read.
PlainEditor PlainEditor::from_template(const PlainEditor& tmpl, std::string_view text) {
    PlainEditor e(tmpl.style_.font_size);
    e.style_ = tmpl.style_;
    e.scale_ = tmpl.scale_;
    e.width_ = tmpl.width_;
    e.alignment_ = tmpl.alignment_;
    e.set_text(text);
    return e;
}

// Byte offsets into the old text mean nothing in the new one, so the composition, the selection
// and the remembered column are all dropped.
void PlainEditor::set_text(std::string_view text) {
    text_ = text;
    compose_.reset();
    show_cursor_ = true;
    anchor_ = focus_ = Cursor{text_.size(), Affinity::Downstream};
    h_pos_.reset();
    needs_relayout_ = true;
}

// The comparison has to come before the assignment; setting the same value again costs no
// relayout. The width and alignment setters work the same way.
void PlainEditor::set_scale(float scale) {
    if (scale != scale_) mark_relayout();
    scale_ = scale;
}

void PlainEditor::set_width(std::optional<float> width) {
    if (width != width_) mark_relayout();
    width_ = width;
}

void PlainEditor::set_alignment(Alignment alignment) {
    if (alignment != alignment_) mark_relayout();
    alignment_ = alignment;
}

// Writes through the reference cannot be seen, so the layout is marked stale up front. Fetch the
// reference anew for each change: one kept across refresh_layout would alter the style without a
// relayout.
TextStyle& PlainEditor::edit_style() {
    mark_relayout();
    return style_;
}

void PlainEditor::refresh_layout(FontContext& font_context, LayoutContext& layout_context) {
    if (!needs_relayout_) return;
    // relayout_plain_text gets the first try unless layout_whole_ rules it out; when it returns
    // false the text is laid out from scratch. Both flags are cleared only after a layout has been
    // made.
    if (layout_whole_ ||
        !relayout_plain_text(layout_context, font_context, layout_, text_, style_, scale_, width_, alignment_)) {
        layout_plain_text(layout_context, font_context, layout_, text_, style_, scale_, width_, alignment_);
    }
    layout_whole_ = false;
    needs_relayout_ = false;
}

// The view points into text_, so it is valid only until the next edit.
std::optional<std::string_view> PlainEditor::selected_text() const {
    TextRange r = selection().text_range();
    if (r.start == r.end) return std::nullopt;
    return std::string_view(text_).substr(r.start, r.end - r.start);
}

// Reads the layout as it stands. After a change to text or style, refresh_layout must run first.
std::vector<Rect> PlainEditor::selection_geometry() const { return selection().geometry(layout_); }

// No rectangle is given while the cursor is hidden, which happens when set_compose is called
// without a cursor range.
std::optional<Rect> PlainEditor::cursor_geometry(float width) const {
    if (!show_cursor_) return std::nullopt;
    return focus_.geometry(layout_, width);
}

EditorDriver PlainEditor::driver(FontContext& font_context, LayoutContext& layout_context) {
    return EditorDriver(*this, font_context, layout_context);
}

// ---------------------------------------------------------------------------
// Driver

EditorDriver::EditorDriver(PlainEditor& editor, FontContext& font_context, LayoutContext& layout_context)
    : e_(editor), fc_(font_context), lcx_(layout_context) {}

void EditorDriver::refresh_layout() { e_.refresh_layout(fc_, lcx_); }

// Leaves h_pos_ alone, so callers that move horizontally reset it themselves while vertical can
// keep it. Without extend the anchor follows the focus and the selection collapses.
void EditorDriver::move(Cursor c, bool extend) {
    c.index = std::min(c.index, e_.text_.size());
    e_.focus_ = c;
    if (!extend) e_.anchor_ = c;
}

namespace {

// Grapheme boundaries around byte i: those of the paragraph holding the byte before i and of
// the one holding i (a line feed always ends a grapheme, so each paragraph is read alone).
std::vector<std::uint32_t> boundaries_around(icu::BreakIterator& it, Utf16Text& u, const std::string& text,
                                             std::size_t i) {
    std::size_t start = 0;
    if (i >= 2) {
        // The search starts at i - 2 to step over a line feed at i - 1, so the paragraph ending
        // just before i is included. For "a\nb\ncd" and i = 4 it finds the feed at 1, and the
        // slice is "b\ncd" from byte 2.
        std::size_t nl = text.rfind('\n', i - 2);
        start = nl == std::string::npos ? 0 : nl + 1;
    }
    std::size_t nl = text.find('\n', i);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    u.assign(std::string_view(text).substr(start, end - start));
    std::vector<std::uint32_t> b = grapheme_boundaries(it, u);
    // The breaker saw only the slice, so its offsets are moved back to positions in the whole
    // text.
    for (std::uint32_t& x : b) x += std::uint32_t(start);
    return b;
}

}  // namespace

// lower_bound finds the first boundary at or after i, so the one before it is strictly smaller.
// From inside a grapheme this gives its start; from 0 it stays at 0.
std::size_t EditorDriver::prev_grapheme(std::size_t i) {
    auto b = boundaries_around(*lcx_.scratch().grapheme_breaker, lcx_.scratch().utf16, e_.text_, i);
    auto it = std::lower_bound(b.begin(), b.end(), std::uint32_t(i));
    return it == b.begin() ? 0 : *(it - 1);
}

// upper_bound gives the first boundary strictly after i, so the result moves on even when i is
// itself a boundary. At the end of the text it stays there.
std::size_t EditorDriver::next_grapheme(std::size_t i) {
    auto b = boundaries_around(*lcx_.scratch().grapheme_breaker, lcx_.scratch().utf16, e_.text_, i);
    auto it = std::upper_bound(b.begin(), b.end(), std::uint32_t(i));
    return it == b.end() ? e_.text_.size() : *it;
}

namespace {

// Word segments: (start, end, is_word) over the text.
struct WordSegment {
    // Byte offsets into the UTF-8 text, with end exclusive.
    std::size_t start, end;
    bool word;
};

// The segments cover the text without gaps, each starting where the last one ended. "hi, you"
// gives 0..2 as a word, 2..3 and 3..4 as other text, and 4..7 as a word. Overwrites the shared
// UTF-16 scratch, which must stay unchanged while the breaker walks over it.
std::vector<WordSegment> word_segments(LayoutContext::Scratch& s, const std::string& text) {
    s.utf16.assign(text);
    icu::BreakIterator& it = *s.word_breaker;
    it.setText(s.utf16.text);
    std::vector<WordSegment> out;
    int32_t prev = it.first();
    for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
        // ICU gives spaces and punctuation a status below this limit; numbers, letters, kana and
        // ideographs lie at or above it.
        bool word = it.getRuleStatus() >= UBRK_WORD_NONE_LIMIT;
        out.push_back({s.utf16.byte_of[prev], s.utf16.byte_of[b], word});
        prev = b;
    }
    return out;
}

}  // namespace

// Keeps the last word that starts before i. In "hi, you" index 6 gives 4, the start of the same
// word, and index 4 gives 0. With no word before i the result is 0.
std::size_t EditorDriver::prev_word_start(std::size_t i) {
    auto segs = word_segments(lcx_.scratch(), e_.text_);
    std::size_t best = 0;
    for (const WordSegment& s : segs) {
        if (s.start >= i) break;
        if (s.word) best = s.start;
    }
    return best;
}

// Skips segments that are not words: in "hi, you" index 2 gives 7. With no word left it goes to
// the end of the text.
std::size_t EditorDriver::next_word_end(std::size_t i) {
    for (const WordSegment& s : word_segments(lcx_.scratch(), e_.text_)) {
        if (s.end > i && s.word) return s.end;
    }
    return e_.text_.size();
}

bool EditorDriver::rtl_at(std::size_t i) const {
    const LayoutData& d = e_.layout_.data();
    for (const Cluster& c : d.clusters) {
        if (c.run != NO_RUN && c.text_start <= i && i < c.text_end) return d.runs[c.run].level & 1;
    }
    // The end of the text and clusters without a run have no level to read, so the paragraph's
    // direction decides.
    return d.para_level_at(i) & 1;
}

// Finds the line by way of the caret rectangle, which takes the affinity into account at a soft
// wrap. Exact float comparison works because geometry copies min_coord unchanged. The layout must
// be current.
Cursor EditorDriver::line_start() const {
    const Layout& l = e_.layout_;
    Rect r = e_.focus_.geometry(l, 0);
    for (std::size_t k = 0; k < l.lines().size(); ++k) {
        if (r.y0 == l.lines()[k].metrics.min_coord) return {l.lines()[k].text_range.start, Affinity::Downstream};
    }
    return {0, Affinity::Downstream};
}

Cursor EditorDriver::line_end() const {
    const Layout& l = e_.layout_;
    Rect r = e_.focus_.geometry(l, 0);
    for (std::size_t k = 0; k < l.lines().size(); ++k) {
        const Line& line = l.lines()[k];
        if (r.y0 != line.metrics.min_coord) continue;
        if (line.hard_break) {
            // Steps back over the line ending, both bytes of a CR LF pair included, so the caret
            // stays on this line.
            std::size_t end = line.text_range.end;
            while (end > line.text_range.start && (e_.text_[end - 1] == '\n' || e_.text_[end - 1] == '\r')) --end;
            return {end, Affinity::Downstream};
        }
        bool last = k + 1 == l.lines().size();
        // A soft-wrapped end shares its index with the next line's start; Upstream keeps the caret
        // on this line.
        return {line.text_range.end, last ? Affinity::Downstream : Affinity::Upstream};
    }
    return {e_.text_.size(), Affinity::Downstream};
}

void EditorDriver::move_left() {
    refresh_layout();
    e_.h_pos_.reset();
    if (!e_.selection().is_collapsed()) {
        TextRange r = e_.selection().text_range();
        // A selection collapses to its left edge without a further step. In right-to-left text the
        // left edge is the logical end.
        return move({rtl_at(r.start) ? r.end : r.start, Affinity::Downstream}, false);
    }
    std::size_t i = e_.focus_.index;
    // The character before the caret decides the direction. In right-to-left text what lies to the
    // left comes later in the text, hence next_grapheme.
    move({rtl_at(i > 0 ? i - 1 : 0) ? next_grapheme(i) : prev_grapheme(i), Affinity::Downstream}, false);
}

void EditorDriver::move_right() {
    refresh_layout();
    e_.h_pos_.reset();
    if (!e_.selection().is_collapsed()) {
        TextRange r = e_.selection().text_range();
        return move({rtl_at(r.start) ? r.start : r.end, Affinity::Downstream}, false);
    }
    std::size_t i = e_.focus_.index;
    // Here the character after the caret decides, the mirror image of move_left.
    move({rtl_at(i) ? prev_grapheme(i) : next_grapheme(i), Affinity::Downstream}, false);
}

// Unlike move_left this does not collapse an existing selection first: the focus moves a grapheme
// and the anchor stays.
void EditorDriver::select_left() {
    refresh_layout();
    e_.h_pos_.reset();
    std::size_t i = e_.focus_.index;
    move({rtl_at(i > 0 ? i - 1 : 0) ? next_grapheme(i) : prev_grapheme(i), Affinity::Downstream}, true);
}

void EditorDriver::select_right() {
    refresh_layout();
    e_.h_pos_.reset();
    std::size_t i = e_.focus_.index;
    move({rtl_at(i) ? prev_grapheme(i) : next_grapheme(i), Affinity::Downstream}, true);
}

void EditorDriver::move_word_left() {
    refresh_layout();
    e_.h_pos_.reset();
    move({prev_word_start(e_.focus_.index), Affinity::Downstream}, false);
}
void EditorDriver::move_word_right() {
    refresh_layout();
    e_.h_pos_.reset();
    move({next_word_end(e_.focus_.index), Affinity::Downstream}, false);
}
void EditorDriver::select_word_left() {
    refresh_layout();
    e_.h_pos_.reset();
    move({prev_word_start(e_.focus_.index), Affinity::Downstream}, true);
}
void EditorDriver::select_word_right() {
    refresh_layout();
    e_.h_pos_.reset();
    move({next_word_end(e_.focus_.index), Affinity::Downstream}, true);
}

// Moves by a line while holding the column. The x of the first step is kept in h_pos_, so passing
// from x = 80 through a line only 30 wide returns to 80 on the next long one.
void EditorDriver::vertical(int direction, bool extend) {
    refresh_layout();
    const Layout& l = e_.layout_;
    Rect r = e_.focus_.geometry(l, 0);
    float x = e_.h_pos_ ? *e_.h_pos_ : r.x0;
    std::size_t current = 0;
    for (std::size_t k = 0; k < l.lines().size(); ++k) {
        if (l.lines()[k].metrics.min_coord == r.y0) current = k;
    }
    std::optional<float> keep = x;
    // From the first line upwards the caret goes to the start of the text, and from the last line
    // downwards to its end.
    if (direction < 0 && current == 0) {
        move({0, Affinity::Downstream}, extend);
    } else if (direction > 0 && current + 1 >= l.lines().size()) {
        move({e_.text_.size(), Affinity::Downstream}, extend);
    } else {
        const Line& t = l.lines()[direction > 0 ? current + 1 : current - 1];
        // Aiming at the middle of the target line makes the hit test choose that line and not a
        // neighbour.
        move(Cursor::from_point(l, x, (t.metrics.min_coord + t.metrics.max_coord) * 0.5f), extend);
    }
    e_.h_pos_ = keep;
}

void EditorDriver::move_up() { vertical(-1, false); }
void EditorDriver::move_down() { vertical(1, false); }
void EditorDriver::select_up() { vertical(-1, true); }
void EditorDriver::select_down() { vertical(1, true); }

void EditorDriver::move_to_line_start() {
    refresh_layout();
    e_.h_pos_.reset();
    move(line_start(), false);
}
void EditorDriver::move_to_line_end() {
    refresh_layout();
    e_.h_pos_.reset();
    move(line_end(), false);
}
void EditorDriver::select_to_line_start() {
    refresh_layout();
    e_.h_pos_.reset();
    move(line_start(), true);
}
void EditorDriver::select_to_line_end() {
    refresh_layout();
    e_.h_pos_.reset();
    move(line_end(), true);
}

namespace {

std::size_t paragraph_start(const std::string& t, std::size_t i) {
    // Index 0 is handled apart because i - 1 would wrap around and search the whole text. In
    // "ab\ncd" index 4 finds the feed at 2 and gives 3.
    std::size_t p = i == 0 ? std::string::npos : t.rfind('\n', i - 1);
    return p == std::string::npos ? 0 : p + 1;
}

// Gives the position of the line feed itself, so the caret lands before it; an index already there
// stays put.
std::size_t paragraph_end(const std::string& t, std::size_t i) {
    std::size_t p = t.find('\n', i);
    return p == std::string::npos ? t.size() : p;
}

}  // namespace

// Paragraphs are read from the text alone, so unlike the line moves these need no layout refresh.
void EditorDriver::move_to_paragraph_start() {
    e_.h_pos_.reset();
    move({paragraph_start(e_.text_, e_.focus_.index), Affinity::Downstream}, false);
}
void EditorDriver::move_to_paragraph_end() {
    e_.h_pos_.reset();
    move({paragraph_end(e_.text_, e_.focus_.index), Affinity::Downstream}, false);
}
void EditorDriver::select_to_paragraph_start() {
    e_.h_pos_.reset();
    move({paragraph_start(e_.text_, e_.focus_.index), Affinity::Downstream}, true);
}
void EditorDriver::select_to_paragraph_end() {
    e_.h_pos_.reset();
    move({paragraph_end(e_.text_, e_.focus_.index), Affinity::Downstream}, true);
}
void EditorDriver::move_to_text_start() {
    e_.h_pos_.reset();
    move({0, Affinity::Downstream}, false);
}
void EditorDriver::move_to_text_end() {
    e_.h_pos_.reset();
    move({e_.text_.size(), Affinity::Downstream}, false);
}
void EditorDriver::select_to_text_start() {
    e_.h_pos_.reset();
    move({0, Affinity::Downstream}, true);
}
void EditorDriver::select_to_text_end() {
    e_.h_pos_.reset();
    move({e_.text_.size(), Affinity::Downstream}, true);
}

void EditorDriver::select_all() {
    e_.h_pos_.reset();
    e_.anchor_ = {0, Affinity::Downstream};
    e_.focus_ = {e_.text_.size(), Affinity::Downstream};
}

// The focus stays, with its affinity, and the anchor joins it.
void EditorDriver::collapse_selection() { e_.anchor_ = e_.focus_; }

void EditorDriver::select_byte_range(std::size_t anchor, std::size_t focus) {
    // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them brings an index
    // inside a character to its first byte: in "aé", index 2 becomes 1.
    auto snap = [&](std::size_t i) {
        i = std::min(i, e_.text_.size());
        while (i > 0 && i < e_.text_.size() && (std::uint8_t(e_.text_[i]) & 0xC0) == 0x80) --i;
        return i;
    };
    e_.h_pos_.reset();
    e_.anchor_ = {snap(anchor), Affinity::Downstream};
    e_.focus_ = {snap(focus), Affinity::Downstream};
}

void EditorDriver::set_selection(const Selection& selection) {
    select_byte_range(selection.anchor.index, selection.focus.index);
    // The affinity belongs to the index it came with, so it is restored only where clamping and
    // snapping left that index alone.
    if (e_.anchor_.index == selection.anchor.index) e_.anchor_.affinity = selection.anchor.affinity;
    if (e_.focus_.index == selection.focus.index) e_.focus_.affinity = selection.focus.affinity;
}

void EditorDriver::move_to_point(float x, float y) {
    refresh_layout();
    e_.h_pos_.reset();
    move(Cursor::from_point(e_.layout_, x, y), false);
}

void EditorDriver::extend_selection_to_point(float x, float y) {
    refresh_layout();
    e_.h_pos_.reset();
    move(Cursor::from_point(e_.layout_, x, y), true);
}

void EditorDriver::select_word_at_point(float x, float y) {
    refresh_layout();
    e_.h_pos_.reset();
    Cursor c = Cursor::from_point(e_.layout_, x, y);
    auto segs = word_segments(lcx_.scratch(), e_.text_);
    // The segment under the point: the one that contains the index, preferring a word
    // that ends exactly there.
    for (std::size_t k = 0; k < segs.size(); ++k) {
        const WordSegment& s = segs[k];
        bool inside = s.start <= c.index && c.index < s.end;
        // For "hi, you" a click on the right half of "i" gives index 2. The word "hi" ends there
        // and a comma follows, so "hi" is chosen before the loop reaches the comma.
        bool at_end = s.end == c.index && s.word && (k + 1 == segs.size() || !segs[k + 1].word);
        if (inside || at_end) {
            e_.anchor_ = {s.start, Affinity::Downstream};
            // Upstream keeps the focus on the word's own line if the text wraps right after it.
            e_.focus_ = {s.end, Affinity::Upstream};
            return;
        }
    }
    // Reached when no segment fits, as in an empty text; only the caret moves.
    move(c, false);
}

void EditorDriver::select_line_at_point(float x, float y) {
    refresh_layout();
    e_.h_pos_.reset();
    // line_start and line_end work from the focus, so it has to be on the clicked line first. The
    // resulting selection stops before a line feed.
    move(Cursor::from_point(e_.layout_, x, y), false);
    move(line_start(), false);
    move(line_end(), true);
}

// The insertions, deletions and composition changes here go through this method. It leaves a
// collapsed caret after the new text and a fresh layout, so geometry can be read right away.
void EditorDriver::replace(TextRange r, std::string_view s) {
    // Any edit ends a composition in place; set_compose starts it again afterwards.
    e_.compose_.reset();
    e_.show_cursor_ = true;
    // The end is clamped first and the start then against it, so the length cannot underflow.
    r.end = std::min(r.end, e_.text_.size());
    r.start = std::min(r.start, r.end);
    e_.text_.replace(r.start, r.end - r.start, s);
    Cursor c{r.start + s.size(), Affinity::Downstream};
    e_.anchor_ = e_.focus_ = c;
    e_.h_pos_.reset();
    e_.needs_relayout_ = true;
    refresh_layout();
}

void EditorDriver::insert_or_replace_selection(std::string_view s) { replace(e_.selection().text_range(), s); }

void EditorDriver::delete_selection() {
    if (!e_.selection().is_collapsed()) replace(e_.selection().text_range(), {});
}

// Works on whole graphemes, so a letter and its combining marks go together. At the end of the
// text nothing happens and a composition stays open.
void EditorDriver::delete_forward() {
    if (!e_.selection().is_collapsed()) return delete_selection();
    std::size_t i = e_.focus_.index;
    if (i < e_.text_.size()) replace({i, next_grapheme(i)}, {});
}

void EditorDriver::delete_backward() {
    if (!e_.selection().is_collapsed()) return delete_selection();
    std::size_t i = e_.focus_.index;
    if (i > 0) replace({prev_grapheme(i), i}, {});
}

// The range runs up to the end of the next word, spaces and punctuation included: in "hi, you"
// from index 2 it removes ", you".
void EditorDriver::delete_word_forward() {
    if (!e_.selection().is_collapsed()) return delete_selection();
    std::size_t i = e_.focus_.index;
    if (i < e_.text_.size()) replace({i, next_word_end(i)}, {});
}

void EditorDriver::delete_word_backward() {
    if (!e_.selection().is_collapsed()) return delete_selection();
    std::size_t i = e_.focus_.index;
    if (i > 0) replace({prev_word_start(i), i}, {});
}

void EditorDriver::set_compose(std::string_view s, std::optional<std::pair<std::size_t, std::size_t>> cursor) {
    if (s.empty()) return clear_compose();
    // A running composition is replaced by its new text; the first call replaces the selection.
    // The range is copied because replace resets compose_.
    TextRange where = e_.compose_ ? *e_.compose_ : e_.selection().text_range();
    replace(where, s);
    // Must follow replace, which clears compose_ and shows the cursor again.
    e_.compose_ = TextRange{where.start, where.start + s.size()};
    if (cursor) {
        // The input method's byte offsets may fall inside a character: snap back to its start.
        auto snap = [&](std::size_t i) {
            i = std::min(i, s.size());
            while (i > 0 && i < s.size() && (std::uint8_t(s[i]) & 0xC0) == 0x80) --i;
            return where.start + i;
        };
        std::size_t a = snap(cursor->first);
        std::size_t b = snap(cursor->second);
        e_.anchor_ = {a, Affinity::Downstream};
        e_.focus_ = {b, Affinity::Downstream};
        e_.show_cursor_ = true;
    } else {
        e_.show_cursor_ = false;
    }
}

// Removes the composed text and leaves the caret in its place. Without a composition it only makes
// the cursor visible again.
void EditorDriver::clear_compose() {
    if (!e_.compose_) {
        e_.show_cursor_ = true;
        return;
    }
    replace(*e_.compose_, {});
}

}  // namespace text

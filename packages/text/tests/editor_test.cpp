/*
 * Exercises PlainEditor and its driver: tests build a laid-out editor, run commands on it, and
 * read back text, selection and geometry, with positions given as UTF-8 byte offsets. The fixture
 * shares one FontContext across the suite and gives each test its own LayoutContext. The last test
 * works differently: it applies random edits and uses same_layout to compare the editor's layout
 * after each step with one built from scratch for the same text. Its generator starts from a fixed
 * seed, so the sequence of edits repeats from run to run.
 */
#include "test_fonts.h"

#include <text/editor.h>

#include "layout_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>

using namespace text;

namespace {

class EditorTest : public ::testing::Test {
protected:
    // The context is built once for the suite and only released in TearDownTestSuite, so anything
    // a test changed in it would be seen by the tests that follow.
    static void SetUpTestSuite() { fc_ = new FontContext(text_test::outfit_context()); }
    static void TearDownTestSuite() {
        delete fc_;
        fc_ = nullptr;
    }

    // Returns an editor whose layout is already current. Style, width and text are set first so
    // that a single refresh covers them all. Without a width the lines break only at hard breaks.
    PlainEditor editor(std::string_view text, std::optional<float> width = std::nullopt) {
        PlainEditor e(20.0f);
        e.edit_style().font_families = {std::string("Outfit"), GenericFamily::SansSerif};
        e.set_width(width);
        e.set_text(text);
        e.refresh_layout(*fc_, lcx_);
        return e;
    }

    // The driver works on the editor passed in, not on a copy, so that editor has to outlive it.
    // Tests keep reading results from the editor while the driver is in use.
    EditorDriver drive(PlainEditor& e) { return e.driver(*fc_, lcx_); }

    static FontContext* fc_;
    LayoutContext lcx_;
};

FontContext* EditorTest::fc_ = nullptr;

// "ab", a thumbs-up with a skin tone (8 bytes, one grapheme), "e" with a combining acute, "f".
const std::string MIXED = "ab \U0001F44D\U0001F3FD e\u0301f";

// One command with its starting selection and expected outcome. Since an empty text means
// unchanged, a row cannot express that a command empties the editor.
struct Row {
    const char* name;
    std::size_t anchor, focus;
    std::function<void(EditorDriver&)> op;
    std::string text;  // expected text ("" = unchanged)
    std::size_t want_anchor, want_focus;
};

}  // namespace

TEST_F(EditorTest, MovementAndDeletionRows) {
    // Guards the offsets used in the rows: "ab" is 0 to 2, a space 2 to 3, the emoji sequence 3 to
    // 11, a space 11 to 12, "e" with its accent 12 to 15, and "f" 15 to 16.
    ASSERT_EQ(MIXED.size(), 16u);
    // Some rules behind the numbers: a plain move collapses a selection to its lower or upper end
    // in text order, whichever end is the focus, so right from anchor 11 and focus 1 gives 11.
    // Word moves stop at the word's edge, before the space: 0 goes to 2. In the last row, 5 lies
    // inside the emoji and snaps back to 3, while 40 is past the end and becomes 16.
    const std::vector<Row> rows = {
        {"right over an emoji sequence", 3, 3, [](EditorDriver& d) { d.move_right(); }, "", 11, 11},
        {"left over an emoji sequence", 11, 11, [](EditorDriver& d) { d.move_left(); }, "", 3, 3},
        {"right over a combining mark", 12, 12, [](EditorDriver& d) { d.move_right(); }, "", 15, 15},
        {"left collapses a selection", 1, 11, [](EditorDriver& d) { d.move_left(); }, "", 1, 1},
        {"right collapses a selection", 11, 1, [](EditorDriver& d) { d.move_right(); }, "", 11, 11},
        {"select right twice", 0, 0, [](EditorDriver& d) { d.select_right(); d.select_right(); }, "", 0, 2},
        {"select left keeps the anchor", 11, 11, [](EditorDriver& d) { d.select_left(); }, "", 11, 3},
        {"word right", 0, 0, [](EditorDriver& d) { d.move_word_right(); }, "", 2, 2},
        {"word left", 16, 16, [](EditorDriver& d) { d.move_word_left(); }, "", 12, 12},
        {"select word left", 16, 16, [](EditorDriver& d) { d.select_word_left(); }, "", 16, 12},
        {"text start and end", 5 - 2, 3, [](EditorDriver& d) { d.select_to_text_end(); }, "", 3, 16},
        {"select all", 4 - 1, 3, [](EditorDriver& d) { d.select_all(); }, "", 0, 16},
        {"backspace an emoji sequence", 11, 11, [](EditorDriver& d) { d.delete_backward(); }, "ab  e\u0301f", 3, 3},
        {"delete a combining sequence", 12, 12, [](EditorDriver& d) { d.delete_forward(); },
         "ab \U0001F44D\U0001F3FD f", 12, 12},
        {"backspace at the start does nothing", 0, 0, [](EditorDriver& d) { d.delete_backward(); }, "", 0, 0},
        {"delete at the end does nothing", 16, 16, [](EditorDriver& d) { d.delete_forward(); }, "", 16, 16},
        {"delete the selection", 0, 3, [](EditorDriver& d) { d.delete_backward(); }, "\U0001F44D\U0001F3FD e\u0301f", 0, 0},
        {"delete word backward", 16, 16, [](EditorDriver& d) { d.delete_word_backward(); }, "ab \U0001F44D\U0001F3FD ", 12, 12},
        {"delete word forward", 0, 0, [](EditorDriver& d) { d.delete_word_forward(); }, " \U0001F44D\U0001F3FD e\u0301f", 0, 0},
        {"insert replaces the selection", 0, 2, [](EditorDriver& d) { d.insert_or_replace_selection("xyz"); },
         "xyz \U0001F44D\U0001F3FD e\u0301f", 3, 3},
        {"byte range snaps to characters", 0, 0, [](EditorDriver& d) { d.select_byte_range(5, 40); }, "", 3, 16},
    };
    for (const Row& row : rows) {
        PlainEditor e = editor(MIXED);
        auto d = drive(e);
        // Puts the row's start state in place. Anchor and focus may come in either order, and the
        // order is kept: a later selecting command moves only the focus.
        d.select_byte_range(row.anchor, row.focus);
        row.op(d);
        EXPECT_EQ(e.text(), row.text.empty() ? MIXED : row.text) << row.name;
        EXPECT_EQ(e.selection().anchor.index, row.want_anchor) << row.name;
        EXPECT_EQ(e.selection().focus.index, row.want_focus) << row.name;
        // No refresh is called after the command, so this shows that the driver itself leaves the
        // layout up to date, also for commands that change nothing.
        EXPECT_FALSE(e.needs_relayout()) << row.name;
    }
}

TEST_F(EditorTest, LinesParagraphsAndVerticalMoves) {
    //          0123 4567890123 4567
    PlainEditor e = editor("one\ntwo three\nfour");
    // Offsets: "one" is 0 to 3, "two" 4 to 7, "three" 8 to 13, "four" 14 to 18, with line feeds at
    // 3 and 13.
    auto d = drive(e);
    d.select_byte_range(9, 9);  // inside "three"
    d.move_to_line_start();
    EXPECT_EQ(e.selection().focus.index, 4u);
    d.move_to_line_end();
    // The end of a line is the position before its line feed, 13, not 14, which already belongs to
    // the next line.
    EXPECT_EQ(e.selection().focus.index, 13u);
    d.select_byte_range(9, 9);
    d.select_to_paragraph_start();
    // The selection runs backwards, from anchor 9 to focus 4, but text_range gives its ends in
    // ascending order.
    EXPECT_EQ(e.selection().text_range(), (TextRange{4, 9}));
    d.move_to_paragraph_end();
    EXPECT_EQ(e.selection().focus.index, 13u);
    d.move_to_text_start();
    EXPECT_EQ(e.selection().focus.index, 0u);

    // Down from the end of "one" keeps the x: lands inside "two"; down again lands in "four".
    d.select_byte_range(3, 3);
    d.move_down();
    // 7 is the position right after "two", the closest on that line to the x of the end of "one".
    EXPECT_EQ(e.selection().focus.index, 7u);
    d.move_down();
    // 17 lies between "u" and "r" of "four".
    EXPECT_EQ(e.selection().focus.index, 17u);
    d.move_down();  // last line: to the end
    EXPECT_EQ(e.selection().focus.index, 18u);
    d.select_byte_range(1, 1);
    d.move_up();  // first line: to the start
    EXPECT_EQ(e.selection().focus.index, 0u);
    d.select_byte_range(15, 15);
    d.select_up();
    EXPECT_EQ(e.selection().anchor.index, 15u);
    // The exact column depends on glyph widths, so the check only asks that the focus has left the
    // last line while the anchor stayed at 15.
    EXPECT_LT(e.selection().focus.index, 13u);
}

TEST_F(EditorTest, SoftWrappedLineEnds) {
    PlainEditor e = editor("alpha beta gamma", 90.0f);
    // Without a wrap, the end of the first line would also be the end of the text, and the
    // affinity checks below would have nothing to tell apart.
    ASSERT_GE(e.layout().lines().size(), 2u);
    auto d = drive(e);
    d.select_byte_range(1, 1);
    d.move_to_line_end();
    std::size_t end = e.layout().lines()[0].text_range.end;
    EXPECT_EQ(e.selection().focus.index, end);
    // At a soft wrap a single byte offset is both the end of one line and the start of the next.
    // Upstream affinity ties the caret to the earlier line; the offset alone could not.
    EXPECT_EQ(e.selection().focus.affinity, Affinity::Upstream);
    // The caret stays on the first line.
    auto caret = e.cursor_geometry(1.5f);
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->y0, e.layout().lines()[0].metrics.min_coord);
}

TEST_F(EditorTest, RightToLeftMovementIsVisual) {
    // Three Hebrew letters of two bytes each, so the caret positions are 0, 2, 4 and 6, and one
    // step moves the index by 2.
    PlainEditor e = editor("\u05D0\u05D1\u05D2");
    auto d = drive(e);
    d.select_byte_range(0, 0);
    d.move_left();  // visually left in a right-to-left word is logically forward
    EXPECT_EQ(e.selection().focus.index, 2u);
    d.move_right();
    EXPECT_EQ(e.selection().focus.index, 0u);
    // The caret at the logical start is at the right edge.
    EXPECT_NEAR(e.cursor_geometry(1)->x0, e.layout().width(), 0.5f);
}

TEST_F(EditorTest, PointerSelection) {
    PlainEditor e = editor("hello world");
    auto d = drive(e);
    const Line& line = e.layout().lines()[0];
    // A little above the baseline, so the point falls inside the line.
    float y = line.metrics.baseline - 2;
    // Pointer positions are taken from caret geometry instead of fixed numbers, so they follow the
    // font: offset 5 is the end of "hello" and offset 8 lies between "o" and "r" of "world".
    float hello = Cursor::from_byte_index(e.layout(), 5).geometry(e.layout(), 0).x0;
    float w = Cursor::from_byte_index(e.layout(), 8).geometry(e.layout(), 0).x0;

    d.select_word_at_point(w, y);
    EXPECT_EQ(e.selected_text(), "world");
    d.select_word_at_point(hello / 2, y);
    EXPECT_EQ(e.selected_text(), "hello");
    d.move_to_point(0, y);
    EXPECT_TRUE(e.selection().is_collapsed());
    EXPECT_EQ(e.selection().focus.index, 0u);
    d.extend_selection_to_point(w, y);
    EXPECT_EQ(e.selection().anchor.index, 0u);
    // The point sits on the caret position of offset 8; accepting 7 leaves room for hit testing to
    // settle on the neighbouring position.
    EXPECT_GE(e.selection().focus.index, 7u);
    EXPECT_EQ(e.selection_geometry().size(), 1u);

    PlainEditor multi = editor("first line\nsecond line");
    auto md = drive(multi);
    const Line& second = multi.layout().lines()[1];
    md.select_line_at_point(5, second.metrics.baseline);
    // The line feed is not part of a line selected this way, as the check on the first line below
    // shows.
    EXPECT_EQ(multi.selected_text(), "second line");
    md.select_line_at_point(5, multi.layout().lines()[0].metrics.baseline);
    EXPECT_EQ(multi.selected_text(), "first line");
}

TEST_F(EditorTest, CompositionSetAndClear) {
    PlainEditor e = editor("abcd");
    auto d = drive(e);
    d.select_byte_range(2, 3);  // "c" is replaced by the composition
    // The pair is the selection inside the composed text, counted from its start. The composition
    // begins at 2, so 2 within "ka" is offset 4 in the editor.
    d.set_compose("ka", std::make_pair(std::size_t(2), std::size_t(2)));
    EXPECT_EQ(e.text(), "abkad");
    EXPECT_EQ(e.compose_range(), (TextRange{2, 4}));
    EXPECT_EQ(e.selection().focus.index, 4u);
    EXPECT_TRUE(e.show_cursor());

    d.set_compose("\u304B", std::nullopt);  // replaces the previous composition; caret hidden
    EXPECT_EQ(e.text(), "ab\u304Bd");
    // The new character takes three bytes, so the range grows to 2 to 5 although it replaces two
    // letters.
    EXPECT_EQ(e.compose_range(), (TextRange{2, 5}));
    EXPECT_FALSE(e.show_cursor());
    // A hidden caret has no geometry, so callers must test the result before using it.
    EXPECT_FALSE(e.cursor_geometry(1));

    // Clearing removes the composed text but does not bring back the "c" it replaced: "abd" is
    // left, with the caret at 2, where the composition began.
    d.clear_compose();
    EXPECT_EQ(e.text(), "abd");
    EXPECT_FALSE(e.is_composing());
    EXPECT_TRUE(e.show_cursor());
    EXPECT_EQ(e.selection().focus.index, 2u);

    d.set_compose("x", std::nullopt);
    d.set_compose("", std::nullopt);  // empty text clears
    EXPECT_EQ(e.text(), "abd");
    EXPECT_FALSE(e.is_composing());

    // An ordinary edit during a composition keeps its text and ends the composition.
    d.set_compose("xyz", std::nullopt);
    // The text is "abxyzd" here. Backspace removes the "z", which shows that the caret sits at the
    // end of the composition even while hidden.
    d.delete_backward();
    EXPECT_FALSE(e.is_composing());
    EXPECT_TRUE(e.show_cursor());
    // The edit turned "xy" into ordinary text, so there is no composition left to clear and the
    // text must stay.
    d.clear_compose();
    EXPECT_EQ(e.text(), "abxyd");
}

TEST_F(EditorTest, CloneFromTemplateAndStaleness) {
    PlainEditor tmpl = editor("value");
    tmpl.set_scale(2.0f);
    tmpl.refresh_layout(*fc_, lcx_);
    PlainEditor copy = PlainEditor::from_template(tmpl, "placeholder");
    // The copy takes over style and scale but has its own text, so it needs a refresh before its
    // layout can be read.
    EXPECT_TRUE(copy.needs_relayout());
    EXPECT_EQ(copy.scale(), 2.0f);
    EXPECT_EQ(copy.style(), tmpl.style());
    copy.refresh_layout(*fc_, lcx_);
    EXPECT_EQ(copy.layout().text(), "placeholder");
    EXPECT_EQ(copy.layout().scale(), 2.0f);
    // Runs hold the scaled size: font size 20 at scale 2 gives 40.
    EXPECT_EQ(copy.layout().lines()[0].runs[0].font_size, 40.0f);
    // The template is untouched; a plain copy is an independent editor.
    PlainEditor other = tmpl;
    // The editor's text was set without placing the caret, so "value!" also shows that set_text
    // leaves it at the end of the text.
    drive(other).insert_or_replace_selection("!");
    EXPECT_EQ(tmpl.text(), "value");
    EXPECT_EQ(other.text(), "value!");

    // The caret sits after the text; styles and text changes mark the layout stale.
    auto caret = tmpl.cursor_geometry(1.5f);
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->x0, tmpl.layout().width(), 0.01f);
    tmpl.edit_style().font_size = 30;
    EXPECT_TRUE(tmpl.needs_relayout());
    // Needed between the two checks: otherwise the layout would still be stale from the style
    // change, and the check after set_text would prove nothing.
    tmpl.refresh_layout(*fc_, lcx_);
    tmpl.set_text("v");
    EXPECT_TRUE(tmpl.needs_relayout());
    // The caret was at 5, past the end of the new one-byte text, and has to end up at 1.
    EXPECT_EQ(tmpl.selection().focus.index, 1u);
}

namespace {

// Everything a layout holds, compared field by field; the first difference is reported.
::testing::AssertionResult same_layout(const Layout& got, const Layout& want) {
    // Values are compared exactly, with no tolerance, so a partial relayout has to reproduce even
    // sizes and positions to the last bit.
    auto differ = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
    const LayoutData& g = got.data();
    const LayoutData& w = want.data();
    if (g.text != w.text) return differ("text");
    if (g.width != w.width || g.height != w.height) {
        return differ("size " + std::to_string(g.width) + " x " + std::to_string(g.height) + " instead of " +
                      std::to_string(w.width) + " x " + std::to_string(w.height));
    }
    if (g.empty_above != w.empty_above || g.empty_below != w.empty_below) return differ("empty line metrics");
    if (g.paragraphs != w.paragraphs) return differ("bidi paragraphs");
    if (g.coords != w.coords) return differ("coordinates");
    // Here and for the arrays below, sizes are compared first because each loop runs over the
    // first layout's size and uses the same index in the second.
    if (g.clusters.size() != w.clusters.size()) return differ("cluster count");
    for (std::size_t i = 0; i < g.clusters.size(); ++i) {
        const Cluster& a = g.clusters[i];
        const Cluster& b = w.clusters[i];
        // Text offsets, glyph starts and run numbers are compared along with the advances, so a
        // cluster kept from before an edit fails here if its offsets were not shifted to suit the
        // new text.
        if (a.text_start != b.text_start || a.text_end != b.text_end || a.advance != b.advance ||
            a.glyph_start != b.glyph_start || a.glyph_count != b.glyph_count || a.run != b.run || a.box != b.box ||
            a.flags != b.flags) {
            auto show = [](const Cluster& c) {
                return "[" + std::to_string(c.text_start) + "," + std::to_string(c.text_end) + ") advance " +
                       std::to_string(c.advance) + " glyphs " + std::to_string(c.glyph_start) + "+" +
                       std::to_string(c.glyph_count) + " run " + std::to_string(c.run) + " flags " +
                       std::to_string(c.flags);
            };
            return differ("cluster " + std::to_string(i) + ": " + show(a) + " instead of " + show(b));
        }
    }
    if (g.runs.size() != w.runs.size()) return differ("run count");
    for (std::size_t i = 0; i < g.runs.size(); ++i) {
        const ShapedRun& a = g.runs[i];
        const ShapedRun& b = w.runs[i];
        if (!(a.font == b.font) || a.font_size != b.font_size || a.coords_start != b.coords_start ||
            a.coords_end != b.coords_end || a.level != b.level || a.above != b.above || a.below != b.below ||
            a.cluster_start != b.cluster_start || a.cluster_end != b.cluster_end ||
            a.synthetic_bold != b.synthetic_bold || a.synthetic_skew != b.synthetic_skew) {
            return differ("run " + std::to_string(i) + " font " + std::to_string(a.font.index) + "/" +
                          std::to_string(a.font.blob.id()) + " level " + std::to_string(a.level) + " instead of " +
                          std::to_string(b.font.index) + "/" + std::to_string(b.font.blob.id()) + " level " +
                          std::to_string(b.level));
        }
    }
    if (g.glyphs.size() != w.glyphs.size()) return differ("glyph count");
    for (std::size_t i = 0; i < g.glyphs.size(); ++i) {
        const ShapedGlyph& a = g.glyphs[i];
        const ShapedGlyph& b = w.glyphs[i];
        if (a.id != b.id || a.x_offset != b.x_offset || a.y_offset != b.y_offset || a.advance != b.advance) {
            return differ("glyph " + std::to_string(i) + ": " + std::to_string(a.id) + " " + std::to_string(a.x_offset) + " " +
                          std::to_string(a.y_offset) + " " + std::to_string(a.advance) + " instead of " +
                          std::to_string(b.id) + " " + std::to_string(b.x_offset) + " " + std::to_string(b.y_offset) +
                          " " + std::to_string(b.advance));
        }
    }
    if (g.lines.size() != w.lines.size()) return differ("line count");
    for (std::size_t l = 0; l < g.lines.size(); ++l) {
        const Line& a = g.lines[l];
        const Line& b = w.lines[l];
        const std::string at = "line " + std::to_string(l) + ": ";
        const LineMetrics& m = a.metrics;
        const LineMetrics& n = b.metrics;
        if (m.ascent != n.ascent || m.descent != n.descent || m.line_height != n.line_height ||
            m.baseline != n.baseline || m.offset != n.offset || m.advance != n.advance ||
            m.trailing_whitespace != n.trailing_whitespace || m.min_coord != n.min_coord ||
            m.max_coord != n.max_coord) {
            return differ(at + "metrics");
        }
        if (!(a.text_range == b.text_range) || a.hard_break != b.hard_break) return differ(at + "range");
        // Items are compared by number only, while the runs are compared field by field below.
        if (a.items.size() != b.items.size() || a.runs.size() != b.runs.size()) return differ(at + "items");
        for (std::size_t r = 0; r < a.runs.size(); ++r) {
            const GlyphRun& x = a.runs[r];
            const GlyphRun& y = b.runs[r];
            if (!(x.font == y.font) || x.bidi_level != y.bidi_level || x.offset != y.offset ||
                x.baseline != y.baseline || x.advance != y.advance || x.glyph_start != y.glyph_start ||
                x.glyph_count != y.glyph_count || !(x.text_range == y.text_range) || x.coords_start != y.coords_start ||
                x.coords_end != y.coords_end) {
                return differ(at + "glyph run " + std::to_string(r));
            }
        }
        // line_data runs parallel to lines: entry l belongs to line l.
        const LineData& c = g.line_data[l];
        const LineData& e = w.line_data[l];
        // The size of visual is part of this test, so the loop that follows can index both sides.
        if (c.cluster_start != e.cluster_start || c.cluster_end != e.cluster_end || c.para_level != e.para_level ||
            c.visual.size() != e.visual.size()) {
            return differ(at + "clusters");
        }
        for (std::size_t v = 0; v < c.visual.size(); ++v) {
            if (c.visual[v].cluster != e.visual[v].cluster || c.visual[v].x != e.visual[v].x ||
                c.visual[v].advance != e.visual[v].advance) {
                return differ(at + "visual order");
            }
        }
    }
    if (g.positioned.size() != w.positioned.size()) return differ("positioned glyph count");
    for (std::size_t i = 0; i < g.positioned.size(); ++i) {
        const PositionedGlyph& a = g.positioned[i];
        const PositionedGlyph& b = w.positioned[i];
        if (a.id != b.id || a.x != b.x || a.y != b.y) return differ("positioned glyph " + std::to_string(i));
    }
    return ::testing::AssertionSuccess();
}

// A small deterministic generator. The state must not start at zero: shifts and xors of zero give
// zero, and every number after it would be zero too.
struct Xorshift {
    std::uint64_t x;
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    // Gives a value from 0 to n - 1; for n of 0 it returns 0 instead of dividing by zero.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(next() % n); }
};

// Latin, digits, spaces, tabs, line feeds (also CR LF and a lone CR), a combining mark, an
// emoji sequence, Hebrew and Arabic (other fonts, right to left), Arabic digits.
const char* const PIECES[] = {"a",  "word ", "Bc", " ",        "\t",           "\n",        "\n",    "\r\n",
                              "\r", "12",    "-",  "\u0301",   "\U0001F44D\U0001F3FD", "\u05E9\u05DC\u05D5\u05DD ",
                              "\u0645\u0631\u062D\u0628\u0627", "\u0661\u0662", "(x)", "... "};

// Pieces are joined with nothing between them, so new combinations form at the seams: a lone "\r"
// followed by "\n" becomes CR LF, and a combining mark attaches to whatever precedes it. "\n"
// stands in the table twice, which doubles its chance.
std::string random_text(Xorshift& r, std::size_t pieces) {
    std::string s;
    for (std::size_t i = 0; i < pieces; ++i) s += PIECES[r.below(std::size(PIECES))];
    return s;
}

std::size_t char_start(const std::string& s, std::size_t i) {
    i = std::min(i, s.size());
    while (i > 0 && i < s.size() && (std::uint8_t(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

// Editing lays out only the paragraphs an edit touches; the result must be the layout of the
// whole new text, field for field, whatever the edit, width and alignment.
TEST_F(EditorTest, RelayoutAfterEditsEqualsAWholeLayout) {
    struct Setting {
        std::optional<float> width;
        Alignment alignment;
    };
    const Setting settings[] = {{std::nullopt, Alignment::Start},
                                {std::nullopt, Alignment::Center},
                                {90.0f, Alignment::Start},
                                {90.0f, Alignment::Justified},
                                {140.0f, Alignment::End}};
    // Shared by all the settings, so each goes on where the previous one stopped and gets
    // different text and edits.
    Xorshift r{0x5EED1234ABCDull};
    for (const Setting& setting : settings) {
        PlainEditor e = editor(random_text(r, 40), setting.width);
        e.set_alignment(setting.alignment);
        e.refresh_layout(*fc_, lcx_);
        // Builds the reference from the editor's current text, style and scale. The captures are
        // by reference, so each call sees the latest edit. Lines are broken before they are
        // aligned, with the same width for both.
        auto whole_layout = [&] {
            Layout whole = build_layout(lcx_, *fc_, e.text(), e.style(), e.scale());
            whole.break_all_lines(setting.width);
            whole.align(setting.width, setting.alignment);
            return whole;
        };
        ASSERT_TRUE(same_layout(e.layout(), whole_layout())) << "first layout";
        for (int step = 0; step < 600; ++step) {
            const std::string& t = e.text();
            // The + 1 lets the end of the text be chosen as well, and keeps the range at one when
            // the text is empty.
            std::size_t x = char_start(t, r.below(t.size() + 1));
            std::size_t y = char_start(t, r.below(t.size() + 1));
            // Mostly short edits near one place, now and then a long one.
            if (r.below(4) != 0) y = char_start(t, std::min(t.size(), x + r.below(6)));
            EditorDriver d = drive(e);
            d.select_byte_range(x, y);
            // Values 3 and 4 both reach the default, so two steps in five insert and three delete.
            switch (r.below(5)) {
            case 0: d.delete_selection(); break;
            case 1: d.delete_backward(); break;
            case 2: d.delete_forward(); break;
            default: d.insert_or_replace_selection(random_text(r, 1 + r.below(3))); break;
            }
            // Now and then a whole new text (as undo restores one), sometimes empty.
            if (step % 100 == 99) e.set_text(step % 200 == 199 ? std::string() : random_text(r, 30));
            // Commands lay out on their own, but set_text only marks the layout stale, so it must
            // be refreshed before the comparison.
            e.refresh_layout(*fc_, lcx_);
            // Stops at the first mismatch, since later steps build on this layout. PrintToString
            // makes line feeds and other control characters in the text visible.
            ASSERT_TRUE(same_layout(e.layout(), whole_layout())) << "step " << step << " text " << ::testing::PrintToString(e.text());
        }
    }
}

/*
 * Checks text layout from shaping to caret and selection geometry, mostly in Latin text with
 * fallback and right-to-left cases. Styled text and inline boxes go into a TreeBuilder or
 * build_layout, which yields a Layout holding the text, lines, runs and glyphs; break_all_lines
 * then splits it at a width and align places the lines. A change to box sizes or indent shows up
 * after breaking and aligning again. Cursor and Selection work on the finished layout in byte
 * offsets. Expected widths are mostly measured from other layouts, so few checks depend on exact
 * font advances.
 */
#include "test_fonts.h"

#include <text/layout.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace text;

namespace {

class LayoutTest : public ::testing::Test {
protected:
    // The font context is made once per suite and shared by its tests, while each test gets a
    // fresh LayoutContext. The parameterised suite derived from this class runs the same pair
    // again, so teardown must leave the pointer ready for a new allocation.
    static void SetUpTestSuite() { fc_ = new FontContext(text_test::outfit_context()); }
    static void TearDownTestSuite() {
        delete fc_;
        fc_ = nullptr;
    }

    // The generic family after the named one gives characters missing from the first font a second
    // place to be found.
    static TextStyle outfit(float size = 20.0f) {
        TextStyle s;
        s.font_families = {std::string("Outfit"), GenericFamily::SansSerif};
        s.font_size = size;
        return s;
    }

    // White space is kept as written here: tabs, double spaces and line feeds survive. The result
    // already has lines, broken at line feeds only, so callers may read them without a call to
    // break_all_lines.
    Layout plain(std::string_view text, const TextStyle& style, float scale = 1.0f) {
        return build_layout(lcx_, *fc_, text, style, scale);
    }

    /// A layout built in collapse mode, broken at a width and aligned.
    Layout wrapped(std::string_view text, TextStyle style, std::optional<float> width, bool preserve = false) {
        // The order matters. The white space mode applies to text pushed after it is set, lines
        // exist to be aligned only after breaking, and a width of nullopt means no limit.
        TreeBuilder b(lcx_, *fc_, 1.0f, style);
        b.set_white_space_preserve(preserve);
        b.push_text(text);
        Layout layout;
        b.build_into(layout);
        layout.break_all_lines(width);
        layout.align(width, Alignment::Start);
        return layout;
    }

    static std::vector<std::string> line_texts(const Layout& layout) {
        std::vector<std::string> out;
        // Ranges are byte offsets into the layout's own text, after any collapsing. Trailing
        // spaces and line feeds belong to the line they end, which is why expected rows contain
        // them.
        for (const Line& l : layout.lines()) {
            out.push_back(layout.text().substr(l.text_range.start, l.text_range.end - l.text_range.start));
        }
        return out;
    }

    // A run carries font data but no family name, so this searches backwards: every face of every
    // family is matched by its own attributes until one yields the same data. An empty string
    // means that no family gave that font.
    std::string family_of(const GlyphRun& run) {
        for (std::size_t f = 0; f < fc_->collection.family_count(); ++f) {
            const FamilyInfo* fam = fc_->collection.family(FamilyId(f));
            for (std::uint32_t id : fam->fonts) {
                auto q = fc_->collection.match(FamilyId(f), fc_->collection.font(id)->attributes, fc_->source_cache);
                if (q && q->data == run.font) return fam->name;
            }
        }
        return {};
    }

    // Static because the suite setup runs before any test object exists.
    static FontContext* fc_;
    LayoutContext lcx_;
};

FontContext* LayoutTest::fc_ = nullptr;

}  // namespace

TEST_F(LayoutTest, LatinLineIsShapedInOutfit) {
    Layout layout = plain("Hello world", outfit());
    ASSERT_EQ(layout.lines().size(), 1u);
    const Line& line = layout.lines()[0];
    ASSERT_EQ(line.runs.size(), 1u);
    const GlyphRun& run = line.runs[0];
    EXPECT_EQ(family_of(run), "Outfit");
    EXPECT_EQ(run.font_size, 20.0f);
    // Eleven characters give eleven glyphs, the space included, so nothing was merged into a
    // ligature.
    EXPECT_EQ(run.glyph_count, 11u);
    EXPECT_EQ(run.brush, 0u);
    EXPECT_GT(run.advance, 80.0f);
    EXPECT_NEAR(layout.width(), run.advance, 0.01f);
    // The first line starts at 0, so its baseline lies exactly one ascent down.
    EXPECT_NEAR(line.metrics.baseline, line.metrics.ascent, 0.01f);
    EXPECT_GT(run.metrics.underline_size, 0.0f);
    EXPECT_LT(run.metrics.underline_offset, 0.0f);
    EXPECT_GT(run.metrics.strikethrough_offset, 0.0f);
    // Glyphs advance left to right on the baseline.
    auto glyphs = layout.glyphs(run);
    for (std::size_t i = 1; i < glyphs.size(); ++i) EXPECT_GT(glyphs[i].x, glyphs[i - 1].x);
    EXPECT_EQ(glyphs[0].y, run.baseline);
}

TEST_F(LayoutTest, KerningShowsInAdvances) {
    TextStyle s = outfit(40);
    float pair = plain("AV", s).width();
    float apart = plain("A", s).width() + plain("V", s).width();
    // Kerning draws A and V together, so the pair must be narrower than the two letters measured
    // apart. The margin of 1 rules out a mere rounding difference.
    EXPECT_LT(pair, apart - 1.0f);
}

TEST_F(LayoutTest, MissingCharacterComesFromFallbackFont) {
    Layout layout = plain("a\u2304b", outfit());
    const Line& line = layout.lines()[0];
    // The change of font alone splits the text, since all three characters share one style.
    ASSERT_EQ(line.runs.size(), 3u);
    EXPECT_EQ(family_of(line.runs[0]), "Outfit");
    EXPECT_EQ(family_of(line.runs[1]), "DejaVu Sans");
    EXPECT_EQ(family_of(line.runs[2]), "Outfit");
    // Glyph 0 is the font's "missing glyph" box, so any other id shows that the fallback font
    // really covers the character.
    EXPECT_NE(layout.glyphs(line.runs[1])[0].id, 0u);

    Layout emoji = plain("hi \U0001F600", outfit());
    EXPECT_EQ(family_of(emoji.lines()[0].runs.back()), text_test::system_families().emoji);
}

TEST_F(LayoutTest, BidiReordersRightToLeftRuns) {
    // Hebrew inside Latin: three runs in visual order, the middle one at level 1.
    Layout mixed = plain("abc \u05D0\u05D1\u05D2 def", outfit());
    const Line& line = mixed.lines()[0];
    ASSERT_EQ(line.runs.size(), 3u);
    EXPECT_EQ(line.runs[0].bidi_level, 0);
    EXPECT_EQ(line.runs[1].bidi_level, 1);
    EXPECT_EQ(line.runs[2].bidi_level, 0);
    // Runs are stored from left to right as drawn, so offsets rise even across the right-to-left
    // run.
    EXPECT_LT(line.runs[0].offset, line.runs[1].offset);
    EXPECT_LT(line.runs[1].offset, line.runs[2].offset);
    EXPECT_FALSE(mixed.is_rtl());

    // An Arabic paragraph runs right to left: the caret at its start is at the right edge.
    Layout arabic = plain("\u0645\u0631\u062D\u0628\u0627 abc", outfit());
    EXPECT_TRUE(arabic.is_rtl());
    const Line& aline = arabic.lines()[0];
    // Two runs: the Arabic word with the space after it (level 1, one fallback font), and "abc"
    // (level 2) to its left.
    ASSERT_EQ(aline.runs.size(), 2u);
    EXPECT_EQ(aline.runs[0].bidi_level, 2);
    EXPECT_EQ(aline.runs[1].bidi_level, 1);
    // Five Arabic letters of two bytes each plus the space make 11 bytes, so "abc" begins at byte
    // 11.
    EXPECT_EQ(aline.runs[1].text_range, (TextRange{0, 11}));
    Rect start = Cursor::from_byte_index(arabic, 0).geometry(arabic, 1);
    EXPECT_NEAR(start.x0, arabic.width(), 0.5f);
    // Right of the line is the logical start; left of it, the left edge of "abc" (before its "a").
    float mid = arabic.lines()[0].metrics.baseline - 2;
    EXPECT_EQ(Cursor::from_point(arabic, arabic.width() + 20, mid).index, 0u);
    EXPECT_EQ(Cursor::from_point(arabic, -20, mid).index, 11u);
    arabic.align(300.0f, Alignment::Start);
    // Start follows the paragraph direction, so here it means the right edge and all the free
    // space lies to the left of the text.
    EXPECT_NEAR(arabic.lines()[0].metrics.offset, 300.0f - arabic.width(), 0.01f);

    // Selecting the Hebrew word highlights exactly its run; its first letter is at the run's right.
    Selection hebrew{Cursor::from_byte_index(mixed, 4), Cursor::from_byte_index(mixed, 10)};
    // Bytes 4 to 10 are the three two-byte Hebrew letters after "abc ". They lie together on
    // screen, so one rectangle is enough.
    auto rects = hebrew.geometry(mixed);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].x0, line.runs[1].offset, 0.01f);
    EXPECT_NEAR(rects[0].x1, line.runs[1].offset + line.runs[1].advance, 0.01f);
    Rect first = Cursor::from_byte_index(mixed, 4).geometry(mixed, 1);
    Rect second = Cursor::from_byte_index(mixed, 6).geometry(mixed, 1);
    // Byte 6 is the second letter; reading from right to left, it is drawn to the left of the
    // first.
    EXPECT_GT(first.x0, second.x0);
}

TEST_F(LayoutTest, BuilderCollapsesWhiteSpace) {
    TreeBuilder b(lcx_, *fc_, 1.0f, outfit());
    // Leading spaces vanish and the mixed run between the words becomes one space, which leaves
    // "one two ". The next push starts with a space too, and that one is dropped because the text
    // already ends in one.
    b.push_text("  one \n\t two  ");
    b.push_style_span(outfit(30));
    b.push_text(" three ");
    b.pop_style_span();
    // Pushes a copy of the current style, so the pop after the line feed has its own entry to
    // remove and the root style stays in place.
    b.push_style_copy();
    // Only the line feed is pushed in preserve mode; in collapse mode it would turn into a space
    // and the second line would not exist.
    b.set_white_space_preserve(true);
    b.push_text("\n");
    b.pop_style_span();
    b.set_white_space_preserve(false);
    b.push_text("  four  ");
    Layout layout;
    // The spaces on both sides of the kept line feed are gone, as is the one at the very end.
    EXPECT_EQ(b.build_into(layout), "one two three\nfour");
    EXPECT_EQ(layout.lines().size(), 2u);
    // The span's run carries the larger size; the collapsed space before it keeps the root style.
    ASSERT_EQ(layout.lines()[0].runs.size(), 3u);
    EXPECT_EQ(layout.lines()[0].runs[1].font_size, 30.0f);
    // "one two " takes bytes 0 to 8 and "three" bytes 8 to 13; what is left for the third run is
    // the line feed.
    EXPECT_EQ(layout.lines()[0].runs[1].text_range, (TextRange{8, 13}));
}

TEST_F(LayoutTest, InlineBoxesTakeSpaceAndBreakOpportunities) {
    TreeBuilder b(lcx_, *fc_, 1.0f, outfit());
    b.push_text("ab ");
    // The fields are id, index, width and height. The index passed as 0 is replaced by the byte
    // position reached so far, and the size can be filled in after the build.
    b.push_inline_box({7, 0, 0, 0, InlineBoxKind::InFlow});
    b.push_text(" cd");
    b.push_inline_box({8, 0, 0, 0, InlineBoxKind::Absolute});
    Layout layout;
    // The box stands between the two spaces, so they do not collapse into one. The text is 6 bytes
    // long, with the boxes at 3 and 6.
    EXPECT_EQ(b.build_into(layout), "ab  cd");
    ASSERT_EQ(layout.inline_boxes().size(), 2u);
    EXPECT_EQ(layout.inline_boxes()[0].index, 3u);
    EXPECT_EQ(layout.inline_boxes()[1].index, 6u);
    // The size takes effect when lines are broken, so breaking and aligning have to follow this
    // change.
    layout.inline_boxes_mut()[0].width = 50;
    layout.inline_boxes_mut()[0].height = 40;
    layout.break_all_lines(std::nullopt);
    layout.align(std::nullopt, Alignment::Start);
    ASSERT_EQ(layout.lines().size(), 1u);
    const Line& line = layout.lines()[0];
    ASSERT_EQ(line.boxes.size(), 2u);
    EXPECT_EQ(line.boxes[0].id, 7u);
    // A box sits with its bottom on the baseline: 40 high means its top is 40 above, and the
    // line's ascent grows to hold it.
    EXPECT_NEAR(line.boxes[0].y, line.metrics.baseline - 40, 0.01f);
    EXPECT_GE(line.metrics.ascent, 40.0f);
    float without = plain("ab  cd", outfit()).width();
    EXPECT_NEAR(layout.width(), without + 50, 0.5f);
    // An absolutely positioned box (sized 0 x 0 by the inline layout) takes no room.
    EXPECT_EQ(line.boxes[1].width, 0.0f);
    // A width between the box and the text breaks around the box.
    layout.break_all_lines(60);
    // The box takes 50 of the 60, which leaves too little for either piece of text, so the box
    // parts the text before it from the text after it.
    EXPECT_EQ(line_texts(layout).size(), 3u);

    // Text that does not wrap does not break around a box either.
    TextStyle nowrap = outfit();
    nowrap.text_wrap_mode = TextWrapMode::NoWrap;
    TreeBuilder nb(lcx_, *fc_, 1.0f, nowrap);
    nb.push_text("ab");
    nb.push_inline_box({9, 0, 30, 30, InlineBoxKind::InFlow});
    nb.push_text("cd");
    Layout kept;
    nb.build_into(kept);
    // The box alone is 30 wide, three times the limit, yet the line stays whole and overflows.
    kept.break_all_lines(10);
    EXPECT_EQ(kept.lines().size(), 1u);
}

// One row of the line breaking table: a text, the settings to break it with and the exact text
// expected on each line.
struct BreakCase {
    const char* name;
    const char* text;
    // A multiple of the unit computed in the test, not a length in pixels.
    float width;
    bool preserve;
    TextWrapMode wrap;
    OverflowWrap overflow;
    WordBreak word_break;
    std::vector<std::string> lines;
};

// Takes the fonts and helpers from the fixture and adds the table row as parameter.
class LineBreaking : public LayoutTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(LineBreaking, Rows) {
    const BreakCase& c = GetParam();
    TextStyle s = outfit(20);
    s.text_wrap_mode = c.wrap;
    s.overflow_wrap = c.overflow;
    s.word_break = c.word_break;
    // Widths are in units of the width of "aaaa " so the rows do not depend on exact advances.
    float unit = plain("aaaa", s).width() + 1.0f;
    // The unit is four letters plus 1 of slack. At width 1 four letters fit without rounding
    // trouble and a fifth does not, so "aaaaaaaa" splits into two fours; at 1.5 a second word of
    // four still does not fit.
    Layout layout = wrapped(c.text, s, c.width * unit, c.preserve);
    EXPECT_EQ(line_texts(layout), c.lines) << c.name;
}

// Rows are best read in groups. The same kind of long word overflows under Normal and splits under
// Anywhere, BreakWord or BreakAll. A space that ends a line does not count against the width, so
// "aaaa " fits where "aaaa" does. NoWrap ignores the width but still obeys preserved line feeds.
INSTANTIATE_TEST_SUITE_P(
    Layout, LineBreaking,
    ::testing::Values(
        BreakCase{"fits", "aaaa aaaa", 3, false, TextWrapMode::Wrap, OverflowWrap::Normal, WordBreak::Normal, {"aaaa aaaa"}},
        BreakCase{"wraps at spaces", "aaaa aaaa aaaa", 1.5, false, TextWrapMode::Wrap, OverflowWrap::Normal,
                  WordBreak::Normal, {"aaaa ", "aaaa ", "aaaa"}},
        BreakCase{"long word overflows", "aaaaaaaaaaaa b", 1, false, TextWrapMode::Wrap, OverflowWrap::Normal,
                  WordBreak::Normal, {"aaaaaaaaaaaa ", "b"}},
        BreakCase{"overflow-wrap anywhere", "aaaaaaaa", 1, false, TextWrapMode::Wrap, OverflowWrap::Anywhere,
                  WordBreak::Normal, {"aaaa", "aaaa"}},
        BreakCase{"overflow-wrap break-word", "aaaaaaaa b", 1, false, TextWrapMode::Wrap, OverflowWrap::BreakWord,
                  WordBreak::Normal, {"aaaa", "aaaa ", "b"}},
        BreakCase{"break-all", "aaaaaa", 1, false, TextWrapMode::Wrap, OverflowWrap::Normal, WordBreak::BreakAll,
                  {"aaaa", "aa"}},
        BreakCase{"nowrap", "aaaa aaaa aaaa", 1, false, TextWrapMode::NoWrap, OverflowWrap::Normal, WordBreak::Normal,
                  {"aaaa aaaa aaaa"}},
        BreakCase{"pre keeps line feeds and spaces", "a  b\n\ncc  ", 1, true, TextWrapMode::NoWrap,
                  OverflowWrap::Normal, WordBreak::Normal, {"a  b\n", "\n", "cc  "}},
        BreakCase{"pre-wrap wraps and keeps spaces", "aaaa   aaaa\nb", 1.5, true, TextWrapMode::Wrap,
                  OverflowWrap::Normal, WordBreak::Normal, {"aaaa   ", "aaaa\n", "b"}},
        BreakCase{"collapsed line feeds do not break", "aaaa\naaaa", 3, false, TextWrapMode::Wrap,
                  OverflowWrap::Normal, WordBreak::Normal, {"aaaa aaaa"}},
        BreakCase{"trailing line feed makes an empty line", "a\n", 3, true, TextWrapMode::Wrap,
                  OverflowWrap::Normal, WordBreak::Normal, {"a\n", ""}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and must be unique, so
        // "overflow-wrap anywhere" becomes "overflow_wrap_anywhere". Two rows must therefore
        // differ in more than punctuation.
        std::string n = info.param.name;
        // std::isalnum is undefined for negative values, which a plain char can have, hence the
        // cast.
        for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(LayoutTest, ContentWidths) {
    TextStyle s = outfit(20);
    float word = plain("aaaaaa", s).width();
    float full = plain("aaaaaa bb", s).width();
    Layout layout = wrapped("aaaaaa bb", s, std::nullopt);
    ContentWidths w = layout.calculate_content_widths();
    // The minimum is the longest unbreakable piece, here the six letter word without the space
    // after it; the maximum is the text on one line.
    EXPECT_NEAR(w.min, word, 0.01f);
    EXPECT_NEAR(w.max, full, 0.01f);
    EXPECT_NEAR(layout.full_width(), full, 0.01f);

    s.overflow_wrap = OverflowWrap::Anywhere;
    Layout anywhere = wrapped("aaaaaa bb", s, std::nullopt);
    // When a break is allowed between any two letters, the widest piece shrinks to about one
    // letter of six, well under half the word.
    EXPECT_LT(anywhere.calculate_content_widths().min, word / 2);
    s.overflow_wrap = OverflowWrap::BreakWord;  // does not change min-content
    EXPECT_NEAR(wrapped("aaaaaa bb", s, std::nullopt).calculate_content_widths().min, word, 0.01f);

    // Breaking at 0 still keeps whole words on their lines (min-content lines).
    s.overflow_wrap = OverflowWrap::Normal;
    Layout narrow = wrapped("aaaaaa bb", s, 0.0f);
    EXPECT_EQ(narrow.lines().size(), 2u);
    // The first line holds the long word and a trailing space, yet the width equals the bare word:
    // the trailing space is not counted.
    EXPECT_NEAR(narrow.width(), word, 0.01f);
}

TEST_F(LayoutTest, AlignmentOffsets) {
    TextStyle s = outfit(20);
    Layout layout = wrapped("aa bb cc dd ee ff gg", s, 120.0f);
    ASSERT_GE(layout.lines().size(), 2u);
    const float w = 120.0f;
    layout.align(w, Alignment::Right);
    // Right alignment puts all free space in front, so offset plus advance reaches the edge on
    // every line.
    for (const Line& l : layout.lines()) EXPECT_NEAR(l.metrics.offset + l.metrics.advance, w, 0.01f);
    layout.align(w, Alignment::Center);
    // Centring halves the free space: offset = (w - advance) / 2, written here without the
    // division.
    for (const Line& l : layout.lines()) EXPECT_NEAR(l.metrics.offset * 2 + l.metrics.advance, w, 0.01f);
    layout.align(w, Alignment::End);
    // In a left-to-right paragraph End is the right edge, the mirror image of the Arabic case
    // above.
    EXPECT_NEAR(layout.lines()[0].metrics.offset + layout.lines()[0].metrics.advance, w, 0.01f);

    layout.align(w, Alignment::Justified);
    const Line& first = layout.lines()[0];
    // The last glyph of a justified line ends at the right edge; the last line is not justified.
    float end = first.runs.back().offset + first.runs.back().advance - first.metrics.trailing_whitespace;
    // The trailing space hangs beyond the edge, so it is subtracted before comparing.
    EXPECT_NEAR(end, w, 0.5f);
    const Line& last = layout.lines().back();
    // The last line begins at 0 and keeps its natural width, so its visible end equals its
    // advance.
    EXPECT_NEAR(last.runs.back().offset + last.runs.back().advance - last.metrics.trailing_whitespace,
                last.metrics.advance, 0.01f);

    // Justify, then left: nothing of the justification remains.
    Layout fresh = wrapped("aa bb cc dd ee ff gg", s, 120.0f);
    // Aligning again works on a layout whose glyphs justification has already moved, so align must
    // undo that first or the shifts would add up.
    layout.align(w, Alignment::Left);
    ASSERT_EQ(layout.glyphs().size(), fresh.glyphs().size());
    for (std::size_t i = 0; i < fresh.glyphs().size(); ++i) EXPECT_FLOAT_EQ(layout.glyphs()[i].x, fresh.glyphs()[i].x);

    // Overflowing lines stay at the left unless asked.
    Layout wide = wrapped("aaaaaaaaaaaaaaaaaa", s, 20.0f);
    wide.align(20.0f, Alignment::Right);
    // The single word is wider than 20, so the free space is negative; by default the offset stops
    // at 0 and the start of the text stays visible.
    EXPECT_EQ(wide.lines()[0].metrics.offset, 0.0f);
    // The flag lets the offset go negative, so the right edge lines up and the start sticks out to
    // the left.
    wide.align(20.0f, Alignment::Right, {true});
    EXPECT_LT(wide.lines()[0].metrics.offset, 0.0f);
}

TEST_F(LayoutTest, SpacingAndScale) {
    TextStyle s = outfit(20);
    float base = plain("ab cd", s).width();
    s.letter_spacing = 2;
    EXPECT_NEAR(plain("ab cd", s).width(), base + 2 * 5, 0.01f);  // every character, the space included
    s.letter_spacing = 0;
    s.word_spacing = 5;
    // Word spacing is added once, for the single space, not per character.
    EXPECT_NEAR(plain("ab cd", s).width(), base + 5, 0.01f);
    s.word_spacing = 0;
    // A preserved tab is eight spaces wide and draws no glyph.
    Layout tab = plain("a\tb", s);
    EXPECT_NEAR(tab.width(), plain("a        b", s).width(), 0.01f);
    // Just "a" and "b" have glyphs; the tab only moves the position of what follows.
    EXPECT_EQ(tab.glyphs().size(), 2u);
    Layout twice = plain("ab cd", s, 2.0f);
    EXPECT_NEAR(twice.width(), base * 2, 0.5f);
    EXPECT_EQ(twice.scale(), 2.0f);
    // Results are in scaled units: the style still says 20, the run reports 20 x 2 = 40.
    EXPECT_EQ(twice.lines()[0].runs[0].font_size, 40.0f);

    s.line_height = {LineHeight::Kind::Absolute, 30};
    Layout lh = plain("a\nb", s);
    // Two lines of exactly 30 each, whatever the font's own ascent and descent.
    EXPECT_NEAR(lh.height(), 60, 0.01f);
    s.line_height = {LineHeight::Kind::FontSizeRelative, 1.2f};
    // The relative height uses the scaled font size: 1.2 x 20 x 2 = 48.
    EXPECT_NEAR(plain("a", s, 2.0f).height(), 48, 0.01f);
}

TEST_F(LayoutTest, TextTransformUsesFullCaseMapping) {
    // The sharp s becomes two letters, so six letters turn into seven; mapping one character to
    // one could not do this.
    EXPECT_EQ(apply_text_transform("straße", TextTransform::Uppercase), "STRASSE");
    EXPECT_EQ(apply_text_transform("ÀB", TextTransform::Lowercase), "àb");
    EXPECT_EQ(apply_text_transform("Keep", TextTransform::None), "Keep");
}

TEST_F(LayoutTest, HitTestingAndCaret) {
    TextStyle s = outfit(20);
    // The width holds "abc def" with 2 to spare but not the next word, so the break falls after
    // the second space and "ghi" starts at byte 8.
    Layout layout = wrapped("abc def ghi", s, plain("abc def", s).width() + 2);
    ASSERT_EQ(line_texts(layout), (std::vector<std::string>{"abc def ", "ghi"}));
    const Line& l0 = layout.lines()[0];
    const Line& l1 = layout.lines()[1];
    float mid0 = (l0.metrics.min_coord + l0.metrics.max_coord) / 2;
    float mid1 = (l1.metrics.min_coord + l1.metrics.max_coord) / 2;
    float a = plain("a", s).width();

    EXPECT_EQ(Cursor::from_point(layout, -5, mid0).index, 0u);
    // A click goes to the nearer edge of the letter: at 0.3 of its width the caret lands before
    // it, at 0.7 after it.
    EXPECT_EQ(Cursor::from_point(layout, a * 0.3f, mid0).index, 0u);
    EXPECT_EQ(Cursor::from_point(layout, a * 0.7f, mid0).index, 1u);
    EXPECT_EQ(Cursor::from_point(layout, 1000, mid1).index, 11u);
    EXPECT_EQ(Cursor::from_point(layout, 1, 1000).index, 8u);   // below: last line
    EXPECT_EQ(Cursor::from_point(layout, 1, -50).index, 0u);    // above: first line
    Cursor end0 = Cursor::from_point(layout, 1000, mid0);
    EXPECT_EQ(end0.index, 8u);
    EXPECT_EQ(end0.affinity, Affinity::Upstream);

    Rect c1 = Cursor::from_byte_index(layout, 1).geometry(layout, 1.5f);
    EXPECT_NEAR(c1.x0, a, 0.01f);
    // The last argument of geometry sets the caret's width, and its height spans the whole line.
    EXPECT_NEAR(c1.width(), 1.5f, 0.001f);
    EXPECT_EQ(c1.y0, l0.metrics.min_coord);
    EXPECT_EQ(c1.y1, l0.metrics.max_coord);
    // The same byte index draws at the end of line 0 upstream and at the start of line 1 downstream.
    Rect up = Cursor::from_byte_index(layout, 8, Affinity::Upstream).geometry(layout, 1);
    Rect down = Cursor::from_byte_index(layout, 8, Affinity::Downstream).geometry(layout, 1);
    EXPECT_EQ(up.y0, l0.metrics.min_coord);
    EXPECT_EQ(down.y0, l1.metrics.min_coord);
    EXPECT_NEAR(down.x0, 0, 0.01f);
}

TEST_F(LayoutTest, SelectionRectangles) {
    TextStyle s = outfit(20);
    Layout layout = wrapped("abc def ghi", s, plain("abc def", s).width() + 2);
    // Bytes 1 to 10 run from before "b" to after "gh", so the selection crosses the line break and
    // needs one rectangle per line.
    Selection sel{Cursor::from_byte_index(layout, 1), Cursor::from_byte_index(layout, 10)};
    auto rects = sel.geometry(layout);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].x0, plain("a", s).width(), 0.01f);
    EXPECT_EQ(rects[0].y0, layout.lines()[0].metrics.min_coord);
    EXPECT_NEAR(rects[1].x0, 0, 0.01f);
    EXPECT_NEAR(rects[1].x1, plain("gh", s).width(), 0.01f);
    // Reversed endpoints give the same rectangles; a collapsed selection gives none.
    Selection back{sel.focus, sel.anchor};
    EXPECT_EQ(back.geometry(layout), rects);
    EXPECT_TRUE((Selection{sel.anchor, sel.anchor}).geometry(layout).empty());
}

TEST_F(LayoutTest, EmptyTextHasOneLine) {
    Layout layout = plain("", outfit());
    ASSERT_EQ(layout.lines().size(), 1u);
    // With no glyphs to measure, the line still takes its height from the style's font, so an
    // empty text field has room for a caret.
    EXPECT_GT(layout.height(), 20.0f);
    EXPECT_EQ(layout.width(), 0.0f);
    Rect caret = Cursor::from_byte_index(layout, 0).geometry(layout, 1);
    EXPECT_GT(caret.height(), 20.0f);
}

TEST_F(LayoutTest, TextIndent) {
    TextStyle s = outfit(20);
    Layout layout = wrapped("aa bb cc dd ee ff", s, std::nullopt);
    float plain_width = layout.width();
    // The values are the amount, whether the indent hangs, and whether it applies after forced
    // breaks too. They take effect at the next break, not at once.
    layout.set_text_indent({30, false, false});
    layout.break_all_lines(std::nullopt);
    layout.align(std::nullopt, Alignment::Left);
    EXPECT_NEAR(layout.width(), plain_width + 30, 0.01f);
    EXPECT_NEAR(layout.lines()[0].runs[0].offset, 30, 0.01f);
    // The indent counts towards the maximum content width, so a box sized from it still holds the
    // text on one line.
    EXPECT_NEAR(layout.calculate_content_widths().max, plain_width + 30, 0.01f);

    // Hanging: the first line starts at 0, the others are indented.
    float w = plain("aa bb cc", s).width() + 35;
    // The limit leaves 35 beyond three words, so an indented line can still hold three words: 30
    // for the indent and 5 spare.
    layout.set_text_indent({30, true, false});
    layout.break_all_lines(w);
    layout.align(w, Alignment::Left);
    ASSERT_GE(layout.lines().size(), 2u);
    EXPECT_NEAR(layout.lines()[0].runs[0].offset, 0, 0.01f);
    EXPECT_NEAR(layout.lines()[1].runs[0].offset, 30, 0.01f);
    // The indent uses up part of the available width; otherwise indented lines would run past the
    // limit.
    EXPECT_LE(layout.lines()[1].metrics.advance, w);

    // Each line: lines after a forced break are indented too.
    Layout paras = wrapped("aa\nbb", s, std::nullopt, true);
    paras.set_text_indent({10, false, true});
    paras.break_all_lines(std::nullopt);
    paras.align(std::nullopt, Alignment::Left);
    EXPECT_NEAR(paras.lines()[1].runs[0].offset, 10, 0.01f);
    // Without the last flag only the very first line is indented, so the line after the line feed
    // returns to 0 and no trace of the earlier setting is left.
    paras.set_text_indent({10, false, false});
    paras.break_all_lines(std::nullopt);
    paras.align(std::nullopt, Alignment::Left);
    EXPECT_NEAR(paras.lines()[1].runs[0].offset, 0, 0.01f);
}

TEST_F(LayoutTest, BrokenUtf8IsLaidOutWithoutHarm) {
    // Four kinds of damage: bytes that never occur in UTF-8, a three byte sequence cut short, an
    // encoded surrogate (U+D800) and a value above U+10FFFF.
    const std::string broken = "a\xff\xfe b\xe2\x82 \xed\xa0\x80 c\xf4\x90\x80\x80";
    Layout layout = plain(broken, outfit());
    ASSERT_EQ(layout.lines().size(), 1u);
    EXPECT_GT(layout.width(), 0.0f);
    // Visits every byte, including offsets inside a sequence and the one past the end, because
    // callers may ask for any of them. Each must give a caret within the line.
    for (std::size_t i = 0; i <= broken.size(); ++i) {
        Rect r = Cursor::from_byte_index(layout, i).geometry(layout, 1);
        EXPECT_GE(r.x0, 0.0f);
        EXPECT_LE(r.x0, layout.width() + 0.01f);
    }
    Selection all{Cursor::from_byte_index(layout, 0), Cursor::from_byte_index(layout, broken.size())};
    EXPECT_EQ(all.geometry(layout).size(), 1u);
}

TEST_F(LayoutTest, SpansCarryTheirNodeAsBrush) {
    TextStyle root = outfit();
    root.brush = 1;
    TreeBuilder b(lcx_, *fc_, 1.0f, root);
    b.push_text("plain ");
    // Copied from the root so that the brush is the only difference. Font and size match, and
    // still the runs must split, so that each can be traced to its own span.
    TextStyle link = root;
    link.brush = 42;
    b.push_style_span(link);
    b.push_text("link");
    b.pop_style_span();
    b.push_text(" after");
    Layout layout;
    b.build_into(layout);
    const Line& line = layout.lines()[0];
    ASSERT_EQ(line.runs.size(), 3u);
    EXPECT_EQ(line.runs[0].brush, 1u);
    EXPECT_EQ(line.runs[1].brush, 42u);
    EXPECT_EQ(line.runs[2].brush, 1u);
}

TEST_F(LayoutTest, KeepAllKeepsIdeographsTogether) {
    TextStyle s = outfit(20);
    const char* ideographs = "\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05";
    // Ideographs may normally break between one another without a space, so a narrow width gives
    // several lines.
    EXPECT_GT(wrapped(ideographs, s, 30.0f).lines().size(), 1u);
    s.word_break = WordBreak::KeepAll;
    // Under KeepAll the six count as one word, which overflows instead of breaking; the next check
    // shows that a space still allows a break.
    EXPECT_EQ(wrapped(ideographs, s, 30.0f).lines().size(), 1u);
    EXPECT_EQ(wrapped(std::string(ideographs) + " \u4E00\u4E01", s, 30.0f).lines().size(), 2u);
}

// Rich-text layout: styled text and inline boxes shaped into runs, broken into lines
// at a width, aligned, and queried for hit tests, carets and selections.
// All measures are device pixels (CSS pixels times the scale the layout was built at).
#pragma once

#include <text/font_collection.h>
#include <text/style.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// A byte range of the layout's text.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

/// How a box stands in the text: in flow, absolutely positioned, or floated.
enum class InlineBoxKind : std::uint8_t { InFlow = 0, Absolute = 1, Float = 2 };

/// A box that sits in the text at a byte index (an image, an inline-block, a control).
/// Every kind takes its width and height in the line; the kind matters to the builder (only
/// in-flow boxes count as content for white-space collapsing) and to whoever places the box.
struct InlineBox {
    std::uint64_t id = 0;
    std::size_t index = 0;  ///< byte offset in the text
    float width = 0;
    float height = 0;
    InlineBoxKind kind = InlineBoxKind::InFlow;
};

enum class Alignment : std::uint8_t { Start, End, Left, Right, Center, Justified };

struct AlignmentOptions {
    /// Align lines wider than the container too (otherwise they start at the left edge).
    bool align_when_overflowing = false;
};

/// Underline and strikethrough placement of a run (offsets above the baseline; negative below).
struct RunMetrics {
    float ascent = 0, descent = 0, leading = 0;
    float underline_offset = 0, underline_size = 0;
    float strikethrough_offset = 0, strikethrough_size = 0;
};

/// A glyph with its position in layout coordinates (x from the layout's left, y the baseline).
struct PositionedGlyph {
    std::uint32_t id = 0;
    float x = 0;
    float y = 0;
};

/// Glyphs of one font and style on one line, in visual order.
struct GlyphRun {
    FontData font;
    float font_size = 0;
    std::size_t coords_start = 0, coords_end = 0;  ///< slice of Layout::coords()
    float synthetic_skew = 0;                      ///< degrees, 0 for none
    bool synthetic_bold = false;
    std::uint8_t bidi_level = 0;
    float offset = 0;    ///< x of the run's left edge
    float baseline = 0;  ///< y of the baseline
    float advance = 0;
    std::size_t glyph_start = 0, glyph_count = 0;  ///< slice of Layout::glyphs()
    RunMetrics metrics;
    std::uint64_t brush = 0;
    TextRange text_range;
};

/// An inline box placed on a line.
struct PositionedInlineBox {
    std::uint64_t id = 0;
    InlineBoxKind kind = InlineBoxKind::InFlow;
    float x = 0, y = 0, width = 0, height = 0;
};

struct LineMetrics {
    float ascent = 0;        ///< above the baseline, half-leading included
    float descent = 0;       ///< below the baseline, half-leading included
    float line_height = 0;
    float baseline = 0;      ///< y of the baseline
    float offset = 0;        ///< x where the line's content starts after alignment
    float advance = 0;       ///< width without trailing white space, text indent included
    float trailing_whitespace = 0;
    float min_coord = 0;     ///< top of the line box
    float max_coord = 0;     ///< bottom of the line box
};

/// One item of a line in visual order: a glyph run or an inline box.
struct LineItem {
    bool is_box = false;
    std::size_t index = 0;  ///< into Line::runs or Line::boxes
};

struct Line {
    LineMetrics metrics;
    TextRange text_range;
    bool hard_break = false;  ///< ends with a forced break (line feed)
    std::vector<LineItem> items;
    std::vector<GlyphRun> runs;
    std::vector<PositionedInlineBox> boxes;
};

/// CSS text-indent in layout pixels: the first line (hanging: every other line) starts
/// `length` in from its start edge; with `each_line` also every line after a forced break.
struct TextIndent {
    float length = 0;
    bool hanging = false;
    bool each_line = false;
    friend bool operator==(const TextIndent&, const TextIndent&) = default;
};

struct ContentWidths {
    float min = 0;
    float max = 0;
};

enum class Affinity : std::uint8_t { Downstream, Upstream };

class Layout;

/// A caret position: a byte index and, at a soft line end, which line it belongs to.
struct Cursor {
    std::size_t index = 0;
    Affinity affinity = Affinity::Downstream;

    /// The position nearest a point; the side of the cluster under the point decides.
    static Cursor from_point(const Layout& layout, float x, float y);
    static Cursor from_byte_index(const Layout& layout, std::size_t index, Affinity affinity = Affinity::Downstream);
    /// The caret rectangle of the given width at this position.
    Rect geometry(const Layout& layout, float width) const;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

/// A selection between an anchor and a focus.
struct Selection {
    Cursor anchor;
    Cursor focus;
    bool is_collapsed() const { return anchor.index == focus.index; }
    TextRange text_range() const {
        return anchor.index <= focus.index ? TextRange{anchor.index, focus.index} : TextRange{focus.index, anchor.index};
    }
    /// One rectangle per line and contiguous stretch of the selected text.
    std::vector<Rect> geometry(const Layout& layout) const;
};

struct LayoutData;

/// A laid-out paragraph (or several, separated by line feeds).
class Layout {
public:
    Layout();
    ~Layout();
    Layout(const Layout&);
    Layout& operator=(const Layout&);
    Layout(Layout&&) noexcept;
    Layout& operator=(Layout&&) noexcept;

    const std::string& text() const;
    float scale() const;
    /// Widest line after breaking (trailing white space excluded).
    float width() const;
    /// Width of the text with only forced breaks (the max-content width).
    float full_width() const;
    float height() const;
    /// True when the first paragraph runs right to left.
    bool is_rtl() const;

    /// Inline boxes in text order; their sizes may be changed before breaking.
    std::span<const InlineBox> inline_boxes() const;
    std::span<InlineBox> inline_boxes_mut();

    /// Narrowest width that avoids overflow, and width without soft breaks.
    ContentWidths calculate_content_widths() const;
    /// Sets the indent used by the next breaking and alignment.
    void set_text_indent(TextIndent indent);
    /// Breaks every line at the width (no limit when absent).
    void break_all_lines(std::optional<float> max_advance);
    /// Places the lines inside the container width (the layout's width when absent).
    /// Each call starts from unaligned lines, so an earlier justification leaves nothing behind.
    void align(std::optional<float> container_width, Alignment alignment, AlignmentOptions options = {});
    /// Drops measurements kept from the last breaking (content widths); the next call measures anew.
    void invalidate_measurements();

    std::span<const Line> lines() const;
    std::span<const PositionedGlyph> glyphs() const;
    std::span<const PositionedGlyph> glyphs(const GlyphRun& run) const {
        return glyphs().subspan(run.glyph_start, run.glyph_count);
    }
    /// Normalised variation coordinates; runs refer to slices of this list.
    std::span<const float> coords() const;

    /// Private data, shared with the builder and the hit-testing code.
    LayoutData& data() { return *data_; }
    const LayoutData& data() const { return *data_; }

private:
    std::unique_ptr<LayoutData> data_;
};

/// Reusable scratch state for building layouts (break iterators, buffers).
class LayoutContext {
public:
    LayoutContext();
    ~LayoutContext();
    LayoutContext(LayoutContext&&) noexcept;
    LayoutContext& operator=(LayoutContext&&) noexcept;
    struct Scratch;
    Scratch& scratch() { return *scratch_; }

private:
    std::unique_ptr<Scratch> scratch_;
};

/// Builds a layout from a tree of style spans, text and inline boxes. White space of text
/// pushed in collapse mode is collapsed as CSS `white-space: normal` does; preserve mode keeps it.
class TreeBuilder {
public:
    TreeBuilder(LayoutContext& layout_context, FontContext& font_context, float scale, TextStyle root_style);
    ~TreeBuilder();

    void push_style_span(TextStyle style);
    /// Pushes a copy of the current span.
    void push_style_copy();
    void pop_style_span();
    /// Appends text in the current white-space mode.
    void push_text(std::string_view text);
    /// Ends the pending text; later text starts anew (no effect on collapsing).
    void flush_text();
    /// true: spaces and line feeds survive; false: collapsed.
    void set_white_space_preserve(bool preserve);
    bool white_space_preserve() const { return preserve_; }
    /// Appends an inline box at the current text position. An in-flow box counts as content:
    /// the white space after it is not dropped as leading white space.
    void push_inline_box(InlineBox box);
    /// Whether in-flow content has started, and whether the last item was an inline box.
    bool content_started() const { return content_started_; }
    bool last_was_box() const { return last_was_box_; }
    /// The text built so far (byte length is the current text position).
    const std::string& current_text() const { return text_; }

    /// Shapes everything into the layout; returns the finished text.
    std::string build_into(Layout& layout);

private:
    struct Span {
        std::size_t start;
        std::size_t end;
        std::size_t style;
    };
    void append(std::string_view s);
    void append_styled(std::string_view s, std::size_t style);
    void emit_pending_space();

    LayoutContext& layout_context_;
    FontContext& font_context_;
    float scale_;
    std::vector<TextStyle> styles_;
    std::vector<std::size_t> stack_;
    std::vector<Span> spans_;
    std::vector<InlineBox> boxes_;
    std::string text_;
    bool preserve_ = false;
    bool content_started_ = false;
    bool last_was_box_ = false;
    bool pending_space_ = false;
    std::size_t pending_style_ = 0;
};

/// Builds a layout of one text in one style (markers, editors, labels).
Layout build_layout(LayoutContext& layout_context, FontContext& font_context, std::string_view text,
                    const TextStyle& style, float scale);

}  // namespace text

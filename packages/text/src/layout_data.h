// Private data of a layout: shaped clusters in logical order and the broken lines.
#pragma once

#include <text/layout.h>

#include <limits>

namespace text {

enum ClusterFlag : std::uint8_t {
    CLUSTER_WHITESPACE = 1,     ///< space or tab: hangs at a line end
    CLUSTER_NEWLINE = 2,        ///< forced break after it
    CLUSTER_BREAK_AFTER = 4,    ///< a soft break opportunity follows
    CLUSTER_WRAP_BEFORE = 8,    ///< overflow-wrap may break before it
    CLUSTER_MIN_ANYWHERE = 16,  ///< overflow-wrap: anywhere (counts for min-content)
    CLUSTER_JUSTIFY = 32,       ///< a justification opportunity (word separator)
};

constexpr std::uint32_t NO_RUN = std::numeric_limits<std::uint32_t>::max();

/// One shaping cluster (or inline box) in logical order.
struct Cluster {
    std::uint32_t text_start = 0;
    std::uint32_t text_end = 0;
    float advance = 0;
    std::uint32_t glyph_start = 0;
    std::uint32_t glyph_count = 0;
    std::uint32_t run = NO_RUN;
    std::int32_t box = -1;
    std::uint8_t flags = 0;
};

struct ShapedGlyph {
    std::uint32_t id = 0;
    float x_offset = 0;
    float y_offset = 0;  ///< y up
    float advance = 0;
};

/// One shaped item: a font, a style and a bidi level over a range of clusters.
struct ShapedRun {
    FontData font;
    float font_size = 0;
    std::size_t coords_start = 0, coords_end = 0;
    float synthetic_skew = 0;
    bool synthetic_bold = false;
    std::uint8_t level = 0;
    RunMetrics metrics;
    float above = 0;  ///< line-box extent above the baseline (with half-leading)
    float below = 0;
    std::uint64_t brush = 0;
    std::uint32_t cluster_start = 0, cluster_end = 0;
};

struct VisualCluster {
    std::uint32_t cluster = 0;
    float x = 0;
    float advance = 0;
};

struct LineData {
    std::uint32_t cluster_start = 0, cluster_end = 0;
    float indent = 0;
    std::uint8_t para_level = 0;
    std::vector<VisualCluster> visual;
};

/// The shaper's state where a paragraph starts: the font and bidi level of the item that ends
/// the paragraph before (none at the start), and the last script of its own (an ICU
/// UScriptCode, Common for none) met before, which characters without one take.
struct ShapeState {
    std::optional<QueryFont> font;
    std::uint8_t level = 0;
    std::int32_t script = 0;
    /// Whether a character with a script of its own came before; until then `script` is the
    /// first such character's, wherever it is in the text.
    bool script_seen = false;
};

bool operator==(const ShapeState& a, const ShapeState& b);

/// One paragraph of a layout built paragraph by paragraph: its text (up to and with its line
/// feed), what it holds of each list of the layout data, and the shaper's state after it.
/// The paragraphs follow one another in every list, so that one can be replaced.
struct ParagraphPiece {
    std::size_t bytes = 0;
    std::size_t clusters = 0, glyphs = 0, runs = 0, coords = 0, bidi_paragraphs = 0;
    std::size_t lines = 0, positioned = 0;
    ShapeState exit;
};

struct LayoutData {
    std::string text;
    float scale = 1.0f;
    std::vector<ShapedRun> runs;
    std::vector<Cluster> clusters;
    std::vector<ShapedGlyph> glyphs;
    std::vector<float> coords;
    std::vector<InlineBox> boxes;
    std::vector<std::pair<std::size_t, std::uint8_t>> paragraphs;  ///< start byte, level
    float empty_above = 0, empty_below = 0;  ///< metrics of a line without clusters

    std::vector<Line> lines;
    std::vector<LineData> line_data;
    std::vector<PositionedGlyph> positioned;
    float width = 0, full_width = 0, height = 0;
    std::optional<ContentWidths> content_widths;
    TextIndent indent;
    bool broken = false;
    /// Set by the paragraph builder (one style, no boxes, no indent); empty otherwise.
    std::vector<ParagraphPiece> pieces;

    std::uint8_t para_level_at(std::size_t byte) const {
        std::uint8_t level = 0;
        for (auto& [start, l] : paragraphs) {
            if (start > byte) break;
            level = l;
        }
        return level;
    }
};

/// Shapes text[a, b) (whole paragraphs: a starts the text or follows a line feed, b ends the
/// text or follows a line feed) in one style, no boxes, into `out` (appended; text offsets are
/// those of `text`, cluster, glyph, run and coordinate indices count from the start of `out`'s
/// lists), one piece per paragraph (and an empty last one when b ends the text after a line
/// feed, or the text is empty), starting from `entry`. Piece lines and glyph counts are left 0.
void shape_plain_paragraphs(LayoutContext& layout_context, FontContext& font_context, const std::string& text,
                            std::size_t a, std::size_t b, const TextStyle& style, float scale, ShapeState entry,
                            LayoutData& out, std::vector<ParagraphPiece>& pieces);
/// The script the first paragraph of a text starts from: that of its first character with one.
std::int32_t first_script_of(std::string_view text, std::size_t from);
/// The metrics of a line without clusters for a one-style layout.
void plain_empty_line_metrics(LayoutContext& layout_context, FontContext& font_context, const TextStyle& style,
                              float scale, LayoutData& out);

/// Line breaking of clusters [start, end), which end with a forced break or the layout's end,
/// without text indent: appends the lines, the first at y, and advances y past them. With
/// `last_empty`, also the empty line a text ending in a line feed (or an empty text) ends with.
void break_cluster_range(LayoutData& d, std::size_t start, std::size_t end, std::optional<float> max_advance,
                         bool last_empty, float& y, std::vector<Line>& lines, std::vector<LineData>& line_data);
/// Aligns line l of the layout (its visual order, glyph runs and positions), appending its
/// glyphs to `positioned` (its runs' glyph starts count in that list).
void align_line(LayoutData& d, std::size_t l, float container, Alignment alignment, AlignmentOptions options,
                std::vector<PositionedGlyph>& positioned);

/// Lays a one-style text out paragraph by paragraph (the same result as building it, breaking
/// at the width and aligning), keeping the pieces for relayout_plain_text.
void layout_plain_text(LayoutContext& layout_context, FontContext& font_context, Layout& layout,
                       const std::string& text, const TextStyle& style, float scale, std::optional<float> width,
                       Alignment alignment);
/// Brings a layout made by layout_plain_text (same style, scale, width and alignment) to a new
/// text, shaping and breaking only the paragraphs the change touches. False, the layout
/// untouched, when it cannot (the layout was made otherwise, or the change needs the whole text
/// laid out again).
bool relayout_plain_text(LayoutContext& layout_context, FontContext& font_context, Layout& layout,
                         const std::string& text, const TextStyle& style, float scale, std::optional<float> width,
                         Alignment alignment);

}  // namespace text

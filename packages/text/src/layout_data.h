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

    std::uint8_t para_level_at(std::size_t byte) const {
        std::uint8_t level = 0;
        for (auto& [start, l] : paragraphs) {
            if (start > byte) break;
            level = l;
        }
        return level;
    }
};

}  // namespace text

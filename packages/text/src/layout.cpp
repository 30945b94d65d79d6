// Line breaking, line metrics, bidi reordering of runs and alignment.
#include "layout_data.h"

#include <algorithm>
#include <cmath>

namespace text {

// Turns shaped clusters into lines and places their glyphs and inline boxes. break_all_lines picks
// cluster ranges with find_line_ranges, stacks them downwards with make_line, then calls align,
// which hands the lines in order to align_line. The steps share one LayoutData, in which lines and
// line_data run in parallel by index. Placement reads the line metrics and leaves the breaks
// alone, so align can be called again with another width or alignment without breaking again.
// Content widths are measured from the clusters alone, need no line breaking, and are cached until
// something resets them.
Layout::Layout() : data_(std::make_unique<LayoutData>()) {}
Layout::~Layout() = default;
Layout::Layout(const Layout& o) : data_(std::make_unique<LayoutData>(*o.data_)) {}
Layout& Layout::operator=(const Layout& o) {
    if (this != &o) *data_ = *o.data_;
    return *this;
}
// The source gets a fresh LayoutData because the accessors dereference data_ without a check, so a
// moved-from layout still answers as an empty one.
Layout::Layout(Layout&& o) noexcept : data_(std::move(o.data_)) { o.data_ = std::make_unique<LayoutData>(); }
// Swapping leaves the source with this layout's former data, so neither side ends up with a null
// data_.
Layout& Layout::operator=(Layout&& o) noexcept {
    std::swap(data_, o.data_);
    return *this;
}

const std::string& Layout::text() const { return data_->text; }
float Layout::scale() const { return data_->scale; }
float Layout::width() const { return data_->width; }
float Layout::full_width() const { return calculate_content_widths().max; }
float Layout::height() const { return data_->height; }
// An odd embedding level means right to left. Only the first paragraph decides, and a layout
// without paragraphs counts as left to right.
bool Layout::is_rtl() const { return !data_->paragraphs.empty() && (data_->paragraphs.front().second & 1); }
std::span<const InlineBox> Layout::inline_boxes() const { return data_->boxes; }
// Box widths feed the content widths, so the cache is dropped as the span is handed out. Writes
// made through the span after the widths were measured again need invalidate_measurements.
// Existing lines keep their old breaks and positions until they are broken again.
std::span<InlineBox> Layout::inline_boxes_mut() {
    data_->content_widths.reset();
    return data_->boxes;
}
std::span<const Line> Layout::lines() const { return data_->lines; }
std::span<const PositionedGlyph> Layout::glyphs() const { return data_->positioned; }
std::span<const float> Layout::coords() const { return data_->coords; }
void Layout::invalidate_measurements() { data_->content_widths.reset(); }
// Only the cached widths react at once. Lines hold the indent they were broken with, so a new one
// shows after the next break_all_lines.
void Layout::set_text_indent(TextIndent indent) {
    if (!(indent == data_->indent)) data_->content_widths.reset();
    data_->indent = indent;
}

namespace {

float advance_of(const LayoutData& d, const Cluster& c) {
    // Every box takes its width; the inline layout gives absolutely positioned ones 0 x 0.
    if (c.box >= 0) return d.boxes[std::size_t(c.box)].width;
    return c.advance;
}

// White space and line feeds never cause an overflow, and at a line's end they are left out of its
// advance.
bool hangs(const Cluster& c) { return (c.flags & (CLUSTER_WHITESPACE | CLUSTER_NEWLINE)) != 0; }

}  // namespace

// One pass measures both widths. With letters 10 wide and a breakable space of 5, "ab cd" has
// segments of 25 - 5 = 20 and 20, so min is 20, while the unbroken line gives max 45. The method
// is const but still fills the cache, which lives behind data_.
ContentWidths Layout::calculate_content_widths() const {
    LayoutData& d = *data_;
    if (d.content_widths) return *d.content_widths;
    ContentWidths w;
    float line = 0, line_trail = 0;   // max-content: current hard line
    float seg = 0, seg_trail = 0;     // min-content: current unbreakable segment
    for (const Cluster& c : d.clusters) {
        float a = advance_of(d, c);
        // Such a cluster may start a line of its own in the min-content case, so the segment
        // closes before it is added. The test on seg skips this when nothing has been collected
        // yet.
        if (c.flags & CLUSTER_MIN_ANYWHERE && seg > 0 && !hangs(c)) {
            w.min = std::max(w.min, seg - seg_trail);
            seg = seg_trail = 0;
        }
        line += a;
        seg += a;
        if (hangs(c)) {
            line_trail += a;
            seg_trail += a;
        } else {
            line_trail = seg_trail = 0;
        }
        // The line feed's own advance was just added to the trailing part, so it cancels out here.
        if (c.flags & CLUSTER_NEWLINE) {
            w.max = std::max(w.max, line - line_trail);
            line = line_trail = 0;
        }
        if (c.flags & (CLUSTER_BREAK_AFTER | CLUSTER_NEWLINE)) {
            w.min = std::max(w.min, seg - seg_trail);
            seg = seg_trail = 0;
        }
    }
    // The last line and segment have no break to close them, so they are recorded after the loop.
    w.max = std::max(w.max, line - line_trail);
    w.min = std::max(w.min, seg - seg_trail);
    // Keeps min at or below max, even where negative advances make a whole line narrower than one
    // of its segments.
    w.min = std::min(w.min, w.max);
    // The first line carries the indent (an approximation: it is added to both widths).
    if (!d.indent.hanging && d.indent.length > 0) {
        w.min += d.indent.length;
        w.max += d.indent.length;
    }
    d.content_widths = w;
    return w;
}

namespace {

// Half-open range of cluster indices; start equals end for an empty line. hard is set when a line
// feed ended the line.
struct LineRange {
    std::uint32_t start = 0, end = 0;
    bool hard = false;
    float indent = 0;
};

// The lines of clusters [from, n), which end with a forced break or the layout's end;
// indent_for(k, hard_before) gives the indent of the k-th line of the layout.
template <typename IndentFor>
void find_line_ranges(const LayoutData& d, std::size_t from, std::size_t n, std::optional<float> max_advance,
                      IndentFor indent_for, std::vector<LineRange>& ranges) {
    std::size_t i = from;
    while (i < n) {
        // Both callers pass an empty vector, so its size is the index of the line being built.
        const float indent = indent_for(ranges.size(), !ranges.empty() && ranges.back().hard);
        // The small tolerance keeps rounding in the summed advances from pushing out a word that
        // fits exactly. Without a maximum the limit is never read.
        const float limit = max_advance ? *max_advance - indent + 0.001f : 0.0f;
        std::size_t start = i, end = n;
        std::ptrdiff_t last_break = -1;
        float width = 0, trailing = 0;
        bool content = false, is_hard = false;
        for (std::size_t j = start; j < n; ++j) {
            const Cluster& c = d.clusters[j];
            float a = advance_of(d, c);
            // Requiring content first lets one cluster wider than the limit stay on its line.
            // Without it a wrap before the first cluster would give an empty range and the outer
            // loop would not advance.
            if (max_advance && !hangs(c) && content && width + a > limit) {
                // With a limit of 50 and all clusters 10 wide, "aaa bb" overflows at the second b.
                // The last break is the space at index 3, so end becomes 4 and both b's move to
                // the next line.
                if (last_break >= std::ptrdiff_t(start)) {
                    end = std::size_t(last_break) + 1;
                    break;
                }
                // Used only when the line has no earlier break. If this flag is missing too, the
                // line keeps growing past the limit until some break turns up.
                if (c.flags & CLUSTER_WRAP_BEFORE) {
                    end = j;
                    break;
                }
            }
            width += a;
            if (hangs(c)) trailing += a;
            else {
                trailing = 0;
                content = true;
            }
            if (c.flags & CLUSTER_NEWLINE) {
                end = j + 1;
                is_hard = true;
                break;
            }
            if (c.flags & CLUSTER_BREAK_AFTER) {
                last_break = std::ptrdiff_t(j);
                // A line that is already too wide ends at its first opportunity. Trailing space is
                // taken off first, as it may hang past the limit.
                if (max_advance && width - trailing > limit) {
                    end = j + 1;
                    break;
                }
            }
        }
        // Spaces after the break point hang on this line.
        while (end < n && (d.clusters[end].flags & CLUSTER_WHITESPACE) && !is_hard) ++end;
        ranges.push_back({std::uint32_t(start), std::uint32_t(end), is_hard, indent});
        // end is always past start here, which guarantees that the loop finishes.
        i = end;
    }
}

// The line of a range of clusters, its top at y; y moves to its bottom.
void make_line(const LayoutData& d, const LineRange& range, float& y, Line& line, LineData& ld) {
    const std::size_t n = d.clusters.size();
    ld.cluster_start = range.start;
    ld.cluster_end = range.end;
    ld.indent = range.indent;
    line.hard_break = range.hard;
    float above = 0, below = 0, advance = 0, trailing = 0;
    bool any_run = false;
    for (std::uint32_t c = ld.cluster_start; c < ld.cluster_end; ++c) {
        const Cluster& cl = d.clusters[c];
        float a = advance_of(d, cl);
        advance += a;
        if (hangs(cl)) trailing += a;
        else trailing = 0;
        if (cl.box >= 0) {
            // A box stands on the baseline, so its whole height counts above it and nothing below.
            above = std::max(above, d.boxes[std::size_t(cl.box)].height);
        } else {
            const ShapedRun& r = d.runs[cl.run];
            above = std::max(above, r.above);
            below = std::max(below, r.below);
            any_run = true;
        }
    }
    if (ld.cluster_start == ld.cluster_end) {
        // Empty line: the metrics of the line feed before it, else of the root style.
        if (ld.cluster_start > 0 && d.clusters[ld.cluster_start - 1].run != NO_RUN) {
            const ShapedRun& r = d.runs[d.clusters[ld.cluster_start - 1].run];
            above = r.above;
            below = r.below;
        } else {
            above = d.empty_above;
            below = d.empty_below;
        }
    } else if (!any_run && above == 0) {
        // A line holding only boxes of zero height still gets the height of the root style; taller
        // boxes set the height themselves.
        above = d.empty_above;
        below = d.empty_below;
    }
    // The empty line after the last cluster gets an empty range at the end of the text.
    std::size_t text_start = ld.cluster_start < n ? d.clusters[ld.cluster_start].text_start : d.text.size();
    std::size_t text_end = ld.cluster_end > ld.cluster_start ? d.clusters[ld.cluster_end - 1].text_end : text_start;
    line.text_range = {text_start, text_end};
    ld.para_level = d.para_level_at(text_start);
    line.metrics.ascent = above;
    line.metrics.descent = below;
    line.metrics.line_height = above + below;
    line.metrics.min_coord = y;
    line.metrics.baseline = y + above;
    line.metrics.max_coord = y + above + below;
    // Trailing white space is left out and the indent included: content of 100, a space of 10 and
    // an indent of 20 give 120. align_line depends on this when it computes the free space.
    line.metrics.advance = advance - trailing + ld.indent;
    line.metrics.trailing_whitespace = trailing;
    y = line.metrics.max_coord;
}

}  // namespace

void Layout::break_all_lines(std::optional<float> max_advance) {
    LayoutData& d = *data_;
    d.line_data.clear();
    const std::size_t n = d.clusters.size();
    std::vector<LineRange> ranges;
    // Whether a line is indented: the first line, or every line after a forced break with
    // each-line; hanging indents every other line instead.
    auto indent_for = [&](std::size_t line, bool hard_before) {
        bool first = line == 0 || (d.indent.each_line && hard_before);
        return first != d.indent.hanging ? d.indent.length : 0.0f;
    };
    find_line_ranges(d, 0, n, max_advance, indent_for, ranges);
    // A text that ends with a line feed, and an empty text, have an empty last line.
    if (n == 0 || (d.clusters.back().flags & CLUSTER_NEWLINE)) {
        ranges.push_back({std::uint32_t(n), std::uint32_t(n), false,
                          indent_for(ranges.size(), !ranges.empty() && ranges.back().hard)});
    }

    d.lines.clear();
    float y = 0;
    for (const LineRange& range : ranges) {
        Line line;
        LineData ld;
        make_line(d, range, y, line, ld);
        d.lines.push_back(std::move(line));
        d.line_data.push_back(std::move(ld));
    }
    d.height = y;
    d.width = 0;
    for (const Line& line : d.lines) d.width = std::max(d.width, line.metrics.advance);
    // Must be set before align, which would otherwise call back into this method without end.
    d.broken = true;
    align(std::nullopt, Alignment::Start);
}

// Breaks only the clusters in [start, end) and appends to the caller's vectors, with y continuing
// from the value passed in. No indent is applied and nothing is placed; the caller says through
// last_empty whether an empty line follows.
void break_cluster_range(LayoutData& d, std::size_t start, std::size_t end, std::optional<float> max_advance,
                         bool last_empty, float& y, std::vector<Line>& lines, std::vector<LineData>& line_data) {
    std::vector<LineRange> ranges;
    find_line_ranges(d, start, end, max_advance, [](std::size_t, bool) { return 0.0f; }, ranges);
    if (last_empty) ranges.push_back({std::uint32_t(end), std::uint32_t(end), false, 0.0f});
    for (const LineRange& range : ranges) {
        Line line;
        LineData ld;
        make_line(d, range, y, line, ld);
        lines.push_back(std::move(line));
        line_data.push_back(std::move(ld));
    }
}

namespace {

struct Segment {
    std::uint32_t start, end;  // clusters, logical
    std::uint8_t level;
};

// Rule L2 of the bidi algorithm over the line's segments.
void reorder(std::vector<Segment>& segs) {
    if (segs.empty()) return;
    // Without an odd level min_odd stays 255, so the loop below does not run and the order is
    // kept.
    std::uint8_t max_level = 0, min_odd = 255;
    for (const Segment& s : segs) {
        max_level = std::max(max_level, s.level);
        if (s.level & 1) min_odd = std::min(min_odd, s.level);
    }
    // Levels 0 1 2 1 for A B C D: level 2 reverses C alone, then level 1 reverses B C D, giving A
    // D C B.
    for (int level = max_level; level >= int(min_odd) && level > 0; --level) {
        std::size_t i = 0;
        while (i < segs.size()) {
            if (segs[i].level >= level) {
                std::size_t j = i;
                while (j < segs.size() && segs[j].level >= level) ++j;
                std::reverse(segs.begin() + std::ptrdiff_t(i), segs.begin() + std::ptrdiff_t(j));
                i = j;
            } else {
                ++i;
            }
        }
    }
}

}  // namespace

// Breaks without a width limit if that has not happened yet. Without a container width, the widest
// line serves as the container. The glyph list is rebuilt from scratch because runs refer to it by
// index.
void Layout::align(std::optional<float> container_width, Alignment alignment, AlignmentOptions options) {
    LayoutData& d = *data_;
    if (!d.broken) break_all_lines(std::nullopt);
    const float container = container_width ? *container_width : d.width;
    d.positioned.clear();
    d.positioned.reserve(d.glyphs.size());
    for (std::size_t l = 0; l < d.lines.size(); ++l) align_line(d, l, container, alignment, options, d.positioned);
}

// Places line l and appends its glyphs to positioned. Earlier results of the line are cleared
// first, so it can be repeated.
void align_line(LayoutData& d, std::size_t l, float container, Alignment alignment, AlignmentOptions options,
                std::vector<PositionedGlyph>& positioned) {
    Line& line = d.lines[l];
    LineData& ld = d.line_data[l];
    line.items.clear();
    line.runs.clear();
    line.boxes.clear();
    ld.visual.clear();
    ld.visual.reserve(ld.cluster_end - ld.cluster_start);
    bool rtl = ld.para_level & 1;
    float free = container - line.metrics.advance;
    Alignment a = alignment;
    if (a == Alignment::Start) a = rtl ? Alignment::Right : Alignment::Left;
    if (a == Alignment::End) a = rtl ? Alignment::Left : Alignment::Right;
    bool last = l + 1 == d.lines.size();
    float offset = 0, extra = 0;
    // An overflowing line stays at offset 0 unless the option is set. With it, a line of 120 in a
    // container of 100 starts at -20 for Right and -10 for Center.
    if (free > 0 || options.align_when_overflowing) {
        switch (a) {
        case Alignment::Right: offset = free; break;
        case Alignment::Center: offset = free * 0.5f; break;
        case Alignment::Justified:
            // Lines ended by a line feed and the last line are not stretched; they sit at their
            // start edge, which is the right one for right-to-left text.
            if (!line.hard_break && !last && free > 0) {
                // Word separators before the trailing white space.
                std::uint32_t content_end = ld.cluster_end;
                while (content_end > ld.cluster_start && hangs(d.clusters[content_end - 1])) --content_end;
                int count = 0;
                for (std::uint32_t c = ld.cluster_start; c < content_end; ++c) {
                    if (d.clusters[c].flags & CLUSTER_JUSTIFY) ++count;
                }
                // Free space of 30 over three separators adds 10 to each. A line without
                // separators cannot stretch.
                if (count > 0) extra = free / float(count);
                else if (rtl) offset = free;
            } else if (rtl) {
                offset = free;
            }
            break;
        default: break;
        }
    }
    if (free < 0 && !options.align_when_overflowing) offset = 0;
    // The indent sits at the line's start edge: left of the content, or right of it.
    if (!rtl) offset += ld.indent;
    line.metrics.offset = offset;

    // Segments: runs of clusters of one shaped run, or one box, in logical order.
    std::vector<Segment> segs;
    std::uint32_t content_end = ld.cluster_end;
    while (content_end > ld.cluster_start && hangs(d.clusters[content_end - 1])) --content_end;
    for (std::uint32_t c = ld.cluster_start; c < ld.cluster_end; ++c) {
        const Cluster& cl = d.clusters[c];
        // Trailing white space takes the paragraph level (rule L1).
        std::uint8_t level = cl.run == NO_RUN || c >= content_end ? ld.para_level : d.runs[cl.run].level;
        // A box always forms its own segment. Text joins the previous segment only if run and
        // level both match, so trailing white space may split off from its run.
        if (!segs.empty() && cl.box < 0 && d.clusters[segs.back().start].box < 0 &&
            d.clusters[segs.back().start].run == cl.run && segs.back().level == level) {
            segs.back().end = c + 1;
        } else {
            segs.push_back({c, c + 1, level});
        }
    }
    // From here the segments are in visual order, while start and end inside each one still count
    // logical clusters.
    reorder(segs);

    float pen = offset;
    for (const Segment& s : segs) {
        const Cluster& first = d.clusters[s.start];
        if (first.box >= 0) {
            const InlineBox& b = d.boxes[std::size_t(first.box)];
            float w = advance_of(d, first);
            PositionedInlineBox pb{b.id, b.kind, pen, line.metrics.baseline - b.height, b.width, b.height};
            ld.visual.push_back({s.start, pen, w});
            line.items.push_back({true, line.boxes.size()});
            line.boxes.push_back(pb);
            pen += w;
            continue;
        }
        const ShapedRun& r = d.runs[first.run];
        GlyphRun gr;
        gr.font = r.font;
        gr.font_size = r.font_size;
        gr.coords_start = r.coords_start;
        gr.coords_end = r.coords_end;
        gr.synthetic_skew = r.synthetic_skew;
        gr.synthetic_bold = r.synthetic_bold;
        // The segment's level, not the shaped run's, since trailing white space may have been
        // moved to the paragraph level.
        gr.bidi_level = s.level;
        gr.offset = pen;
        gr.baseline = line.metrics.baseline;
        gr.metrics = r.metrics;
        gr.brush = r.brush;
        gr.text_range = {d.clusters[s.start].text_start, d.clusters[s.end - 1].text_end};
        // Together with glyph_count this selects the run's slice of positioned, so glyphs of one
        // run must be appended without a gap.
        gr.glyph_start = positioned.size();
        bool seg_rtl = s.level & 1;
        for (std::uint32_t k = 0; k < s.end - s.start; ++k) {
            // Right-to-left clusters are visited from the last to the first while the pen still
            // moves rightwards: a segment [4, 7) yields 6, 5, 4.
            std::uint32_t c = seg_rtl ? s.end - 1 - k : s.start + k;
            const Cluster& cl = d.clusters[c];
            // Only separators before content_end widen, the same bound as in the count above, so
            // trailing white space takes no share.
            float w = cl.advance + ((cl.flags & CLUSTER_JUSTIFY) && c < content_end ? extra : 0.0f);
            ld.visual.push_back({c, pen, w});
            // Glyphs move by their own advances from the cluster's left edge, which leaves any
            // justification space after them. y grows downwards, so a positive y_offset raises the
            // glyph.
            float gx = pen;
            for (std::uint32_t g = 0; g < cl.glyph_count; ++g) {
                const ShapedGlyph& sg = d.glyphs[cl.glyph_start + g];
                positioned.push_back({sg.id, gx + sg.x_offset, line.metrics.baseline - sg.y_offset});
                gx += sg.advance;
            }
            pen += w;
        }
        gr.glyph_count = positioned.size() - gr.glyph_start;
        gr.advance = pen - gr.offset;
        line.items.push_back({false, line.runs.size()});
        line.runs.push_back(std::move(gr));
    }
}

}  // namespace text

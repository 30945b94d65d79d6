// Laying a one-style text out paragraph by paragraph, and after an edit again only where the
// edit reaches: the paragraphs it touches are shaped and broken anew and put in place of the
// old ones in every list of the layout data; what follows is moved, not redone.
#include "context.h"
#include "layout_data.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// Replaces items [a, b) of `to` with all of `from`.
template <typename T>
void splice(std::vector<T>& to, std::size_t a, std::size_t b, std::vector<T>&& from) {
    const std::size_t old_count = b - a;
    const std::size_t common = std::min(old_count, from.size());
    std::move(from.begin(), from.begin() + std::ptrdiff_t(common), to.begin() + std::ptrdiff_t(a));
    if (from.size() > old_count) {
        to.insert(to.begin() + std::ptrdiff_t(b), std::make_move_iterator(from.begin() + std::ptrdiff_t(common)),
                  std::make_move_iterator(from.end()));
    } else if (from.size() < old_count) {
        to.erase(to.begin() + std::ptrdiff_t(a + common), to.begin() + std::ptrdiff_t(b));
    }
}

// Offsets of the lists of the layout data where piece k starts.
struct Offsets {
    std::size_t bytes = 0, clusters = 0, glyphs = 0, runs = 0, coords = 0, bidi = 0, lines = 0, positioned = 0;
    void add(const ParagraphPiece& p) {
        bytes += p.bytes;
        clusters += p.clusters;
        glyphs += p.glyphs;
        runs += p.runs;
        coords += p.coords;
        bidi += p.bidi_paragraphs;
        lines += p.lines;
        positioned += p.positioned;
    }
};

// Whether aligning a line depends on the container's width.
bool aligns_against_container(const LayoutData& d, Alignment alignment) {
    if (alignment == Alignment::Left) return false;
    if (alignment != Alignment::Start) return true;
    return std::any_of(d.line_data.begin(), d.line_data.end(), [](const LineData& ld) { return (ld.para_level & 1) != 0; });
}

// Breaks the clusters of pieces [first, first + count) (whose other lists are in place) into lines
// from y on, filling their line counts.
void break_pieces(LayoutData& d, std::vector<ParagraphPiece>& pieces, std::size_t first, std::size_t count,
                  std::size_t cluster_start, std::optional<float> width, float& y, std::vector<Line>& lines,
                  std::vector<LineData>& line_data) {
    std::size_t c = cluster_start;
    for (std::size_t k = first; k < first + count; ++k) {
        ParagraphPiece& piece = pieces[k];
        const std::size_t before = lines.size();
        // A text whose last cluster is a forced break (or that has none) ends with an empty line.
        const bool empty_last =
            k + 1 == pieces.size() && (d.clusters.empty() || (d.clusters.back().flags & CLUSTER_NEWLINE) != 0);
        break_cluster_range(d, c, c + piece.clusters, width, empty_last, y, lines, line_data);
        piece.lines = lines.size() - before;
        c += piece.clusters;
    }
}

// Glyph counts of the pieces from their lines.
void count_positioned(const std::vector<Line>& lines, std::size_t line_start, std::vector<ParagraphPiece>& pieces,
                      std::size_t first, std::size_t count) {
    std::size_t l = line_start;
    for (std::size_t k = first; k < first + count; ++k) {
        std::size_t glyphs = 0;
        for (std::size_t end = l + pieces[k].lines; l < end; ++l) {
            for (const GlyphRun& run : lines[l].runs) glyphs += run.glyph_count;
        }
        pieces[k].positioned = glyphs;
    }
}

}  // namespace

void layout_plain_text(LayoutContext& layout_context, FontContext& font_context, Layout& layout,
                       const std::string& text, const TextStyle& style, float scale, std::optional<float> width,
                       Alignment alignment) {
    LayoutData& d = layout.data();
    d = LayoutData{};
    d.text = text;
    d.scale = scale;
    ShapeState entry;
    entry.script = first_script_of(text, 0);
    shape_plain_paragraphs(layout_context, font_context, d.text, 0, d.text.size(), style, scale, entry, d, d.pieces);
    if (d.paragraphs.empty()) d.paragraphs.push_back({0, 0});
    plain_empty_line_metrics(layout_context, font_context, style, scale, d);

    float y = 0;
    break_pieces(d, d.pieces, 0, d.pieces.size(), 0, width, y, d.lines, d.line_data);
    d.height = y;
    d.width = 0;
    for (const Line& line : d.lines) d.width = std::max(d.width, line.metrics.advance);
    d.broken = true;
    layout.align(width, alignment);
    count_positioned(d.lines, 0, d.pieces, 0, d.pieces.size());
}

bool relayout_plain_text(LayoutContext& layout_context, FontContext& font_context, Layout& layout,
                         const std::string& text, const TextStyle& style, float scale, std::optional<float> width,
                         Alignment alignment) {
    LayoutData& d = layout.data();
    if (d.pieces.empty() || !d.boxes.empty() || d.scale != scale || d.indent.length != 0) return false;
    const std::string& old = d.text;
    if (old.empty() || text.empty()) return false;
    if (old == text) return true;

    // The changed bytes: old [p, old_end) became new [p, new_end).
    std::size_t p = 0;
    const std::size_t shorter = std::min(old.size(), text.size());
    while (p < shorter && old[p] == text[p]) ++p;
    std::size_t s = 0;
    while (s < shorter - p && old[old.size() - 1 - s] == text[text.size() - 1 - s]) ++s;
    const std::size_t new_end = text.size() - s;
    const std::ptrdiff_t delta = std::ptrdiff_t(text.size()) - std::ptrdiff_t(old.size());

    // Pieces ka..kb-1 are replaced: from the one holding p to the line feed after the change
    // (the unchanged paragraphs after it start at the same text in both).
    std::vector<ParagraphPiece>& pieces = d.pieces;
    std::size_t ka = 0;
    Offsets at;  // where piece ka starts
    while (ka + 1 < pieces.size() && at.bytes + pieces[ka].bytes <= p) at.add(pieces[ka++]);
    std::size_t region_end = text.size();
    if (std::size_t nl = text.find('\n', new_end); nl != std::string::npos) region_end = nl + 1;
    // The line feed before the last paragraph breaks differently at the text's end: take its
    // paragraph along when the change reaches the end.
    if (region_end == text.size() && ka > 0) {
        // Offsets of piece ka - 1: subtract it.
        const ParagraphPiece& prev = pieces[ka - 1];
        at.bytes -= prev.bytes;
        at.clusters -= prev.clusters;
        at.glyphs -= prev.glyphs;
        at.runs -= prev.runs;
        at.coords -= prev.coords;
        at.bidi -= prev.bidi_paragraphs;
        at.lines -= prev.lines;
        at.positioned -= prev.positioned;
        --ka;
    }
    const std::size_t a = at.bytes;
    // The shaper's state before piece ka; characters without a script of their own at the
    // start of a text take that of the first character with one, wherever it is: those
    // texts are laid out whole.
    ShapeState entry;
    if (ka > 0) {
        entry = pieces[ka - 1].exit;
        if (!entry.script_seen) return false;
    } else {
        entry.script = first_script_of(text, 0);
    }

    // The old pieces up to the region's end.
    std::size_t kb = ka;
    Offsets old_span;
    const std::size_t old_region_end = std::size_t(std::ptrdiff_t(region_end) - delta);
    while (kb < pieces.size() && a + old_span.bytes < old_region_end) old_span.add(pieces[kb++]);
    if (a + old_span.bytes != old_region_end) return false;  // not on a paragraph boundary: never expected
    if (region_end == text.size() && kb < pieces.size()) old_span.add(pieces[kb++]);  // the empty last piece

    // Shape the new paragraphs; while the state after them differs from the one the next old
    // paragraph was shaped from, that one is shaped again too.
    LayoutData fresh;
    std::vector<ParagraphPiece> new_pieces;
    shape_plain_paragraphs(layout_context, font_context, text, a, region_end, style, scale, entry, fresh, new_pieces);
    std::size_t end = region_end;
    while (kb < pieces.size() && !(new_pieces.back().exit == pieces[kb - 1].exit)) {
        const std::size_t next_end = end + pieces[kb].bytes;
        shape_plain_paragraphs(layout_context, font_context, text, end, next_end, style, scale, new_pieces.back().exit,
                               fresh, new_pieces);
        old_span.add(pieces[kb++]);
        if (next_end == text.size() && kb < pieces.size()) old_span.add(pieces[kb++]);  // the empty last piece
        end = next_end;
    }
    const std::size_t new_count = new_pieces.size();

    // From here on the layout changes. The shaped lists first.
    const float old_container = width ? *width : d.width;
    const std::ptrdiff_t d_clusters = std::ptrdiff_t(fresh.clusters.size()) - std::ptrdiff_t(old_span.clusters);
    const std::ptrdiff_t d_glyphs = std::ptrdiff_t(fresh.glyphs.size()) - std::ptrdiff_t(old_span.glyphs);
    const std::ptrdiff_t d_runs = std::ptrdiff_t(fresh.runs.size()) - std::ptrdiff_t(old_span.runs);
    const std::ptrdiff_t d_coords = std::ptrdiff_t(fresh.coords.size()) - std::ptrdiff_t(old_span.coords);
    for (Cluster& c : fresh.clusters) {
        c.glyph_start += std::uint32_t(at.glyphs);
        if (c.run != NO_RUN) c.run += std::uint32_t(at.runs);
    }
    for (ShapedRun& r : fresh.runs) {
        r.cluster_start += std::uint32_t(at.clusters);
        r.cluster_end += std::uint32_t(at.clusters);
        r.coords_start += at.coords;
        r.coords_end += at.coords;
    }
    for (std::size_t i = at.clusters + old_span.clusters; i < d.clusters.size(); ++i) {
        Cluster& c = d.clusters[i];
        c.text_start = std::uint32_t(std::ptrdiff_t(c.text_start) + delta);
        c.text_end = std::uint32_t(std::ptrdiff_t(c.text_end) + delta);
        c.glyph_start = std::uint32_t(std::ptrdiff_t(c.glyph_start) + d_glyphs);
        if (c.run != NO_RUN) c.run = std::uint32_t(std::ptrdiff_t(c.run) + d_runs);
    }
    for (std::size_t i = at.runs + old_span.runs; i < d.runs.size(); ++i) {
        ShapedRun& r = d.runs[i];
        r.cluster_start = std::uint32_t(std::ptrdiff_t(r.cluster_start) + d_clusters);
        r.cluster_end = std::uint32_t(std::ptrdiff_t(r.cluster_end) + d_clusters);
        r.coords_start = std::size_t(std::ptrdiff_t(r.coords_start) + d_coords);
        r.coords_end = std::size_t(std::ptrdiff_t(r.coords_end) + d_coords);
    }
    for (std::size_t i = at.bidi + old_span.bidi; i < d.paragraphs.size(); ++i) {
        d.paragraphs[i].first = std::size_t(std::ptrdiff_t(d.paragraphs[i].first) + delta);
    }
    splice(d.clusters, at.clusters, at.clusters + old_span.clusters, std::move(fresh.clusters));
    splice(d.glyphs, at.glyphs, at.glyphs + old_span.glyphs, std::move(fresh.glyphs));
    splice(d.runs, at.runs, at.runs + old_span.runs, std::move(fresh.runs));
    splice(d.coords, at.coords, at.coords + old_span.coords, std::move(fresh.coords));
    splice(d.paragraphs, at.bidi, at.bidi + old_span.bidi, std::move(fresh.paragraphs));
    d.text = text;
    splice(pieces, ka, kb, std::move(new_pieces));

    // The new paragraphs' lines.
    const std::size_t la = at.lines, lb = at.lines + old_span.lines;
    const float old_bottom = lb > 0 ? d.lines[lb - 1].metrics.max_coord : 0.0f;
    float y = la > 0 ? d.lines[la - 1].metrics.max_coord : 0.0f;
    std::vector<Line> new_lines;
    std::vector<LineData> new_line_data;
    break_pieces(d, pieces, ka, new_count, at.clusters, width, y, new_lines, new_line_data);
    const std::size_t new_line_count = new_lines.size();
    for (std::size_t l = lb; l < d.lines.size(); ++l) {
        LineData& ld = d.line_data[l];
        ld.cluster_start = std::uint32_t(std::ptrdiff_t(ld.cluster_start) + d_clusters);
        ld.cluster_end = std::uint32_t(std::ptrdiff_t(ld.cluster_end) + d_clusters);
        for (VisualCluster& v : ld.visual) v.cluster = std::uint32_t(std::ptrdiff_t(v.cluster) + d_clusters);
        Line& line = d.lines[l];
        line.text_range.start = std::size_t(std::ptrdiff_t(line.text_range.start) + delta);
        line.text_range.end = std::size_t(std::ptrdiff_t(line.text_range.end) + delta);
        for (GlyphRun& run : line.runs) {
            run.text_range.start = std::size_t(std::ptrdiff_t(run.text_range.start) + delta);
            run.text_range.end = std::size_t(std::ptrdiff_t(run.text_range.end) + delta);
            run.coords_start = std::size_t(std::ptrdiff_t(run.coords_start) + d_coords);
            run.coords_end = std::size_t(std::ptrdiff_t(run.coords_end) + d_coords);
        }
    }
    splice(d.lines, la, lb, std::move(new_lines));
    splice(d.line_data, la, lb, std::move(new_line_data));
    const std::size_t tail = la + new_line_count;
    // The lines after them move down or up, summed again line by line as a whole layout sums them.
    const bool moved = y != old_bottom;
    if (moved) {
        for (std::size_t l = tail; l < d.lines.size(); ++l) {
            LineMetrics& m = d.lines[l].metrics;
            m.min_coord = y;
            m.baseline = y + m.ascent;
            m.max_coord = y + m.ascent + m.descent;
            y = m.max_coord;
            for (GlyphRun& run : d.lines[l].runs) run.baseline = m.baseline;
        }
    }
    d.height = d.lines.back().metrics.max_coord;
    d.width = 0;
    for (const Line& line : d.lines) d.width = std::max(d.width, line.metrics.advance);
    d.content_widths.reset();
    d.broken = true;

    // Alignment: all lines again when their places depend on a container width that changed.
    const float container = width ? *width : d.width;
    if (container != old_container && aligns_against_container(d, alignment)) {
        layout.align(width, alignment);
        count_positioned(d.lines, 0, pieces, 0, pieces.size());
        return true;
    }
    std::vector<PositionedGlyph> positioned;
    for (std::size_t l = la; l < tail; ++l) align_line(d, l, container, alignment, {}, positioned);
    for (std::size_t l = la; l < tail; ++l) {
        for (GlyphRun& run : d.lines[l].runs) run.glyph_start += at.positioned;
    }
    const std::ptrdiff_t d_positioned = std::ptrdiff_t(positioned.size()) - std::ptrdiff_t(old_span.positioned);
    for (std::size_t l = tail; l < d.lines.size(); ++l) {
        for (GlyphRun& run : d.lines[l].runs) run.glyph_start = std::size_t(std::ptrdiff_t(run.glyph_start) + d_positioned);
    }
    splice(d.positioned, at.positioned, at.positioned + old_span.positioned, std::move(positioned));
    count_positioned(d.lines, la, pieces, ka, new_count);
    if (moved) {
        for (std::size_t l = tail; l < d.lines.size(); ++l) {
            const Line& line = d.lines[l];
            if (line.runs.empty()) continue;
            std::size_t g = line.runs.front().glyph_start;
            for (const VisualCluster& v : d.line_data[l].visual) {
                const Cluster& c = d.clusters[v.cluster];
                for (std::uint32_t k = 0; k < c.glyph_count; ++k) {
                    d.positioned[g++].y = line.metrics.baseline - d.glyphs[c.glyph_start + k].y_offset;
                }
            }
        }
    }
    return true;
}

}  // namespace text

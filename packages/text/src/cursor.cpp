// Hit testing, caret geometry and selection geometry over the aligned lines.
#include "layout_data.h"

#include <algorithm>

namespace text {
namespace {

// A cluster without a run has no level of its own and takes the paragraph's. Odd bidi levels run
// right to left, so the lowest bit is the answer.
bool cluster_rtl(const LayoutData& d, const Cluster& c, std::uint8_t para_level) {
    if (c.run == NO_RUN) return para_level & 1;
    return d.runs[c.run].level & 1;
}

std::size_t line_for_y(const LayoutData& d, float y) {
    for (std::size_t l = 0; l < d.lines.size(); ++l) {
        if (y < d.lines[l].metrics.max_coord) return l;
    }
    return d.lines.empty() ? 0 : d.lines.size() - 1;
}

// The end position of a line: before its line feed, or after its last cluster.
std::size_t line_end_index(const LayoutData& d, std::size_t l) {
    const Line& line = d.lines[l];
    const LineData& ld = d.line_data[l];
    if (line.hard_break && ld.cluster_end > ld.cluster_start) return d.clusters[ld.cluster_end - 1].text_start;
    return line.text_range.end;
}

std::size_t line_for_index(const LayoutData& d, std::size_t index, Affinity affinity) {
    for (std::size_t l = 0; l < d.lines.size(); ++l) {
        const Line& line = d.lines[l];
        if (affinity == Affinity::Upstream && index == line.text_range.end && index > line.text_range.start &&
            !line.hard_break) {
            return l;
        }
        if (index < line.text_range.end) return l;
        if (index == line.text_range.end && line.hard_break && index == line_end_index(d, l)) return l;
    }
    return d.lines.empty() ? 0 : d.lines.size() - 1;
}

// x of a caret at a byte index within a visual cluster (interpolated inside ligatures).
float x_in_cluster(const LayoutData& d, const VisualCluster& v, std::size_t index, std::uint8_t para_level) {
    const Cluster& c = d.clusters[v.cluster];
    bool rtl = cluster_rtl(d, c, para_level);
    // Bytes 4..7 with advance 12 and index 5 give a third: the caret sits 4 from the left edge, or
    // 8 in a right-to-left cluster. A cluster without bytes gives 0, its leading edge.
    float frac = c.text_end > c.text_start ? float(index - c.text_start) / float(c.text_end - c.text_start) : 0.0f;
    float w = v.advance;
    return rtl ? v.x + w * (1.0f - frac) : v.x + w * frac;
}

}  // namespace

Cursor Cursor::from_point(const Layout& layout, float x, float y) {
    const LayoutData& d = layout.data();
    if (d.lines.empty()) return {};
    std::size_t l = line_for_y(d, y);
    const LineData& ld = d.line_data[l];
    const Line& line = d.lines[l];
    if (ld.visual.empty()) return {line.text_range.start, Affinity::Downstream};
    bool para_rtl = ld.para_level & 1;
    for (const VisualCluster& v : ld.visual) {
        const Cluster& c = d.clusters[v.cluster];
        // Line feeds are passed over, so a click beyond the text of a line lands before its feed
        // and not on the next line.
        if (c.flags & CLUSTER_NEWLINE) continue;
        if (x < v.x + v.advance) {
            if (x < v.x && &v == &ld.visual.front()) {
                std::size_t idx = cluster_rtl(d, c, ld.para_level) ? c.text_end : c.text_start;
                return {idx, Affinity::Downstream};
            }
            bool left_half = x < v.x + v.advance * 0.5f;
            bool rtl = cluster_rtl(d, c, ld.para_level);
            // The left half means the start of a left-to-right cluster but the end of a
            // right-to-left one.
            std::size_t idx = (left_half != rtl) ? c.text_start : c.text_end;
            // The end of a soft-wrapped line is also the start of the next one; Upstream keeps the
            // caret on the line that was hit.
            Affinity aff = idx == line.text_range.end && !line.hard_break ? Affinity::Upstream : Affinity::Downstream;
            return {idx, aff};
        }
    }
    // Past the visual end of the line.
    std::size_t idx = para_rtl ? line.text_range.start : line_end_index(d, l);
    if (para_rtl) {
        // The visually last cluster decides in a right-to-left line.
        for (auto it = ld.visual.rbegin(); it != ld.visual.rend(); ++it) {
            const Cluster& c = d.clusters[it->cluster];
            if (c.flags & CLUSTER_NEWLINE) continue;
            idx = cluster_rtl(d, c, ld.para_level) ? c.text_start : c.text_end;
            break;
        }
    }
    Affinity aff = idx == line.text_range.end && !line.hard_break && l + 1 < d.lines.size() ? Affinity::Upstream
                                                                                           : Affinity::Downstream;
    return {idx, aff};
}

Cursor Cursor::from_byte_index(const Layout& layout, std::size_t index, Affinity affinity) {
    index = std::min(index, layout.text().size());
    return {index, affinity};
}

// Needs an index and affinity that fit the layout's text. The top of the result is copied from the
// line's min_coord, and the editor relies on that to find the caret's line again.
Rect Cursor::geometry(const Layout& layout, float width) const {
    const LayoutData& d = layout.data();
    if (d.lines.empty()) return {0, 0, width, 0};
    std::size_t l = line_for_index(d, index, affinity);
    const Line& line = d.lines[l];
    const LineData& ld = d.line_data[l];
    float x = line.metrics.offset;
    bool found = false;
    // A cluster that starts here (downstream), else one that ends here, else one that contains it.
    for (const VisualCluster& v : ld.visual) {
        const Cluster& c = d.clusters[v.cluster];
        if (c.text_start == index && c.box < 0) {
            x = x_in_cluster(d, v, index, ld.para_level);
            found = true;
            break;
        }
    }
    if (!found) {
        for (const VisualCluster& v : ld.visual) {
            const Cluster& c = d.clusters[v.cluster];
            // This pass serves the end of a soft-wrapped line with Upstream affinity, where the
            // cluster starting at the index is on the next line.
            if (c.text_end == index && c.text_end > c.text_start) {
                x = x_in_cluster(d, v, index, ld.para_level);
                found = true;
                break;
            }
        }
    }
    if (!found) {
        for (const VisualCluster& v : ld.visual) {
            const Cluster& c = d.clusters[v.cluster];
            if (c.text_start <= index && index < c.text_end) {
                x = x_in_cluster(d, v, index, ld.para_level);
                found = true;
                break;
            }
        }
    }
    // No cluster touches the index, as on an empty line: the caret goes to the line's offset, or
    // to its far end in a right-to-left paragraph.
    if (!found && (ld.para_level & 1)) x = line.metrics.offset + line.metrics.advance;
    return {x, line.metrics.min_coord, x + width, line.metrics.max_coord};
}

std::vector<Rect> Selection::geometry(const Layout& layout) const {
    std::vector<Rect> out;
    const LayoutData& d = layout.data();
    TextRange r = text_range();
    if (r.start == r.end) return out;
    for (std::size_t l = 0; l < d.lines.size(); ++l) {
        const Line& line = d.lines[l];
        const LineData& ld = d.line_data[l];
        if (line.text_range.end <= r.start && !(line.text_range.start == line.text_range.end)) continue;
        if (line.text_range.start >= r.end) break;
        std::vector<std::pair<float, float>> spans;
        for (const VisualCluster& v : ld.visual) {
            const Cluster& c = d.clusters[v.cluster];
            float x0, x1;
            if (c.box >= 0) {
                // An inline box cannot be partly selected; it counts as a whole when its position
                // lies in the range.
                if (c.text_start < r.start || c.text_start >= r.end) continue;
                x0 = v.x;
                x1 = v.x + v.advance;
            } else {
                std::size_t s = std::max<std::size_t>(c.text_start, r.start);
                std::size_t e = std::min<std::size_t>(c.text_end, r.end);
                if (s >= e) continue;
                float a = x_in_cluster(d, v, s, ld.para_level), b = x_in_cluster(d, v, e, ld.para_level);
                x0 = std::min(a, b);
                x1 = std::max(a, b);
            }
            // Touching clusters grow one span, so plain text gives a single rectangle per line.
            // Mixed directions can leave gaps, and then a line yields several.
            if (!spans.empty() && std::abs(spans.back().second - x0) < 0.01f) spans.back().second = x1;
            else spans.push_back({x0, x1});
        }
        for (auto& [x0, x1] : spans) {
            if (x1 > x0) out.push_back({x0, line.metrics.min_coord, x1, line.metrics.max_coord});
        }
    }
    return out;
}

}  // namespace text

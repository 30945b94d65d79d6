// Grid: the explicit grid (CSS Grid 7.1-7.3, repeat() and auto-repeat counts), line placement
// (8.3) and the grid item placement algorithm (8.5).
#include "grid.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace plokk::detail {

namespace {

// ---- 7.2.3.2 Repeat-to-fill: auto-fill and auto-fit repetitions ---------------------------

/// A track's size for counting repetitions: its fixed maximum, else its fixed minimum, else 0.
float track_fixed_size(LayoutTree& tree, const TrackSizing& t, OptionalFloat basis) {
    // The maximum is asked first, so minmax(50px, 120px) counts as 120. A size that cannot be
    // resolved against `basis` falls through to the minimum, and then to 0.
    if (t.max.kind == MaxTrackSizing::Kind::FIXED) {
        if (auto v = resolve(tree, t.max.value, basis)) return *v;
    }
    if (t.min.kind == MinTrackSizing::Kind::FIXED) {
        if (auto v = resolve(tree, t.min.value, basis)) return *v;
    }
    return 0.0f;
}

// Returns how often the auto repetition is repeated, and at least 1. The result matters only to
// components whose count is not a plain number, since resolve_explicit_axis() reads the others'
// own count.
int auto_repeat_count(LayoutTree& tree, const std::vector<TrackComponent>& components, OptionalFloat inner_size,
                      OptionalFloat inner_max, OptionalFloat inner_min, float gap) {
    const GridRepetition* rep = nullptr;
    float fixed = 0.0f;
    int fixed_count = 0;
    // Percentages resolve against the definite size, or against the maximum size when there is
    // none. The same order picks the space to fill further down, so track sizes and space agree.
    const OptionalFloat basis = inner_size ? inner_size : inner_max;
    for (const TrackComponent& c : components) {
        // An auto repetition is kept out of the fixed sum, because its own size is multiplied by
        // the count being sought. The first one found supplies the tracks to count with.
        if (c.is_repetition && c.repetition.count_kind != GridRepetition::Count::COUNT) {
            if (!rep) rep = &c.repetition;
            continue;
        }
        const int n = c.is_repetition ? c.repetition.count : 1;
        // A single track is wrapped in a one-element list so that both kinds of component go
        // through the same loop.
        const auto& list = c.is_repetition ? c.repetition.tracks : std::vector<TrackSizing>{c.single};
        for (int k = 0; k < n; ++k) {
            for (const TrackSizing& t : list) {
                fixed += track_fixed_size(tree, t, basis);
                ++fixed_count;
            }
        }
    }
    // Without an auto repetition, or with an empty one, there is nothing to count. This return
    // also keeps the code below from using a null `rep`.
    if (!rep || rep->tracks.empty()) return 1;
    float rep_size = 0.0f;
    for (const TrackSizing& t : rep->tracks) rep_size += track_fixed_size(tree, t, basis);
    const int rep_tracks = static_cast<int>(rep->tracks.size());
    // Size of the whole axis with n repetitions, with one gap fewer than there are tracks. For a
    // 100px track, a repeated 50px track and a gap of 10, total(3) is 100 + 150 + 30 = 280.
    auto total = [&](int n) {
        return fixed + static_cast<float>(n) * rep_size +
               static_cast<float>(fixed_count + n * rep_tracks - 1) * gap;
    };
    // If a repetition adds neither track size nor gap, total() does not grow with n, and the loops
    // below would run on to LIMIT.
    if (rep_size + gap * static_cast<float>(rep_tracks) <= 0.0f) return 1;
    constexpr int LIMIT = 10000;
    // The largest count that does not overflow. With the sizes above and 300 available, total(3) =
    // 280 fits and total(4) = 340 does not, so the result is 3. One repetition is kept even when
    // it overflows.
    if (const OptionalFloat avail = inner_size ? inner_size : inner_max) {
        int n = 1;
        while (n < LIMIT && total(n + 1) <= *avail) ++n;
        return n;
    }
    // With only a minimum size the search is turned round: the smallest count that reaches it.
    // With the same tracks and a minimum of 300, 280 falls short and 340 reaches it, giving 4.
    if (inner_min) {
        int n = 1;
        while (n < LIMIT && total(n) < *inner_min) ++n;
        return n;
    }
    return 1;
}

// `groups` may be shorter than the list of lines it describes, and the missing groups simply add
// no names. The same line can be pushed twice for one name; resolve_explicit_axis() removes the
// duplicates at the end.
void add_names(ExplicitAxis& ax, const std::vector<LineNames>& groups, std::size_t index, int line) {
    if (index >= groups.size()) return;
    for (const std::string& name : groups[index]) ax.line_names[name].push_back(line);
}

// The auto track list repeats as a pattern from the first track after the template: with two
// entries, indices 0, 1, 2, 3 give entries 0, 1, 0, 1. The index must not be negative, as it is
// cast to an unsigned type.
TrackSizing implicit_track(const std::vector<TrackSizing>& auto_tracks, int index_after_explicit) {
    if (auto_tracks.empty()) return TrackSizing::auto_();
    return auto_tracks[static_cast<std::size_t>(index_after_explicit) % auto_tracks.size()];
}

}  // namespace

// Works in three passes: expand the template while naming lines, add the lines and extra tracks
// that named areas need, then put each name's positions in order. `tracks` and `from_auto_fit`
// must grow together, since they are parallel lists.
ExplicitAxis resolve_explicit_axis(LayoutTree& tree, const LayoutStyle& style, AbsoluteAxis axis,
                                   OptionalFloat inner_size, OptionalFloat inner_max, OptionalFloat inner_min,
                                   float gap) {
    const bool h = axis == AbsoluteAxis::HORIZONTAL;
    const auto& components = h ? style.grid_template_columns : style.grid_template_rows;
    const auto& groups = h ? style.grid_template_column_names : style.grid_template_row_names;
    const int auto_count = auto_repeat_count(tree, components, inner_size, inner_max, inner_min, gap);

    ExplicitAxis ax;
    ax.tracks.reserve(components.size());
    ax.from_auto_fit.reserve(components.size());
    // Equals the number of tracks pushed so far, which is also the origin-zero position of the
    // line before the next track.
    int line = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        // Outer name groups are indexed by component, not by expanded track: group i stands before
        // component i, however many tracks a repetition there yields.
        add_names(ax, groups, i, line);
        const TrackComponent& c = components[i];
        if (!c.is_repetition) {
            ax.tracks.push_back(c.single);
            ax.from_auto_fit.push_back(false);
            ++line;
            continue;
        }
        const GridRepetition& r = c.repetition;
        const int n = r.count_kind == GridRepetition::Count::COUNT ? r.count : auto_count;
        const bool fit = r.count_kind == GridRepetition::Count::AUTO_FIT;
        for (int k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < r.tracks.size(); ++j) {
                add_names(ax, r.line_names, j, line);
                ax.tracks.push_back(r.tracks[j]);
                ax.from_auto_fit.push_back(fit);
                ++line;
            }
            add_names(ax, r.line_names, r.tracks.size(), line);
        }
    }
    // The group after the last component names the final line of the template.
    add_names(ax, groups, components.size(), line);

    // 7.3 Named areas give implicit "-start" and "-end" lines and may extend the explicit grid.
    const int template_count = ax.track_count();
    const auto& auto_tracks = h ? style.grid_auto_columns : style.grid_auto_rows;
    for (const NamedArea& a : style.grid_template_areas) {
        // Area lines count from 1 and are turned into origin-zero positions here.
        const int start = (h ? a.column_start : a.row_start) - 1;
        const int end = (h ? a.column_end : a.row_end) - 1;
        ax.line_names[a.name + "-start"].push_back(start);
        ax.line_names[a.name + "-end"].push_back(end);
        while (ax.track_count() < end) {
            ax.tracks.push_back(implicit_track(auto_tracks, ax.track_count() - template_count));
            ax.from_auto_fit.push_back(false);
        }
    }
    for (auto& [name, lines] : ax.line_names) {
        // Lookups rely on ascending, distinct positions: nth_named_line() indexes them by
        // occurrence and line_position() takes the front as the first line. Template and area
        // lines were appended in turn, so they may be out of order or repeated.
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    return ax;
}

// ---- 8.3 Line-based placement --------------------------------------------------------------

namespace {

// With `definite` set, `span` holds final origin-zero lines and `size` is its length. Otherwise
// only `size` has meaning until an auto-placement step fills in the span.
struct AxisPlacement {
    bool definite = false;
    GridSpan span{};
    int size = 1;
};

/// A line number of 0 names no line (CSS rejects it): such a placement counts as auto rather
/// than as a line past the end of the grid.
bool is_line(const GridPlacement& p) {
    return (p.kind == GridPlacement::Kind::LINE && p.value != 0) || p.kind == GridPlacement::Kind::NAMED_LINE;
}
bool is_span(const GridPlacement& p) {
    return p.kind == GridPlacement::Kind::SPAN || p.kind == GridPlacement::Kind::NAMED_SPAN;
}
// A count of zero or less becomes 1, so a span always covers at least one track.
int span_count(const GridPlacement& p) { return std::max<int>(1, p.value); }

// Returns null for an unknown name. A list that is found is never empty, because entries are
// created only by pushing a line.
const std::vector<int>* named(const ExplicitAxis& ax, const std::string& name) {
    auto it = ax.line_names.find(name);
    return it == ax.line_names.end() ? nullptr : &it->second;
}

/// The nth line with a name; lines beyond the explicit grid all carry every name.
int nth_named_line(const ExplicitAxis& ax, const std::vector<int>* lines, int n) {
    const int count = lines ? static_cast<int>(lines->size()) : 0;
    if (n > 0) return n <= count ? (*lines)[static_cast<std::size_t>(n - 1)] : ax.track_count() + (n - count);
    const int m = -n;
    // Negative n counts from the last match. With the same lines, -1 gives 2, -2 gives 0, and -3
    // runs one past the matches to implicit line -1.
    return m <= count ? (*lines)[static_cast<std::size_t>(count - m)] : -(m - count);
}

// Call it only for placements that is_line() accepts, since a numeric value of 0 would be treated
// as a negative number here.
int line_position(const ExplicitAxis& ax, const GridPlacement& p, bool is_start) {
    // With 3 tracks, 1 gives 0, -1 gives 3 (the end line) and -5 gives -1, an implicit line before
    // the grid.
    if (p.kind == GridPlacement::Kind::LINE) return p.value > 0 ? p.value - 1 : ax.track_count() + 1 + p.value;
    // A bare name first matches the implicit line of an area of that name.
    if (p.value == 0) {
        if (const auto* area_line = named(ax, p.name + (is_start ? "-start" : "-end"))) return area_line->front();
    }
    // A bare name without an area line counts as the first line of that name.
    return nth_named_line(ax, named(ax, p.name), p.value == 0 ? 1 : p.value);
}

/// A named span from a definite line: the nth matching line in the span's direction.
int named_span_end(const ExplicitAxis& ax, const GridPlacement& p, int from, bool forward) {
    const int n = span_count(p);
    const std::vector<int>* lines = named(ax, p.name);
    int found = 0;
    if (lines) {
        if (forward) {
            // The position test comes first in the condition, so `found` counts only lines
            // strictly beyond `from`. The backward loop does the same in descending order.
            for (int l : *lines) if (l > from && ++found == n) return l;
        } else {
            for (auto it = lines->rbegin(); it != lines->rend(); ++it) if (*it < from && ++found == n) return *it;
        }
    }
    return forward ? std::max(ax.track_count(), from) + (n - found) : std::min(0, from) - (n - found);
}

// Whichever side names a line anchors the span, and the other side then gives its length or its
// opposite line. If neither side names a line, only a size comes out and the item is left to
// auto-placement.
AxisPlacement resolve_axis(const ExplicitAxis& ax, const Line<GridPlacement>& p) {
    AxisPlacement r;
    if (is_line(p.start)) {
        int s = line_position(ax, p.start, true);
        int e = s + 1;
        if (is_line(p.end)) {
            e = line_position(ax, p.end, false);
            // Lines given in reverse are swapped: start 3 and end 1 become the span {0, 2}. Two
            // equal lines become a span of one track, so a definite span is never empty.
            if (e < s) std::swap(s, e);
            if (e == s) e = s + 1;
        } else if (p.end.kind == GridPlacement::Kind::SPAN) {
            e = s + span_count(p.end);
        } else if (p.end.kind == GridPlacement::Kind::NAMED_SPAN) {
            e = named_span_end(ax, p.end, s, true);
        }
        r.definite = true;
        r.span = {s, e};
    } else if (is_line(p.end)) {
        const int e = line_position(ax, p.end, false);
        // An auto start gives a single track ending at `e`. A span on the start side is counted
        // backwards from that line instead.
        int s = e - 1;
        if (p.start.kind == GridPlacement::Kind::SPAN) s = e - span_count(p.start);
        else if (p.start.kind == GridPlacement::Kind::NAMED_SPAN) s = named_span_end(ax, p.start, e, false);
        r.definite = true;
        r.span = {s, e};
    } else {
        // Auto placement; a named span there counts as span 1 of its count.
        r.size = is_span(p.start) ? span_count(p.start) : is_span(p.end) ? span_count(p.end) : 1;
    }
    if (r.definite) r.size = r.span.size();
    return r;
}

/// Occupied cells of the implicit grid: one row of flags per major line from `major_base`,
/// indexed by minor line from `minor_base` (no item is placed before either base).
class Occupancy {
public:
    // Both bases must be at or below every line used later, because positions are cast to unsigned
    // after the base is subtracted.
    Occupancy(int major_base, int minor_base) : major_base_(major_base), minor_base_(minor_base) {}

    bool overlaps(GridSpan major, GridSpan minor) const {
        for (int a = major.start; a < major.end; ++a) {
            const auto r = static_cast<std::size_t>(a - major_base_);
            // Rows and cells that were never stored are empty, so a search may look past the
            // marked area and will find free space there.
            if (r >= rows_.size()) break;
            const std::vector<bool>& row = rows_[r];
            for (int b = minor.start; b < minor.end; ++b) {
                const auto c = static_cast<std::size_t>(b - minor_base_);
                if (c < row.size() && row[c]) return true;
            }
        }
        return false;
    }
    // Storage grows only as far as the marked span needs, so rows can have different lengths.
    // Marking a cell again does no harm, which lets items with definite positions overlap.
    void mark(GridSpan major, GridSpan minor) {
        const auto last_row = static_cast<std::size_t>(major.end - major_base_);
        if (rows_.size() < last_row) rows_.resize(last_row);
        const auto last_column = static_cast<std::size_t>(minor.end - minor_base_);
        for (int a = major.start; a < major.end; ++a) {
            std::vector<bool>& row = rows_[static_cast<std::size_t>(a - major_base_)];
            if (row.size() < last_column) row.resize(last_column, false);
            for (int b = minor.start; b < minor.end; ++b) row[static_cast<std::size_t>(b - minor_base_)] = true;
        }
    }

private:
    int major_base_;
    int minor_base_;
    std::vector<std::vector<bool>> rows_;
};

struct PlacingItem {
    AxisPlacement major;
    AxisPlacement minor;
    bool placed = false;
};

}  // namespace

std::optional<int> absolute_line(const ExplicitAxis& axis, const GridPlacement& placement, bool is_start) {
    if (!is_line(placement)) return std::nullopt;
    return line_position(axis, placement, is_start);
}

// ---- 8.5 Grid item placement algorithm ----------------------------------------------------

PlacementResult place_grid_items(std::vector<GridItem>& items, const ExplicitAxis& columns, const ExplicitAxis& rows,
                                 GridAutoFlow flow) {
    const bool column_flow = flow == GridAutoFlow::COLUMN || flow == GridAutoFlow::COLUMN_DENSE;
    const bool dense = flow == GridAutoFlow::ROW_DENSE || flow == GridAutoFlow::COLUMN_DENSE;
    // "Major" is the axis the flow advances along line by line (rows in row flow), "minor" the one
    // filled within each line. Column flow swaps the two here and back at the end, so the steps
    // between are written once.
    const ExplicitAxis& major_ax = column_flow ? columns : rows;
    const ExplicitAxis& minor_ax = column_flow ? rows : columns;

    std::vector<PlacingItem> p(items.size());
    // Starting from 0 and the explicit track count keeps the whole explicit grid in the extent,
    // even where no item lies.
    int minor_start = 0, minor_end = minor_ax.track_count(), major_start = 0;
    int widest_auto_minor = 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayoutStyle& s = *items[i].style;
        p[i].major = resolve_axis(major_ax, column_flow ? s.grid_column : s.grid_row);
        p[i].minor = resolve_axis(minor_ax, column_flow ? s.grid_row : s.grid_column);
        if (p[i].minor.definite) {
            minor_start = std::min(minor_start, p[i].minor.span.start);
            minor_end = std::max(minor_end, p[i].minor.span.end);
        } else {
            widest_auto_minor = std::max(widest_auto_minor, p[i].minor.size);
        }
        if (p[i].major.definite) major_start = std::min(major_start, p[i].major.span.start);
    }
    // The widest auto-placed item must fit into an empty line. Otherwise the cursor loop in step 4
    // would keep moving to the next line without end.
    minor_end = std::max(minor_end, minor_start + widest_auto_minor);

    // The common case of items that all flow into single cells (cards in a grid): they fill
    // the cells in order, with no occupancy to keep.
    bool all_single_auto = !dense;
    for (const PlacingItem& it : p) {
        all_single_auto = all_single_auto && !it.major.definite && !it.minor.definite && it.major.size == 1 &&
                          it.minor.size == 1;
    }
    if (all_single_auto) {
        const int width = minor_end - minor_start;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const int k = static_cast<int>(i);
            p[i].major.span = {major_start + k / width, major_start + k / width + 1};
            p[i].minor.span = {minor_start + k % width, minor_start + k % width + 1};
            // Marks the item as done, so the steps below skip it and the occupancy may stay empty.
            p[i].placed = true;
        }
    }

    // Built only after all definite starts have lowered both bases, as Occupancy needs.
    Occupancy occupied(major_start, minor_start);
    auto place = [&](std::size_t i, GridSpan major, GridSpan minor) {
        occupied.mark(major, minor);
        p[i].major.span = major;
        p[i].minor.span = minor;
        p[i].placed = true;
        // Items locked to a major line can run past the minor extent. Widening it here gives later
        // auto-placed items the same wider lines to fill.
        minor_end = std::max(minor_end, minor.end);
    };

    // 1. Position anything that is not auto-positioned.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (p[i].major.definite && p[i].minor.definite) place(i, p[i].major.span, p[i].minor.span);
    }
    // 2. Process the items locked to a given row (column in column flow).
    std::map<int, int> row_cursor;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (p[i].placed || !p[i].major.definite) continue;
        const GridSpan major = p[i].major.span;
        // Sparse flow continues after the last item locked to the same start line, keeping item
        // order. Dense flow searches from the beginning again and may fill earlier holes. The
        // search is not bounded by `minor_end`, so a full line grows the implicit grid.
        int c = dense ? minor_start : (row_cursor.count(major.start) ? row_cursor[major.start] : minor_start);
        while (occupied.overlaps(major, {c, c + p[i].minor.size})) ++c;
        place(i, major, {c, c + p[i].minor.size});
        row_cursor[major.start] = c + p[i].minor.size;
    }
    // 4. Position the remaining grid items with the auto-placement cursor.
    int cur_major = major_start, cur_minor = minor_start;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (p[i].placed) continue;
        const int major_size = p[i].major.size;
        if (p[i].minor.definite) {
            const GridSpan minor = p[i].minor.span;
            if (dense) {
                cur_major = major_start;
            } else if (minor.start < cur_minor) {
                ++cur_major;
            }
            // The cursor stays on the item's start, not its end. The next item finds those cells
            // occupied and moves on from there.
            cur_minor = minor.start;
            while (occupied.overlaps({cur_major, cur_major + major_size}, minor)) ++cur_major;
            place(i, {cur_major, cur_major + major_size}, minor);
            continue;
        }
        const int size = p[i].minor.size;
        if (dense) {
            cur_major = major_start;
            cur_minor = minor_start;
        }
        for (;;) {
            // The item no longer fits into this line, so the search goes on at the start of the
            // next. No cells are tested on the way.
            if (cur_minor + size > minor_end) {
                ++cur_major;
                cur_minor = minor_start;
                continue;
            }
            if (!occupied.overlaps({cur_major, cur_major + major_size}, {cur_minor, cur_minor + size})) break;
            ++cur_minor;
        }
        place(i, {cur_major, cur_major + major_size}, {cur_minor, cur_minor + size});
        cur_minor += size;
    }

    // Extent of the implicit grid, then origin-zero lines become track indices.
    int major_end = major_ax.track_count();
    // Auto-placed items may have added major lines at the end. The minor extent needs no such
    // pass, since place() kept it up to date.
    for (const PlacingItem& it : p) {
        major_start = std::min(major_start, it.major.span.start);
        major_end = std::max(major_end, it.major.span.end);
    }
    PlacementResult r;
    const int major_offset = -major_start, minor_offset = -minor_start;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const GridSpan major{p[i].major.span.start + major_offset, p[i].major.span.end + major_offset};
        const GridSpan minor{p[i].minor.span.start + minor_offset, p[i].minor.span.end + minor_offset};
        items[i].column = column_flow ? major : minor;
        items[i].row = column_flow ? minor : major;
    }
    r.column_offset = column_flow ? major_offset : minor_offset;
    r.row_offset = column_flow ? minor_offset : major_offset;
    r.column_count = column_flow ? major_end - major_start : minor_end - minor_start;
    r.row_count = column_flow ? minor_end - minor_start : major_end - major_start;
    return r;
}

}  // namespace plokk::detail

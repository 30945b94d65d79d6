// Grid formatting context (CSS Grid Layout Module Level 2): the grid sizing algorithm (12.1),
// track alignment (10.5) and the layout of grid items in their areas (10.3, 10.4).
#include "grid.hpp"

#include <map>

namespace plokk {

using namespace detail;

namespace {

/// Working state of one grid container layout, kept on the stack.
struct GridContainer {
    // The references point at the caller's tree, input and style, so this state must not outlive
    // the compute_grid_layout call that builds it.
    LayoutTree& tree;
    NodeId node;
    const LayoutInput& input;
    const LayoutStyle& style;
    BoxModel box;
    Size<float> gutter{};
    // Padding, border and scrollbar gutter added together per axis: the difference between the
    // border-box sizes (node_size, min, max) and the content-box inner_size.
    Size<float> inset{};
    OptionalSize node_size{}, min{}, max{};
    // Content-box size, empty on an axis while it still depends on the tracks. An empty height is
    // what makes compute_grid_layout derive it from the sized rows, so filling it early changes
    // which branch runs there.
    OptionalSize inner_size{};
    Size<AvailableSpace> available{};
    Size<float> gap{};
    std::vector<GridItem> items{};
    std::vector<GridTrack> columns{};
    std::vector<GridTrack> rows{};
    // Runs parallel to absolute_orders: entry i of both describes the same child, so the two must
    // be pushed together.
    std::vector<NodeId> absolutes{};
    std::vector<std::uint32_t> absolute_orders{};
};

// ---- Available space -----------------------------------------------------------------------

void determine_available_space(GridContainer& c) {
    for (AbsoluteAxis axis : {AbsoluteAxis::HORIZONTAL, AbsoluteAxis::VERTICAL}) {
        const float inset = c.inset.get(axis);
        if (c.node_size.get(axis)) {
            // The inset can exceed a small border-box size, so the content box is floored at zero.
            c.inner_size.get(axis) = std::max(0.0f, *c.node_size.get(axis) - inset);
        } else if (axis == AbsoluteAxis::HORIZONTAL && c.input.available_space.width.is_definite()) {
            // A grid container is block-level: with a definite offer and no width it fills it.
            const float outer = clamp_f(c.input.available_space.width.value - c.box.margin.horizontal_sum(),
                                        c.min.width, c.max.width);
            // With an offer of 500, margins of 20 and an inset of 30, the outer width is 480 and
            // the inner width 450. The min and max clamp acts on the outer width, before the inset
            // comes off.
            c.inner_size.width = std::max(0.0f, outer - inset);
        }
        const AvailableSpace offered = c.input.available_space.get(axis);
        // A definite offered height on its own does not make the height definite: it ends up as
        // max-content here, so the rows are sized by their content. The horizontal axis has
        // already turned a definite offer into inner_size above.
        if (c.inner_size.get(axis)) c.available.get(axis) = AvailableSpace::definite(*c.inner_size.get(axis));
        else if (offered.kind == AvailableSpace::Kind::MIN_CONTENT) c.available.get(axis) = AvailableSpace::min_content();
        else c.available.get(axis) = AvailableSpace::max_content();
    }
}

// ---- 8 Placing grid items ------------------------------------------------------------------

void generate_items(GridContainer& c) {
    const std::size_t n = c.tree.child_count(c.node);
    c.items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = c.tree.get_child_id(c.node, i);
        // The order is the index among all children, hidden and absolute ones included, so it
        // stays the child's position in the tree and not in c.items.
        const auto order = static_cast<std::uint32_t>(i);
        const LayoutStyle& cs = c.tree.get_style(child);
        // A hidden child is dealt with completely by this call and must not become an item, or it
        // would occupy cells and keep auto-fit tracks open.
        if (lay_out_if_hidden(c.tree, child, cs, order)) continue;
        if (cs.position == Position::ABSOLUTE) {
            c.absolutes.push_back(child);
            c.absolute_orders.push_back(order);
            continue;
        }
        GridItem it;
        it.id = child;
        it.order = order;
        it.style = &cs;
        // This box is provisional: percentages are resolved against the container's inner width,
        // which may still be empty. Items flagged below get the box resolved again once the width
        // of their column area is known.
        it.box = resolve_box_model(c.tree, cs, c.inner_size.width);
        const auto relative = [](const Rect<Dimension>& r) {
            for (const Dimension* d : {&r.left, &r.right, &r.top, &r.bottom}) {
                if (d->kind == Dimension::Kind::PERCENT || d->kind == Dimension::Kind::CALC) return true;
            }
            return false;
        };
        // Lets items without relative edges reuse it.box instead of resolving the box model each
        // time they are measured or laid out.
        it.box_has_percentages = relative(cs.margin) || relative(cs.padding) || relative(cs.border);
        c.items.push_back(it);
    }
}

/// Sizing functions of implicit tracks cycle through grid-auto-rows/-columns; tracks before the
/// explicit grid cycle backwards from the last entry.
TrackSizing implicit_track(const std::vector<TrackSizing>& list, int origin_zero, int explicit_count) {
    if (list.empty()) return TrackSizing::auto_();
    const int n = static_cast<int>(list.size());
    // With three entries and four explicit tracks, track 4 takes entry 0, track 5 entry 1 and
    // track 7 entry 0 again.
    if (origin_zero >= explicit_count) return list[static_cast<std::size_t>((origin_zero - explicit_count) % n)];
    // With three entries, track -1 takes entry 2, track -2 entry 1, track -3 entry 0, and track -4
    // wraps round to entry 2.
    return list[static_cast<std::size_t>(n - 1 - ((-origin_zero - 1) % n))];
}

// Needs items that are already placed, since their spans decide which auto-fit tracks stay open.
// The result depends on nothing computed during sizing, so it can be called again to get fresh,
// unsized tracks.
std::vector<GridTrack> build_tracks(const GridContainer& c, const ExplicitAxis& ax, AbsoluteAxis axis, int count,
                                    int offset) {
    const auto& auto_list = axis == AbsoluteAxis::HORIZONTAL ? c.style.grid_auto_columns : c.style.grid_auto_rows;
    std::vector<GridTrack> tracks(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        // The offset counts the implicit tracks in front of the explicit grid. With an offset of
        // 2, k = 0 is track -2 and k = 2 is the first explicit track.
        const int oz = k - offset;
        const bool is_explicit = oz >= 0 && oz < ax.track_count();
        const TrackSizing t = is_explicit ? ax.tracks[static_cast<std::size_t>(oz)]
                                          : implicit_track(auto_list, oz, ax.track_count());
        GridTrack& g = tracks[static_cast<std::size_t>(k)];
        g.min = t.min;
        g.max = t.max;
        // 7.2.3.2: empty auto-fit tracks collapse.
        if (is_explicit && ax.from_auto_fit[static_cast<std::size_t>(oz)]) {
            g.collapsed = true;
            for (const GridItem& it : c.items) {
                const GridSpan s = it.span(axis);
                // Spans are half-open and count from the first track of the implicit grid, like k
                // and unlike oz. One item crossing the track is enough to keep it open.
                if (s.start <= k && k < s.end) g.collapsed = false;
            }
        }
    }
    return tracks;
}

// ---- 12.1 Grid sizing algorithm ------------------------------------------------------------

float tracks_total(const std::vector<GridTrack>& tracks, float gap) {
    return tracks.empty() ? 0.0f : span_size(tracks, {0, static_cast<int>(tracks.size())}, gap);
}

/// Inner size from the tracks when the container's own size is not definite.
float resolve_inner_size(GridContainer& c, AbsoluteAxis axis, const std::vector<GridTrack>& tracks) {
    if (c.inner_size.get(axis)) return *c.inner_size.get(axis);
    const float inset = c.inset.get(axis);
    // The limits are border-box sizes, so the inset is added before clamping and removed after.
    // Tracks totalling 210 with an inset of 20 give 230; a maximum of 200 cuts that to 200, and
    // the inner size becomes 180.
    const float outer = clamp_f(tracks_total(tracks, c.gap.get(axis)) + inset, c.min.get(axis), c.max.get(axis));
    return std::max(0.0f, outer - inset);
}

float used_item_width(GridContainer& c, GridItem& it, OptionalFloat area_height);
void position_tracks(std::vector<GridTrack>& tracks, float inner, float gap, float start,
                     std::optional<AlignContent> alignment);

InnerLimits inner_limits(const GridContainer& c, AbsoluteAxis axis) {
    return {opt_sub(c.min.get(axis), c.inset.get(axis)), opt_sub(c.max.get(axis), c.inset.get(axis))};
}

/// Sizes the columns and positions them (left to right) with justify-content applied, so that
/// the areas items are measured in for the rows include the space distributed between tracks.
/// Returns the inner width.
float size_columns(GridContainer& c) {
    // The last argument is empty because the other axis has no sized tracks yet; size_rows passes
    // the finished columns in that place.
    size_tracks(c.tree, AbsoluteAxis::HORIZONTAL, c.columns, c.items, c.available.width, c.inner_size.width,
                inner_limits(c, AbsoluteAxis::HORIZONTAL), c.gap.width, c.style.justify_content, {});
    const float inner_width = resolve_inner_size(c, AbsoluteAxis::HORIZONTAL, c.columns);
    // These offsets start at zero and serve measuring only. compute_grid_layout positions the
    // columns again from the padding edge before any item is placed.
    position_tracks(c.columns, inner_width, c.gap.width, 0.0f, c.style.justify_content);
    // The row pass reads known_width, so it has to be filled here, after the columns are final. No
    // area height exists yet, hence the empty argument; layout_item works the width out again with
    // the real one.
    for (GridItem& it : c.items) it.known_width = used_item_width(c, it, std::nullopt);
    return inner_width;
}

float used_item_width(GridContainer& c, GridItem& it, OptionalFloat area_height);
struct ItemAlignment;
ItemAlignment item_alignment(const GridContainer& c, const LayoutStyle& s);

/// 12.5 step 1: items aligned to the first baseline of a row are shimmed so that their
/// baselines (synthesised from the border box bottom when they have none) line up.
void shim_baseline_items(GridContainer& c);

void size_rows(GridContainer& c) {
    // Must come before size_tracks, so that the shims are set on the items when the rows are
    // sized, and after size_columns, whose known_width it uses to lay items out.
    shim_baseline_items(c);
    size_tracks(c.tree, AbsoluteAxis::VERTICAL, c.rows, c.items, c.available.height, c.inner_size.height,
                inner_limits(c, AbsoluteAxis::VERTICAL), c.gap.height, c.style.align_content, c.columns);
}

// ---- 10.5 Aligning the grid: justify-content and align-content -----------------------------

void position_tracks(std::vector<GridTrack>& tracks, float inner, float gap, float start,
                     std::optional<AlignContent> alignment) {
    // Collapsed tracks take no share of the distributed space, so they are left out of the count.
    std::size_t visible = 0;
    for (const GridTrack& t : tracks) visible += t.collapsed ? 0 : 1;
    const float free = inner - tracks_total(tracks, gap);
    AlignContent a = alignment.value_or(AlignContent::START);
    // Stretching changes track sizes, not positions, so at this stage it places the tracks like
    // start.
    if (a == AlignContent::STRETCH) a = AlignContent::START;
    a = alignment_fallback(a, free, visible);
    float pos = start + content_alignment_offset(free, visible, a, true);
    // With an inner size of 400 and two tracks of 100 with a gap of 20, 180 is free. Centred, the
    // first track starts at 90; with space-between it starts at 0 and the second at 100 + 20 + 180
    // = 300.
    const float between = content_alignment_offset(free, visible, a, false);
    for (GridTrack& t : tracks) {
        t.offset = pos;
        // A collapsed track gets an offset but does not advance the position, so its size and the
        // gap after it vanish.
        if (!t.collapsed) pos += t.base + gap + between;
    }
}

// ---- 10.3 / 10.4 Self alignment of items in their areas ------------------------------------

float self_offset(AlignItems a, float free) {
    // Free space may be negative when the item overflows its area: end then moves it out past the
    // start edge and centre lets it overflow equally on both sides. Stretch and baseline fall to
    // the default, the start edge.
    switch (a) {
    case AlignItems::END:
    case AlignItems::FLEX_END: return free;
    case AlignItems::CENTER: return free / 2.0f;
    default: return 0.0f;
    }
}

/// Margin before the item on one axis: auto margins centre or push it, else its alignment.
float start_margin(float free, float margin_start, bool auto_start, bool auto_end, AlignItems a) {
    // Auto margins absorb only positive free space. With 60 free, two auto margins give 30 before
    // the item; with -60 they give 0, so the item overflows at the end. They also take precedence
    // over the alignment.
    if (auto_start && auto_end) return std::max(free, 0.0f) / 2.0f;
    if (auto_start) return std::max(free, 0.0f);
    if (auto_end) return margin_start;
    return margin_start + self_offset(a, free);
}

// The resolved alignment of one item: its own self value, else the container's items value, else a
// default chosen per axis.
struct ItemAlignment {
    AlignItems justify;
    AlignItems align;
};

ItemAlignment item_alignment(const GridContainer& c, const LayoutStyle& s) {
    // An item with an aspect ratio is not stretched vertically by default, which leaves its height
    // open to be derived from the width. The horizontal default stays stretch, so the width is the
    // side that drives the ratio.
    const AlignItems normal = aspect_ratio_of(s) ? AlignItems::START : AlignItems::STRETCH;
    return {s.justify_self.value_or(c.style.justify_items.value_or(AlignItems::STRETCH)),
            s.align_self.value_or(c.style.align_items.value_or(normal))};
}

/// Used border-box width of an item in its column area (10.3): its size style, the stretched
/// area width, or fit-content.
float used_item_width(GridContainer& c, GridItem& it, OptionalFloat area_height) {
    const LayoutStyle& s = *it.style;
    const float area_width = area_size(c.columns, it.column);
    const OptionalSize area{area_width, area_height};
    // Percentage margins, padding and borders of an item refer to its column area, which is known
    // now, so the earlier box cannot be used for them.
    const BoxModel box = it.box_has_percentages ? resolve_box_model(c.tree, s, area_width) : it.box;
    const SizeStyles ss = resolve_size_styles(c.tree, s, area, box.sizing_adjustment);
    if (ss.size.width) return clamp_f(*ss.size.width, ss.min.width, ss.max.width);
    const ItemAlignment a = item_alignment(c, s);
    // An auto margin on either side switches stretching off, because the margin is to take the
    // free space; the item then falls through to the ratio or fit-content width.
    if (a.justify == AlignItems::STRETCH && !box.margin_is_auto.left && !box.margin_is_auto.right) {
        return clamp_f(area_width - box.margin.horizontal_sum(), ss.min.width, ss.max.width);
    }
    // A styled height of 100 with a ratio of 2 gives a width of 200, before the min and max clamp.
    if (ss.size.height && aspect_ratio_of(s)) return clamp_f(*ss.size.height * *aspect_ratio_of(s), ss.min.width, ss.max.width);
    // fit-content: min(max-content, max(min-content, stretch-fit))
    const OptionalSize known{std::nullopt, ss.size.height};
    const AvailableSpace h = AvailableSpace::from(area_height);
    const float max_c = measure_child_size(c.tree, it.id, known, area, {AvailableSpace::max_content(), h},
                                           SizingMode::INHERENT_SIZE, RequestedAxis::HORIZONTAL).width;
    const float min_c = measure_child_size(c.tree, it.id, known, area, {AvailableSpace::min_content(), h},
                                           SizingMode::INHERENT_SIZE, RequestedAxis::HORIZONTAL).width;
    // In an area of 300 without margins, a max-content of 200 gives 200, and a max-content of 500
    // with a min-content of 120 gives 300. A min-content of 350 gives 350, so the item overflows
    // rather than going below it.
    return clamp_f(std::min(max_c, std::max(min_c, area_width - box.margin.horizontal_sum())), ss.min.width,
                   ss.max.width);
}

void shim_baseline_items(GridContainer& c) {
    bool any = false;
    for (GridItem& it : c.items) {
        // Cleared for every item before the early return, because rows can be sized twice and a
        // shim from the first pass must not survive into the second.
        it.baseline_shim = 0.0f;
        any = any || item_alignment(c, *it.style).align == AlignItems::BASELINE;
    }
    if (!any) return;
    std::map<int, float> row_baseline;
    std::vector<float> baselines(c.items.size(), 0.0f);
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        GridItem& it = c.items[i];
        it.baseline_shim = 0.0f;
        // Only items that occupy a single row share a baseline. One spanning several rows keeps a
        // shim of zero and so sits at the start of its area.
        if (item_alignment(c, *it.style).align != AlignItems::BASELINE || it.row.size() != 1) continue;
        const float width = it.known_width.value_or(0.0f);
        // A full layout is run instead of a size measurement because the item's baseline is
        // needed. The height is left open, since the rows have no sizes yet.
        const LayoutOutput out = perform_child_layout(
            c.tree, it.id, {width, std::nullopt}, {width, std::nullopt},
            {AvailableSpace::definite(width), AvailableSpace::max_content()});
        // Measured from the top of the area, so the top margin counts: a margin of 10 and a
        // baseline 20 below the border box top give 30.
        baselines[i] = it.box.margin.top + out.first_baselines.y.value_or(out.size.height);
        float& best = row_baseline[it.row.start];
        best = std::max(best, baselines[i]);
    }
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        GridItem& it = c.items[i];
        if (item_alignment(c, *it.style).align != AlignItems::BASELINE || it.row.size() != 1) continue;
        // The lowest baseline in the row sets the line. With baselines at 30 and 18, the shims are
        // 0 and 12. This has to be a second loop, because the maximum is known only after all
        // items of the row have been seen.
        it.baseline_shim = row_baseline[it.row.start] - baselines[i];
    }
}

// Needs both axes sized and positioned, with the columns already mirrored in a right-to-left grid.
// It chooses the final size, lays the child out, turns the free space into margins and stores the
// result.
void layout_item(GridContainer& c, GridItem& it) {
    const LayoutStyle& s = *it.style;
    const ItemAlignment a = item_alignment(c, s);
    const Size<float> area{area_size(c.columns, it.column), area_size(c.rows, it.row)};
    const OptionalSize area_opt{area.width, area.height};
    // A copy, because the used margins are written into it below and then stored with the layout;
    // it.box keeps its computed values.
    BoxModel box = it.box_has_percentages ? resolve_box_model(c.tree, s, area.width) : it.box;
    const Rect<bool>& autos = box.margin_is_auto;
    const SizeStyles ss = resolve_size_styles(c.tree, s, area_opt, box.sizing_adjustment);

    OptionalSize known{used_item_width(c, it, area.height), ss.size.height};
    // An explicit height or an auto margin on either vertical side prevents stretching. Otherwise
    // the item fills the area less its margins: 100 high with margins of 10 and 5 gives 85.
    if (!known.height && a.align == AlignItems::STRETCH && !autos.top && !autos.bottom) {
        known.height = area.height - box.margin.vertical_sum();
    }
    known = size_clamp(apply_aspect_ratio(known, aspect_ratio_of(s)), ss.min, ss.max);
    const LayoutOutput out = perform_child_layout(
        c.tree, it.id, known, area_opt, {AvailableSpace::definite(area.width), AvailableSpace::definite(area.height)});

    // Taken from the size the child returned and not from the known size, which may have no
    // height.
    const float free_x = area.width - out.size.width - box.margin.horizontal_sum();
    const float free_y = area.height - out.size.height - box.margin.vertical_sum();
    const bool rtl = c.style.direction == Direction::RTL;
    if (rtl) {
        // Inline start is on the right: align from the right edge of the area.
        box.margin.right = start_margin(free_x, box.margin.right, autos.right, autos.left, a.justify);
        // The location is computed from the left edge, so the left margin becomes whatever remains
        // once the right side is settled. In an area of 200 with an item of 80 and a right margin
        // of 10 it is 110.
        box.margin.left = area.width - out.size.width - box.margin.right;
    } else {
        box.margin.left = start_margin(free_x, box.margin.left, autos.left, autos.right, a.justify);
    }
    // A baseline item keeps its top margin and moves down by its shim; auto margins on the
    // vertical axis override that and absorb the free space.
    if (a.align == AlignItems::BASELINE && !autos.top && !autos.bottom) box.margin.top += it.baseline_shim;
    else box.margin.top = start_margin(free_y, box.margin.top, autos.top, autos.bottom, a.align);
    const Point<float> rel = relative_offset(c.tree, s, area_opt);
    // Mirrored columns have offsets that fall as the index rises, so the leftmost track of a span
    // is its last one. For three mirrored tracks of 100 at 200, 100 and 0, an item over the first
    // two starts at 100, the offset of track 1.
    const int left_track = rtl ? it.column.end - 1 : it.column.start;
    const Point<float> location{c.columns[static_cast<std::size_t>(left_track)].offset + box.margin.left + rel.x,
                                c.rows[static_cast<std::size_t>(it.row.start)].offset + box.margin.top + rel.y};
    store_layout(c.tree, it.id, it.order, location, out, box);
}

// ---- 9.1 Absolutely positioned children: the grid area as containing block ----------------

struct GridLines {
    const ExplicitAxis& columns;
    const ExplicitAxis& rows;
    const PlacementResult& placed;
};

/// Position of a grid line from the container's border box; a line outside the grid is none.
OptionalFloat line_offset(const std::vector<GridTrack>& tracks, std::optional<int> origin_zero, int offset) {
    if (!origin_zero || tracks.empty()) return std::nullopt;
    const int k = *origin_zero + offset;
    if (k < 0 || k > static_cast<int>(tracks.size())) return std::nullopt;
    // The line after the last track has no track of its own, so its position is the end of the
    // last one.
    if (k == static_cast<int>(tracks.size())) return tracks.back().offset + tracks.back().base;
    return tracks[static_cast<std::size_t>(k)].offset;
}

/// End lines sit at the end of the previous track, before any gap.
OptionalFloat end_line_offset(const std::vector<GridTrack>& tracks, std::optional<int> origin_zero, int offset) {
    if (!origin_zero || tracks.empty()) return std::nullopt;
    const int k = *origin_zero + offset;
    if (k <= 0 || k > static_cast<int>(tracks.size())) return line_offset(tracks, origin_zero, offset);
    const GridTrack& t = tracks[static_cast<std::size_t>(k - 1)];
    return t.offset + t.base;
}

/// A column line's x in a right-to-left grid: as a start line the right edge of the track after
/// it, as an end line the left edge of the track before it.
OptionalFloat rtl_line_offset(const std::vector<GridTrack>& tracks, std::optional<int> origin_zero, int offset,
                              bool is_start) {
    if (!origin_zero || tracks.empty()) return std::nullopt;
    const int k = *origin_zero + offset;
    const int n = static_cast<int>(tracks.size());
    if (k < 0 || k > n) return std::nullopt;
    if (is_start) {
        if (k == n) return tracks.back().offset;
        return tracks[static_cast<std::size_t>(k)].offset + tracks[static_cast<std::size_t>(k)].base;
    }
    if (k == 0) return tracks.front().offset + tracks.front().base;
    return tracks[static_cast<std::size_t>(k - 1)].offset;
}

// Runs after the tracks have their final offsets. Each side is resolved separately, so a child
// with one usable line gets that line on one side and the padding box edge on the other.
ContainingBlock absolute_containing_block(const GridContainer& c, const GridLines& lines, NodeId child,
                                          Size<float> size) {
    const ContainingBlock pad = padding_box(size, c.box.border, c.gutter);
    const LayoutStyle& s = c.tree.get_style(child);
    const std::optional<int> start = absolute_line(lines.columns, s.grid_column.start, true);
    const std::optional<int> end = absolute_line(lines.columns, s.grid_column.end, false);
    float left = 0.0f, right = 0.0f;
    if (c.style.direction == Direction::RTL) {
        // Columns were mirrored: a start line is a track's right edge, an end line a left edge.
        left = rtl_line_offset(c.columns, end, lines.placed.column_offset, false).value_or(pad.origin.x);
        right = rtl_line_offset(c.columns, start, lines.placed.column_offset, true)
                    .value_or(pad.origin.x + pad.size.width);
    } else {
        left = line_offset(c.columns, start, lines.placed.column_offset).value_or(pad.origin.x);
        right = end_line_offset(c.columns, end, lines.placed.column_offset).value_or(pad.origin.x + pad.size.width);
    }
    const float top = line_offset(c.rows, absolute_line(lines.rows, s.grid_row.start, true),
                                  lines.placed.row_offset).value_or(pad.origin.y);
    const float bottom = end_line_offset(c.rows, absolute_line(lines.rows, s.grid_row.end, false),
                                         lines.placed.row_offset).value_or(pad.origin.y + pad.size.height);
    // If the end falls before the start, the size becomes zero and the origin stays at the start
    // edge found above.
    return {{left, top}, {std::max(0.0f, right - left), std::max(0.0f, bottom - top)}};
}

/// 10.1: the static position of an absolutely positioned child is that of a sole item whose
/// area is its containing block, aligned by justify-self and align-self (normal is start).
void align_absolute_static_position(GridContainer& c, NodeId child, const ContainingBlock& cb) {
    const LayoutStyle& s = c.tree.get_style(child);
    const bool rtl = c.style.direction == Direction::RTL;
    const AlignItems justify = s.justify_self.value_or(c.style.justify_items.value_or(AlignItems::START));
    const AlignItems align = s.align_self.value_or(c.style.align_items.value_or(AlignItems::START));
    // In a right-to-left grid the offset is counted from the right: with 50 free, start gives 50
    // and end gives 0.
    align_static_position(c.tree, child, AbsoluteAxis::HORIZONTAL, cb.origin.x, cb.size.width,
                          [&](float free) { return rtl ? free - self_offset(justify, free) : self_offset(justify, free); });
    align_static_position(c.tree, child, AbsoluteAxis::VERTICAL, cb.origin.y, cb.size.height,
                          [&](float free) { return self_offset(align, free); });
}

void report_tracks(GridContainer& c) {
    GridTracks report;
    for (const GridTrack& t : c.columns) {
        report.column_sizes.push_back(t.base);
        report.column_offsets.push_back(t.offset);
    }
    for (const GridTrack& t : c.rows) {
        report.row_sizes.push_back(t.base);
        report.row_offsets.push_back(t.offset);
    }
    c.tree.store_grid_tracks(c.node, report);
}

}  // namespace

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    const LayoutStyle& style = tree.get_style(node);
    GridContainer c{tree, node, input, style, resolve_box_model(tree, style, input.parent_size.width)};
    c.gutter = scrollbar_gutter(style);
    c.inset = {c.box.pb_sum.width + c.gutter.width, c.box.pb_sum.height + c.gutter.height};
    // Sizes imposed by the caller. When the sizing mode ignores the container's own styles, min
    // and max also stay empty and no clamping to them takes place.
    c.node_size = input.known_dimensions;
    if (input.sizing_mode == SizingMode::INHERENT_SIZE) {
        const SizeStyles ss = resolve_size_styles(tree, style, input.parent_size, c.box.sizing_adjustment);
        c.node_size = transfer_aspect_ratio(size_or(c.node_size, size_clamp(ss.size, ss.min, ss.max)),
                                          aspect_ratio_of(style), ss.min, ss.max);
        c.min = ss.min;
        c.max = ss.max;
    }
    // With both sizes known, the items cannot affect the answer, so a pure size request ends
    // before any child is visited.
    if (input.run_mode == RunMode::COMPUTE_SIZE && c.node_size.width && c.node_size.height) {
        return LayoutOutput::from_size({*c.node_size.width, *c.node_size.height});
    }
    determine_available_space(c);
    // Gaps need the inner size for percentages, and they must be set before the explicit axes are
    // resolved, which take them as input.
    c.gap = {resolve_or_zero(tree, style.gap.width, c.inner_size.width),
             resolve_or_zero(tree, style.gap.height, c.inner_size.height)};

    // 7 The explicit grid, 8 placement, then the implicit grid's tracks.
    const ExplicitAxis explicit_columns = resolve_explicit_axis(
        tree, style, AbsoluteAxis::HORIZONTAL, c.inner_size.width, opt_sub(c.max.width, c.inset.width),
        opt_sub(c.min.width, c.inset.width), c.gap.width);
    const ExplicitAxis explicit_rows = resolve_explicit_axis(
        tree, style, AbsoluteAxis::VERTICAL, c.inner_size.height, opt_sub(c.max.height, c.inset.height),
        opt_sub(c.min.height, c.inset.height), c.gap.height);
    generate_items(c);
    // Gives the items their row and column spans; the counts and offsets it returns cover implicit
    // tracks on both sides of the explicit grid. Both build_tracks calls depend on it.
    const PlacementResult placed = place_grid_items(c.items, explicit_columns, explicit_rows, style.grid_auto_flow);
    c.columns = build_tracks(c, explicit_columns, AbsoluteAxis::HORIZONTAL, placed.column_count, placed.column_offset);
    c.rows = build_tracks(c, explicit_rows, AbsoluteAxis::VERTICAL, placed.row_count, placed.row_offset);

    // 12.1: columns first, then rows with the column sizes known.
    const float inner_width = size_columns(c);
    if (input.run_mode == RunMode::COMPUTE_SIZE && input.axis == RequestedAxis::HORIZONTAL) {
        // Only the width was asked for: the rows do not change it.
        LayoutOutput out;
        // The zero height is not a measured value, so a caller asking for the horizontal axis must
        // read the width alone.
        out.size = {inner_width + c.inset.width, 0.0f};
        return out;
    }
    size_rows(c);
    float inner_height = resolve_inner_size(c, AbsoluteAxis::VERTICAL, c.rows);
    // With rows totalling 120 and a minimum that leaves 200 inside, the rows are sized again with
    // 200 available. The old tracks are replaced first, so that no sizes from the first pass carry
    // over.
    if (!c.inner_size.height && inner_height > tracks_total(c.rows, c.gap.height)) {
        // A min-height made the height definite: size the rows again into it, with a
        // percentage row gap now resolved against it.
        c.inner_size.height = inner_height;
        c.available.height = AvailableSpace::definite(inner_height);
        c.gap.height = resolve_or_zero(tree, style.gap.height, inner_height);
        c.rows = build_tracks(c, explicit_rows, AbsoluteAxis::VERTICAL, placed.row_count, placed.row_offset);
        size_rows(c);
    } else if (!c.inner_size.height) {
        // A percentage row gap counts as zero while the height is found from the rows, then
        // resolves against that height when the rows are placed.
        c.gap.height = resolve_or_zero(tree, style.gap.height, inner_height);
    }
    c.inner_size = {inner_width, inner_height};

    LayoutOutput out;
    out.size = {inner_width + c.inset.width, inner_height + c.inset.height};
    out.top_margin = CollapsibleMarginSet::from_margin(c.box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from_margin(c.box.margin.bottom);
    // Size requests stop here, before any layout is stored for the items; everything below writes
    // to the tree.
    if (input.run_mode == RunMode::COMPUTE_SIZE) return out;

    const bool rtl = style.direction == Direction::RTL;
    // In a right-to-left grid the offsets are first measured from the right border edge, which is
    // why the start uses the right padding and border plus the gutter.
    position_tracks(c.columns, inner_width, c.gap.width,
                    rtl ? c.box.padding_border.right + c.gutter.width : c.box.padding_border.left,
                    style.justify_content);
    if (rtl) {
        // Columns run from the right: mirror them inside the border box.
        for (GridTrack& t : c.columns) t.offset = out.size.width - t.offset - t.base;
    }
    position_tracks(c.rows, inner_height, c.gap.height, c.box.padding_border.top, style.align_content);
    Size<float> extent{};
    for (GridItem& it : c.items) {
        layout_item(c, it);
        // Reads back what layout_item has just stored, so the extent includes alignment and
        // relative offsets.
        const Layout& l = tree.get_unrounded_layout(it.id);
        extent.width = std::max(extent.width, l.location.x + l.size.width);
        extent.height = std::max(extent.height, l.location.y + l.size.height);
        // Taken from the first item in c.items that starts in the first row, using the bottom of
        // its border box.
        if (!out.first_baselines.y && it.row.start == 0) out.first_baselines.y = l.location.y + l.size.height;
    }
    // Padding is added after the furthest item edge, and the content size is at least the border
    // box, so it does not shrink when the items leave space.
    out.content_size = {std::max(extent.width + c.box.padding.right, out.size.width),
                        std::max(extent.height + c.box.padding.bottom, out.size.height)};
    const GridLines lines{explicit_columns, explicit_rows, placed};
    for (std::size_t i = 0; i < c.absolutes.size(); ++i) {
        const ContainingBlock cb = absolute_containing_block(c, lines, c.absolutes[i], out.size);
        // Absolute children come after the items and use the final track offsets. Each is laid out
        // before its static position is aligned, since the free space depends on its size.
        layout_absolute_child(tree, c.absolutes[i], c.absolute_orders[i], cb, cb.origin);
        align_absolute_static_position(c, c.absolutes[i], cb);
    }
    report_tracks(c);
    return out;
}

}  // namespace plokk

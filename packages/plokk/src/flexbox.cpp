// Flex formatting context, following CSS Flexible Box Layout Module Level 1, section 9
// "Flex Layout Algorithm". Main and cross offsets are computed in flow-relative coordinates
// (main-start and cross-start at zero) and mirrored once at the end for reversed directions.
#include "common.hpp"

#include <vector>

namespace plokk {

using namespace detail;

namespace {

struct FlexItem {
    NodeId id = 0;
    std::uint32_t order = 0;
    const LayoutStyle* style = nullptr;
    BoxModel box;
    OptionalSize size, min, max;  // border-box size styles
    AlignItems align_self = AlignItems::STRETCH;

    // Flow-relative margins (start is main-start / cross-start after reversal).
    float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
    bool auto_main_start = false, auto_main_end = false, auto_cross_start = false, auto_cross_end = false;

    bool base_from_content = false;   // the flex base size is the item's own content size
    float flex_base_size = 0;         // border-box
    float inner_flex_base_size = 0;   // content-box, for the scaled flex shrink factor
    float min_main = 0;               // resolved minimum main size (automatic minimum applied)
    bool min_main_pending = false;    // the automatic minimum is not measured yet (see below)
    OptionalFloat max_main;
    float hypothetical_main = 0;      // border-box
    float target_main = 0;
    bool frozen = false;
    float violation = 0;

    OptionalFloat fit_cross;          // fit-content cross size of an unstretched column item, once measured
    float hypothetical_cross = 0;
    float target_cross = 0;
    float baseline = 0;               // from the item's cross-start margin edge
    float offset_main = 0;            // margin-box start, flow-relative
    float offset_cross = 0;           // border-box start within its line, flow-relative

    float outer_main(float inner) const { return inner + margin_main_start + margin_main_end; }
    float outer_cross(float inner) const { return inner + margin_cross_start + margin_cross_end; }
};

struct FlexLine {
    std::size_t begin = 0, end = 0;
    float cross_size = 0;
    float offset = 0;  // flow-relative cross offset of the line
};

/// Working state of one flex container layout, kept on the stack.
struct FlexContainer {
    LayoutTree& tree;
    NodeId node;
    const LayoutInput& input;
    const LayoutStyle& style;
    BoxModel box;
    Size<float> gutter;
    Size<float> inset;           // padding + border + scrollbar gutter
    OptionalSize node_size, min, max;
    AbsoluteAxis main = AbsoluteAxis::HORIZONTAL;
    AbsoluteAxis cross = AbsoluteAxis::VERTICAL;
    bool is_row = true;
    bool main_reversed = false;       // main-start is on the physical right or bottom
    bool cross_reversed = false;      // cross-start is on the physical right or bottom
    bool direction_reversed = false;  // row-reverse or column-reverse (start/end keywords flip)
    bool wrap_reversed = false;       // wrap-reverse (start/end keywords flip in the cross axis)
    bool single_line = true;
    float main_gap = 0, cross_gap = 0;
    OptionalSize inner_size{};   // content-box size, once known
    bool main_size_definite = false;  // the main size was given, not derived from the items
    OptionalSize percent_basis{};     // the definite inner sizes: what item percentages resolve against
    Size<AvailableSpace> available{};  // content-box space for items
    std::vector<FlexItem> items{};
    std::vector<FlexLine> lines{};
    std::vector<NodeId> absolutes{};
    std::vector<std::uint32_t> absolute_orders{};
};

Size<float> make_size(AbsoluteAxis main, float m, float c) {
    return main == AbsoluteAxis::HORIZONTAL ? Size<float>{m, c} : Size<float>{c, m};
}
OptionalSize make_opt_size(AbsoluteAxis main, OptionalFloat m, OptionalFloat c) {
    return main == AbsoluteAxis::HORIZONTAL ? OptionalSize{m, c} : OptionalSize{c, m};
}
Size<AvailableSpace> make_space(AbsoluteAxis main, AvailableSpace m, AvailableSpace c) {
    return main == AbsoluteAxis::HORIZONTAL ? Size<AvailableSpace>{m, c} : Size<AvailableSpace>{c, m};
}

/// start/end alignments name physical sides; flow-relative code works with flex-start/flex-end.
AlignItems to_flow_relative(AlignItems a, bool reversed) {
    if (a == AlignItems::START) return reversed ? AlignItems::FLEX_END : AlignItems::FLEX_START;
    if (a == AlignItems::END) return reversed ? AlignItems::FLEX_START : AlignItems::FLEX_END;
    return a;
}
AlignContent to_flow_relative(AlignContent a, bool reversed) {
    if (a == AlignContent::START) return reversed ? AlignContent::FLEX_END : AlignContent::FLEX_START;
    if (a == AlignContent::END) return reversed ? AlignContent::FLEX_START : AlignContent::FLEX_END;
    return a;
}

// ---- Setup ---------------------------------------------------------------------------------

void determine_axes(FlexContainer& c) {
    const FlexDirection d = c.style.flex_direction;
    c.is_row = d == FlexDirection::ROW || d == FlexDirection::ROW_REVERSE;
    c.main = c.is_row ? AbsoluteAxis::HORIZONTAL : AbsoluteAxis::VERTICAL;
    c.cross = other_axis(c.main);
    const bool rtl = c.style.direction == Direction::RTL;
    c.direction_reversed = d == FlexDirection::ROW_REVERSE || d == FlexDirection::COLUMN_REVERSE;
    c.wrap_reversed = c.style.flex_wrap == FlexWrap::WRAP_REVERSE;
    // In right-to-left text the inline axis (the main axis of a row, the cross axis of a
    // column) starts on the right.
    c.main_reversed = c.direction_reversed != (c.is_row && rtl);
    c.cross_reversed = c.wrap_reversed != (!c.is_row && rtl);
    c.single_line = c.style.flex_wrap == FlexWrap::NO_WRAP;
}

// ---- 9.1 Generate anonymous flex items -----------------------------------------------------

void generate_items(FlexContainer& c) {
    const std::size_t n = c.tree.child_count(c.node);
    c.items.reserve(n);
    const OptionalSize basis = c.inner_size;
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = c.tree.get_child_id(c.node, i);
        const auto order = static_cast<std::uint32_t>(i);
        const LayoutStyle& cs = c.tree.get_style(child);
        if (lay_out_if_hidden(c.tree, child, cs, order)) continue;
        if (cs.position == Position::ABSOLUTE) {
            c.absolutes.push_back(child);
            c.absolute_orders.push_back(order);
            continue;
        }
        FlexItem it;
        it.id = child;
        it.order = order;
        it.style = &cs;
        it.box = resolve_box_model(c.tree, cs, basis.width);
        const SizeStyles ss = resolve_size_styles(c.tree, cs, basis, it.box.sizing_adjustment);
        it.size = ss.size;
        it.min = ss.min;
        it.max = ss.max;
        it.align_self = to_flow_relative(cs.align_self.value_or(c.style.align_items.value_or(AlignItems::STRETCH)),
                                         c.wrap_reversed);
        const Rect<float>& m = it.box.margin;
        const Rect<bool>& a = it.box.margin_is_auto;
        const bool mr = c.main_reversed, cr = c.cross_reversed;
        it.margin_main_start = mr ? m.end(c.main) : m.start(c.main);
        it.margin_main_end = mr ? m.start(c.main) : m.end(c.main);
        it.margin_cross_start = cr ? m.end(c.cross) : m.start(c.cross);
        it.margin_cross_end = cr ? m.start(c.cross) : m.end(c.cross);
        it.auto_main_start = mr ? a.end(c.main) : a.start(c.main);
        it.auto_main_end = mr ? a.start(c.main) : a.end(c.main);
        it.auto_cross_start = cr ? a.end(c.cross) : a.start(c.cross);
        it.auto_cross_end = cr ? a.start(c.cross) : a.end(c.cross);
        c.items.push_back(it);
    }
}

// ---- 9.2 Line length determination ---------------------------------------------------------

void determine_available_space(FlexContainer& c) {
    for (AbsoluteAxis axis : {AbsoluteAxis::HORIZONTAL, AbsoluteAxis::VERTICAL}) {
        const float inset = c.inset.get(axis);
        if (c.node_size.get(axis)) {
            c.inner_size.get(axis) = std::max(0.0f, *c.node_size.get(axis) - inset);
            c.available.get(axis) = AvailableSpace::definite(*c.inner_size.get(axis));
            continue;
        }
        const AvailableSpace outer = c.input.available_space.get(axis);
        if (outer.is_definite()) {
            const float margins = c.box.margin.sum(axis);
            const float v = clamp_f(outer.value - margins, c.min.get(axis), c.max.get(axis)) - inset;
            c.available.get(axis) = AvailableSpace::definite(std::max(0.0f, v));
        } else {
            c.available.get(axis) = outer;
        }
    }
    // A flex container is block-level: with a definite offer and no width it fills the offer.
    if (!c.inner_size.width && c.available.width.is_definite()) {
        c.inner_size.width = c.available.width.value;
    }
    c.main_size_definite = c.inner_size.get(c.main).has_value();
    c.percent_basis = c.inner_size;
}

/// The cross size an item is stretched to before lines exist (a single-line container with a
/// definite cross size), used when measuring its main size.
/// Whether an item is stretched in the cross axis: align-self stretch, a cross size property of
/// auto (a percentage that cannot resolve is not auto) and no auto cross margins.
bool is_stretched(const FlexContainer& c, const FlexItem& it) {
    return it.align_self == AlignItems::STRETCH && it.style->size.get(c.cross).is_auto() && !it.auto_cross_start &&
           !it.auto_cross_end;
}

/// The width of a column item that is not stretched: its width style, else fit-content
/// (min(max-content, max(min-content, the space left by its margins))), as for any block-level
/// box that is not stretched.
OptionalFloat fit_content_cross(FlexContainer& c, FlexItem& it) {
    // An aspect ratio gives the width from the flexed height instead.
    if (c.is_row || it.size.get(c.cross) || aspect_ratio_of(*it.style)) return it.size.get(c.cross);
    if (it.fit_cross) return it.fit_cross;
    const auto measure = [&](AvailableSpace space) {
        return measure_child_size(c.tree, it.id, {}, c.percent_basis, {space, AvailableSpace::max_content()},
                                  SizingMode::INHERENT_SIZE, RequestedAxis::HORIZONTAL)
            .width;
    };
    const AvailableSpace avail = c.available.get(c.cross);
    float width = 0.0f;
    if (avail.kind == AvailableSpace::Kind::MIN_CONTENT) {
        width = measure(AvailableSpace::min_content());
    } else {
        width = measure(AvailableSpace::max_content());
        if (avail.is_definite()) {
            const float fit = avail.value - it.margin_cross_start - it.margin_cross_end;
            if (width > fit) width = std::max(measure(AvailableSpace::min_content()), fit);
        }
    }
    it.fit_cross = std::max(clamp_f(width, it.min.get(c.cross), it.max.get(c.cross)), it.box.pb_sum.get(c.cross));
    return it.fit_cross;
}

OptionalFloat early_stretched_cross(FlexContainer& c, FlexItem& it) {
    if (!is_stretched(c, it)) return fit_content_cross(c, it);
    if (!c.single_line) return it.size.get(c.cross);
    const OptionalFloat inner = c.inner_size.get(c.cross);
    if (!inner) return std::nullopt;
    return clamp_f(*inner - it.margin_cross_start - it.margin_cross_end, it.min.get(c.cross), it.max.get(c.cross));
}

float measure_main(FlexContainer& c, FlexItem& it, AvailableSpace main_space,
                   SizingMode mode = SizingMode::INHERENT_SIZE) {
    const OptionalSize known = make_opt_size(c.main, std::nullopt, early_stretched_cross(c, it));
    // An item's intrinsic width does not depend on the height around it: in a row it is
    // measured without the container's height (so that it is measured once whether or not
    // that height is known yet), unless a stretched height is handed down.
    const bool cross_free = c.is_row && !known.height;
    const Size<AvailableSpace> avail =
        make_space(c.main, main_space, cross_free ? AvailableSpace::max_content() : c.available.get(c.cross));
    OptionalSize basis = c.inner_size;
    if (cross_free) basis.height = std::nullopt;
    const RequestedAxis axis = c.is_row ? RequestedAxis::HORIZONTAL : RequestedAxis::VERTICAL;
    return measure_child_size(c.tree, it.id, known, basis, avail, mode, axis).get(c.main);
}

/// 4.5 Automatic minimum size of a flex item: its content-based minimum, capped by its
/// specified size and maximum.
float automatic_minimum_main(FlexContainer& c, FlexItem& it) {
    const Overflow o = c.is_row ? it.style->overflow.x : it.style->overflow.y;
    if (is_scroll_container(o)) return 0.0f;
    float content = measure_main(c, it, AvailableSpace::min_content(), SizingMode::CONTENT_SIZE);
    if (it.size.get(c.main)) content = std::min(content, *it.size.get(c.main));
    return clamp_f(content, std::nullopt, it.max.get(c.main));
}

void determine_flex_base_sizes(FlexContainer& c) {
    const OptionalFloat inner_main = c.inner_size.get(c.main);
    const bool under_min_content = c.available.get(c.main).kind == AvailableSpace::Kind::MIN_CONTENT;
    for (FlexItem& it : c.items) {
        const LayoutStyle& s = *it.style;
        const float item_pb = it.box.pb_sum.get(c.main);
        // A: a definite flex-basis; auto falls back to the main size property.
        // A percentage against an indefinite main size counts as content.
        OptionalFloat basis = opt_add(resolve(c.tree, s.flex_basis, inner_main), it.box.sizing_adjustment.get(c.main));
        if (!basis && s.flex_basis.is_auto()) basis = it.size.get(c.main);
        // B: an aspect ratio with a definite cross size.
        if (!basis && aspect_ratio_of(s) && it.size.get(c.cross)) {
            const float cross = *it.size.get(c.cross);
            basis = c.is_row ? cross * *aspect_ratio_of(s) : cross / *aspect_ratio_of(s);
        }
        // C-E: the item's max-content (or, under a min-content constraint, min-content) size,
        // measured as its content asks, not yet limited by its own min and max sizes.
        if (!basis) {
            basis = measure_main(c, it, under_min_content ? AvailableSpace::min_content() : AvailableSpace::max_content(),
                                 SizingMode::CONTENT_SIZE);
            it.base_from_content = true;
        }
        it.flex_base_size = std::max(*basis, item_pb);
        it.inner_flex_base_size = std::max(0.0f, it.flex_base_size - item_pb);

        // Hypothetical main size: the base size clamped by the min and max main sizes.
        // The automatic minimum (a min-content measurement) never exceeds a base size taken from
        // the content or from the main size property, so such an item needs it only when its
        // line shrinks; it is measured then.
        const OptionalFloat specified_min = it.min.get(c.main);
        const bool base_bounds_minimum = it.base_from_content || (s.flex_basis.is_auto() && it.size.get(c.main));
        if (specified_min) {
            it.min_main = std::max(item_pb, *specified_min);
        } else if (base_bounds_minimum) {
            it.min_main = item_pb;
            it.min_main_pending = true;
        } else {
            it.min_main = std::max(item_pb, automatic_minimum_main(c, it));
        }
        it.max_main = it.max.get(c.main);
        it.hypothetical_main = std::max(clamp_f(it.flex_base_size, it.min_main, it.max_main), item_pb);
    }
}

// ---- 9.3 Main size determination -----------------------------------------------------------

void collect_lines(FlexContainer& c) {
    c.lines.clear();
    if (c.items.empty()) return;
    float limit = INF;
    if (!c.single_line) {
        if (c.inner_size.get(c.main)) limit = *c.inner_size.get(c.main);
        else if (c.available.get(c.main).is_definite()) limit = c.available.get(c.main).value;
        else if (c.available.get(c.main).kind == AvailableSpace::Kind::MIN_CONTENT) limit = 0.0f;
        else if (c.max.get(c.main)) limit = *c.max.get(c.main) - c.inset.get(c.main);
    }
    FlexLine line{0, 0, 0, 0};
    float used = 0.0f;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        const float outer = c.items[i].outer_main(c.items[i].hypothetical_main);
        const float with_gap = i == line.begin ? outer : used + c.main_gap + outer;
        if (i > line.begin && with_gap > limit) {
            line.end = i;
            c.lines.push_back(line);
            line = FlexLine{i, i, 0, 0};
            used = outer;
        } else {
            used = with_gap;
        }
    }
    line.end = c.items.size();
    c.lines.push_back(line);
}

float line_hypothetical_main(const FlexContainer& c, const FlexLine& line) {
    float sum = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) sum += c.items[i].outer_main(c.items[i].hypothetical_main);
    return sum + c.main_gap * static_cast<float>(line.end - line.begin - 1);
}

/// The container's inner main size when no definite one is given: its content (9.9.1).
void determine_container_main_size(FlexContainer& c) {
    if (c.inner_size.get(c.main)) return;
    float content = 0.0f;
    for (const FlexLine& line : c.lines) content = std::max(content, line_hypothetical_main(c, line));
    const float inset = c.inset.get(c.main);
    const float outer = clamp_f(content + inset, c.min.get(c.main), c.max.get(c.main));
    c.inner_size.get(c.main) = std::max(0.0f, outer - inset);
}

// ---- 9.7 Resolving flexible lengths --------------------------------------------------------

float line_used_space(const FlexContainer& c, const FlexLine& line) {
    float used = c.main_gap * static_cast<float>(line.end - line.begin - 1);
    for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = c.items[i];
        used += it.outer_main(it.frozen ? it.target_main : it.flex_base_size);
    }
    return used;
}

void resolve_flexible_lengths(FlexContainer& c, const FlexLine& line) {
    const float inner_main = *c.inner_size.get(c.main);
    // 1. Determine the used flex factor.
    const float hypothetical_sum = line_hypothetical_main(c, line);
    const bool growing = hypothetical_sum < inner_main;
    // Pending automatic minimums only matter when items actually shrink.
    if (hypothetical_sum > inner_main) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = c.items[i];
            if (!it.min_main_pending) continue;
            it.min_main = std::max(it.min_main, automatic_minimum_main(c, it));
            it.min_main_pending = false;
        }
    }
    // 2. Size inflexible items.
    for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = c.items[i];
        const float factor = growing ? it.style->flex_grow : it.style->flex_shrink;
        it.target_main = it.hypothetical_main;
        it.frozen = factor == 0.0f || (growing && it.flex_base_size > it.hypothetical_main) ||
                    (!growing && it.flex_base_size < it.hypothetical_main);
    }
    // 3. Calculate initial free space.
    const float initial_free = inner_main - line_used_space(c, line);
    // 4. Loop.
    for (;;) {
        // a. Check for flexible items.
        bool any_unfrozen = false;
        for (std::size_t i = line.begin; i < line.end; ++i) any_unfrozen |= !c.items[i].frozen;
        if (!any_unfrozen) break;
        // b. Calculate the remaining free space.
        float remaining = inner_main - line_used_space(c, line);
        float factor_sum = 0.0f;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (!c.items[i].frozen) factor_sum += growing ? c.items[i].style->flex_grow : c.items[i].style->flex_shrink;
        }
        if (factor_sum < 1.0f && std::fabs(initial_free * factor_sum) < std::fabs(remaining)) {
            remaining = initial_free * factor_sum;
        }
        // c. Distribute free space proportional to the flex factors.
        if (growing) {
            for (std::size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = c.items[i];
                if (it.frozen) continue;
                it.target_main = it.flex_base_size + (factor_sum > 0 ? remaining * it.style->flex_grow / factor_sum : 0);
            }
        } else {
            float scaled_sum = 0.0f;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (!c.items[i].frozen) scaled_sum += c.items[i].inner_flex_base_size * c.items[i].style->flex_shrink;
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = c.items[i];
                if (it.frozen) continue;
                const float scaled = it.inner_flex_base_size * it.style->flex_shrink;
                it.target_main = it.flex_base_size + (scaled_sum > 0 ? remaining * scaled / scaled_sum : 0);
            }
        }
        // d. Fix min/max violations.
        float total_violation = 0.0f;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = c.items[i];
            if (it.frozen) continue;
            const float clamped = std::max(clamp_f(it.target_main, it.min_main, it.max_main), 0.0f);
            it.violation = clamped - it.target_main;
            it.target_main = clamped;
            total_violation += it.violation;
        }
        // e. Freeze over-flexed items. (Should no item freeze, as with non-finite sizes, all
        // freeze: every pass must make progress.)
        bool froze = false;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = c.items[i];
            if (it.frozen) continue;
            if (total_violation == 0.0f || (total_violation > 0.0f && it.violation > 0.0f) ||
                (total_violation < 0.0f && it.violation < 0.0f)) {
                it.frozen = froze = true;
            }
        }
        if (!froze) {
            for (std::size_t i = line.begin; i < line.end; ++i) c.items[i].frozen = true;
        }
    }
}

// ---- 9.4 Cross size determination ----------------------------------------------------------

void determine_hypothetical_cross_sizes(FlexContainer& c) {
    for (FlexItem& it : c.items) {
        // In a multi-line column an auto width counts as fit-content, a stretched item's too:
        // its line, as wide as its widest item, stretches it later. (Measured against the
        // container's width, a block-level item would fill it.) A single line takes the
        // container's width where that is definite, which a stretched item takes too.
        const bool fit = !is_stretched(c, it) || (!c.is_row && !c.single_line);
        const OptionalFloat cross_known = fit ? fit_content_cross(c, it) : it.size.get(c.cross);
        const OptionalSize known = make_opt_size(c.main, it.target_main, cross_known);
        const Size<AvailableSpace> avail =
            make_space(c.main, AvailableSpace::definite(it.target_main), c.available.get(c.cross));
        const bool needs_baseline = c.is_row && it.align_self == AlignItems::BASELINE;
        float cross = 0.0f;
        if (needs_baseline) {
            const LayoutOutput out = perform_child_layout(c.tree, it.id, known, c.percent_basis, avail);
            cross = out.size.get(c.cross);
            it.baseline = out.first_baselines.y.value_or(cross) + it.margin_cross_start;
        } else {
            const RequestedAxis axis = c.is_row ? RequestedAxis::VERTICAL : RequestedAxis::HORIZONTAL;
            cross = measure_child_size(c.tree, it.id, known, c.percent_basis, avail, SizingMode::INHERENT_SIZE, axis)
                        .get(c.cross);
        }
        it.hypothetical_cross = std::max(clamp_f(cross, it.min.get(c.cross), it.max.get(c.cross)),
                                         it.box.pb_sum.get(c.cross));
    }
}

void determine_line_cross_sizes(FlexContainer& c) {
    if (c.single_line && c.node_size.get(c.cross)) {
        c.lines[0].cross_size = *c.inner_size.get(c.cross);
        return;
    }
    for (FlexLine& line : c.lines) {
        float max_outer = 0.0f, max_ascent = 0.0f, max_descent = 0.0f;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = c.items[i];
            const float outer = it.outer_cross(it.hypothetical_cross);
            if (c.is_row && it.align_self == AlignItems::BASELINE && !it.auto_cross_start && !it.auto_cross_end) {
                max_ascent = std::max(max_ascent, it.baseline);
                max_descent = std::max(max_descent, outer - it.baseline);
            } else {
                max_outer = std::max(max_outer, outer);
            }
        }
        line.cross_size = std::max(max_outer, max_ascent + max_descent);
    }
    if (c.single_line) {
        const float inset = c.inset.get(c.cross);
        const float outer = clamp_f(c.lines[0].cross_size + inset, c.min.get(c.cross), c.max.get(c.cross));
        c.lines[0].cross_size = std::max(0.0f, outer - inset);
    }
}

float total_line_cross(const FlexContainer& c) {
    float sum = c.cross_gap * static_cast<float>(c.lines.size() - 1);
    for (const FlexLine& line : c.lines) sum += line.cross_size;
    return sum;
}

/// The container's inner cross size: definite, or the lines' sum clamped by min/max.
void determine_container_cross_size(FlexContainer& c) {
    if (c.inner_size.get(c.cross)) return;
    const float inset = c.inset.get(c.cross);
    const float outer = clamp_f(total_line_cross(c) + inset, c.min.get(c.cross), c.max.get(c.cross));
    c.inner_size.get(c.cross) = std::max(0.0f, outer - inset);
}

AlignContent used_align_content(const FlexContainer& c) {
    return to_flow_relative(c.style.align_content.value_or(AlignContent::STRETCH), c.wrap_reversed);
}

/// 9.4 step 9: align-content stretch shares the free cross space among the lines.
void stretch_lines(FlexContainer& c) {
    if (c.single_line || used_align_content(c) != AlignContent::STRETCH) return;
    const float free = *c.inner_size.get(c.cross) - total_line_cross(c);
    if (free <= 0.0f) return;
    for (FlexLine& line : c.lines) line.cross_size += free / static_cast<float>(c.lines.size());
}

/// 9.4 step 11: stretched items take their line's cross size.
void determine_used_cross_sizes(FlexContainer& c) {
    for (FlexLine& line : c.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = c.items[i];
            if (is_stretched(c, it)) {
                const float v = line.cross_size - it.margin_cross_start - it.margin_cross_end;
                it.target_cross = std::max(clamp_f(v, it.min.get(c.cross), it.max.get(c.cross)),
                                           it.box.pb_sum.get(c.cross));
            } else {
                it.target_cross = it.hypothetical_cross;
            }
        }
    }
}

// ---- 9.5 Main-axis alignment ---------------------------------------------------------------

void align_main_axis(FlexContainer& c, const FlexLine& line) {
    const float inner_main = *c.inner_size.get(c.main);
    float used = c.main_gap * static_cast<float>(line.end - line.begin - 1);
    std::size_t auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = c.items[i];
        used += it.outer_main(it.target_main);
        auto_margins += (it.auto_main_start ? 1 : 0) + (it.auto_main_end ? 1 : 0);
    }
    const float free = inner_main - used;
    const std::size_t count = line.end - line.begin;
    // Auto margins absorb positive free space before justify-content applies.
    if (free > 0.0f && auto_margins > 0) {
        const float share = free / static_cast<float>(auto_margins);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = c.items[i];
            if (it.auto_main_start) it.margin_main_start = share;
            if (it.auto_main_end) it.margin_main_end = share;
        }
    }
    AlignContent justify = to_flow_relative(c.style.justify_content.value_or(AlignContent::FLEX_START),
                                             c.direction_reversed);
    if (justify == AlignContent::STRETCH) justify = AlignContent::FLEX_START;
    const float distributable = auto_margins > 0 && free > 0.0f ? 0.0f : free;
    // A distributed alignment that cannot apply falls back to start, the container's start side
    // (main-end when the direction is reversed).
    justify = to_flow_relative(alignment_fallback(justify, distributable, count), c.direction_reversed);
    float pos = content_alignment_offset(distributable, count, justify, true);
    const float between = content_alignment_offset(distributable, count, justify, false);
    for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = c.items[i];
        it.offset_main = pos;
        pos += it.outer_main(it.target_main) + c.main_gap + between;
    }
}

// ---- 9.6 Cross-axis alignment --------------------------------------------------------------

void align_cross_axis(FlexContainer& c, const FlexLine& line) {
    float max_baseline = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        if (c.is_row && c.items[i].align_self == AlignItems::BASELINE) max_baseline = std::max(max_baseline, c.items[i].baseline);
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = c.items[i];
        const float free = line.cross_size - it.outer_cross(it.target_cross);
        float offset = 0.0f;
        if (it.auto_cross_start || it.auto_cross_end) {
            if (it.auto_cross_start && it.auto_cross_end) offset = std::max(free, 0.0f) / 2.0f;
            else if (it.auto_cross_start) offset = std::max(free, 0.0f);
        } else {
            switch (it.align_self) {
            case AlignItems::FLEX_END: offset = free; break;
            case AlignItems::CENTER: offset = free / 2.0f; break;
            case AlignItems::BASELINE: offset = c.is_row ? max_baseline - it.baseline : 0.0f; break;
            default: offset = 0.0f; break;
            }
        }
        it.offset_cross = offset + it.margin_cross_start;
    }
}

void align_lines(FlexContainer& c) {
    const float free = *c.inner_size.get(c.cross) - total_line_cross(c);
    AlignContent align = used_align_content(c);
    if (c.single_line) align = AlignContent::FLEX_START;
    if (align == AlignContent::STRETCH) align = AlignContent::FLEX_START;
    align = to_flow_relative(alignment_fallback(align, free, c.lines.size()), c.wrap_reversed);
    float pos = content_alignment_offset(free, c.lines.size(), align, true);
    const float between = content_alignment_offset(free, c.lines.size(), align, false);
    for (FlexLine& line : c.lines) {
        line.offset = pos;
        pos += line.cross_size + c.cross_gap + between;
    }
}

// ---- Final layout of the items -------------------------------------------------------------

/// 9.8 Definite and indefinite sizes: the sizes an item is finally laid out with. A size is
/// handed down as fixed (and so definite for the item's percentage children) when it is:
/// the stretched cross size, any width, or a main size the container's definite size (or
/// flexing) gave it; a height the item would reach by itself from its content is left for it
/// to find again, so that percentages inside stay indefinite as browsers keep them.
OptionalSize final_item_size(const FlexContainer& c, const FlexItem& it) {
    OptionalFloat main = it.target_main;
    OptionalFloat cross = it.target_cross;
    if (c.is_row) {
        if (!is_stretched(c, it)) cross = std::nullopt;
    } else if (!c.main_size_definite && it.base_from_content && it.target_main == it.flex_base_size &&
               !it.size.get(c.main)) {
        main = std::nullopt;
    }
    return make_opt_size(c.main, main, cross);
}

OptionalFloat layout_items(FlexContainer& c) {
    const float inner_main = *c.inner_size.get(c.main);
    const float inner_cross = *c.inner_size.get(c.cross);
    // The container's baseline: that of the first line's baseline-aligned items when there are
    // any, else that of its first item.
    std::size_t first_baseline_item = c.items.size();
    if (!c.lines.empty() && c.is_row) {
        for (std::size_t i = c.lines[0].begin; i < c.lines[0].end; ++i) {
            const FlexItem& it = c.items[i];
            if (it.align_self == AlignItems::BASELINE && !it.auto_cross_start && !it.auto_cross_end) {
                first_baseline_item = i;
                break;
            }
        }
    }
    OptionalFloat first_baseline;
    for (const FlexLine& line : c.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = c.items[i];
            const OptionalSize known = final_item_size(c, it);
            const LayoutOutput out = perform_child_layout(
                c.tree, it.id, known, c.percent_basis,
                make_space(c.main, AvailableSpace::definite(inner_main), AvailableSpace::definite(inner_cross)));
            float main_pos = it.offset_main + it.margin_main_start;
            float cross_pos = line.offset + it.offset_cross;
            if (c.main_reversed) main_pos = inner_main - main_pos - it.target_main;
            if (c.cross_reversed) cross_pos = inner_cross - cross_pos - it.target_cross;
            const Size<float> loc = make_size(c.main, main_pos, cross_pos);
            const Point<float> rel = relative_offset(c.tree, *it.style, c.percent_basis);
            const Point<float> location{c.box.padding_border.left + loc.width + rel.x,
                                        c.box.padding_border.top + loc.height + rel.y};
            BoxModel box = it.box;
            store_layout(c.tree, it.id, it.order, location, out, box);
            if (&line == &c.lines.front() && (i == first_baseline_item || !first_baseline)) {
                first_baseline = location.y + out.first_baselines.y.value_or(out.size.height);
            }
        }
    }
    return first_baseline;
}

/// 4.1: the static position of an absolutely positioned child is that of a sole flex item:
/// justify-content on the main axis, align-self on the cross axis, in the content box.
void align_absolute_static_position(FlexContainer& c, NodeId child) {
    const LayoutStyle& cs = c.tree.get_style(child);
    AlignContent justify = to_flow_relative(c.style.justify_content.value_or(AlignContent::FLEX_START),
                                            c.direction_reversed);
    const AlignItems align = to_flow_relative(cs.align_self.value_or(c.style.align_items.value_or(AlignItems::STRETCH)),
                                              c.wrap_reversed);
    const auto main_offset = [&](float free) {
        float o = 0.0f;
        switch (justify) {
        case AlignContent::FLEX_END: o = free; break;
        case AlignContent::CENTER:
        case AlignContent::SPACE_AROUND:
        case AlignContent::SPACE_EVENLY: o = free / 2.0f; break;
        default: break;
        }
        return c.main_reversed ? free - o : o;
    };
    const auto cross_offset = [&](float free) {
        const float o = align == AlignItems::FLEX_END ? free : align == AlignItems::CENTER ? free / 2.0f : 0.0f;
        return c.cross_reversed ? free - o : o;
    };
    const float main_start = c.box.padding_border.start(c.main);
    const float cross_start = c.box.padding_border.start(c.cross);
    align_static_position(c.tree, child, c.main, main_start, *c.inner_size.get(c.main), main_offset);
    align_static_position(c.tree, child, c.cross, cross_start, *c.inner_size.get(c.cross), cross_offset);
}

Size<float> content_extent(const FlexContainer& c) {
    Size<float> extent{};
    for (const FlexItem& it : c.items) {
        const Layout& l = c.tree.get_unrounded_layout(it.id);
        extent.width = std::max(extent.width, l.location.x + l.size.width + it.box.margin.right);
        extent.height = std::max(extent.height, l.location.y + l.size.height + it.box.margin.bottom);
    }
    return extent;
}

}  // namespace

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    const LayoutStyle& style = tree.get_style(node);
    FlexContainer c{tree, node, input, style, resolve_box_model(tree, style, input.parent_size.width),
                    scrollbar_gutter(style), {}, input.known_dimensions, {}, {}};
    c.inset = {c.box.pb_sum.width + c.gutter.width, c.box.pb_sum.height + c.gutter.height};
    if (input.sizing_mode == SizingMode::INHERENT_SIZE) {
        const SizeStyles ss = resolve_size_styles(tree, style, input.parent_size, c.box.sizing_adjustment);
        c.node_size = transfer_aspect_ratio(size_or(c.node_size, size_clamp(ss.size, ss.min, ss.max)),
                                          aspect_ratio_of(style), ss.min, ss.max);
        c.min = ss.min;
        c.max = ss.max;
    }
    if (input.run_mode == RunMode::COMPUTE_SIZE && c.node_size.width && c.node_size.height) {
        return LayoutOutput::from_size({*c.node_size.width, *c.node_size.height});
    }
    determine_axes(c);
    determine_available_space(c);
    c.main_gap = resolve_or_zero(tree, c.is_row ? style.gap.width : style.gap.height, c.inner_size.get(c.main));
    c.cross_gap = resolve_or_zero(tree, c.is_row ? style.gap.height : style.gap.width, c.inner_size.get(c.cross));

    generate_items(c);
    determine_flex_base_sizes(c);
    collect_lines(c);
    determine_container_main_size(c);
    const RequestedAxis main_axis = c.is_row ? RequestedAxis::HORIZONTAL : RequestedAxis::VERTICAL;
    if (input.run_mode == RunMode::COMPUTE_SIZE && input.axis == main_axis) {
        // Only the main size was asked for: the cross axis does not change it.
        return LayoutOutput::from_size(make_size(c.main, *c.inner_size.get(c.main) + c.inset.get(c.main), 0.0f));
    }
    for (const FlexLine& line : c.lines) resolve_flexible_lengths(c, line);
    if (!c.lines.empty()) {
        determine_hypothetical_cross_sizes(c);
        determine_line_cross_sizes(c);
    }
    determine_container_cross_size(c);
    if (!c.lines.empty()) {
        stretch_lines(c);
        determine_used_cross_sizes(c);
        for (const FlexLine& line : c.lines) {
            align_main_axis(c, line);
            align_cross_axis(c, line);
        }
        align_lines(c);
    }

    LayoutOutput out;
    out.size = {*c.inner_size.width + c.inset.width, *c.inner_size.height + c.inset.height};
    out.top_margin = CollapsibleMarginSet::from_margin(c.box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from_margin(c.box.margin.bottom);
    if (input.run_mode == RunMode::COMPUTE_SIZE) return out;

    out.first_baselines.y = layout_items(c);
    const Size<float> extent = content_extent(c);
    out.content_size = {std::max(extent.width + c.box.padding.right, out.size.width),
                        std::max(extent.height + c.box.padding.bottom, out.size.height)};
    for (std::size_t i = 0; i < c.absolutes.size(); ++i) {
        layout_absolute_child(tree, c.absolutes[i], c.absolute_orders[i], padding_box(out.size, c.box.border, c.gutter),
                              {c.box.padding_border.left, c.box.padding_border.top});
        align_absolute_static_position(c, c.absolutes[i]);
    }
    return out;
}

}  // namespace plokk

// Block formatting context: CSS 2.2 sections 9.4.1 (normal flow), 10.3.3 (widths of block-level
// boxes), 10.6.3 (auto heights) and 8.3.1 (collapsing margins).
#include "common.hpp"

#include <vector>

namespace plokk {

using namespace detail;

namespace {

struct AbsoluteChild {
    NodeId id;
    std::uint32_t order;
    Point<float> static_position;
};

/// Working state of one block container layout, kept on the stack.
struct BlockContainer {
    LayoutTree& tree;
    NodeId node;
    const LayoutInput& input;
    const LayoutStyle& style;
    BoxModel box;
    Size<float> gutter;
    OptionalSize node_size;
    OptionalSize min;
    OptionalSize max;
    bool establishes_bfc;
};

// ---- 10.3.3 Width of the container ---------------------------------------------------------

/// Intrinsic (min- or max-content) width of the content box: the widest in-flow child's
/// margin box under the same constraint.
float intrinsic_content_width(BlockContainer& c, AvailableSpace constraint) {
    float widest = 0.0f;
    const std::size_t n = c.tree.child_count(c.node);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = c.tree.get_child_id(c.node, i);
        const LayoutStyle& cs = c.tree.get_style(child);
        if (cs.display == Display::NONE || cs.position == Position::ABSOLUTE) continue;
        const BoxModel cbox = resolve_box_model(c.tree, cs, std::nullopt);
        const Size<float> s = measure_child_size(c.tree, child, {}, {}, {constraint, AvailableSpace::max_content()},
                                                 SizingMode::INHERENT_SIZE, RequestedAxis::HORIZONTAL);
        widest = std::max(widest, s.width + cbox.margin.horizontal_sum());
    }
    return widest;
}

float container_width(BlockContainer& c) {
    const float inset = c.box.pb_sum.width + c.gutter.width;
    float width = 0.0f;
    if (c.node_size.width) {
        width = *c.node_size.width;
    } else if (c.input.available_space.width.is_definite()) {
        // Block-level boxes fill the space they are offered (stretch-fit).
        width = clamp_f(c.input.available_space.width.value - c.box.margin.horizontal_sum(), c.min.width,
                        c.max.width);
    } else {
        width = clamp_f(intrinsic_content_width(c, c.input.available_space.width) + inset, c.min.width,
                        c.max.width);
    }
    return std::max(width, c.box.pb_sum.width);
}

// ---- 10.3.3 Width and horizontal position of a child ---------------------------------------

/// Border-box width of an in-flow child: its size style, else the fit-content width of a table,
/// else the containing block's width less the child's margins.
OptionalFloat child_width(BlockContainer& c, NodeId child, const LayoutStyle& cs, const BoxModel& cbox,
                          const OptionalSize& parent_size, float inner_width) {
    const SizeStyles ss = resolve_size_styles(c.tree, cs, parent_size, cbox.sizing_adjustment);
    if (ss.size.width) return clamp_f(*ss.size.width, ss.min.width, ss.max.width);
    const float stretch = inner_width - cbox.margin.horizontal_sum();
    if (cs.item_is_replaced) {
        // A replaced element keeps its own width, measured in the space it is offered.
        return measure_child_size(c.tree, child, {std::nullopt, ss.size.height}, parent_size,
                                  {AvailableSpace::definite(stretch), AvailableSpace::max_content()},
                                  SizingMode::INHERENT_SIZE, RequestedAxis::HORIZONTAL)
            .width;
    }
    if (!cs.item_is_table) return clamp_f(stretch, ss.min.width, ss.max.width);
    const OptionalSize k{std::nullopt, ss.size.height};
    const float max_c = measure_child_size(c.tree, child, k, parent_size, {AvailableSpace::max_content(),
                                           AvailableSpace::max_content()}, SizingMode::INHERENT_SIZE,
                                           RequestedAxis::HORIZONTAL).width;
    const float min_c = measure_child_size(c.tree, child, k, parent_size, {AvailableSpace::min_content(),
                                           AvailableSpace::max_content()}, SizingMode::INHERENT_SIZE,
                                           RequestedAxis::HORIZONTAL).width;
    return clamp_f(std::min(max_c, std::max(min_c, stretch)), ss.min.width, ss.max.width);
}

/// Used left margin of a child: auto margins take the free space; otherwise the legacy
/// text-align keywords and the direction decide where an over-constrained box goes.
float used_margin_left(const BlockContainer& c, const BoxModel& cbox, float free) {
    const bool l_auto = cbox.margin_is_auto.left;
    const bool r_auto = cbox.margin_is_auto.right;
    const float positive = std::max(free, 0.0f);
    if (l_auto && r_auto) return positive / 2.0f;
    if (l_auto) return positive;
    if (r_auto) return cbox.margin.left;
    switch (c.style.text_align) {
    case TextAlign::LEGACY_CENTER: return cbox.margin.left + positive / 2.0f;
    case TextAlign::LEGACY_RIGHT: return cbox.margin.left + positive;
    case TextAlign::LEGACY_LEFT: return cbox.margin.left;
    case TextAlign::AUTO: break;
    }
    return c.style.direction == Direction::RTL ? cbox.margin.left + free : cbox.margin.left;
}

// ---- 9.4.1 Normal flow with 8.3.1 margin collapsing ----------------------------------------

struct FlowResult {
    float content_bottom = 0.0f;  // bottom of the last in-flow content, margins resolved as needed
    CollapsibleMarginSet top_set;
    CollapsibleMarginSet pending;  // margins after the last content not yet placed
    bool has_content = false;      // an in-flow child that does not collapse through
    OptionalFloat first_baseline;
    Size<float> content_extent;
    std::vector<AbsoluteChild> absolutes;
};

/// Vertical position of an in-flow child (8.3.1): its top margin collapses with the margins
/// pending above it, or with the container's own top margin while no content precedes it.
/// Advances `y` past a child that does not collapse through.
float place_vertically(FlowResult& r, const LayoutOutput& out, float& y, bool top_collapses) {
    const bool adjoins_container_top = !r.has_content && top_collapses;
    if (out.margins_can_collapse_through) {
        // Its own top and bottom margins adjoin those before and after it.
        if (adjoins_container_top) {
            r.top_set = r.top_set.collapse_with_set(out.top_margin).collapse_with_set(out.bottom_margin);
            return y;
        }
        const float child_y = y + r.pending.collapse_with_set(out.top_margin).resolve();
        r.pending = r.pending.collapse_with_set(out.top_margin).collapse_with_set(out.bottom_margin);
        return child_y;
    }
    float child_y = y;
    if (adjoins_container_top) r.top_set = r.top_set.collapse_with_set(out.top_margin);
    else child_y = y + r.pending.collapse_with_set(out.top_margin).resolve();
    r.has_content = true;
    y = child_y + out.size.height;
    r.pending = out.bottom_margin;
    return child_y;
}

FlowResult layout_in_flow_children(BlockContainer& c, float width, bool top_collapses) {
    FlowResult r;
    r.top_set = CollapsibleMarginSet::from_margin(c.box.margin.top);
    const float inner_width = width - c.box.pb_sum.width - c.gutter.width;
    const OptionalFloat inner_height = opt_sub(c.node_size.height, c.box.pb_sum.height + c.gutter.height);
    const OptionalSize parent_size{inner_width, inner_height};
    // Children see our height only when it is definite; otherwise their block size is
    // unconstrained. (This also keeps cached child layouts apart when the percentage basis
    // of their heights changes.)
    const AvailableSpace avail_height =
        inner_height ? AvailableSpace::definite(*inner_height) : AvailableSpace::max_content();
    BlockContext child_context{c.establishes_bfc ? 0u : 1u};
    float y = c.box.padding_border.top;

    const std::size_t n = c.tree.child_count(c.node);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = c.tree.get_child_id(c.node, i);
        const auto order = static_cast<std::uint32_t>(i);
        const LayoutStyle& cs = c.tree.get_style(child);
        if (lay_out_if_hidden(c.tree, child, cs, order)) continue;
        if (cs.position == Position::ABSOLUTE) {
            const float static_y = r.has_content || !top_collapses ? y + r.pending.resolve() : y;
            r.absolutes.push_back({child, order, {c.box.padding_border.left, static_y}});
            continue;
        }
        BoxModel cbox = resolve_box_model(c.tree, cs, inner_width);
        const OptionalFloat w = child_width(c, child, cs, cbox, parent_size, inner_width);
        const LayoutOutput out =
            perform_child_layout(c.tree, child, {w, std::nullopt}, parent_size,
                                 {AvailableSpace::definite(inner_width), avail_height}, SizingMode::INHERENT_SIZE,
                                 &child_context, {true, true});
        cbox.margin.left = used_margin_left(c, cbox, inner_width - out.size.width - cbox.margin.horizontal_sum());
        cbox.margin.right = inner_width - out.size.width - cbox.margin.left;
        const float x = c.box.padding_border.left + cbox.margin.left;

        const float child_y = place_vertically(r, out, y, top_collapses);
        cbox.margin.top = resolve_or_zero(c.tree, cs.margin.top, inner_width);
        cbox.margin.bottom = resolve_or_zero(c.tree, cs.margin.bottom, inner_width);

        // Child layouts are stored by full layouts only: a measurement must not leave its
        // positions on children whose parent may later be answered from its cache.
        const Point<float> rel = relative_offset(c.tree, cs, parent_size);
        if (c.input.run_mode == RunMode::PERFORM_LAYOUT) {
            store_layout(c.tree, child, order, {x + rel.x, child_y + rel.y}, out, cbox);
        }
        if (!r.first_baseline && out.first_baselines.y) r.first_baseline = child_y + *out.first_baselines.y;
        r.content_extent.width = std::max(r.content_extent.width, x + std::max(out.size.width, out.content_size.width));
        r.content_extent.height =
            std::max(r.content_extent.height, child_y + std::max(out.size.height, out.content_size.height));
    }
    r.content_bottom = y;
    return r;
}

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                  BlockContext* block_context) {
    const LayoutStyle& style = tree.get_style(node);
    BlockContainer c{tree, node, input, style, resolve_box_model(tree, style, input.parent_size.width),
                     scrollbar_gutter(style), input.known_dimensions, {}, {}, false};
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
    c.establishes_bfc = block_context == nullptr || is_scroll_container(style.overflow.x) ||
                        is_scroll_container(style.overflow.y) || style.position == Position::ABSOLUTE;

    // 10.3.3: the used width comes first; heights depend on it.
    const float width = container_width(c);
    if (input.run_mode == RunMode::COMPUTE_SIZE && input.axis == RequestedAxis::HORIZONTAL) {
        // Only the width was asked for: laying the children out does not change it.
        return LayoutOutput::from_size({width, 0.0f});
    }
    if (!c.node_size.height && aspect_ratio_of(style)) {
        c.node_size.height = clamp_f(width / *aspect_ratio_of(style), c.min.height, c.max.height);
    }

    // 8.3.1: which of our own margins adjoin our children's.
    const bool top_collapses = !c.establishes_bfc && c.box.padding_border.top <= 0.0f &&
                               input.vertical_margins_are_collapsible.start;
    // The bottom margin may collapse with the last child's only while the height is auto; a
    // min-height or max-height that changes the used height then stops it (below).
    const bool bottom_collapses = !c.establishes_bfc && c.box.padding_border.bottom <= 0.0f && !c.node_size.height &&
                            input.vertical_margins_are_collapsible.end;

    FlowResult flow = layout_in_flow_children(c, width, top_collapses);

    // 10.6.3: auto height ends at the last in-flow child's bottom margin edge unless that margin
    // collapses with ours.
    CollapsibleMarginSet bottom_set = CollapsibleMarginSet::from_margin(c.box.margin.bottom);
    float content_bottom = flow.content_bottom;
    const float bottom_inset = c.box.padding_border.bottom + c.gutter.height;
    if (bottom_collapses && flow.has_content) {
        const float without_margin = content_bottom + bottom_inset;
        if (clamp_f(without_margin, c.min.height, c.max.height) == without_margin) {
            bottom_set = bottom_set.collapse_with_set(flow.pending);
        }
        // Otherwise the height is the clamped one: the child's trailing margin neither
        // collapses through nor adds to it, as browsers do.
    } else if (flow.has_content || !top_collapses) {
        content_bottom += flow.pending.resolve();
    }
    const float auto_height = content_bottom + bottom_inset;
    float height = c.node_size.height.value_or(clamp_f(auto_height, c.min.height, c.max.height));
    height = std::max(height, c.box.pb_sum.height);

    LayoutOutput out;
    out.size = {width, height};
    out.content_size = {std::max(flow.content_extent.width, width), std::max(flow.content_extent.height, auto_height)};
    out.first_baselines.y = flow.first_baseline;
    out.top_margin = top_collapses ? flow.top_set : CollapsibleMarginSet::from_margin(c.box.margin.top);
    out.bottom_margin = bottom_set;
    out.margins_can_collapse_through = !c.establishes_bfc && !flow.has_content && height == 0.0f &&
                                       c.box.pb_sum.height == 0.0f;
    if (out.margins_can_collapse_through) {
        // Everything collapses through into the bottom set; the top set stays the margins above
        // our own border edge, which sits where it would were there a bottom border.
        out.bottom_margin = out.top_margin.collapse_with_set(flow.pending).collapse_with_set(bottom_set);
    }

    if (input.run_mode == RunMode::PERFORM_LAYOUT) {
        for (const AbsoluteChild& a : flow.absolutes) {
            layout_absolute_child(tree, a.id, a.order, padding_box(out.size, c.box.border, c.gutter), a.static_position);
        }
    }
    return out;
}

}  // namespace plokk

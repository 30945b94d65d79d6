/*
 * Shared steps of the layout algorithms: turning styles into numbers, running or measuring a
 * child, and recording the outcome. A caller typically resolves the box model first, since its
 * sizing adjustment is needed to resolve the size styles, then lays the child out and stores the
 * result with the margins it settled on. Sizes are border-box sizes from there on. The alignment
 * helpers are plain arithmetic and touch no tree state.
 */
#include "common.hpp"

namespace plokk {

using namespace detail;

BoxModel resolve_box_model(LayoutTree& tree, const LayoutStyle& style, OptionalFloat percent_basis) {
    BoxModel b;
    b.margin = resolve_rect(tree, style.margin, percent_basis);
    // Kept apart from the numeric margins so that callers can tell an auto margin from a fixed one
    // when sharing out free space.
    b.margin_is_auto = {style.margin.left.is_auto(), style.margin.right.is_auto(), style.margin.top.is_auto(),
                        style.margin.bottom.is_auto()};
    b.padding = resolve_rect(tree, style.padding, percent_basis);
    b.border = resolve_rect(tree, style.border, percent_basis);
    b.padding_border = {b.padding.left + b.border.left, b.padding.right + b.border.right,
                        b.padding.top + b.border.top, b.padding.bottom + b.border.bottom};
    b.pb_sum = b.padding_border.sums();
    // What must be added to a style size to get a border-box size: with content-box, width 100,
    // padding 10 + 10 and borders 1 + 1, the adjustment is 22 and the box 122 wide.
    b.sizing_adjustment = style.box_sizing == BoxSizing::CONTENT_BOX ? b.pb_sum : Size<float>{0.0f, 0.0f};
    return b;
}

SizeStyles resolve_size_styles(LayoutTree& tree, const LayoutStyle& style, const OptionalSize& parent_size,
                               Size<float> sizing_adjustment) {
    const auto border_box = [&](const Dimension& d, OptionalFloat basis, float adjustment) -> OptionalFloat {
        // Auto stays empty and gets no adjustment; otherwise padding and border alone would look
        // like a fixed size.
        if (d.kind == Dimension::Kind::AUTO) return std::nullopt;
        if (d.kind == Dimension::Kind::LENGTH) return d.value + adjustment;
        return opt_add(resolve_dimension(tree, d, basis), adjustment);
    };
    const auto sizes = [&](const Size<Dimension>& z) {
        return OptionalSize{border_box(z.width, parent_size.width, sizing_adjustment.width),
                            border_box(z.height, parent_size.height, sizing_adjustment.height)};
    };
    SizeStyles s{sizes(style.size), sizes(style.min_size), sizes(style.max_size)};
    // The ratio works on sizes that already include the adjustment. Maximums are left out, so a
    // maximum on one axis sets none on the other.
    if (const std::optional<float> ratio = aspect_ratio_of(style)) {
        s.size = apply_aspect_ratio(s.size, ratio);
        s.min = apply_aspect_ratio(s.min, ratio);
    }
    return s;
}

}  // namespace plokk

namespace plokk::detail {

// Left wins over right and top over bottom; right 10 moves the box by -10. Block layout adds this
// to the stored location only, so following siblings do not shift.
Point<float> relative_offset(LayoutTree& tree, const LayoutStyle& style, const OptionalSize& basis) {
    if (style.position != Position::RELATIVE) return {};
    Point<float> p;
    if (auto l = resolve(tree, style.inset.left, basis.width)) p.x = *l;
    else if (auto r = resolve(tree, style.inset.right, basis.width)) p.x = -*r;
    if (auto t = resolve(tree, style.inset.top, basis.height)) p.y = *t;
    else if (auto b = resolve(tree, style.inset.bottom, basis.height)) p.y = -*b;
    return p;
}

LayoutOutput perform_child_layout(LayoutTree& tree, NodeId child, const OptionalSize& known,
                                  const OptionalSize& parent_size, Size<AvailableSpace> available,
                                  SizingMode sizing_mode, BlockContext* block_context, Line<bool> collapsible) {
    LayoutInput in;
    in.known_dimensions = known;
    in.parent_size = parent_size;
    in.available_space = available;
    in.run_mode = RunMode::PERFORM_LAYOUT;
    in.sizing_mode = sizing_mode;
    in.axis = RequestedAxis::BOTH;
    in.vertical_margins_are_collapsible = collapsible;
    return tree.compute_child_layout(child, in, block_context);
}

// Two known sizes are returned without asking the tree. The null block context makes a block child
// establish its own formatting context, and only the requested axis of the result may be relied
// on.
Size<float> measure_child_size(LayoutTree& tree, NodeId child, const OptionalSize& known,
                               const OptionalSize& parent_size, Size<AvailableSpace> available,
                               SizingMode sizing_mode, RequestedAxis axis) {
    if (known.width && known.height) return {*known.width, *known.height};
    LayoutInput in;
    in.known_dimensions = known;
    in.parent_size = parent_size;
    in.available_space = available;
    in.run_mode = RunMode::COMPUTE_SIZE;
    in.sizing_mode = sizing_mode;
    in.axis = axis;
    return tree.compute_child_layout(child, in, nullptr).size;
}

void store_layout(LayoutTree& tree, NodeId node, std::uint32_t order, Point<float> location,
                  const LayoutOutput& out, const BoxModel& box) {
    Layout l;
    l.order = order;
    l.location = location;
    l.size = out.size;
    l.content_size = out.content_size;
    l.scrollbar_size = scrollbar_gutter(tree.get_style(node));
    // These come from the caller's box, which by now may hold used margins instead of the style's.
    l.border = box.border;
    l.padding = box.padding;
    l.margin = box.margin;
    tree.store_unrounded_layout(node, l);
}

// Spacing needs at least two items and no overflow. For SPACE_AROUND, one item with 40 free
// becomes CENTER, and a free space of -10 becomes START.
AlignContent alignment_fallback(AlignContent a, float free_space, std::size_t count) {
    if (free_space >= 0.0f && count > 1) return a;
    switch (a) {
    case AlignContent::SPACE_BETWEEN: return AlignContent::FLEX_START;
    case AlignContent::SPACE_AROUND:
    case AlignContent::SPACE_EVENLY: return free_space < 0.0f ? AlignContent::START : AlignContent::CENTER;
    default: return a;
    }
}

// Gives the offset before the first item, or the extra gap before a later one. With 60 free and 3
// items, SPACE_BETWEEN gives 0 then 30, SPACE_AROUND 10 then 20, and SPACE_EVENLY 15 throughout.
float content_alignment_offset(float free_space, std::size_t count, AlignContent alignment, bool is_first) {
    const float n = static_cast<float>(count);
    if (is_first) {
        switch (alignment) {
        case AlignContent::START:
        case AlignContent::FLEX_START:
        case AlignContent::STRETCH:
        case AlignContent::SPACE_BETWEEN: return 0.0f;
        case AlignContent::END:
        case AlignContent::FLEX_END: return free_space;
        case AlignContent::CENTER: return free_space / 2.0f;
        // Without positive space this acts like CENTER, spilling equally over both edges.
        case AlignContent::SPACE_AROUND: return free_space > 0.0f ? free_space / n / 2.0f : free_space / 2.0f;
        case AlignContent::SPACE_EVENLY: return free_space > 0.0f ? free_space / (n + 1.0f) : free_space / 2.0f;
        }
        return 0.0f;
    }
    // Overflow must not pull later items over each other, so negative space adds no gap.
    const float fs = std::max(free_space, 0.0f);
    switch (alignment) {
    case AlignContent::SPACE_BETWEEN: return count > 1 ? fs / (n - 1.0f) : 0.0f;
    case AlignContent::SPACE_AROUND: return fs / n;
    case AlignContent::SPACE_EVENLY: return fs / (n + 1.0f);
    default: return 0.0f;
    }
}

// True means the child is finished and the caller must skip it. Callers test this before anything
// else, so a hidden absolute child also ends here, keeping its order in an otherwise default
// layout.
bool lay_out_if_hidden(LayoutTree& tree, NodeId child, const LayoutStyle& style, std::uint32_t order) {
    if (style.display != Display::NONE) return false;
    tree.store_unrounded_layout(child, Layout::with_order(order));
    compute_hidden_layout(tree, child);
    return true;
}

}  // namespace plokk::detail

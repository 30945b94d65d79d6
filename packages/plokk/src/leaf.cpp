// Leaf layout: a measured content box wrapped in padding and border, then sized by the node's
// size, min/max size and aspect-ratio styles.
#include "common.hpp"

namespace plokk {

using namespace detail;

namespace {

// Sizes a box whose content is known only through a measure callback. Known dimensions and, in
// inherent mode, the size styles fix what they can. The callback then gets the content space that
// is left, and padding, border and scrollbar gutter are added back to its answer before the limits
// apply.
AvailableSpace content_space(OptionalFloat node_size, AvailableSpace available, float margins, float inset,
                             OptionalFloat min, OptionalFloat max) {
    if (node_size) return AvailableSpace::definite(*node_size - inset);
    if (!available.is_definite()) return available;
    // Margins come off before the limits and the inset after, because min and max bound the border
    // box: 200 available, margins 20, inset 30 and max 100 give 100 - 30 = 70.
    return AvailableSpace::definite(clamp_f(available.value - margins, min, max) - inset);
}

bool leaf_can_collapse_through(const LayoutStyle& style, const BoxModel& box) {
    return style.display == Display::BLOCK && !is_scroll_container(style.overflow.x) &&
           !is_scroll_container(style.overflow.y) && box.padding_border.top <= 0.0f &&
           box.padding_border.bottom <= 0.0f && style.position != Position::ABSOLUTE;
}

}  // namespace

LayoutOutput compute_leaf_layout(LayoutTree& tree, const LayoutInput& input, const LayoutStyle& style,
                                 const MeasureFunction& measure) {
    const BoxModel box = resolve_box_model(tree, style, input.parent_size.width);

    // Sizes fixed before measuring: the known dimensions, and in inherent mode the size styles.
    OptionalSize node_size = input.known_dimensions;
    // Stay empty outside inherent mode, so the min/max styles play no part in the clamps below.
    OptionalSize min{}, max{};
    if (input.sizing_mode == SizingMode::INHERENT_SIZE) {
        const SizeStyles ss = resolve_size_styles(tree, style, input.parent_size, box.sizing_adjustment);
        node_size = transfer_aspect_ratio(size_or(node_size, size_clamp(ss.size, ss.min, ss.max)),
                                          aspect_ratio_of(style), ss.min, ss.max);
        min = ss.min;
        max = ss.max;
    }
    // With both axes fixed, a size query is answered without calling measure. A full layout goes
    // on, since it also reports content size and margins.
    if (input.run_mode == RunMode::COMPUTE_SIZE && node_size.width && node_size.height) {
        return LayoutOutput::from_size({std::max(*node_size.width, box.pb_sum.width),
                                        std::max(*node_size.height, box.pb_sum.height)});
    }

    // Measure the content box in the space that is left.
    const Size<float> gutter = scrollbar_gutter(style);
    const Size<float> inset{box.pb_sum.width + gutter.width, box.pb_sum.height + gutter.height};
    const Size<AvailableSpace> avail{
        content_space(node_size.width, input.available_space.width, box.margin.horizontal_sum(), inset.width,
                      min.width, max.width),
        content_space(node_size.height, input.available_space.height, box.margin.vertical_sum(), inset.height,
                      min.height, max.height)};
    const Size<float> measured = measure ? measure(size_sub(node_size, inset), avail) : Size<float>{0.0f, 0.0f};

    // Final border-box size: fixed sizes as they are, measured ones clamped by min/max.
    float width = node_size.width ? *node_size.width : clamp_f(measured.width + inset.width, min.width, max.width);
    // Padding and border are a floor even under a smaller fixed size: width 10 with 24 of padding
    // and border becomes 24.
    width = std::max(width, box.pb_sum.width);
    float h = 0.0f;
    if (node_size.height) {
        h = *node_size.height;
    } else if (aspect_ratio_of(style) && input.sizing_mode == SizingMode::INHERENT_SIZE) {
        // Starts from the final width, so 200 at ratio 2 gives 100 before the limits, whatever
        // height was measured.
        h = clamp_f(width / *aspect_ratio_of(style), min.height, max.height);
    } else {
        h = clamp_f(measured.height + inset.height, min.height, max.height);
    }
    h = std::max(h, box.pb_sum.height);

    LayoutOutput out;
    out.size = {width, h};
    out.content_size = {measured.width + box.padding.horizontal_sum(), measured.height + box.padding.vertical_sum()};
    out.top_margin = CollapsibleMarginSet::from_margin(box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from_margin(box.margin.bottom);
    // A fixed height of 0 can still hold content, so both heights are tested: h = 0 with a
    // measured height of 10 does not collapse.
    out.margins_can_collapse_through = leaf_can_collapse_through(style, box) && h == 0.0f && measured.height == 0.0f;
    return out;
}

}  // namespace plokk

// Absolutely positioned children (CSS 2.2 10.3.7 and 10.6.4), laid out against their containing
// block: the padding box of their layout parent, or a grid area.
#include "common.hpp"

namespace plokk::detail {

namespace {

struct AxisMargins {
    float start;
    float end;
};

/// Auto margins of an axis with both insets set share the free space (10.3.7).
AxisMargins resolve_auto_margins(float free, float start, float end, bool start_auto, bool end_auto,
                                 bool has_both_insets) {
    if (!has_both_insets) return {start, end};
    if (start_auto && end_auto) {
        // When the box is too big, the end margin takes the whole deficit, so the box keeps its
        // start inset and overflows at the end: free -20 gives {0, -20}, while free 30 gives 15 on
        // each side.
        if (free < 0.0f) return {0.0f, free};
        return {free / 2.0f, free / 2.0f};
    }
    if (start_auto) return {free, end};
    if (end_auto) return {start, free};
    return {start, end};
}

// The start inset wins when both are set. From the end, origin 2, size 100, inset 10, box 30 and
// margin 5 give 2 + 100 - 10 - 30 - 5 = 57. static_pos already counts from the same corner as
// cb_origin, so the origin is not added to it.
float place_on_axis(OptionalFloat start_inset, OptionalFloat end_inset, float cb_origin, float cb_size, float size,
                    AxisMargins m, float static_pos) {
    if (start_inset) return cb_origin + *start_inset + m.start;
    if (end_inset) return cb_origin + cb_size - *end_inset - size - m.end;
    return static_pos + m.start;
}

}  // namespace

// The origin is relative to the container's border-box corner. Width 100 less borders 2 + 2 and a
// scrollbar of 10 leaves 86; borders wider than the container leave zero.
ContainingBlock padding_box(Size<float> container_size, Rect<float> border, Size<float> scrollbar) {
    return {{border.left, border.top},
            {std::max(0.0f, container_size.width - border.horizontal_sum() - scrollbar.width),
             std::max(0.0f, container_size.height - border.vertical_sum() - scrollbar.height)}};
}

void layout_absolute_child(LayoutTree& tree, NodeId child, std::uint32_t order, ContainingBlock block,
                           Point<float> static_position) {
    const LayoutStyle& style = tree.get_style(child);
    if (lay_out_if_hidden(tree, child, style, order)) return;
    const Size<float> cb = block.size;
    const OptionalSize cb_opt{cb.width, cb.height};
    // Percentage margins, borders and padding resolve against the width on all four sides, whereas
    // the top and bottom insets below use the height.
    BoxModel box = resolve_box_model(tree, style, cb.width);
    const OptionalFloat left = resolve(tree, style.inset.left, cb.width);
    const OptionalFloat right = resolve(tree, style.inset.right, cb.width);
    const OptionalFloat top = resolve(tree, style.inset.top, cb.height);
    const OptionalFloat bottom = resolve(tree, style.inset.bottom, cb.height);
    const SizeStyles ss = resolve_size_styles(tree, style, cb_opt, box.sizing_adjustment);

    // Sizes fixed by the style, or by stretching between two insets.
    OptionalSize known = ss.size;
    if (!known.width && left && right) known.width = cb.width - *left - *right - box.margin.horizontal_sum();
    if (!known.height && top && bottom) known.height = cb.height - *top - *bottom - box.margin.vertical_sum();
    // The ratio is applied after stretching, so a height fixed by top and bottom can still yield
    // the width and spare the measuring below.
    known = size_clamp(apply_aspect_ratio(known, aspect_ratio_of(style)), ss.min, ss.max);

    const float avail_w = cb.width - left.value_or(0.0f) - right.value_or(0.0f) - box.margin.horizontal_sum();
    const float avail_h = cb.height - top.value_or(0.0f) - bottom.value_or(0.0f) - box.margin.vertical_sum();

    // Shrink-to-fit width: min(max-content, max(min-content, available)).
    if (!known.width) {
        const OptionalSize k{std::nullopt, known.height};
        const float max_c = measure_child_size(tree, child, k, cb_opt, {AvailableSpace::max_content(),
                                               AvailableSpace::definite(avail_h)}, SizingMode::INHERENT_SIZE,
                                               RequestedAxis::HORIZONTAL).width;
        const float min_c = measure_child_size(tree, child, k, cb_opt, {AvailableSpace::min_content(),
                                               AvailableSpace::definite(avail_h)}, SizingMode::INHERENT_SIZE,
                                               RequestedAxis::HORIZONTAL).width;
        // With min-content 80 and max-content 300, an available 200 gives 200, 50 gives 80 and 500
        // gives 300, before the style's own limits.
        known.width = clamp_f(std::min(max_c, std::max(min_c, avail_w)), ss.min.width, ss.max.width);
        // The width was still unknown when the ratio was first applied, so the height is derived
        // here: width 120 at ratio 2 gives 60.
        if (!known.height && aspect_ratio_of(style)) {
            known.height = clamp_f(*known.width / *aspect_ratio_of(style), ss.min.height, ss.max.height);
        }
    }

    // The height may still be unset here and is then decided by the child's layout, so margins and
    // position below use out.size, not known.
    const LayoutOutput out = perform_child_layout(
        tree, child, known, cb_opt, {AvailableSpace::definite(avail_w), AvailableSpace::definite(avail_h)});

    // Counting an unset inset as zero does no harm: the free space is ignored unless both insets
    // are set.
    const AxisMargins mx = resolve_auto_margins(
        cb.width - left.value_or(0.0f) - right.value_or(0.0f) - out.size.width - box.margin.horizontal_sum(),
        box.margin.left, box.margin.right, box.margin_is_auto.left, box.margin_is_auto.right, left && right);
    const AxisMargins my = resolve_auto_margins(
        cb.height - top.value_or(0.0f) - bottom.value_or(0.0f) - out.size.height - box.margin.vertical_sum(),
        box.margin.top, box.margin.bottom, box.margin_is_auto.top, box.margin_is_auto.bottom, top && bottom);
    // The stored layout has to report used margins, with auto ones replaced by their share.
    box.margin = {mx.start, mx.end, my.start, my.end};

    const Point<float> location{
        place_on_axis(left, right, block.origin.x, cb.width, out.size.width, mx, static_position.x),
        place_on_axis(top, bottom, block.origin.y, cb.height, out.size.height, my, static_position.y)};
    store_layout(tree, child, order, location, out, box);
}

}  // namespace plokk::detail

// Entry points that are not a formatting context: root layout, rounding, hidden layout,
// the cache wrapper and the display dispatch.
#include "common.hpp"

namespace plokk {

using namespace detail;

// Starts layout at the root, routes each node to the algorithm for its display value, and
// afterwards turns the fractional result into whole-pixel boxes. Layout writes unrounded boxes;
// rounding reads those and writes separate final ones, so it has to run after layout and never
// feeds back into it. The per-node cache lets rounding skip subtrees, and hiding a node clears
// that cache all the way down.
void compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available_space) {
    const LayoutStyle& style = tree.get_style(root);
    const OptionalSize parent_size{available_space.width.as_option(), available_space.height.as_option()};
    const BoxModel box = resolve_box_model(tree, style, parent_size.width);
    const SizeStyles ss = resolve_size_styles(tree, style, parent_size, box.sizing_adjustment);
    const OptionalSize known = size_clamp(ss.size, ss.min, ss.max);
    const LayoutOutput out = perform_child_layout(tree, root, known, parent_size, available_space);
    store_layout(tree, root, 0, {box.margin.left, box.margin.top}, out, box);
}

namespace {

float round_edge(float v) { return std::round(v); }

Rect<float> round_sides(Rect<float> r, Point<float> abs, Size<float> size) {
    // Each side is rounded at its absolute edge so that neighbouring edges stay consistent.
    const float l = round_edge(abs.x + r.left) - round_edge(abs.x);
    const float t = round_edge(abs.y + r.top) - round_edge(abs.y);
    const float rr = round_edge(abs.x + size.width) - round_edge(abs.x + size.width - r.right);
    const float b = round_edge(abs.y + size.height) - round_edge(abs.y + size.height - r.bottom);
    return {l, rr, t, b};
}

// Rounds top-down, carrying the unrounded absolute position. The early return skips the children
// too, so a node is reached only when every node above it fails the check.
void round_node(LayoutTree& tree, NodeId node, Point<float> parent_abs) {
    const Layout u = tree.get_unrounded_layout(node);
    if (tree.layout_cache(node).is_rounded(u, parent_abs)) return;  // nothing below moved since
    const Point<float> abs{parent_abs.x + u.location.x, parent_abs.y + u.location.y};
    Layout f = u;
    f.location = {round_edge(abs.x) - round_edge(parent_abs.x), round_edge(abs.y) - round_edge(parent_abs.y)};
    // Size is the distance between rounded edges, not the rounded size: x 10.4 and width 10.3 give
    // 21 - 10 = 11, and a neighbour starting at 20.7 also lands on 21, leaving no gap.
    f.size = {round_edge(abs.x + u.size.width) - round_edge(abs.x),
              round_edge(abs.y + u.size.height) - round_edge(abs.y)};
    f.content_size = {round_edge(abs.x + u.content_size.width) - round_edge(abs.x),
                      round_edge(abs.y + u.content_size.height) - round_edge(abs.y)};
    f.scrollbar_size = {std::round(u.scrollbar_size.width), std::round(u.scrollbar_size.height)};
    f.border = round_sides(u.border, abs, u.size);
    f.padding = round_sides(u.padding, abs, u.size);
    tree.set_final_layout(node, f);
    const std::size_t n = tree.child_count(node);
    // Children get the unrounded position; passing the rounded one would add up errors with depth.
    for (std::size_t i = 0; i < n; ++i) round_node(tree, tree.get_child_id(node, i), abs);
    // Recorded once the subtree is done, with the same pair the check above compares.
    tree.layout_cache(node).mark_rounded(u, parent_abs);
}

}  // namespace

void round_layout(LayoutTree& tree, NodeId root, Point<float> offset) { round_node(tree, root, offset); }

// Resets the boxes of all descendants, keeping only their sibling order. The node's own box is not
// written here, so that is left to the caller.
LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node) {
    tree.layout_cache(node).clear();
    const std::size_t n = tree.child_count(node);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = tree.get_child_id(node, i);
        tree.store_unrounded_layout(child, Layout::with_order(static_cast<std::uint32_t>(i)));
        compute_hidden_layout(tree, child);
    }
    return LayoutOutput::hidden();
}

LayoutOutput compute_layout_by_display(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                       BlockContext* block_context) {
    // Tested before display, so a flex or grid node is hidden too when the run mode asks for it.
    if (input.run_mode == RunMode::PERFORM_HIDDEN_LAYOUT) return compute_hidden_layout(tree, node);
    switch (tree.get_style(node).display) {
    case Display::BLOCK: return compute_block_layout(tree, node, input, block_context);
    case Display::FLEX: return compute_flexbox_layout(tree, node, input);
    case Display::GRID: return compute_grid_layout(tree, node, input);
    case Display::NONE: break;
    }
    return compute_hidden_layout(tree, node);
}

}  // namespace plokk

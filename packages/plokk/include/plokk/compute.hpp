// Entry points of the layout algorithms.
//
// How a host drives the engine:
//  1. Implement LayoutTree over its own nodes: layout child lists, a LayoutStyle, a Cache and
//     two Layout records (unrounded, final) per node, and calc() evaluation.
//  2. In LayoutTree::compute_child_layout, answer through compute_cached_layout with a function
//     that runs the host's own layouts where it has them (measured leaves through
//     compute_leaf_layout, tables through a LayoutTree view handed to compute_grid_layout) and
//     compute_layout_by_display for everything else, passing the block context on unchanged.
//     Boxes the host sizes itself (inline content, replaced elements) read their margins,
//     padding, borders and size styles through plokk/box_model.hpp, as the engine does.
//  3. On a change, clear the cache of the changed node and of its ancestors; then run
//     compute_root_layout and round_layout from the root. Unchanged subtrees answer from
//     their caches without being laid out again.
//
// Lengths are CSS px as f32. Locations are relative to the layout parent's border box.
#pragma once

#include <functional>

#include <plokk/tree.hpp>

namespace plokk {

/// Lays out the whole tree under `root` into `available_space` and stores unrounded layouts.
void compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available_space);

/// Writes final layouts: every box edge rounded in absolute coordinates, starting at `root`
/// whose parent's absolute origin is `offset`. A subtree that was neither laid out again nor
/// moved since it was last rounded keeps its final layouts and is not walked.
void round_layout(LayoutTree& tree, NodeId root, Point<float> offset = {});

/// The cache wrapper hosts use inside compute_child_layout (with the node's cache): a hit
/// answers at once; otherwise `compute(input)` runs and its result is stored. A measurement
/// that laid out anything below the node also drops the node's final entry.
template <class Compute>
LayoutOutput compute_cached_layout(LayoutTree& tree, Cache& cache, const LayoutInput& input, Compute&& compute) {
    if (auto hit = cache.get(input.known_dimensions, input.available_space, input.run_mode, input.sizing_mode,
                             input.parent_size, input.axis)) {
        return *hit;
    }
    const std::uint64_t before = tree.full_layouts_computed;
    if (input.run_mode == RunMode::PERFORM_LAYOUT) ++tree.full_layouts_computed;
    const LayoutOutput out = compute(input);
    cache.store(input.known_dimensions, input.available_space, input.run_mode, out, input.sizing_mode,
                input.parent_size, input.axis);
    if (input.run_mode == RunMode::COMPUTE_SIZE && tree.full_layouts_computed != before) cache.drop_final();
    return out;
}

/// The same without the tree: it cannot tell whether a measurement laid anything out below the
/// node, so every measurement it stores drops the node's final entry (sound, but slower after a
/// change). Prefer the form above, and use one form throughout a tree.
template <class Compute>
LayoutOutput compute_cached_layout(Cache& cache, const LayoutInput& input, Compute&& compute) {
    if (auto hit = cache.get(input.known_dimensions, input.available_space, input.run_mode, input.sizing_mode,
                             input.parent_size, input.axis)) {
        return *hit;
    }
    const LayoutOutput out = compute(input);
    cache.store(input.known_dimensions, input.available_space, input.run_mode, out, input.sizing_mode,
                input.parent_size, input.axis);
    if (input.run_mode == RunMode::COMPUTE_SIZE) cache.drop_final();
    return out;
}

/// Default dispatch by display (block, flex, grid, none) for hosts with no layouts of their own.
LayoutOutput compute_layout_by_display(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                       BlockContext* block_context);

LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                  BlockContext* block_context);
LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

/// Zero layouts for the node's subtree; returns the hidden (all zero) output.
LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node);

/// Measures a leaf's content box: (known content size, available content space) -> size.
using MeasureFunction =
    std::function<Size<float>(const OptionalSize& known_content_size, Size<AvailableSpace> available)>;

/// Leaf layout: padding, border, size styles, min/max sizes and aspect ratio around a measured
/// content size. A null `measure` measures 0 x 0.
LayoutOutput compute_leaf_layout(LayoutTree& tree, const LayoutInput& input, const LayoutStyle& style,
                                 const MeasureFunction& measure);

}  // namespace plokk

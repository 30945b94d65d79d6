// The tree-access interface: the engine owns no tree and walks the host's nodes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <plokk/cache.hpp>
#include <plokk/layout.hpp>
#include <plokk/style.hpp>

namespace plokk {

using NodeId = std::uint64_t;

/// Ids a LayoutTree view hands out for children it makes up (such as a table's cells by index):
/// they carry the top bit, so they never equal a host's own node ids, the id of the container
/// the view is laid out for included. Host node ids must leave the top bit clear.
constexpr NodeId VIEW_CHILD_ID_BIT = NodeId{1} << 63;
constexpr NodeId view_child_id(std::size_t index) { return VIEW_CHILD_ID_BIT | static_cast<NodeId>(index); }
constexpr bool is_view_child_id(NodeId id) { return (id & VIEW_CHILD_ID_BIT) != 0; }
constexpr std::size_t view_child_index(NodeId id) { return static_cast<std::size_t>(id & ~VIEW_CHILD_ID_BIT); }

/// State a block container shares with the in-flow block children laid out inside the same
/// block formatting context. Only the block algorithm hands one on; a node called without
/// one starts a new formatting context.
struct BlockContext {
    /// Depth of nesting inside the formatting context root (the root is 0).
    std::uint32_t depth = 0;
};

/// Track report of one grid layout: sizes and start offsets (from the container's border box)
/// of every row and column, implicit tracks included.
struct GridTracks {
    std::vector<float> column_sizes;
    std::vector<float> column_offsets;
    std::vector<float> row_sizes;
    std::vector<float> row_offsets;
};

class LayoutTree {
public:
    virtual ~LayoutTree() = default;

    /// Number of layout children of a node.
    virtual std::size_t child_count(NodeId node) const = 0;
    /// The index-th layout child. Asking past the end is a broken invariant of the caller.
    virtual NodeId get_child_id(NodeId node, std::size_t index) const = 0;
    /// The node's layout style.
    virtual const LayoutStyle& get_style(NodeId node) const = 0;
    /// The node's layout cache (the engine's lookup, store and clear work on it).
    virtual Cache& layout_cache(NodeId node) = 0;

    virtual const Layout& get_unrounded_layout(NodeId node) const = 0;
    virtual void store_unrounded_layout(NodeId node, const Layout& layout) = 0;
    virtual void set_final_layout(NodeId node, const Layout& layout) = 0;

    /// Lays out a child. Hosts answer from the cache when it hits, otherwise dispatch to one of
    /// the compute_*_layout functions (or their own layout) and store the result; see
    /// compute_cached_layout. `block_context` is non-null only for in-flow block children.
    virtual LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input,
                                              BlockContext* block_context) = 0;

    /// Value of a calc() expression with percentages taken of `basis` (CSS px).
    virtual float resolve_calc_value(CalcHandle calc, float basis) = 0;

    /// Full layouts computed so far in this tree (cache misses in PERFORM_LAYOUT mode), kept by
    /// compute_cached_layout: a measurement during which it did not change laid nothing out
    /// below the measured node, so that node's last full layout still stands.
    std::uint64_t full_layouts_computed = 0;

    /// Receives the grid algorithm's track report after each grid layout (hosts that paint
    /// table grids keep it). The default ignores it.
    virtual void store_grid_tracks(NodeId node, const GridTracks& tracks) {
        (void)node;
        (void)tracks;
    }
};

}  // namespace plokk

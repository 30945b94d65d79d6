/*
 * Keeps layout nodes in a vector and answers the layout algorithms' callbacks from it, with a
 * node's id being its index. A layout request enters at compute_child_layout, passes through the
 * node's cache and, on a miss, goes either to the leaf routine or to the dispatch by display type,
 * which gets this same tree back. Counters on the way tell requests from real computations.
 */
#include "test_tree.hpp"

#include <stdexcept>

namespace plokk_test {

NodeId TestTree::add(LayoutStyle style, std::vector<NodeId> children) {
    TestNode n;
    n.style = std::move(style);
    n.children = std::move(children);
    // Growing the vector can move the nodes, so references obtained earlier from the tree don't
    // survive an add.
    nodes_.push_back(std::move(n));
    return nodes_.size() - 1;
}

CalcHandle TestTree::add_calc(CalcExpr e) {
    calcs_.push_back(e);
    // The handle is the element's address; it stays good because push_back on a deque doesn't move
    // existing elements.
    return &calcs_.back();
}

std::size_t TestTree::child_count(NodeId node) const { return nodes_.at(node).children.size(); }
NodeId TestTree::get_child_id(NodeId node, std::size_t index) const { return nodes_.at(node).children.at(index); }
const LayoutStyle& TestTree::get_style(NodeId node) const { return nodes_.at(node).style; }
Cache& TestTree::layout_cache(NodeId node) { return nodes_.at(node).cache; }
const Layout& TestTree::get_unrounded_layout(NodeId node) const { return nodes_.at(node).unrounded; }
void TestTree::store_unrounded_layout(NodeId node, const Layout& layout) { nodes_.at(node).unrounded = layout; }
void TestTree::set_final_layout(NodeId node, const Layout& layout) { nodes_.at(node).final_layout = layout; }

LayoutOutput TestTree::compute_child_layout(NodeId node, const LayoutInput& input, BlockContext* block_context) {
    TestNode& n = nodes_.at(node);
    ++child_layout_requests;
    return compute_cached_layout(*this, n.cache, input, [&](const LayoutInput& in) {
        ++compute_calls;
        if (computed_per_node.size() <= node) computed_per_node.resize(node + 1, 0);
        ++computed_per_node[node];
        // A childless block is measured as a leaf, except in a hidden layout pass, which must
        // still take the display dispatch.
        if (n.children.empty() && n.style.display == Display::BLOCK && in.run_mode != RunMode::PERFORM_HIDDEN_LAYOUT) {
            return compute_leaf_layout(*this, in, n.style, n.measure);
        }
        return compute_layout_by_display(*this, node, in, block_context);
    });
}

float TestTree::resolve_calc_value(CalcHandle calc, float basis) {
    const auto* e = static_cast<const CalcExpr*>(calc);
    // With fraction 0.5, px 10 and basis 200 this gives 110.
    return basis * e->fraction + e->px;
}

}  // namespace plokk_test

namespace plokk_test {
void TestTree::store_grid_tracks(NodeId node, const GridTracks& tracks) { grid_reports.emplace_back(node, tracks); }
}  // namespace plokk_test

namespace plokk {
void PrintTo(const Layout& l, std::ostream* os) {
    *os << "{order " << l.order << " at (" << l.location.x << ", " << l.location.y << ") size " << l.size.width
        << " x " << l.size.height << " content " << l.content_size.width << " x " << l.content_size.height
        << " margin " << l.margin.left << " " << l.margin.right << " " << l.margin.top << " " << l.margin.bottom
        << " padding " << l.padding.left << " " << l.padding.top << " border " << l.border.left << " "
        << l.border.top << "}";
}
}  // namespace plokk

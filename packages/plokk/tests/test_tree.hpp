// A small node store implementing LayoutTree for the tests and the benchmark.
#pragma once

#include <deque>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include <plokk/compute.hpp>

namespace plokk_test {

using namespace plokk;

/// calc(percent% + px), the only calc() form the fixtures use.
struct CalcExpr {
    float fraction = 0.0f;
    float px = 0.0f;
};

struct TestNode {
    LayoutStyle style;
    std::vector<NodeId> children;
    Cache cache;
    Layout unrounded;
    Layout final_layout;
    MeasureFunction measure;  // leaves only; null measures 0 x 0
};

class TestTree final : public LayoutTree {
public:
    NodeId add(LayoutStyle style, std::vector<NodeId> children = {});
    CalcHandle add_calc(CalcExpr e);

    TestNode& node(NodeId id) { return nodes_.at(id); }
    std::size_t size() const { return nodes_.size(); }
    /// Number of layouts actually computed (cache misses), in total and per node.
    int compute_calls = 0;
    int child_layout_requests = 0;  // every compute_child_layout call, cache hits included
    std::vector<int> computed_per_node;
    std::vector<std::pair<NodeId, GridTracks>> grid_reports;

    std::size_t child_count(NodeId node) const override;
    NodeId get_child_id(NodeId node, std::size_t index) const override;
    const LayoutStyle& get_style(NodeId node) const override;
    Cache& layout_cache(NodeId node) override;
    const Layout& get_unrounded_layout(NodeId node) const override;
    void store_unrounded_layout(NodeId node, const Layout& layout) override;
    void set_final_layout(NodeId node, const Layout& layout) override;
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input, BlockContext* block_context) override;
    float resolve_calc_value(CalcHandle calc, float basis) override;
    void store_grid_tracks(NodeId node, const GridTracks& tracks) override;

private:
    std::vector<TestNode> nodes_;
    std::deque<CalcExpr> calcs_;
};

}  // namespace plokk_test

namespace plokk {
/// Readable test failure output for layout records.
void PrintTo(const Layout& l, std::ostream* os);
}  // namespace plokk

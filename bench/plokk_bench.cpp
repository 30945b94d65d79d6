// Layout of a 10,000-node tree of nested flex and grid containers: from cold caches, from warm
// caches, and after one leaf changed. Counter "time_per_node" is seconds per node laid out.
#include <benchmark/benchmark.h>

#include "test_tree.hpp"

namespace {

using namespace plokk;
using plokk_test::TestTree;

// Every layout in these benchmarks is given this same definite space. Its width equals the fixed
// 620 that build() sets on the root column, so the two belong together.
constexpr Size<AvailableSpace> VIEWPORT{AvailableSpace::definite(620.0f), AvailableSpace::definite(330.0f)};

// The ids refer to nodes of this struct's own tree. leaf_path begins with some_leaf itself,
// followed by its grid, its flex row, the outer grid and the root: five ids.
struct BenchTree {
    TestTree tree;
    NodeId root = 0;
    NodeId some_leaf = 0;
    std::vector<NodeId> leaf_path;  // ancestors of some_leaf, root last
};

// Varies the sizes so that neighbouring leaves differ: widths run from 10 to 16 and heights from 8
// to 10, and the pair repeats every 21 leaves. Leaf 4553, for example, has 4553 % 7 = 3 and 4553 %
// 3 = 2, which gives 13 x 10.
LayoutStyle leaf(int i) {
    LayoutStyle s;
    s.display = Display::BLOCK;
    s.size = {Dimension::length(10.0f + static_cast<float>(i % 7)), Dimension::length(8.0f + static_cast<float>(i % 3))};
    s.margin.left = Dimension::length(1.0f);
    return s;
}

LayoutStyle flex_row() {
    LayoutStyle s;
    s.display = Display::FLEX;
    s.flex_wrap = FlexWrap::WRAP;
    s.gap = {Dimension::length(2.0f), Dimension::length(2.0f)};
    s.padding = {Dimension::length(2.0f), Dimension::length(2.0f), Dimension::length(2.0f), Dimension::length(2.0f)};
    return s;
}

// Mixes three ways of sizing a column. The auto column depends on its content, so the children
// have to be measured, while the outer two share free space 1 to 2, the last with a minimum of 20.
LayoutStyle grid() {
    LayoutStyle s;
    s.display = Display::GRID;
    s.grid_template_columns = {TrackComponent::track(TrackSizing::fr(1.0f)),
                               TrackComponent::track(TrackSizing::auto_()),
                               TrackComponent::track(TrackSizing::minmax({MinTrackSizing::Kind::FIXED,
                                                                          Dimension::length(20.0f)},
                                                                         {MaxTrackSizing::Kind::FRACTION, {}, 2.0f}))};
    s.gap = {Dimension::length(3.0f), Dimension::length(1.0f)};
    return s;
}

/// root (flex column) -> 9 grids -> 10 flex rows each -> 10 grids each -> 10 leaves each:
/// 1 + 9 + 90 + 900 + 9000 = 10,000 nodes.
BenchTree build() {
    // Works from the leaves upwards, because add() takes the ids of children that already exist.
    // The number n runs on through all 9,000 leaves.
    BenchTree b;
    std::vector<NodeId> level1;
    int n = 0;
    for (int i = 0; i < 9; ++i) {
        std::vector<NodeId> level2;
        for (int j = 0; j < 10; ++j) {
            std::vector<NodeId> level3;
            for (int k = 0; k < 10; ++k) {
                std::vector<NodeId> leaves;
                for (int l = 0; l < 10; ++l) leaves.push_back(b.tree.add(leaf(n++)));
                level3.push_back(b.tree.add(grid(), leaves));
                // An ancestor has no id until its children are built, so the path is collected as
                // each level closes. The chosen leaf is number 4000 + 500 + 50 + 3 = 4553, near
                // the middle of the tree.
                if (i == 4 && j == 5 && k == 5) {
                    b.some_leaf = leaves[3];
                    b.leaf_path = {leaves[3], level3.back()};
                }
            }
            level2.push_back(b.tree.add(flex_row(), level3));
            if (i == 4 && j == 5) b.leaf_path.push_back(level2.back());
        }
        level1.push_back(b.tree.add(grid(), level2));
        if (i == 4) b.leaf_path.push_back(level1.back());
    }
    LayoutStyle col;
    col.display = Display::FLEX;
    col.flex_direction = FlexDirection::COLUMN;
    col.size.width = Dimension::length(620.0f);
    b.root = b.tree.add(col, level1);
    b.leaf_path.push_back(b.root);
    return b;
}

void set_counter(benchmark::State& state, std::size_t nodes) {
    state.counters["nodes"] = static_cast<double>(nodes);
    // The rate is nodes times iterations over time, and the inversion turns it into time per node:
    // 5 ms per iteration over 10,000 nodes gives 500 ns.
    state.counters["time_per_node"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LayoutCold(benchmark::State& state) {
    BenchTree b = build();
    for (auto _ : state) {
        state.PauseTiming();
        // Ids are taken to run from 0 to size() - 1 without gaps. Clearing happens with the timer
        // paused, so only layout and rounding are measured.
        for (NodeId id = 0; id < b.tree.size(); ++id) b.tree.node(id).cache.clear();
        // Reset in each iteration, so that computes_per_node below describes the last layout alone
        // and not the sum of them all.
        b.tree.compute_calls = 0;
        b.tree.grid_reports.clear();  // the test tree keeps every grid's track report
        state.ResumeTiming();
        compute_root_layout(b.tree, b.root, VIEWPORT);
        round_layout(b.tree, b.root);
    }
    set_counter(state, b.tree.size());
    // Cache misses per node in one cold layout: how often each node is measured or laid out.
    state.counters["computes_per_node"] = static_cast<double>(b.tree.compute_calls) / static_cast<double>(b.tree.size());
}
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMillisecond);

void BM_LayoutWarm(benchmark::State& state) {
    BenchTree b = build();
    // Fills the caches before timing starts. The loop then changes no style and clears nothing,
    // but still rounds the whole tree each time.
    compute_root_layout(b.tree, b.root, VIEWPORT);
    for (auto _ : state) {
        compute_root_layout(b.tree, b.root, VIEWPORT);
        round_layout(b.tree, b.root);
    }
    set_counter(state, b.tree.size());
}
BENCHMARK(BM_LayoutWarm)->Unit(benchmark::kMillisecond);

void BM_LayoutOneLeafChanged(benchmark::State& state) {
    BenchTree b = build();
    compute_root_layout(b.tree, b.root, VIEWPORT);
    float width = 10.0f;
    for (auto _ : state) {
        // Alternating between two widths makes every iteration a real change. The leaf starts 13
        // wide, so the first switch, to 14, is one as well.
        width = width == 10.0f ? 14.0f : 10.0f;
        b.tree.node(b.some_leaf).style.size.width = Dimension::length(width);
        // Cached sizes on this path were derived from the old width, so all five nodes must lose
        // them. Nodes off the path keep theirs, which is what sets this apart from the cold run.
        for (NodeId id : b.leaf_path) b.tree.node(id).cache.clear();
        compute_root_layout(b.tree, b.root, VIEWPORT);
        round_layout(b.tree, b.root);
    }
    set_counter(state, b.tree.size());
    // Nodes computed again (measured or laid out) after one more change: the changed leaf's
    // ancestors and whatever their new sizes reach.
    const std::vector<int> before = b.tree.computed_per_node;
    // Takes the width the last iteration did not use, since setting the same one again would leave
    // nothing changed to count.
    b.tree.node(b.some_leaf).style.size.width = Dimension::length(width == 10.0f ? 14.0f : 10.0f);
    for (NodeId id : b.leaf_path) b.tree.node(id).cache.clear();
    compute_root_layout(b.tree, b.root, VIEWPORT);
    int recomputed = 0;
    // Counts a node once however many times it was computed, by comparing its tally with the copy
    // taken before the change.
    for (std::size_t id = 0; id < before.size(); ++id) recomputed += b.tree.computed_per_node[id] > before[id] ? 1 : 0;
    state.counters["nodes_recomputed"] = recomputed;
}
BENCHMARK(BM_LayoutOneLeafChanged)->Unit(benchmark::kMillisecond);

}  // namespace

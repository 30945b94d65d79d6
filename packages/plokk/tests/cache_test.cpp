// The layout cache's matching rules, and how the engine uses it through the tree interface.
#include <gtest/gtest.h>

#include <set>

#include "test_tree.hpp"

namespace plokk_test {
namespace {

const Size<AvailableSpace> DEF_100{AvailableSpace::definite(100.0f), AvailableSpace::definite(100.0f)};
const Size<AvailableSpace> MAX_MAX{AvailableSpace::max_content(), AvailableSpace::max_content()};

LayoutOutput output_of(float w, float h) {
    LayoutOutput o = LayoutOutput::from_size({w, h});
    o.content_size = {w + 1.0f, h + 1.0f};
    o.first_baselines.y = 3.0f;
    return o;
}

TEST(Cache, FinalEntryAnswersOnlyPerformLayoutWithMatchingInputs) {
    Cache cache;
    EXPECT_TRUE(cache.is_empty());
    cache.store({}, DEF_100, RunMode::PERFORM_LAYOUT, output_of(50, 20));
    EXPECT_FALSE(cache.is_empty());

    EXPECT_EQ(cache.get({}, DEF_100, RunMode::PERFORM_LAYOUT), output_of(50, 20));
    EXPECT_FALSE(cache.get({}, DEF_100, RunMode::COMPUTE_SIZE));
    EXPECT_FALSE(cache.get({}, DEF_100, RunMode::PERFORM_HIDDEN_LAYOUT));
    EXPECT_FALSE(cache.get({}, MAX_MAX, RunMode::PERFORM_LAYOUT));
}

TEST(Cache, MatchingRulesPerAxis) {
    // A measurement answers a known size equal to the size it found (the size cannot differ),
    // but a full layout only the known sizes it was computed with: a box given its height
    // places percentage-height children differently from one that found the same height itself.
    struct Case {
        const char* what;
        OptionalSize known;
        Size<AvailableSpace> available;
        bool measure_hit;
        bool layout_hit;
    };
    const float eps_below = 100.0f + 0.5e-7f;
    const Case cases[] = {
        {"same inputs", {}, DEF_100, true, true},
        {"known width equal to the cached resulting width", {50.0f, std::nullopt},
         {AvailableSpace::definite(7.0f), AvailableSpace::definite(100.0f)}, true, false},
        {"known size equal to the cached result on both axes", {50.0f, 20.0f}, MAX_MAX, true, false},
        {"known width differing from known and result", {60.0f, std::nullopt}, DEF_100, false, false},
        {"available width within f32 epsilon", {},
         {AvailableSpace::definite(eps_below), AvailableSpace::definite(100.0f)}, true, true},
        {"available width further off", {}, {AvailableSpace::definite(100.01f), AvailableSpace::definite(100.0f)},
         false, false},
        {"max-content instead of definite", {}, {AvailableSpace::max_content(), AvailableSpace::definite(100.0f)},
         false, false},
    };
    Cache cache;
    cache.store({}, DEF_100, RunMode::COMPUTE_SIZE, output_of(50, 20));
    cache.store({}, DEF_100, RunMode::PERFORM_LAYOUT, output_of(50, 20));
    for (const Case& c : cases) {
        EXPECT_EQ(cache.get(c.known, c.available, RunMode::COMPUTE_SIZE).has_value(), c.measure_hit) << c.what;
        EXPECT_EQ(cache.get(c.known, c.available, RunMode::PERFORM_LAYOUT).has_value(), c.layout_hit) << c.what;
    }
    // Once a full layout was computed with known sizes, the same known sizes hit it.
    cache.store({50.0f, 20.0f}, MAX_MAX, RunMode::PERFORM_LAYOUT, output_of(50, 20));
    EXPECT_TRUE(cache.get({50.0f, 20.0f}, MAX_MAX, RunMode::PERFORM_LAYOUT));
}

TEST(Cache, MeasureSlotsKeepSizesApartAndAnswerWithSizeOnly) {
    Cache cache;
    const Size<AvailableSpace> min_max{AvailableSpace::min_content(), AvailableSpace::max_content()};
    cache.store({}, MAX_MAX, RunMode::COMPUTE_SIZE, output_of(80, 10));
    cache.store({}, min_max, RunMode::COMPUTE_SIZE, output_of(30, 40));
    cache.store({25.0f, std::nullopt}, MAX_MAX, RunMode::COMPUTE_SIZE, output_of(25, 90));

    EXPECT_EQ(cache.get({}, MAX_MAX, RunMode::COMPUTE_SIZE), LayoutOutput::from_size({80, 10}));
    EXPECT_EQ(cache.get({}, min_max, RunMode::COMPUTE_SIZE), LayoutOutput::from_size({30, 40}));
    EXPECT_EQ(cache.get({25.0f, std::nullopt}, MAX_MAX, RunMode::COMPUTE_SIZE), LayoutOutput::from_size({25, 90}));
    EXPECT_FALSE(cache.get({}, MAX_MAX, RunMode::PERFORM_LAYOUT));

    EXPECT_NE(Cache::measure_slot({}, MAX_MAX), Cache::measure_slot({}, min_max));
    EXPECT_EQ(Cache::measure_slot({1.0f, 2.0f}, MAX_MAX), 0u);
    std::set<std::size_t> slots;
    for (const OptionalSize k : {OptionalSize{}, OptionalSize{1.0f, std::nullopt}, OptionalSize{std::nullopt, 1.0f}}) {
        for (auto w : {AvailableSpace::min_content(), AvailableSpace::max_content()}) {
            for (auto h : {AvailableSpace::min_content(), AvailableSpace::max_content()}) {
                slots.insert(Cache::measure_slot(k, {w, h}));
            }
        }
    }
    slots.insert(Cache::measure_slot({1.0f, 1.0f}, MAX_MAX));
    EXPECT_EQ(slots.size(), Cache::MEASURE_SLOTS);

    cache.clear();
    EXPECT_TRUE(cache.is_empty());
    EXPECT_FALSE(cache.get({}, MAX_MAX, RunMode::COMPUTE_SIZE));
}

TEST(Cache, SizingModesNeverAnswerEachOther) {
    Cache cache;
    cache.store({}, MAX_MAX, RunMode::COMPUTE_SIZE, output_of(200, 10), SizingMode::INHERENT_SIZE);
    EXPECT_FALSE(cache.get({}, MAX_MAX, RunMode::COMPUTE_SIZE, SizingMode::CONTENT_SIZE));
    cache.store({}, MAX_MAX, RunMode::PERFORM_LAYOUT, output_of(0, 10), SizingMode::CONTENT_SIZE);
    EXPECT_FALSE(cache.get({}, MAX_MAX, RunMode::PERFORM_LAYOUT, SizingMode::INHERENT_SIZE));
    EXPECT_EQ(cache.get({}, MAX_MAX, RunMode::PERFORM_LAYOUT, SizingMode::CONTENT_SIZE), output_of(0, 10));
}

TEST(Cache, OneAxisMeasurementAnswersOnlyThatAxis) {
    Cache cache;
    const OptionalSize none{};
    cache.store(none, MAX_MAX, RunMode::COMPUTE_SIZE, output_of(80, 0), SizingMode::INHERENT_SIZE, {},
                RequestedAxis::HORIZONTAL);
    const auto get = [&](OptionalSize known, RequestedAxis axis) {
        return cache.get(known, MAX_MAX, RunMode::COMPUTE_SIZE, SizingMode::INHERENT_SIZE, {}, axis).has_value();
    };
    EXPECT_TRUE(get(none, RequestedAxis::HORIZONTAL));
    EXPECT_FALSE(get(none, RequestedAxis::BOTH));
    EXPECT_FALSE(get(none, RequestedAxis::VERTICAL));
    // Its height was never computed: a known height of 0 is not "its result".
    EXPECT_FALSE(get({std::nullopt, 0.0f}, RequestedAxis::HORIZONTAL));
    // A measurement of both axes answers a one-axis request.
    cache.store(none, MAX_MAX, RunMode::COMPUTE_SIZE, output_of(80, 30));
    EXPECT_TRUE(get(none, RequestedAxis::VERTICAL));
}

TEST(Cache, MeasurementKeepsTheFinalEntryUnlessItLaidOutDescendants) {
    TestTree tree;
    const NodeId node = tree.add(LayoutStyle{});
    Cache& cache = tree.node(node).cache;
    LayoutInput full;
    full.available_space = DEF_100;
    compute_cached_layout(tree, cache, full, [](const LayoutInput&) { return output_of(50, 20); });

    // A measurement that only measured below: the full layout still stands.
    LayoutInput measure;
    measure.available_space = MAX_MAX;
    measure.run_mode = RunMode::COMPUTE_SIZE;
    compute_cached_layout(tree, cache, measure, [](const LayoutInput&) { return output_of(80, 10); });
    EXPECT_EQ(cache.get({}, DEF_100, RunMode::PERFORM_LAYOUT), output_of(50, 20));
    EXPECT_TRUE(cache.get({}, MAX_MAX, RunMode::COMPUTE_SIZE));

    // A measurement that laid out a descendant (as a baseline needs) may have moved what the
    // full layout placed: it is computed again next time.
    measure.available_space = {AvailableSpace::min_content(), AvailableSpace::max_content()};
    compute_cached_layout(tree, cache, measure, [&](const LayoutInput&) {
        LayoutInput child;
        compute_cached_layout(tree, tree.node(node).cache /* any node's */, child,
                              [](const LayoutInput&) { return output_of(1, 1); });
        return output_of(30, 40);
    });
    EXPECT_FALSE(cache.get({}, DEF_100, RunMode::PERFORM_LAYOUT));
    EXPECT_TRUE(cache.get({}, measure.available_space, RunMode::COMPUTE_SIZE));

    // Without the tree the wrapper cannot tell, so any measurement drops the full layout.
    compute_cached_layout(cache, full, [](const LayoutInput&) { return output_of(50, 20); });
    measure.available_space = {AvailableSpace::max_content(), AvailableSpace::min_content()};
    compute_cached_layout(cache, measure, [](const LayoutInput&) { return output_of(80, 10); });
    EXPECT_FALSE(cache.get({}, DEF_100, RunMode::PERFORM_LAYOUT));
}

/// A flex row holding a grid with measured leaves, and a plain leaf.
struct SmallDocument {
    TestTree tree;
    NodeId root = 0, grid = 0, leaf_a = 0, leaf_b = 0, leaf_c = 0;
    int measures = 0;

    SmallDocument() {
        LayoutStyle leaf;
        leaf.display = Display::BLOCK;
        leaf_a = tree.add(leaf);
        leaf_b = tree.add(leaf);
        leaf_c = tree.add(leaf);
        for (NodeId id : {leaf_a, leaf_b, leaf_c}) {
            tree.node(id).measure = [this](const OptionalSize& known, Size<AvailableSpace>) {
                ++measures;
                return Size<float>{known.width.value_or(40.0f), known.height.value_or(10.0f)};
            };
        }
        LayoutStyle g;
        g.display = Display::GRID;
        g.grid_template_columns = {TrackComponent::track(TrackSizing::length(30.0f)),
                                   TrackComponent::track(TrackSizing::fr(1.0f))};
        grid = tree.add(g, {leaf_a, leaf_b});
        LayoutStyle r;
        r.display = Display::FLEX;
        r.size = {Dimension::length(300.0f), Dimension::auto_()};
        root = tree.add(r, {grid, leaf_c});
    }
    void layout() { compute_root_layout(tree, root, {AvailableSpace::definite(800.0f), AvailableSpace::definite(600.0f)}); }
};

TEST(LayoutCache, UnchangedRelayoutComputesNothing) {
    SmallDocument d;
    d.layout();
    const int calls = d.tree.compute_calls;
    const int measures = d.measures;
    EXPECT_GT(calls, 0);
    const Layout before = d.tree.node(d.leaf_b).unrounded;

    d.tree.child_layout_requests = 0;
    d.layout();
    EXPECT_EQ(d.tree.child_layout_requests, 1);  // the root, answered from its cache
    EXPECT_EQ(d.tree.compute_calls, calls);
    EXPECT_EQ(d.measures, measures);
    EXPECT_EQ(d.tree.node(d.leaf_b).unrounded, before);
}

TEST(LayoutCache, ClearedNodeIsComputedAgainAndOthersAreNot) {
    SmallDocument d;
    d.layout();
    const std::vector<int> before = d.tree.computed_per_node;

    // A style change: the host clears the node's cache and its ancestors' (restyle damage).
    // It moves leaf_a inside its grid cell; the grid keeps its size.
    d.tree.node(d.leaf_a).style.margin.left = Dimension::length(5.0f);
    for (NodeId id : {d.leaf_a, d.grid, d.root}) d.tree.node(id).cache.clear();
    d.layout();

    const std::vector<int>& after = d.tree.computed_per_node;
    EXPECT_GT(after[d.leaf_a], before[d.leaf_a]);
    EXPECT_GT(after[d.grid], before[d.grid]);
    EXPECT_EQ(after[d.leaf_c], before[d.leaf_c]);
    EXPECT_EQ(d.tree.node(d.leaf_a).unrounded.location.x, 5.0f);
    EXPECT_EQ(d.tree.node(d.leaf_a).unrounded.size.width, 25.0f);  // its 30 px column less the margin
}

TEST(LayoutCache, GridReportsItsTracks) {
    SmallDocument d;
    d.layout();
    ASSERT_FALSE(d.tree.grid_reports.empty());
    const GridTracks& t = d.tree.grid_reports.back().second;
    ASSERT_EQ(t.column_sizes.size(), 2u);
    EXPECT_FLOAT_EQ(t.column_sizes[0], 30.0f);
    EXPECT_FLOAT_EQ(t.column_offsets[1], 30.0f);
    EXPECT_FLOAT_EQ(t.column_sizes[0] + t.column_sizes[1], d.tree.node(d.grid).unrounded.size.width);
}

/// root (flex column) -> rows (flex, wrapping) -> grids (auto and fr columns) -> leaves.
TEST(LayoutCache, OneChangedLeafRecomputesOnlyWhatItsChangeReaches) {
    TestTree tree;
    std::vector<NodeId> rows, leaves;
    std::vector<std::vector<NodeId>> row_members;  // every node below each row
    for (int r = 0; r < 3; ++r) {
        std::vector<NodeId> grids, members;
        for (int g = 0; g < 4; ++g) {
            std::vector<NodeId> cells;
            for (int l = 0; l < 4; ++l) {
                LayoutStyle leaf;
                leaf.display = Display::BLOCK;
                leaf.size = {Dimension::length(10.0f + static_cast<float>(l)), Dimension::length(8.0f)};
                cells.push_back(tree.add(leaf));
                leaves.push_back(cells.back());
            }
            LayoutStyle grid;
            grid.display = Display::GRID;
            grid.grid_template_columns = {TrackComponent::track(TrackSizing::auto_()),
                                          TrackComponent::track(TrackSizing::fr(1.0f))};
            grids.push_back(tree.add(grid, cells));
            members.insert(members.end(), cells.begin(), cells.end());
            members.push_back(grids.back());
        }
        LayoutStyle row;
        row.display = Display::FLEX;
        row.flex_wrap = FlexWrap::WRAP;
        rows.push_back(tree.add(row, grids));
        row_members.push_back(members);
    }
    LayoutStyle column;
    column.display = Display::FLEX;
    column.flex_direction = FlexDirection::COLUMN;
    const NodeId root = tree.add(column, rows);
    const Size<AvailableSpace> viewport{AvailableSpace::definite(400.0f), AvailableSpace::definite(300.0f)};
    compute_root_layout(tree, root, viewport);
    round_layout(tree, root);

    // The first leaf of row 1's first grid grows; the host clears it and its ancestors.
    const NodeId changed = row_members[1][0];
    const NodeId grid = row_members[1][4];
    tree.node(changed).style.size.width = Dimension::length(30.0f);
    for (NodeId id : {changed, grid, rows[1], root}) tree.node(id).cache.clear();
    const std::vector<int> before = tree.computed_per_node;
    compute_root_layout(tree, root, viewport);
    const std::vector<int>& after = tree.computed_per_node;

    for (NodeId id : {changed, grid, rows[1], root}) EXPECT_GT(after[id], before[id]) << "node " << id;
    for (int r : {0, 2}) {
        for (NodeId id : row_members[static_cast<std::size_t>(r)]) {
            EXPECT_EQ(after[id], before[id]) << "row " << r << " node " << id;
        }
    }
    // The row's other grids keep their sizes: they may be measured again (the row asks for
    // their heights both before and after its own height is known, and the cache keeps one
    // answer per kind of question), but nothing inside them is computed again.
    for (std::size_t i = 5; i < row_members[1].size(); ++i) {
        const NodeId id = row_members[1][i];
        if (tree.node(id).children.empty()) {
            EXPECT_EQ(after[id], before[id]) << "node " << id;
        }
    }
    EXPECT_EQ(tree.node(changed).unrounded.size.width, 30.0f);

    // Rounding walks only what moved, and ends where rounding a cold layout does.
    round_layout(tree, root);
    TestTree cold = tree;
    for (NodeId id = 0; id < cold.size(); ++id) cold.node(id).cache.clear();
    compute_root_layout(cold, root, viewport);
    round_layout(cold, root);
    for (NodeId id = 0; id < tree.size(); ++id) {
        EXPECT_EQ(tree.node(id).final_layout, cold.node(id).final_layout) << "node " << id;
    }
}

}  // namespace
}  // namespace plokk_test

// Leaf layout, rounding and hidden layout: the parts the browser fixtures do not reach.
#include <gtest/gtest.h>

#include <cmath>

#include "test_tree.hpp"

namespace plokk_test {
namespace {

// Base style for every test here. With CONTENT_BOX, a length set in a test names the content area,
// and padding and border come on top, so expected outer sizes are the style length plus those
// edges.
LayoutStyle leaf_style() {
    LayoutStyle s;
    s.display = Display::BLOCK;
    s.box_sizing = BoxSizing::CONTENT_BOX;
    return s;
}

// Gives the same pixel length to all four sides, so 2 * px is added to each axis.
Rect<Dimension> all(float px) {
    return {Dimension::length(px), Dimension::length(px), Dimension::length(px), Dimension::length(px)};
}

// Each case changes one base style, and the expected size is the outer box. For example, half of
// the 400 px parent width is 200, and 12 for padding and border makes 212; a max height of 4
// becomes 16 the same way. With min 50 and max 20 the content width ends at 50, hence 62 rather
// than 32.
TEST(LeafLayout, SizesAroundMeasuredContent) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each one
        // may only edit the style it is handed.
        void (*style)(LayoutStyle&);
        SizingMode mode;
        Size<float> expected;
    };
    // Content measures 30 x 10; padding 5 and border 1 on every side add 12 per axis.
    const Case cases[] = {
        {"content plus padding and border", [](LayoutStyle&) {}, SizingMode::INHERENT_SIZE, {42, 22}},
        {"content-box width adds padding and border",
         [](LayoutStyle& s) { s.size.width = Dimension::length(100); }, SizingMode::INHERENT_SIZE, {112, 22}},
        {"border-box width is used as is",
         [](LayoutStyle& s) { s.size.width = Dimension::length(100); s.box_sizing = BoxSizing::BORDER_BOX; },
         SizingMode::INHERENT_SIZE, {100, 22}},
        {"min width raises the content size",
         [](LayoutStyle& s) { s.min_size.width = Dimension::length(60); }, SizingMode::INHERENT_SIZE, {72, 22}},
        {"max height caps the content size",
         [](LayoutStyle& s) { s.max_size.height = Dimension::length(4); }, SizingMode::INHERENT_SIZE, {42, 16}},
        {"min wins over a smaller max",
         [](LayoutStyle& s) { s.min_size.width = Dimension::length(50); s.max_size.width = Dimension::length(20); },
         SizingMode::INHERENT_SIZE, {62, 22}},
        {"aspect ratio gives the height from the width",
         [](LayoutStyle& s) { s.size.width = Dimension::length(88); s.aspect_ratio = 2.0f; },
         SizingMode::INHERENT_SIZE, {100, 50}},
        {"percentage width against the parent width",
         [](LayoutStyle& s) { s.size.width = Dimension::percent(0.5f); }, SizingMode::INHERENT_SIZE, {212, 22}},
        {"content sizing ignores size styles",
         [](LayoutStyle& s) { s.size.width = Dimension::length(100); s.min_size.height = Dimension::length(90); },
         SizingMode::CONTENT_SIZE, {42, 22}},
    };
    // The tree and style are built anew for each case, so no setting or stored result carries over
    // from the one before. The case's edit runs after padding and border are set and could
    // override them.
    for (const Case& c : cases) {
        TestTree tree;
        LayoutStyle s = leaf_style();
        s.padding = all(5);
        s.border = all(1);
        c.style(s);
        LayoutInput in;
        in.parent_size = {400.0f, 300.0f};
        in.available_space = {AvailableSpace::definite(400.0f), AvailableSpace::definite(300.0f)};
        in.sizing_mode = c.mode;
        // Stands in for real content: an axis the engine has already fixed is returned unchanged,
        // and an open axis falls back to 30 or 10. The result is a content size, without padding
        // or border.
        const LayoutOutput out = compute_leaf_layout(tree, in, s, [](const OptionalSize& known, Size<AvailableSpace>) {
            return Size<float>{known.width.value_or(30.0f), known.height.value_or(10.0f)};
        });
        EXPECT_EQ(out.size, c.expected) << c.what;
    }
}

// Checks both what the measure callback is told and what is made of its answer. The fixed height
// of 40 reaches it as a known dimension and also replaces the min-content constraint passed in for
// that axis, while the width stays unknown.
TEST(LeafLayout, MeasureSeesTheContentBoxSpace) {
    TestTree tree;
    LayoutStyle s = leaf_style();
    s.padding = all(5);
    s.margin = all(10);
    s.size.height = Dimension::length(40);
    OptionalSize seen_known;
    Size<AvailableSpace> seen_space;
    LayoutInput in;
    in.available_space = {AvailableSpace::definite(200.0f), AvailableSpace::min_content()};
    // Captures by reference so the arguments can be checked after the call; if the callback ran
    // more than once, the last arguments would be the ones kept.
    const LayoutOutput out = compute_leaf_layout(tree, in, s, [&](const OptionalSize& known, Size<AvailableSpace> a) {
        seen_known = known;
        seen_space = a;
        return Size<float>{12.0f, 3.0f};
    });
    EXPECT_EQ(seen_known, (OptionalSize{std::nullopt, 40.0f}));
    EXPECT_EQ(seen_space.width, AvailableSpace::definite(170.0f));  // 200 - margins 20 - padding 10
    EXPECT_EQ(seen_space.height, AvailableSpace::definite(40.0f));
    // The width is the measured 12 plus 10 of padding. The height is the styled 40 plus 10, so the
    // measured 3 has no effect on the box.
    EXPECT_EQ(out.size, (Size<float>{22.0f, 50.0f}));
    // The content size follows the measurement even where the style fixes the box: 3 + 10 of
    // padding gives 13, not 50.
    EXPECT_EQ(out.content_size, (Size<float>{22.0f, 13.0f}));
    EXPECT_EQ(out.top_margin, CollapsibleMarginSet::from_margin(10.0f));
}

// A box with no content, height, padding or border lets its top and bottom margins meet. One pixel
// of top padding is enough to keep them apart. The null measure function is what makes the leaf
// empty.
TEST(LeafLayout, EmptyBlockLeafCollapsesThroughOnlyWithoutVerticalPaddingOrBorder) {
    TestTree tree;
    LayoutInput in;
    in.available_space = {AvailableSpace::definite(100.0f), AvailableSpace::max_content()};
    LayoutStyle s = leaf_style();
    EXPECT_TRUE(compute_leaf_layout(tree, in, s, nullptr).margins_can_collapse_through);
    s.padding.top = Dimension::length(1);
    EXPECT_FALSE(compute_leaf_layout(tree, in, s, nullptr).margins_can_collapse_through);
}

TEST(Rounding, EdgesAreRoundedInAbsoluteCoordinates) {
    // Three equal flex items in 100 px: 33.33 each; rounded boxes must tile without gaps.
    TestTree tree;
    LayoutStyle item = leaf_style();
    item.flex_grow = 1.0f;
    // A zero basis leaves the whole 100 px to be shared by the equal grow factors, so every item
    // gets exactly a third whatever its content.
    item.flex_basis = Dimension::length(0);
    const NodeId a = tree.add(item), b = tree.add(item), c = tree.add(item);
    LayoutStyle row;
    row.display = Display::FLEX;
    row.size = {Dimension::length(100), Dimension::length(10)};
    const NodeId root = tree.add(row, {a, b, c});
    compute_root_layout(tree, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
    // Taken as an offset, 0.4 puts the edges at 0.4, 33.73, 67.07 and 100.4, which round to 0, 34,
    // 67 and 100: widths 34, 33 and 33. Rounding each width by itself would give 33 three times
    // and lose a pixel.
    round_layout(tree, root, {0.4f, 0.0f});

    // Rounding writes to the final layout and must leave the fractional one intact.
    EXPECT_NEAR(tree.node(b).unrounded.location.x, 33.333f, 0.001f);
    // Running right edge of the items seen so far. Each item has to start exactly there, which
    // rules out gaps and overlaps; whole numbers this small are exact in a float, so plain
    // equality is enough.
    float edge = 0.0f;
    float total = 0.0f;
    for (NodeId id : {a, b, c}) {
        const Layout& f = tree.node(id).final_layout;
        EXPECT_EQ(f.location.x, edge);
        EXPECT_EQ(f.size.width, std::round(f.size.width));
        edge += f.size.width;
        total += f.size.width;
    }
    EXPECT_EQ(total, 100.0f);
    EXPECT_EQ(tree.node(root).final_layout.size, (Size<float>{100, 10}));
}

// The hidden node comes first in a column, so any space it took would push the visible one down
// from y = 0.
TEST(HiddenLayout, DisplayNoneSubtreeGetsZeroLayouts) {
    TestTree tree;
    LayoutStyle sized = leaf_style();
    sized.size = {Dimension::length(30), Dimension::length(30)};
    const NodeId grandchild = tree.add(sized);
    LayoutStyle hidden_style;
    hidden_style.display = Display::NONE;
    hidden_style.size = {Dimension::length(50), Dimension::length(50)};
    const NodeId hidden = tree.add(hidden_style, {grandchild});
    const NodeId visible = tree.add(sized);
    LayoutStyle col;
    col.display = Display::FLEX;
    col.flex_direction = FlexDirection::COLUMN;
    const NodeId root = tree.add(col, {hidden, visible});
    // Written before layout, so the zero check below passes only if the pass reaches descendants
    // of the hidden node and overwrites them.
    tree.node(grandchild).unrounded.size = {99, 99};  // stale values must go
    compute_root_layout(tree, root, {AvailableSpace::definite(200), AvailableSpace::definite(200)});

    // Both nodes are the first child of their parent, hence order 0.
    EXPECT_EQ(tree.node(hidden).unrounded, Layout::with_order(0));
    EXPECT_EQ(tree.node(grandchild).unrounded, Layout::with_order(0));
    EXPECT_EQ(tree.node(visible).unrounded.location.y, 0.0f);
    // The hidden sibling takes no space but still counts in the order, so the second child keeps
    // 1.
    EXPECT_EQ(tree.node(visible).unrounded.order, 1u);

    // The run mode alone asks for hidden output here: this node's own style is a visible block of
    // 30 x 30.
    LayoutInput in;
    in.run_mode = RunMode::PERFORM_HIDDEN_LAYOUT;
    EXPECT_EQ(tree.compute_child_layout(visible, in, nullptr), LayoutOutput::hidden());
}

TEST(ScrollContainers, ScrollbarGutterNarrowsTheContentBox) {
    TestTree tree;
    LayoutStyle child = leaf_style();
    child.size.height = Dimension::length(10);
    const NodeId c = tree.add(child);
    LayoutStyle box = leaf_style();
    box.size = {Dimension::length(200), Dimension::length(50)};
    // The pair is x then y. Scrolling on y needs a vertical scrollbar, which uses up width; that
    // is why the scrollbar size is 12 wide and 0 high.
    box.overflow = {Overflow::VISIBLE, Overflow::SCROLL};
    box.scrollbar_width = 12.0f;
    box.padding = all(3);
    const NodeId root = tree.add(box, {c});
    compute_root_layout(tree, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
    // The child has no width of its own and fills its parent's content box. Padding of 3 lies
    // outside the 200 px, so it does not reduce this number.
    EXPECT_EQ(tree.node(c).unrounded.size.width, 188.0f);  // 200 px content less the 12 px scrollbar
    EXPECT_EQ(tree.node(root).unrounded.scrollbar_size, (Size<float>{12.0f, 0.0f}));
}

TEST(GridPlacementLines, LineZeroCountsAsAuto) {
    struct Case {
        const char* what;
        Line<GridPlacement> column;
        float x, width;
    };
    const Case cases[] = {
        {"line 0 alone is auto-placed in the first free column", {GridPlacement::line(0), GridPlacement::auto_()}, 0, 50},
        {"line 0 before an end line", {GridPlacement::line(0), GridPlacement::line(3)}, 50, 50},
        {"line 0 after a start line", {GridPlacement::line(2), GridPlacement::line(0)}, 50, 50},
        {"line 0 with a span", {GridPlacement::line(0), GridPlacement::span(2)}, 0, 100},
    };
    for (const Case& c : cases) {
        TestTree tree;
        LayoutStyle item = leaf_style();
        // Only the height is set, so the item stretches across its grid area and its width shows
        // how many columns it was given.
        item.size.height = Dimension::length(10);
        item.grid_column = c.column;
        const NodeId child = tree.add(item);
        LayoutStyle grid = leaf_style();
        grid.display = Display::GRID;
        grid.size.width = Dimension::length(300);
        for (int i = 0; i < 3; ++i) grid.grid_template_columns.push_back(TrackComponent::track(TrackSizing::length(50)));
        const NodeId root = tree.add(grid, {child});
        compute_root_layout(tree, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
        EXPECT_EQ(tree.node(child).unrounded.location.x, c.x) << c.what;
        EXPECT_EQ(tree.node(child).unrounded.size.width, c.width) << c.what;
    }
}

TEST(CalcValues, ResolveThroughTheTreeCallback) {
    TestTree tree;
    LayoutStyle s = leaf_style();
    // The style carries just a handle; the two terms stay in the tree, which resolves them against
    // a basis. Here that is the parent's 300 px: 0.5 * 300 - 10 = 140.
    s.size.width = Dimension::calc_of(tree.add_calc({0.5f, -10.0f}));
    s.size.height = Dimension::length(5);
    const NodeId child = tree.add(s);
    LayoutStyle parent = leaf_style();
    parent.size.width = Dimension::length(300);
    const NodeId root = tree.add(parent, {child});
    compute_root_layout(tree, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
    EXPECT_EQ(tree.node(child).unrounded.size.width, 140.0f);
}

}  // namespace
}  // namespace plokk_test

namespace plokk_test {
namespace {

/// A view that lays a "table" out as a grid: the table's style and its cells' item styles come
/// from the view, which names the cells by index (view child ids); everything else (cell
/// layouts, caches, stored layouts) comes from the tree, on the cells' own nodes.
class TableGridView final : public LayoutTree {
public:
    // The tree is held by reference and must outlive the view. Each cell pairs its real node with
    // the item style the grid should see, and its position in the vector is the index that view
    // child ids encode.
    TableGridView(TestTree& tree, NodeId table, LayoutStyle grid_style, std::vector<std::pair<NodeId, LayoutStyle>> cells)
        : tree_(tree), table_(table), grid_style_(std::move(grid_style)), cells_(std::move(cells)) {}

    // Only the table's children are replaced. Its cells appear as direct children here even when
    // the tree keeps them under a row node.
    std::size_t child_count(NodeId node) const override { return node == table_ ? cells_.size() : tree_.child_count(node); }
    NodeId get_child_id(NodeId node, std::size_t index) const override {
        return node == table_ ? view_child_id(index) : tree_.get_child_id(node, index);
    }
    // Returns references into the view's own members, so cells_ must not be changed while a layout
    // is running. View ids are tested first because they mean nothing to the tree.
    const LayoutStyle& get_style(NodeId node) const override {
        if (is_view_child_id(node)) return cells_.at(view_child_index(node)).second;
        return node == table_ ? grid_style_ : tree_.get_style(node);
    }
    Cache& layout_cache(NodeId node) override { return tree_.layout_cache(real(node)); }
    const Layout& get_unrounded_layout(NodeId node) const override { return tree_.get_unrounded_layout(real(node)); }
    void store_unrounded_layout(NodeId node, const Layout& l) override { tree_.store_unrounded_layout(real(node), l); }
    void set_final_layout(NodeId node, const Layout& l) override { tree_.set_final_layout(real(node), l); }
    // Below the table the tree takes over: a cell's contents are laid out on its real node with
    // the tree's style, not the item style held here. No block context is passed on.
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input, BlockContext*) override {
        return tree_.compute_child_layout(real(node), input, nullptr);
    }
    float resolve_calc_value(CalcHandle calc, float basis) override { return tree_.resolve_calc_value(calc, basis); }
    // The node can be ignored because layouts inside cells run on the tree, not on this view; the
    // tracks kept are those of the grid run directly on it.
    void store_grid_tracks(NodeId, const GridTracks& tracks) override { tracks_ = tracks; }

    GridTracks tracks_;

private:
    // Turns a view child id into the cell's own node and passes other ids through. Every call that
    // stores or reads results goes through it, so results land where the tree can find them; an
    // index past the end throws.
    NodeId real(NodeId node) const { return is_view_child_id(node) ? cells_.at(view_child_index(node)).first : node; }

    TestTree& tree_;
    NodeId table_;
    LayoutStyle grid_style_;
    std::vector<std::pair<NodeId, LayoutStyle>> cells_;
};

TEST(TreeViews, ATableLaysOutAsAGridThroughAView) {
    TestTree tree;
    // The table is node 0, the id its first cell would have were cells named by bare index.
    LayoutStyle table_style = leaf_style();
    const NodeId table = tree.add(table_style);
    ASSERT_EQ(table, 0u);
    LayoutStyle cell = leaf_style();
    cell.size.height = Dimension::length(20);
    cell.padding.left = Dimension::length(4);
    const NodeId a = tree.add(cell), b = tree.add(cell), c = tree.add(cell);
    LayoutStyle row;  // a table row: no box of its own in the grid
    // The cells must exist before the row that lists them. The row is not handed to the view.
    const NodeId r = tree.add(row, {a, b, c});

    auto placed = [&](std::int16_t row_line, std::int16_t column_line, std::uint16_t span) {
        LayoutStyle s = cell;
        s.display = Display::BLOCK;
        s.grid_row = {GridPlacement::line(row_line), GridPlacement::span(1)};
        s.grid_column = {GridPlacement::line(column_line), GridPlacement::span(span)};
        return s;
    };
    // A copy, so the table's style in the tree stays a block and only the view presents it as a
    // grid.
    LayoutStyle grid = table_style;
    grid.display = Display::GRID;
    grid.grid_template_columns = {TrackComponent::track(TrackSizing::length(108)),
                                  TrackComponent::track(TrackSizing::auto_())};
    // Width then height: 2 px between columns and 3 px between rows.
    grid.gap = {Dimension::length(2), Dimension::length(3)};
    TableGridView view(tree, table, grid, {{a, placed(1, 1, 2)}, {b, placed(2, 1, 1)}, {c, placed(2, 2, 1)}});

    LayoutInput in;
    in.known_dimensions = {300.0f, std::nullopt};
    in.parent_size = {300.0f, std::nullopt};
    in.available_space = {AvailableSpace::definite(300), AvailableSpace::max_content()};
    // Called directly on the view, since its compute_child_layout would send the table to the tree
    // and use the block style there.
    const LayoutOutput out = compute_grid_layout(view, table, in);

    // The height is two rows of 20 plus the 3 px gap.
    EXPECT_EQ(out.size, (Size<float>{300, 43}));
    // Spans both columns and the gap: 108 + 2 + 190. The 4 px left padding is inside the stretched
    // width, not added to it.
    EXPECT_EQ(tree.node(a).unrounded.size, (Size<float>{300, 20}));
    EXPECT_EQ(tree.node(b).unrounded.location, (Point<float>{0, 23}));
    EXPECT_EQ(tree.node(b).unrounded.size.width, 108.0f);
    EXPECT_EQ(tree.node(c).unrounded.location, (Point<float>{110, 23}));
    // The auto column takes what remains of 300 after 108 and the 2 px gap, so 190.
    EXPECT_EQ(view.tracks_.column_sizes, (std::vector<float>{108, 190}));
    EXPECT_EQ(view.tracks_.row_offsets, (std::vector<float>{0, 23}));
    EXPECT_EQ(tree.node(r).unrounded, Layout{});  // rows get no box of their own
}

}  // namespace
}  // namespace plokk_test

// Randomised trees with odd styles: layouts stay finite, and a layout answered from warm caches
// equals one computed from cold caches.
//
// Seeds 2038 and 3373 once gave warm layouts that differed from cold ones: a full layout cached
// for a box that found its height itself answered a request that gave it that height, with its
// percentage-height children placed for the other case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "test_tree.hpp"

namespace plokk_test {
namespace {

// Draws random styles from one seeded generator. The tree for a seed depends on the exact number
// and order of draws, so adding, removing or reordering a pick() changes the trees behind the
// seeds listed in the tests. The distribution's algorithm is left to the standard library, so
// another library may build other trees from the same seed.
class StyleDice {
public:
    /// `percent_box_values`: padding, margins, gaps and fit-content limits may be percentages too.
    StyleDice(unsigned seed, bool percent_box_values) : rng_(seed), percent_box_values_(percent_box_values) {}

    // The distribution includes both bounds, hence n - 1: pick(3) gives 0, 1 or 2. n must be at
    // least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    Dimension length_or_percent(TestTree& tree) {
        switch (pick(6)) {
        case 0: return Dimension::auto_();
        case 1: return Dimension::length(static_cast<float>(pick(120)));
        // Ranges from 0 to 1.19, so a child can be larger than its container.
        case 2: return Dimension::percent(static_cast<float>(pick(120)) / 100.0f);
        // Half the basis minus up to 29 pixels, which can turn negative against a small basis.
        case 3: return Dimension::calc_of(tree.add_calc({0.5f, -static_cast<float>(pick(30))}));
        case 4: return Dimension::length(0.0f);
        // Gives -10 to 29.
        default: return Dimension::length(static_cast<float>(pick(40)) - 10.0f);  // negative for insets
        }
    }
    /// Sizes are never negative: the CSS engine rejects negative widths and heights.
    Dimension size(TestTree& tree) {
        Dimension d = length_or_percent(tree);
        // Flips the sign instead of drawing again, so a size uses as many draws as an inset.
        // calc() values pass through unchanged.
        if (d.kind == Dimension::Kind::LENGTH && d.value < 0.0f) d.value = -d.value;
        return d;
    }
    /// Padding, gaps and track limits: a length or a percentage, never negative.
    Dimension non_negative(TestTree& tree) {
        // Without percentages this takes one draw rather than two, so the same seed generally
        // leads to different trees in the two modes.
        if (!percent_box_values_) return Dimension::length(static_cast<float>(pick(30)));
        switch (pick(4)) {
        case 0: return Dimension::percent(static_cast<float>(pick(30)) / 100.0f);
        case 1: return Dimension::calc_of(tree.add_calc({0.1f, static_cast<float>(pick(10))}));
        default: return Dimension::length(static_cast<float>(pick(30)));
        }
    }
    Dimension margin() {
        // With four outcomes the percentage case cannot come up, so one switch serves both modes.
        switch (pick(percent_box_values_ ? 5 : 4)) {
        case 0: return Dimension::auto_();
        case 4: return Dimension::percent(static_cast<float>(pick(20)) / 100.0f);
        case 1: return Dimension::length(-static_cast<float>(pick(20)));
        default: return Dimension::length(static_cast<float>(pick(40)));
        }
    }
    TrackSizing track(TestTree& tree) {
        switch (pick(8)) {
        case 0: return TrackSizing::length(static_cast<float>(pick(60)));
        // Gives 0.5, 1.5 or 2.5. Factors below 1 are included because CSS lets such a track take
        // only part of the free space.
        case 1: return TrackSizing::fr(static_cast<float>(pick(3)) + 0.5f);
        case 2: return TrackSizing::auto_();
        case 3: return TrackSizing::min_content();
        case 4: return TrackSizing::max_content();
        case 5: return TrackSizing::fit_content(non_negative(tree));
        // A percentage track occurs in both modes; the flag affects only the fit-content limit
        // above.
        case 6: return TrackSizing::percent(0.25f);
        default:
            return TrackSizing::minmax({MinTrackSizing::Kind::FIXED, Dimension::length(10.0f)},
                                       {MaxTrackSizing::Kind::FRACTION, {}, 1.0f});
        }
    }
    GridPlacement placement() {
        switch (pick(6)) {
        case 0: return GridPlacement::line(static_cast<std::int16_t>(pick(5) + 1));
        case 1: return GridPlacement::line(static_cast<std::int16_t>(-pick(4) - 1));
        case 2: return GridPlacement::span(static_cast<std::uint16_t>(pick(3) + 1));
        // The name matches the repeated line name and the template area that style() may create.
        // In a grid without either of them it refers to a line that does not exist.
        case 3: return GridPlacement::named_line("a", 0);
        default: return GridPlacement::auto_();
        }
    }

    LayoutStyle style(TestTree& tree, bool has_children) {
        LayoutStyle s;
        const Display displays[] = {Display::BLOCK, Display::FLEX, Display::GRID, Display::NONE};
        // Leaves are always blocks. A parent can become NONE only when the 5 percent chance admits
        // the fourth entry and that entry is then drawn, about one time in eighty.
        s.display = has_children ? displays[pick(chance(5) ? 4 : 3)] : Display::BLOCK;
        s.box_sizing = chance(50) ? BoxSizing::BORDER_BOX : BoxSizing::CONTENT_BOX;
        s.position = chance(15) ? Position::ABSOLUTE : Position::RELATIVE;
        if (chance(10)) s.overflow = {Overflow::HIDDEN, Overflow::SCROLL};
        s.scrollbar_width = chance(10) ? 8.0f : 0.0f;
        s.direction = chance(10) ? Direction::RTL : Direction::LTR;
        if (chance(10)) s.text_align = TextAlign::LEGACY_CENTER;
        // Elements of a braced list are evaluated from left to right, so the draws have a fixed
        // order. Passing the same calls as ordinary function arguments would lose that guarantee.
        if (chance(30)) s.inset = {length_or_percent(tree), length_or_percent(tree), length_or_percent(tree),
                                   length_or_percent(tree)};
        s.size = {size(tree), size(tree)};
        if (chance(20)) s.min_size = {size(tree), size(tree)};
        if (chance(20)) s.max_size = {size(tree), size(tree)};
        if (chance(15)) {
            // Zero, infinity and NaN are included on purpose: a layout that used them unchecked
            // could produce the non-finite values check_seed() looks for.
            const float ratios[] = {0.5f, 2.0f, 0.0f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
            s.aspect_ratio = ratios[pick(5)];
        }
        if (chance(40)) s.margin = {margin(), margin(), margin(), margin()};
        if (chance(30)) s.padding = {non_negative(tree), non_negative(tree), non_negative(tree), non_negative(tree)};
        if (chance(20)) s.border = {Dimension::length(1), Dimension::length(3), Dimension::length(0), Dimension::length(2)};
        if (chance(30)) s.gap = {non_negative(tree), non_negative(tree)};
        const AlignItems items[] = {AlignItems::START, AlignItems::END, AlignItems::FLEX_START, AlignItems::FLEX_END,
                                    AlignItems::CENTER, AlignItems::BASELINE, AlignItems::STRETCH};
        const AlignContent content[] = {AlignContent::START, AlignContent::END, AlignContent::CENTER,
                                        AlignContent::STRETCH, AlignContent::SPACE_BETWEEN,
                                        AlignContent::SPACE_AROUND, AlignContent::SPACE_EVENLY};
        // When the chance fails, the field keeps its default and nothing further is drawn for it.
        if (chance(30)) s.align_items = items[pick(7)];
        if (chance(30)) s.align_self = items[pick(7)];
        if (chance(20)) s.justify_items = items[pick(7)];
        if (chance(20)) s.justify_self = items[pick(7)];
        if (chance(30)) s.align_content = content[pick(7)];
        if (chance(30)) s.justify_content = content[pick(7)];
        // The casts rely on the enumerators being numbered from 0 without gaps. A newly added
        // enumerator is not drawn until the bound is raised.
        s.flex_direction = static_cast<FlexDirection>(pick(4));
        s.flex_wrap = static_cast<FlexWrap>(pick(3));
        s.flex_grow = static_cast<float>(pick(3));
        s.flex_shrink = static_cast<float>(pick(3));
        if (chance(40)) s.flex_basis = size(tree);
        if (s.display == Display::GRID) {
            // The bound is drawn once, when the loop starts, giving zero to three columns.
            for (int i = pick(4); i > 0; --i) s.grid_template_columns.push_back(TrackComponent::track(track(tree)));
            if (chance(30)) {
                GridRepetition r;
                r.count_kind = static_cast<GridRepetition::Count>(pick(3));
                // A count of 0 is possible, as are the automatic kinds chosen above.
                r.count = static_cast<std::uint16_t>(pick(3));
                r.tracks = {track(tree)};
                // One group before the track and one after it: line_names needs one entry more
                // than tracks.
                r.line_names = {{"a"}, {}};
                s.grid_template_columns.push_back(TrackComponent::repeat(r));
            }
            for (int i = pick(3); i > 0; --i) s.grid_template_rows.push_back(TrackComponent::track(track(tree)));
            if (chance(30)) s.grid_auto_rows = {track(tree), track(tree)};
            if (chance(30)) s.grid_auto_columns = {track(tree)};
            if (chance(20)) s.grid_template_areas = {{"a", 1, 2, 1, 3}};
            s.grid_auto_flow = static_cast<GridAutoFlow>(pick(4));
        }
        // Drawn for every node, whatever its display. Children are styled before their parent, so
        // it is not yet known whether they will sit in a grid.
        if (chance(40)) s.grid_row = {placement(), placement()};
        if (chance(40)) s.grid_column = {placement(), placement()};
        return s;
    }

private:
    std::mt19937 rng_;
    bool percent_box_values_;
};

// Builds depth first and adds the children before their parent, because add() takes their ids. The
// root therefore comes last. With up to five children at the root and three below it, over four
// further levels, a tree has at most 1 + 5 + 15 + 45 + 135 = 201 nodes.
NodeId build(TestTree& tree, StyleDice& dice, int depth) {
    std::vector<NodeId> children;
    if (depth < 4) {
        for (int i = dice.pick(depth == 0 ? 6 : 4); i > 0; --i) children.push_back(build(tree, dice, depth + 1));
    }
    return tree.add(dice.style(tree, !children.empty()), children);
}

// Rejects NaN as well as both infinities.
bool finite(const Layout& l) {
    const float v[] = {l.location.x, l.location.y, l.size.width, l.size.height, l.content_size.width,
                       l.content_size.height};
    for (float f : v) {
        if (!std::isfinite(f)) return false;
    }
    return true;
}

/// Lays out the seed's tree cold, then three times more after clearing the caches on the path
/// from a random node to the root, as a host does on a change: nothing changed, so nothing may
/// move (rounded layouts included, though rounding skips what it rounded before), and every
/// layout stays finite.
void check_seed(unsigned seed, bool percent_box_values) {
    // Adds the seed and mode to each failure message, which is enough to rebuild the tree.
    SCOPED_TRACE("seed " + std::to_string(seed) + (percent_box_values ? " with percentages" : ""));
    TestTree tree;
    StyleDice dice(seed, percent_box_values);
    const NodeId root = build(tree, dice, 0);
    // The same viewport is used for each pass, so the input to the layout never differs between
    // them.
    const Size<AvailableSpace> viewport{AvailableSpace::definite(620.0f), AvailableSpace::definite(330.0f)};
    compute_root_layout(tree, root, viewport);
    round_layout(tree, root);
    // Copies are needed because the later passes overwrite the layouts stored in the nodes.
    std::vector<Layout> first, first_rounded;
    for (NodeId id = 0; id < tree.size(); ++id) {
        first.push_back(tree.node(id).unrounded);
        first_rounded.push_back(tree.node(id).final_layout);
    }

    for (NodeId id = 0; id < tree.size(); ++id) EXPECT_TRUE(finite(first[id])) << "node " << id;

    // Inverts the child lists so that a node can be followed upwards. The root is nobody's child
    // and keeps the initial value, itself.
    std::vector<NodeId> parent(tree.size(), root);
    for (NodeId id = 0; id < tree.size(); ++id) {
        for (NodeId c : tree.node(id).children) parent[c] = id;
    }
    for (int round = 0; round < 3; ++round) {
        // The loop has no condition and ends at the break once the root has been cleared.
        // Ancestors must be cleared too, since a cached result higher up could answer without
        // visiting the chosen node. Caches off this path stay warm, and those are what the
        // comparison tests. The node comes from the same dice, so the choice repeats for a given
        // seed.
        for (NodeId id = static_cast<NodeId>(dice.pick(static_cast<int>(tree.size())));; id = parent[id]) {
            tree.node(id).cache.clear();
            if (id == root) break;
        }
        compute_root_layout(tree, root, viewport);
        round_layout(tree, root);
        for (NodeId id = 0; id < tree.size(); ++id) {
            // Compared for equality without a tolerance: a cached answer has to be the same
            // result, not one close to it.
            EXPECT_EQ(tree.node(id).unrounded, first[id]) << "node " << id;
            EXPECT_EQ(tree.node(id).final_layout, first_rounded[id]) << "node " << id;
        }
    }
}

// Runs with lengths only for padding, margins, gaps and fit-content limits. The two extra seeds
// lie beyond the sweep and so are listed separately.
TEST(RandomTrees, LayoutsAreFiniteAndWarmEqualsCold) {
    for (unsigned seed = 1; seed <= 500; ++seed) check_seed(seed, false);
    for (unsigned seed : {2038u, 3373u}) check_seed(seed, false);
}

// Repeats the sweep with percentages in those values as well, which makes results depend on the
// size they are resolved against.
TEST(RandomTrees, WarmEqualsColdWithPercentageBoxValues) {
    for (unsigned seed = 1; seed <= 500; ++seed) check_seed(seed, true);
    // Seeds that once answered with measurements taken against another percentage basis.
    for (unsigned seed : {2122u, 3628u, 3738u, 3858u, 4036u, 4368u}) check_seed(seed, true);
}

}  // namespace
}  // namespace plokk_test

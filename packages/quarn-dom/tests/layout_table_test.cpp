// Tables laid out as grids of their cells.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quarn_dom::testing {
namespace {

// The cell padding is zeroed so that widths can be compared exactly. A w50 cell is 50 plus 3 on
// each side, 56 in all. The two sides of bd differ, 1 on the left and 3 on the right, so a test
// can tell which width was used.
const char* TABLE_CSS = "table { border-spacing: 4px } td { padding: 0 } .w100 { width: 100px } .w50 { width: 50px; padding: 0 3px }"
                  ".collapse { border-collapse: collapse } .fixed { table-layout: fixed; width: 400px; border-spacing: 0 }"
                  ".p25 { width: 25% } .p50 { width: 50% }"
                  " .bd { border: 2px solid; border-left-width: 1px; border-right-width: 3px }";

struct Table {
    NodeId table, a, b, c, d;
};

// Builds rows (a, b) and (c, d), lays the page out and returns the ids, so callers can read final
// layouts at once. Cell b has class w50 in every table built here, which fixes the second column
// at 56. A null colspan leaves cell c without the attribute.
Table two_by_two(LayoutDoc& d, const char* table_cls, const char* first_cls, const char* colspan = nullptr) {
    Table t;
    t.a = d.el("td", first_cls, {d.txt("a")});
    t.b = d.el("td", "w50", {d.txt("b")});
    t.c = d.el("td", "", {d.txt("c")});
    t.d = d.el("td", "", {d.txt("d")});
    NodeId r1 = d.el("tr", "", {t.a, t.b});
    NodeId r2 = d.el("tr", "", {t.c, t.d});
    // The blank text between the rows stands for the whitespace of ordinary markup; it must not
    // turn into a cell.
    t.table = d.el("table", table_cls, {d.el("tbody", "", {r1, d.txt(" "), r2})});
    // The temporary mutator ends with this statement, so the attribute is in place before the
    // table enters the document and is laid out.
    if (colspan) DocumentMutator(*d).set_attribute(t.c, q("colspan"), colspan);
    d.add({t.table});
    d.layout();
    return t;
}

TEST(LayoutTable, CellsSitInFixedColumnsWithSpacing) {
    LayoutDoc d(TABLE_CSS);
    Table t = two_by_two(d, "", "w100");
    EXPECT_TRUE(d.node(t.table).flags & node_flags::IS_TABLE_ROOT);
    // Neither the tbody, the rows nor the blank text show up as layout children: the cells are
    // flattened into one list in document order.
    EXPECT_EQ(d.kids(t.table), (std::vector<NodeId>{t.a, t.b, t.c, t.d}));
    const auto& a = d.node(t.a).final_layout;
    const auto& b = d.node(t.b).final_layout;
    const auto& c = d.node(t.c).final_layout;
    EXPECT_EQ(a.size.width, 100);
    EXPECT_EQ(b.size.width, 56);  // 50 px plus its 3 px side paddings
    // 100 for the first column plus 4 of border spacing. The 24 below is the same sum for rows: 20
    // of row height plus 4.
    EXPECT_EQ(b.location.x - a.location.x, 104);
    EXPECT_EQ(c.location.y - a.location.y, 24);
    const TableContext& ctx = *d.node(t.table).element_data()->special_data.get<TableRootSlot>()->context;
    EXPECT_EQ(ctx.rows.size(), 2u);
    ASSERT_TRUE(ctx.computed_grid);
    EXPECT_EQ(ctx.computed_grid->column_sizes.size(), 2u);
    // A table reports no overflow.
    EXPECT_LE(d.node(t.table).final_layout.content_size.width, d.node(t.table).final_layout.size.width);
}

TEST(LayoutTable, ColspanIsClampedAndSpans) {
    struct Case {
        const char* colspan;
        float c_width;  // expected width of the spanning cell (100 + 4 + 56 for two columns)
    };
    // A span of 2 covers both columns and the gap between them. "0" and the unparsable "x" both
    // fall back to a single column, so the cell keeps the width of 100.
    for (const Case& k : {Case{"2", 160}, Case{"0", 100}, Case{"x", 100}}) {
        SCOPED_TRACE(k.colspan);
        LayoutDoc d(TABLE_CSS);
        Table t = two_by_two(d, "", "w100", k.colspan);
        EXPECT_EQ(d.node(t.c).final_layout.size.width, k.c_width);
    }
    LayoutDoc d(TABLE_CSS);
    Table t = two_by_two(d, "", "w100", "65535");
    const TableContext& ctx = *d.node(t.table).element_data()->special_data.get<TableRootSlot>()->context;
    // 65535 is cut to 1000. Index 2 is cell c, since the context lists cells in document order.
    EXPECT_EQ(ctx.cells[2].style.grid_column.end, plokk::GridPlacement::span(1000));
}

TEST(LayoutTable, CollapsedBordersComeFromTheFirstCell) {
    LayoutDoc d(TABLE_CSS);
    Table t = two_by_two(d, "collapse", "w100 bd");
    const TableContext& ctx = *d.node(t.table).element_data()->special_data.get<TableRootSlot>()->context;
    EXPECT_TRUE(ctx.border_collapse);
    // The first cell's side borders are 1 left and 3 right, and 3 is expected both for the table's
    // left border and for the column gap.
    EXPECT_EQ(ctx.style.border.left, plokk::Dimension::length(3));
    EXPECT_EQ(ctx.style.border.top, plokk::Dimension::length(2));
    EXPECT_EQ(ctx.style.gap.width, plokk::Dimension::length(3));
    // The cell gives up its own border once the table's border and gaps stand for it. The columns
    // then start 100 + 3 = 103 apart, without the 4 of border spacing.
    EXPECT_EQ(ctx.cells[0].style.border.left, plokk::Dimension::zero());
    EXPECT_EQ(d.node(t.b).final_layout.location.x - d.node(t.a).final_layout.location.x, 103);
}

TEST(LayoutTable, PercentageColumnsNeedFixedLayout) {
    // First-row widths decide the column tracks: a length (plus side padding) is a fixed
    // track, a percentage is a percentage track only under table-layout: fixed.
    struct Case {
        const char* table_cls;
        const char* first_cls;
        plokk::TrackSizing first_track;
    };
    const Case cases[] = {
        {"fixed", "p25", plokk::TrackSizing::percent(0.25f)},
        {"", "p25", plokk::TrackSizing::auto_()},
        {"fixed", "w100", plokk::TrackSizing::length(100)},
        {"fixed", "", plokk::TrackSizing::auto_()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.table_cls) + " / " + k.first_cls);
        LayoutDoc d(TABLE_CSS);
        Table t = two_by_two(d, k.table_cls, k.first_cls);
        const TableContext& ctx = *d.node(t.table).element_data()->special_data.get<TableRootSlot>()->context;
        // This has to be an assertion that stops the test, because the next lines index both
        // tracks.
        ASSERT_EQ(ctx.style.grid_template_columns.size(), 2u);
        EXPECT_EQ(ctx.style.grid_template_columns[0], plokk::TrackComponent::track(k.first_track));
        EXPECT_EQ(ctx.style.grid_template_columns[1], plokk::TrackComponent::track(plokk::TrackSizing::length(56)));
    }
    // laid out: 25 % of the 400 px table, then the 56 px column
    LayoutDoc d(TABLE_CSS);
    // With a fixed width of 400 and no spacing, 25% gives 100, so b starts at 100. Cell c has no
    // width of its own and takes that of its column.
    Table t = two_by_two(d, "fixed", "p25");
    EXPECT_EQ(d.node(t.a).final_layout.size.width, 100);
    EXPECT_EQ(d.node(t.b).final_layout.location.x, 100);
    EXPECT_EQ(d.node(t.c).final_layout.size.width, 100);
}

TEST(LayoutTable, CellsBeforeAnyRowArePlacedAutomatically) {
    // A cell straight inside the table has row line 0: no column track, no row, and the grid
    // places it in the first free slot rather than past the last line.
    LayoutDoc d(TABLE_CSS);
    NodeId stray = d.el("td", "", {d.txt("s")});
    NodeId a = d.el("td", "w100", {d.txt("a")});
    NodeId table = d.el("table", "", {stray, d.el("tr", "", {a})});
    d.add({table});
    d.layout();
    const TableContext& ctx = *d.node(table).element_data()->special_data.get<TableRootSlot>()->context;
    EXPECT_EQ(ctx.rows.size(), 1u);
    // The stray cell comes first in document order, so it is cell 0. It adds neither a row nor a
    // track: the one row and the one column both come from the tr.
    EXPECT_EQ(ctx.cells[0].style.grid_row.start, plokk::GridPlacement::line(0));
    EXPECT_EQ(ctx.style.grid_template_columns.size(), 1u);
    const auto& s = d.node(stray).final_layout;
    // A wrong placement could give a position that is not a number or lies below the table, so
    // both the finiteness and the bottom edge are checked.
    EXPECT_TRUE(std::isfinite(s.location.y));
    EXPECT_LE(s.location.y + s.size.height, d.node(table).final_layout.size.height);
}

}  // namespace
}  // namespace quarn_dom::testing

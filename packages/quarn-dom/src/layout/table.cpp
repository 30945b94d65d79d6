// Tables as grids: each cell becomes a grid item at its row and column; rows and row groups
// get no boxes of their own.
#include "layout/bridge.hpp"

#include <frelm_plokk/convert.h>

#include <algorithm>
#include <charconv>

namespace quarn_dom {

using namespace layout_detail;

namespace layout_detail {

namespace {

/// colspan: an unsigned number from 1 to 1000; 0, absent or unreadable is 1.
std::uint16_t colspan_of(const Node& n) {
    static const frelm::Atom colspan("colspan");
    const std::string* v = n.element_data()->attr(colspan);
    if (!v) return 1;
    unsigned value = 0;
    // For an unsigned number from_chars takes no sign and no leading space, so "-2" and " 3" give
    // 1. "3" gives 3, "3x" is not used up to its end and gives 1, and a number too large for
    // unsigned gives 1000, as 5000 does.
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), value);
    if (ec == std::errc::result_out_of_range) return 1000;
    if (ec != std::errc() || p != v->data() + v->size() || value == 0) return 1;
    return std::uint16_t(std::min(value, 1000u));
}

// The state of one walk over a table in document order. row is the 1-based grid line of the
// current row, 0 until the first row is met; column is the 0-based slot that the next cell takes.
// Nested groups share one walk, so row numbers run on from one group to the next.
struct CellWalk {
    BaseDocument& doc;
    bool fixed_layout;
    bool border_collapse;
    std::int32_t row = 0, column = 0;
    TableContext& ctx;
    std::vector<plokk::TrackComponent> columns;

    // Row groups clear their children's construction bits; cells keep theirs (in a row or
    // wherever they sit), as the cells are rebuilt as the table's layout children.
    void walk_children(NodeId id, bool clear) {
        std::vector<NodeId> children = std::move(doc.node(id).children);
        for (NodeId c : children) {
            Node& child = doc.node(c);
            const frelm::ComputedValues* s = child.computed_style();
            const bool cell = s && s->display.inside == frelm::DisplayInside::TableCell;
            if (clear && !cell) clear_construction_bits(child);
            place(c);
        }
        doc.node(id).children = std::move(children);
    }

    void place(NodeId id) {
        Node& n = doc.node(id);
        const frelm::ComputedValues* cs = n.computed_style();
        if (!n.is_element_like() || !cs) return;
        const frelm::Display d = cs->display;
        // display: contents is let through, since its children may still hold rows and cells;
        // other nodes with no outer display are skipped with everything below them.
        if (d.outside == frelm::DisplayOutside::None && !d.is_contents()) {
            clear_construction_bits(n);
            return;
        }
        using In = frelm::DisplayInside;
        switch (d.inside) {
        case In::Contents:
        case In::TableRowGroup:
        case In::TableHeaderGroup:
        case In::TableFooterGroup:
            clear_construction_bits(n);  // built with the table
            walk_children(id, true);
            return;
        case In::TableRow:
            clear_construction_bits(n);
            ++row;
            column = 0;
            ctx.rows.push_back({id, 0.0f});
            walk_children(id, false);
            return;
        case In::TableCell: {
            const std::uint16_t span = colspan_of(n);
            plokk::LayoutStyle style = frelm_plokk::to_layout_style(*cs);
            // The first cell in document order wins. build_table_grid reads the sides by index, so
            // the order left, right, top, bottom has to stay.
            if (!ctx.first_cell_border)
                ctx.first_cell_border = std::array<frelm::BorderSide, 4>{cs->border_left, cs->border_right,
                                                                          cs->border_top, cs->border_bottom};
            // Only cells of the first row give column tracks. Widths in later rows have no effect,
            // as each cell's own width is set to auto below.
            if (row == 1) {
                const plokk::Dimension& w = style.size.width;
                const auto pad = [](const plokk::Dimension& p) {
                    return p.kind == plokk::Dimension::Kind::LENGTH ? p.value : 0.0f;
                };
                // Percentage widths give percentage columns only under table-layout: fixed.
                if (w.kind == plokk::Dimension::Kind::LENGTH)
                    columns.push_back(plokk::TrackComponent::track(
                        plokk::TrackSizing::length(w.value + pad(style.padding.left) + pad(style.padding.right))));
                else if (w.kind == plokk::Dimension::Kind::PERCENT && fixed_layout)
                    columns.push_back(plokk::TrackComponent::track(plokk::TrackSizing::percent(w.value)));
                else
                    columns.push_back(plokk::TrackComponent::track(plokk::TrackSizing::auto_()));
            }
            // With collapsed borders the cell takes no border space of its own; build_table_grid
            // puts that space into the table's border and the gaps between cells.
            if (border_collapse) style.border = {plokk::Dimension::zero(), plokk::Dimension::zero(),
                                                 plokk::Dimension::zero(), plokk::Dimension::zero()};
            style.grid_column = {plokk::GridPlacement::line(std::int16_t(std::min(column + 1, 32767))),
                                 plokk::GridPlacement::span(span)};
            // Before any row the line is 0, which places the cell automatically.
            style.grid_row = {plokk::GridPlacement::line(std::int16_t(std::min(row, 32767))),
                              plokk::GridPlacement::span(1)};
            // Must stay below the first-row branch, which still reads the width.
            style.size.width = plokk::Dimension::auto_();
            ctx.cells.push_back({std::move(style), id});
            column += span;
            return;
        }
        default:
            clear_construction_bits(n);
            return;
        }
    }
};

}  // namespace

// Walks the table's children, then sets tracks, gaps and border on the context's style. The cell
// nodes are appended to cells in the same order as in ctx->cells. A table without a computed style
// is fatal.
std::shared_ptr<TableContext> build_table_grid(BaseDocument& doc, NodeId table, std::vector<NodeId>& cells) {
    const frelm::ComputedValues* cs = doc.node(table).computed_style();
    if (!cs) fatal("Ignoring table because it has no styles");
    auto ctx = std::make_shared<TableContext>();
    ctx->style = frelm_plokk::to_layout_style(*cs);
    ctx->style.display = plokk::Display::GRID;
    ctx->style.grid_auto_rows.clear();
    ctx->style.grid_auto_columns.clear();
    ctx->border_collapse = cs->border_collapse == frelm::BorderCollapse::Collapse;
    const bool fixed_layout = cs->table_layout == frelm::TableLayout::Fixed;
    CellWalk walk{doc, fixed_layout, ctx->border_collapse, 0, 0, *ctx, {}};
    std::vector<NodeId> children = std::move(doc.node(table).children);
    for (NodeId c : children) walk.place(c);
    doc.node(table).children = std::move(children);

    // column now holds the slots used by the last row walked. If the first row gave two tracks and
    // the last one fills three slots, one auto track is added.
    while (walk.columns.size() < std::size_t(std::max(walk.column, 0)))
        walk.columns.push_back(plokk::TrackComponent::track(plokk::TrackSizing::auto_()));
    ctx->style.grid_template_columns = std::move(walk.columns);
    ctx->style.grid_template_rows.assign(std::size_t(std::max(walk.row, 0)),
                                         plokk::TrackComponent::track(plokk::TrackSizing::auto_()));
    if (!ctx->border_collapse) {
        ctx->style.gap = {plokk::Dimension::length(cs->border_spacing_x), plokk::Dimension::length(cs->border_spacing_y)};
    } else if (ctx->first_cell_border) {
        // The wider side wins: left 1 and right 3 make h 3, which serves as the table's left and
        // right border and as the gap between columns. v does the same for top, bottom and rows.
        const auto& b = *ctx->first_cell_border;
        const float h = std::max(b[0].used_width_px(), b[1].used_width_px());
        const float v = std::max(b[2].used_width_px(), b[3].used_width_px());
        ctx->style.border = {plokk::Dimension::length(h), plokk::Dimension::length(h), plokk::Dimension::length(v),
                             plokk::Dimension::length(v)};
        ctx->style.gap = {plokk::Dimension::length(h), plokk::Dimension::length(v)};
    } else {
        ctx->style.border = {plokk::Dimension::zero(), plokk::Dimension::zero(), plokk::Dimension::zero(),
                             plokk::Dimension::zero()};
        ctx->style.gap = {plokk::Dimension::zero(), plokk::Dimension::zero()};
    }
    for (const TableCell& c : ctx->cells) cells.push_back(c.node);
    return ctx;
}

namespace {

/// The grid algorithm's view of a table: the cells are its children, with ids that cannot
/// collide with the table's own (the high bit set, the cell index below).
class TableGridView final : public plokk::LayoutTree {
public:
    TableGridView(DocumentTree& tree, NodeId table, TableContext& ctx) : tree_(tree), table_(table), ctx_(ctx) {}

    static constexpr plokk::NodeId CELL = plokk::NodeId(1) << 63;

    // To the grid algorithm a cell is a leaf. What is inside it is laid out by the tree, through
    // compute_child_layout.
    std::size_t child_count(plokk::NodeId node) const override { return node == table_ ? ctx_.cells.size() : 0; }
    plokk::NodeId get_child_id(plokk::NodeId node, std::size_t index) const override {
        if (node != table_ || index >= ctx_.cells.size()) fatal("table child index out of range");
        return CELL | index;
    }
    const plokk::LayoutStyle& get_style(plokk::NodeId node) const override {
        // Cells use the style made by CellWalk, not the node's own, because that one has the grid
        // placement and the auto width.
        return node == table_ ? ctx_.style : ctx_.cells[cell(node)].style;
    }
    // Caches and layouts are kept in the tree under the cell's real node id, so ids with the high
    // bit never reach the tree.
    plokk::Cache& layout_cache(plokk::NodeId node) override { return tree_.layout_cache(real(node)); }
    const plokk::Layout& get_unrounded_layout(plokk::NodeId node) const override {
        return tree_.get_unrounded_layout(real(node));
    }
    void store_unrounded_layout(plokk::NodeId node, const plokk::Layout& layout) override {
        tree_.store_unrounded_layout(real(node), layout);
    }
    void set_final_layout(plokk::NodeId node, const plokk::Layout& layout) override {
        tree_.set_final_layout(real(node), layout);
    }
    plokk::LayoutOutput compute_child_layout(plokk::NodeId node, const plokk::LayoutInput& input,
                                             plokk::BlockContext*) override {
        return tree_.compute_child_layout(real(node), input, nullptr);
    }
    float resolve_calc_value(plokk::CalcHandle calc, float basis) override {
        return tree_.resolve_calc_value(calc, basis);
    }
    void store_grid_tracks(plokk::NodeId, const plokk::GridTracks& tracks) override {
        std::unique_lock lock(ctx_.computed_grid_lock);
        ctx_.computed_grid = tracks;
    }

private:
    std::size_t cell(plokk::NodeId node) const {
        // Cell 2 has the id 2^63 + 2. An id that lacks the high bit or points past the last cell
        // is fatal, so another node's id is not taken for a cell.
        const std::size_t i = std::size_t(node & ~CELL);
        if (!(node & CELL) || i >= ctx_.cells.size()) fatal("invalid key");
        return i;
    }
    plokk::NodeId real(plokk::NodeId node) const { return node == table_ ? table_ : ctx_.cells[cell(node)].node; }

    DocumentTree& tree_;
    NodeId table_;
    TableContext& ctx_;
};

}  // namespace

plokk::LayoutOutput compute_table_layout(DocumentTree& tree, NodeId table, const plokk::LayoutInput& input) {
    Node& n = tree.doc.node(table);
    const TableRootSlot* slot = n.is_element_like() ? n.element_data()->special_data.get<TableRootSlot>() : nullptr;
    if (!slot || !slot->context) fatal("Node marked as table root but doesn't have TableContext");
    // This copy of the shared pointer keeps the context alive for the whole layout, as the view
    // refers to it without owning it.
    std::shared_ptr<TableContext> ctx = slot->context;
    TableGridView view(tree, table, *ctx);
    plokk::LayoutOutput out = plokk::compute_grid_layout(view, table, input);
    // A table never reports overflow.
    out.content_size.width = std::min(out.content_size.width, out.size.width);
    // Content 320 high in a box of 300 is reported as 300.
    out.content_size.height = std::min(out.content_size.height, out.size.height);
    return out;
}

}  // namespace layout_detail

}  // namespace quarn_dom

// The box tree and its layout: layout children derived from the DOM (anonymous blocks,
// ::before/::after nodes, inline formatting roots), the text of inline roots, and the layout
// of the whole document through the box layout engine.
#pragma once

#include <quarn_dom/document.hpp>

#include <frelm/computed.h>
#include <plokk/tree.hpp>
#include <text/style.h>

#include <array>
#include <shared_mutex>

namespace quarn_dom {

/// A table cell as a grid item: its layout style with its row and column placement.
struct TableCell {
    plokk::LayoutStyle style;
    NodeId node = 0;
};

struct TableRowRecord {
    NodeId node = 0;
    float height = 0;
};

/// A table laid out as a grid: the grid style, one item per cell, the rows, and the track
/// report of its last layout (for painting).
struct TableContext {
    plokk::LayoutStyle style;
    std::vector<TableCell> cells;
    std::vector<TableRowRecord> rows;
    mutable std::shared_mutex computed_grid_lock;
    std::optional<plokk::GridTracks> computed_grid;
    /// Left, right, top and bottom borders of the first cell, when there is a cell.
    std::optional<std::array<frelm::BorderSide, 4>> first_cell_border;
    bool border_collapse = false;
};

/// Rebuilds the layout children of every node whose damage asks for it (and of nodes without
/// style data), refreshing layout parents elsewhere. Nodes made by an earlier build that are
/// no longer used are freed. Inline roots get a fresh, empty text layout and are queued in
/// `deferred_tasks`.
void construct_boxes(BaseDocument& doc);

/// Builds the text layouts of the queued inline roots (holding the font context).
void build_inline_layouts(BaseDocument& doc);

/// Hands the computed styles to layout and paint, from the root element down the layout
/// tree: layout styles, background images, flex/grid item order, paint order, z-index lists.
void flush_layout_styles(BaseDocument& doc);
/// One node of that flush; `enclosing` is the z-index list of the nearest stacking context,
/// none when the node roots one itself.
void flush_styles_to_layout_impl(BaseDocument& doc, NodeId node, std::vector<ZIndexChild>* enclosing);
/// After layout: the offsets of z-index entries and the stacking bounds from the new boxes.
void place_stacking_entries(BaseDocument& doc);

/// Lays out the document node at the viewport's CSS size and rounds the result.
void layout_document(BaseDocument& doc);

/// Construction, text builds, style flush and layout in that order (after a style pass).
void construct_and_layout(BaseDocument& doc);

/// The text style of a span from a node's computed style (the node id is the brush).
text::TextStyle text_style_from_computed(NodeId node, const frelm::ComputedValues& style);

/// The text of a list marker (a character marker as UTF-8).
std::string marker_string(const ListMarker& marker);

/// How an item inside an inline formatting context takes part in it.
enum class InlineItemKind : std::uint8_t {
    Nothing,   ///< contributes no text and no box (comments, br, hidden inputs, display: none)
    Text,      ///< a Text node: its text
    Break,     ///< a forced line break
    Contents,  ///< display: contents: its DOM children take its place
    Span,      ///< an inline element: a style span around its pseudo-elements and children
    Box,       ///< an atomic or block-level box: a layout child of the root and an inline box
};

/// The classification both the box construction and the text walk of an inline root use.
InlineItemKind classify_inline_item(const Node& node);

}  // namespace quarn_dom

// The document seen as the box layout engine's tree.
#pragma once

#include "layout/common.hpp"

#include <plokk/compute.hpp>

namespace quarn_dom::layout_detail {

class DocumentTree final : public plokk::LayoutTree {
public:
    explicit DocumentTree(BaseDocument& doc) : doc(doc) {}
    BaseDocument& doc;

    std::size_t child_count(plokk::NodeId node) const override;
    plokk::NodeId get_child_id(plokk::NodeId node, std::size_t index) const override;
    const plokk::LayoutStyle& get_style(plokk::NodeId node) const override { return doc.node(node).layout_style; }
    plokk::Cache& layout_cache(plokk::NodeId node) override { return doc.node(node).layout_cache; }
    const plokk::Layout& get_unrounded_layout(plokk::NodeId node) const override {
        return doc.node(node).unrounded_layout;
    }
    void store_unrounded_layout(plokk::NodeId node, const plokk::Layout& layout) override {
        doc.node(node).unrounded_layout = layout;
    }
    void set_final_layout(plokk::NodeId node, const plokk::Layout& layout) override {
        doc.node(node).final_layout = layout;
    }
    plokk::LayoutOutput compute_child_layout(plokk::NodeId node, const plokk::LayoutInput& input,
                                             plokk::BlockContext* block_context) override;
    float resolve_calc_value(plokk::CalcHandle calc, float basis) override;

    /// The dispatch behind the cache.
    plokk::LayoutOutput compute_child_layout_internal(plokk::NodeId node, const plokk::LayoutInput& input,
                                                      plokk::BlockContext* block_context);

    /// Moves a button's in-flow block children down so they sit in the middle of its content box.
    void centre_block_children(plokk::NodeId node, const plokk::LayoutInput& input, const plokk::LayoutOutput& out);

    /// A length-percentage against an optional basis (none for auto or a missing basis).
    std::optional<float> resolve(const plokk::Dimension& d, std::optional<float> basis);
    /// The same, 0 when it gives none.
    float resolve_or_zero(const plokk::Dimension& d, std::optional<float> basis) {
        return resolve(d, basis).value_or(0.0f);
    }
};

/// What a replaced element brings to its sizing (CSS px; the inherent size 0 x 0 when unknown).
struct ReplacedSizeInput {
    std::optional<float> attr_width;
    std::optional<float> attr_height;
    float inherent_width = 0;
    float inherent_height = 0;
};

/// The border-box size of a replaced element.
plokk::Size<float> compute_replaced_size(DocumentTree& tree, const plokk::LayoutInput& input,
                                         const ReplacedSizeInput& replaced, const plokk::LayoutStyle& style);

/// The grid description of a table; appends its cells (the table's layout children) to `cells`.
std::shared_ptr<TableContext> build_table_grid(BaseDocument& doc, NodeId table, std::vector<NodeId>& cells);
/// A table root laid out by the grid algorithm over its cells.
plokk::LayoutOutput compute_table_layout(DocumentTree& tree, NodeId table, const plokk::LayoutInput& input);

/// Whether an element centres its in-flow content vertically in a taller content box, as a
/// button does (not when it lays its children out as a flex or grid container).
bool centres_content(const Node& n);
/// How far centred content of `content_height` moves down in a content box of `box_height`:
/// half the room left, and none when the content is the taller.
float centring_offset(float box_height, float content_height);

/// The layout of an inline formatting root.
plokk::LayoutOutput compute_inline_layout(DocumentTree& tree, NodeId node, const plokk::LayoutInput& input);

}  // namespace quarn_dom::layout_detail

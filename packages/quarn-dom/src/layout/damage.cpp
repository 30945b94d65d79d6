// Damage: how a subtree's damage reaches its ancestors (the second of the phases written
// beside the damage bits in node.hpp), damage written during construction, and the
// invalidation of inline layouts.
#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/document.hpp>
#include <quarn_dom/resolve.hpp>

#include "layout/common.hpp"

#include <profiler/profiler.h>

#include <algorithm>
#include <utility>

namespace quarn_dom {

namespace {

constexpr const char* DAMAGE_FN =
    "quarn_dom::layout::damage::<impl quarn_dom::document::BaseDocument>::propagate_damage_flags";

bool holds_text_layout(const Node& n) {
    return n.node.element && n.node.element->inline_layout_data;
}

/// Whether damage is gathered from the DOM children (and ::before/::after) rather than from
/// the layout children.
bool walks_dom_children(const Node& n, bool has_layout_list) {
    using In = frelm::DisplayInside;
    switch (n.constructed_display.inside) {
    case In::None:
    case In::Contents:
    case In::Table:
    case In::TableRowGroup:
    case In::TableColumn:
    case In::TableColumnGroup:
    case In::TableHeaderGroup:
    case In::TableFooterGroup:
    case In::TableRow:
        return true;
    case In::Flow:
    case In::FlowRoot:
    case In::TableCell:
    case In::Ruby:      // laid out as inline flow
    case In::RubyText:  // laid out as block flow
        if (holds_text_layout(n)) return true;
        break;
    case In::Flex:
    case In::Grid:
        break;
    default:
        fatal("damage walk: a display type with no rule for its children");
    }
    return !has_layout_list;
}

/// Whether a node's boxes are made by its parent's box construction rather than by its own:
/// text, inline runs, display: contents, anonymous blocks and pseudo-elements, the inside of
/// tables (the table builds its grid from its rows and cells), and nodes without a style.
bool is_absorbed(const Node& n) {
    if (!n.is_element_like() || !n.computed_style()) return true;
    if (n.type() == NodeType::AnonymousBlock) return true;
    using In = frelm::DisplayInside;
    switch (n.computed_style()->display.inside) {
    case In::Table:
    case In::Flex:
    case In::Grid:
    case In::FlowRoot:
    case In::Flow:
        break;
    default:
        return true;  // none, contents, the table parts, ruby
    }
    return classify_inline_item(n) != InlineItemKind::Box;
}

bool is_table_part(const Node& n) {
    const frelm::ComputedValues* s = n.computed_style();
    if (!n.is_element() || !s) return false;
    using In = frelm::DisplayInside;
    switch (s->display.inside) {
    case In::TableRowGroup:
    case In::TableColumn:
    case In::TableColumnGroup:
    case In::TableHeaderGroup:
    case In::TableFooterGroup:
    case In::TableRow:
    case In::TableCell:
        return true;
    default:
        return false;
    }
}

bool has_anonymous_child(BaseDocument& doc, const Node& n) {
    const auto& kids = n.layout_children.peek();
    if (!kids) return false;
    return std::any_of(kids->begin(), kids->end(), [&](NodeId c) {
        const Node* child = doc.get(c);
        return child && child->type() == NodeType::AnonymousBlock;
    });
}

}  // namespace

std::uint16_t propagate_damage_flags(BaseDocument& doc, NodeId id) {
    PROFILER_SCOPE(DAMAGE_FN, "");
    Node& n = doc.node(id);
    if (!n.frelm_element_data) return 0;
    std::uint16_t d = n.frelm_element_data->damage;

    const bool inline_root = holds_text_layout(n);
    const bool has_layout_list = n.layout_children.peek().has_value();
    // The style flush sorts a list of layout children by `order` wherever it lays the node out
    // as a flex or grid container: flex and grid boxes, and the table parts outside a table
    // (laid out as flex rows). A table's cells are sorted so too; the table-part rule below
    // rebuilds its grid.
    const bool sorted_by_order =
        has_layout_list && n.constructed_display.inside != frelm::DisplayInside::Table &&
        (n.layout_style.display == plokk::Display::FLEX || n.layout_style.display == plokk::Display::GRID);
    const bool dom = walks_dom_children(n, has_layout_list);
    // A new style of the root itself (its font, say) is a new root style of the text layout.
    bool inline_content_changed = inline_root && (d & damage::GEOMETRY);
    // Anonymous blocks and pseudo-element boxes take their styles from this node's when they
    // are built: a new style builds them again.
    if (d && (n.before_pseudo || n.after_pseudo || has_anonymous_child(doc, n))) d |= damage::REBUILD_CHILDREN;
    // Both lists are out of the node while its subtree is walked.
    std::vector<NodeId> children = std::exchange(n.children, {});
    std::optional<std::vector<NodeId>> layout_children;
    {
        auto cell = n.layout_children.borrow_mut();
        layout_children = std::exchange(*cell, std::nullopt);
    }
    // Only children on a path to damage are walked. An anonymous block built before the last
    // DOM change may still list a node that was removed and dropped since; its parent carries
    // the damage that rebuilds the block, so the dropped node is skipped.
    auto walk = [&](NodeId c) {
        const Node* child = doc.get(c);
        if (!child || !child->needs_layout_visit()) return;
        // The table builds its grid from the styles of its rows and cells.
        const bool table_part_restyled =
            is_table_part(*child) && child->frelm_element_data && (child->frelm_element_data->damage & damage::GEOMETRY);
        // Flex and grid items are sorted by `order` from the order they were built in: a new
        // style of an item (a new `order`, say) sorts the list built afresh.
        const bool item_restyled =
            sorted_by_order && child->is_element() && child->frelm_element_data && child->frelm_element_data->damage;
        // A list item's marker is made when its parent builds its boxes, from the item's style:
        // a new style that lays the item out anew (a new list-style or font, say) makes it again.
        const bool marker_restyled = child->frelm_element_data && (child->frelm_element_data->damage & damage::GEOMETRY) &&
                                     (layout_detail::is_list_item(*child) ||
                                      (child->is_element_like() && child->node.element->list_item_data));
        std::uint16_t r = propagate_damage_flags(doc, c);
        if (table_part_restyled) r |= damage::REBUILD_CHILDREN;
        if (item_restyled || marker_restyled) d |= damage::REBUILD_CHILDREN;
        const Node& after = doc.node(c);
        const bool absorbed = is_absorbed(after);
        // Text, spans and the like are part of this node's boxes (its anonymous blocks, its
        // table grid, its text layout): a rebuild there rebuilds this node. A box of its own
        // rebuilds itself, and only its geometry concerns this node.
        d |= absorbed ? r : std::uint16_t(r & ~layout_detail::CONSTRUCTION_BITS);
        // A styled run of this node's text laid out anew (a new font size, say) is shaped
        // anew too.
        if (inline_root && absorbed && (r & damage::GEOMETRY)) inline_content_changed = true;
    };
    if (dom) {
        for (NodeId c : children) walk(c);
        if (n.before_pseudo) walk(*n.before_pseudo);
        if (n.after_pseudo) walk(*n.after_pseudo);
    } else {
        for (NodeId c : *layout_children) walk(c);
        // display: contents children are no boxes, their children are this node's.
        for (NodeId c : children) {
            const Node* child = doc.get(c);
            if (child && child->computed_style() && child->computed_style()->display.is_contents()) walk(c);
        }
    }
    n.children = std::move(children);
    *n.layout_children.borrow_mut() = std::move(layout_children);

    if (inline_content_changed) d |= damage::REBUILD_CHILDREN;
    // New layout children need a new layout too.
    if (d & (damage::REBUILD_BOX | damage::REBUILD_CHILDREN)) d |= damage::RELAYOUT;
    std::uint16_t stored = d;
    // GEOMETRY's promise, kept here: what this node's layouts measured goes (its ancestors'
    // go with theirs, the bit being handed up), and the stored damage no longer asks for it.
    if (d & (damage::GEOMETRY | damage::REBUILD_BOX)) {
        layout_detail::empty_measurements(n);
        stored = std::uint16_t(d & ~damage::GEOMETRY);
        // A text control shapes its text in its own editors from its style, and construction
        // refreshes them: a style change that needs a new layout rebuilds the control's box.
        if (n.is_element_like() && n.node.element->special_data.text_input()) stored |= damage::REBUILD_BOX;
    }
    n.frelm_element_data->damage = stored;
    return d;
}

namespace layout_detail {

void damage_during_construction(BaseDocument& doc, NodeId id, std::uint16_t bits, NodeId rebuilding) {
    doc.node(id).add_damage(std::uint16_t(bits | damage::RELAYOUT));
    for (Node* n = doc.get(id); n;) {
        empty_measurements(*n);
        if (n->id == rebuilding || !n->parent || *n->parent == rebuilding) break;
        n = doc.get(*n->parent);
    }
}

}  // namespace layout_detail

void BaseDocument::invalidate_inline_layouts() {
    const float scale = viewport.scale * viewport.zoom;
    relayout_all = true;
    FontGuard fonts = font_context.lock();
    nodes->for_each([&](Node& n) {
        if (!n.in_document() || !n.node.element) return;
        ElementData& e = *n.node.element;
        if (e.inline_layout_data) {
            if (!n.is_inline_root()) return;
            layout_detail::empty_measurements(n);
            n.add_damage(damage::RELAYOUT);
            deferred_tasks.push_back(n.id);
            return;
        }
        // Text inputs shape their text in their own editors: new scale, new layout.
        TextInputData* input = e.special_data.text_input();
        if (!input) return;
        input->editor.set_scale(scale);
        input->editor.mark_relayout();
        if (input->editor.needs_relayout()) input->editor.refresh_layout(*fonts, layout_context);
        if (input->placeholder) {
            input->placeholder->set_scale(scale);
            input->placeholder->mark_relayout();
            input->placeholder->refresh_layout(*fonts, layout_context);
        }
        if (input->date_time) refresh_date_popup_editors(*input->date_time, input->editor, *fonts, layout_context);
        n.add_damage(damage::GEOMETRY);
    });
}

}  // namespace quarn_dom

// Damage: how a subtree's damage reaches its ancestors, and the invalidation of inline layouts.
#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/document.hpp>
#include <quarn_dom/resolve.hpp>

#include <profiler/profiler.h>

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

}  // namespace

std::uint16_t propagate_damage_flags(BaseDocument& doc, NodeId id) {
    PROFILER_SCOPE(DAMAGE_FN, "");
    Node& n = doc.node(id);
    if (!n.frelm_element_data) return 0;
    std::uint16_t d = n.frelm_element_data->damage;

    const bool dom = walks_dom_children(n, n.layout_children.peek().has_value());
    // Both lists are out of the node while its subtree is walked.
    std::vector<NodeId> children = std::exchange(n.children, {});
    std::optional<std::vector<NodeId>> layout_children;
    {
        auto cell = n.layout_children.borrow_mut();
        layout_children = std::exchange(*cell, std::nullopt);
    }
    // An anonymous block built before the last DOM change may still list a node that was
    // removed and dropped since; its parent carries the damage that rebuilds the block, so
    // the dropped node is skipped.
    auto walk = [&](NodeId c) {
        if (doc.get(c)) d |= propagate_damage_flags(doc, c);
    };
    if (dom) {
        for (NodeId c : children) walk(c);
        if (n.before_pseudo) d |= propagate_damage_flags(doc, *n.before_pseudo);
        if (n.after_pseudo) d |= propagate_damage_flags(doc, *n.after_pseudo);
    } else {
        for (NodeId c : *layout_children) walk(c);
    }
    n.children = std::move(children);
    *n.layout_children.borrow_mut() = std::move(layout_children);

    if (d & damage::REBUILD_BOX) d |= damage::RELAYOUT;
    std::uint16_t stored = d;
    if (d & (0x08 | damage::REBUILD_BOX)) {
        if (!n.layout_cache.is_empty()) n.layout_cache.clear();
        if (holds_text_layout(n)) n.node.element->inline_layout_data->content_widths.reset();
        stored = std::uint16_t(d & ~0x08);
        // A text control shapes its text in its own editors from its style, and construction
        // refreshes them: a style change that needs a new layout rebuilds the control's box.
        if (n.is_element_like() && n.node.element->special_data.text_input()) stored |= damage::REBUILD_BOX;
    }
    n.frelm_element_data->damage = stored;
    return d;
}

void BaseDocument::invalidate_inline_layouts() {
    const float scale = viewport.scale * viewport.zoom;
    FontGuard fonts = font_context.lock();
    nodes->for_each([&](Node& n) {
        if (!n.in_document() || !n.node.element) return;
        ElementData& e = *n.node.element;
        if (e.inline_layout_data) {
            if (!n.is_inline_root()) return;
            e.inline_layout_data->content_widths.reset();
            n.layout_cache.clear();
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
        n.add_damage(0x08);
    });
}

}  // namespace quarn_dom

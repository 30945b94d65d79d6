// Helpers shared by box construction, the inline walk and the layout bridge.
#pragma once

#include <quarn_dom/document.hpp>
#include <quarn_dom/layout.hpp>

namespace quarn_dom::layout_detail {

inline constexpr std::uint16_t CONSTRUCTION_BITS =
    damage::REBUILD_BOX | damage::REBUILD_CHILDREN | damage::REBUILD_DESCENDANTS;

/// A node's display; nodes without a style count as inline flow. Ruby containers are laid
/// out as inline flow and ruby text as block flow.
inline frelm::Display display_of(const Node& n) {
    const frelm::ComputedValues* cs = n.computed_style();
    if (!cs) return frelm::Display{frelm::DisplayOutside::Inline, frelm::DisplayInside::Flow, false};
    frelm::Display d = cs->display;
    if (d.inside == frelm::DisplayInside::Ruby) d.inside = frelm::DisplayInside::Flow;
    if (d.inside == frelm::DisplayInside::RubyText) {
        d.outside = frelm::DisplayOutside::Block;
        d.inside = frelm::DisplayInside::Flow;
    }
    return d;
}

inline bool is_out_of_flow(const Node& n) {
    const frelm::ComputedValues* cs = n.computed_style();
    if (!cs) return false;
    return cs->position == frelm::Position::Absolute || cs->position == frelm::Position::Fixed ||
           cs->float_ != frelm::Float::None;
}

inline void clear_construction_bits(Node& n) {
    if (n.frelm_element_data) n.frelm_element_data->damage &= std::uint16_t(~CONSTRUCTION_BITS);
}

/// Empties what a node's layouts measured: its layout cache and its text layout's content widths.
inline void empty_measurements(Node& n) {
    if (!n.layout_cache.is_empty()) n.layout_cache.clear();
    if (n.node.element && n.node.element->inline_layout_data) n.node.element->inline_layout_data->content_widths.reset();
}

/// Damage that box construction writes, propagation being past (the third phase of damage,
/// see node.hpp): `bits` and RELAYOUT are added as a writer of the first phase adds them (the
/// path marked), and GEOMETRY's promise is kept at once: the node's measurements are emptied,
/// and its ancestors' up to `rebuilding` (the node whose construction finds it stale, whose
/// own and whose ancestors' measurements propagation emptied for its rebuild).
void damage_during_construction(BaseDocument& doc, NodeId node, std::uint16_t bits, NodeId rebuilding);

inline bool is_hidden_input(const Node& n) {
    static const frelm::Atom input("input"), type("type");
    if (!n.is_named(input)) return false;
    const std::string* t = n.element_data()->attr(type);
    return t && *t == "hidden";
}

/// Whether the marker walk of `resolve_list_item_markers` gives the node a marker (and a number).
bool is_list_item(const Node& n);
/// Appends the alphabetic numeral of a zero-based ordinal ("a" .. "z", "aa", ...).
void alpha_marker(std::uint64_t ordinal, std::string& out);
/// The marker of a node for an ordinal; none when the node is not a list item.
std::unique_ptr<ListItemLayout> list_marker_text(BaseDocument& doc, NodeId node, std::uint64_t ordinal);
/// How many list items the walk of `resolve_list_item_markers` numbers below the parent.
std::uint64_t count_list_items(BaseDocument& doc, NodeId parent);
/// Numbers the list items among the parent's children (and inside them) from `counter`.
void resolve_list_item_markers(BaseDocument& doc, std::uint64_t& counter, bool reversed, NodeId parent);

/// Form-control state: created once from the attributes (text fields refreshed each time).
void build_text_input_layout(BaseDocument& doc, NodeId node, bool multiline);
void build_checkbox_input(BaseDocument& doc, NodeId node);
void build_range_input(BaseDocument& doc, NodeId node);

/// Inline svg: the element's markup parsed into its image (left as it was when parsing fails).
void build_inline_svg(BaseDocument& doc, NodeId node);
/// The ("var(--name)", value) pairs of the custom property declarations found in CSS text.
std::vector<std::pair<std::string, std::string>> collect_custom_properties(std::string_view css);
/// Inline svg markup made ready for the SVG parser: the namespace added when missing, and the
/// CSS (custom properties substituted) injected as a style block after the first tag.
std::string prepare_inline_svg_markup(std::string markup, std::string css);

}  // namespace quarn_dom::layout_detail

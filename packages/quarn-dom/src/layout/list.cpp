// List-item markers: which children are list items, their numbers and marker texts, and the
// laid-out text of markers that stand outside the item.
#include "layout/common.hpp"

#include <encoding/utf8.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace quarn_dom {

using namespace layout_detail;

namespace layout_detail {

void alpha_marker(std::uint64_t n, std::string& out) {
    std::string letters;
    while (true) {
        letters.push_back(char('a' + n % 26));
        if (n < 26) break;
        n = n / 26 - 1;
    }
    out.append(letters.rbegin(), letters.rend());
}

bool is_list_item(const Node& n) {
    const frelm::ComputedValues* cs = n.computed_style();
    static const frelm::Atom ul("ul"), ol("ol");
    if (!cs || !cs->display.list_item || n.is_named(ul) || n.is_named(ol)) return false;
    return cs->list_style_type_is_string || cs->list_style_type.view() != "none";
}

std::unique_ptr<ListItemLayout> list_marker_text(BaseDocument& doc, NodeId id, std::uint64_t ordinal) {
    const Node& n = doc.node(id);
    if (!is_list_item(n)) return nullptr;
    const frelm::ComputedValues* cs = n.computed_style();
    const std::string_view type = cs->list_style_type.view();
    ListMarker marker;
    bool bullet = false;
    if (cs->list_style_type_is_string) {
        marker.value = std::string(type);
    } else if (type == "decimal") {
        // A reversed list counts below zero: the wrapped counter reads as a signed number.
        marker.value = std::to_string(std::int64_t(ordinal + 1)) + ". ";
    } else if (type == "lower-alpha" || type == "upper-alpha") {
        std::string s;
        alpha_marker(ordinal, s);
        if (type == "upper-alpha")
            std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(std::toupper(c)); });
        marker.value = s + ". ";
    } else {
        bullet = true;
        char32_t c = U'\u25A1';
        if (type == "disc") c = U'\u2022';
        else if (type == "circle") c = U'\u25E6';
        else if (type == "square") c = U'\u25AA';
        else if (type == "disclosure-open") c = U'\u25BE';
        else if (type == "disclosure-closed") c = U'\u25B8';
        else bullet = false;
        marker.value = c;
    }
    auto item = std::make_unique<ListItemLayout>();
    item->marker = std::move(marker);
    if (cs->list_style_position == frelm::ListStylePosition::Inside) return item;

    text::TextStyle style = text_style_from_computed(id, *cs);
    if (bullet) style.font_families = {std::string("Bullet"), text::GenericFamily::Monospace, text::GenericFamily::SansSerif};
    const std::string text = marker_string(item->marker);
    FontGuard fonts = doc.font_context.lock();
    text::Layout layout = text::build_layout(doc.layout_context, *fonts, text, style, doc.viewport.pixel_ratio());
    layout.break_all_lines(std::nullopt);
    layout.align(std::nullopt, text::Alignment::Start);
    item->outside = std::move(layout);
    return item;
}

}  // namespace layout_detail

std::string marker_string(const ListMarker& marker) {
    if (const std::string* s = std::get_if<std::string>(&marker.value)) return *s;
    char32_t v = std::get<char32_t>(marker.value);
    std::string s;
    encoding::append_utf8(s, std::uint32_t(v));
    return s;
}

namespace layout_detail {

std::uint64_t count_list_items(BaseDocument& doc, NodeId parent) {
    std::uint64_t count = 0;
    for (NodeId c : doc.node(parent).children) {
        if (is_list_item(doc.node(c))) count += 1 + count_list_items(doc, c);
    }
    return count;
}

namespace {

/// The text an item's marker puts at the start of the item's own text: none for an outside
/// marker (laid out apart) and for no marker.
std::optional<std::string> inside_marker_text(const ListItemLayout* item) {
    if (!item || item->outside) return std::nullopt;
    std::string text = marker_string(item->marker);
    if (std::holds_alternative<char32_t>(item->marker.value)) text += ' ';
    return text;
}

/// Gives a list item a marker (or none), and rebuilds the item when the text its marker puts
/// into its own text changes: that text is built with the item's boxes, and the item keeps
/// its boxes unless it is damaged itself.
void set_marker(BaseDocument& doc, NodeId id, std::unique_ptr<ListItemLayout> item, NodeId numbered_by) {
    Node& n = doc.node(id);
    if (!n.is_element_like()) return;
    std::unique_ptr<ListItemLayout>& slot = n.element_data()->list_item_data;
    const bool text_changes = inside_marker_text(slot.get()) != inside_marker_text(item.get());
    slot = std::move(item);
    if (text_changes) damage_during_construction(doc, id, damage::REBUILD_CHILDREN, numbered_by);
}

void number_items(BaseDocument& doc, std::uint64_t& counter, bool reversed, NodeId parent, NodeId numbered_by) {
    std::vector<NodeId> children = doc.node(parent).children;
    if (reversed) std::reverse(children.begin(), children.end());
    for (NodeId c : children) {
        std::unique_ptr<ListItemLayout> item = list_marker_text(doc, c, counter);
        const bool is_item = item != nullptr;
        set_marker(doc, c, std::move(item), numbered_by);
        if (!is_item) continue;
        ++counter;
        number_items(doc, counter, reversed, c, numbered_by);
    }
}

}  // namespace

void resolve_list_item_markers(BaseDocument& doc, std::uint64_t& counter, bool reversed, NodeId parent) {
    number_items(doc, counter, reversed, parent, parent);
}

}  // namespace layout_detail

}  // namespace quarn_dom

// List-item markers: which children are list items, their numbers and marker texts, and the
// laid-out text of markers that stand outside the item.
#include "layout/common.hpp"

#include <encoding/utf8.hpp>

#include <algorithm>
#include <cctype>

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

namespace {

/// Whether the walk gives the node a marker (and a number).
bool is_list_item(const Node& n) {
    const frelm::ComputedValues* cs = n.computed_style();
    static const frelm::Atom ul("ul"), ol("ol");
    if (!cs || !cs->display.list_item || n.is_named(ul) || n.is_named(ol)) return false;
    return cs->list_style_type_is_string || cs->list_style_type.view() != "none";
}

}  // namespace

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

void resolve_list_item_markers(BaseDocument& doc, std::uint64_t& counter, bool reversed, NodeId parent) {
    std::vector<NodeId> children = doc.node(parent).children;
    if (reversed) std::reverse(children.begin(), children.end());
    for (NodeId c : children) {
        std::unique_ptr<ListItemLayout> item = list_marker_text(doc, c, counter);
        Node& child = doc.node(c);
        if (!item) {
            if (child.is_element_like()) child.element_data()->list_item_data.reset();
            continue;
        }
        child.element_data()->list_item_data = std::move(item);
        ++counter;
        resolve_list_item_markers(doc, counter, reversed, c);
    }
}

}  // namespace layout_detail

}  // namespace quarn_dom

// Inline svg elements: the element's subtree is written back out as SVG markup, given the
// document's own stylesheets (custom properties substituted, since the SVG parser does not
// know them) and parsed into the element's image. The element gets no layout children.
#include "layout/common.hpp"

#include <quarn_dom/debug.hpp>
#include <quarn_dom/net.hpp>
#include <quarn_dom/traversal.hpp>

#include <svg_tree/resource.h>

#include <utility>

namespace quarn_dom::layout_detail {

namespace {

constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";

void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
    if (pattern.empty()) return;
    for (std::size_t p = text.find(pattern); p != std::string::npos; p = text.find(pattern, p + value.size()))
        text.replace(p, pattern.size(), value);
}

/// The length of the Unicode white-space character starting at `s[i]`, 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = byte(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xa0)) return 2;
    if (c == 0xe1 && byte(i + 1) == 0x9a && byte(i + 2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && byte(i + 1) == 0x80) {
        const unsigned d = byte(i + 2);
        if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000..200A, 2028, 2029, 202F
    }
    if (c == 0xe2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = space_at(s, 0);
        if (!n) break;
        s.remove_prefix(n);
    }
    // From the end: find the last character that is not white space.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = space_at(s, i);
        if (n) {
            i += n;
        } else {
            ++i;
            keep = i;
        }
    }
    return s.substr(0, keep);
}

/// The element's font families, generic ones spelled out as the collection lists them.
std::vector<std::string> svg_font_families(const BaseDocument& doc, const Node& n) {
    std::vector<std::string> out;
    const frelm::ComputedValues* cs = n.computed_style();
    if (!cs) return out;
    FontGuard fonts = doc.font_context.lock();
    for (const frelm::FontFamily& f : cs->font_family) {
        if (f.generic == frelm::GenericFamily::None) {
            out.emplace_back(f.name.str());
            continue;
        }
        // Both enums list the generic families in the same order after "none".
        const auto generic = text::GenericFamily(std::uint8_t(f.generic) - 1);
        for (text::FamilyId id : fonts->collection.generic_families(generic))
            if (const text::FamilyInfo* info = fonts->collection.family(id)) out.push_back(info->name);
    }
    return out;
}

void clear_subtree_construction_damage(BaseDocument& doc, NodeId id) {
    std::vector<NodeId> stack(doc.node(id).children);
    while (!stack.empty()) {
        Node& n = doc.node(stack.back());
        stack.pop_back();
        clear_construction_bits(n);
        stack.insert(stack.end(), n.children.begin(), n.children.end());
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> collect_custom_properties(std::string_view css) {
    std::vector<std::pair<std::string, std::string>> table;
    std::size_t start = 0;
    while (start <= css.size()) {
        std::size_t end = css.find(';', start);
        if (end == std::string_view::npos) end = css.size();
        const std::string_view piece = css.substr(start, end - start);
        start = end + 1;
        const std::size_t dashes = piece.find("--");
        if (dashes == std::string_view::npos) continue;
        const std::string_view declaration = piece.substr(dashes);
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim_unicode_space(declaration.substr(0, colon));
        const std::string_view value = trim_unicode_space(declaration.substr(colon + 1));
        if (value.empty() || value.find_first_of("{}") != std::string_view::npos) continue;
        table.emplace_back("var(" + std::string(name) + ")", std::string(value));
    }
    return table;
}

std::string prepare_inline_svg_markup(std::string markup, std::string css) {
    if (markup.find("xmlns") == std::string::npos)
        replace_all(markup, "<svg", "<svg xmlns=\"" + std::string(SVG_NAMESPACE) + "\"");
    if (css.empty()) return markup;
    for (const auto& [pattern, value] : collect_custom_properties(css)) replace_all(css, pattern, value);
    replace_all(css, "]]>", "]]]]><![CDATA[>");
    const std::size_t close = markup.find('>');
    if (close == std::string::npos) return markup;
    std::string style = "<style><![CDATA[" + css + "]]></style>";
    if (close > 0 && markup[close - 1] == '/') {
        // A childless element is written self-closed: the style block goes inside it, so
        // it becomes an open and close pair (after "/>" it would be a second root).
        std::size_t name_end = 1;
        while (name_end < markup.size() && markup[name_end] != ' ' && markup[name_end] != '/' && markup[name_end] != '>')
            ++name_end;
        const std::string name = markup.substr(1, name_end - 1);
        std::size_t cut = close - 1;
        while (cut > 0 && markup[cut - 1] == ' ') --cut;
        markup.replace(cut, close + 1 - cut, ">" + style + "</" + name + ">");
        return markup;
    }
    markup.insert(close + 1, style);
    return markup;
}

void build_inline_svg(BaseDocument& doc, NodeId id) {
    std::string markup;
    serialize_node_markup(doc.node(id), markup);

    clear_construction_bits(doc.node(id));
    clear_subtree_construction_damage(doc, id);

    std::string css;
    for (const std::string& text : collect_stylesheet_sources(doc)) {
        if (!css.empty()) css += '\n';
        css += text;
    }
    markup = prepare_inline_svg_markup(std::move(markup), std::move(css));

    const std::vector<std::string> families = svg_font_families(doc, doc.node(id));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(markup.data());
    svg_tree::ParseResult parsed = svg_tree::parse_svg({bytes, markup.size()}, doc.font_context, families);
    if (!parsed.ok()) return;
    auto image = std::make_shared<SvgImageData>();
    image->tree = parsed.tree();
    doc.node(id).element_data()->special_data = ImageSlot{ImageData{std::shared_ptr<const SvgImageData>(std::move(image))}};
}

}  // namespace quarn_dom::layout_detail

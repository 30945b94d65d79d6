/*
 * Builds small styled documents for layout tests and writes their box lists as short strings.
 * Nodes from `el` and `txt` start detached and join the tree through `add` or as children passed
 * to `el`. `construct` or `layout` then styles the document and builds the boxes, which `kids` and
 * `describe` read. Those two show the last build, so a changed document needs another one first.
 */
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom_testing/support.hpp>

namespace quarn_dom::testing {

LayoutDoc::LayoutDoc(const std::string& css, float scale) {
    DocumentOptions o;
    o.font_context = test_fonts();
    // The size grows with the scale: a scale of 2 gives 1600 by 1200.
    o.viewport = ViewportInfo{std::uint32_t(800 * scale), std::uint32_t(600 * scale), scale, 1.0f, 0};
    doc = BaseDocument::make(std::move(o));
    doc->add_user_agent_stylesheet(std::string(OUTFIT_RULES) + css);
    DocumentMutator m(*doc);
    std::tie(html, body) = add_skeleton(m);
}

NodeId LayoutDoc::el(std::string_view name, std::string_view cls, std::vector<NodeId> children) {
    DocumentMutator m(*doc);
    std::vector<Attribute> attrs;
    // An empty class string leaves the attribute out altogether.
    if (!cls.empty()) attrs.push_back(attr("class", std::string(cls)));
    NodeId id = m.create_element(q(name), std::move(attrs));
    if (!children.empty()) m.append_children(id, std::span<const NodeId>(children));
    return id;
}

NodeId LayoutDoc::txt(std::string_view text) {
    DocumentMutator m(*doc);
    return m.create_text_node(text);
}

void LayoutDoc::add(std::vector<NodeId> children) {
    DocumentMutator m(*doc);
    m.append_children(body, std::span<const NodeId>(children));
}

void LayoutDoc::construct() {
    style_all(*doc);
    doc->nodes->for_each([](Node& n) {
        // Runs after styling, and the OR keeps damage bits already set. Elements without style
        // data are skipped.
        if (n.is_element() && n.frelm_element_data) n.frelm_element_data->damage |= damage::ALL;
    });
    construct_boxes(*doc);
}

void LayoutDoc::layout() {
    style_all(*doc);
    doc->nodes->for_each([](Node& n) {
        if (n.is_element() && n.frelm_element_data) n.frelm_element_data->damage |= damage::ALL;
    });
    construct_and_layout(*doc);
}

std::vector<NodeId> LayoutDoc::kids(NodeId id) {
    const auto& l = doc->node(id).layout_children.peek();
    // A node with no list and one with an empty list both give an empty vector.
    return l ? *l : std::vector<NodeId>{};
}

std::string LayoutDoc::describe(NodeId id) {
    const auto name_of = [&](NodeId c) -> std::string {
        const Node& n = doc->node(c);
        if (n.is_text()) return "'" + n.node.text->content + "'";
        if (n.type() == NodeType::Comment) return "comment";
        if (n.is_element()) return n.element_data()->name.local.str();
        // Generated nodes have no element name, so the parent's pseudo-element fields decide; a
        // node in neither is anonymous.
        if (n.parent) {
            const Node& owner = doc->node(*n.parent);
            if (owner.before_pseudo == c) return "::before";
            if (owner.after_pseudo == c) return "::after";
        }
        return "anon";
    };
    std::string out;
    for (NodeId c : kids(id)) {
        if (!out.empty()) out += " ";
        std::string s = name_of(c);
        if (s == "anon") {
            s += "(";
            bool first = true;
            // Opens one level only: a wrapped span shows as "span", without its content.
            for (NodeId w : doc->node(c).children) {
                if (!first) s += ",";
                first = false;
                s += name_of(w);
            }
            s += ")";
        }
        out += s;
    }
    return out;
}

}  // namespace quarn_dom::testing

/*
 * Builds small documents for tests and fills in by hand what styling, box construction and layout
 * would leave on the nodes. A TestDoc shares its RecordingShell with the document, so shell calls
 * can be read back, and add_skeleton gives it an html and a body. The child lists are copied as
 * they stand when mirror_layout_tree runs, so it has to come after the DOM changes it should
 * reflect.
 */
#include "test_doc.hpp"

#include <quarn_dom/traversal.hpp>

namespace quarn_dom::testing {

void RecordingShell::set_ime_cursor_area(float x, float y, float w, float h) {
    calls.push_back("ime area " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " + std::to_string(int(w)) +
                    " " + std::to_string(int(h)));
}

// Matches at the start of a line only: "ime" counts "ime on" and "ime area 1 2 3 4" alike.
std::size_t RecordingShell::count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

TestDoc::TestDoc(bool ua_sheet) : shell(std::make_shared<RecordingShell>()) {
    DocumentOptions o;
    o.shell_hooks = shell;
    // An empty list replaces the user-agent rules; leaving the option unset keeps the default.
    if (!ua_sheet) o.user_agent_stylesheets = std::vector<std::string>{};
    o.viewport = ViewportInfo{800, 600, 1.0f, 1.0f, 0};
    doc = BaseDocument::make(std::move(o));
}

std::pair<NodeId, NodeId> add_skeleton(DocumentMutator& m) {
    NodeId html = m.create_element(q("html"), {});
    NodeId body = m.create_element(q("body"), {});
    m.append_children(html, {body});
    m.append_children(0, {html});
    return {html, body};
}

void style_all(BaseDocument& doc) {
    frelm::ReadGuard guard(doc.guard);
    doc.stylist->flush(guard);
    // Each entry carries the style of the nearest styled ancestor, null at the document node.
    // Nodes that are not elements hand it on unchanged.
    std::vector<std::pair<NodeId, const frelm::ComputedValues*>> stack{{0, nullptr}};
    while (!stack.empty()) {
        auto [id, parent_style] = stack.back();
        stack.pop_back();
        Node& n = doc.node(id);
        const frelm::ComputedValues* style = parent_style;
        if (n.is_element_like()) {
            if (!n.frelm_element_data) n.frelm_element_data.emplace();
            n.frelm_element_data->styles = doc.stylist->resolve_style(n.as_frelm(), parent_style, guard);
            style = n.frelm_element_data->styles.primary.get();
            n.constructed_display = style->display;
        }
        // Pushed in reverse so that the first child is popped first, which gives document order
        // with parents styled before their children.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({*it, style});
    }
}

void set_box(BaseDocument& doc, NodeId node, float x, float y, float w, float h) {
    Node& n = doc.node(node);
    n.final_layout.location = {x, y};
    n.final_layout.size = {w, h};
    n.final_layout.content_size = {w, h};
    n.unrounded_layout = n.final_layout;
}

void mirror_layout_tree(BaseDocument& doc) {
    TreeTraverser t(doc, 0);
    while (auto id = t.next()) {
        Node& n = doc.node(*id);
        *n.layout_children.borrow_mut() = n.children;
        *n.paint_children.borrow_mut() = n.children;
        for (NodeId c : n.children) doc.node(c).layout_parent = *id;
    }
}

}  // namespace quarn_dom::testing

/*
 * Builds template trees from small factory functions and numbers their dynamic slots. Constructing
 * a Template walks the finished tree once and records, for each dynamic node and attribute, the
 * child indices that lead to it from the root list. A slot's index is its position in those path
 * lists, and a render supplies its values in the same order.
 */
#include "ordane/template.hpp"

#include "ordane/fatal.hpp"

namespace ordane {

TemplateNode element(std::string tag, std::vector<TemplateAttribute> attrs, std::vector<TemplateNode> children) {
    TemplateNode node;
    node.kind = TemplateNode::Kind::Element;
    node.tag = std::move(tag);
    node.attrs = std::move(attrs);
    node.children = std::move(children);
    return node;
}

TemplateNode element_ns(std::string tag, std::string ns, std::vector<TemplateAttribute> attrs,
                        std::vector<TemplateNode> children) {
    TemplateNode node = element(std::move(tag), std::move(attrs), std::move(children));
    node.ns = std::move(ns);
    return node;
}

TemplateNode text(std::string value) {
    TemplateNode node;
    node.kind = TemplateNode::Kind::Text;
    node.text = std::move(value);
    return node;
}

TemplateNode dynamic() {
    TemplateNode node;
    node.kind = TemplateNode::Kind::Dynamic;
    return node;
}

TemplateAttribute attr(std::string name, std::string value) {
    TemplateAttribute a;
    a.name = std::move(name);
    a.value = std::move(value);
    return a;
}

TemplateAttribute attr_ns(std::string name, std::string ns, std::string value) {
    TemplateAttribute a = attr(std::move(name), std::move(value));
    a.ns = std::move(ns);
    return a;
}

TemplateAttribute dynamic_attr(std::string name, std::optional<std::string> ns) {
    TemplateAttribute a;
    a.kind = TemplateAttribute::Kind::Dynamic;
    a.name = std::move(name);
    a.ns = std::move(ns);
    return a;
}

namespace {

// Numbers dynamic slots in document order (an element's attributes before its children).
struct Indexer {
    std::vector<Path>& node_paths;
    std::vector<Path>& attr_paths;
    std::vector<const TemplateAttribute*>& attr_decls;
    Path path;

    void visit(TemplateNode& node) {
        switch (node.kind) {
        case TemplateNode::Kind::Text:
            return;
        case TemplateNode::Kind::Dynamic:
            node.index = node_paths.size();
            node_paths.push_back(path);
            return;
        case TemplateNode::Kind::Element:
            break;
        }
        for (TemplateAttribute& a : node.attrs) {
            if (a.kind != TemplateAttribute::Kind::Dynamic) continue;
            a.index = attr_paths.size();
            attr_paths.push_back(path);
            // Points into the tree's own storage, so the attribute lists must not grow or move
            // once they are numbered.
            attr_decls.push_back(&a);
        }
        visit_list(node.children);
    }

    void visit_list(std::vector<TemplateNode>& nodes) {
        // A path step is one byte, so indices 0 to 255 fit; a 257th child would wrap round to 0.
        if (nodes.size() > 256) fatal("a template node has more than 256 children");
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // For a root div that holds a span with a slot inside, followed by a second slot, the
            // recorded paths are [0,0,0] and [0,1].
            path.push_back(static_cast<std::uint8_t>(i));
            visit(nodes[i]);
            path.pop_back();
        }
    }
};

}  // namespace

Template::Template(std::vector<TemplateNode> roots) : roots_(std::move(roots)) {
    if (roots_.empty()) fatal("a template needs at least one root");
    // Runs on the member after the move, because the walk keeps pointers to attributes inside
    // roots_.
    Indexer{node_paths_, attr_paths_, attr_decls_, {}}.visit_list(roots_);
}

// Identity by address and length, not by content: two live templates with equal markup have
// different keys, and a key means something only while its template stays alive.
TemplateKey Template::key() const {
    return TemplateKey{roots_.data(), roots_.size(), node_paths_.data(), node_paths_.size(),
                       attr_paths_.data(), attr_paths_.size()};
}

std::size_t TemplateKeyHash::operator()(const TemplateKey& key) const noexcept {
    std::size_t h = std::hash<const void*>{}(key.roots);
    // Each step depends on the hash so far, so the order of the fields counts.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(key.roots_len);
    mix(std::hash<const void*>{}(key.node_paths));
    mix(key.node_paths_len);
    mix(std::hash<const void*>{}(key.attr_paths));
    mix(key.attr_paths_len);
    return h;
}

}  // namespace ordane

// Documents for box-tree and layout tests: the Outfit fonts only (no system fonts), the
// user-agent sheet plus the test's own rules, styled by the real style engine.
#pragma once

#include "test_doc.hpp"

#include <quarn_dom/layout.hpp>

#include <string>
#include <vector>

namespace quarn_dom::testing {

struct LayoutDoc {
    std::unique_ptr<BaseDocument> doc;
    NodeId html = 0, body = 0;

    /// A 800 x 600 document whose html element uses Outfit 16px / 20px, margins off, plus `css`.
    explicit LayoutDoc(const std::string& css = "", float scale = 1.0f);
    BaseDocument& operator*() { return *doc; }
    BaseDocument* operator->() { return doc.get(); }
    Node& node(NodeId id) { return doc->node(id); }

    /// An element with a class attribute (empty: none) and children.
    NodeId el(std::string_view name, std::string_view cls = "", std::vector<NodeId> children = {});
    NodeId txt(std::string_view text);
    /// Appends to body.
    void add(std::vector<NodeId> children);

    /// Restyles every element (all construction damage raised) and builds the boxes.
    void construct();
    /// Restyles, builds and lays out.
    void layout();

    /// The layout children of a node (empty when none).
    std::vector<NodeId> kids(NodeId id);
    /// A short description of a layout-children list: element names, "anon(...)" for anonymous
    /// blocks with the texts or names they wrap, "::before" for pseudo-element nodes.
    std::string describe(NodeId id);
};

}  // namespace quarn_dom::testing

// Walks over the document and layout trees, node scrolling.
#pragma once

#include <quarn_dom/document.hpp>

#include <functional>
#include <vector>

namespace quarn_dom {

/// The node, then each element ancestor, nearest first.
std::vector<NodeId> element_ancestor_path(const BaseDocument& doc, NodeId node);
/// The node's layout ancestors from the top down to the node itself.
std::vector<NodeId> layout_ancestor_chain(const BaseDocument& doc, NodeId node);
/// The DOM ancestors from the root down to the node itself.
std::vector<NodeId> root_path(const BaseDocument& doc, NodeId node);

void collect_inline_roots(const BaseDocument& doc, NodeId node, std::vector<NodeId>& out);
void collect_inline_roots_between(const BaseDocument& doc, NodeId node, std::optional<NodeId> start,
                                  std::optional<NodeId> stop, std::vector<NodeId>& out);

/// A pre-order walk in document order.
class TreeTraverser {
public:
    TreeTraverser(const BaseDocument& doc, NodeId start) : doc_(&doc), stack_{start} {}
    std::optional<NodeId> next();
    const BaseDocument& document() const { return *doc_; }

private:
    const BaseDocument* doc_;
    std::vector<NodeId> stack_;
};

std::vector<NodeId> collect_focusable_nodes(TreeTraverser traverser);
/// The children without comments and white-space-only text.
std::vector<NodeId> collect_child_box_ids(std::span<const NodeId> children, const NodeStore& store);
/// Visits ::before, each child, then ::after; the slot being visited is taken out of the node
/// meanwhile so the step may change the document.
void for_each_child_and_pseudo(BaseDocument& doc, NodeId node, const std::function<void(BaseDocument&, NodeId)>& step);
/// The texts of the user-agent sheets other than the built-in one.
std::vector<std::string> collect_stylesheet_sources(const BaseDocument& doc);

/// Scrolls a node by a delta, handing what it cannot take to its ancestors and the viewport;
/// reports a "scroll" event for each node that moved.
bool scroll_node_by(BaseDocument& doc, NodeId node, double dx, double dy, EventCallback& events);

}  // namespace quarn_dom

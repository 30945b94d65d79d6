/*
 * Pairs a template with the values for its dynamic slots, matched by position. A count that
 * differs from the template's slots is fatal, so a constructed node has one value per slot.
 */
#include "ordane/vnode.hpp"

#include "ordane/fatal.hpp"

namespace ordane {

VNode::VNode(const Template& tmpl, std::vector<DynamicNode> nodes, std::vector<AttributeValue> attrs)
    : tmpl_(&tmpl), nodes_(std::move(nodes)), attrs_(std::move(attrs)) {
    if (nodes_.size() != tmpl.node_paths().size())
        fatal("a render gives a template a different number of dynamic nodes than it has slots");
    if (attrs_.size() != tmpl.attr_paths().size())
        fatal("a render gives a template a different number of dynamic attributes than it has slots");
}

VNode::VNode(const Template& tmpl) : VNode(tmpl, {}, {}) {}
VNode::VNode(VNode&&) noexcept = default;
VNode& VNode::operator=(VNode&&) noexcept = default;
VNode::~VNode() = default;

DynamicNode DynamicNode::text(std::string value) {
    DynamicNode node;
    node.kind_ = Kind::Text;
    node.text_ = std::move(value);
    return node;
}

// Held through a pointer because a VNode itself contains DynamicNodes.
DynamicNode::DynamicNode(VNode node) : kind_(Kind::Node), node_(std::make_unique<VNode>(std::move(node))) {}

}  // namespace ordane

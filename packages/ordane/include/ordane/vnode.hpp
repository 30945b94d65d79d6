#pragma once
// One render of a template: the template plus the content of its dynamic nodes
// and the values of its dynamic attributes. The diff keeps the element ids it
// gave the mounted nodes inside the render it mounted.

#include <memory>
#include <string>
#include <vector>

#include "ordane/mutations.hpp"
#include "ordane/template.hpp"
#include "ordane/value.hpp"

namespace ordane {

namespace detail {
class Renderer;
}

class DynamicNode;

class VNode {
public:
    // The counts must match the template's dynamic node and attribute slots.
    VNode(const Template& tmpl, std::vector<DynamicNode> nodes, std::vector<AttributeValue> attrs);
    explicit VNode(const Template& tmpl);
    VNode(VNode&&) noexcept;
    VNode& operator=(VNode&&) noexcept;
    ~VNode();

    const Template& tmpl() const { return *tmpl_; }
    const std::vector<DynamicNode>& dynamic_nodes() const { return nodes_; }
    const std::vector<AttributeValue>& dynamic_attrs() const { return attrs_; }

private:
    friend class detail::Renderer;
    const Template* tmpl_;
    std::vector<DynamicNode> nodes_;
    std::vector<AttributeValue> attrs_;
    // Filled when mounted: the element id of each static root (0 for a dynamic
    // root) and of the element carrying each dynamic attribute.
    std::vector<ElementId> root_ids_;
    std::vector<ElementId> attr_ids_;
};

class DynamicNode {
public:
    enum class Kind : std::uint8_t { Placeholder, Text, Node };

    // An empty placeholder.
    DynamicNode() = default;
    static DynamicNode placeholder() { return {}; }
    static DynamicNode text(std::string value);
    DynamicNode(VNode node);

    DynamicNode(DynamicNode&&) noexcept = default;
    DynamicNode& operator=(DynamicNode&&) noexcept = default;

    Kind kind() const { return kind_; }
    const std::string& as_text() const { return text_; }
    const VNode& as_node() const { return *node_; }

private:
    friend class detail::Renderer;
    Kind kind_ = Kind::Placeholder;
    std::string text_;
    std::unique_ptr<VNode> node_;
    ElementId id_ = 0;  // mounted placeholder or text node
};

}  // namespace ordane

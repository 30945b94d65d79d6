#pragma once
// A write-mutations host for tests: records every operation as a line of text
// and carries it out on a small node tree, so that a test can check both the
// exact stream and the page it builds.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ordane/mutations.hpp"

namespace ordane_test {

class RecordingWriter : public ordane::WriteMutations {
public:
    RecordingWriter();

    void load_template(const ordane::Template& tmpl, std::size_t index, ordane::ElementId id) override;
    void assign_node_id(std::span<const std::uint8_t> path, ordane::ElementId id) override;
    void create_placeholder(ordane::ElementId id) override;
    void create_text_node(std::string_view text, ordane::ElementId id) override;
    void append_children(ordane::ElementId id, std::size_t m) override;
    void replace_node_with(ordane::ElementId id, std::size_t m) override;
    void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) override;
    void insert_nodes_after(ordane::ElementId id, std::size_t m) override;
    void insert_nodes_before(ordane::ElementId id, std::size_t m) override;
    void set_attribute(std::string_view name, std::optional<std::string_view> ns,
                       const ordane::AttributeValue& value, ordane::ElementId id) override;
    void set_node_text(std::string_view text, ordane::ElementId id) override;
    void create_event_listener(std::string_view name, ordane::ElementId id) override;
    void remove_event_listener(std::string_view name, ordane::ElementId id) override;
    void remove_node(ordane::ElementId id) override;
    void push_root(ordane::ElementId id) override;

    // The operations since the last call, one line each.
    std::vector<std::string> take_ops();
    // The content of the root element as compact markup: attributes in the order
    // set, listeners as " @name", placeholders as "<!---->".
    std::string html() const;
    // The markup of the node recorded under an element id.
    std::string html_of(ordane::ElementId id) const;
    // How often each template was built (not cloned).
    int builds_of(const ordane::Template& tmpl) const;
    int listener_count(const std::string& name) const;
    std::size_t stack_depth() const { return stack_.size(); }
    // Nodes attached under the root (the root not counted).
    std::size_t attached_nodes() const;

private:
    struct Node {
        enum class Kind { Element, Text, Comment } kind = Kind::Element;
        std::string tag;
        std::vector<std::pair<std::string, std::string>> attrs;
        std::vector<std::string> listeners;
        std::string text;
        Node* parent = nullptr;
        std::vector<Node*> children;
    };

    Node* make(Node::Kind kind);
    Node* build(const ordane::TemplateNode& node);
    Node* clone(const Node* node);
    Node* node_of(ordane::ElementId id) const;
    Node* at_path(std::span<const std::uint8_t> path) const;
    std::vector<Node*> pop(std::size_t m);
    void detach(Node* node);
    void insert_before(Node* anchor, const std::vector<Node*>& nodes);
    void record(ordane::ElementId id, Node* node);
    void log(std::string line) { ops_.push_back(std::move(line)); }
    static void write(const Node* node, std::string& out);

    std::vector<std::unique_ptr<Node>> store_;
    std::vector<Node*> stack_;
    std::vector<Node*> ids_;
    std::unordered_map<ordane::TemplateKey, std::vector<Node*>, ordane::TemplateKeyHash> cache_;
    std::unordered_map<ordane::TemplateKey, int, ordane::TemplateKeyHash> builds_;
    std::map<std::string, int> listener_counts_;
    std::vector<std::string> ops_;
    Node* root_;
};

}  // namespace ordane_test

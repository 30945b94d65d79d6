/*
 * Applies the edit operations of a virtual DOM to a tree of nodes in memory and logs each as text,
 * so tests can check both the resulting HTML and the exact steps. Loading or creating a node
 * pushes it on a stack, and the append, replace and insert operations take their nodes from the
 * top of it. Nodes are owned by store_ while the tree, stack, ids and template cache hold plain
 * pointers, so detaching a node does not free it. Unknown ids, bad paths and oversized pops are
 * reported as test failures.
 */
#include "recording_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace ordane_test {

using ordane::AttributeValue;
using ordane::ElementId;

namespace {

// Formats the child indexes 0, 2, 1 as "[0,2,1]" and an empty path as "[]".
std::string path_text(std::span<const std::uint8_t> path) {
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ",";
        out += std::to_string(path[i]);
    }
    return out + "]";
}

// Marks the kind in the log, so the integer 3 reads i:3 and the text 3 is quoted. set_attribute
// strips the two characters of the f: prefix, so the two must change together.
std::string value_text(const AttributeValue& value) {
    switch (value.kind()) {
    case AttributeValue::Kind::None: return "none";
    case AttributeValue::Kind::Text: return "\"" + value.as_text() + "\"";
    case AttributeValue::Kind::Float: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "f:%g", value.as_float());
        return buf;
    }
    case AttributeValue::Kind::Int: return "i:" + std::to_string(value.as_int());
    case AttributeValue::Kind::Bool: return value.as_bool() ? "true" : "false";
    case AttributeValue::Kind::Listener: return "listener";
    case AttributeValue::Kind::Opaque: return "opaque";
    }
    return "?";
}

std::string root_label(const ordane::TemplateNode& node) {
    switch (node.kind) {
    case ordane::TemplateNode::Kind::Element: return node.tag;
    case ordane::TemplateNode::Kind::Text: return "\"" + node.text + "\"";
    case ordane::TemplateNode::Kind::Dynamic: return "dynamic";
    }
    return "?";
}

}  // namespace

// The root node is both element id 0 and the bottom of the stack, so top-level nodes can be
// appended to id 0 and a balanced run of operations ends at depth 1.
RecordingWriter::RecordingWriter() {
    root_ = make(Node::Kind::Element);
    root_->tag = "root";
    ids_.push_back(root_);
    stack_.push_back(root_);
}

// Each node is allocated on its own, so the raw pointers held elsewhere stay valid when store_
// grows.
RecordingWriter::Node* RecordingWriter::make(Node::Kind kind) {
    store_.push_back(std::make_unique<Node>());
    store_.back()->kind = kind;
    return store_.back().get();
}

RecordingWriter::Node* RecordingWriter::build(const ordane::TemplateNode& node) {
    switch (node.kind) {
    case ordane::TemplateNode::Kind::Text: {
        Node* n = make(Node::Kind::Text);
        n->text = node.text;
        return n;
    }
    case ordane::TemplateNode::Kind::Dynamic:
        // The comment holds the slot's place among its siblings, so the child indexes in a path
        // match the template.
        return make(Node::Kind::Comment);
    case ordane::TemplateNode::Kind::Element:
        break;
    }
    Node* n = make(Node::Kind::Element);
    n->tag = node.tag;
    for (const ordane::TemplateAttribute& a : node.attrs)
        if (a.kind == ordane::TemplateAttribute::Kind::Static) n->attrs.emplace_back(a.name, a.value);
    for (const ordane::TemplateNode& child : node.children) {
        Node* c = build(child);
        c->parent = n;
        n->children.push_back(c);
    }
    return n;
}

// Copies the subtree but not its listeners. The source comes from the template cache, where build
// adds none.
RecordingWriter::Node* RecordingWriter::clone(const Node* node) {
    Node* n = make(node->kind);
    n->tag = node->tag;
    n->attrs = node->attrs;
    n->text = node->text;
    for (const Node* child : node->children) {
        Node* c = clone(child);
        c->parent = n;
        n->children.push_back(c);
    }
    return n;
}

// Records a failure and returns null for an id that was never recorded, so callers must test the
// result. Removing a node does not clear its entry, so its id still resolves until record
// overwrites it.
RecordingWriter::Node* RecordingWriter::node_of(ElementId id) const {
    if (id >= ids_.size() || ids_[id] == nullptr) ADD_FAILURE() << "element id without a node: " << id;
    return id < ids_.size() ? ids_[id] : nullptr;
}

// Paths start at the node on top of the stack: [0,1] is the second child of its first child, and
// an empty path is that node itself.
RecordingWriter::Node* RecordingWriter::at_path(std::span<const std::uint8_t> path) const {
    if (stack_.empty()) {
        ADD_FAILURE() << "path followed on an empty stack";
        return nullptr;
    }
    Node* n = stack_.back();
    for (std::uint8_t i : path) {
        if (i >= n->children.size()) {
            ADD_FAILURE() << "path leaves the tree: " << path_text(path);
            return nullptr;
        }
        n = n->children[i];
    }
    return n;
}

// Returns the nodes in the order they were pushed, so they go into the tree in document order:
// with root, a, b on the stack, pop(2) gives a, b. A count that is too large is reported and then
// reduced to what is there.
std::vector<RecordingWriter::Node*> RecordingWriter::pop(std::size_t m) {
    if (m > stack_.size()) {
        ADD_FAILURE() << "pop of " << m << " from a stack of " << stack_.size();
        m = stack_.size();
    }
    std::vector<Node*> out(stack_.end() - static_cast<std::ptrdiff_t>(m), stack_.end());
    stack_.resize(stack_.size() - m);
    return out;
}

void RecordingWriter::detach(Node* node) {
    if (node->parent == nullptr) return;
    auto& siblings = node->parent->children;
    // The erase relies on the node being found, so parent and children must always be updated
    // together.
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    node->parent = nullptr;
}

void RecordingWriter::insert_before(Node* anchor, const std::vector<Node*>& nodes) {
    Node* parent = anchor->parent;
    if (parent == nullptr) {
        ADD_FAILURE() << "insertion next to a detached node";
        return;
    }
    // Placing each node directly before the anchor keeps their order: x, anchor becomes x, n1, n2,
    // anchor. A node already in the tree is detached first, which makes this a move. The anchor is
    // looked up again each time because the detach and the insert shift positions.
    for (Node* n : nodes) {
        detach(n);
        auto at = std::find(parent->children.begin(), parent->children.end(), anchor);
        parent->children.insert(at, n);
        n->parent = parent;
    }
}

void RecordingWriter::record(ElementId id, Node* node) {
    // Ids may arrive out of order, so the gap is filled with nulls, which node_of reports if they
    // are used.
    if (ids_.size() <= id) ids_.resize(id + 1, nullptr);
    ids_[id] = node;
}

void RecordingWriter::load_template(const ordane::Template& tmpl, std::size_t index, ElementId id) {
    log("load_template(" + root_label(tmpl.roots()[index]) + ", " + std::to_string(index) + ", " +
        std::to_string(id) + ")");
    // The first load of a template builds all its roots, not just the one asked for. Only clones
    // reach the stack, so later edits cannot alter the cached nodes.
    auto [it, fresh] = cache_.try_emplace(tmpl.key());
    if (fresh) {
        ++builds_[tmpl.key()];
        for (const ordane::TemplateNode& root : tmpl.roots()) it->second.push_back(build(root));
    }
    Node* n = clone(it->second.at(index));
    record(id, n);
    stack_.push_back(n);
}

void RecordingWriter::assign_node_id(std::span<const std::uint8_t> path, ElementId id) {
    log("assign_node_id(" + path_text(path) + ", " + std::to_string(id) + ")");
    if (Node* n = at_path(path)) record(id, n);
}

void RecordingWriter::create_placeholder(ElementId id) {
    log("create_placeholder(" + std::to_string(id) + ")");
    Node* n = make(Node::Kind::Comment);
    record(id, n);
    stack_.push_back(n);
}

void RecordingWriter::create_text_node(std::string_view text, ElementId id) {
    log("create_text_node(\"" + std::string(text) + "\", " + std::to_string(id) + ")");
    Node* n = make(Node::Kind::Text);
    n->text = text;
    record(id, n);
    stack_.push_back(n);
}

void RecordingWriter::append_children(ElementId id, std::size_t m) {
    log("append_children(" + std::to_string(id) + ", " + std::to_string(m) + ")");
    // Popping before the id is looked up takes the nodes off the stack even when the id turns out
    // to be bad.
    std::vector<Node*> nodes = pop(m);
    Node* parent = node_of(id);
    if (parent == nullptr) return;
    for (Node* n : nodes) {
        detach(n);
        n->parent = parent;
        parent->children.push_back(n);
    }
}

void RecordingWriter::replace_node_with(ElementId id, std::size_t m) {
    log("replace_node_with(" + std::to_string(id) + ", " + std::to_string(m) + ")");
    std::vector<Node*> nodes = pop(m);
    Node* old = node_of(id);
    if (old == nullptr) return;
    // The new nodes go in first because insert_before needs the old node's parent, which detach
    // clears.
    insert_before(old, nodes);
    detach(old);
}

void RecordingWriter::replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) {
    log("replace_placeholder_with_nodes(" + path_text(path) + ", " + std::to_string(m) + ")");
    // The replacements lie above the template's node on the stack, so they must be popped before
    // at_path, which starts from the top.
    std::vector<Node*> nodes = pop(m);
    Node* old = at_path(path);
    if (old == nullptr) return;
    insert_before(old, nodes);
    detach(old);
}

void RecordingWriter::insert_nodes_after(ElementId id, std::size_t m) {
    log("insert_nodes_after(" + std::to_string(id) + ", " + std::to_string(m) + ")");
    std::vector<Node*> nodes = pop(m);
    Node* anchor = node_of(id);
    if (anchor == nullptr || anchor->parent == nullptr) return;
    auto& siblings = anchor->parent->children;
    auto next = std::find(siblings.begin(), siblings.end(), anchor) + 1;
    // With no sibling after the anchor there is nothing to insert before, so the nodes are
    // appended to the parent.
    if (next == siblings.end()) {
        for (Node* n : nodes) {
            detach(n);
            n->parent = anchor->parent;
            anchor->parent->children.push_back(n);
        }
    } else {
        insert_before(*next, nodes);
    }
}

void RecordingWriter::insert_nodes_before(ElementId id, std::size_t m) {
    log("insert_nodes_before(" + std::to_string(id) + ", " + std::to_string(m) + ")");
    std::vector<Node*> nodes = pop(m);
    if (Node* anchor = node_of(id)) insert_before(anchor, nodes);
}

void RecordingWriter::set_attribute(std::string_view name, std::optional<std::string_view> ns,
                                    const AttributeValue& value, ElementId id) {
    // A namespace becomes a prefix, so xlink and href are stored and logged as xlink:href.
    std::string qualified = ns ? std::string(*ns) + ":" + std::string(name) : std::string(name);
    log("set_attribute(" + qualified + ", " + value_text(value) + ", " + std::to_string(id) + ")");
    Node* n = node_of(id);
    if (n == nullptr) return;
    auto it = std::find_if(n->attrs.begin(), n->attrs.end(), [&](const auto& a) { return a.first == qualified; });
    std::string text;
    // None removes the attribute, while listeners and opaque values are only logged and never
    // appear in the HTML.
    switch (value.kind()) {
    case AttributeValue::Kind::None:
        if (it != n->attrs.end()) n->attrs.erase(it);
        return;
    case AttributeValue::Kind::Listener:
    case AttributeValue::Kind::Opaque:
        return;
    case AttributeValue::Kind::Text: text = value.as_text(); break;
    case AttributeValue::Kind::Float: text = value_text(value).substr(2); break;
    case AttributeValue::Kind::Int: text = std::to_string(value.as_int()); break;
    case AttributeValue::Kind::Bool: text = value.as_bool() ? "true" : "false"; break;
    }
    // Overwriting in place keeps the attribute's position, so updates do not reorder the HTML.
    if (it != n->attrs.end())
        it->second = text;
    else
        n->attrs.emplace_back(qualified, text);
}

void RecordingWriter::set_node_text(std::string_view text, ElementId id) {
    log("set_node_text(\"" + std::string(text) + "\", " + std::to_string(id) + ")");
    if (Node* n = node_of(id)) n->text = text;
}

void RecordingWriter::create_event_listener(std::string_view name, ElementId id) {
    log("create_event_listener(" + std::string(name) + ", " + std::to_string(id) + ")");
    ++listener_counts_[std::string(name)];
    if (Node* n = node_of(id)) n->listeners.emplace_back(name);
}

// The count per event name drops only through this call. Detaching a node leaves it unchanged, so
// listener_count shows whether listeners were removed explicitly.
void RecordingWriter::remove_event_listener(std::string_view name, ElementId id) {
    log("remove_event_listener(" + std::string(name) + ", " + std::to_string(id) + ")");
    --listener_counts_[std::string(name)];
    if (Node* n = node_of(id)) {
        auto it = std::find(n->listeners.begin(), n->listeners.end(), name);
        if (it != n->listeners.end()) n->listeners.erase(it);
    }
}

void RecordingWriter::remove_node(ElementId id) {
    log("remove_node(" + std::to_string(id) + ")");
    if (Node* n = node_of(id)) detach(n);
}

// The node stays in the tree while it is on the stack. The operation that later takes it detaches
// it first, so pushing and inserting together move it.
void RecordingWriter::push_root(ElementId id) {
    log("push_root(" + std::to_string(id) + ")");
    if (Node* n = node_of(id)) stack_.push_back(n);
}

// Leaves the log empty, so the next call returns only operations made since this one.
std::vector<std::string> RecordingWriter::take_ops() { return std::exchange(ops_, {}); }

void RecordingWriter::write(const Node* node, std::string& out) {
    switch (node->kind) {
    case Node::Kind::Text: out += node->text; return;
    case Node::Kind::Comment: out += "<!---->"; return;
    case Node::Kind::Element: break;
    }
    out += "<" + node->tag;
    for (const auto& [name, value] : node->attrs) out += " " + name + "=\"" + value + "\"";
    for (const std::string& l : node->listeners) out += " @" + l;
    out += ">";
    for (const Node* child : node->children) write(child, out);
    out += "</" + node->tag + ">";
}

std::string RecordingWriter::html() const {
    std::string out;
    // Starts at the children, so the root's own tag does not show in the output.
    for (const Node* child : root_->children) write(child, out);
    return out;
}

std::string RecordingWriter::html_of(ElementId id) const {
    std::string out;
    if (const Node* n = node_of(id)) write(n, out);
    return out;
}

int RecordingWriter::builds_of(const ordane::Template& tmpl) const {
    auto it = builds_.find(tmpl.key());
    return it == builds_.end() ? 0 : it->second;
}

int RecordingWriter::listener_count(const std::string& name) const {
    auto it = listener_counts_.find(name);
    return it == listener_counts_.end() ? 0 : it->second;
}

// Counts elements, texts and comments reachable from the root, without the root itself. Detached
// nodes are left out even though store_ still owns them.
std::size_t RecordingWriter::attached_nodes() const {
    std::size_t count = 0;
    std::vector<const Node*> todo(root_->children.begin(), root_->children.end());
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        ++count;
        todo.insert(todo.end(), n->children.begin(), n->children.end());
    }
    return count;
}

}  // namespace ordane_test

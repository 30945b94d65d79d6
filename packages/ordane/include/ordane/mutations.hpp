#pragma once
// The stream of changes that the virtual DOM reports to its host.
//
// The host keeps a stack of nodes and a table from element ids to its nodes.
// Operations that create or load nodes push them; operations taking a count m
// pop the top m nodes and use them in stack order (deepest first). A path is a
// list of child indices followed from the node on top of the stack, which stays
// on the stack. Element id 0 is the node the tree renders into.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ordane/template.hpp"
#include "ordane/value.hpp"

namespace ordane {

using ElementId = std::uint64_t;

class WriteMutations {
public:
    virtual ~WriteMutations() = default;

    // Clones root `index` of the template's built roots, records it under `id`, pushes it.
    virtual void load_template(const Template& tmpl, std::size_t index, ElementId id) = 0;
    // Records the node at `path` below the top of the stack under `id`.
    virtual void assign_node_id(std::span<const std::uint8_t> path, ElementId id) = 0;
    // Creates an empty placeholder, records it under `id`, pushes it.
    virtual void create_placeholder(ElementId id) = 0;
    // Creates a text node, records it under `id`, pushes it.
    virtual void create_text_node(std::string_view text, ElementId id) = 0;
    // Pops m nodes and appends them to the node of `id`.
    virtual void append_children(ElementId id, std::size_t m) = 0;
    // Pops m nodes and puts them in the place of the node of `id`.
    virtual void replace_node_with(ElementId id, std::size_t m) = 0;
    // Pops m nodes, then replaces the node at `path` below the new top with them.
    virtual void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) = 0;
    // Pops m nodes and inserts them after the node of `id`.
    virtual void insert_nodes_after(ElementId id, std::size_t m) = 0;
    // Pops m nodes and inserts them before the node of `id`.
    virtual void insert_nodes_before(ElementId id, std::size_t m) = 0;
    // Sets (or, with a none value, removes) an attribute of the node of `id`.
    virtual void set_attribute(std::string_view name, std::optional<std::string_view> ns,
                               const AttributeValue& value, ElementId id) = 0;
    // Replaces the text of the text node of `id`.
    virtual void set_node_text(std::string_view text, ElementId id) = 0;
    // A listener for the event `name` (without "on") now exists on the node of `id`.
    virtual void create_event_listener(std::string_view name, ElementId id) = 0;
    // A listener for the event `name` on the node of `id` is gone.
    virtual void remove_event_listener(std::string_view name, ElementId id) = 0;
    // Detaches the node of `id` from the tree.
    virtual void remove_node(ElementId id) = 0;
    // Pushes the node of `id`.
    virtual void push_root(ElementId id) = 0;
};

}  // namespace ordane

// Debugging text: one-line node descriptions, markup, the layout dump.
#pragma once

#include <quarn_dom/document.hpp>

#include <iosfwd>
#include <string>

namespace quarn_dom {

std::string node_description(const Node& node);
/// Appends the node's markup (inline SVG is handed on this way).
void serialize_node_markup(const Node& node, std::string& out);
/// The node's structure-style debug text ("NodeData { ... }").
std::string node_debug_text(const Node& node);
/// Writes the node's layout dump.
void debug_print_layout(const BaseDocument& doc, NodeId node, std::ostream& out);
void debug_print_layout(const BaseDocument& doc, NodeId node);
/// Shortest decimal text that reads back to the same float; whole numbers without fraction.
std::string format_f32(float v);

}  // namespace quarn_dom

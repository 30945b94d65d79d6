// Node descriptions, markup serialisation and the layout dump.
#include "names.hpp"
#include "util.hpp"

#include <quarn_dom/debug.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace quarn_dom {

// Turns nodes into text for inspection: a short description, markup, a one-line dump of a node's
// data, and a report of its layout. The short description is reused by the layout report to label
// children, and format_f32 gives numbers one spelling throughout. Markup descends through the DOM
// children, while the two dumps cover a single node and name its relatives by id. Nothing here
// changes the nodes; the text is returned, appended to a string or written to a stream.
static std::string display_css(const frelm::Display& d) {
    using I = frelm::DisplayInside;
    using O = frelm::DisplayOutside;
    if (d.is_none()) return "none";
    if (d.inside == I::Contents) return "contents";
    const bool inl = d.outside == O::Inline;
    std::string base;
    switch (d.inside) {
    case I::Flow: base = d.outside == O::TableCaption ? "table-caption" : inl ? "inline" : "block"; break;
    case I::FlowRoot: base = inl ? "inline-block" : "flow-root"; break;
    case I::Flex: base = inl ? "inline-flex" : "flex"; break;
    case I::Grid: base = inl ? "inline-grid" : "grid"; break;
    case I::Table: base = inl ? "inline-table" : "table"; break;
    case I::TableRowGroup: base = "table-row-group"; break;
    case I::TableHeaderGroup: base = "table-header-group"; break;
    case I::TableFooterGroup: base = "table-footer-group"; break;
    case I::TableRow: base = "table-row"; break;
    case I::TableColumn: base = "table-column"; break;
    case I::TableColumnGroup: base = "table-column-group"; break;
    case I::TableCell: base = "table-cell"; break;
    case I::Ruby: base = "ruby"; break;
    case I::RubyText: base = "ruby-text"; break;
    default: base = "block"; break;
    }
    if (d.list_item) return base == "block" ? "list-item" : base + " list-item";
    return base;
}

// An opaque colour is written without alpha. Otherwise alpha is scaled from 0..255 to 0..1, so 51
// becomes 0.2.
static std::string rgba_css(const frelm::Rgba& c) {
    char buf[64];
    if (c.a == 255) std::snprintf(buf, sizeof buf, "rgb(%u, %u, %u)", c.r, c.g, c.b);
    else std::snprintf(buf, sizeof buf, "rgba(%u, %u, %u, %s)", c.r, c.g, c.b, format_f32(float(c.a) / 255.0f).c_str());
    return buf;
}

// Writes the shortest text that reads back as the same float. Infinities and NaN are handled first
// to fix their spelling.
std::string format_f32(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // to_chars picks the exponent form when it is shorter, so 100000 arrives as "1e+05" and is
    // rewritten as "100000". Fractions such as 1e-05 and values from 1e16 up keep the exponent.
    if (s.find('e') != std::string::npos) {
        // whole numbers are written out in full
        if (v == std::trunc(v) && std::fabs(v) < 1e16f) {
            std::snprintf(buf, sizeof buf, "%.0f", double(v));
            return buf;
        }
    }
    return s;
}

// Gives, for example, "<div #main .card> (block)". Missing or empty ids and classes are left out,
// and the display comes from constructed_display, not from the computed style.
std::string node_description(const Node& n) {
    const Names& nm = names();
    switch (n.type()) {
    case NodeType::Element: {
        std::string out = "<" + n.node.element->name.local.str();
        const std::string* id = n.attribute_value(nm.id);
        if (id && !id->empty()) out += " #" + *id;
        const std::string* cls = n.attribute_value(nm.class_);
        if (cls && !cls->empty()) {
            // A class value with a space would be unclear after a dot, so it is written as a
            // quoted attribute instead.
            if (cls->find(' ') != std::string::npos) out += " class=\"" + *cls + "\"";
            else out += " ." + *cls;
        }
        out += "> (" + display_css(n.constructed_display) + ")";
        return out;
    }
    case NodeType::Text: {
        const std::string& t = n.node.text->content;
        // The cut is at 10 bytes, not characters, so it can fall inside a multi-byte character.
        // The check below then gives a fixed text in place of a broken string.
        std::string_view head = std::string_view(t).substr(0, 10);
        return is_valid_utf8(head) ? "TEXT " + std::string(head) : "TEXT INVALID UTF8";
    }
    case NodeType::AnonymousBlock: return "AnonymousBlock";
    case NodeType::Comment: return "COMMENT";
    case NodeType::Document: return "DOCUMENT";
    }
    return {};
}

// Appends the node and its descendants to out, depth first. A node that is neither element-like
// nor text adds nothing, and its children are not visited.
void serialize_node_markup(const Node& n, std::string& out) {
    if (n.is_element_like()) {
        std::optional<std::string> color;
        // The colour is the node's own computed one, looked up again for every nested element.
        // Without a computed style, currentColor stays in the text.
        if (const frelm::ComputedValues* cs = n.computed_style()) color = rgba_css(cs->color);
        const ElementData& e = *n.node.element;
        out += '<';
        out += e.name.local.view();
        for (const Attribute& a : e.attrs.inner) {
            out += ' ';
            out += a.name.local.view();
            out += "=\"";
            // The replacement works on a copy, so the document's attribute keeps its original
            // text.
            std::string v = a.value;
            if (color) {
                // The search is case-sensitive and covers every attribute. It resumes after the
                // inserted colour, and 12 is the length of "currentColor".
                for (std::size_t p = v.find("currentColor"); p != std::string::npos; p = v.find("currentColor", p + color->size()))
                    v.replace(p, 12, *color);
            }
            // Escaping comes after the replacement, so the search sees the raw value.
            append_escaped(out, v, true);
            out += '"';
        }
        // Every element without children is closed this way, whatever its name: an empty div
        // becomes "<div />".
        if (n.children.empty()) {
            out += " />";
            return;
        }
        out += '>';
        for (NodeId c : n.children) serialize_node_markup((*n.store)[c], out);
        out += "</";
        out += e.name.local.view();
        out += '>';
    } else if (n.is_text()) {
        append_escaped(out, n.node.text->content, false);
    }
}

// Wraps text in quotes and escapes control characters, so a value with line breaks stays on one
// line of the dump.
static std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

static std::string id_list(const std::vector<NodeId>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(ids[i]);
    }
    return out + "]";
}

static std::string qual_name_debug(const QualName& q) {
    std::string out = "QualName { prefix: ";
    // A missing prefix prints as a bare none, while an empty one prints as a pair of quotes.
    out += q.prefix ? quoted(q.prefix->view()) : "none";
    out += ", ns: " + quoted(q.ns.view()) + ", local: " + quoted(q.local.view()) + " }";
    return out;
}

static std::string element_debug(const ElementData& e) {
    std::string out = "ElementData { name: " + qual_name_debug(e.name) + ", id: ";
    out += e.id ? quoted(e.id->view()) : "none";
    out += ", attrs: Attributes { inner: [";
    for (std::size_t i = 0; i < e.attrs.inner.size(); ++i) {
        if (i) out += ", ";
        out += "Attribute { name: " + qual_name_debug(e.attrs.inner[i].name) + ", value: " + quoted(e.attrs.inner[i].value) + " }";
    }
    out += "] }, is_focussable: ";
    out += e.is_focussable ? "true" : "false";
    out += ", special_data: " + e.special_data.debug_name() + " }";
    return out;
}

// Describes one node on one line. Children appear as ids, so the output does not grow with the
// subtree.
std::string node_debug_text(const Node& n) {
    std::string out = "NodeData { parent: ";
    out += n.parent ? std::to_string(*n.parent) : "none";
    out += ", id: " + std::to_string(n.id) + ", is_inline_root: ";
    out += n.is_inline_root() ? "true" : "false";
    out += ", children: " + id_list(n.children) + ", layout_children: ";
    {
        auto lc = n.layout_children.borrow();
        // A list that is not set prints as none and an empty one as [], which keeps the two states
        // apart. The enclosing block ends the borrow once the list is written.
        out += *lc ? id_list(**lc) : "none";
    }
    out += ", node: ";
    switch (n.type()) {
    case NodeType::Document: out += "Document"; break;
    case NodeType::Element: out += "Element(" + element_debug(*n.node.element) + ")"; break;
    case NodeType::AnonymousBlock: out += "AnonymousBlock(" + element_debug(*n.node.element) + ")"; break;
    case NodeType::Text: out += "Text(TextNodeData { content: " + quoted(n.node.text->content) + " })"; break;
    case NodeType::Comment: out += "Comment"; break;
    }
    out += ", frelm_element_data: ";
    // Only the presence of the style data is shown, not its content.
    out += n.frelm_element_data ? "FrelmData" : "none";
    return out + " }";
}

// Nodes without a computed style and nodes with an automatic z-index both print 0, the same as an
// explicit 0.
static std::string stacking_value(const Node& n) {
    const frelm::ComputedValues* cs = n.computed_style();
    if (!cs || cs->z_index_auto) return "0";
    return std::to_string(cs->z_index);
}

// Each entry holds the id, the z-index and the quoted description, such as (7, 0, "COMMENT").
static std::string entry_list(const BaseDocument& doc, const std::vector<NodeId>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        const Node& c = doc.node(ids[i]);
        out += "(" + std::to_string(ids[i]) + ", " + stacking_value(c) + ", " + quoted(node_description(c)) + ")";
    }
    return out + "]";
}

// Rounds to a whole number with halves going away from zero: 2.5 gives 3 and -2.5 gives -3. Used
// for run offsets and box geometry; other figures are printed unrounded.
static std::string rounded(float v) { return format_f32(std::round(v)); }

// Reports one node without descending. To dump a tree, the caller has to walk it and call this for
// each node.
void debug_print_layout(const BaseDocument& doc, NodeId id, std::ostream& out) {
    const Node& n = doc.node(id);
    out << "\nNode " << id << " " << node_description(n) << "\n";
    out << "Attrs:\n";
    if (n.is_element_like())
        for (const Attribute& a : n.node.element->attrs.inner) out << "    " << a.name.local.view() << ": " << a.value << "\n";
    if (n.is_inline_root()) {
        // An inline root must own a text layout, which the lines below dereference, so a missing
        // one ends in fatal rather than a null access.
        if (!n.node.element || !n.node.element->inline_layout_data) fatal("inline root without a text layout");
        const TextLayout& tl = *n.node.element->inline_layout_data;
        out << "Size: " << format_f32(tl.layout.width()) << "x" << format_f32(tl.layout.height()) << "\n";
        out << "Text content: " << quoted(tl.text) << "\n";
        out << "Inline Boxes:\n";
        for (const text::InlineBox& b : tl.layout.inline_boxes()) out << "(id: " << b.id << ") ";
        out << "\n";
        out << "Lines:\n";
        std::size_t i = 0;
        for (const text::Line& line : tl.layout.lines()) {
            // The edges come from the line's metrics: it starts at offset and runs for advance,
            // and its height is max_coord minus min_coord.
            float x0 = line.metrics.offset, x1 = line.metrics.offset + line.metrics.advance;
            float y0 = line.metrics.min_coord, y1 = line.metrics.max_coord;
            out << "Line " << i++ << ": x:" << format_f32(x0) << " y:" << format_f32(y0) << " width:" << format_f32(x1 - x0)
                << " height:" << format_f32(y1 - y0) << "\n";
            for (const text::LineItem& item : line.items) {
                out << "  ";
                // The item's index points into runs or boxes depending on this flag, so the flag
                // must be checked before either list is read.
                if (!item.is_box) {
                    const text::GlyphRun& r = line.runs[item.index];
                    out << "RUN (x: " << rounded(r.offset) << ", w: " << format_f32(r.advance) << ") ";
                } else {
                    const text::PositionedInlineBox& b = line.boxes[item.index];
                    // Kinds other than InFlow and Absolute fall into the last label.
                    const char* kind = b.kind == text::InlineBoxKind::InFlow ? "InFlow"
                                       : b.kind == text::InlineBoxKind::Absolute ? "OutOfFlow"
                                                                                 : "CustomOutOfFlow";
                    out << "BOX " << kind << " (id: " << b.id << " x: " << rounded(b.x) << " y: " << rounded(b.y)
                        << " w: " << rounded(b.width) << ", h: " << rounded(b.height) << ")";
                }
                out << "\n";
            }
        }
    }
    const plokk::Layout& l = n.final_layout;
    out << "Layout:\n";
    out << "  x: " << format_f32(l.location.x) << " y: " << format_f32(l.location.y) << " w: " << format_f32(l.size.width)
        << " h: " << format_f32(l.size.height) << " content_w: " << format_f32(l.content_size.width)
        << " content_h: " << format_f32(l.content_size.height) << "\n";
    auto edges = [&](const char* name, const plokk::Rect<float>& r) {
        out << "  " << name << ": l:" << format_f32(r.left) << " r:" << format_f32(r.right) << " t:" << format_f32(r.top)
            << " b:" << format_f32(r.bottom) << "\n";
    };
    edges("border", l.border);
    edges("padding", l.padding);
    edges("margin", l.margin);
    auto opt = [](std::optional<NodeId> v) { return v ? "Some(" + std::to_string(*v) + ")" : std::string("None"); };
    out << "Parent: " << opt(n.parent) << "\n";
    out << "Children: " << entry_list(doc, n.children) << "\n";
    out << "Layout Parent: " << opt(n.layout_parent) << "\n";
    {
        auto lc = n.layout_children.borrow();
        // The line is left out when the list is not set, while a list that is set but empty prints
        // as []. Paint children below follow the same rule.
        if (*lc) out << "Layout Children: " << entry_list(doc, **lc) << "\n";
    }
    {
        auto pc = n.paint_children.borrow();
        if (*pc) out << "Paint Children: " << entry_list(doc, **pc) << "\n";
    }
}

void debug_print_layout(const BaseDocument& doc, NodeId id) { debug_print_layout(doc, id, std::cout); }

}  // namespace quarn_dom

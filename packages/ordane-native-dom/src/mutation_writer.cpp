/*
 * Applies a stream of tree edits from the virtual DOM to a quarn document. Creation calls push
 * nodes onto the stack in the shared state, and the append, insert and replace calls pop the last
 * m of them, so the calls must arrive in the order the stack expects. The state also maps element
 * ids to nodes and back, with id 0 starting as the root. That two-way map decides when a detached
 * subtree may be freed, so both directions have to change together.
 */
#include "ordane_native_dom/mutation_writer.hpp"

#include <ordane/fatal.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ordane_native_dom {

namespace {

// These attributes count by presence alone, so a false value has to remove them: writing
// disabled="false" would still disable the element.
constexpr std::array<std::string_view, 24> BOOLEAN_ATTRIBUTES = {
    "allowfullscreen", "async",    "autofocus", "autoplay",    "checked",  "controls",
    "default",         "defer",    "disabled",  "formnovalidate", "inert", "ismap",
    "itemscope",       "loop",     "multiple",  "muted",       "nomodule", "novalidate",
    "open",            "playsinline", "readonly", "required",  "reversed", "selected",
};

// Exact, case-sensitive match; a name in upper case is treated as an ordinary attribute.
bool is_boolean_attribute(std::string_view name) {
    for (std::string_view b : BOOLEAN_ATTRIBUTES)
        if (b == name) return true;
    return false;
}

// Without a namespace the name becomes an HTML name; otherwise the namespace string is used as
// given, with no prefix.
quarn_dom::QualName qualified_name(std::string_view name, std::optional<std::string_view> ns) {
    if (!ns) return quarn_dom::QualName::html(name);
    return quarn_dom::QualName{std::nullopt, frelm::Atom(*ns), frelm::Atom(name)};
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps values from 0x80 up out of the below-0x20 test, so UTF-8
    // sequences are copied through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace

// ---- sub-document slot --------------------------------------------------------------------

SubDocumentSlot::Borrow::Borrow(SubDocumentSlot& slot) : slot_(slot) {
    // The check comes before the flag is set, so a nested borrow of the same slot stops here
    // instead of sharing the document.
    if (slot_.borrowed_) ordane::fatal("sub-document slot taken while it is in use");
    slot_.borrowed_ = true;
}

// Clearing the flag in the destructor releases the slot on every way out of the borrowing scope.
SubDocumentSlot::Borrow::~Borrow() { slot_.borrowed_ = false; }

// Moves the document out. The return value is built before the borrow ends, so the slot counts as
// in use during the move.
std::unique_ptr<quarn_dom::BaseDocument> SubDocumentSlot::take() {
    Borrow borrow(*this);
    return std::move(borrow.document());
}

// ---- state and helpers ----------------------------------------------------------------------

OrdaneState::OrdaneState(NodeId root) : node_stack{root}, element_nodes{root} { recorded_by[root].push_back(0); }

// Opens, appends and closes for each line, so no handle is kept between calls. Failing to open or
// write is ignored: logging must not disturb rendering.
void append_debug_line(const char* path, std::string_view line) {
    std::string text(line);
    text += '\n';
#ifdef _WIN32
    int fd = ::_open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, 0600);
    if (fd < 0) return;
    (void)::_write(fd, text.data(), unsigned(text.size()));
    ::_close(fd);
#else
    // Append mode puts each write at the current end of the file. The open fails if the last path
    // component is a symbolic link, and a newly created file is open to its owner only.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = text.data();
    std::size_t left = text.size();
    // A write may accept only part of the text, so the loop continues from the first unwritten
    // byte. An error or a zero count ends it and leaves the rest unwritten.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
    ::close(fd);
#endif
}

// Gives the shortest fixed-notation text that reads back as the same double: 1.5 becomes "1.5" and
// 1e21 becomes a 1 with 21 zeros, never an exponent.
std::string format_float(double value) {
    // NaN and the infinities are spelled out here, so their text does not depend on the library's
    // own spelling.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of the largest doubles needs a little over 300 digits.
    std::array<char, 400> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    return std::string(buf.data(), end);
}

// ---- writer -------------------------------------------------------------------------------

MutationWriter::MutationWriter(quarn_dom::BaseDocument& doc, OrdaneState& state)
    : mutator_(doc.begin_mutation()), state_(state) {}

// Looks up the node of an element id. An id beyond the table or with an empty entry is fatal, so
// callers can use the result without a check.
NodeId MutationWriter::node_of(ElementId id) const {
    if (id >= state_.element_nodes.size() || !state_.element_nodes[id]) ordane::fatal("element id without a node");
    return *state_.element_nodes[id];
}

// Points an id at a node and keeps the reverse map in step. If the id named a different node
// before, that node is freed when it is detached and this id was still listed as its recorder.
// Recording the same pair again changes nothing.
void MutationWriter::record(ElementId id, NodeId node) {
    // Growing comes before the reference below is taken, because a resize can move the storage and
    // leave the reference dangling.
    if (id >= state_.element_nodes.size()) state_.element_nodes.resize(id + 1);
    auto& entry = state_.element_nodes[id];
    if (entry && *entry != node) {
        NodeId old = *entry;
        // Only a node that this id still records is ours to drop: a slot freed with a dropped
        // subtree may already hold another node.
        bool ours = false;
        if (auto owner = state_.recorded_by.find(old); owner != state_.recorded_by.end()) {
            auto& ids = owner->second;
            for (std::size_t k = 0; k < ids.size(); ++k)
                if (ids[k] == id) {
                    ids.erase(ids.begin() + std::ptrdiff_t(k));
                    ours = true;
                    break;
                }
            // An empty list is erased, so that finding a node in recorded_by means at least one id
            // still names it. replace_placeholder_with_nodes relies on this.
            if (ids.empty()) state_.recorded_by.erase(owner);
        }
        entry.reset();
        // Removed content is freed once its element id is reused, so the store stays bounded.
        if (ours) drop_detached(old);
    }
    state_.element_nodes[id] = node;
    auto& ids = state_.recorded_by[node];
    // Several ids may name one node, but each id is listed once; a duplicate would survive the
    // single erase above.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Frees a subtree that has no parent and clears the element ids that point into it. A node that is
// already gone or still attached is left alone, so callers may try this on nodes they are unsure
// about.
void MutationWriter::drop_detached(NodeId node) {
    const quarn_dom::Node* n = mutator_.doc.get(node);
    if (!n || n->parent) return;
    // Every element id recording a node of the subtree is forgotten first.
    std::vector<NodeId> walk{node};
    while (!walk.empty()) {
        NodeId x = walk.back();
        walk.pop_back();
        const quarn_dom::Node* xn = mutator_.doc.get(x);
        if (!xn) continue;
        if (auto it = state_.recorded_by.find(x); it != state_.recorded_by.end()) {
            // Entries are emptied, not removed: the position in element_nodes is the id itself, so
            // the others must not shift.
            for (ElementId e : it->second)
                if (e < state_.element_nodes.size()) state_.element_nodes[e].reset();
            state_.recorded_by.erase(it);
        }
        for (NodeId c : xn->children) walk.push_back(c);
    }
    // Freeing comes last because the walk above reads the children lists of these nodes.
    mutator_.drop_node_if_detached(node);
}

// Takes the last m nodes off the stack in the order they were pushed, which becomes their sibling
// order. With r, a, b, c on the stack and m = 2, it returns b, c and leaves r, a.
std::vector<NodeId> MutationWriter::pop(std::size_t m) {
    // Without this check the subtraction from end() would step before the start of the vector.
    if (m > state_.node_stack.size()) ordane::fatal("popped more nodes than the stack holds");
    std::vector<NodeId> out(state_.node_stack.end() - std::ptrdiff_t(m), state_.node_stack.end());
    state_.node_stack.resize(state_.node_stack.size() - m);
    return out;
}

// Returns the node from which template paths are followed, without popping it.
NodeId MutationWriter::top() const {
    if (state_.node_stack.empty()) ordane::fatal("path followed with an empty node stack");
    return state_.node_stack.back();
}

// Builds one template node and, by recursion, its children. The result stays detached and serves
// as a master copy for load_template.
NodeId MutationWriter::create_template_node(const ordane::TemplateNode& node) {
    switch (node.kind) {
    case ordane::TemplateNode::Kind::Text: return mutator_.create_text_node(node.text);
    // A dynamic slot becomes a comment node, which holds its place among the siblings so that
    // paths can address it and later replace it.
    case ordane::TemplateNode::Kind::Dynamic: return mutator_.create_comment_node();
    case ordane::TemplateNode::Kind::Element: break;
    }
    std::optional<std::string_view> ns;
    if (node.ns) ns = *node.ns;
    NodeId el = mutator_.create_element(qualified_name(node.tag, ns), {});
    for (const auto& a : node.attrs) {
        // Other attribute kinds have no value yet at template level, so only static ones go into
        // the master copy.
        if (a.kind != ordane::TemplateAttribute::Kind::Static) continue;
        std::optional<std::string_view> ans;
        if (a.ns) ans = *a.ns;
        set_attribute_core(el, a.name, ans, a.value, a.value == "false");
    }
    std::vector<NodeId> children;
    children.reserve(node.children.size());
    for (const auto& c : node.children) children.push_back(create_template_node(c));
    // The children are attached in one call after all of them exist, in template order.
    mutator_.append_children(el, children);
    return el;
}

// Builds all roots of a template on first use and caches them under its key. Later loads only
// clone the requested root, so the cached nodes never enter the page and stay unmodified.
void MutationWriter::load_template(const ordane::Template& tmpl, std::size_t index, ElementId id) {
    auto key = tmpl.key();
    auto it = state_.template_cache.find(key);
    if (it == state_.template_cache.end()) {
        std::vector<NodeId> roots;
        for (const auto& r : tmpl.roots()) roots.push_back(create_template_node(r));
        it = state_.template_cache.emplace(key, std::move(roots)).first;
    }
    if (index >= it->second.size()) ordane::fatal("template root index out of range");
    NodeId clone = mutator_.deep_clone_node(it->second[index]);
    record(id, clone);
    state_.node_stack.push_back(clone);
}

// Names a node inside the subtree on top of the stack, which is how ids reach nodes within a
// freshly cloned template. The stack does not change.
void MutationWriter::assign_node_id(std::span<const std::uint8_t> path, ElementId id) {
    NodeId node = mutator_.node_at_path(top(), path);
    record(id, node);
}

// Makes a comment node that marks a position where content may appear later, and pushes it for a
// following insert.
void MutationWriter::create_placeholder(ElementId id) {
    NodeId node = mutator_.create_comment_node();
    record(id, node);
    state_.node_stack.push_back(node);
}

void MutationWriter::create_text_node(std::string_view text, ElementId id) {
    NodeId node = mutator_.create_text_node(text);
    record(id, node);
    state_.node_stack.push_back(node);
}

// Pops the last m nodes and adds them, in push order, after the existing children of the element.
void MutationWriter::append_children(ElementId id, std::size_t m) {
    auto nodes = pop(m);
    mutator_.append_children(node_of(id), nodes);
}

// The id keeps naming the replaced node, which is freed once record gives that id to another node.
void MutationWriter::replace_node_with(ElementId id, std::size_t m) {
    auto nodes = pop(m);
    mutator_.replace_node_with(node_of(id), nodes);
}

void MutationWriter::replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) {
    // The new nodes must leave the stack first, so that top() is the template root the path starts
    // from. With t, a, b on the stack and m = 2, the path is followed from t, not from b.
    auto nodes = pop(m);
    NodeId anchor = mutator_.node_at_path(top(), path);
    mutator_.replace_node_with(anchor, nodes);
    // A template's slot placeholder that no element id names can never be reached again.
    if (!state_.recorded_by.contains(anchor)) drop_detached(anchor);
}

void MutationWriter::insert_nodes_after(ElementId id, std::size_t m) {
    auto nodes = pop(m);
    mutator_.insert_nodes_after(node_of(id), nodes);
}

void MutationWriter::insert_nodes_before(ElementId id, std::size_t m) {
    auto nodes = pop(m);
    mutator_.insert_nodes_before(node_of(id), nodes);
}

// Shared end point for template and live attributes. An absent value removes the attribute;
// is_false tells whether the original value counted as false, since the text "0" no longer shows
// it.
void MutationWriter::set_attribute_core(NodeId node, std::string_view name, std::optional<std::string_view> ns,
                                        std::optional<std::string_view> value, bool is_false) {
    // In the "style" namespace the name is a CSS property, so the edit goes to the inline style
    // and not to an attribute.
    if (ns && *ns == "style") {
        if (value)
            mutator_.set_style_property(node, name, *value);
        else
            mutator_.remove_style_property(node, name);
        return;
    }
    quarn_dom::QualName qname = qualified_name(name, ns);
    if (!value) {
        mutator_.remove_attribute(node, qname);
        return;
    }
    // With disabled and the integer 0, is_false is true and the attribute is removed. With
    // tabindex and 0 the name is not in the list, so "0" is written.
    if (!ns && is_false && is_boolean_attribute(name)) {
        mutator_.remove_attribute(node, qname);
        return;
    }
    // This name replaces the element's content with parsed markup; no attribute is written.
    if (name == "dangerous_inner_html") {
        mutator_.set_inner_html(node, *value);
        return;
    }
    mutator_.set_attribute(node, std::move(qname), *value);
}

// Turns a typed value into text plus a false flag for set_attribute_core: the text "false", a zero
// number and the boolean false all count as false.
void MutationWriter::set_attribute(std::string_view name, std::optional<std::string_view> ns,
                                   const ordane::AttributeValue& value, ElementId id) {
    using Kind = ordane::AttributeValue::Kind;
    NodeId node = node_of(id);
    if (name == "__webview_document") {
        // An opaque value carries a whole document in a slot. Taking it empties the slot, so
        // handing over the same value again finds null and leaves the node's sub-document in
        // place.
        if (value.kind() == Kind::Opaque) {
            auto* slot = dynamic_cast<SubDocumentSlot*>(value.as_opaque().get());
            if (!slot) return;
            auto doc = slot->take();
            if (!doc) return;
            // The sub-document gets this document's shell before it is attached, so both use the
            // same hooks.
            doc->install_shell_hooks(mutator_.doc.shell);
            mutator_.set_sub_document(node, std::move(doc));
            return;
        }
        mutator_.remove_sub_document(node);
    }
    switch (value.kind()) {
    case Kind::Text: set_attribute_core(node, name, ns, value.as_text(), value.as_text() == "false"); break;
    case Kind::Float: set_attribute_core(node, name, ns, format_float(value.as_float()), value.as_float() == 0.0); break;
    case Kind::Int: set_attribute_core(node, name, ns, std::to_string(value.as_int()), value.as_int() == 0); break;
    case Kind::Bool:
        set_attribute_core(node, name, ns, value.as_bool() ? "true" : "false", !value.as_bool());
        break;
    case Kind::None:
        if (ns && *ns == "style")
            mutator_.remove_style_property(node, name);
        else
            mutator_.remove_attribute(node, qualified_name(name, ns));
        break;
    // Listeners and opaque values have no text form, so nothing is written for them.
    case Kind::Listener:
    case Kind::Opaque: break;
    }
}

void MutationWriter::set_node_text(std::string_view text, ElementId id) { mutator_.set_node_text(node_of(id), text); }

void MutationWriter::create_event_listener(std::string_view name, ElementId id) {
    append_debug_line(DEBUG_LOG_PATH,
                      "[MUTATION] create_event_listener name=" + quoted(name) + " id=" + std::to_string(id));
    // No attribute or count is needed here: the id is queued, and flush_mounted_events delivers
    // the event after the edits are finished.
    if (name == "mounted") {
        state_.mounted_ids.push_back(id);
        return;
    }
    set_attribute(name, std::nullopt, ordane::AttributeValue(std::string(HANDLER_PLACEHOLDER)), id);
    set_attribute("data-ordane-id", std::nullopt, ordane::AttributeValue(std::to_string(id)), id);
    auto type = quarn_dom::parse_event_type(name);
    std::string second = "[MUTATION] from_str(" + quoted(name) + ") = ";
    second += type ? "Ok(" + std::to_string(int(*type)) + ")" : std::string("Err(())");
    append_debug_line(DEBUG_LOG_PATH, second);
    // A name that does not parse as an event type still gets its attributes, but has no counter to
    // raise.
    if (type) {
        std::size_t n = std::size_t(*type);
        std::uint32_t count = ++state_.listener_counts[n];
        char ptr[32];
        std::snprintf(ptr, sizeof ptr, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(state_.listener_counts.data())));
        append_debug_line(DEBUG_LOG_PATH, std::string("[MUTATION] counts ptr=") + ptr + " counts[" + std::to_string(n) +
                                              "]=" + std::to_string(count));
    }
}

// Counters are kept per event type for the whole document, so the element id plays no part.
void MutationWriter::remove_event_listener(std::string_view name, ElementId) {
    if (auto type = quarn_dom::parse_event_type(name)) {
        auto& count = state_.listener_counts[std::size_t(*type)];
        // The counter is unsigned, so lowering it from zero would wrap to a huge value.
        if (count > 0) --count;
    }
}

// Only detaches the node. It stays alive under its id, so it can be inserted again, until record
// reuses the id and frees it.
void MutationWriter::remove_node(ElementId id) { mutator_.detach_node(node_of(id)); }

// Puts an existing node on the stack, so that a following insert or append can move it.
void MutationWriter::push_root(ElementId id) { state_.node_stack.push_back(node_of(id)); }

}  // namespace ordane_native_dom

// Tree walks, document order, node scrolling.
#include "names.hpp"

#include <quarn_dom/traversal.hpp>

#include <algorithm>
#include <cmath>
#include <frelm/user_agent.h>

namespace quarn_dom {

// Walks the node tree to answer questions about ancestry, document order and the inline roots
// between two nodes, and to move scroll offsets. Two trees are in play: parent and children form
// the DOM, while layout_parent and layout_children form the boxes, where anonymous blocks appear
// that are not DOM children. Order rests on root_path; nodes_between uses it to pick its start and
// end, then walks the DOM and gathers inline roots from the box lists. Scrolling runs the other
// way, from a node up through its parents to the viewport, handing on whatever distance is left.
std::vector<NodeId> element_ancestor_path(const BaseDocument& doc, NodeId node) {
    std::vector<NodeId> out;
    out.reserve(16);
    // The node itself goes in whatever its type, and even if its id is not found; above it,
    // elements alone are kept, innermost first.
    out.push_back(node);
    const Node* n = doc.get(node);
    if (!n) return out;
    std::optional<NodeId> p = n->parent;
    while (p) {
        const Node& pn = doc.node(*p);
        if (pn.is_element()) out.push_back(*p);
        p = pn.parent;
    }
    return out;
}

// Climbs box parents rather than DOM parents, then reverses, so the outermost box comes first and
// the node itself last.
std::vector<NodeId> layout_ancestor_chain(const BaseDocument& doc, NodeId node) {
    std::vector<NodeId> out;
    out.reserve(12);
    std::optional<NodeId> cur = node;
    while (cur) {
        out.push_back(*cur);
        cur = doc.node(*cur).layout_parent;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<NodeId> root_path(const BaseDocument& doc, NodeId node) {
    std::vector<NodeId> out;
    out.reserve(16);
    std::optional<NodeId> cur = node;
    while (cur) {
        out.push_back(*cur);
        cur = doc.node(*cur).parent;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Compares the two paths from the root and decides at the first id where they part. With paths
// 0,2,5 and 0,2,8 they part at index 2, so the children of node 2 settle the order.
int BaseDocument::compare_document_order(NodeId a, NodeId b) const {
    if (a == b) return 0;
    std::vector<NodeId> pa = root_path(*this, a), pb = root_path(*this, b);
    std::size_t i = 0;
    while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
    // One path is a prefix of the other, so that node is an ancestor, and an ancestor comes before
    // its descendants.
    if (i == pa.size()) return -1;
    if (i == pb.size()) return 1;
    if (i > 0) {
        for (NodeId c : node(pa[i - 1]).children) {
            if (c == pa[i]) return -1;
            if (c == pb[i]) return 1;
        }
        // Neither branch is in the parent's child list, as can happen with boxes that are not DOM
        // children, so no order can be given.
        return 0;
    }
    // The nodes have different roots; comparing ids still gives a stable order.
    return a < b ? -1 : 1;
}

void collect_inline_roots(const BaseDocument& doc, NodeId node, std::vector<NodeId>& out) {
    collect_inline_roots_between(doc, node, std::nullopt, std::nullopt, out);
}

// Climbs from stop by DOM parent, so the cost is the depth of stop for each candidate tested.
static bool is_or_is_ancestor_of(const BaseDocument& doc, NodeId candidate, NodeId stop) {
    for (std::optional<NodeId> p = stop; p; p = doc.node(*p).parent)
        if (*p == candidate) return true;
    return false;
}

// Gathers inline roots from the box tree in box order. The start is looked for among the direct
// layout children and is included; if it is not there, nothing is added. The stop is excluded,
// along with any child that contains it. An inline root is not searched further, since the
// recursion enters just the other boxes.
void collect_inline_roots_between(const BaseDocument& doc, NodeId node, std::optional<NodeId> start,
                                  std::optional<NodeId> stop, std::vector<NodeId>& out) {
    const Node& n = doc.node(node);
    auto lc = n.layout_children.borrow();
    if (!*lc) return;
    bool started = !start;
    for (NodeId c : **lc) {
        if (!started) {
            if (c != *start) continue;
            started = true;
        }
        if (stop && is_or_is_ancestor_of(doc, c, *stop)) return;
        if (doc.node(c).is_inline_root()) out.push_back(c);
        else collect_inline_roots_between(doc, c, std::nullopt, stop, out);
    }
}

// Lists the inline roots from a to b, given in either order. An anonymous block has no place among
// DOM children, so it is represented by its parent, with its own id kept aside to narrow the range
// inside that parent.
std::vector<NodeId> BaseDocument::nodes_between(NodeId a, NodeId b) const {
    std::vector<NodeId> out;
    auto representative = [this](NodeId id) -> std::pair<NodeId, std::optional<NodeId>> {
        const Node& n = node(id);
        if (n.type() == NodeType::AnonymousBlock && n.parent) return {*n.parent, id};
        return {id, std::nullopt};
    };
    auto [ra, anon_a] = representative(a);
    auto [rb, anon_b] = representative(b);
    auto add_root_or_inner = [&](NodeId id) {
        if (node(id).is_inline_root()) out.push_back(id);
        else collect_inline_roots(*this, id, out);
    };
    // Two anonymous blocks of one parent cannot be told apart by DOM order, so their positions in
    // the parent's box list decide, and both ends are included.
    if (anon_a && anon_b && ra == rb) {
        auto lc = node(ra).layout_children.borrow();
        if (!*lc) return out;
        auto ia = std::find((*lc)->begin(), (*lc)->end(), *anon_a);
        auto ib = std::find((*lc)->begin(), (*lc)->end(), *anon_b);
        if (ia == (*lc)->end() || ib == (*lc)->end()) return out;
        if (ib < ia) std::swap(ia, ib);
        for (auto it = ia; it <= ib; ++it) add_root_or_inner(*it);
        return out;
    }
    NodeId first = ra, last = rb;
    std::optional<NodeId> first_anon = anon_a, last_anon = anon_b;
    // The anonymous ids must be swapped together with their parents, or each would be looked up in
    // the wrong box list.
    if (compare_document_order(ra, rb) > 0) {
        std::swap(first, last);
        std::swap(first_anon, last_anon);
    }
    // An inline root already gathered from a container's box list is met again when the DOM walk
    // reaches it, so direct additions check the output first.
    auto listed = [&](NodeId id) { return std::find(out.begin(), out.end(), id) != out.end(); };
    std::vector<NodeId> stack;
    stack.reserve(32);
    // The walk begins at node 0 and adds nothing until it pops the first node, so that node must
    // be reachable from there.
    stack.push_back(0);
    bool started = false;
    while (!stack.empty()) {
        NodeId id = stack.back();
        stack.pop_back();
        const Node* n = get(id);
        if (!n) break;
        if (!started && id == first) started = true;
        if (started) {
            if (id == first && first_anon) {
                std::optional<NodeId> stop = first == last && last_anon ? last_anon : std::optional<NodeId>(last);
                collect_inline_roots_between(*this, id, first_anon, stop, out);
                if (!out.empty() && (out.back() == last || (last_anon && out.back() == *last_anon))) break;
                if (first == last && last_anon && !listed(*last_anon)) {
                    if (node(*last_anon).is_inline_root()) out.push_back(*last_anon);
                    break;
                }
            } else if (id == last) {
                if (last_anon) {
                    collect_inline_roots_between(*this, id, std::nullopt, last_anon, out);
                    if (!listed(*last_anon) && node(*last_anon).is_inline_root()) out.push_back(*last_anon);
                } else if (n->is_inline_root() && !listed(id)) {
                    out.push_back(id);
                }
                break;
            } else if (n->is_inline_root()) {
                if (!listed(id)) out.push_back(id);
            } else {
                collect_inline_roots_between(*this, id, std::nullopt, last, out);
            }
        }
        // Pushed in reverse so the first child is popped first: children 4, 7, 9 go on as 9, 7, 4,
        // which keeps the walk in document order.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// Hands out nodes in document order, parents before children. A node's children are read as it is
// handed out, so later changes to that child list are not seen. A pending id that no longer
// resolves ends the whole traversal, not just its branch.
std::optional<NodeId> TreeTraverser::next() {
    if (stack_.empty()) return std::nullopt;
    NodeId id = stack_.back();
    stack_.pop_back();
    const Node* n = doc_->get(id);
    if (!n) {
        stack_.clear();
        return std::nullopt;
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack_.push_back(*it);
    return id;
}

std::vector<NodeId> collect_focusable_nodes(TreeTraverser t) {
    std::vector<NodeId> out;
    out.reserve(4);
    while (auto id = t.next()) {
        const ElementData* e = t.document().node(*id).element_data();
        if (e && e->is_focussable) out.push_back(*id);
    }
    return out;
}

// Drops comments and whitespace text, which would otherwise count as children; the order of the
// rest is kept.
std::vector<NodeId> collect_child_box_ids(std::span<const NodeId> children, const NodeStore& store) {
    std::vector<NodeId> out;
    out.reserve(children.size());
    for (NodeId c : children) {
        const Node& n = store[c];
        if (n.type() == NodeType::Comment || n.is_whitespace_text()) continue;
        out.push_back(c);
    }
    return out;
}

// Detaches each list before calling step, so step may change the document without disturbing the
// iteration. Meanwhile the node looks childless to step, and children it adds to this node are
// overwritten when the saved list returns. The node is looked up afresh after each call instead of
// holding a reference across it.
void for_each_child_and_pseudo(BaseDocument& doc, NodeId id, const std::function<void(BaseDocument&, NodeId)>& step) {
    if (std::optional<NodeId> before = std::exchange(doc.node(id).before_pseudo, std::nullopt)) {
        step(doc, *before);
        doc.node(id).before_pseudo = before;
    }
    std::vector<NodeId> children = std::move(doc.node(id).children);
    doc.node(id).children.clear();
    for (NodeId c : children) step(doc, c);
    doc.node(id).children = std::move(children);
    if (std::optional<NodeId> after = std::exchange(doc.node(id).after_pseudo, std::nullopt)) {
        step(doc, *after);
        doc.node(id).after_pseudo = after;
    }
}

std::vector<std::string> collect_stylesheet_sources(const BaseDocument& doc) {
    std::vector<std::string> out;
    out.reserve(4);
    const std::string_view builtin = frelm::user_agent_stylesheet();
    // The built-in sheet is recognised by its text, so every identical copy is left out.
    for (const auto& [text, sheet] : doc.ua_stylesheets)
        if (text.size() != builtin.size() || text != builtin) out.push_back(text);
    return out;
}

static bool scrolls_x(const Node& n) {
    const frelm::ComputedValues* cs = n.is_element_like() ? n.computed_style() : nullptr;
    return cs && (cs->overflow_x == frelm::Overflow::Scroll || cs->overflow_x == frelm::Overflow::Auto);
}

static bool scrolls_y(const Node& n) {
    const frelm::ComputedValues* cs = n.is_element_like() ? n.computed_style() : nullptr;
    if (!cs) return false;
    if (cs->overflow_y == frelm::Overflow::Scroll || cs->overflow_y == frelm::Overflow::Auto) return true;
    // Visible overflow on html and body still scrolls vertically, unlike on other elements;
    // scrolls_x has no such exception.
    const Names& nm = names();
    return (n.is_named(nm.html) || n.is_named(nm.body)) && cs->overflow_y == frelm::Overflow::Visible;
}

// Moves the node by as much as its range allows and passes the remainder upward. A positive delta
// lowers the offset. Returns true if anything along the way moved.
bool scroll_node_by(BaseDocument& doc, NodeId id, double dx, double dy, EventCallback& events) {
    // A delta that is not a finite number would become the offset for good.
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    Node* n = doc.get(id);
    if (!n) return false;
    if (n->node.element) {
        // A nested document takes the whole delta: its hovered node if that still exists,
        // otherwise its viewport. Nothing left over comes back to the outer document.
        if (auto* sub = n->node.element->special_data.get<SubDocumentSlot>(); sub && sub->document) {
            DocumentGuard g = sub->document->inner_mut();
            if (g->hover_node && g->get(*g->hover_node)) return scroll_node_by(*g, *g->hover_node, dx, dy, events);
            return g->scroll_viewport_by(dx, dy);
        }
    }
    const plokk::Layout& l = n->final_layout;
    auto range = [](float content, float scrollbar, float box, float border) {
        float m = std::isnan(std::fmin(scrollbar, box)) ? scrollbar : std::min(scrollbar, box);
        // Content 500, scrollbar 10, box 300 and border 2 give a range of 212. With 0 as the first
        // argument, std::max also turns a NaN into 0.
        return double(std::max(0.0f, content + m - box + border));
    };
    const double range_x = range(l.content_size.width, l.scrollbar_size.width, l.size.width, l.border.right);
    const double range_y = range(l.content_size.height, l.scrollbar_size.height, l.size.height, l.border.bottom);
    auto axis = [](bool can, double& offset, double delta, double max) -> double {
        if (!can) return delta;
        // The remainder keeps the sign of the delta: offset 30 with delta 50 gives -20, so the
        // offset becomes 0 and 20 is left. An axis that cannot scroll returns its delta whole.
        double v = offset - delta, rest = 0;
        if (v < 0) rest = -v, v = 0;
        else if (v > max) rest = max - v, v = max;
        offset = v;
        return rest;
    };
    const double old_x = n->scroll_x, old_y = n->scroll_y;
    const double rest_x = axis(scrolls_x(*n), n->scroll_x, dx, range_x);
    const double rest_y = axis(scrolls_y(*n), n->scroll_y, dy, range_y);
    const bool changed = n->scroll_x != old_x || n->scroll_y != old_y;
    // Sent after both offsets are stored and before the parent moves, so inner scroll events
    // precede outer ones.
    if (changed) {
        ScrollEventData data{n->scroll_y, n->scroll_x, saturate_i32(range_x), saturate_i32(range_y),
                             saturate_i32(l.size.width), saturate_i32(l.size.height)};
        DomEvent e = make_event(id, DomEventData::scroll(data));
        events.emit_ref(e);
    }
    // The axes are independent: a node may use up dy while dx goes on to its parent, and past the
    // topmost node to the viewport.
    if (rest_x != 0 || rest_y != 0) {
        bool handed;
        if (n->parent) handed = scroll_node_by(doc, *n->parent, rest_x, rest_y, events);
        else handed = doc.scroll_viewport_by(rest_x, rest_y);
        return changed || handed;
    }
    return changed;
}

}  // namespace quarn_dom

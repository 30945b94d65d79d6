// Box construction: each node's layout children derived from its DOM children, with
// anonymous blocks, ::before/::after nodes and inline formatting roots.
#include "layout/bridge.hpp"

#include <algorithm>

namespace quarn_dom {

using namespace layout_detail;

InlineItemKind classify_inline_item(const Node& n) {
    switch (n.type()) {
    case NodeType::Text:
        return InlineItemKind::Text;
    case NodeType::Comment:
        return InlineItemKind::Nothing;
    case NodeType::Document:
        fatal("the document node inside inline content");
    default:
        break;
    }
    if (is_hidden_input(n)) return InlineItemKind::Nothing;
    const frelm::Display d = display_of(n);
    switch (d.outside) {
    case frelm::DisplayOutside::None:
        return d.is_contents() ? InlineItemKind::Contents : InlineItemKind::Nothing;
    case frelm::DisplayOutside::Inline:
        break;
    default:
        return InlineItemKind::Box;
    }
    if (d.is_contents()) return InlineItemKind::Contents;
    if (d.inside != frelm::DisplayInside::Flow) return InlineItemKind::Box;
    static const frelm::Atom br("br"), img("img"), svg("svg"), textarea("textarea"), input("input"), button("button");
    if (n.is_named(br)) return InlineItemKind::Break;
    if (n.is_named(img) || n.is_named(svg) || n.is_named(textarea) || n.is_named(input) || n.is_named(button))
        return InlineItemKind::Box;
    return InlineItemKind::Span;
}

namespace {

enum class WhiteSpaceMode : std::uint8_t { Kept, Hidden };

bool is_text_input_type(const std::string* type) {
    if (!type) return true;
    static const char* const TYPES[] = {"text", "tel",    "url",      "date",     "week",          "time", "email",
                                        "month", "number", "search", "password", "datetime-local"};
    return std::any_of(std::begin(TYPES), std::end(TYPES), [&](const char* t) { return *type == t; });
}

/// An "ol" start value: decimal digits with an optional leading "+", no overflow.
std::optional<std::uint64_t> parse_start(const std::string* text) {
    if (!text) return std::nullopt;
    std::string_view v = *text;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

/// The first string of a `content` list, when the list starts with one.
std::optional<std::string> generated_text(const frelm::ComputedValues& style) {
    if (style.content.kind != frelm::Content::Kind::Items || style.content.items.empty()) return std::nullopt;
    const frelm::ContentItem& first = style.content.items.front();
    if (first.kind != frelm::ContentItem::Kind::String) return std::nullopt;
    return first.text;
}

class Constructor {
public:
    explicit Constructor(BaseDocument& doc) : doc_(doc) {}

    // The third phase of damage (see node.hpp): the nodes with REBUILD_BOX or
    // REBUILD_CHILDREN are built anew and lose their rebuild bits; the others keep their boxes.
    void resolve_recursive(NodeId id) {
        Node& n = doc_.node(id);
        std::uint16_t d = n.frelm_element_data ? n.frelm_element_data->damage : damage::ALL;
        if (!(d & (damage::REBUILD_BOX | damage::REBUILD_CHILDREN))) {
            std::optional<std::vector<NodeId>> list = std::move(*n.layout_children.borrow_mut());
            *n.layout_children.borrow_mut() = std::nullopt;
            // Subtrees without damage keep their boxes: only the marked paths are walked.
            if (list) {
                for (NodeId c : *list) {
                    Node& child = doc_.node(c);
                    child.layout_parent = id;
                    if (child.needs_layout_visit()) resolve_recursive(c);
                }
            }
            *doc_.node(id).layout_children.borrow_mut() = std::move(list);
        } else {
            // The old list's anonymous blocks go first, so that the new ones reuse their slots.
            std::optional<std::vector<NodeId>> old = std::move(*n.layout_children.borrow_mut());
            *n.layout_children.borrow_mut() = std::nullopt;
            if (old) free_anonymous_blocks(id, *old);
            std::vector<NodeId> out;
            std::optional<NodeId> slot;
            collect_layout_children(id, out, slot);
            // A box new to this list (part of someone's inline content before, say) is built
            // afresh; the others keep their boxes unless their own damage asks otherwise.
            std::vector<NodeId> before = old ? std::move(*old) : std::vector<NodeId>{};
            std::sort(before.begin(), before.end());
            for (NodeId c : out) {
                if (!std::binary_search(before.begin(), before.end(), c)) rebuild_entering_subtree(c);
                if (doc_.node(c).needs_layout_visit()) resolve_recursive(c);
                Node& child = doc_.node(c);
                child.layout_parent = id;
                clear_construction_bits(child);
            }
            out.shrink_to_fit();
            *doc_.node(id).layout_children.borrow_mut() = std::move(out);
            d &= std::uint16_t(~CONSTRUCTION_BITS);
        }
        Node& self = doc_.node(id);
        if (self.frelm_element_data) self.frelm_element_data->damage = d;
    }

private:
    BaseDocument& doc_;

    // A box new to its container's list may come from outside the box tree (a cell whose row
    // was no row for a while, say), where nothing was built while it changed: the whole
    // subtree is built and laid out afresh.
    void rebuild_entering_subtree(NodeId id) {
        std::vector<NodeId> stack{id};
        while (!stack.empty()) {
            Node* n = doc_.get(stack.back());
            stack.pop_back();
            if (!n || !n->frelm_element_data) continue;
            damage_during_construction(doc_, n->id, damage::REBUILD_BOX, n->id);
            stack.insert(stack.end(), n->children.begin(), n->children.end());
        }
    }

    // Anonymous blocks are made anew at each rebuild of their container: those of the old list
    // are freed (pseudo-element nodes belong to their element and stay). The old list may
    // still name a child dropped since, whose id may name another container's block by now:
    // only the container's own blocks go.
    void free_anonymous_blocks(NodeId container, const std::vector<NodeId>& old) {
        const Node& owner = doc_.node(container);
        for (NodeId c : old) {
            Node* n = doc_.get(c);
            if (!n || n->type() != NodeType::AnonymousBlock || n->parent != container) continue;
            if (owner.before_pseudo == c || owner.after_pseudo == c) continue;
            free_anonymous_block(c);
        }
    }

    // A node whose children are built into its container's boxes (display: contents, an
    // inline run) has no boxes of its own: what it built while it was a box goes, and the
    // damage walk follows its DOM children (see walks_dom_children).
    void absorb(NodeId id) {
        Node& n = doc_.node(id);
        clear_construction_bits(n);
        if (const frelm::ComputedValues* s = n.computed_style()) n.constructed_display = s->display;
        std::optional<std::vector<NodeId>> old = std::move(*n.layout_children.borrow_mut());
        *n.layout_children.borrow_mut() = std::nullopt;
        if (old) free_anonymous_blocks(id, *old);
    }

    void free_anonymous_block(NodeId id) {
        if (doc_.hover_node == id) doc_.hover_node.reset();
        if (doc_.active_node == id) doc_.active_node.reset();
        doc_.nodes->remove(id);
    }

    // Steps that prepare a node before its children are placed: flags cleared, old text layout
    // dropped, pseudo-elements made current. False when the node gets no layout children at
    // all (inline SVG and form controls).
    bool prepare(NodeId id) {
        Node& n = doc_.node(id);
        n.flags &= ~(node_flags::IS_INLINE_ROOT | node_flags::IS_TABLE_ROOT);
        if (n.is_element_like()) n.element_data()->inline_layout_data.reset();
        ensure_pseudo_element_node(id);
        Node& m = doc_.node(id);
        if (!m.is_element_like()) return true;
        static const frelm::Atom svg("svg"), textarea("textarea"), input("input"), type("type");
        if (m.is_named(svg)) {
            build_inline_svg(doc_, id);
            return false;
        }
        if (m.is_named(textarea)) {
            build_text_input_layout(doc_, id, true);
            return false;
        }
        if (m.is_named(input)) {
            const std::string* t = m.element_data()->attr(type);
            if (is_text_input_type(t)) {
                build_text_input_layout(doc_, id, false);
                return false;
            }
            if (*t == "checkbox" || *t == "radio") {
                build_checkbox_input(doc_, id);
                return false;
            }
            if (*t == "range") {
                build_range_input(doc_, id);
                return false;
            }
        }
        number_list_items(id);
        return true;
    }

    // Gives the list items among the node's children their markers.
    void number_list_items(NodeId id) {
        static const frelm::Atom ol("ol"), start("start"), reversed_name("reversed");
        const Node& m = doc_.node(id);
        std::uint64_t counter = 0;
        bool reversed = false;
        if (m.is_named(ol)) {
            const std::optional<std::uint64_t> first = parse_start(m.element_data()->attr(start));
            if (first) counter = *first - 1;  // wraps for 0
            // "reversed" is a boolean attribute: present with any value. A reversed list is
            // walked from its last item, so it numbers from (start - items + 1) upwards to
            // give the first item "start"; without a start the last item is number 1.
            reversed = m.element_data()->attr(reversed_name) != nullptr;
            if (reversed) counter = first ? *first - count_list_items(doc_, id) : 0;  // wraps below 0
        }
        resolve_list_item_markers(doc_, counter, reversed, id);
    }

    void collect_layout_children(NodeId id, std::vector<NodeId>& out, std::optional<NodeId>& slot) {
        if (!prepare(id)) return;
        Node& n = doc_.node(id);
        if (n.children.empty() && !n.before_pseudo && !n.after_pseudo) return;
        if (n.is_text() || n.type() == NodeType::Comment) return;
        const frelm::Display d = display_of(n);
        using In = frelm::DisplayInside;
        switch (d.inside) {
        case In::None:
            return;
        case In::Contents: {
            clear_construction_bits(n);
            std::vector<NodeId> children = std::move(n.children);
            for (NodeId c : children) child_step(WhiteSpaceMode::Kept, id, out, slot, c);
            doc_.node(id).children = std::move(children);
            return;
        }
        case In::Flex:
        case In::Grid: {
            bool wrap = std::any_of(n.children.begin(), n.children.end(), [&](NodeId c) {
                const Node& child = doc_.node(c);
                return child.is_text() || display_of(child).is_contents();
            });
            if (wrap)
                collect_with_anonymous_blocks(id, out, slot, WhiteSpaceMode::Hidden);
            else
                plain_list(id, out);
            return;
        }
        case In::Flow:
        case In::FlowRoot:
        case In::TableCell:
            block_container(id, out, slot);
            return;
        case In::Table: {
            std::vector<NodeId> cells;
            std::shared_ptr<TableContext> ctx = build_table_grid(doc_, id, cells);
            Node& t = doc_.node(id);
            t.element_data()->special_data = TableRootSlot{std::move(ctx)};
            t.flags |= node_flags::IS_TABLE_ROOT;
            if (t.before_pseudo) out.push_back(*t.before_pseudo);
            out.insert(out.end(), cells.begin(), cells.end());
            if (t.after_pseudo) out.push_back(*t.after_pseudo);
            return;
        }
        default:
            plain_list(id, out);
            return;
        }
    }

    void plain_list(NodeId id, std::vector<NodeId>& out) {
        const Node& n = doc_.node(id);
        if (n.before_pseudo) out.push_back(*n.before_pseudo);
        for (NodeId c : n.children) {
            const Node& child = doc_.node(c);
            if (child.type() == NodeType::Comment || child.is_whitespace_text()) continue;
            out.push_back(c);
        }
        if (n.after_pseudo) out.push_back(*n.after_pseudo);
    }

    void block_container(NodeId id, std::vector<NodeId>& out, std::optional<NodeId>& slot) {
        bool all_inline = true, all_block = true, has_contents = false, none_seen = true;
        for (NodeId c : doc_.node(id).children) {
            const Node& child = doc_.node(c);
            const frelm::Display d = display_of(child);
            if (d.is_contents()) {
                has_contents = true;
                none_seen = false;
                continue;
            }
            if (child.is_whitespace_text() || (child.is_element_like() && is_out_of_flow(child))) continue;
            switch (d.outside) {
            case frelm::DisplayOutside::None:
                none_seen = false;
                break;
            case frelm::DisplayOutside::Inline:
                all_block = false;
                none_seen = false;
                if (child.is_element_like() && child.is_or_contains_block()) all_inline = false;
                break;
            default:
                all_inline = false;
                none_seen = false;
                break;
            }
        }
        if (none_seen) {
            plain_list(id, out);
        } else if (all_inline) {
            make_inline_root(id, out);
        } else if (all_block && !has_contents) {
            plain_list(id, out);
        } else {
            collect_with_anonymous_blocks(id, out, slot, WhiteSpaceMode::Kept);
        }
    }

    void make_inline_root(NodeId id, std::vector<NodeId>& out) {
        Node& n = doc_.node(id);
        if (n.is_element_like()) {
            n.element_data()->inline_layout_data = std::make_unique<TextLayout>();
            doc_.deferred_tasks.push_back(id);
        }
        n.flags |= node_flags::IS_INLINE_ROOT;
        flush_inline_pseudo_elements(id);
        Node& m = doc_.node(id);
        if (m.before_pseudo) collect_inline_root_boxes(id, *m.before_pseudo, out);
        std::vector<NodeId> children = std::move(m.children);
        for (NodeId c : children) collect_inline_root_boxes(id, c, out);
        Node& k = doc_.node(id);
        k.children = std::move(children);
        if (k.after_pseudo) collect_inline_root_boxes(id, *k.after_pseudo, out);
    }

    void collect_inline_root_boxes(NodeId parent, NodeId id, std::vector<NodeId>& out) {
        Node& n = doc_.node(id);
        n.layout_parent = parent;
        const InlineItemKind kind = classify_inline_item(n);
        if (kind == InlineItemKind::Box) {
            out.push_back(id);
            return;
        }
        if (kind == InlineItemKind::Text || n.type() == NodeType::Comment || is_hidden_input(n)) return;
        absorb(id);
        // The children of a run or a display: contents element are built here, not by a
        // construction of their parent's own: a list item among them gets its marker here.
        if (kind == InlineItemKind::Contents || kind == InlineItemKind::Span) number_list_items(id);
        if (kind == InlineItemKind::Contents) {
            std::vector<NodeId> children = std::move(n.children);
            for (NodeId c : children) collect_inline_root_boxes(parent, c, out);
            doc_.node(id).children = std::move(children);
        } else if (kind == InlineItemKind::Span) {
            if (n.before_pseudo) collect_inline_root_boxes(id, *n.before_pseudo, out);
            std::vector<NodeId> children = std::move(n.children);
            for (NodeId c : children) collect_inline_root_boxes(id, c, out);
            Node& m = doc_.node(id);
            m.children = std::move(children);
            if (m.after_pseudo) collect_inline_root_boxes(id, *m.after_pseudo, out);
        }
    }

    // Makes current the ::before and ::after nodes that go into an inline root's text: those of
    // its runs and display: contents elements, at any depth. A box of its own in the text (an
    // inline block, say) makes its own when it is built; when it is not, it keeps them, with
    // what they measured (built anew here, they would lose it, and their owner keep its size).
    void flush_inline_pseudo_elements(NodeId id) {
        std::vector<NodeId> children = std::move(doc_.node(id).children);
        for (NodeId c : children) {
            const InlineItemKind kind = classify_inline_item(doc_.node(c));
            if (kind != InlineItemKind::Span && kind != InlineItemKind::Contents) continue;
            ensure_pseudo_element_node(c);
            flush_inline_pseudo_elements(c);
        }
        doc_.node(id).children = std::move(children);
    }

    void collect_with_anonymous_blocks(NodeId id, std::vector<NodeId>& out, std::optional<NodeId>& slot,
                                       WhiteSpaceMode mode) {
        Node& n = doc_.node(id);
        if (auto b = n.before_pseudo) child_step(mode, id, out, slot, *b);
        std::vector<NodeId> children = std::move(n.children);
        for (NodeId c : children) child_step(mode, id, out, slot, c);
        Node& m = doc_.node(id);
        m.children = std::move(children);
        if (auto a = m.after_pseudo) child_step(mode, id, out, slot, *a);
        close_if_blank(out, slot);
    }

    // Drops the open anonymous block when it holds nothing but white space.
    void close_if_blank(std::vector<NodeId>& out, std::optional<NodeId>& slot) {
        if (!slot) return;
        const Node& block = doc_.node(*slot);
        const bool blank = std::all_of(block.children.begin(), block.children.end(),
                                       [&](NodeId c) { return doc_.node(c).is_whitespace_text(); });
        if (!blank) return;
        out.pop_back();
        free_anonymous_block(*slot);
        slot.reset();
    }

    void child_step(WhiteSpaceMode mode, NodeId container, std::vector<NodeId>& out, std::optional<NodeId>& slot,
                    NodeId item) {
        Node& n = doc_.node(item);
        if (n.type() == NodeType::Comment) return;
        if (mode == WhiteSpaceMode::Hidden && n.is_whitespace_text()) return;
        if (n.is_element_like() && display_of(n).is_contents()) {
            if (!prepare(item)) return;
            absorb(item);
            Node& m = doc_.node(item);
            std::vector<NodeId> children = std::move(m.children);
            for (NodeId c : children) child_step(mode, container, out, slot, c);
            doc_.node(item).children = std::move(children);
            return;
        }
        const bool wrapped = mode == WhiteSpaceMode::Kept
                                 ? n.is_text() || (display_of(n).outside == frelm::DisplayOutside::Inline &&
                                                   !n.is_or_contains_block())
                                 : n.is_text();
        if (!wrapped) {
            close_if_blank(out, slot);
            slot.reset();
            out.push_back(item);
            return;
        }
        if (!slot) make_anonymous_block(container, out, slot);
        doc_.node(*slot).children.push_back(item);
    }

    void make_anonymous_block(NodeId container, std::vector<NodeId>& out, std::optional<NodeId>& slot) {
        frelm::ReadGuard guard(doc_.guard);
        const frelm::ComputedValues* parent_style = doc_.node(container).computed_style();
        frelm::ComputedStyle style =
            doc_.stylist->style_for_anonymous_box(parent_style ? *parent_style : frelm::ComputedValues::initial());
        NodeId id = doc_.create_node(NodeKind::make_anonymous_block(ElementData::make(QualName::html("div"), {})));
        Node& block = doc_.node(id);
        block.frelm_element_data.emplace();
        block.frelm_element_data->styles.primary = std::move(style);
        block.frelm_element_data->damage = damage::ALL;  // made afresh, found through its container
        block.constructed_display = frelm::Display::block();
        block.flags |= doc_.node(container).flags & node_flags::IN_DOCUMENT;
        block.parent = container;
        block.layout_parent = container;
        out.push_back(id);
        slot = id;
    }

    // Makes the element's ::before and ::after nodes match its pseudo-element styles.
    void ensure_pseudo_element_node(NodeId id) {
        for (bool before : {true, false}) {
            Node& n = doc_.node(id);
            frelm::ComputedStyle style;
            if (n.frelm_element_data) style = before ? n.frelm_element_data->styles.before : n.frelm_element_data->styles.after;
            std::optional<NodeId>& field = before ? n.before_pseudo : n.after_pseudo;
            if (field && style) {
                refresh_pseudo(*field, std::move(style));
            } else if (field) {
                NodeId pseudo = *field;
                field.reset();
                doc_.forget_subtree(pseudo);
                doc_.take_node(pseudo);
                damage_during_construction(doc_, id, damage::ALL, id);
            } else if (style) {
                NodeId pseudo = make_pseudo(id, std::move(style));
                Node& owner = doc_.node(id);
                (before ? owner.before_pseudo : owner.after_pseudo) = pseudo;
                damage_during_construction(doc_, id, damage::ALL, id);
            }
        }
    }

    NodeId make_pseudo(NodeId owner, frelm::ComputedStyle style) {
        NodeId id = doc_.create_node(NodeKind::make_anonymous_block(ElementData::make(QualName::html("div"), {})));
        const std::uint32_t in_doc = doc_.node(owner).flags & node_flags::IN_DOCUMENT;
        std::optional<std::string> text = generated_text(*style);
        Node& p = doc_.node(id);
        p.constructed_display = style->display;
        p.frelm_element_data.emplace();
        p.frelm_element_data->styles.primary = std::move(style);
        p.frelm_element_data->damage = damage::ALL;  // made afresh, found through its owner
        p.flags |= in_doc;
        p.parent = owner;
        p.layout_parent = owner;
        if (text) set_pseudo_text(id, *text);
        return id;
    }

    void refresh_pseudo(NodeId id, frelm::ComputedStyle style) {
        Node& p = doc_.node(id);
        if (!p.frelm_element_data) fatal("pseudo-element node without style data");
        // Built anew with its owner, after the damage walk has passed: what its layouts
        // measured goes now.
        damage_during_construction(doc_, id, damage::ALL, p.parent.value_or(id));
        if (p.frelm_element_data->styles.primary == style) return;
        std::optional<std::string> text = generated_text(*style);
        p.constructed_display = style->display;
        p.frelm_element_data->styles.primary = std::move(style);
        // The generated text follows the new `content`.
        if (text) {
            set_pseudo_text(id, *text);
        } else if (!p.children.empty()) {
            NodeId child = p.children.front();
            doc_.take_node(child);
        }
    }

    void set_pseudo_text(NodeId pseudo, const std::string& text) {
        Node& p = doc_.node(pseudo);
        if (!p.children.empty()) {
            Node& t = doc_.node(p.children.front());
            if (t.node.text) t.node.text->content = text;
            return;
        }
        const std::uint32_t in_doc = p.flags & node_flags::IN_DOCUMENT;
        NodeId t = doc_.create_text_node(text);
        Node& tn = doc_.node(t);
        tn.parent = pseudo;
        tn.flags |= in_doc;
        doc_.node(pseudo).children.push_back(t);
    }
};

}  // namespace

void construct_boxes(BaseDocument& doc) {
    Constructor c(doc);
    c.resolve_recursive(0);
}

}  // namespace quarn_dom

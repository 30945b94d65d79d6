// The mutation interface: node creation, tree changes, attributes, element behaviour and the
// finishing pass of a batch.
#include "names.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/traversal.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarn_dom {

// The batch ends when the returned object is destroyed: its destructor runs flush_mutations. Until
// then titles, style elements and form owners are only noted, so the caller should let it go out
// of scope before relying on them.
DocumentMutator BaseDocument::begin_mutation() { return DocumentMutator(*this); }

DocumentMutator::DocumentMutator(BaseDocument& d) : doc(d) {}

DocumentMutator::~DocumentMutator() { flush_mutations(); }

// ---- creation -------------------------------------------------------------------------

void parse_style_attribute(ElementData& e, const std::shared_ptr<frelm::SharedRwLock>&, std::string_view url) {
    // Cleared first, so that an element whose style attribute is gone ends up with no block;
    // remove_attribute relies on this.
    e.style_attribute.reset();
    if (const std::string* s = e.attr(names().style)) e.style_attribute = frelm::DeclarationBlock::parse_style_attribute(*s, url);
}

NodeId DocumentMutator::create_element(QualName name, std::vector<Attribute> attrs) {
    ElementData data = ElementData::make(std::move(name), std::move(attrs));
    parse_style_attribute(data, doc.guard, doc.url);
    NodeId id = doc.create_node(NodeKind::make_element(std::move(data)));
    FrelmData style;
    style.damage = damage::ALL;
    doc.node(id).frelm_element_data = std::move(style);
    return id;
}

NodeId DocumentMutator::create_text_node(std::string_view text) { return doc.create_text_node(text); }

NodeId DocumentMutator::create_comment_node() { return doc.create_node(NodeKind::comment()); }

NodeId DocumentMutator::deep_clone_node(NodeId node) { return doc.deep_clone_node(node); }

// ---- tree -----------------------------------------------------------------------------

void DocumentMutator::note_title_or_style_node(NodeId id) {
    // Used for a parent whose children or text changed. It only records the node and
    // flush_mutations does the work, so ten edits inside one style element cost one reload. For
    // titles the last one noted wins.
    const Node& n = doc.node(id);
    const Names& nm = names();
    if (n.is_named(nm.title)) title_node_ = id;
    else if (n.is_named(nm.style)) style_nodes_to_reload_.insert(id);
}

// Called when the child already belongs elsewhere or has been freed, which is why the in-document
// state comes in as an argument and the child is removed by id alone. The child's own parent field
// is not touched here.
void DocumentMutator::old_parent_lost_child(NodeId old_parent, NodeId child, bool child_was_in_document) {
    Node& p = doc.node(old_parent);
    p.add_damage(damage::ALL);
    if (child_was_in_document) {
        p.add_hint(hint::RESTYLE_SUBTREE);
        p.mark_ancestors_dirty();
    }
    auto& c = p.children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
    note_title_or_style_node(old_parent);
}

// Append, before and after all end here. The parent's list is rewritten first, then each node's
// parent, document state and old parent are brought in line. For Before, anchor gives the position
// and must be a child of the parent, otherwise the call is fatal.
void DocumentMutator::insert_nodes(NodeId parent_id, std::span<const NodeId> ids, Placement placement, NodeId anchor) {
    Node& parent = doc.node(parent_id);
    parent.add_damage(damage::ALL);
    const bool parent_in_doc = parent.in_document();
    if (parent_in_doc) {
        parent.add_hint(hint::RESTYLE_SUBTREE);
        parent.mark_ancestors_dirty();
    }
    // Copy: the caller's list may be one of the child lists changed below.
    const std::vector<NodeId> list(ids.begin(), ids.end());
    {
        // Moving a node within this parent: only its old entry goes, the new one stays.
        auto& c = parent.children;
        // With children a, b, c, moving c before a keeps a, b and then inserts c in front, giving
        // c, a, b with no second c left behind.
        std::vector<NodeId> kept;
        kept.reserve(c.size() + list.size());
        for (NodeId x : c)
            if (std::find(list.begin(), list.end(), x) == list.end() || x == anchor) kept.push_back(x);
        if (placement == Placement::Append) {
            kept.insert(kept.end(), list.begin(), list.end());
        } else {
            auto at = std::find(kept.begin(), kept.end(), anchor);
            if (at == kept.end()) fatal("insertion point is not a child of the parent");
            kept.insert(at, list.begin(), list.end());
        }
        c = std::move(kept);
    }
    for (NodeId child_id : list) {
        Node& child = doc.node(child_id);
        std::optional<NodeId> old_parent = child.parent;
        const bool was_in_doc = child.in_document();
        child.parent = parent_id;
        // Only crossing the document boundary starts loads or drops document state. A move inside
        // the document, or between detached trees, keeps a loaded image or stylesheet as it is.
        if (was_in_doc != parent_in_doc) {
            if (parent_in_doc) mark_subtree_in_document(child_id);
            else mark_subtree_out_of_document(child_id);
            flush_node_ops();
        }
        // old_parent_lost_child erases every entry with this id. Under the same parent that would
        // remove the entry just inserted, so that case only marks damage and restyle.
        if (old_parent && *old_parent != parent_id) old_parent_lost_child(*old_parent, child_id, was_in_doc);
        else if (old_parent) {
            Node& p = doc.node(*old_parent);
            p.add_damage(damage::ALL);
            if (was_in_doc) p.add_hint(hint::RESTYLE_SUBTREE), p.mark_ancestors_dirty();
            note_title_or_style_node(*old_parent);
        }
    }
    note_title_or_style_node(parent_id);
}

void DocumentMutator::append_children(NodeId parent, std::span<const NodeId> ids) {
    insert_nodes(parent, ids, Placement::Append, 0);
}

static NodeId parent_of(const BaseDocument& doc, NodeId anchor) {
    const Node& n = doc.node(anchor);
    if (!n.parent) fatal("insertion point has no parent");
    return *n.parent;
}

void DocumentMutator::insert_nodes_before(NodeId anchor, std::span<const NodeId> ids) {
    insert_nodes(parent_of(doc, anchor), ids, Placement::Before, anchor);
}

void DocumentMutator::insert_nodes_after(NodeId anchor, std::span<const NodeId> ids) {
    NodeId parent = parent_of(doc, anchor);
    if (std::optional<NodeId> next = doc.node(anchor).sibling_after(1))
        insert_nodes(parent_of(doc, *next), ids, Placement::Before, *next);
    else
        insert_nodes(parent, ids, Placement::Append, 0);
}

// The anchor marks the spot, so the new nodes go in before it is taken out. It is detached, not
// freed: it can be inserted again or passed to drop_node_if_detached.
void DocumentMutator::replace_node_with(NodeId anchor, std::span<const NodeId> ids) {
    insert_nodes_before(anchor, ids);
    detach_node(anchor);
}

// Takes the node out of the tree but keeps it and its subtree alive. The document state is dropped
// even when there was no parent, and the flush at the end runs the stylesheet unloads queued by
// the marking at once.
void DocumentMutator::detach_node(NodeId id) {
    Node& n = doc.node(id);
    std::optional<NodeId> parent = std::exchange(n.parent, std::nullopt);
    if (parent) {
        Node& p = doc.node(*parent);
        p.add_damage(damage::ALL);
        p.mark_ancestors_dirty();
        auto& c = p.children;
        c.erase(std::remove(c.begin(), c.end(), id), c.end());
        note_title_or_style_node(*parent);
    }
    mark_subtree_out_of_document(id);
    flush_node_ops();
}

void DocumentMutator::drop_node_if_detached(NodeId id) {
    const Node* n = doc.get(id);
    if (n && !n->parent) drop_node(id);
}

// Removes the ids from this mutator's own pending sets before the nodes go, so that
// flush_mutations does not act on another node that was given the same id. Pseudo-element nodes
// are held in fields of their own and have to be pushed separately.
void DocumentMutator::free_subtree(NodeId id) {
    doc.forget_subtree(id);
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
        NodeId x = stack.back();
        stack.pop_back();
        const Node* n = doc.get(x);
        if (!n) continue;
        if (title_node_ == x) title_node_.reset();
        style_nodes_to_reload_.erase(x);
        form_controls_to_reassociate_.erase(x);
        for (NodeId c : n->children) stack.push_back(c);
        if (n->before_pseudo) stack.push_back(*n->before_pseudo);
        if (n->after_pseudo) stack.push_back(*n->after_pseudo);
    }
    doc.drop_node_subtree(id);
}

// The order matters: flush_node_ops skips ids that no longer exist, so a stylesheet unload must be
// flushed before the nodes are freed. The parent is read before that as well, and its own document
// state stands in for the child's afterwards.
void DocumentMutator::drop_node(NodeId id) {
    mark_subtree_out_of_document(id);
    flush_node_ops();
    std::optional<NodeId> parent = doc.node(id).parent;
    free_subtree(id);
    if (parent && doc.get(*parent)) old_parent_lost_child(*parent, id, doc.node(*parent).in_document());
}

void DocumentMutator::remove_children(NodeId id) {
    Node& n = doc.node(id);
    if (n.in_document()) {
        n.add_hint(hint::RESTYLE_SUBTREE);
        n.mark_ancestors_dirty();
    }
    // The layout children must stop naming the dropped children before the next layout.
    n.add_damage(damage::REBUILD_CHILDREN);
    // The list is emptied before the first child is freed, so the node never names a freed one;
    // the clear gives the moved-from vector a defined content. The children are freed, not
    // detached, so their ids must not be used afterwards.
    std::vector<NodeId> children = std::move(n.children);
    n.children.clear();
    for (NodeId c : children) {
        mark_subtree_out_of_document(c);
        flush_node_ops();
        free_subtree(c);
    }
    note_title_or_style_node(id);
}

void DocumentMutator::set_inner_html(NodeId node, std::string_view html) {
    remove_children(node);
    std::shared_ptr<HtmlFragmentParser> parser = doc.fragment_parser;
    parser->parse_inner_html(*this, node, html);
}

// Each byte is a child index one level further down: the path 1, 0 is the first child of the
// second child, and an empty path is the node itself. Being bytes, the indices reach no child past
// position 255. An index that is out of range is fatal.
NodeId DocumentMutator::node_at_path(NodeId node, std::span<const std::uint8_t> path) const {
    NodeId cur = node;
    for (std::uint8_t i : path) {
        const Node& n = doc.node(cur);
        if (i >= n.children.size()) fatal("index out of bounds");
        cur = n.children[i];
    }
    return cur;
}

// ---- document boundary ----------------------------------------------------------------

/// Visits a subtree in pre-order (children in list order), without recursion.
template <class F>
static void for_each_in_subtree(BaseDocument& doc, NodeId root, F&& visit) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
        NodeId id = stack.back();
        stack.pop_back();
        Node& n = doc.node(id);
        // n is used again after the visit, to push its children, so a visitor must not free it.
        // The two visitors below therefore queue their loads and unloads and leave them to
        // flush_node_ops.
        visit(n);
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    }
}

// Loads wait for this moment: an img or link built outside the document fetches nothing until its
// subtree is attached. Each element with an id attribute is entered in nodes_to_id, and of two
// with the same id the one visited later stays.
void DocumentMutator::mark_subtree_in_document(NodeId root) {
    const Names& nm = names();
    for_each_in_subtree(doc, root, [&](Node& n) {
        const NodeId id = n.id;
        n.flags |= node_flags::IN_DOCUMENT;
        n.add_damage(damage::ALL);
        if (!n.node.element) return;
        if (const std::string* v = n.attribute_value(nm.id)) doc.nodes_to_id[*v] = id;
        if (!n.is_element()) return;
        const frelm::Atom& l = n.node.element->name.local;
        if (l == nm.img) queued_ops_.push_back({NodeOp::LoadImage, id});
        else if (l == nm.link) queued_ops_.push_back({NodeOp::LoadStylesheet, id});
        else if (l == nm.title) title_node_ = id;
        else if (l == nm.style) style_nodes_to_reload_.insert(id);
        else if (l == nm.canvas) queued_ops_.push_back({NodeOp::LoadCanvasSource, id});
        else if (l == nm.input || l == nm.button || l == nm.select || l == nm.object || l == nm.output ||
                 l == nm.fieldset || l == nm.textarea) {
            queued_ops_.push_back({NodeOp::SetupFormControl, id});
            form_controls_to_reassociate_.insert(id);
        }
    });
}

// Clears what the document holds about each node: the id map, hover and active node, snapshots and
// animations. The nodes themselves stay alive, and stylesheet unloads are only queued, so callers
// have to flush.
void DocumentMutator::mark_subtree_out_of_document(NodeId root) {
    const Names& nm = names();
    for_each_in_subtree(doc, root, [&](Node& n) {
        const NodeId id = n.id;
        n.flags &= ~node_flags::IN_DOCUMENT;
        doc.animations->remove_node(std::uint64_t(id) + 1);  // a reused id must not inherit them
        if (doc.hover_node == id) doc.hover_node.reset(), doc.hover_over_text = false;
        if (doc.active_node == id) doc.active_node.reset();
        if (n.has_snapshot) {
            doc.snapshots.erase(id);
            n.has_snapshot = false;
        }
        if (!n.node.element) return;
        if (const std::string* v = n.attribute_value(nm.id)) doc.nodes_to_id.erase(*v);
        if (!n.is_element()) return;
        if (n.node.element->special_data.get<StylesheetSlot>()) queued_ops_.push_back({NodeOp::UnloadStylesheet, id});
        if (n.node.element->special_data.get<CanvasSlot>()) canvas_sources_changed_ = true;
    });
}

void DocumentMutator::flush_node_ops() {
    // The queue is taken out before it is worked through, because an operation can fill it again:
    // setup_form_control appends children, which marks them and calls this method a second time.
    // The inner call then handles only the new entries, and the outer one checks that each of its
    // nodes still exists.
    std::vector<std::pair<NodeOp, NodeId>> ops = std::move(queued_ops_);
    queued_ops_.clear();
    for (auto [op, id] : ops) {
        if (!doc.get(id)) continue;
        switch (op) {
        case NodeOp::LoadImage: load_image_source(id); break;
        case NodeOp::LoadStylesheet: load_linked_stylesheet(id); break;
        case NodeOp::UnloadStylesheet: doc.unload_stylesheet(id); break;
        case NodeOp::LoadCanvasSource: load_canvas_source(id); break;
        case NodeOp::SetupFormControl: setup_form_control(id); break;
        }
    }
}

// ---- content --------------------------------------------------------------------------

void DocumentMutator::set_node_text(NodeId id, std::string_view text) {
    Node& n = doc.node(id);
    if (!n.is_text()) return;
    if (n.node.text->content == text) return;
    n.node.text->content = std::string(text);
    n.add_damage(damage::ALL);
    n.mark_ancestors_dirty();
    if (n.parent) {
        Node& p = doc.node(*n.parent);
        p.add_damage(damage::ALL);
        // For text inside a style or title element, noting the parent makes the end of the batch
        // read it again.
        note_title_or_style_node(*n.parent);
    }
}

static void mark_style_attribute_changed(Node& n) {
    n.add_hint(hint::RESTYLE_STYLE_ATTRIBUTE);
    n.dirty_descendants.store(true);
    // The restyle walk descends through dirty flags: the ancestors must lead it here.
    n.mark_ancestors_dirty();
}

// Inline blocks are shared between clones of a template: edits go to a private copy, so one
// clone's dynamic style never reaches the template or the other clones.

void DocumentMutator::set_style_property(NodeId id, std::string_view property, std::string_view value) {
    // The edit is made on a copy, which replaces the element's block only when the property is
    // accepted; a rejected value changes nothing. The text of the style attribute is not updated,
    // so writing that attribute later throws away what was set here.
    Node& n = doc.node(id);
    ElementData& e = n.element_data_expect();
    auto block = e.style_attribute ? std::make_shared<frelm::DeclarationBlock>(*e.style_attribute)
                                   : std::make_shared<frelm::DeclarationBlock>();
    if (!block->set_property(property, value)) return;
    e.style_attribute = std::move(block);
    mark_style_attribute_changed(n);
}

void DocumentMutator::remove_style_property(NodeId id, std::string_view property) {
    Node& n = doc.node(id);
    ElementData& e = n.element_data_expect();
    if (!e.style_attribute) return;
    auto block = std::make_shared<frelm::DeclarationBlock>(*e.style_attribute);
    if (!block->remove_property(property)) return;
    e.style_attribute = std::move(block);
    mark_style_attribute_changed(n);
}

void DocumentMutator::set_sub_document(NodeId node, std::unique_ptr<DocumentInterface> document) {
    doc.set_sub_document(node, std::move(document));
}

void DocumentMutator::remove_sub_document(NodeId node) { doc.remove_sub_document(node); }

// ---- attributes -----------------------------------------------------------------------

static bool is_form_control_name(const Names& nm, const frelm::Atom& l) {
    return l == nm.button || l == nm.input || l == nm.select || l == nm.textarea;
}

static void set_form_state(Node& n, bool disabled) {
    const Names& nm = names();
    if (n.node.element && is_form_control_name(nm, n.node.element->name.local)) {
        // Both bits are cleared first, so the control ends up with exactly one of the two.
        n.element_state &= ~(state::ENABLED | state::DISABLED);
        n.element_state |= disabled ? state::DISABLED : state::ENABLED;
    }
    n.add_hint(hint::RESTYLE_SUBTREE);
    n.mark_ancestors_dirty();
}

/// A 64-bit float in the standard decimal syntax; finite values only.
static std::optional<double> parse_f64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s[0] == '+') s.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars also reads inf and nan, which the last test turns down. 1e2 gives 100; 5px is
    // refused because text is left over.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

void DocumentMutator::set_attribute(NodeId id, QualName name, std::string_view value) {
    const Names& nm = names();
    // The snapshot has to hold the attributes as they were, so it is recorded before anything is
    // stored.
    doc.record_snapshot(id);
    Node& n = doc.node(id);
    n.add_damage(damage::ALL);
    n.add_hint(hint::RESTYLE_SUBTREE);
    // Restyling from the parent down also reaches the siblings, whose rules may depend on this
    // attribute, as in [open] + p.
    if (n.parent) doc.node(*n.parent).add_hint(hint::RESTYLE_SUBTREE);
    n.mark_ancestors_dirty();
    if (!n.is_element()) return;
    ElementData& e = *n.node.element;
    // Stored first, because the updates below read the element's attributes again. Outside the
    // document an img src or a link href starts no load here; mark_subtree_in_document queues it
    // later.
    store_attribute(e.attrs, name, value);
    const frelm::Atom& attr = name.local;
    const frelm::Atom& tag = e.name.local;
    if (attr == nm.id) {
        e.id = frelm::Atom(value);
        return;
    }
    if (attr == nm.class_) {
        e.update_classes();
        return;
    }
    if (attr == nm.disabled || attr == nm.tabindex || attr == nm.href) {
        e.compute_focusability();
        // The mere presence of disabled counts: the value "false" disables the control as well.
        // href does not return here, since a link still has to load its sheet below.
        if (attr == nm.disabled && is_form_control_name(nm, tag)) {
            set_form_state(n, true);
            return;
        }
    } else if (attr == nm.style) {
        parse_style_attribute(e, doc.guard, doc.url);
        mark_style_attribute_changed(n);
        return;
    } else if (attr == nm.value) {
        if (TextInputData* input = e.special_data.text_input()) {
            FontGuard fonts = doc.font_context.lock();
            input->editor.set_text(value);
            input->editor.refresh_layout(*fonts, doc.layout_context);
        } else if (auto* range = e.special_data.get<RangeSlot>()) {
            if (auto v = parse_f64(value)) range->value = *v;
        }
        return;
    }
    if (!n.in_document()) return;
    if (tag == nm.input && attr == nm.checked) {
        // Only the words true and false are acted on; an empty value, for example, leaves the
        // checkbox as it is.
        if (value != "true" && value != "false") return;
        if (auto* cb = e.special_data.get<CheckboxSlot>()) cb->checked = value == "true";
        else if (e.special_data.is_none()) e.attrs.inner.push_back(Attribute{QualName::html("checked"), std::string(value)});
    } else if (tag == nm.img && attr == nm.src) {
        load_image_source(id);
    } else if (tag == nm.canvas && attr == nm.src) {
        load_canvas_source(id);
    } else if (tag == nm.link && attr == nm.href) {
        load_linked_stylesheet(id);
    }
}

void DocumentMutator::remove_attribute(NodeId id, const QualName& name) {
    const Names& nm = names();
    doc.record_snapshot(id);
    Node& n = doc.node(id);
    n.add_damage(damage::ALL);
    n.add_hint(hint::RESTYLE_SUBTREE);
    n.mark_ancestors_dirty();
    if (!n.is_element_like()) return;
    ElementData& e = *n.node.element;
    auto it = std::find_if(e.attrs.inner.begin(), e.attrs.inner.end(), [&](const Attribute& a) { return a.name == name; });
    if (it == e.attrs.inner.end()) return;
    e.attrs.inner.erase(it);
    const frelm::Atom& attr = name.local;
    const frelm::Atom& tag = e.name.local;
    if (attr == nm.class_) e.update_classes();
    if (attr == nm.id) {
        e.id.reset();
    } else if (attr == nm.value) {
        if (TextInputData* input = e.special_data.text_input()) {
            FontGuard fonts = doc.font_context.lock();
            input->editor.set_text("");
            input->editor.refresh_layout(*fonts, doc.layout_context);
        } else if (auto* range = e.special_data.get<RangeSlot>()) {
            // Without a value attribute the range goes back to 50, whatever it held before.
            range->value = 50.0;
        }
    } else if (attr == nm.disabled || attr == nm.tabindex || attr == nm.href) {
        e.compute_focusability();
        if (attr == nm.disabled && is_form_control_name(nm, tag)) set_form_state(n, false);
    } else if (attr == nm.style) {
        parse_style_attribute(e, doc.guard, doc.url);
        mark_style_attribute_changed(n);
    } else if (attr == nm.src && tag == nm.canvas) {
        canvas_sources_changed_ = true;
    } else if (attr == nm.href && tag == nm.link) {
        doc.unload_stylesheet(id);
    }
}

// ---- element behaviour ----------------------------------------------------------------

void DocumentMutator::load_image_source(NodeId id) {
    Node& n = doc.node(id);
    if (!n.is_element_like()) return;
    const std::string* src = n.attribute_value(names().src);
    if (!src || src->empty()) return;
    std::optional<std::string> url = doc.resolve_url(*src);
    if (!url) return;
    // Three cases, keyed by the resolved URL: a cached image is used at once, a URL already being
    // fetched gains another waiter, and a new one starts the fetch. Two img elements with the same
    // source therefore share one request while it is under way.
    if (auto it = doc.image_cache.find(*url); it != doc.image_cache.end()) {
        n.node.element->special_data = NodeSpecificData{ImageSlot{it->second}};
        n.layout_cache.clear();
        n.add_damage(damage::ALL);
        return;
    }
    if (auto it = doc.image_waiters.find(*url); it != doc.image_waiters.end()) {
        it->second.push_back(ImageWaiter{id, ImageTargetKind::Element, 0});
        return;
    }
    // The waiter is entered before the fetch starts, so that an answer arriving at once finds it
    // and a second load of the same URL takes the branch above.
    doc.image_waiters[*url].push_back(ImageWaiter{id, ImageTargetKind::Element, 0});
    std::shared_ptr<Fetcher> fetcher = doc.fetcher;
    fetcher->fetch(doc.doc_id, ResourceRequest::make(*url), make_image_handler(doc, *url));
}

void DocumentMutator::load_linked_stylesheet(NodeId id) {
    const Names& nm = names();
    Node& n = doc.node(id);
    bool blocking = false;
    for (std::optional<NodeId> p = n.parent; p; p = doc.node(*p).parent)
        if (doc.node(*p).is_named(nm.head)) {
            blocking = true;
            break;
        }
    if (!n.is_element_like()) return;
    const std::string* rel = n.attribute_value(nm.rel);
    const std::string* href = n.attribute_value(nm.href);
    if (!rel || !href) return;
    bool is_sheet = false;
    for (const frelm::Atom& t : split_class_list(*rel))
        if (t == nm.stylesheet) is_sheet = true;
    if (!is_sheet) return;
    std::optional<std::string> url = doc.resolve_url(*href);
    if (!url) return;
    std::uint64_t request = next_request_id();
    if (blocking) doc.pending_requests.insert(request);
    // A second load for the same link overwrites the entry, so it names the newest request. Both
    // tables are filled before the fetch, in case the answer comes at once.
    doc.link_requests[id] = request;
    std::shared_ptr<Fetcher> fetcher = doc.fetcher;
    fetcher->fetch(doc.doc_id, ResourceRequest::make(*url), make_stylesheet_handler(doc, *url, id, request));
}

/// An unsigned 64-bit decimal: an optional "+", then digits only.
static std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    // The digit test after the plus refuses a second sign: +7 gives 7, while ++7, -7 and 7a give
    // nothing, as does a number beyond 64 bits.
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

void DocumentMutator::load_canvas_source(NodeId id) {
    Node& n = doc.node(id);
    if (!n.is_element_like()) return;
    const std::string* src = n.attribute_value(names().src);
    if (!src) return;
    // The source of a canvas is a number here, not a URL. Text that is no such number leaves the
    // element's data as it was.
    if (auto v = parse_u64(*src)) {
        canvas_sources_changed_ = true;
        n.node.element->special_data = NodeSpecificData{CanvasSlot{*v}};
    }
}

void DocumentMutator::setup_form_control(NodeId id) {
    const Names& nm = names();
    Node& n = doc.node(id);
    if (!n.is_named(nm.input)) return;
    const std::string* type = n.attribute_value(nm.type);
    const std::string* value = n.attribute_value(nm.value);
    if (type && value && (*type == "reset" || *type == "button" || *type == "submit")) {
        NodeId t = create_text_node(*value);
        append_children(id, {t});
    } else if (type && *type == "file") {
        NodeId button = create_element(QualName::html("button"), {Attribute{QualName::html("type"), "button"},
                                                                  Attribute{QualName::html("tabindex"), "-1"}});
        NodeId label = create_element(QualName::html("label"), {});
        NodeId none = create_text_node("No File Selected");
        NodeId browse = create_text_node("Browse");
        // Makes button and label the input's children, to hold "Browse" and "No File Selected". If
        // the input is in the document, appending them marks them too and runs flush_node_ops
        // again for the new button.
        append_children(id, {button, label});
        append_children(label, {none});
        append_children(button, {browse});
    }
}

// ---- finishing pass -------------------------------------------------------------------

void DocumentMutator::flush_mutations() {
    const Names& nm = names();
    if (canvas_sources_changed_) doc.source_canvas = doc.has_source_canvas();
    if (title_node_) {
        const Node* t = doc.get(*title_node_);
        if (t && t->is_named(nm.title)) doc.shell->set_window_title(t->text_content());
        title_node_.reset();
    }
    // Only style elements still in the document bring their rules back.
    std::vector<NodeId> styles(style_nodes_to_reload_.begin(), style_nodes_to_reload_.end());
    // Sorted by id, so that the style elements are processed in a fixed order, whatever order the
    // set gives.
    std::sort(styles.begin(), styles.end());
    style_nodes_to_reload_.clear();
    for (NodeId id : styles) {
        const Node* s = doc.get(id);
        if (s && s->is_named(nm.style) && s->in_document()) doc.process_style_element(id);
    }
    std::vector<NodeId> controls(form_controls_to_reassociate_.begin(), form_controls_to_reassociate_.end());
    form_controls_to_reassociate_.clear();
    for (NodeId id : controls)
        if (doc.get(id)) reset_form_owner(doc, id);
}

}  // namespace quarn_dom

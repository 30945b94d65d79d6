// The document: construction, stylesheets, node operations, interaction state, viewport.
#include "bullet_font.hpp"
#include "names.hpp"
#include "util.hpp"

#include <quarn_dom/debug.hpp>
#include <quarn_dom/document.hpp>
#include <quarn_dom/font_metrics.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/traversal.hpp>
#include <quarn_dom/url.hpp>

#include <frelm/prefs.h>
#include <frelm/user_agent.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quarn_dom {


// Holds one document's node tree, style engine, stylesheets and interaction state, and keeps them
// in step as nodes, pointer, focus, selection and viewport change. The constructor sets up the
// lock, URL and hooks before it parses sheets, then creates the document node that other methods
// address as id 0. Hover, active and focus changes go through one state routine that records a
// snapshot before it edits bits and marks ancestors dirty. Selection endpoints are stored in
// symbolic form and resolved to nodes when read. The shared wrapper counts borrows and stops the
// program on conflicting access.
std::uint64_t next_document_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// The constructor and both viewport paths build their device here, so width, height, ratio and
// colour scheme are derived the same way each time. A colour scheme value of 1 means dark and
// every other value means light.
frelm::Device build_style_device(const ViewportInfo& v, const frelm::Atom& media_type,
                                 const text::SharedFontContext& fonts) {
    frelm::Device d;
    d.font_metrics = std::make_shared<QuarnFontMetricsProvider>(fonts);
    d.media_type = media_type;
    d.viewport_width = v.css_width();
    d.viewport_height = v.css_height();
    d.device_pixel_ratio = v.pixel_ratio();
    d.color_scheme = v.color_scheme == 1 ? frelm::ColorScheme::Dark : frelm::ColorScheme::Light;
    return d;
}

// Used only when the options carry no font context. One supplied by the caller is taken as it is,
// without the bullet font being registered here.
static text::SharedFontContext default_font_context() {
    text::FontContext fc;
    fc.collection.register_fonts(bullet_font_blob());
    return text::SharedFontContext(std::move(fc));
}

std::unique_ptr<BaseDocument> BaseDocument::make(DocumentOptions options) {
    return std::make_unique<BaseDocument>(std::move(options));
}

// The order of steps matters. The device needs the viewport, media type and font context, and
// parsing a sheet reads the URL and the lock and builds a loader from this object, so all of those
// are set before the first user agent sheet is added.
BaseDocument::BaseDocument(DocumentOptions o)
    : font_context(o.font_context ? std::move(*o.font_context) : default_font_context()) {
    doc_id = next_document_id();
    frelm::set_pref("layout.grid.enabled", true);
    frelm::set_pref("layout.unimplemented", true);
    frelm::set_pref("layout.columns.enabled", true);
    frelm::set_pref("layout.threads", std::int32_t(-1));
    viewport = o.viewport.value_or(ViewportInfo{});
    media_type = o.media_type.value_or(frelm::Atom("screen"));
    stylist = std::make_unique<frelm::Stylist>(build_style_device(viewport, media_type, font_context));
    guard = frelm::SharedRwLock::create();
    static const char* const FALLBACK_URL = "data:text/css;charset=utf-8;base64,";
    // The fallback stays in place both when no base URL is given and when the given one fails to
    // parse, so a bad base URL does not stop construction.
    url = FALLBACK_URL;
    if (o.base_url) {
        if (auto parsed = parse_document_url(*o.base_url)) url = *parsed;
    }
    // Each missing hook is replaced by a no-op object, so later code can call through these
    // pointers without testing them for null.
    fetcher = o.fetcher ? std::move(o.fetcher) : std::make_shared<NoopFetcher>();
    navigator = o.navigator ? std::move(o.navigator) : std::make_shared<NoopNavigator>();
    shell = o.shell_hooks ? std::move(o.shell_hooks) : std::make_shared<NoopShellHooks>();
    fragment_parser = o.fragment_parser ? std::move(o.fragment_parser) : std::make_shared<NoopHtmlFragmentParser>();
    messages = std::make_shared<DocumentMessageChannel>();
    nodes = std::make_unique<NodeStore>();
    // This must be the first node created in the new store, because document_node(), the
    // traversals and hit testing all look for the document at id 0.
    NodeId root = create_node(NodeKind::document());
    Node& doc_node = (*nodes)[root];
    doc_node.flags |= node_flags::IN_DOCUMENT;
    // A supplied list replaces the built-in sheet rather than adding to it, so a list that is
    // present but empty gives a document with no user agent rules.
    if (o.user_agent_stylesheets) {
        for (const std::string& css : *o.user_agent_stylesheets) add_user_agent_stylesheet(css);
    } else {
        add_user_agent_stylesheet(std::string(frelm::user_agent_stylesheet()));
    }
    // The document node is given initial computed values here, so it has a style before any style
    // pass has run.
    FrelmData data;
    data.styles.primary = std::make_shared<frelm::ComputedValues>(frelm::ComputedValues::initial());
    data.damage = damage::ALL;
    doc_node.frelm_element_data = std::move(data);
}

BaseDocument::~BaseDocument() {
    // Nodes first (they may hold nested documents), then the rest in field order.
    nodes.reset();
}

// Passing null installs the no-op hooks, which keeps the rule that shell can be called without a
// check.
void BaseDocument::install_shell_hooks(std::shared_ptr<ShellHooks> hooks) {
    shell = hooks ? std::move(hooks) : std::make_shared<NoopShellHooks>();
}

Node& BaseDocument::document_node() { return (*nodes)[0]; }

// Returns the first element among the document node's children, stepping over any other kinds of
// node. The result is null while the tree has no element.
Node* BaseDocument::root_element() {
    Node& d = document_node();
    for (NodeId c : d.children)
        if (Node& n = (*nodes)[c]; n.is_element()) return &n;
    return nullptr;
}

// For callers that need a root to exist. An empty document ends the program here, so use
// root_element() where the root may be absent.
Node& BaseDocument::document_element() {
    Node* r = root_element();
    if (!r) fatal("document has no root element");
    return *r;
}

// ---- stylesheets ----------------------------------------------------------------------

frelm::ParseOptions BaseDocument::sheet_parse_options(frelm::Origin origin) const {
    frelm::ParseOptions p;
    p.origin = origin;
    p.base_url = url;
    p.lock = guard;
    p.loader = make_stylesheet_loader(*this);
    return p;
}

void BaseDocument::add_user_agent_stylesheet(const std::string& css) {
    std::shared_ptr<const frelm::Stylesheet> sheet = frelm::Stylesheet::parse(css, sheet_parse_options(frelm::Origin::UserAgent));
    ua_stylesheets[css] = sheet;
    frelm::ReadGuard g(guard);
    stylist->append_stylesheet(std::move(sheet));
}

// Reads the element's text afresh and hands the result to store_stylesheet(), so calling it again
// after the text has changed replaces the old sheet.
void BaseDocument::process_style_element(NodeId id) {
    std::string text = node(id).text_content();
    std::string css = decode_html_entities(text);
    store_stylesheet(frelm::Stylesheet::parse(css, sheet_parse_options(frelm::Origin::Author)), id);
}

// Keeps three holders of a sheet in agreement: the stylesheets map, the owner's special data and
// the stylist. The owner must be element-like, otherwise the program stops.
void BaseDocument::store_stylesheet(std::shared_ptr<const frelm::Stylesheet> sheet, NodeId owner) {
    Node& n = node(owner);
    if (!n.is_element_like()) fatal("stylesheet owner is not an element");
    auto [it, inserted] = stylesheets.try_emplace(owner, sheet);
    // The owner already had a sheet. The stylist finds it by pointer, so it is removed while the
    // map entry still points to it, and only then is the entry overwritten.
    if (!inserted) {
        frelm::ReadGuard g(guard);
        stylist->remove_stylesheet(it->second.get());
        it->second = sheet;
    }
    n.element_data_expect().special_data = NodeSpecificData{StylesheetSlot{sheet}};
    // Author sheets are ordered by owner id. With sheets owned by 5 and 9, storing one for 7 finds
    // 9 as the next owner and inserts before its sheet, while storing one for 12 finds no later
    // owner and appends.
    auto next = stylesheets.upper_bound(owner);
    frelm::ReadGuard g(guard);
    if (next != stylesheets.end()) stylist->insert_stylesheet_before(sheet, next->second.get());
    else stylist->append_stylesheet(sheet);
    // The read guard is passed along, so it has to stay alive until this call returns.
    load_font_faces(RequestContext{messages, fetcher, shell, doc_id}, owner, *sheet, g);
}

void BaseDocument::unload_stylesheet(NodeId id) {
    Node& n = node(id);
    if (!n.is_element_like()) return;
    // The old data is moved into a local that keeps the sheet alive until the end of the function,
    // since the stylist is asked to remove it by raw pointer.
    NodeSpecificData old = std::move(n.element_data_expect().special_data);
    n.element_data_expect().special_data = NodeSpecificData{};
    if (auto* s = old.get<StylesheetSlot>()) {
        {
            frelm::WriteGuard g(guard);
            stylist->remove_stylesheet(s->sheet.get());
        }
        // Removing the sheet changes which rules can match, so the stylesheet origins are marked
        // dirty for the stylist to take the change into account.
        stylist->force_stylesheet_origins_dirty();
        stylesheets.erase(id);
    }
}

std::optional<std::string> BaseDocument::resolve_url(std::string_view text) const { return join_document_url(url, text); }

// ---- node operations ------------------------------------------------------------------

NodeId BaseDocument::create_node(NodeKind kind) {
    // The node is built with its own id, so the id is read ahead of the insertion. Nothing else
    // may be inserted between these two calls, or the node would carry an id that is not its slot.
    NodeId id = nodes->next_id();
    return nodes->insert(std::make_unique<Node>(*nodes, id, guard, std::move(kind)));
}

NodeId BaseDocument::create_text_node(std::string_view text) { return create_node(NodeKind::make_text(std::string(text))); }

// The returned copy has no parent, so the caller must attach it. Only children are followed:
// pseudo-element nodes and layout children are not copied.
NodeId BaseDocument::deep_clone_node(NodeId source) {
    // Iterative: copy each node, then its children, keeping a stack of (source, copy).
    auto copy_one = [this](NodeId src) -> NodeId {
        const Node& s = node(src);
        NodeKind kind;
        kind.type = s.node.type;
        if (s.node.element) kind.element = std::make_unique<ElementData>(s.node.element->clone());
        if (s.node.text) kind.text = std::make_unique<TextNodeData>(*s.node.text);
        // The copy starts in the creation state (form controls enabled or disabled; no
        // hover, focus, active or checked bits).
        return create_node(std::move(kind));
    };
    NodeId root = copy_one(source);
    std::vector<std::pair<NodeId, NodeId>> stack{{source, root}};
    while (!stack.empty()) {
        auto [src, dst] = stack.back();
        stack.pop_back();
        // The child list is copied by value, so creating nodes inside the loop cannot disturb the
        // list being walked.
        std::vector<NodeId> src_children = node(src).children;
        std::vector<NodeId> copies;
        copies.reserve(src_children.size());
        // Copies are collected in source order, so siblings keep their order even though the stack
        // handles the last child's subtree first. For A with children B and C, B' and C' are made
        // with parent A', then C's children are copied before B's.
        for (NodeId c : src_children) {
            NodeId cc = copy_one(c);
            node(cc).parent = dst;
            copies.push_back(cc);
            stack.emplace_back(c, cc);
        }
        node(dst).children = std::move(copies);
    }
    return root;
}

/// Frees a node's slot and every descendant's (pseudo-element nodes included when asked).
static std::unique_ptr<Node> take_subtree(NodeStore& store, NodeId id, bool with_pseudos) {
    std::unique_ptr<Node> top = store.remove(id);
    if (!top) return nullptr;
    std::vector<NodeId> pending, blocks;
    auto push_of = [&](const Node& n) {
        // Children are pushed in reverse so that the stack pops them in tree order.
        // Pseudo-elements are pushed after them and therefore come off first, before ahead of
        // after.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pending.push_back(*it);
        if (with_pseudos) {
            if (n.after_pseudo) pending.push_back(*n.after_pseudo);
            if (n.before_pseudo) pending.push_back(*n.before_pseudo);
            // Anonymous blocks live only in the layout tree: they go with their container.
            // What they wrap are the container's own children (or, in a block built before
            // the last change, nodes dropped since, whose ids may name other nodes by now):
            // the blocks go alone.
            if (const auto& boxes = n.layout_children.peek()) {
                for (NodeId c : *boxes) {
                    const Node* b = store.get(c);
                    // The id is checked against type and parent before it is trusted, because a
                    // stale layout list may hold ids that now belong to other nodes.
                    // Pseudo-elements are excluded here as they have already been queued.
                    if (b && b->type() == NodeType::AnonymousBlock && b->parent == n.id && n.before_pseudo != c &&
                        n.after_pseudo != c)
                        blocks.push_back(c);
                }
            }
        }
    };
    push_of(*top);
    while (!pending.empty()) {
        NodeId c = pending.back();
        pending.pop_back();
        std::unique_ptr<Node> n = store.remove(c);
        if (n) push_of(*n);
    }
    // Blocks are freed last and without a visit to what they wrap, so a node outside the removed
    // subtree cannot be freed through them.
    for (NodeId c : blocks) store.remove(c);
    return top;
}

// Also unlinks the id from its parent's child list. The returned node still carries its old parent
// id, and its descendants have already been freed.
std::unique_ptr<Node> BaseDocument::take_node(NodeId id) {
    std::unique_ptr<Node> n = take_subtree(*nodes, id, false);
    if (n && n->parent) {
        auto& c = node(*n->parent).children;
        c.erase(std::remove(c.begin(), c.end(), id), c.end());
    }
    return n;
}

std::unique_ptr<Node> BaseDocument::drop_node_subtree(NodeId id) { return take_subtree(*nodes, id, true); }

// Clears the document's references to a subtree but frees nothing, so it must run while the nodes
// can still be looked up. Node ids can come to name other nodes later, and a leftover id would
// then point focus, hover or selection at the wrong one.
void BaseDocument::forget_subtree(NodeId root) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
        NodeId id = stack.back();
        stack.pop_back();
        Node* n = get(id);
        if (!n) continue;
        if (focus == id) {
            // The input method is switched off here because no later blur will find this node as
            // the focused one.
            if (n->node.element && n->node.element->special_data.text_input()) shell->set_ime_enabled(false);
            focus.reset();
        }
        if (hover_node == id) hover_node.reset(), hover_over_text = false;
        if (active_node == id) active_node.reset();
        if (press_target == id) press_target.reset();
        if (selection_anchor && selection_anchor->node == id) selection_anchor.reset();
        if (selection_focus && selection_focus->node == id) selection_focus.reset();
        if (drag_state && drag_state->node == id) drag_state.reset();
        if (scroll_animation && scroll_animation->node == id) scroll_animation.reset();
        // An id can appear in form_owners as the control or as the owner. The key is erased
        // directly, but finding it as a value takes a pass over the whole map for each node
        // forgotten.
        sub_document_hosts.erase(id);
        form_owners.erase(id);
        for (auto it = form_owners.begin(); it != form_owners.end();) {
            if (it->second == id) it = form_owners.erase(it);
            else ++it;
        }
        if (n->has_snapshot) snapshots.erase(id), n->has_snapshot = false;
        if (auto it = stylesheets.find(id); it != stylesheets.end()) {
            {
                frelm::WriteGuard g(guard);
                stylist->remove_stylesheet(it->second.get());
            }
            stylist->force_stylesheet_origins_dirty();
            stylesheets.erase(it);
        }
        // Pseudo-element nodes are not in the child list, so they are pushed separately to have
        // their references cleared too.
        for (NodeId c : n->children) stack.push_back(c);
        if (n->before_pseudo) stack.push_back(*n->before_pseudo);
        if (n->after_pseudo) stack.push_back(*n->after_pseudo);
    }
}

// The host's special data and its entry in sub_document_hosts are set together here and cleared
// together in remove_sub_document(). Whatever special data the host had before is destroyed.
void BaseDocument::set_sub_document(NodeId id, std::unique_ptr<DocumentInterface> document) {
    Node& n = node(id);
    if (!n.is_element_like()) fatal("sub-document host is not an element");
    n.element_data_expect().special_data = NodeSpecificData{SubDocumentSlot{std::move(document)}};
    sub_document_hosts.insert(id);
}

void BaseDocument::remove_sub_document(NodeId id) {
    Node& n = node(id);
    if (!n.is_element_like()) fatal("sub-document host is not an element");
    n.element_data_expect().special_data = NodeSpecificData{};
    sub_document_hosts.erase(id);
}

bool BaseDocument::has_source_canvas() const {
    const Names& nm = names();
    TreeTraverser t(*this, 0);
    while (auto id = t.next()) {
        const Node& n = node(*id);
        // The attribute only has to be present; a canvas with an empty src also counts.
        if (n.is_named(nm.canvas) && n.attribute_value(nm.src)) return true;
    }
    return false;
}

// ---- snapshots and state --------------------------------------------------------------

static std::vector<frelm::SnapshotAttribute> convert_attributes(const Attributes& attrs) {
    const Names& nm = names();
    std::vector<frelm::SnapshotAttribute> out;
    out.reserve(attrs.inner.size());
    for (const Attribute& a : attrs.inner) {
        frelm::SnapshotAttribute s;
        s.local_name = a.name.local;
        s.ns = a.name.ns;
        if (a.name.local == nm.id) {
            s.value.kind = frelm::SnapshotAttrValue::Kind::Atom;
            s.value.atom = frelm::Atom(a.value);
        } else if (a.name.local == nm.class_) {
            s.value.kind = frelm::SnapshotAttrValue::Kind::TokenList;
            s.value.text = a.value;
            s.value.tokens = split_class_list(a.value);
        } else {
            s.value.text = a.value;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Must be called before the change it guards, because it copies the state and attributes as they
// are now.
void BaseDocument::record_snapshot(NodeId id) {
    Node& n = node(id);
    n.has_snapshot = true;
    n.snapshot_handled.store(false);
    // The first snapshot is kept. If hover and then active are set before the snapshot is cleared,
    // it still holds the state from before hover, which is what the next restyle must compare
    // with.
    if (snapshots.count(id)) return;
    frelm::ElementSnapshot snap;
    snap.state = std::uint32_t(n.element_state);
    if (n.node.element) snap.attributes = convert_attributes(n.node.element->attrs);
    snapshots.emplace(id, std::move(snap));
}

// Clearing happens before setting, so a bit named in both ends up set. State 0101 with clear 0001
// and set 0010 becomes 0110. The subtree hint is there because descendants' styles may depend on
// this element's state.
void BaseDocument::change_state(NodeId id, std::uint64_t set, std::uint64_t clear) {
    record_snapshot(id);
    Node& n = node(id);
    n.element_state = (n.element_state & ~clear) | set;
    n.add_hint(hint::RESTYLE_SUBTREE);
    n.mark_ancestors_dirty();
}

// Call this after hover_node and hover_over_text have been updated, since the cursor is worked out
// from both.
static void notify_cursor(BaseDocument& doc) {
    doc.shell->set_cursor(cursor_from_style(doc).value_or(DocumentCursor::Default));
    doc.shell->request_redraw();
}

// Returns whether the hovered node changed. Moving within the same node ends early, without
// touching any state or asking for a redraw.
bool BaseDocument::update_hover_at(float x, float y) {
    std::optional<HitResult> hit = hit_test_point(x, y);
    if (!hit && !hover_node) return false;
    if (hit && hover_node == hit->node) return false;
    std::vector<NodeId> new_chain = hit ? layout_ancestor_chain(*this, hit->node) : std::vector<NodeId>{};
    std::vector<NodeId> old_chain;
    // The previously hovered node may be gone by now. Its chain is then left empty and there is
    // nothing to clear.
    if (hover_node && get(*hover_node)) old_chain = layout_ancestor_chain(*this, *hover_node);
    std::size_t i = 0;
    while (i < old_chain.size() && i < new_chain.size() && old_chain[i] == new_chain[i]) ++i;
    // Only the parts after the common front change. With old chain 0, 1, 4, 6 and new chain 0, 1,
    // 5, the chains split at index 2, so 4 and 6 lose HOVER, 5 gains it, and 0 and 1 are not
    // restyled.
    for (std::size_t k = i; k < old_chain.size(); ++k) change_state(old_chain[k], 0, state::HOVER);
    for (std::size_t k = i; k < new_chain.size(); ++k) change_state(new_chain[k], state::HOVER, 0);
    hover_node = hit ? std::optional<NodeId>(hit->node) : std::nullopt;
    hover_over_text = hit && hit->is_text;
    notify_cursor(*this);
    return true;
}

bool BaseDocument::reset_hover() {
    if (!hover_node) return false;
    if (get(*hover_node))
        for (NodeId id : layout_ancestor_chain(*this, *hover_node)) change_state(id, 0, state::HOVER);
    hover_node.reset();
    hover_over_text = false;
    notify_cursor(*this);
    return true;
}

// Marks the hovered node and its layout ancestors active, and returns false only when nothing is
// hovered. If that node is already active, no new state changes are made.
bool BaseDocument::activate_hover_chain() {
    if (!hover_node) return false;
    if (active_node && active_node == hover_node) return true;
    release_active();
    for (NodeId id : layout_ancestor_chain(*this, *hover_node)) change_state(id, state::ACTIVE, 0);
    // The node is remembered separately from hover, so release_active() clears the chain that was
    // pressed even if the pointer has moved on.
    active_node = hover_node;
    return true;
}

bool BaseDocument::release_active() {
    // The field is emptied first, so it is cleared even when the node no longer exists. The result
    // says whether a node was recorded, not whether any state was changed.
    std::optional<NodeId> a = std::exchange(active_node, std::nullopt);
    if (!a) return false;
    if (get(*a))
        for (NodeId id : layout_ancestor_chain(*this, *a)) change_state(id, 0, state::ACTIVE);
    return true;
}

static bool is_text_input(const Node& n) { return n.node.element && n.node.element->special_data.text_input(); }

static void focus_ime(BaseDocument& doc, Node& n) {
    doc.shell->set_ime_enabled(true);
    const plokk::Layout& l = n.final_layout;
    // Final sizes include padding and border, so both are taken off. A width of 200 with padding 4
    // and border 1 on each side leaves 190, and x moves right by 5.
    float w = l.size.width - l.padding.left - l.padding.right - l.border.left - l.border.right;
    float h = l.size.height - l.padding.top - l.padding.bottom - l.border.top - l.border.bottom;
    auto [ax, ay] = absolute_position(n, 0, 0);
    // `absolute_position` includes the node's own location once; the caret area starts at
    // the content box.
    float x = ax + l.border.left + l.padding.left;
    float y = ay + l.border.top + l.padding.top;
    doc.shell->set_ime_cursor_area(x, y, w, h);
}

// The old node is dealt with before the new one. When focus moves between two text inputs, the
// input method is thus turned off and then on again, and ends enabled.
bool BaseDocument::focus_node(NodeId id) {
    if (focus == id) return false;
    if (focus) {
        if (Node* old = get(*focus)) {
            change_state(*focus, 0, state::FOCUS | state::FOCUSRING);
            if (is_text_input(*old)) shell->set_ime_enabled(false);
        }
    }
    change_state(id, state::FOCUS | state::FOCUSRING, 0);
    Node& n = node(id);
    if (is_text_input(n)) focus_ime(*this, n);
    focus = id;
    return true;
}

void BaseDocument::blur_focused() {
    if (!focus) return;
    // Focus is cleared before the node is looked up, so a focused node that has since been removed
    // still leaves the document unfocused.
    NodeId id = *std::exchange(focus, std::nullopt);
    Node* n = get(id);
    if (!n) return;
    change_state(id, 0, state::FOCUS | state::FOCUSRING);
    if (is_text_input(*n)) shell->set_ime_enabled(false);
}

// Falls back to the first element under the document node when nothing is focused or the focused
// node is gone. It gives no value when there is no element either.
std::optional<NodeId> BaseDocument::focus_or_document_element() const {
    if (focus && get(*focus)) return focus;
    const Node& d = node(0);
    for (NodeId c : d.children)
        if (node(c).is_element()) return c;
    return std::nullopt;
}

bool BaseDocument::focus_is_text_input() const {
    if (!focus) return false;
    const Node* n = get(*focus);
    return n && n->is_element() && is_text_input(*n);
}

// The flag is false only when nothing can be focused, and the id 0 beside it then has no meaning.
// With a single focusable node that already has focus, the result is still true.
std::pair<bool, NodeId> BaseDocument::move_focus(bool backwards) {
    std::vector<NodeId> list = collect_focusable_nodes(TreeTraverser(*this, 0));
    if (list.empty()) return {false, 0};
    std::size_t target = backwards ? list.size() - 1 : 0;
    if (focus) {
        auto it = std::find(list.begin(), list.end(), *focus);
        if (it != list.end()) {
            std::size_t k = std::size_t(it - list.begin());
            // Steps wrap at both ends. In a list of three, going forward from index 2 gives 0 and
            // going backward from index 0 gives 2. Without a focused entry in the list, forward
            // starts at the first and backward at the last.
            target = backwards ? (k == 0 ? list.size() - 1 : k - 1) : (k + 1 == list.size() ? 0 : k + 1);
        }
    }
    focus_node(list[target]);
    return {true, list[target]};
}

std::optional<NodeId> BaseDocument::labelled_control(NodeId label) const {
    const Names& nm = names();
    const Node& l = node(label);
    if (!l.is_element()) return std::nullopt;
    // A for attribute decides the outcome alone. If no input has that id, the label has no
    // control, and inputs nested inside the label are not tried.
    if (const std::string* f = l.attribute_value(nm.for_)) {
        TreeTraverser t(*this, 0);
        while (auto id = t.next()) {
            const Node& n = node(*id);
            if (n.is_element() && n.is_named(nm.input) && n.node.element->id &&
                n.node.element->id->view() == std::string_view(*f))
                return *id;
        }
        return std::nullopt;
    }
    TreeTraverser t(*this, label);
    while (auto id = t.next()) {
        const Node& n = node(*id);
        // The walk starts at the label, which is therefore excluded from the candidates. The first
        // input below it wins.
        if (*id != label && n.is_element() && n.is_named(nm.input)) return *id;
    }
    return std::nullopt;
}

// Passes over every node in the store and sets each matching checked flag from a comparison with
// the chosen id, so at most one stays on. The chosen node must carry the group name itself, or it
// is not touched.
void BaseDocument::sync_radio_group(std::string_view group, NodeId chosen) {
    const Names& nm = names();
    nodes->for_each([&](Node& n) {
        if (!n.is_element_like()) return;
        const std::string* name = n.attribute_value(nm.name);
        if (!name || *name != group) return;
        if (auto* cb = n.node.element->special_data.get<CheckboxSlot>()) cb->checked = n.id == chosen;
    });
}

// ---- selection ------------------------------------------------------------------------

static const Node* inline_root_above(const BaseDocument& doc, NodeId id) {
    const Node* n = &doc.node(id);
    while (!n->is_inline_root()) {
        if (!n->layout_parent) return nullptr;
        n = &doc.node(*n->layout_parent);
    }
    return n;
}

std::optional<std::pair<NodeId, std::size_t>> BaseDocument::text_offset_at(float x, float y) const {
    std::optional<HitResult> hit = hit_test_point(x, y);
    if (!hit) return std::nullopt;
    const Node* root = inline_root_above(*this, hit->node);
    if (!root || !root->node.element || !root->node.element->inline_layout_data) return std::nullopt;
    const text::Layout& layout = root->node.element->inline_layout_data->layout;
    const float s = layout.scale();
    // The text layout works in scaled units and the hit does not, so the point is multiplied by
    // the scale: x 10 at scale 2 becomes 20.
    text::Cursor c = text::Cursor::from_point(layout, hit->x * s, hit->y * s);
    return std::pair<NodeId, std::size_t>{root->id, c.index};
}

// Describes an anonymous block as its parent plus its position among the parent's anonymous
// blocks, which does not depend on the block's own id. For layout children 7, 9, 4, 12 where 9 and
// 12 are anonymous, 12 gives index 1. No pair means the node is not such a block; a pair without
// an index means it was not found in the list.
std::optional<std::pair<NodeId, std::optional<std::uint64_t>>> BaseDocument::anonymous_block_slot(
    const NodeStore& store, NodeId id) {
    const Node& n = store[id];
    if (n.type() != NodeType::AnonymousBlock || !n.parent) return std::nullopt;
    const Node& p = store[*n.parent];
    auto lc = p.layout_children.borrow();
    if (!*lc) return std::pair<NodeId, std::optional<std::uint64_t>>{*n.parent, std::nullopt};
    std::uint64_t index = 0;
    for (NodeId c : **lc) {
        if (c == id) return std::pair<NodeId, std::optional<std::uint64_t>>{*n.parent, index};
        if (store[c].type() == NodeType::AnonymousBlock) ++index;
    }
    return std::pair<NodeId, std::optional<std::uint64_t>>{*n.parent, std::nullopt};
}

// Moves only the focus end and needs an anchor to be set already. A point that hits no text leaves
// the selection as it was.
bool BaseDocument::drag_selection_to(float x, float y) {
    if (!selection_anchor) return false;
    auto at = text_offset_at(x, y);
    if (!at) return false;
    SelectionEndpoint e;
    auto slot = anonymous_block_slot(*nodes, at->first);
    if (slot && slot->second) {
        e.node = slot->first;
        e.anon_index = slot->second;
    } else {
        // Ordinary nodes, and blocks with no known position, are stored by their own id.
        e.node = at->first;
    }
    e.offset = at->second;
    selection_focus = e;
    shell->request_redraw();
    return true;
}

// The inverse of anonymous_block_slot(): it counts only anonymous blocks and returns the one at
// the index. If the layout now has fewer of them, there is no result.
std::optional<NodeId> BaseDocument::selection_endpoint_node(NodeId parent, std::uint64_t index) const {
    const Node* p = get(parent);
    if (!p) return std::nullopt;
    auto lc = p->layout_children.borrow();
    if (!*lc) return std::nullopt;
    std::uint64_t seen = 0;
    for (NodeId c : **lc) {
        if (node(c).type() != NodeType::AnonymousBlock) continue;
        if (seen == index) return c;
        ++seen;
    }
    return std::nullopt;
}

std::optional<NodeId> BaseDocument::resolve_endpoint(const SelectionEndpoint& e) const {
    // The node field has two meanings. With an index it names the parent of an anonymous block,
    // and without one it is the node itself.
    std::optional<NodeId> id = e.anon_index ? selection_endpoint_node(e.node, *e.anon_index) : std::optional<NodeId>(e.node);
    if (!id || !get(*id)) return std::nullopt;
    return id;
}

static const TextLayout* text_layout_of(const Node& n) {
    if (!n.is_element_like()) return nullptr;
    return n.node.element->inline_layout_data.get();
}

// Gives one range per text-bearing node, in the order nodes_between() lists them. It is empty when
// either end is missing or no longer resolves.
std::vector<SelectionRange> BaseDocument::selection_ranges() const {
    std::vector<SelectionRange> out;
    if (!selection_anchor || !selection_focus) return out;
    auto a = resolve_endpoint(*selection_anchor);
    auto f = resolve_endpoint(*selection_focus);
    if (!a || !f) return out;
    if (*a == *f) {
        // Within one node, a backward drag is put in order by swapping offsets, and a collapsed
        // selection gives no range.
        std::size_t s = std::min(selection_anchor->offset, selection_focus->offset);
        std::size_t e = std::max(selection_anchor->offset, selection_focus->offset);
        if (s != e) out.push_back({*a, s, e});
        return out;
    }
    std::vector<NodeId> list = nodes_between(*a, *f);
    if (list.empty()) return out;
    // each inline root once
    std::vector<NodeId> unique;
    for (NodeId id : list)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    // Decides which end comes first, so that dragging backward gives the same ranges as dragging
    // forward.
    const bool anchor_first = std::find(unique.begin(), unique.end(), *a) <= std::find(unique.begin(), unique.end(), *f);
    const NodeId start_node = anchor_first ? *a : *f, end_node = anchor_first ? *f : *a;
    const std::size_t start = anchor_first ? selection_anchor->offset : selection_focus->offset;
    const std::size_t end = anchor_first ? selection_focus->offset : selection_anchor->offset;
    // The first node runs from its offset to its end, middle nodes are taken whole and the last
    // runs up to its offset. With text lengths 10, 5 and 8, start 6 and end 3, the ranges are 6 to
    // 10, 0 to 5 and 0 to 3.
    for (NodeId id : unique) {
        const Node* n = get(id);
        if (!n) continue;
        const TextLayout* tl = text_layout_of(*n);
        if (!tl) continue;
        const std::size_t len = tl->text.size();
        if (id == start_node) {
            if (start < len) out.push_back({id, start, len});
        } else if (id == end_node) {
            // An end offset of 0 selects nothing here, and one past the current text length is
            // dropped rather than shortened.
            if (end >= 1 && end <= len) out.push_back({id, 0, end});
        } else if (len > 0) {
            out.push_back({id, 0, len});
        }
    }
    return out;
}

std::optional<std::string> BaseDocument::selection_text() const {
    std::string out;
    bool any = false;
    for (const SelectionRange& r : selection_ranges()) {
        const Node* n = get(r.node);
        if (!n) continue;
        const TextLayout* tl = text_layout_of(*n);
        // A range inside a single node has not been checked against the text length yet, so one
        // reaching past the end is skipped here.
        if (!tl || r.end > tl->text.size()) continue;
        // Offsets recorded before the text changed may no longer sit on a character boundary.
        std::size_t s = floor_char_boundary(tl->text, r.start), e = floor_char_boundary(tl->text, r.end);
        // Both offsets can move back to the same boundary, which leaves nothing to copy.
        if (s >= e) continue;
        if (!out.empty()) out += ' ';
        out.append(tl->text, s, e - s);
        any = true;
    }
    if (!any) return std::nullopt;
    return out;
}

// ---- viewport, scrolling, hit testing -------------------------------------------------

void BaseDocument::set_style_device(frelm::Device device) {
    frelm::ReadGuard g(guard);
    stylist->set_device(std::move(device));
    stylist->force_stylesheet_origins_dirty();
    relayout_all = true;
}

// NaN on either side counts as a difference, so the callers then rebuild inline layouts instead of
// keeping them.
static bool ratio_differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

void BaseDocument::apply_viewport(ViewportInfo v) {
    // Read before the viewport is overwritten, as the comparison below needs the earlier ratio.
    const float old_ratio = viewport.pixel_ratio();
    viewport = v;
    set_style_device(build_style_device(viewport, media_type, font_context));
    // A scroll by zero moves nothing by itself but clamps the position again, since a larger
    // viewport leaves less room to scroll. The limit uses the root's size from the last layout.
    scroll_viewport_by(0, 0);
    if (ratio_differs(old_ratio, viewport.pixel_ratio())) {
        invalidate_inline_layouts();
        shell->request_redraw();
    }
}

// Finishes an edit made directly on the document's viewport, using the copy from before it. If all
// five compared fields are equal, nothing is restyled or laid out again.
void commit_viewport_change(ViewportEdit edit) {
    BaseDocument& d = edit.doc;
    const ViewportInfo& o = edit.before;
    const ViewportInfo& v = d.viewport;
    if (v.scale == o.scale && v.zoom == o.zoom && v.color_scheme == o.color_scheme && v.width == o.width &&
        v.height == o.height)
        return;
    d.set_style_device(build_style_device(v, d.media_type, d.font_context));
    d.scroll_viewport_by(0, 0);
    if (ratio_differs(o.pixel_ratio(), v.pixel_ratio())) {
        d.invalidate_inline_layouts();
        d.shell->request_redraw();
    }
}

static double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Deltas are subtracted, so a negative dy scrolls down. With a root 2000 high and a viewport of
// 800 the limit is 1200: from 100, a dy of -300 gives 400 and a dy of 500 stops at 0. Returns
// whether the position changed.
bool BaseDocument::scroll_viewport_by(double dx, double dy) {
    dx = finite_or_zero(dx);
    dy = finite_or_zero(dy);
    double max_x = 0, max_y = 0;
    if (Node* root = root_element()) {
        max_x = double(root->final_layout.size.width) - double(viewport.css_width());
        max_y = double(root->final_layout.size.height) - double(viewport.css_height());
    }
    auto clamp = [](double target, double max) {
        // A NaN limit drops the upper bound only. A negative limit, from content smaller than the
        // viewport, is raised to 0 by the next line.
        double v = std::isnan(max) ? target : std::min(target, max);
        return std::max(v, 0.0);
    };
    double nx = clamp(viewport_scroll_x - dx, max_x);
    double ny = clamp(viewport_scroll_y - dy, max_y);
    bool changed = nx != viewport_scroll_x || ny != viewport_scroll_y;
    viewport_scroll_x = nx;
    viewport_scroll_y = ny;
    return changed;
}

bool BaseDocument::scroll_target_by(std::optional<NodeId> target, double dx, double dy, EventCallback& events) {
    if (target) return scroll_node_by(*this, *target, dx, dy, events);
    return scroll_viewport_by(dx, dy);
}

// Tests only the first element under the document node. The point is passed on unchanged, so
// viewport scroll is not added here.
std::optional<HitResult> BaseDocument::hit_test_point(float x, float y) const {
    const Node* d = get(0);
    if (!d) return std::nullopt;
    for (NodeId c : d->children) {
        const Node& n = node(c);
        if (n.is_element()) return hit_test(n, x, y);
    }
    return std::nullopt;
}

std::optional<ClientRect> BaseDocument::client_rect_of(NodeId id) const {
    const Node* n = get(id);
    if (!n) return std::nullopt;
    auto [x, y] = absolute_position(*n, 0, 0);
    // Subtracting the scroll position turns document coordinates into viewport ones: a node at y
    // 900 with the viewport scrolled by 400 is reported at 500.
    return ClientRect{double(x) - viewport_scroll_x, double(y) - viewport_scroll_y,
                      double(n->unrounded_layout.size.width), double(n->unrounded_layout.size.height)};
}

// Adjusts the input's own scroll offsets just enough to show the caret and returns whether either
// changed. It does nothing while the editor awaits relayout, because the caret geometry would be
// out of date.
bool BaseDocument::keep_caret_visible(NodeId id) {
    Node* n = get(id);
    if (!n || !n->is_element_like()) return false;
    TextInputData* input = n->node.element->special_data.text_input();
    if (!input || input->editor.needs_relayout()) return false;
    std::optional<text::Rect> caret = input->editor.cursor_geometry(1.5f);
    if (!caret) return false;
    // The editor reports scaled units, which are divided back to match the box sizes. The tiny
    // lower limit keeps a zero scale from dividing by zero.
    const float scale = std::max(input->editor.scale(), 1.1920929e-7f);
    const float x0 = caret->x0 / scale, y0 = caret->y0 / scale, x1 = caret->x1 / scale, y1 = caret->y1 / scale;
    const plokk::Layout& l = n->final_layout;
    const text::Layout& tl = input->editor.layout();
    auto axis = [](float lo, float hi, float extent, float margin_cap, double scroll, float text_extent) {
        // Keeps the caret a margin away from both edges. With extent 100, margin 8, scroll 0 and a
        // caret from 120 to 121.5, the far edge passes 92, so the scroll becomes 121.5 - 100 + 8 =
        // 29.5. The margin never exceeds the box itself.
        float m = std::min(extent, margin_cap);
        float s = float(scroll);
        if (m + s > lo) s = std::max(lo - m, 0.0f);
        else if (hi > extent + s - m) s = hi - extent + m;
        // The offset stays between zero and the overflow of the text, so text that fits is not
        // scrolled.
        return double(std::clamp(s, 0.0f, std::max(text_extent - extent, 0.0f)));
    };
    const float w = std::max(l.size.width - l.padding.left - l.padding.right - l.border.left - l.border.right, 0.0f);
    double nx = axis(x0, x1, w, 8.0f, n->scroll_x, tl.width() / scale);
    // A single-line input keeps this zero, which also resets any vertical scroll it had.
    double ny = 0;
    if (input->is_multiline) {
        const float h = std::max(l.size.height - l.padding.top - l.padding.bottom - l.border.top - l.border.bottom, 0.0f);
        ny = axis(y0, y1, h, 4.0f, n->scroll_y, tl.height() / scale);
    }
    bool changed_x = nx != n->scroll_x, changed_y = ny != n->scroll_y;
    n->scroll_x = nx;
    n->scroll_y = ny;
    return changed_x || changed_y;
}

std::optional<DocumentCursor> cursor_from_style(const BaseDocument& doc) {
    if (!doc.hover_node) return std::nullopt;
    const Node* n = doc.get(*doc.hover_node);
    if (!n) return std::nullopt;
    if (n->node.element) {
        // Over a nested document, the answer comes from that document's own hover node and styles,
        // at any depth of nesting.
        if (auto* sub = n->node.element->special_data.get<SubDocumentSlot>(); sub && sub->document) {
            DocumentGuard g = sub->document->inner();
            return cursor_from_style(*g);
        }
    }
    const frelm::ComputedValues* cs = n->computed_style();
    if (!cs) return std::nullopt;
    using C = frelm::Cursor;
    switch (cs->cursor) {
    case C::None: return std::nullopt;
    case C::Pointer: return DocumentCursor::Pointer;
    case C::ContextMenu: return DocumentCursor::ContextMenu;
    case C::Help: return DocumentCursor::Help;
    case C::Auto:
    case C::Default: break;
    default:
        // progress .. zoom-out keep their order in both lists
        return DocumentCursor(std::uint8_t(DocumentCursor::Progress) + (std::uint8_t(cs->cursor) - std::uint8_t(C::Progress)));
    }
    // With no specific cursor from the style, the node decides: a text input gives the text
    // cursor, a link at or above it in the layout tree gives the pointer, and otherwise it depends
    // on whether the pointer is over text.
    if (is_text_input(*n)) return DocumentCursor::Text;
    const Names& nm = names();
    const Node* p = n;
    while (true) {
        if (p->is_element() && p->is_named(nm.a)) return DocumentCursor::Pointer;
        if (!p->layout_parent) return doc.hover_over_text ? DocumentCursor::Text : DocumentCursor::Default;
        p = &doc.node(*p->layout_parent);
    }
}

// ---- shared document ------------------------------------------------------------------

SharedDocument::SharedDocument(std::unique_ptr<BaseDocument> doc) : cell_(std::make_shared<Cell>()) {
    cell_->doc = std::move(doc);
}

// The borrow count is positive while there are readers, 0 when free and -1 during a write. Several
// reads may overlap, but a read during a write stops the program.
DocumentGuard SharedDocument::inner() {
    if (cell_->borrows < 0) fatal("shared document read while it is being written");
    ++cell_->borrows;
    // The release callback holds its own reference to the cell, so the count and the document
    // outlive this wrapper for as long as the guard needs them.
    auto cell = cell_;
    return DocumentGuard(DocumentGuard::Kind::CellBorrow, cell->doc.get(), [cell] { --cell->borrows; });
}

// Needs sole use: any open guard, whether for reading or writing, makes this fatal.
DocumentGuard SharedDocument::inner_mut() {
    if (cell_->borrows != 0) fatal("shared document written while it is in use");
    cell_->borrows = -1;
    auto cell = cell_;
    return DocumentGuard(DocumentGuard::Kind::CellBorrow, cell->doc.get(), [cell] { cell->borrows = 0; });
}

void SharedDocument::handle_ui_event(const UiEvent& event) {
    // The write borrow lasts for the whole event, so code run by the handler must not call
    // inner(), inner_mut() or id() on the same shared document.
    DocumentGuard g = inner_mut();
    g->handle_ui_event(event);
}

// Takes a read borrow even for this one field, so it cannot be called while the document is being
// written.
std::uint64_t SharedDocument::id() {
    DocumentGuard g = inner();
    return g->doc_id;
}

}  // namespace quarn_dom

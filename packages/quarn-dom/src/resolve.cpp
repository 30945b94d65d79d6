// The per-frame pipeline: messages, kinetic scroll, restyle, damage, boxes, layout.
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/layout.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_dom/traversal.hpp>

#include "layout/common.hpp"

#include <frelm/traversal.h>
#include <profiler/profiler.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quarn_dom {

namespace {

constexpr const char* RESOLVE_FN = "quarn_dom::resolve::<impl quarn_dom::document::BaseDocument>::resolve";
constexpr const char* DEFERRED_FN =
    "quarn_dom::resolve::<impl quarn_dom::document::BaseDocument>::resolve_deferred_tasks";

// Fling decay per millisecond of frame time.
constexpr double FLING_DECAY = 0.00300000120000048;
constexpr double FLING_STOP = 0.1;

void handle_messages(BaseDocument& doc, const ResolveOptions& options) {
    if (!doc.messages || !options.handle_message) return;  // no handler: they stay queued
    for (DocumentMessage& m : doc.messages->drain()) options.handle_message(doc, std::move(m));
}

// The last phase of damage (see node.hpp): it lives only on the marked paths (and on the
// boxes built this frame, found through their containers); the walk clears it there, then
// the frame's marks expire together.
void clear_damage_below(BaseDocument& doc, Node& n) {
    if (n.frelm_element_data && n.frelm_element_data->damage) {
        n.frelm_element_data->damage = 0;
        // A new style no flush has handed to layout: the next flush that reaches it must.
        if (n.flushed_epoch != doc.nodes->damage_epoch()) n.flushed_epoch = 0;
    }
    n.dirty_descendants.store(false);
    auto visit = [&](NodeId c) {
        Node* child = doc.get(c);
        if (child && child->needs_layout_visit()) clear_damage_below(doc, *child);
    };
    for (NodeId c : n.children) {
        // Texts and comments carry the flag too (it is set when a node is made).
        if (Node* child = doc.get(c)) child->dirty_descendants.store(false);
        visit(c);
    }
    if (n.before_pseudo) visit(*n.before_pseudo);
    if (n.after_pseudo) visit(*n.after_pseudo);
    // Anonymous blocks are nobody's DOM children.
    if (const auto& kids = n.layout_children.peek())
        for (NodeId c : *kids)
            if (Node* child = doc.get(c); child && child->type() == NodeType::AnonymousBlock &&
                                          c != n.before_pseudo && c != n.after_pseudo)
                visit(c);
}

void clear_damage(BaseDocument& doc) {
    clear_damage_below(doc, doc.document_node());
    doc.nodes->next_damage_epoch();
}

std::uint32_t saturate_u32(double v) {
    if (!(v > 0)) return 0;  // negative and NaN
    if (v >= 4294967295.0) return 4294967295u;
    return std::uint32_t(v);
}

bool is_animating(const BaseDocument& doc) {
    return doc.has_active_animations || doc.source_canvas || doc.subdocument_animating || doc.scroll_animation;
}

}  // namespace

// Each nested document is laid out at its host's size, in the enclosing window's scale, zoom
// and colour scheme, then resolved with the same clock.
void resolve_sub_documents(BaseDocument& doc, double now, const ResolveOptions& options) {
    bool any = false;
    for (NodeId id : doc.sub_document_hosts) {
        Node* host = doc.get(id);
        if (!host) fatal("invalid key");
        if (!host->node.element) continue;
        auto* slot = host->node.element->special_data.get<SubDocumentSlot>();
        if (!slot || !slot->document) continue;
        const double ratio = double(doc.viewport.scale) * double(doc.viewport.zoom);
        const double w = host->final_layout.size.width, h = host->final_layout.size.height;
        DocumentGuard guard = slot->document->inner_mut();
        BaseDocument& sub = *guard;
        ViewportEdit edit(sub);
        sub.viewport.scale = doc.viewport.scale;
        sub.viewport.zoom = doc.viewport.zoom;
        sub.viewport.color_scheme = doc.viewport.color_scheme;
        sub.viewport.width = saturate_u32(ratio * w);
        sub.viewport.height = saturate_u32(ratio * h);
        commit_viewport_change(edit);
        resolve(sub, now, options);
        any = any || is_animating(sub);
    }
    doc.subdocument_animating = any;
}

void step_scroll_animation(BaseDocument& doc) {
    if (!doc.scroll_animation) return;
    ScrollAnimation& a = *doc.scroll_animation;
    const double t = double(event_clocks(doc).wall_ms());
    const double dt = std::max(0.0, t - a.last_step_ms);
    double factor = 1.0 + (-FLING_DECAY * dt);
    bool ended = false;
    if (!(factor > 0)) {
        factor = 0;
        ended = true;
    }
    a.velocity_x *= factor;
    a.velocity_y *= factor;
    a.last_step_ms = t;
    const NodeId target = a.node;
    const double dx = dt * a.velocity_x, dy = dt * a.velocity_y;
    if (ended || (std::abs(a.velocity_x) < FLING_STOP && std::abs(a.velocity_y) < FLING_STOP))
        doc.scroll_animation.reset();
    if (dx != 0 || dy != 0) {
        NoopEventCallback drop;
        scroll_node_by(doc, target, dx, dy, drop);
    }
}

void restyle_document(BaseDocument& doc, double now) {
    Node* root = doc.root_element();
    if (!root) fatal("document has no root element");
    const frelm::Element& root_el = root->as_frelm();
    // One read guard serves both the author and the user-agent sheets: a second shared lock
    // of the same mutex on one thread can deadlock behind a waiting writer.
    const frelm::ReadGuard guard(doc.guard);

    if (doc.stylist->flush(guard)) {
        frelm::invalidate_all(root_el);
        doc.relayout_all = true;
    }
    std::vector<frelm::SnapshotEntry> entries;
    entries.reserve(doc.snapshots.size());
    for (const auto& [id, snap] : doc.snapshots) {
        const Node* n = doc.get(id);
        if (n && n->is_element_like() && n->in_document()) entries.push_back({&n->as_frelm(), &snap});
    }
    frelm::invalidate_snapshots(*doc.stylist, entries);

    // Entries of nodes that left the document are dropped here instead of being advanced.
    doc.animations->tick(now, [&doc](std::uint64_t key) {
        Node* n = key ? doc.get(NodeId(key - 1)) : nullptr;
        if (!n || !n->in_document()) return false;
        n->add_hint(hint::RESTYLE_SELF);
        n->mark_ancestors_dirty();
        return true;
    });

    if (frelm::needs_traversal(root_el)) {
        frelm::StylePool::Shared pool = frelm::StylePool::shared();
        frelm::RestyleContext ctx;
        ctx.stylist = doc.stylist.get();
        ctx.guard = &guard;
        ctx.animations = doc.animations.get();
        ctx.now = now;
        ctx.pool = pool.pool;
        frelm::restyle_subtree(root_el, ctx);
    }

    for (const auto& [id, snap] : doc.snapshots)
        if (Node* n = doc.get(id)) n->has_snapshot = false;
    doc.snapshots.clear();
    doc.animations->clean_up();
    doc.has_active_animations = doc.animations->has_active_animations();
}

void resolve(BaseDocument& doc, double now, const ResolveOptions& options) {
    PROFILER_SCOPE(RESOLVE_FN, "");
    if (!doc.root_element()) return;
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: handle_messages");
        handle_messages(doc, options);
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: scroll_animation");
        step_scroll_animation(doc);
    }
    const NodeId root = doc.document_element().id;
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: stylist (style recalc)");
        restyle_document(doc, now);
    }
    std::uint16_t d = 0;
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: propagate_damage_flags");
        d = propagate_damage_flags(doc, root);
    }
    if (doc.relayout_all) {
        // A change that concerns every box (a style sheet, the viewport): every measurement goes.
        doc.nodes->for_each([](Node& n) { layout_detail::empty_measurements(n); });
        doc.relayout_all = false;
    } else if (d & damage::GEOMETRY) {
        // The document node is the initial containing block above the root element, where
        // propagation starts: GEOMETRY's promise is kept for it here.
        layout_detail::empty_measurements(doc.document_node());
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: layout_children (box construction)");
        construct_boxes(doc);
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: deferred_tasks (inline layout)");
        PROFILER_SCOPE(DEFERRED_FN, "");
        std::vector<NodeId> ids = doc.deferred_tasks;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        PROFILER_SCOPE_DATA(DEFERRED_FN, "deferred tasks", std::to_string(ids.size()) + " tasks");
        build_inline_layouts(doc);
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: flush_styles_to_layout");
        flush_layout_styles(doc);
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: layout");
        layout_document(doc);
        place_stacking_entries(doc);
        if (doc.focus) doc.keep_caret_visible(*doc.focus);
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: clear_damage");
        clear_damage(doc);
    }
    {
        PROFILER_SCOPE(RESOLVE_FN, "resolve: subdocs");
        resolve_sub_documents(doc, now, options);
    }
}

}  // namespace quarn_dom

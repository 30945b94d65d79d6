// The per-frame hand-over of computed styles to layout and paint: layout styles, background
// images, the order of flex and grid items, the paint order of in-flow children, and the
// z-index lists of stacking contexts.
#include <quarn_dom/layout.hpp>
#include <quarn_dom/net.hpp>

#include <frelm_plokk/convert.h>
#include <profiler/profiler.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace quarn_dom {

namespace {

constexpr const char* FLUSH_FN =
    "quarn_dom::layout::damage::<impl quarn_dom::document::BaseDocument>::flush_styles_to_layout_impl";

bool is_absolute_or_fixed(frelm::Position p) {
    return p == frelm::Position::Absolute || p == frelm::Position::Fixed;
}

bool is_flex_or_grid(const plokk::LayoutStyle& s) {
    return s.display == plokk::Display::FLEX || s.display == plokk::Display::GRID;
}

/// Whether a child with this style paints its positioned descendants in a list of its own.
bool starts_stacking_context(const frelm::ComputedValues* s, bool flexgrid) {
    if (!s) return false;
    if (!(s->opacity == 1.0f)) return true;  // NaN too
    switch (s->position) {
    case frelm::Position::Fixed:
    case frelm::Position::Sticky:
        return true;
    case frelm::Position::Relative:
    case frelm::Position::Absolute:
        return !s->z_index_auto;
    case frelm::Position::Static:
        return !s->z_index_auto && flexgrid;
    }
    return false;
}

/// Whether a child leaves the in-flow paint list for its stacking context's z-index list.
bool has_zindex_entry(const frelm::ComputedValues* s) {
    return s && !s->z_index_auto && s->z_index != 0 && s->position != frelm::Position::Static;
}

std::int32_t layout_order_key(const Node& n) {
    const frelm::ComputedValues* s = n.computed_style();
    if (!s) return 0;
    if (s->pseudo == frelm::PseudoElement::Before) return INT_MIN;
    if (s->pseudo == frelm::PseudoElement::After) return INT_MAX;
    return s->order;
}

std::int32_t paint_order_key(const Node& n, bool flexgrid) {
    const frelm::ComputedValues* s = n.computed_style();
    if (!s) return 0;
    if (flexgrid) return is_absolute_or_fixed(s->position) ? 0 : s->order;
    return (s->float_ != frelm::Float::None ? 1 : 0) + (is_absolute_or_fixed(s->position) ? 2 : 0);
}

template <class Key>
void stable_sort_by(std::vector<NodeId>& ids, Key key) {
    if (ids.size() < 2) return;
    std::stable_sort(ids.begin(), ids.end(), [&](NodeId a, NodeId b) { return key(a) < key(b); });
}

/// Points each background layer of an element at its image: the cached one, a load already
/// waited for, or a new load (one request per URL however many layers wait for it).
void refresh_background_images(BaseDocument& doc, Node& n, const frelm::ComputedValues& s) {
    ElementData& e = *n.node.element;
    e.background_images.resize(s.background.size());
    for (std::size_t i = 0; i < s.background.size(); ++i) {
        const frelm::Image& image = s.background[i].image;
        std::optional<BackgroundImageData>& entry = e.background_images[i];
        if (image.kind != frelm::Image::Kind::Url || image.url.empty()) {
            entry.reset();
            continue;
        }
        const std::string& url = image.url;
        if (entry && entry->url == url) continue;
        if (auto cached = doc.image_cache.find(url); cached != doc.image_cache.end()) {
            entry = BackgroundImageData{url, ImageStatus::Ok, cached->second};
            continue;
        }
        entry = BackgroundImageData{url, ImageStatus::Loading, {}};
        const ImageWaiter waiter{n.id, ImageTargetKind::Background, i};
        if (auto pending = doc.image_waiters.find(url); pending != doc.image_waiters.end()) {
            pending->second.push_back(waiter);
            continue;
        }
        doc.image_waiters[url] = {waiter};
        if (std::shared_ptr<Fetcher> fetcher = doc.fetcher)
            fetcher->fetch(doc.doc_id, ResourceRequest::make(url), make_image_handler(doc, url));
    }
}

void store_stacking_context(BaseDocument& doc, Node& n, std::vector<ZIndexChild> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZIndexChild& a, const ZIndexChild& b) { return a.z_index < b.z_index; });
    auto context = std::make_unique<StackingContext>();
    context->negative_count = std::uint32_t(
        std::find_if(entries.begin(), entries.end(), [](const ZIndexChild& c) { return c.z_index >= 0; }) -
        entries.begin());
    context->entries = std::move(entries);
    union_child_boxes(*context, *doc.nodes);
    n.stacking_context = std::move(context);
}

}  // namespace

void flush_styles_to_layout_impl(BaseDocument& doc, NodeId id, std::vector<ZIndexChild>* enclosing) {
    PROFILER_SCOPE(FLUSH_FN, "");
    Node& n = doc.node(id);
    // A subtree without damage, flushed in the same role as last time, hands on what it
    // handed on then; its styles, orders and stacking records stand.
    if (n.flushed_epoch != 0 && !n.needs_layout_visit() && n.own_stacking_context == (enclosing == nullptr)) {
        if (enclosing)
            enclosing->insert(enclosing->end(), n.stacking_contribution.begin(), n.stacking_contribution.end());
        return;
    }
    n.own_stacking_context = enclosing == nullptr;
    n.flushed_epoch = doc.nodes->damage_epoch();
    std::vector<ZIndexChild> local;

    if (const frelm::ComputedValues* s = n.computed_style()) {
        static const frelm::Atom img("img"), canvas("canvas"), svg("svg");
        n.layout_style = frelm_plokk::to_layout_style(*s);
        n.layout_style.item_is_replaced = n.is_named(img) || n.is_named(canvas) || n.is_named(svg);
        n.constructed_display = s->display;
        if (n.is_element_like()) refresh_background_images(doc, n, *s);
    } else if (n.type() == NodeType::Document) {
        n.layout_style = plokk::LayoutStyle{};
        n.layout_style.display = plokk::Display::BLOCK;
    } else {
        // Nothing to lay out for an unstyled node.
        n.layout_style = plokk::LayoutStyle{};
        n.layout_style.display = plokk::Display::NONE;
    }

    std::optional<std::vector<NodeId>> children;
    {
        auto cell = n.layout_children.borrow_mut();
        children = std::exchange(*cell, std::nullopt);
    }
    if (children) {
        const bool flexgrid = is_flex_or_grid(n.layout_style);
        for (NodeId c : *children) {
            const bool own = starts_stacking_context(doc.node(c).computed_style(), flexgrid);
            flush_styles_to_layout_impl(doc, c, own ? nullptr : &local);
        }
        if (flexgrid) stable_sort_by(*children, [&](NodeId c) { return layout_order_key(doc.node(c)); });
        {
            auto paint = n.paint_children.borrow_mut();
            if (!*paint) paint->emplace();
            std::vector<NodeId>& list = **paint;
            list.clear();
            for (NodeId c : *children) {
                const frelm::ComputedValues* s = doc.node(c).computed_style();
                if (has_zindex_entry(s))
                    local.push_back(ZIndexChild{c, 0, 0, s->z_index});
                else
                    list.push_back(c);
            }
            stable_sort_by(list, [&](NodeId c) { return paint_order_key(doc.node(c), flexgrid); });
        }
        *n.layout_children.borrow_mut() = std::move(children);
    }

    Node& self = doc.node(id);
    if (enclosing) {
        const float dx = self.final_layout.location.x - float(self.scroll_x);
        const float dy = self.final_layout.location.y - float(self.scroll_y);
        for (ZIndexChild& e : local) {
            e.offset_x += dx;
            e.offset_y += dy;
            enclosing->push_back(e);
        }
        self.stacking_contribution = std::move(local);
    } else {
        self.stacking_contribution.clear();
        if (local.empty())
            doc.stacking_roots.erase(id);
        else
            doc.stacking_roots.insert(id);
        store_stacking_context(doc, self, std::move(local));
    }
}

void flush_layout_styles(BaseDocument& doc) {
    Node& document = doc.document_node();
    document.layout_style = plokk::LayoutStyle{};
    document.layout_style.display = plokk::Display::BLOCK;
    if (Node* root = doc.root_element()) flush_styles_to_layout_impl(doc, root->id, nullptr);
}

// The flush runs before layout, so the offsets it accumulated are those of the previous
// frame's boxes: recompute them, and each context's bounds, from the boxes just laid out.
void place_stacking_entries(BaseDocument& doc) {
    // Only contexts with entries have anything to place; a context left outside the layout
    // tree (or a slot reused since) is skipped.
    for (auto it = doc.stacking_roots.begin(); it != doc.stacking_roots.end();) {
        Node* found = doc.get(*it);
        if (!found || !found->stacking_context || found->stacking_context->entries.empty()) {
            it = doc.stacking_roots.erase(it);
            continue;
        }
        ++it;
        Node& n = *found;
        std::vector<ZIndexChild>& entries = n.stacking_context->entries;
        if (!std::all_of(entries.begin(), entries.end(), [&](const ZIndexChild& e) { return doc.get(e.id); }))
            continue;  // a context no flush has reached since its entries went
        for (ZIndexChild& e : entries) {
            float x = 0, y = 0;
            std::optional<NodeId> p = doc.node(e.id).layout_parent;
            while (p && *p != n.id) {
                const Node* up = doc.get(*p);
                if (!up) {
                    p.reset();
                    break;
                }
                const Node& m = *up;
                x += m.final_layout.location.x - float(m.scroll_x);
                y += m.final_layout.location.y - float(m.scroll_y);
                p = m.layout_parent;
            }
            if (!p) continue;  // not below this context after all: keep the flush's offset
            e.offset_x = x;
            e.offset_y = y;
        }
        union_child_boxes(*n.stacking_context, *doc.nodes);
    }
}

}  // namespace quarn_dom

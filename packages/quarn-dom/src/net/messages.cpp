// Applying finished loads to the document: images to their waiters and the cache,
// linked stylesheets to their link, web fonts to the font context.
#include "names.hpp"
#include "util.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/net.hpp>

namespace quarn_dom {

namespace {

/// The resolved src of a live img element, or none.
std::optional<std::string> img_source(const BaseDocument& doc, const Node& n) {
    if (!n.is_named(names().img)) return std::nullopt;
    const std::string* src = n.attribute_value(names().src);
    if (!src || src->empty()) return std::nullopt;
    return doc.resolve_url(*src);
}

void apply_image(BaseDocument& doc, const std::string& url, const ImageData& image) {
    std::vector<ImageWaiter> waiters;
    if (auto it = doc.image_waiters.find(url); it != doc.image_waiters.end()) {
        waiters = std::move(it->second);
        doc.image_waiters.erase(it);
    }
    doc.image_cache[url] = image;
    for (const ImageWaiter& w : waiters) {
        // Waiters name nodes by id only: the node may be gone, its id given to another
        // node, or its source changed since the load started. Apply the image only
        // where it is still wanted.
        Node* n = doc.get(w.node);
        if (!n || !n->element_data()) continue;
        ElementData& e = *n->element_data();
        if (w.target == ImageTargetKind::Element) {
            if (img_source(doc, *n) != url) continue;
            e.special_data = NodeSpecificData{ImageSlot{image}};
            n->layout_cache.clear();
            n->add_damage(damage::ALL);
        } else {
            if (w.layer >= e.background_images.size() || !e.background_images[w.layer]) continue;
            BackgroundImageData& layer = *e.background_images[w.layer];
            if (layer.url != url) continue;
            layer.status = ImageStatus::Ok;
            layer.image = image;
        }
    }
}

void apply_stylesheet(BaseDocument& doc, const DocumentMessage& m, std::shared_ptr<const frelm::Stylesheet> sheet) {
    if (!m.node_id) fatal("stylesheet message without a node id");
    NodeId id = *m.node_id;
    auto latest = doc.link_requests.find(id);
    if (latest == doc.link_requests.end() || latest->second != m.request_id) return;
    doc.link_requests.erase(latest);
    // The link may have been removed, or its id given to another node, since the load
    // started: store only for a live link in the document.
    Node* n = doc.get(id);
    if (!n || !n->in_document() || !n->is_named(names().link)) return;
    doc.store_stylesheet(std::move(sheet), id);
}

void apply_font(BaseDocument& doc, const ResourceBlob& blob) {
    if (blob.bytes) {
        text::Blob font = text::Blob::from_vector(*blob.bytes);
        auto g = doc.font_context.lock();
        g->collection.register_fonts(font);
    }
    doc.invalidate_inline_layouts();
}

}  // namespace

void handle_message(BaseDocument& doc, DocumentMessage m) {
    doc.pending_requests.erase(m.request_id);
    Resource* r = std::get_if<Resource>(&m.result);
    if (!r) return;
    if (auto* img = std::get_if<Resource::Image>(&r->value)) {
        if (!m.url) return;
        apply_image(doc, *m.url, ImageData{RasterImageData{img->width, img->height, img->pixels}});
    } else if (auto* svg = std::get_if<Resource::Svg>(&r->value)) {
        if (!m.url) return;
        apply_image(doc, *m.url, ImageData{svg->tree});
    } else if (auto* css = std::get_if<Resource::Css>(&r->value)) {
        apply_stylesheet(doc, m, css->sheet);
    } else if (auto* font = std::get_if<Resource::Font>(&r->value)) {
        apply_font(doc, font->blob);
    }
}

void handle_messages(BaseDocument& doc) {
    if (!doc.messages) fatal("the document has no message channel");
    for (;;) {
        std::vector<DocumentMessage> batch = doc.messages->drain();
        if (batch.empty()) return;
        for (DocumentMessage& m : batch) handle_message(doc, std::move(m));
    }
}

}  // namespace quarn_dom

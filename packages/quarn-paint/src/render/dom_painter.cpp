// The document walk: page background, culling, layers, the order of an element's drawing
// steps, stacking order among children and nested documents.

#include <quarn_paint/dom_painter.hpp>

#include "../fatal.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>

namespace quarn_paint {

using quarn_dom::Node;
using quarn_dom::NodeId;
using skelform_sivotarn::CustomPaint;
using skelform_sivotarn::SceneCustomBrush;

namespace {

const frelm::Atom& atom_input() {
    // A local static, so the atom is made once, on the first call, and reused for every element
    // compared; the next two functions do the same.
    static const frelm::Atom a("input");
    return a;
}
const frelm::Atom& atom_type() {
    static const frelm::Atom a("type");
    return a;
}
const frelm::Atom& atom_body() {
    static const frelm::Atom a("body");
    return a;
}

// Clamped to 0..4294967295 and truncated to whole pixels.
std::uint32_t whole_pixels(double v) {
    // Written as a negation so that NaN also gives 0.
    if (!(v > 0)) return 0;
    // Converting a double beyond the integer's range is undefined, so large values are caught
    // before the cast.
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

bool clips_overflow(const frelm::ComputedValues& s) {
    // One axis is enough, since the clip is a single path that cuts both.
    return s.overflow_x != frelm::Overflow::Visible || s.overflow_y != frelm::Overflow::Visible;
}

const Node* root_of(const quarn_dom::BaseDocument& doc) {
    // The root is the first element among the children of node 0; other kinds of node before it
    // are passed over. Callers must handle null for an empty document.
    const Node* d = doc.get(0);
    if (!d) return nullptr;
    for (NodeId c : d->children)
        if (const Node& n = doc.node(c); n.is_element()) return &n;
    return nullptr;
}

}  // namespace

frelm::Rgba ElementFrame::current_color() const { return style->color; }

// Opens a clip or opacity layer if the budget allows and tells whether it did. Callers must call
// pop only after true, or the sink's layers and depth go out of step.
bool LayerCounters::push(PaintSink& scene, float alpha, const SceneTransform& transform, const SceneShape& clip) {
    // Counts refused requests too, unlike count and depth.
    ++requests;
    if (count > MAX_PAINTER_LAYERS) return false;
    // Full opacity needs no blending, so a plain clip is enough.
    if (alpha == 1.0f) {
        scene.push_clip_layer(transform, clip);
    } else {
        scene.push_layer(SceneBlendMode{0, 3}, alpha, transform, clip);
    }
    ++count;
    ++depth;
    return true;
}

void LayerCounters::pop(PaintSink& scene) {
    scene.pop_layer();
    // Only depth goes down. count stays, so the budget limits all layers pushed through this
    // object and not just those open at once.
    --depth;
}

// Keeps a pointer to the document, which must outlive the painter. The origin is in CSS pixels,
// while the viewport size is already scaled.
DomPainter::DomPainter(const quarn_dom::BaseDocument& document, double scale, std::uint32_t viewport_width,
                       std::uint32_t viewport_height, double origin_x, double origin_y)
    : document_(&document),
      scale_(scale),
      origin_x_(origin_x),
      origin_y_(origin_y),
      viewport_width_(viewport_width),
      viewport_height_(viewport_height) {
    // Copied into a map for lookup by node; if a node occurs twice, the later range wins.
    // Selections changed after construction are not seen.
    for (const quarn_dom::SelectionRange& r : document.selection_ranges())
        selection_map_[r.node] = {r.start, r.end};
}

std::optional<std::pair<std::size_t, std::size_t>> DomPainter::selection_of(NodeId root) const {
    auto it = selection_map_.find(root);
    if (it == selection_map_.end()) return std::nullopt;
    return it->second;
}

void DomPainter::paint_scene(PaintSink& scene) {
    const quarn_dom::BaseDocument& doc = *document_;
    // While requests are pending nothing is drawn at all, not even the page background.
    if (!doc.pending_requests.empty()) return;
    const double scroll_x = doc.viewport_scroll_x, scroll_y = doc.viewport_scroll_y;
    draw_canvas_background(scene);
    // Scrolling shifts the root element only; the canvas background stays at the origin and keeps
    // covering the viewport.
    if (const Node* root = root_of(doc)) render_element(scene, root->id, origin_x_ - scroll_x, origin_y_ - scroll_y);
    draw_date_popups(scene);
    if (doc.debug_box_model && doc.hover_node)
        draw_debug_overlay(scene, doc, *doc.hover_node, scale_, origin_x_, origin_y_);
}

void DomPainter::draw_canvas_background(PaintSink& scene) const {
    const quarn_dom::BaseDocument& doc = *document_;
    const Node* root = root_of(doc);
    if (!root) return;
    std::optional<SceneColor> color;
    if (const frelm::ComputedValues* s = root->computed_style()) {
        const SceneColor c = to_scene_color(s->background_color, s->color);
        if (c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0) color = c;
    }
    // A root whose colour is all zeros passes the job to the body. Only direct children of the
    // root are searched, and the first body ends the search even if it has no style.
    if (!color) {
        for (NodeId c : root->children) {
            const Node& n = doc.node(c);
            if (!n.is_named(atom_body())) continue;
            if (const frelm::ComputedValues* s = n.computed_style())
                color = to_scene_color(s->background_color, s->color);
            break;
        }
    }
    if (!color) return;
    const double x0 = origin_x_ * scale_, y0 = origin_y_ * scale_;
    // Covers the viewport or the root, whichever is larger. The viewport is already scaled and the
    // layout is not: 800 against a root 1000 wide at scale 2 gives 2000.
    const double w = std::max<double>(viewport_width_, root->final_layout.size.width * scale_);
    const double h = std::max<double>(viewport_height_, root->final_layout.size.height * scale_);
    scene.fill(FillRule::NonZero, SceneTransform::identity(), *color, std::nullopt, SceneRect{x0, y0, x0 + w, y0 + h});
}

// Gathers what the drawing steps share: x and y stay in CSS pixels, while box and transform are
// scaled.
ElementFrame DomPainter::element_frame(const Node& node, double x, double y) const {
    ElementFrame f;
    f.node = &node;
    f.style = node.computed_style();
    f.x = x;
    f.y = y;
    f.scale = scale_;
    const plokk::Layout& l = node.final_layout;
    f.layout = ElementLayout{l.size.width,  l.size.height, l.border.left,  l.border.top,    l.border.right,
                             l.border.bottom, l.padding.left, l.padding.top, l.padding.right, l.padding.bottom};
    if (f.style) {
        f.box = element_css_box(*f.style, f.layout, scale_);
        f.transform = element_transform(*f.style, f.layout, x, y, scale_);
    } else {
        // Without a style there is only a position and the box is left unset. render_element
        // returns before this for such nodes.
        f.transform = SceneTransform::translate(x * scale_, y * scale_);
    }
    f.debug_boxes = document_->debug_pick;
    return f;
}

// Draws one element and, through draw_element, its subtree. x and y are the parent's position in
// CSS pixels. Each early return below leaves out the descendants as well.
void DomPainter::render_element(PaintSink& scene, NodeId id, double x, double y) {
    const Node& node = document_->node(id);  // fatal "invalid key" for a dead id
    const quarn_dom::ElementData* el = node.element_data();
    if (node.layout_style.display == plokk::Display::NONE) return;
    const frelm::ComputedValues* style = node.computed_style();
    if (!style) return;
    if (el && node.is_named(atom_input())) {
        const std::string* type = el->attr(atom_type());
        if (type && *type == "hidden") return;
    }
    if (style->visibility != frelm::Visibility::Visible) return;
    if (style->opacity == 0.0f) return;

    const plokk::Layout& l = node.final_layout;
    // The layout location is relative to the parent, so positions add up on the way down.
    const double px = x + l.location.x, py = y + l.location.y;

    // Culling is vertical only and relative to the painter's origin. At scale 2 with a viewport
    // 600 high, an element at 310 has its top at 620 and is skipped.
    const double top = (py - origin_y_) * scale_;
    if (top > static_cast<double>(viewport_height_)) return;
    // Content taller than the element counts too, so an element above the viewport is kept while
    // its overflow still reaches in.
    const double height = std::max(l.size.height, l.content_size.height);
    if (top + height * scale_ < 0) return;

    const bool is_text_input = el && el->special_data.text_input() != nullptr;
    bool clips = is_text_input || clips_overflow(*style);
    if (el) {
        if (auto* img = el->special_data.get<quarn_dom::ImageSlot>();
            img && std::holds_alternative<quarn_dom::RasterImageData>(img->image.value))
            clips = true;
        if (el->special_data.get<quarn_dom::SubDocumentSlot>()) clips = true;
    }

    ElementFrame frame = element_frame(node, px, py);
    if (clips) {
        const SceneRect& c = frame.box.content_box;
        // The area is in scaled pixels. The check comes before the outline and shadows, so a
        // clipping element with practically no content area draws none of its parts.
        if ((c.x1 - c.x0) * (c.y1 - c.y0) < 0.01) return;
    }

    // The outline and outer shadows lie outside the border box. They are drawn before draw_element
    // because its opacity layer is clipped to that box and would cut them off.
    draw_outline(frame, scene);
    draw_outset_box_shadows(frame, scene);

    // Offset from the border box to the content box, in CSS pixels.
    const double content_x = l.border.left + l.padding.left;
    const double content_y = l.border.top + l.padding.top;
    const ScenePath clip = frame.box.border_box_path();
    draw_element(scene, style->opacity < 1.0f, style->opacity, clip, frame, is_text_input, clips, content_x,
                 content_y);
}

// Draws back to front: decorations, then the element's own content, then its children. The frame
// is changed on the way, so after the call it holds the scrolled position.
void DomPainter::draw_element(PaintSink& scene, bool push_alpha_layer, float opacity, const ScenePath& clip,
                              ElementFrame& frame, bool is_text_input, bool clips_contents, double content_x,
                              double content_y) {
    // At full opacity no layer is requested, which saves budget; a refused push also gives false.
    const bool opacity_pushed = push_alpha_layer && layers_.push(scene, opacity, frame.transform, clip);

    draw_backgrounds(frame, scene);
    draw_inset_box_shadows(frame, scene);
    draw_table_backgrounds(frame, scene);
    draw_table_borders(frame, scene);
    draw_borders(frame, scene);

    if (frame.debug_boxes) {
        std::optional<SceneColor> color;
        // Marks the layout mode by colour; other display values get no outline.
        switch (frame.node->layout_style.display) {
            case plokk::Display::BLOCK: color = SceneColor{1, 0, 0, 1}; break;
            case plokk::Display::FLEX: color = SceneColor{0, 1, 0, 1}; break;
            case plokk::Display::GRID: color = SceneColor{0, 0, 1, 1}; break;
            default: break;
        }
        if (color) {
            StrokeStyle stroke;
            stroke.width = scale_;
            stroke.join = skelform_sivotarn::StrokeJoin::Round;
            stroke.start_cap = stroke.end_cap = skelform_sivotarn::StrokeCap::Round;
            scene.stroke(stroke, frame.transform, *color, std::nullopt, frame.box.border_box);
        }
    }

    bool clip_pushed = false;
    if (clips_contents) {
        // The clip starts only here, after the borders, so they are not cut. Text inputs clip to
        // the content box, which keeps text out of the padding; everything else may fill the
        // padding.
        const ScenePath content_clip = is_text_input ? frame.box.content_box_path() : frame.box.padding_box_path();
        clip_pushed = layers_.push(scene, 1.0f, frame.transform, content_clip);
    }

    // Everything below moves with the element's scroll offset.
    const Node& node = *frame.node;
    // Children and nested documents use x and y, direct drawing uses the transform, so both must
    // move together. A scroll of 30 at scale 2 takes 30 from x and 60 scaled pixels from the
    // transform. It has to follow the clip push, or the clip would scroll away with the content.
    frame.x -= node.scroll_x;
    frame.y -= node.scroll_y;
    frame.transform = moved(frame.transform, -node.scroll_x * scale_, -node.scroll_y * scale_);

    draw_image(frame, scene);
    draw_svg_image(frame, scene);
    draw_canvas(frame, scene);

    draw_sub_document(frame, scene);
    draw_form_control(frame, scene);
    draw_input_decorations(frame, scene, content_x, content_y);
    draw_inline_root(frame, scene, content_x, content_y);
    draw_list_marker(frame, scene, content_x, content_y);

    draw_children(frame, scene);

    // Layers close in reverse order: the content clip was opened inside the opacity layer.
    if (clip_pushed) layers_.pop(scene);
    if (opacity_pushed) layers_.pop(scene);
}

// Draws the stacking entries below, then the normal paint children, then the entries above. The
// recursion goes back through render_element, which adds each child's own location.
void DomPainter::draw_children(const ElementFrame& frame, PaintSink& scene) {
    const quarn_dom::BaseDocument& doc = *document_;
    const Node& node = *frame.node;
    auto draw_entries = [&](std::span<const quarn_dom::ZIndexChild> entries) {
        for (const quarn_dom::ZIndexChild& e : entries) {
            const Node& child = doc.node(e.id);
            if (!child.is_element_like()) continue;
            // Stacking entries carry an extra offset from this element, which plain paint children
            // do not need.
            render_element(scene, e.id, frame.x + e.offset_x, frame.y + e.offset_y);
        }
    };
    if (node.stacking_context) draw_entries(quarn_dom::zindex_children_below(*node.stacking_context));
    {
        // The borrow lasts through the recursion into these children; the enclosing block ends it
        // before the upper entries are drawn.
        auto children = node.paint_children.borrow();
        if (*children) {
            for (NodeId id : **children) {
                const Node& child = doc.node(id);
                if (!child.is_element_like()) continue;
                render_element(scene, id, frame.x, frame.y);
            }
        }
    }
    if (node.stacking_context) draw_entries(quarn_dom::zindex_children_above(*node.stacking_context));
}

void DomPainter::draw_sub_document(const ElementFrame& frame, PaintSink& scene) const {
    const quarn_dom::ElementData* el = frame.node->element_data();
    if (!el) return;
    const auto* slot = el->special_data.get<quarn_dom::SubDocumentSlot>();
    if (!slot || !slot->document) return;
    // The nested painter keeps a pointer to the guarded document, so the guard is declared first
    // and is therefore released last.
    quarn_dom::DocumentGuard guard = slot->document->inner();
    const SceneRect& c = frame.box.content_box;
    // The nested viewport takes scaled whole pixels but the origin takes CSS pixels, so the
    // content box offset is divided by the scale: with x = 100, an offset of 20 and scale 2, the
    // origin is 110.
    DomPainter nested(*guard, frame.scale, whole_pixels(c.x1 - c.x0), whole_pixels(c.y1 - c.y0),
                      frame.x + c.x0 / frame.scale, frame.y + c.y0 / frame.scale);
    nested.paint_scene(scene);
}

void DomPainter::draw_canvas(const ElementFrame& frame, PaintSink& scene) const {
    const quarn_dom::ElementData* el = frame.node->element_data();
    if (!el) return;
    const auto* canvas = el->special_data.get<quarn_dom::CanvasSlot>();
    if (!canvas) return;
    const SceneRect& c = frame.box.content_box;
    // Fractions are cut off, so a content box 100.7 wide gives a canvas of 100. The same whole
    // size goes to the paint source and the filled rectangle, which keeps them matched.
    const std::uint32_t w = whole_pixels(c.x1 - c.x0), h = whole_pixels(c.y1 - c.y0);
    // Only the source id, size and scale are passed on; no canvas pixels are read here.
    SceneCustomBrush brush{std::make_shared<const std::any>(CustomPaint{canvas->source_id, w, h, frame.scale})};
    scene.fill(FillRule::NonZero, moved(frame.transform, c.x0, c.y0), brush, std::nullopt,
               SceneRect{0, 0, static_cast<double>(w), static_cast<double>(h)});
}

}  // namespace quarn_paint

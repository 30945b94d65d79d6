#pragma once
// The document painter: walks one laid-out document and turns it into scene operations.
//
// Element painters receive the element's frame (`ElementFrame`: position, scale, transform,
// CSS box) and the scene behind one small virtual interface (`PaintSink`), so the walk is
// compiled once whatever sink draws the frame. `SinkAdapter` wraps any `SceneSink`.

#include <quarn_paint/css_box.hpp>
#include <quarn_paint/element_box.hpp>

#include <quarn_dom/document.hpp>
#include <skelform_sivotarn/scene.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn_paint {

using skelform_sivotarn::FillRule;
using skelform_sivotarn::SceneBlendMode;
using skelform_sivotarn::SceneBrush;
using skelform_sivotarn::SceneFont;
using skelform_sivotarn::SceneGlyph;
using skelform_sivotarn::SceneShape;
using skelform_sivotarn::StrokeStyle;

// The seven scene operations, as one virtual interface (itself a SceneSink).
class PaintSink {
public:
    virtual ~PaintSink() = default;
    virtual void fill(FillRule rule, const SceneTransform& transform, const SceneBrush& brush,
                      const std::optional<SceneTransform>& brush_transform, const SceneShape& shape) = 0;
    virtual void stroke(const StrokeStyle& style, const SceneTransform& transform, const SceneBrush& brush,
                        const std::optional<SceneTransform>& brush_transform, const SceneShape& shape) = 0;
    virtual void draw_glyphs(const SceneFont& font, float font_size, bool hint, std::span<const std::int16_t> coords,
                             FillRule style, const SceneBrush& brush, float brush_alpha,
                             const SceneTransform& transform, const std::optional<SceneTransform>& glyph_transform,
                             std::vector<SceneGlyph> glyphs) = 0;
    virtual void draw_box_shadow(const SceneTransform& transform, const SceneRect& rect, const SceneColor& color,
                                 double radius, double std_dev) = 0;
    virtual void push_layer(const SceneBlendMode& blend, float alpha, const SceneTransform& transform,
                            const SceneShape& clip) = 0;
    virtual void push_clip_layer(const SceneTransform& transform, const SceneShape& clip) = 0;
    virtual void pop_layer() = 0;
};

// Forwards every operation to a SceneSink held by reference.
template <skelform_sivotarn::SceneSink S>
class SinkAdapter final : public PaintSink {
public:
    explicit SinkAdapter(S& sink) : sink_(sink) {}
    void fill(FillRule rule, const SceneTransform& transform, const SceneBrush& brush,
              const std::optional<SceneTransform>& brush_transform, const SceneShape& shape) override {
        sink_.fill(rule, transform, brush, brush_transform, shape);
    }
    void stroke(const StrokeStyle& style, const SceneTransform& transform, const SceneBrush& brush,
                const std::optional<SceneTransform>& brush_transform, const SceneShape& shape) override {
        sink_.stroke(style, transform, brush, brush_transform, shape);
    }
    void draw_glyphs(const SceneFont& font, float font_size, bool hint, std::span<const std::int16_t> coords,
                     FillRule style, const SceneBrush& brush, float brush_alpha, const SceneTransform& transform,
                     const std::optional<SceneTransform>& glyph_transform, std::vector<SceneGlyph> glyphs) override {
        sink_.draw_glyphs(font, font_size, hint, coords, style, brush, brush_alpha, transform, glyph_transform,
                          std::move(glyphs));
    }
    void draw_box_shadow(const SceneTransform& transform, const SceneRect& rect, const SceneColor& color,
                         double radius, double std_dev) override {
        sink_.draw_box_shadow(transform, rect, color, radius, std_dev);
    }
    void push_layer(const SceneBlendMode& blend, float alpha, const SceneTransform& transform,
                    const SceneShape& clip) override {
        sink_.push_layer(blend, alpha, transform, clip);
    }
    void push_clip_layer(const SceneTransform& transform, const SceneShape& clip) override {
        sink_.push_clip_layer(transform, clip);
    }
    void pop_layer() override { sink_.pop_layer(); }

private:
    S& sink_;
};

// One painter pushes at most MAX_PAINTER_LAYERS + 1 layers in its life.
inline constexpr std::uint32_t MAX_PAINTER_LAYERS = 1024;

// The colour of selected text's background.
inline constexpr SceneColor SELECTION_HIGHLIGHT{180.0f / 255.0f, 213.0f / 255.0f, 1.0f, 1.0f};

// Everything the drawing steps of one element need: where it is, its transform and its box.
struct ElementFrame {
    const quarn_dom::Node* node = nullptr;
    const frelm::ComputedValues* style = nullptr;  // never null for a painted element
    // The border box's corner in CSS pixels of the scene (moved by the element's scroll
    // offset once its content is drawn).
    double x = 0, y = 0;
    double scale = 1;
    // Element space (device pixels, border box at 0, 0) to the scene; every operation of the
    // element is issued with it.
    SceneTransform transform;
    CssBox box;
    ElementLayout layout;
    // The document's debug box switch.
    bool debug_boxes = false;

    const quarn_dom::ElementData& element() const { return *node->element_data(); }
    // The element's `color`, against which its other colours are resolved.
    frelm::Rgba current_color() const;
};

// The layers of one painter: every request counts; a layer is pushed only while fewer than
// MAX_PAINTER_LAYERS + 1 have been pushed.
struct LayerCounters {
    std::uint32_t count = 0;     // pushed so far; never decreases
    std::uint32_t depth = 0;     // pushed and not yet popped
    std::uint32_t requests = 0;  // asked for, pushed or not

    // Counts the request and pushes the layer when allowed: a clip layer for alpha exactly 1,
    // else an alpha layer with the normal blend. True when a layer was pushed (the caller
    // pops it with `pop`).
    bool push(PaintSink& scene, float alpha, const SceneTransform& transform, const SceneShape& clip);
    void pop(PaintSink& scene);
};

class DomPainter {
public:
    // Snapshots the document's selection ranges; the counters start at 0. The viewport is in
    // device pixels, the origin (where the document's corner lies) in CSS pixels.
    DomPainter(const quarn_dom::BaseDocument& document, double scale, std::uint32_t viewport_width,
               std::uint32_t viewport_height, double origin_x, double origin_y);

    // Draws the whole document (nothing while a render-blocking request is outstanding).
    void paint_scene(PaintSink& scene);
    template <skelform_sivotarn::SceneSink S>
    void paint_scene(S& scene) {
        SinkAdapter<S> adapter(scene);
        paint_scene(static_cast<PaintSink&>(adapter));
    }

    // One element and its subtree; (x, y) is the CSS position of the parent's border-box
    // corner, already moved by the parent's scroll offset.
    void render_element(PaintSink& scene, quarn_dom::NodeId id, double x, double y);

    // ---- accessors for the drawing steps
    const quarn_dom::BaseDocument& document() const { return *document_; }
    double scale() const { return scale_; }
    double origin_x() const { return origin_x_; }
    double origin_y() const { return origin_y_; }
    std::uint32_t viewport_width() const { return viewport_width_; }
    std::uint32_t viewport_height() const { return viewport_height_; }
    const LayerCounters& layers() const { return layers_; }
    LayerCounters& layers() { return layers_; }
    // The selected byte range of an inline formatting root, if any.
    std::optional<std::pair<std::size_t, std::size_t>> selection_of(quarn_dom::NodeId root) const;

    // The frame of an element whose border-box corner lies at (x, y) CSS pixels.
    ElementFrame element_frame(const quarn_dom::Node& node, double x, double y) const;

    // ---- drawing steps (element space, the frame's transform)
    void draw_backgrounds(const ElementFrame& frame, PaintSink& scene);
    void draw_borders(const ElementFrame& frame, PaintSink& scene) const;
    void draw_outline(const ElementFrame& frame, PaintSink& scene) const;
    void draw_outset_box_shadows(const ElementFrame& frame, PaintSink& scene);
    void draw_inset_box_shadows(const ElementFrame& frame, PaintSink& scene) const;
    void draw_table_backgrounds(const ElementFrame& frame, PaintSink& scene) const;
    void draw_table_borders(const ElementFrame& frame, PaintSink& scene) const;
    // Text steps: (x, y) is the content offset (border plus padding, CSS pixels).
    void draw_input_decorations(const ElementFrame& frame, PaintSink& scene, double x, double y) const;
    void draw_inline_root(const ElementFrame& frame, PaintSink& scene, double x, double y) const;
    void draw_list_marker(const ElementFrame& frame, PaintSink& scene, double x, double y) const;
    void draw_sub_document(const ElementFrame& frame, PaintSink& scene) const;
    void draw_canvas(const ElementFrame& frame, PaintSink& scene) const;

    // Replaced content and form controls (src/render/replaced*.cpp, form_controls*.cpp).
    void draw_image(const ElementFrame& frame, PaintSink& scene) const;
    void draw_svg_image(const ElementFrame& frame, PaintSink& scene) const;
    void draw_form_control(const ElementFrame& frame, PaintSink& scene) const;

    // Overlays drawn after the document (src/render/overlays*.cpp).
    void draw_date_popups(PaintSink& scene) const;
    static void draw_debug_overlay(PaintSink& scene, const quarn_dom::BaseDocument& document, quarn_dom::NodeId node,
                                   double scale, double origin_x, double origin_y);

private:
    void draw_canvas_background(PaintSink& scene) const;
    void draw_element(PaintSink& scene, bool push_alpha_layer, float opacity, const ScenePath& clip,
                      ElementFrame& frame, bool is_text_input, bool clips_contents, double content_x,
                      double content_y);
    void draw_children(const ElementFrame& frame, PaintSink& scene);

    const quarn_dom::BaseDocument* document_;
    std::unordered_map<quarn_dom::NodeId, std::pair<std::size_t, std::size_t>> selection_map_;
    double scale_;
    double origin_x_, origin_y_;
    LayerCounters layers_;
    std::uint32_t viewport_width_, viewport_height_;
};

// Draws the glyph runs of a layout in one colour (no decorations), under `transform`.
void draw_glyph_run_lines(PaintSink& scene, const text::Layout& layout, const SceneTransform& transform,
                          const SceneColor& color);

// Draws document text: each run coloured and decorated by the style of the node its brush
// names (underline, then line-through).
void draw_text_layout(PaintSink& scene, const text::Layout& layout, const quarn_dom::BaseDocument& document,
                      const SceneTransform& transform);

// The x of a password dot boundary: run x plus one advance per character before `byte`
// (0 characters for an index past the end or inside a character).
double password_dot_x(double run_x, double advance, std::string_view text, std::size_t byte);

// The element transform moved by (dx, dy) device pixels of the element's own space: the
// offset passes through the transform's linear part, so content stays put in a rotated or
// scaled element (for a plain move it is simply added to the translation).
inline SceneTransform moved(const SceneTransform& t, double dx, double dy) {
    return t * SceneTransform::translate(dx, dy);
}

}  // namespace quarn_paint

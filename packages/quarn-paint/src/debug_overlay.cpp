// The overlays drawn after the document's elements.

#include <quarn_paint/debug_overlay.hpp>
#include <quarn_paint/dom_painter.hpp>

namespace quarn_paint {

// Supplies the painter's own document, scale and origin, and hands text drawing in as a callback,
// so paint_date_popups is given the means to draw glyphs by its caller.
void DomPainter::draw_date_popups(PaintSink& scene) const {
    paint_date_popups(scene, document(), scale(), origin_x(), origin_y(),
                      [](PaintSink& s, const text::Layout& layout, const SceneTransform& t, const SceneColor& c) {
                          draw_glyph_run_lines(s, layout, t, c);
                      });
}

// Works only from its arguments, so the document, node and scale can differ from those the painter
// holds.
void DomPainter::draw_debug_overlay(PaintSink& scene, const quarn_dom::BaseDocument& document, quarn_dom::NodeId node,
                                    double scale, double origin_x, double origin_y) {
    paint_debug_overlay(scene, document, node, scale, origin_x, origin_y);
}

}  // namespace quarn_paint

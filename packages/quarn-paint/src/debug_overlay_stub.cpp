// The overlays drawn as nothing: stands in until the date popups and the box-model overlay
// are built (src/debug_overlay.cpp takes this file's place in the build once it exists).
#include <quarn_paint/dom_painter.hpp>

namespace quarn_paint {

void DomPainter::draw_date_popups(PaintSink&) const {}
void DomPainter::draw_debug_overlay(PaintSink&, const quarn_dom::BaseDocument&, quarn_dom::NodeId, double, double,
                                    double) {}

}  // namespace quarn_paint

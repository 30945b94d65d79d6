// Replaced content drawn as nothing: stands in until the image and SVG steps are built
// (src/render/replaced.cpp takes this file's place in the build once it exists).
#include <quarn_paint/dom_painter.hpp>

namespace quarn_paint {

void DomPainter::draw_image(const ElementFrame&, PaintSink&) const {}
void DomPainter::draw_svg_image(const ElementFrame&, PaintSink&) const {}

}  // namespace quarn_paint

// Form controls drawn as nothing: stands in until they are built (src/render/form_controls.cpp
// takes this file's place in the build once it exists).
#include <quarn_paint/dom_painter.hpp>

namespace quarn_paint {

void DomPainter::draw_form_control(const ElementFrame&, PaintSink&) const {}

}  // namespace quarn_paint

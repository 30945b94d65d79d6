#pragma once
// The parts of an element's frame that come from its computed style and its layout
// sizes: its CSS box in device pixels and its element transform.

#include <quarn_paint/css_box.hpp>

#include <frelm/computed.h>

namespace quarn_paint {

// Layout sizes of one element, CSS pixels (the layout's f32 values).
struct ElementLayout {
    float width = 0, height = 0;  // border box
    float border_left = 0, border_top = 0, border_right = 0, border_bottom = 0;
    float padding_left = 0, padding_top = 0, padding_right = 0, padding_bottom = 0;
};

// The box at `scale` device pixels per CSS pixel: border box (0, 0, w s, h s), the
// widths times s, the computed outline width, and the corner radii resolved against
// the border box's width (horizontal) and height (vertical), times s.
CssBox element_css_box(const frelm::ComputedValues& style, const ElementLayout& layout, double scale);

// The element transform for an element at (x, y) CSS pixels: the computed transform
// properties resolved against the border box in device pixels, moved to the element's
// place; a plain move when the element has no transform.
SceneTransform element_transform(const frelm::ComputedValues& style, const ElementLayout& layout, double x, double y,
                                 double scale);

}  // namespace quarn_paint

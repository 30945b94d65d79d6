#pragma once
// The form controls the painter draws itself: range sliders, checkboxes and radio buttons.
// Every fill and stroke is non-zero, under the given (element) transform, without a brush
// transform.

#include <quarn_paint/dom_painter.hpp>

#include <string_view>

namespace quarn_paint {

using skelform_sivotarn::SceneRoundedRect;

// The accent colour of a disabled control.
inline constexpr SceneColor DISABLED_CONTROL_COLOR{0.8196079f, 0.8196079f, 0.8196079f, 1.0f};

// Track, filled part and thumb over the frame's border box; `value` between the element's
// "min" (default 0) and "max" (default 100) attributes.
void draw_range_slider(PaintSink& scene, const ElementFrame& frame, double value, const SceneColor& accent,
                       bool disabled);
// A checkbox filling `box`; `unit` is a sixteenth of the box side less 4 pixels.
void draw_checkbox(PaintSink& scene, bool checked, const SceneRoundedRect& box, const SceneTransform& transform,
                   const SceneColor& accent, double unit);
void draw_radio_button(PaintSink& scene, bool checked, double center_x, double center_y,
                       const SceneTransform& transform, const SceneColor& accent, double unit);

// The element's attribute as a number; `fallback` when it is absent, not a number, or not
// finite.
double numeric_attribute(const ElementFrame& frame, std::string_view name, double fallback);

}  // namespace quarn_paint

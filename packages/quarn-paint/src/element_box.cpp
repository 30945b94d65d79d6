// Box and transform of one element from its style and layout.

#include <quarn_paint/element_box.hpp>

#include "lengths.hpp"

namespace quarn_paint {

// Layout sizes come in CSS pixels and s scales them, so the finished box is already scaled. Its
// border box starts at 0, 0; the element's position is left to element_transform.
CssBox element_css_box(const frelm::ComputedValues& style, const ElementLayout& l, double s) {
    auto radius = [&](const frelm::CornerRadius& r) {
        // Percentages resolve against the unscaled width for x and height for y. On a 200 by 100
        // element with s = 2, a 50% radius becomes 200 by 100.
        return Radii{resolve_length(r.x, l.width) * s, resolve_length(r.y, l.height) * s};
    };
    const Sides border{static_cast<double>(l.border_left) * s, static_cast<double>(l.border_top) * s,
                       static_cast<double>(l.border_right) * s, static_cast<double>(l.border_bottom) * s};
    const Sides padding{static_cast<double>(l.padding_left) * s, static_cast<double>(l.padding_top) * s,
                        static_cast<double>(l.padding_right) * s, static_cast<double>(l.padding_bottom) * s};
    // The outline width is stored in app units, unlike the layout floats, so it is divided down to
    // CSS pixels before scaling.
    const double outline = style.outline_width / static_cast<double>(frelm::APP_UNITS_PER_PX) * s;
    return CssBox::make({0, 0, static_cast<double>(l.width) * s, static_cast<double>(l.height) * s}, border, padding,
                        outline,
                        {radius(style.border_top_left_radius), radius(style.border_top_right_radius),
                         radius(style.border_bottom_right_radius), radius(style.border_bottom_left_radius)});
}

SceneTransform element_transform(const frelm::ComputedValues& style, const ElementLayout& l, double x, double y,
                                 double s) {
    if (!frelm::has_transform(style)) return SceneTransform::translate(x * s, y * s);
    // The matrix is resolved for the scaled size, and its translation is used as it comes. Only x
    // and y, still in CSS pixels, are multiplied by s below.
    const frelm::Matrix4 m = frelm::resolve_transform(style, static_cast<float>(l.width * s),
                                                      static_cast<float>(l.height * s), static_cast<float>(s));
    // Column-major: the 2-D part is columns 0, 1 and the translation column 3.
    return {m.m[0], m.m[1], m.m[4], m.m[5], m.m[12] + x * s, m.m[13] + y * s};
}

}  // namespace quarn_paint

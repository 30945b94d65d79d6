// object-fit and object-position.

#include <quarn_paint/replaced.hpp>

#include "lengths.hpp"

#include <algorithm>
#include <cmath>

namespace quarn_paint {

namespace {
}  // namespace

// Sizes replaced content and places it: a fitted size is chosen from the box and the natural size,
// the space left over gives the offset, and offset and scale become one transform.
FitSize object_fit_size(float bw, float bh, std::optional<FitSize> natural, frelm::ObjectFit fit) {
    if (!natural) return {bw, bh};
    const float rx = bw / natural->width, ry = bh / natural->height;
    const FitSize contain{natural->width * min_of(rx, ry), natural->height * min_of(rx, ry)};
    switch (fit) {
        case frelm::ObjectFit::Fill: return {bw, bh};
        case frelm::ObjectFit::Contain: return contain;
        case frelm::ObjectFit::Cover: return {natural->width * max_of(rx, ry), natural->height * max_of(rx, ry)};
        case frelm::ObjectFit::None: return *natural;
        case frelm::ObjectFit::ScaleDown: return contain.width > natural->width ? *natural : contain;
    }
    return {bw, bh};
}

float content_pixels(double length) {
    // Zero, negative and not-a-number lengths give 0; 10.9 gives 10.
    if (!(length > 0)) return 0;
    return static_cast<float>(std::trunc(std::min(length, 4294967295.0)));
}

double object_position_offset(const frelm::LengthPercentage& position, double box, double fitted, double scale) {
    // Lengths resolve in unscaled units: box 200 and fitted 100 at scale 2 leave 50. Content
    // larger than its box leaves a negative space.
    const double free_space = (box - fitted) / scale;
    return resolve_length(position, static_cast<float>(free_space)) * scale;
}

SceneTransform place_content(const SceneTransform& element, double x, double y, double scale_x, double scale_y) {
    // Applied right to left: scale, move, then the element's transform.
    return element * SceneTransform::translate(x, y) * SceneTransform{scale_x, 0, 0, scale_y, 0, 0};
}

}  // namespace quarn_paint

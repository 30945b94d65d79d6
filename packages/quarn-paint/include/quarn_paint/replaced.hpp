#pragma once
// Placement of replaced content (images, SVG images, canvases) in the content box.

#include <quarn_paint/css_box.hpp>

#include <frelm/values.h>

#include <optional>
#include <utility>

namespace quarn_paint {

struct FitSize {
    float width = 0, height = 0;
    friend bool operator==(const FitSize&, const FitSize&) = default;
};

// The size of content of natural size `natural` fitted into a box by object-fit.
FitSize object_fit_size(float box_width, float box_height, std::optional<FitSize> natural, frelm::ObjectFit fit);

// A content-box length as whole device pixels (clamped to 0..4294967295, truncated).
float content_pixels(double length);

// The device-pixel offset of fitted content on one axis: the object-position
// component resolved against the free space (box - fitted) in CSS pixels.
double object_position_offset(const frelm::LengthPercentage& position, double box, double fitted, double scale);

// The transform drawing content of `natural` size at `fitted` size with its top-left
// corner at (x, y) of the element's space: the element transform, then the move, then
// the scale; the offset passes through the transform like everything else drawn in the
// element's space.
SceneTransform place_content(const SceneTransform& element, double x, double y, double scale_x, double scale_y);

}  // namespace quarn_paint

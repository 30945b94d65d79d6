// Replaced content: raster images (object-fit and object-position) and SVG images (always
// contained). Both are placed the same way: the offset and the scale pass through the
// element transform.
#include <quarn_paint/dom_painter.hpp>
#include <quarn_paint/replaced.hpp>

#include <quarn_dom/net.hpp>
#include <skelform_svg/render.hpp>

#include <memory>

namespace quarn_paint {

namespace {

using skelform_sivotarn::SceneImageBrush;

const quarn_dom::ImageData* image_data(const ElementFrame& frame) {
    const quarn_dom::ImageSlot* slot = frame.element().special_data.get<quarn_dom::ImageSlot>();
    return slot ? &slot->image : nullptr;
}

// The content box as whole device pixels.
FitSize content_size(const ElementFrame& frame) {
    const SceneRect& c = frame.box.content_box;
    return {content_pixels(c.x1 - c.x0), content_pixels(c.y1 - c.y0)};
}

// Where content of `natural` size fitted to `fitted` lands: the transform mapping its own
// units onto the fitted rectangle, positioned by object-position in the content box.
SceneTransform fitted_placement(const ElementFrame& frame, FitSize box, FitSize fitted, FitSize natural) {
    const double ox = object_position_offset(frame.style->object_position_x, box.width, fitted.width, frame.scale);
    const double oy = object_position_offset(frame.style->object_position_y, box.height, fitted.height, frame.scale);
    const SceneRect& c = frame.box.content_box;
    return place_content(frame.transform, c.x0 + ox, c.y0 + oy, double(fitted.width) / natural.width,
                         double(fitted.height) / natural.height);
}

}  // namespace

void DomPainter::draw_image(const ElementFrame& frame, PaintSink& scene) const {
    const quarn_dom::ImageData* image = image_data(frame);
    if (!image) return;
    const auto* raster = std::get_if<quarn_dom::RasterImageData>(&image->value);
    // An image without pixels has no size to scale from: nothing to draw.
    if (!raster || !raster->data || raster->width == 0 || raster->height == 0) return;
    const FitSize natural{float(raster->width), float(raster->height)};
    const FitSize box = content_size(frame);
    const FitSize fitted = object_fit_size(box.width, box.height, natural, frame.style->object_fit);
    const SceneTransform placement = fitted_placement(frame, box, fitted, natural);

    SceneImageBrush brush;
    // The pixels stay shared with the document's image cache.
    brush.image.data = std::shared_ptr<const std::vector<std::uint8_t>>(raster->data, &raster->data->rgba);
    brush.image.id = raster->data->id;
    brush.image.width = raster->width;
    brush.image.height = raster->height;
    brush.image.format = skelform_sivotarn::ImageFormat::Rgba8;
    brush.image.alpha_type = 0;
    brush.alpha = 1.0f;
    brush.x_extend = 1;
    brush.y_extend = 1;
    brush.quality = frame.style->image_rendering == frelm::ImageRendering::Auto ? 1 : 0;
    scene.fill(FillRule::NonZero, placement, SceneBrush{std::move(brush)}, std::nullopt,
               SceneRect{0, 0, double(raster->width), double(raster->height)});
}

void DomPainter::draw_svg_image(const ElementFrame& frame, PaintSink& scene) const {
    const quarn_dom::ImageData* image = image_data(frame);
    if (!image) return;
    const auto* svg = std::get_if<std::shared_ptr<const quarn_dom::SvgImageData>>(&image->value);
    if (!svg || !*svg || !(*svg)->tree) return;
    const svg_tree::Tree& tree = *(*svg)->tree;
    if (!(tree.width > 0) || !(tree.height > 0)) return;
    const FitSize natural{tree.width, tree.height};
    const FitSize box = content_size(frame);
    // SVG images are always contained, whatever object-fit says.
    const FitSize fitted = object_fit_size(box.width, box.height, natural, frelm::ObjectFit::Contain);
    skelform_svg::render_svg(scene, tree, fitted_placement(frame, box, fitted, natural));
}

}  // namespace quarn_paint

// An element's background colour and its image layers (raster images and gradients).

#include <quarn_paint/background.hpp>
#include <quarn_paint/dom_painter.hpp>
#include <quarn_paint/gradient.hpp>
#include <quarn_paint/replaced.hpp>

#include <algorithm>
#include <cmath>

namespace quarn_paint {

using skelform_sivotarn::SceneImage;
using skelform_sivotarn::SceneImageBrush;
using skelform_sivotarn::SceneRoundedRect;

namespace {

// Text clipping is drawn as clipping to the border box; other areas pass through unchanged.
frelm::BoxArea clip_area(frelm::BoxArea a) { return a == frelm::BoxArea::Text ? frelm::BoxArea::BorderBox : a; }

void draw_raster_layer(const ElementFrame& frame, PaintSink& scene, const frelm::BackgroundLayer& layer,
                       const quarn_dom::RasterImageData& image) {
    // An image without pixels draws nothing; the check has to come before image.data is
    // dereferenced below.
    if (image.width == 0 || image.height == 0 || !image.data) return;
    const RasterPlan plan = plan_raster_background(layer, frame.box, frame.scale, image.width, image.height);
    SceneImageBrush brush;
    // The pixels stay shared with the decoded image: an aliasing pointer keeps the blob alive.
    brush.image.data = std::shared_ptr<const std::vector<std::uint8_t>>(image.data, &image.data->rgba);
    brush.image.id = image.data->id;
    brush.image.width = image.width;
    brush.image.height = image.height;
    brush.alpha = 1.0f;
    brush.x_extend = brush.y_extend = 1;
    brush.quality = frame.style->image_rendering == frelm::ImageRendering::Auto ? 1 : 0;
    const SceneRect shape{0, 0, plan.x.shape, plan.y.shape};
    for (std::uint32_t j = 0; j < plan.y.count; ++j) {
        for (std::uint32_t k = 0; k < plan.x.count; ++k) {
            // Without space, origin and step are ignored on that axis and only the offset counts.
            // With space, copies sit one step apart: offset 0, origin 5 and step 30 put them at 5,
            // 35 and 65.
            const double dx = plan.x.offset + (plan.x.space ? plan.x.origin + k * plan.x.step : 0);
            const double dy = plan.y.offset + (plan.y.space ? plan.y.origin + j * plan.y.step : 0);
            scene.fill(FillRule::NonZero, place_content(frame.transform, dx, dy, plan.scale_x, plan.scale_y), brush,
                       std::nullopt, shape);
        }
    }
}

void draw_gradient_layer(const ElementFrame& frame, PaintSink& scene, const frelm::BackgroundLayer& layer,
                         const frelm::Gradient& gradient) {
    const double s = frame.scale;
    const frelm::Rgba current = frame.style->color;
    // In this case one fill of the rounded border box stands for the whole layer, and no tiles are
    // planned.
    if (gradient_over_rounded_box(frame.box)) {
        const SceneRect& b = frame.box.border_box;
        const double w = b.x1 - b.x0, h = b.y1 - b.y0;
        const GradientBrush brush = build_gradient_brush(gradient, SceneRect{0, 0, w, h}, s, current);
        const double half = std::min(std::abs(w), std::abs(h)) / 2;
        // The min and max keep the corners in order even if a width or height is negative.
        SceneRoundedRect shape{{std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h)}, {}};
        // Only the horizontal radius is used, capped at half the shorter side so that opposite
        // corners cannot overlap: on a 200 by 100 box a radius of 80 becomes 50.
        for (int i = 0; i < 4; ++i) shape.radii[i] = std::min(std::abs(frame.box.radii[i].x), half);
        scene.fill(FillRule::NonZero, frame.transform, brush.gradient, brush.brush_transform, shape);
        return;
    }
    const GradientTiles tiles = plan_gradient_tiles(layer, frame.box, s);
    if (!tiles.drawn()) return;
    const SceneRect tile{0, 0, tiles.tile_width, tiles.tile_height};
    // Built once for all tiles. It is laid out in the tile's own coordinates, so each copy differs
    // only in its transform.
    const GradientBrush brush = build_gradient_brush(gradient, tile, s, current);
    for (std::uint32_t j = 0; j < tiles.ny; ++j) {
        for (std::uint32_t k = 0; k < tiles.nx; ++k) {
            scene.fill(FillRule::NonZero,
                       moved(frame.transform, tiles.start_x + k * tiles.step_x, tiles.start_y + j * tiles.step_y),
                       brush.gradient, brush.brush_transform, tile);
        }
    }
}

}  // namespace

// Paints the colour first and then the layers from last to first, so the first listed layer ends
// up on top. Each drawn layer gets its own clip, which the two layer functions rely on to cut off
// tiles that stick out.
void DomPainter::draw_backgrounds(const ElementFrame& frame, PaintSink& scene) {
    const frelm::ComputedValues& style = *frame.style;
    const std::vector<frelm::BackgroundLayer>& layers = style.background;
    if (!layers.empty()) {
        // The colour lies beneath the bottom layer and takes that layer's clip, which is the last
        // in the list.
        const ScenePath clip = background_clip_path(frame.box, clip_area(layers.back().clip));
        const SceneColor color = to_scene_color(style.background_color, style.color);
        // Skipped only when all four channels are zero.
        if (color.r != 0 || color.g != 0 || color.b != 0 || color.a != 0)
            scene.fill(FillRule::NonZero, frame.transform, color, std::nullopt, clip);
    }
    const quarn_dom::ElementData* el = frame.node->element_data();
    // The test reads i before it is decremented, so the unsigned index never wraps inside the
    // loop: three layers are visited as 2, 1, 0.
    for (std::size_t i = layers.size(); i-- > 0;) {
        const frelm::BackgroundLayer& layer = layers[i];
        const frelm::Image& image = layer.image;
        // Only a layer that draws something asks for a clip layer: an empty one would use up
        // the painter's layer budget for nothing.
        const frelm::Gradient* gradient =
            image.kind == frelm::Image::Kind::Gradient ? image.gradient.get() : nullptr;
        const quarn_dom::RasterImageData* raster = nullptr;
        // Loaded images are matched to style layers by index. The element's list may be shorter or
        // hold an empty entry; such a layer has no raster and is skipped.
        if (image.kind == frelm::Image::Kind::Url && el && i < el->background_images.size() &&
            el->background_images[i]) {
            raster = std::get_if<quarn_dom::RasterImageData>(&el->background_images[i]->image.value);
            // SVG backgrounds need the SVG renderer, which this package does not link yet.
        }
        if (!gradient && !raster) continue;
        const ScenePath clip = background_clip_path(frame.box, clip_area(layer.clip));
        // A refused push still lets the layer draw, only without this clip. The result has to be
        // kept, because popping without a push would close somebody else's layer.
        const bool pushed = layers_.push(scene, 1.0f, frame.transform, clip);
        if (gradient) {
            draw_gradient_layer(frame, scene, layer, *gradient);
        } else {
            draw_raster_layer(frame, scene, layer, *raster);
        }
        if (pushed) layers_.pop(scene);
    }
}

}  // namespace quarn_paint

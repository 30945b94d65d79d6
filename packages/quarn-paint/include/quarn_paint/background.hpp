#pragma once
// Background maths: the size and position of a layer's tile, repeat, space and round,
// and the plans the painter draws raster, SVG and gradient layers from.

#include <quarn_paint/css_box.hpp>

#include <frelm/values.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace quarn_paint {

// A tiled gradient layer of more tiles than this draws nothing.
inline constexpr std::uint32_t MAX_GRADIENT_TILES = 500;

struct Size2 {
    float width = 0, height = 0;
    friend bool operator==(const Size2&, const Size2&) = default;
};

// Position and size of a layer's tile, CSS pixels.
struct BackgroundTile {
    double x = 0, y = 0, width = 0, height = 0;
};

// Spacing of `space` repetition: how many tiles fit and the distance between starts.
struct Spacing {
    std::uint32_t count = 1;
    double step = 0;
    friend bool operator==(const Spacing&, const Spacing&) = default;
};

// The layer's tile size for an area (CSS pixels) and the image's natural size.
Size2 background_size(const frelm::BackgroundLayer& layer, float area_width, float area_height,
                      std::optional<Size2> natural);
// Size, then position against the free space, then round.
BackgroundTile background_tile(const frelm::BackgroundLayer& layer, double area_width, double area_height,
                               std::optional<Size2> natural);
Spacing space_spacing(double length, double tile);
// How far before the area the first tile starts, for a tile starting `distance` after
// the area's start and repeating every `step`.
double first_tile_offset(double distance, double step);

// The box a background-clip or background-origin value names (text clips to the
// border box).
const SceneRect& background_box(const CssBox& box, frelm::BoxArea area);
ScenePath background_clip_path(const CssBox& box, frelm::BoxArea area);

// Tiles of a gradient layer in device pixels: nx by ny tiles of tile_width by
// tile_height, the first at (start_x, start_y), then every step.
struct GradientTiles {
    std::uint32_t nx = 0, ny = 0;
    double start_x = 0, start_y = 0, step_x = 0, step_y = 0;
    double tile_width = 0, tile_height = 0;
    // False past MAX_GRADIENT_TILES: the layer draws nothing.
    bool drawn() const { return static_cast<std::uint64_t>(nx) * ny <= MAX_GRADIENT_TILES; }
};
GradientTiles plan_gradient_tiles(const frelm::BackgroundLayer& layer, const CssBox& box, double scale);

// A gradient over a rounded box is painted once over the border box.
bool gradient_over_rounded_box(const CssBox& box);

// A raster layer: the image's pixel space scaled by (scale_x, scale_y) and moved by
// (offset_x, offset_y) device pixels is filled over (0, 0, shape_width, shape_height)
// image pixels with a repeating image brush. On a `space` axis it is drawn count
// times, moved further by origin + k * step.
struct RasterAxis {
    double offset = 0, shape = 0;
    bool space = false;
    std::uint32_t count = 1;
    double origin = 0, step = 0;
};
struct RasterPlan {
    double scale_x = 1, scale_y = 1;
    RasterAxis x, y;
};
RasterPlan plan_raster_background(const frelm::BackgroundLayer& layer, const CssBox& box, double scale,
                                  std::uint32_t image_width, std::uint32_t image_height);

// Where an SVG background of size (svg_width, svg_height) is drawn: sized and
// positioned in the origin box and composed with the element transform like a raster
// layer (the offset passes through the transform).
SceneTransform svg_background_placement(const frelm::BackgroundLayer& layer, const CssBox& box, double scale,
                                        const SceneTransform& element, float svg_width, float svg_height);

}  // namespace quarn_paint

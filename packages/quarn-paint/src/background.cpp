// Background tile sizes, positions and repetition.

#include <quarn_paint/background.hpp>

#include "lengths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn_paint {

using Repeat = frelm::BackgroundRepeatKeyword;

namespace {

// min / max that ignore one NaN operand.

std::uint32_t saturate_u32(double v) {
    // Written as a negated comparison so that NaN gives 0 along with zero and negative values.
    if (!(v > 0)) return 0;
    // Converting a double beyond the integer's range is undefined, so large values and infinity
    // are clamped before the cast.
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// Works in the units of `aw` and `ah`. Cover takes the larger ratio and contain the smaller: a
// 50x50 image in a 200x100 area has ratios 4 and 2, giving 200x200 for cover and 100x100 for
// contain. Without a natural size both fill the area.
Size2 background_size(const frelm::BackgroundLayer& layer, float aw, float ah, std::optional<Size2> natural) {
    const frelm::BackgroundSize& size = layer.size;
    switch (size.kind) {
        case frelm::BackgroundSize::Kind::Cover:
        case frelm::BackgroundSize::Kind::Contain: {
            if (!natural) return {aw, ah};
            const float rx = aw / natural->width, ry = ah / natural->height;
            const float r = size.kind == frelm::BackgroundSize::Kind::Cover ? max_of(rx, ry) : min_of(rx, ry);
            return {natural->width * r, natural->height * r};
        }
        case frelm::BackgroundSize::Kind::Explicit: break;
    }
    const bool w_auto = size.width.is_auto, h_auto = size.height.is_auto;
    const float w = w_auto ? 0 : resolve_length(size.width.lp, aw);
    const float h = h_auto ? 0 : resolve_length(size.height.lp, ah);
    if (w_auto && h_auto) return natural ? *natural : Size2{aw, ah};
    // One auto side follows the natural proportions: a 100x50 image with width 40 gets height 50 /
    // 100 * 40 = 20. Without a natural size the auto side takes the area's length.
    if (w_auto) return natural ? Size2{natural->width / natural->height * h, h} : Size2{aw, h};
    if (h_auto) return natural ? Size2{w, natural->height / natural->width * w} : Size2{w, ah};
    return {w, h};
}

BackgroundTile background_tile(const frelm::BackgroundLayer& layer, double aw, double ah,
                               std::optional<Size2> natural) {
    const Size2 s = background_size(layer, static_cast<float>(aw), static_cast<float>(ah), natural);
    double tw = s.width, th = s.height;
    BackgroundTile t;
    // Percentages refer to the free space, so 50% of a 100 wide tile in a 300 wide area gives 100.
    // The free space is negative when the tile is larger than the area.
    t.x = resolve_length(layer.position_x, static_cast<float>(aw - tw));
    t.y = resolve_length(layer.position_y, static_cast<float>(ah - th));
    // Resizes the tile so that a whole number fits: 100 / 30 rounds to 3 tiles of 33.3. The floor
    // of 1 keeps a tile more than twice the area from rounding to 0 tiles and dividing by zero.
    if (layer.repeat_x == Repeat::Round) tw = aw / std::max(std::round(aw / tw), 1.0);
    if (layer.repeat_y == Repeat::Round) th = ah / std::max(std::round(ah / th), 1.0);
    t.width = tw;
    t.height = th;
    return t;
}

// Shares the remainder among the gaps between whole tiles: length 100 and tile 30 leave 10, so 3
// tiles step by 30 + 10 / 2 = 35 and the last ends at 100. With fewer than two whole tiles there
// is no gap to widen, and the count is 1 even if the tile does not fit.
Spacing space_spacing(double length, double tile) {
    const double r = std::fmod(length, tile);
    const std::uint32_t n = saturate_u32((length - r) / tile);
    if (n >= 2) return {n, tile + r / (n - 1)};
    return {1, tile};
}

// How far before the area's start the first tile must begin for a tile edge to fall at `distance`.
// With step 30, distance 10 gives 20 and distance -10 gives 10, since fmod keeps the sign of its
// first operand.
double first_tile_offset(double distance, double step) {
    const double r = std::fmod(distance, step);
    return r > 0 ? step - r : -r;
}

// Returns a reference into `box`, so the box must outlive the result.
const SceneRect& background_box(const CssBox& box, frelm::BoxArea area) {
    switch (area) {
        case frelm::BoxArea::PaddingBox: return box.padding_box;
        case frelm::BoxArea::ContentBox: return box.content_box;
        case frelm::BoxArea::BorderBox:
        case frelm::BoxArea::Text: return box.border_box;
    }
    return box.border_box;
}

// Maps areas to boxes just as background_box does; the two must stay in step.
ScenePath background_clip_path(const CssBox& box, frelm::BoxArea area) {
    switch (area) {
        case frelm::BoxArea::PaddingBox: return box.padding_box_path();
        case frelm::BoxArea::ContentBox: return box.content_box_path();
        case frelm::BoxArea::BorderBox:
        case frelm::BoxArea::Text: return box.border_box_path();
    }
    return box.border_box_path();
}

// A corner with no horizontal radius is square whatever its vertical one, so testing `x` is
// enough.
bool gradient_over_rounded_box(const CssBox& box) {
    return std::any_of(box.radii.begin(), box.radii.end(), [](const Radii& r) { return r.x > 0; });
}

// The box is in device pixels but lengths resolve in CSS pixels, so sizes are divided by `s` going
// in and multiplied by it coming out. A gradient has no natural size, hence the empty option.
GradientTiles plan_gradient_tiles(const frelm::BackgroundLayer& layer, const CssBox& box, double s) {
    using frelm::BoxArea;
    const SceneRect& o = background_box(box, layer.origin);
    const double ow = o.x1 - o.x0, oh = o.y1 - o.y0;
    const BackgroundTile tile = background_tile(layer, ow / s, oh / s, std::nullopt);
    GradientTiles out;
    out.tile_width = tile.width * s;
    out.tile_height = tile.height * s;

    // Repeated tiles cover the clip box when it is larger than the origin box, aligned
    // to the positioned tile.
    const BoxArea clip = layer.clip == BoxArea::Text ? BoxArea::BorderBox : layer.clip;
    const SceneRect& c = background_box(box, clip);
    const bool clip_larger = (clip == BoxArea::BorderBox && layer.origin != BoxArea::BorderBox) ||
                             (clip == BoxArea::PaddingBox && layer.origin == BoxArea::ContentBox);
    // The distance from the clip box's edge to the origin box's edge, which keeps the pattern
    // anchored to the origin box when tiling starts at the clip box.
    auto inset = [&](double border, double padding) {
        if (!clip_larger) return 0.0;
        if (clip == BoxArea::BorderBox) return layer.origin == BoxArea::ContentBox ? border + padding : border;
        return padding;
    };

    auto axis = [&](Repeat repeat, double pos, double size, double o0, double olen, double c0, double clen,
                    double border, double padding, std::uint32_t& n, double& start, double& step) {
        switch (repeat) {
            case Repeat::Repeat:
            case Repeat::Round: {
                const double area0 = clip_larger ? c0 : o0;
                const double area_len = clip_larger ? clen : olen;
                // With a border of 5, position 0 and tile 30, the offset is 25: tiling starts 25
                // before the clip box and the second tile lands on the origin box's edge. A clip
                // length of 100 then needs ceil(125 / 30) = 5 tiles.
                const double off = first_tile_offset(inset(border, padding) + pos, size);
                // A zero tile size makes this quotient NaN, which becomes 0 tiles.
                n = saturate_u32(std::ceil((area_len + off) / size));
                start = area0 - off;
                step = size;
                break;
            }
            case Repeat::Space: {
                const Spacing sp = space_spacing(olen, size);
                n = sp.count;
                step = sp.step;
                // The position counts only for a lone tile; several tiles run from edge to edge.
                start = o0 + (n == 1 ? pos : 0);
                break;
            }
            case Repeat::NoRepeat:
                n = 1;
                start = o0 + pos;
                step = 0;
                break;
        }
    };
    axis(layer.repeat_x, tile.x * s, out.tile_width, o.x0, ow, c.x0, c.x1 - c.x0, box.border.left, box.padding.left,
         out.nx, out.start_x, out.step_x);
    axis(layer.repeat_y, tile.y * s, out.tile_height, o.y0, oh, c.y0, c.y1 - c.y0, box.border.top, box.padding.top,
         out.ny, out.start_y, out.step_y);
    return out;
}

// The image's pixel size serves as its natural size in CSS pixels. Offsets and steps come out in
// device pixels, while `shape` is in image pixels.
RasterPlan plan_raster_background(const frelm::BackgroundLayer& layer, const CssBox& box, double s,
                                  std::uint32_t iw, std::uint32_t ih) {
    const SceneRect& o = background_box(box, layer.origin);
    const double ow = o.x1 - o.x0, oh = o.y1 - o.y0;
    const BackgroundTile tile =
        background_tile(layer, ow / s, oh / s, Size2{static_cast<float>(iw), static_cast<float>(ih)});
    const double tw = tile.width * s, th = tile.height * s;
    RasterPlan plan;
    // Device pixels per image pixel: a 50 pixel image at its natural size with `s` 2 covers 100,
    // so the scale is 2.
    plan.scale_x = tw / iw;
    plan.scale_y = th / ih;
    auto axis = [&](Repeat repeat, double pos, double size, double o0, double olen, double scale, double image) {
        RasterAxis a;
        switch (repeat) {
            case Repeat::Repeat:
            case Repeat::Round: {
                const double off = first_tile_offset(pos, size);
                a.offset = o0 - off;
                // Extended by the part before the origin box, then converted to image pixels: (100
                // + 20) / 2 = 60.
                a.shape = (olen + off) / scale;
                break;
            }
            case Repeat::NoRepeat:
                a.offset = o0 + pos;
                a.shape = image;
                break;
            case Repeat::Space: {
                const Spacing sp = space_spacing(olen, size);
                a.space = true;
                a.count = sp.count;
                a.step = sp.step;
                a.origin = o0;
                // Relative to `origin` here, whereas the other cases add the box corner into the
                // offset.
                a.offset = sp.count == 1 ? pos : 0;
                a.shape = image;
                break;
            }
        }
        return a;
    };
    plan.x = axis(layer.repeat_x, tile.x * s, tw, o.x0, ow, plan.scale_x, iw);
    plan.y = axis(layer.repeat_y, tile.y * s, th, o.y0, oh, plan.scale_y, ih);
    return plan;
}

SceneTransform svg_background_placement(const frelm::BackgroundLayer& layer, const CssBox& box, double s,
                                        const SceneTransform& element, float sw, float sh) {
    const SceneRect& p = box.padding_box;
    const float aw = static_cast<float>((p.x1 - p.x0) / s), ah = static_cast<float>((p.y1 - p.y0) / s);
    const Size2 size = background_size(layer, aw, ah, Size2{sw, sh});
    const double x = resolve_length(layer.position_x, aw - size.width);
    const double y = resolve_length(layer.position_y, ah - size.height);
    // Scales the drawing to its resolved size in device pixels and moves it to its place in the
    // padding box; the element transform applies last. A 24 wide drawing resolved to 48 with `s` 2
    // is scaled by 4.
    return element * SceneTransform{size.width / sw * s, 0, 0, size.height / sh * s, p.x0 + x * s, p.y0 + y * s};
}

}  // namespace quarn_paint

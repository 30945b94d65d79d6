// The format and pixel size of a raster image, read from its header only.
#pragma once

#include <svg_tree/tree.h>

#include <optional>
#include <span>

namespace svg_tree {

struct RasterInfo {
    ImageKind kind;
    std::uint32_t width, height;
};

/// PNG, JPEG, GIF or WebP with a non-zero size; none for anything else.
std::optional<RasterInfo> raster_info(std::span<const std::uint8_t> bytes);

}  // namespace svg_tree

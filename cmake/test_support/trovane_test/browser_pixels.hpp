// Comparing a rendering with a browser's rendering of the same page, pixel by pixel.
//
// Every pixel is compared in place (no pixel may move): each channel within TOLERANCE of
// the reference. A pixel may differ more only where the reference itself has an edge there,
// which is where anti-aliasing puts its partly covered pixels:
// - Shapes: only a partly covered reference pixel (none of the four pixels beside it has
//   its colour, or it lies strictly between the extremes of its neighbourhood), and only
//   with a colour of the reference's 3 x 3 neighbourhood there. A fully covered pixel beside
//   an edge must match, so a shape moved by one pixel fails along its straight edges.
// - Text: a pixel may differ by up to TEXT_EDGE_SHARE percent of the contrast of its 3 x 3
//   neighbourhood in the reference (two rasterisers shade glyph edges differently), never
//   by the whole contrast of a stroke's edge, which is what a moved or mirrored word shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovane_test {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // top row first, 4 bytes a pixel
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

std::optional<Image> read_png(const std::string& path);
bool write_png(const std::string& path, const Image& image);

// The image moved by (dx, dy), the uncovered edge repeating the nearest row or column: a
// rendering one pixel off, which a comparison must refuse.
Image shifted(const Image& image, int dx, int dy);

inline constexpr int TOLERANCE = 12;
inline constexpr int TEXT_EDGE_SHARE = 60;

// Pages with both shapes and text: the text rule inside the given text regions, the shape
// rule elsewhere.
enum class EdgeRule { Shapes, Text, Page };

// A rectangle left out of the comparison (where the product knowingly draws otherwise).
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// The pixels that differ beyond the rules, described ("(x,y): reference r,g,b, ours r,g,b"),
// at most `limit` of them listed; `count` receives how many differ in all.
// `text` and `text_share` serve the Page rule: where the text lies, and the share of an
// edge's contrast a pixel may differ by there.
std::vector<std::string> browser_mismatches(const Image& ours, const Image& reference, EdgeRule rule,
                                            const std::vector<Region>& masked, std::size_t* count = nullptr,
                                            std::size_t limit = 8, const std::vector<Region>& text = {},
                                            int text_share = TEXT_EDGE_SHARE);

}  // namespace trovane_test

// Parsers for SVG attribute and property values.
#pragma once

#include <svg_tree/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svg_tree {

std::string_view trim(std::string_view s);

/// A number at the start of s (advancing it), CSS/SVG number syntax.
std::optional<float> take_number(std::string_view& s);
/// Numbers separated by white space and/or commas; stops at the first bad token.
std::vector<float> parse_number_list(std::string_view s);

enum class Unit : std::uint8_t { None, Px, Pt, Pc, Mm, Cm, In, Em, Ex, Percent };
struct Length {
    float value = 0;
    Unit unit = Unit::None;
};
std::optional<Length> parse_length(std::string_view s);
std::vector<Length> parse_length_list(std::string_view s);

struct RgbaColor {
    Color rgb;
    float alpha = 1;
};
/// Colours: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba(), hsl()/hsla(), named colours,
/// transparent. currentColor is left to the caller.
std::optional<RgbaColor> parse_color(std::string_view s);

/// A transform list; none when it is malformed.
std::optional<Transform> parse_transform(std::string_view s);

/// Path data; on an error, the segments before it (as SVG renders them).
std::vector<PathSegment> parse_path_data(std::string_view s);

/// Bounding box of path segments (control points of curves included exactly via extrema).
std::optional<Rect> path_bounds(const std::vector<PathSegment>& segments);

}  // namespace svg_tree

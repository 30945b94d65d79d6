#pragma once
// The CSS box of one element in device pixels, in the element's own space (border
// box's top-left corner at 0, 0): the outline, border, padding and content boxes with
// four elliptical corners, and the paths drawn and clipped with.

#include <skelform_sivotarn/scene.hpp>

#include <frelm/values.h>

#include <array>

namespace quarn_paint {

using skelform_sivotarn::SceneColor;
using skelform_sivotarn::ScenePath;
using skelform_sivotarn::ScenePoint;
using skelform_sivotarn::SceneRect;
using skelform_sivotarn::SceneTransform;

// Arcs of box corners stay within this many device pixels of their ellipse.
inline constexpr double ARC_TOLERANCE = 0.1;

enum class Corner : std::uint8_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
enum class Edge : std::uint8_t { Top = 0, Right = 1, Bottom = 2, Left = 3 };
enum class BoxShape : std::uint8_t { Outline = 0, Border = 1, Padding = 2, Content = 3 };
enum class PathDirection : std::uint8_t { Clockwise = 0, CounterClockwise = 1 };

// Widths of the four sides.
struct Sides {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// A corner's horizontal and vertical radius.
struct Radii {
    double x = 0, y = 0;
};

// Centre and radii of a corner's ellipse.
struct Ellipse {
    ScenePoint center;
    Radii radii;
};

// Part of an ellipse: the point at angle a is (cx + rx cos a, cy + ry sin a); with y
// downwards a positive sweep turns clockwise on screen.
struct CornerArc {
    ScenePoint center;
    Radii radii;
    double start = 0, sweep = 0;
};

struct CssBox {
    // Top-left, top-right, bottom-right, bottom-left (not the Corner numbering).
    std::array<Radii, 4> radii{};
    SceneRect border_box, padding_box, content_box, outline_box;
    Sides padding, border;
    double outline_width = 0;

    // Builds the boxes and scales the radii down so that no two on one side overlap.
    static CssBox make(const SceneRect& border_box, const Sides& border, const Sides& padding, double outline_width,
                       const std::array<Radii, 4>& radii);

    const Radii& corner_radii(Corner c) const;
    Ellipse corner_ellipse(Corner corner, BoxShape shape) const;
    // The part of a corner's arc that one side takes (the corner is split where the
    // border widths of its two sides meet). Fatal for a side the corner does not touch.
    CornerArc corner_arc(Corner corner, BoxShape shape, Edge edge, bool reversed) const;
    // Appends the shape's outline (four corners, not closed); the first element is a
    // MoveTo only when the path is empty.
    void shape_path(ScenePath& path, BoxShape shape, PathDirection direction) const;

    ScenePath border_box_path() const;
    ScenePath padding_box_path() const;
    ScenePath content_box_path() const;
    // The ring between the outline box and the border box: the outline box clockwise
    // and the border box counter-clockwise, each a closed subpath of its own. Filled
    // non-zero it covers the ring only.
    ScenePath outline_path() const;
    // The bounds with the rounded border box cut out (non-zero).
    ScenePath shadow_clip_path(const SceneRect& bounds) const;
    // The region of one border side between its corners' splits (open; the fill closes
    // it along the inner edge).
    ScenePath edge_segment(Edge edge) const;

    // The mean of the eight radius components.
    double mean_radius() const;

private:
    void shape_path_from(ScenePath& path, BoxShape shape, PathDirection direction, bool new_subpath) const;
};

// Appends the arc as cubics at ARC_TOLERANCE, its start point joined with a LineTo, or
// a MoveTo when the path is empty or `new_subpath` is set.
void append_arc(ScenePath& path, const CornerArc& arc, bool new_subpath = false);

// A computed colour (currentColor resolved against `current`) as the scene takes it.
SceneColor to_scene_color(frelm::Rgba color);
SceneColor to_scene_color(const frelm::Color& color, frelm::Rgba current);

}  // namespace quarn_paint

#pragma once
// The path cache: flattens path commands into polylines and expands them into
// fill and stroke vertices with joins, caps and optional anti-aliasing fringes.

#include <sivo/types.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace sivo {

enum class PathCommandTag : std::uint8_t { MoveTo = 0, LineTo = 1, BezierTo = 2, Close = 3, Winding = 4 };

// One command of the current path; points are in device pixels.
struct PathCommand {
    PathCommandTag tag = PathCommandTag::MoveTo;
    Winding winding = Winding::Solid;  // Winding commands only
    std::array<float, 6> data{};

    static PathCommand move_to(float x, float y) { return {PathCommandTag::MoveTo, Winding::Solid, {x, y}}; }
    static PathCommand line_to(float x, float y) { return {PathCommandTag::LineTo, Winding::Solid, {x, y}}; }
    static PathCommand bezier_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
        return {PathCommandTag::BezierTo, Winding::Solid, {c1x, c1y, c2x, c2y, x, y}};
    }
    static PathCommand close() { return {PathCommandTag::Close, Winding::Solid, {}}; }
    static PathCommand set_winding(Winding w) { return {PathCommandTag::Winding, w, {}}; }
};

namespace point_flags {
inline constexpr std::uint8_t CORNER = 1;
inline constexpr std::uint8_t LEFT = 2;
inline constexpr std::uint8_t BEVEL = 4;
inline constexpr std::uint8_t INNER_BEVEL = 8;
}  // namespace point_flags

struct PathPoint {
    float x = 0, y = 0;
    float dx = 0, dy = 0;    // unit direction to the next point
    float dmx = 0, dmy = 0;  // extrusion of the corner
    float len = 0;           // distance to the next point
    std::uint8_t flags = 0;
};

// A range of the cache's vertex list.
struct VertexRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

struct FlattenedPath {
    std::uint32_t first = 0;  // index of the first point
    std::uint32_t count = 0;
    std::uint32_t bevel_count = 0;
    VertexRange fill;
    VertexRange stroke;
    bool closed = false;
    Winding winding = Winding::Solid;
    bool convex = false;
};

class PathCache {
public:
    // Appends the paths of the commands and recomputes directions and bounds.
    void flatten_paths(const std::vector<PathCommand>& commands, float dist_tol, float tess_tol);
    // Fill vertices and, when w > 0, fringe vertices in each path's stroke range.
    void expand_fill(float w, LineJoin join, float miter_limit, float fringe);
    // Stroke outline of every path; w is half the stroke width, aa the fringe (0 for none).
    void expand_stroke(float w, float aa, LineCap cap, LineJoin join, float miter_limit, float tess_tol);

    // Empties points and paths (the vertex list keeps its storage).
    void clear();

    const std::vector<PathPoint>& points() const { return points_; }
    const std::vector<FlattenedPath>& paths() const { return paths_; }
    const std::vector<SivoVertex>& vertices() const { return verts_; }
    std::vector<SivoVertex>& vertices() { return verts_; }
    // min x, min y, max x, max y
    const std::array<float, 4>& bounds() const { return bounds_; }

private:
    void add_point(float x, float y, std::uint8_t flags, float tol);
    void tesselate_bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int level,
                          std::uint8_t flags, float tol);
    SivoVertex vertex_or_zero(std::uint32_t i) const;
    void calculate_joins(float w, bool bevel_or_round, float miter_limit);

    std::vector<PathPoint> points_;
    std::vector<FlattenedPath> paths_;
    std::vector<SivoVertex> verts_;
    std::array<float, 4> bounds_{};
};

// max(2, ceil(arc / (2 acos(r / (r + tol))))) with saturation.
std::uint32_t curve_divisions(float r, float arc, float tol);

}  // namespace sivo

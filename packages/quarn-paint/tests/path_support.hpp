/*
 * Turns a path into one polyline per subpath and counts how often those polylines wind around a
 * point. Tests can then ask whether a point is covered without rendering: nonzero means inside
 * under the nonzero rule, odd means inside under even-odd.
 */
#pragma once
// Test helpers: the winding number of a point under a ScenePath, with curves sampled
// finely (the fill closes each subpath back to its start).

#include <skelform_sivotarn/scene.hpp>

#include <vector>

namespace quarn_paint_test {

using skelform_sivotarn::PathElementTag;
using skelform_sivotarn::ScenePath;
using skelform_sivotarn::ScenePoint;

inline std::vector<std::vector<ScenePoint>> flatten(const ScenePath& path) {
    std::vector<std::vector<ScenePoint>> out;
    ScenePoint last;
    for (const auto& e : path.elements) {
        const auto& p = e.points;
        switch (e.tag) {
            case PathElementTag::MoveTo:
                out.push_back({p[0]});
                last = p[0];
                break;
            case PathElementTag::LineTo:
                // A path that does not begin with MoveTo still gets a polyline to append to.
                if (out.empty()) out.push_back({last});
                out.back().push_back(p[0]);
                last = p[0];
                break;
            case PathElementTag::QuadTo:
            case PathElementTag::CurveTo: {
                if (out.empty()) out.push_back({last});
                const ScenePoint c1 = p[0];
                const ScenePoint c2 = e.tag == PathElementTag::QuadTo ? p[0] : p[1];
                const ScenePoint end = e.tag == PathElementTag::QuadTo ? p[1] : p[2];
                // Starts at 1 because the curve's start point is already in the polyline; i = 32
                // adds the end point exactly.
                for (int i = 1; i <= 32; ++i) {
                    const double t = i / 32.0, u = 1 - t;
                    out.back().push_back({u * u * u * last.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                                          u * u * u * last.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
                }
                last = end;
                break;
            }
            case PathElementTag::ClosePath:
                // Adds no point, as winding() joins the last point to the first by itself.
                if (!out.empty() && !out.back().empty()) last = out.back().front();
                break;
        }
    }
    return out;
}

// Sum over subpaths of the signed crossings of a ray to the right of the point.
inline int winding(const ScenePath& path, ScenePoint q) {
    int w = 0;
    for (const auto& poly : flatten(path)) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const ScenePoint& a = poly[i];
            const ScenePoint& b = poly[(i + 1) % poly.size()];
            const double cross = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
            // The half-open test on y counts a vertex at the ray's height for one edge only. For a
            // square from (0, 0) via (10, 0) to (10, 10) and (0, 10), the point (5, 5) meets just
            // the right edge and gets 1.
            if (a.y <= q.y && b.y > q.y && cross > 0) ++w;
            if (a.y > q.y && b.y <= q.y && cross < 0) --w;
        }
    }
    return w;
}

}  // namespace quarn_paint_test

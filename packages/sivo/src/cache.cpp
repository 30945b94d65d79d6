// Path flattening and the expansion of flattened paths into fill and stroke
// vertices. Everything is f32 in device pixels.

#include <sivo/cache.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sivo {

namespace pf = point_flags;

namespace {

// Turns path commands into vertices in two stages that share points_, paths_ and verts_.
// Flattening first appends points and per-path ranges, orients each path by its winding and stores
// edge directions, lengths and bounds. Either expansion then runs the join pass, which derives
// corner extrusions, bevel flags and bevel counts for its width, sizes verts_ from those counts
// and writes the vertices through a bounded writer. Flattening must come before expansion, and
// each expansion overwrites the vertices and ranges of the one before. Outlines are emitted as
// left/right pairs, where left of a direction (dx, dy) is (dy, -dx).
constexpr float PI = std::numbers::pi_v<float>;

// Appends vertices into storage sized beforehand to the budget.
struct VertexWriter {
    // Points into verts_, so the vector must not be resized while a writer is in use; both
    // expansions size it once before creating one.
    SivoVertex* base;
    std::uint32_t pos;
    std::uint32_t limit;

    // A vertex past the limit is dropped but pos still advances, so ranges computed from pos
    // reflect what was asked for, not what was stored. The budgets in the expansions must
    // therefore cover the largest output of every join and cap.
    void put(float x, float y, float u, float v) {
        if (pos < limit) base[pos] = {x, y, u, v};
        ++pos;
    }
};

void normalize(float& x, float& y) {
    const float d = std::sqrt(x * x + y * y);
    // A vector this short keeps its value, which avoids dividing by zero when two points coincide.
    if (d > 1e-6f) {
        const float id = 1.0f / d;
        x *= id;
        y *= id;
    }
}

// The two points either side of a bevel for width k.
void bevel_pair(const PathPoint& p0, const PathPoint& p1, float k, float& ax, float& ay, float& bx, float& by) {
    // An inner bevel gives one point on the normal of each edge, because the shared miter point
    // would reach too far along a short edge. Otherwise both results are the same miter point. A
    // negative k selects the right side.
    if (p1.flags & pf::INNER_BEVEL) {
        ax = p1.x + p0.dy * k;
        ay = p1.y - p0.dx * k;
        bx = p1.x + p1.dy * k;
        by = p1.y - p1.dx * k;
    } else {
        ax = bx = p1.x + p1.dmx * k;
        ay = by = p1.y + p1.dmy * k;
    }
}

// Writes a corner where p1 has BEVEL or INNER_BEVEL set; p0 is the point before it, so p0's
// direction is the incoming edge and p1's the outgoing one. It emits 8 vertices with BEVEL and 10
// without, within the 12 that the budgets reserve per such point. The first two vertices are a
// left and a right one, which the closing pair of a path relies on.
void bevel_join(VertexWriter& out, const PathPoint& p0, const PathPoint& p1, float lw, float rw, float lu, float ru) {
    const float dlx0 = p0.dy, dly0 = -p0.dx;
    const float dlx1 = p1.dy, dly1 = -p1.dx;
    // On a left turn the left side is the inside of the corner, so the left takes the bevel_pair
    // points and the right side gets the visible bevel. The other branch mirrors this.
    if (p1.flags & pf::LEFT) {
        float lx0, ly0, lx1, ly1;
        bevel_pair(p0, p1, lw, lx0, ly0, lx1, ly1);
        out.put(lx0, ly0, lu, 1);
        out.put(p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
        if (p1.flags & pf::BEVEL) {
            out.put(lx0, ly0, lu, 1);
            out.put(p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
            out.put(lx1, ly1, lu, 1);
            out.put(p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
        } else {
            // Only the inside is bevelled here, so the outside keeps its miter tip. The centre
            // point, with u halfway across, stands in for the left side while the right side runs
            // from the first edge to the tip and on to the second edge.
            const float rx0 = p1.x - p1.dmx * rw, ry0 = p1.y - p1.dmy * rw;
            out.put(p1.x, p1.y, 0.5f, 1);
            out.put(p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
            out.put(rx0, ry0, ru, 1);
            out.put(rx0, ry0, ru, 1);
            out.put(p1.x, p1.y, 0.5f, 1);
            out.put(p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
        }
        out.put(lx1, ly1, lu, 1);
        out.put(p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        bevel_pair(p0, p1, -rw, rx0, ry0, rx1, ry1);
        out.put(p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
        out.put(rx0, ry0, ru, 1);
        if (p1.flags & pf::BEVEL) {
            out.put(p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
            out.put(rx0, ry0, ru, 1);
            out.put(p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
            out.put(rx1, ry1, ru, 1);
        } else {
            const float lx0 = p1.x + p1.dmx * lw, ly0 = p1.y + p1.dmy * lw;
            out.put(p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
            out.put(p1.x, p1.y, 0.5f, 1);
            out.put(lx0, ly0, lu, 1);
            out.put(lx0, ly0, lu, 1);
            out.put(p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
            out.put(p1.x, p1.y, 0.5f, 1);
        }
        out.put(p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
        out.put(rx1, ry1, ru, 1);
    }
}

std::uint32_t arc_points(float sweep, std::uint32_t ncap) {
    const float n = std::ceil(sweep / PI * static_cast<float>(ncap));
    std::uint32_t k = n > 0 && std::isfinite(n) ? static_cast<std::uint32_t>(std::min(n, 1e9f)) : 0;
    return std::clamp<std::uint32_t>(k, 2, std::max<std::uint32_t>(ncap, 2));
}

// Same layout as bevel_join, but the outside is an arc around p1 with the centre point paired to
// each rim point. It writes 2n + 4 vertices with n at most ncap, which is the (ncap + 2) pairs
// budgeted per bevelled point.
void round_join(VertexWriter& out, const PathPoint& p0, const PathPoint& p1, float lw, float rw, float lu, float ru,
                std::uint32_t ncap) {
    const float dlx0 = p0.dy, dly0 = -p0.dx;
    const float dlx1 = p1.dy, dly1 = -p1.dx;
    if (p1.flags & pf::LEFT) {
        float lx0, ly0, lx1, ly1;
        bevel_pair(p0, p1, lw, lx0, ly0, lx1, ly1);
        const float a0 = std::atan2(-dly0, -dlx0);
        float a1 = std::atan2(-dly1, -dlx1);
        // On a left turn the angle along the right side must fall from a0 to a1. atan2 jumps at
        // the half turn, so without this step an arc crossing it would sweep the long way round.
        // Directions (1, 0) then (0, -1) give a0 = PI/2 and a1 = 0, a quarter turn that needs no
        // correction.
        if (a1 > a0) a1 -= 2 * PI;
        out.put(lx0, ly0, lu, 1);
        out.put(p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
        const std::uint32_t n = arc_points(a0 - a1, ncap);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(n - 1);
            const float a = a0 + u * (a1 - a0);
            out.put(p1.x, p1.y, 0.5f, 1);
            out.put(p1.x + std::cos(a) * rw, p1.y + std::sin(a) * rw, ru, 1);
        }
        out.put(lx1, ly1, lu, 1);
        out.put(p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        bevel_pair(p0, p1, -rw, rx0, ry0, rx1, ry1);
        const float a0 = std::atan2(dly0, dlx0);
        float a1 = std::atan2(dly1, dlx1);
        // On a right turn the arc lies on the left side and the angle must rise instead, so the
        // correction has the opposite sign.
        if (a1 < a0) a1 += 2 * PI;
        out.put(p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
        out.put(rx0, ry0, ru, 1);
        const std::uint32_t n = arc_points(a1 - a0, ncap);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(n - 1);
            const float a = a0 + u * (a1 - a0);
            out.put(p1.x + std::cos(a) * lw, p1.y + std::sin(a) * lw, lu, 1);
            out.put(p1.x, p1.y, 0.5f, 1);
        }
        out.put(p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
        out.put(rx1, ry1, ru, 1);
    }
}

// A positive off moves the cap outwards, against the path direction, and a negative one pulls it
// in. The outermost pair lies a further aa out with v = 0 and the next pair has v = 1, so v ramps
// along the path over the fringe. The pair with v = 1 comes last so that the body continues from
// it.
void butt_start(VertexWriter& out, float px, float py, float dx, float dy, float w, float off, float aa, float u0,
                float u1) {
    const float qx = px - dx * off, qy = py - dy * off;
    const float dlx = dy, dly = -dx;
    out.put(qx + dlx * w - dx * aa, qy + dly * w - dy * aa, u0, 0);
    out.put(qx - dlx * w - dx * aa, qy - dly * w - dy * aa, u1, 0);
    out.put(qx + dlx * w, qy + dly * w, u0, 1);
    out.put(qx - dlx * w, qy - dly * w, u1, 1);
}

// Mirror of butt_start: the pair with v = 1 comes first, joining the body, and the v = 0 pair
// follows aa further along the path.
void butt_end(VertexWriter& out, float px, float py, float dx, float dy, float w, float off, float aa, float u0,
              float u1) {
    const float qx = px + dx * off, qy = py + dy * off;
    const float dlx = dy, dly = -dx;
    out.put(qx + dlx * w, qy + dly * w, u0, 1);
    out.put(qx - dlx * w, qy - dly * w, u1, 1);
    out.put(qx + dlx * w + dx * aa, qy + dly * w + dy * aa, u0, 0);
    out.put(qx - dlx * w + dx * aa, qy - dly * w + dy * aa, u1, 0);
}

// Sweeps a half circle from the right side, round behind the point, to the left side, pairing each
// rim point with the centre, then ends on a left/right pair for the body to continue from. ncap
// must be at least 2 because of the division by ncap - 1; curve_divisions guarantees that. It
// writes 2 * ncap + 2 vertices, as does round_end.
void round_start(VertexWriter& out, float px, float py, float dx, float dy, float w, std::uint32_t ncap, float u0,
                 float u1) {
    const float dlx = dy, dly = -dx;
    for (std::uint32_t i = 0; i < ncap; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(ncap - 1) * PI;
        const float ax = std::cos(a) * w, ay = std::sin(a) * w;
        out.put(px - dlx * ax - dx * ay, py - dly * ax - dy * ay, u0, 1);
        out.put(px, py, 0.5f, 1);
    }
    out.put(px + dlx * w, py + dly * w, u0, 1);
    out.put(px - dlx * w, py - dly * w, u1, 1);
}

void round_end(VertexWriter& out, float px, float py, float dx, float dy, float w, std::uint32_t ncap, float u0,
               float u1) {
    const float dlx = dy, dly = -dx;
    out.put(px + dlx * w, py + dly * w, u0, 1);
    out.put(px - dlx * w, py - dly * w, u1, 1);
    // The offset along the direction is added here, not subtracted as in round_start, so the half
    // circle bulges forwards past the end point.
    for (std::uint32_t i = 0; i < ncap; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(ncap - 1) * PI;
        const float ax = std::cos(a) * w, ay = std::sin(a) * w;
        out.put(px, py, 0.5f, 1);
        out.put(px - dlx * ax + dx * ay, py - dly * ax + dy * ay, u0, 1);
    }
}

}  // namespace

// Each division spans the angle 2 acos(r / (r + tol)), so a larger radius or a smaller tolerance
// gives more. For r = 10, tol = 0.25 and a half circle, the angle is about 0.443 and PI / 0.443 is
// about 7.1, so the result is 8.
std::uint32_t curve_divisions(float r, float arc, float tol) {
    const float da = std::acos(r / (r + tol)) * 2.0f;
    const float n = std::ceil(arc / da);
    std::uint32_t k = 0;
    // Converting a NaN, negative or too large float to an unsigned integer is undefined, so those
    // cases are settled before the cast. A tol of 0 with a positive r makes the angle 0 and the
    // quotient infinite, which saturates; with r also 0 the quotient is NaN and the result is 2.
    if (std::isnan(n) || n <= 0) {
        k = 0;
    } else if (n >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
        k = std::numeric_limits<std::uint32_t>::max();
    } else {
        k = static_cast<std::uint32_t>(n);
    }
    return std::max<std::uint32_t>(2, k);
}

SivoVertex PathCache::vertex_or_zero(std::uint32_t i) const { return i < verts_.size() ? verts_[i] : SivoVertex{}; }

// flatten_paths only appends, so call this before flattening a new set of commands; otherwise the
// earlier paths stay and are processed again with the new ones.
void PathCache::clear() {
    points_.clear();
    paths_.clear();
}

// Adds to the last path only, which keeps each path's points contiguous from its first index.
// Points before any MoveTo are ignored.
void PathCache::add_point(float x, float y, std::uint8_t flags, float tol) {
    if (paths_.empty()) return;
    FlattenedPath& path = paths_.back();
    // The count test stops the first point of a new path from merging with the last point of the
    // path before it.
    if (!points_.empty() && path.count > 0) {
        PathPoint& last = points_.back();
        const float dx = x - last.x, dy = y - last.y;
        if (dx * dx + dy * dy < tol * tol) {
            // The earlier position wins, but the flags are combined so that a corner merged into a
            // curve point still counts as a corner.
            last.flags |= flags;
            return;
        }
    }
    PathPoint p;
    p.x = x;
    p.y = y;
    p.flags = flags;
    points_.push_back(p);
    ++path.count;
}

void PathCache::tesselate_bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 int level, std::uint8_t flags, float tol) {
    // Bounds the recursion: levels 0 to 10 can emit points, so one curve yields at most 1024 of
    // them.
    if (level > 10) return;
    const float dx = x4 - x1, dy = y4 - y1;
    // d2 and d3 are the control points' distances from the chord multiplied by the chord's length.
    // Comparing with tol times the squared length cancels that length, so the test is (sum of
    // distances) squared < tol. With a chord of 10 and both control points 0.2 away, d2 = d3 = 2
    // and 16 < 0.25 * 100, so the piece is flat. A chord of zero length never passes and is split.
    const float d2 = std::abs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::abs((x3 - x4) * dy - (y3 - y4) * dx);
    if ((d2 + d3) * (d2 + d3) < tol * (dx * dx + dy * dy)) {
        add_point(x4, y4, flags, tol);
        return;
    }
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // The first half goes first because points are appended in path order. Its end is a smooth
    // interior point and gets no flags; only the end of the whole curve receives the caller's
    // flags.
    tesselate_bezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0, tol);
    tesselate_bezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, flags, tol);
}

void PathCache::flatten_paths(const std::vector<PathCommand>& commands, float dist_tol, float tess_tol) {
    for (const PathCommand& cmd : commands) {
        switch (cmd.tag) {
            case PathCommandTag::MoveTo: {
                // first is taken before the point is added, so it is the index that point
                // receives. The count is still 0, so the point is always stored.
                FlattenedPath path;
                path.first = static_cast<std::uint32_t>(points_.size());
                paths_.push_back(path);
                add_point(cmd.data[0], cmd.data[1], pf::CORNER, dist_tol);
                break;
            }
            case PathCommandTag::LineTo:
                add_point(cmd.data[0], cmd.data[1], pf::CORNER, dist_tol);
                break;
            // The curve starts at the last stored point, which may differ slightly from the last
            // command's point if that one was merged. Its points merge by tess_tol, whereas line
            // points use dist_tol.
            case PathCommandTag::BezierTo:
                if (!points_.empty()) {
                    const PathPoint last = points_.back();
                    tesselate_bezier(last.x, last.y, cmd.data[0], cmd.data[1], cmd.data[2], cmd.data[3], cmd.data[4],
                                     cmd.data[5], 0, pf::CORNER, tess_tol);
                }
                break;
            case PathCommandTag::Close:
                // Closing adds no point; the edge back to the first point is implied by the
                // wraparound in the later loops.
                if (!paths_.empty()) paths_.back().closed = true;
                break;
            case PathCommandTag::Winding:
                if (!paths_.empty()) paths_.back().winding = cmd.winding;
                break;
        }
    }

    constexpr float big = std::numeric_limits<float>::max();
    // Starts inverted so that the first point sets all four values. With no points at all the
    // minimum stays above the maximum.
    bounds_ = {big, big, -big, -big};

    for (FlattenedPath& path : paths_) {
        PathPoint* pts = points_.data() + path.first;
        if (path.count > 0) {
            const PathPoint& first = pts[0];
            const PathPoint& last = pts[path.count - 1];
            const float dx = last.x - first.x, dy = last.y - first.y;
            if (dx * dx + dy * dy < dist_tol * dist_tol) {
                // The duplicate end point stays in points_ but leaves the path's range, so the
                // first indices of later paths remain valid. A lone MoveTo compares with itself,
                // so with a positive dist_tol it ends up closed with no points.
                --path.count;
                path.closed = true;
            }
        } else {
            // A lone MoveTo merged away or an empty path: the closing test still finds
            // first and last equal.
            path.closed = true;
        }
        // Orientation must be settled before the directions below, because reversing changes which
        // point is next. The area is positive for (0,0), (0,10), (10,10), (10,0): it comes to 100,
        // and every corner is a left turn. Solid paths are thus made positive and holes negative,
        // which puts the interior of a solid path on the left, where expand_fill insets.
        if (path.count > 2) {
            float area = 0;
            for (std::uint32_t i = 2; i < path.count; ++i) {
                const PathPoint& a = pts[0];
                const PathPoint& b = pts[i - 1];
                const PathPoint& c = pts[i];
                area += (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
            }
            area *= 0.5f;
            if ((path.winding == Winding::Solid && area < 0) || (path.winding == Winding::Hole && area > 0)) {
                std::reverse(pts, pts + path.count);
            }
        }
        for (std::uint32_t i = 0; i < path.count; ++i) {
            // Starting from the last point covers the closing edge too, even for open paths, so
            // the last point's direction leads back to the first. Each point is p0 once, so the
            // bounds see them all.
            PathPoint& p0 = pts[i == 0 ? path.count - 1 : i - 1];
            const PathPoint& p1 = pts[i];
            p0.dx = p1.x - p0.x;
            p0.dy = p1.y - p0.y;
            p0.len = std::sqrt(p0.dx * p0.dx + p0.dy * p0.dy);
            if (p0.len > 1e-6f) {
                p0.dx /= p0.len;
                p0.dy /= p0.len;
            }
            bounds_[0] = std::min(bounds_[0], p0.x);
            bounds_[1] = std::min(bounds_[1], p0.y);
            bounds_[2] = std::max(bounds_[2], p0.x);
            bounds_[3] = std::max(bounds_[3], p0.y);
        }
    }
}

// Prepares every path for offsetting by w. Each run rebuilds the extrusions, all flags except
// CORNER, the bevel counts and convexity, so it can be repeated with another width on the same
// points.
void PathCache::calculate_joins(float w, bool bevel_or_round, float miter_limit) {
    const float iw = w > 0.0f ? 1.0f / w : 0.0f;
    for (FlattenedPath& path : paths_) {
        path.bevel_count = 0;
        if (path.count == 0) {
            path.convex = true;
            continue;
        }
        PathPoint* pts = points_.data() + path.first;
        std::uint32_t left_count = 0;
        // Sign changes of the edge directions' y component around the path: a simple
        // convex polygon turns round once (two changes); a star whose corners all turn
        // the same way turns round twice or more and must be stencil-filled.
        std::uint32_t dy_sign_changes = 0;
        int last_sign = 0, first_sign = 0;
        for (std::uint32_t i = 0; i < path.count; ++i) {
            const int sign = (pts[i].dy > 0.0f) - (pts[i].dy < 0.0f);
            if (sign == 0) continue;
            if (first_sign == 0) first_sign = sign;
            if (last_sign != 0 && sign != last_sign) ++dy_sign_changes;
            last_sign = sign;
        }
        // Compares across the wraparound. A square with dy signs +, 0, -, 0 has one change in the
        // loop and a second one here, giving the two a convex outline may have.
        if (first_sign != 0 && last_sign != first_sign) ++dy_sign_changes;
        for (std::uint32_t i = 0; i < path.count; ++i) {
            const PathPoint& p0 = pts[i == 0 ? path.count - 1 : i - 1];
            PathPoint& p1 = pts[i];
            const float dlx0 = p0.dy, dly0 = -p0.dx;
            const float dlx1 = p1.dy, dly1 = -p1.dx;
            // The average of the two edge normals is divided by its squared length, so that p1
            // plus w times the result lies w away from both edges. For normals (0, -1) and (-1, 0)
            // the average is (-0.5, -0.5), dmr2 is 0.5 and the result is (-1, -1). The cap of 600
            // limits the spike where the path nearly doubles back.
            p1.dmx = (dlx0 + dlx1) * 0.5f;
            p1.dmy = (dly0 + dly1) * 0.5f;
            const float dmr2 = p1.dmx * p1.dmx + p1.dmy * p1.dmy;
            if (dmr2 > 1e-6f) {
                const float scale = std::min(600.0f, 1.0f / dmr2);
                p1.dmx *= scale;
                p1.dmy *= scale;
            }
            p1.flags &= pf::CORNER;
            if (p1.dx * p0.dy - p0.dx * p1.dy > 0.0f) {
                p1.flags |= pf::LEFT;
                ++left_count;
            }
            // The miter is w / sqrt(dmr2) long, and the inside is bevelled when that exceeds the
            // shorter adjacent edge. At a right angle with w = 5 and a shortest edge of 6, limit
            // is 1.2 and 0.5 * 1.44 = 0.72 < 1, so it is bevelled; with an edge of 10, limit is 2
            // and it is not.
            const float limit = std::max(1.01f, std::min(p0.len, p1.len) * iw);
            if (dmr2 * limit * limit < 1.0f) p1.flags |= pf::INNER_BEVEL;
            // Only corners are bevelled on the outside; the smooth points within a curve keep
            // their miter whatever the join style.
            if ((p1.flags & pf::CORNER) && (dmr2 * miter_limit * miter_limit < 1.0f || bevel_or_round)) {
                p1.flags |= pf::BEVEL;
            }
            // Must use the same flag test as the expansions, since their budgets multiply this
            // count by the size of a bevelled join.
            if (p1.flags & (pf::BEVEL | pf::INNER_BEVEL)) ++path.bevel_count;
        }
        // Every point must be a left turn, so a point in the middle of a straight edge or a path
        // wound as a hole makes this false.
        path.convex = left_count == path.count && dy_sign_changes <= 2;
    }
}

void PathCache::expand_fill(float w, LineJoin join, float miter_limit, float fringe) {
    calculate_joins(w, join != LineJoin::Miter, miter_limit);

    std::uint64_t budget = 0;
    for (const FlattenedPath& path : paths_) {
        // A bevelled point can add a second fill vertex. The fringe needs a pair per point, up to
        // five more pairs per bevelled point and one closing pair.
        budget += path.count + path.bevel_count + 1;
        if (w > 0.0f) budget += 2ull * (path.count + 5ull * path.bevel_count + 1);
    }
    if (paths_.empty()) budget = 0;
    verts_.resize(budget);
    VertexWriter out{verts_.data(), 0, static_cast<std::uint32_t>(budget)};

    const float woff = 0.5f * fringe;
    const bool convex = paths_.size() == 1 && paths_[0].convex;

    for (FlattenedPath& path : paths_) {
        const PathPoint* pts = points_.data() + path.first;

        path.fill.start = out.pos;
        if (w > 0.0f) {
            for (std::uint32_t i = 0; i < path.count; ++i) {
                const PathPoint& p0 = pts[i == 0 ? path.count - 1 : i - 1];
                const PathPoint& p1 = pts[i];
                // On a bevelled right turn the left side is the outside of the corner, so the
                // inset outline needs one point per edge there. Elsewhere a single extruded point
                // is enough.
                if ((p1.flags & pf::BEVEL) && !(p1.flags & pf::LEFT)) {
                    out.put(p1.x + p0.dy * woff, p1.y - p0.dx * woff, 0.5f, 1);
                    out.put(p1.x + p1.dy * woff, p1.y - p1.dx * woff, 0.5f, 1);
                } else {
                    out.put(p1.x + p1.dmx * woff, p1.y + p1.dmy * woff, 0.5f, 1);
                }
            }
        } else {
            for (std::uint32_t i = 0; i < path.count; ++i) out.put(pts[i].x, pts[i].y, 0.5f, 1);
        }
        path.fill.count = out.pos - path.fill.start;

        path.stroke.start = out.pos;
        if (w > 0.0f) {
            // With w = 1 and fringe = 1 the band runs from 1.5 inside the outline (u = 0) to 0.5
            // outside it (u = 1).
            float lw = w + woff;
            const float rw = w - woff;
            float lu = 0.0f;
            const float ru = 1.0f;
            if (convex) {
                // A single convex path gets only the outer half of the band: it starts at the edge
                // of the inset fill with u = 0.5, so the two meet without overlapping.
                lw = woff;
                lu = 0.5f;
            }
            for (std::uint32_t i = 0; i < path.count; ++i) {
                const PathPoint& p0 = pts[i == 0 ? path.count - 1 : i - 1];
                const PathPoint& p1 = pts[i];
                if (p1.flags & (pf::BEVEL | pf::INNER_BEVEL)) {
                    bevel_join(out, p0, p1, lw, rw, lu, ru);
                } else {
                    out.put(p1.x + p1.dmx * lw, p1.y + p1.dmy * lw, lu, 1);
                    out.put(p1.x - p1.dmx * rw, p1.y - p1.dmy * rw, ru, 1);
                }
            }
            // Repeats the first left/right pair to close the band. This relies on every join
            // writing a left vertex first and a right one second.
            const SivoVertex a = vertex_or_zero(path.stroke.start);
            const SivoVertex b = vertex_or_zero(path.stroke.start + 1);
            out.put(a.x, a.y, lu, 1);
            out.put(b.x, b.y, ru, 1);
        }
        path.stroke.count = out.pos - path.stroke.start;
    }
}

void PathCache::expand_stroke(float w, float aa, LineCap cap, LineJoin join, float miter_limit, float tess_tol) {
    // Taken before w is widened by the fringe, so the number of arc points follows the half width
    // the caller gave.
    const std::uint32_t ncap = curve_divisions(w, PI, tess_tol);
    w += aa * 0.5f;
    float u0 = 0.0f, u1 = 1.0f;
    // Without a fringe, u is the same on both sides and does not vary across the stroke.
    if (aa == 0.0f) u0 = u1 = 0.5f;

    calculate_joins(w, join != LineJoin::Miter, miter_limit);

    std::uint64_t budget = 0;
    for (const FlattenedPath& path : paths_) {
        // The 64-bit literals keep the products from wrapping at 32 bits when curve_divisions
        // returns a huge value. An open path adds both caps: two of 2 * ncap + 2 vertices when
        // round, otherwise 12 where the two caps use 8.
        if (join == LineJoin::Round) {
            budget += 2ull * (path.count + path.bevel_count * (ncap + 2ull) + 1);
        } else {
            budget += 2ull * (path.count + 5ull * path.bevel_count + 1);
        }
        if (!path.closed) budget += cap == LineCap::Round ? 2ull * (2ull * ncap + 2) : 12;
    }
    if (paths_.empty()) budget = 0;
    verts_.resize(budget);
    VertexWriter out{verts_.data(), 0, static_cast<std::uint32_t>(budget)};

    for (FlattenedPath& path : paths_) {
        const PathPoint* pts = points_.data() + path.first;
        path.fill = {out.pos, 0};
        path.stroke.start = out.pos;

        auto join_at = [&](const PathPoint& p0, const PathPoint& p1) {
            if (p1.flags & (pf::BEVEL | pf::INNER_BEVEL)) {
                if (join == LineJoin::Round) {
                    round_join(out, p0, p1, w, w, u0, u1, ncap);
                } else {
                    bevel_join(out, p0, p1, w, w, u0, u1);
                }
            } else {
                out.put(p1.x + p1.dmx * w, p1.y + p1.dmy * w, u0, 1);
                out.put(p1.x - p1.dmx * w, p1.y - p1.dmy * w, u1, 1);
            }
        };

        if (path.closed) {
            for (std::uint32_t i = 0; i < path.count; ++i) join_at(pts[i == 0 ? path.count - 1 : i - 1], pts[i]);
            const SivoVertex a = vertex_or_zero(path.stroke.start);
            const SivoVertex b = vertex_or_zero(path.stroke.start + 1);
            out.put(a.x, a.y, u0, 1);
            out.put(b.x, b.y, u1, 1);
        } else if (path.count >= 2) {
            const PathPoint& s0 = pts[0];
            const PathPoint& s1 = pts[1];
            float dx = s1.x - s0.x, dy = s1.y - s0.y;
            normalize(dx, dy);
            switch (cap) {
                // The negative offset centres the fringe on the end point: with aa = 1, v goes
                // from 0 at half a pixel outside to 1 at half a pixel inside. For a square cap
                // with half width 5, w is 5.5, so the fringe runs from 5.5 to 4.5 beyond the
                // point, centred on 5.
                case LineCap::Butt: butt_start(out, s0.x, s0.y, dx, dy, w, -aa * 0.5f, aa, u0, u1); break;
                case LineCap::Square: butt_start(out, s0.x, s0.y, dx, dy, w, w - aa, aa, u0, u1); break;
                case LineCap::Round: round_start(out, s0.x, s0.y, dx, dy, w, ncap, u0, u1); break;
            }
            for (std::uint32_t i = 1; i + 1 < path.count; ++i) join_at(pts[i - 1], pts[i]);
            // The end direction comes from the last two points because the last point's own
            // direction leads back to the start.
            const PathPoint& e0 = pts[path.count - 2];
            const PathPoint& e1 = pts[path.count - 1];
            dx = e1.x - e0.x;
            dy = e1.y - e0.y;
            normalize(dx, dy);
            switch (cap) {
                case LineCap::Butt: butt_end(out, e1.x, e1.y, dx, dy, w, -aa * 0.5f, aa, u0, u1); break;
                case LineCap::Square: butt_end(out, e1.x, e1.y, dx, dy, w, w - aa, aa, u0, u1); break;
                case LineCap::Round: round_end(out, e1.x, e1.y, dx, dy, w, ncap, u0, u1); break;
            }
        }
        path.stroke.count = out.pos - path.stroke.start;
    }
}

}  // namespace sivo

/*
 * Turns UI draw commands into meshes of vertices and 16-bit indices that can be drawn in list
 * order. rasterize_draw_list handles one command per call and works on the last mesh of the
 * vector, opening a new one when the texture, the clip or the room left rules it out. Earlier
 * meshes are not touched again, which keeps later commands on top. The shapes go through push_quad
 * and push_line or append their vertices directly, and moved_by shifts a command before it is
 * rasterized.
 */
#include <orbispane/ui.hpp>

#include <algorithm>
#include <cmath>

namespace orbispane {

namespace {

// Out-of-range channels are clamped and fractions are cut, not rounded: 0.5 gives 127.5 and is
// stored as 127.
std::array<std::uint8_t, 4> color_bytes(Color c) {
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::trunc(std::min(255.0f, std::max(0.0f, v * 255.0f))));
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

BatchVertex vertex(float x, float y, float u, float v, std::array<std::uint8_t, 4> color) {
    BatchVertex out;
    out.position = {x, y, 0.0f};
    out.texcoord = {u, v};
    out.color = color;
    return out;
}

Rect moved(Rect r, float dx, float dy) {
    return Rect{r.x + dx, r.y + dy, r.w, r.h};
}

Vec2 moved(Vec2 p, float dx, float dy) {
    return Vec2{p.x + dx, p.y + dy};
}

bool same_texture(const std::optional<TextureHandle>& a, const TextureHandle& b) {
    return a && *a == b;
}

}  // namespace

UiDrawCommand UiDrawCommand::moved_by(float dx, float dy) const {
    UiDrawCommand out = *this;
    // Only positions move; sizes and texture coordinates stay. A Clip shifts with the content it
    // bounds, and one without a rectangle stays without one.
    std::visit(
        [dx, dy](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Quad>) {
                c.dest = moved(c.dest, dx, dy);
            } else if constexpr (std::is_same_v<C, Rectangle>) {
                c.rect = moved(c.rect, dx, dy);
            } else if constexpr (std::is_same_v<C, NinePatch>) {
                c.dest = moved(c.dest, dx, dy);
            } else if constexpr (std::is_same_v<C, Triangle>) {
                for (auto& p : c.points) p = moved(p, dx, dy);
            } else if constexpr (std::is_same_v<C, Line>) {
                c.start = moved(c.start, dx, dy);
                c.end = moved(c.end, dx, dy);
            } else if constexpr (std::is_same_v<C, RawTexture>) {
                c.dest = moved(c.dest, dx, dy);
            } else if constexpr (std::is_same_v<C, Clip>) {
                if (c.rect) c.rect = moved(*c.rect, dx, dy);
            }
        },
        out.kind);
    return out;
}

void UiMesh::push_quad(Rect r, Rect uv, Color color) {
    const auto c = color_bytes(color);
    // Indices count from the start of the mesh, so they are offset by the vertices already there:
    // with 4 present, the quad adds 4, 5, 6, 4, 6, 7.
    const auto base = static_cast<std::uint16_t>(vertices.size());
    vertices.push_back(vertex(r.x, r.y, uv.x, uv.y, c));
    vertices.push_back(vertex(r.x + r.w, r.y, uv.x + uv.w, uv.y, c));
    vertices.push_back(vertex(r.x + r.w, r.y + r.h, uv.x + uv.w, uv.y + uv.h, c));
    vertices.push_back(vertex(r.x, r.y + r.h, uv.x, uv.y + uv.h, c));
    for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
}

void UiMesh::push_line(Vec2 s, Vec2 e, float thickness, Vec2 uv, Color color) {
    const float dx = e.x - s.x, dy = e.y - s.y;
    // Dividing the direction by k leaves a perpendicular of half the thickness. From (0, 0) to
    // (10, 0) with thickness 1, k is 20 and n is (0, 0.5), so the quad spans y from -0.5 to 0.5.
    const float k = std::sqrt(dx * dx + dy * dy) / (thickness * 0.5f);
    // A line of zero length has no direction; leaving here avoids dividing by zero and adds no
    // vertices.
    if (k < 1.1920929e-7f) return;
    const Vec2 n{-dy / k, dx / k};
    const auto c = color_bytes(color);
    const auto base = static_cast<std::uint16_t>(vertices.size());
    vertices.push_back(vertex(s.x + n.x, s.y + n.y, uv.x, uv.y, c));
    vertices.push_back(vertex(s.x - n.x, s.y - n.y, uv.x, uv.y, c));
    vertices.push_back(vertex(e.x + n.x, e.y + n.y, uv.x, uv.y, c));
    vertices.push_back(vertex(e.x - n.x, e.y - n.y, uv.x, uv.y, c));
    for (int i : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
}

void rasterize_draw_list(std::vector<UiMesh>& meshes, const UiDrawCommand& command) {
    // The code below calls back() freely, so there must be at least one mesh.
    if (meshes.empty()) meshes.emplace_back();

    // 1. Choose the mesh.
    auto geometry_mesh = [&meshes](std::size_t reserve) -> UiMesh& {
        UiMesh& current = meshes.back();
        // Plain geometry can't join a mesh that has its own texture. With a reserve of 10, a mesh
        // holding 3989 indices still accepts a shape, while one holding 3990 makes a new mesh
        // start.
        if (!current.texture && current.vertices.size() + reserve <= 7999 &&
            current.indices.size() + reserve < 4000) {
            return current;
        }
        UiMesh next;
        // The clip has to carry over, or shapes after the split would escape it. It is copied
        // before push_back, which may reallocate and invalidate current.
        next.clip = current.clip;
        meshes.push_back(std::move(next));
        return meshes.back();
    };

    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, UiDrawCommand::Quad>) {
                geometry_mesh(10).push_quad(c.dest, c.uv, c.color);
            } else if constexpr (std::is_same_v<C, UiDrawCommand::Rectangle>) {
                UiMesh& mesh = geometry_mesh(10);
                const Rect r = c.rect;
                if (c.fill) mesh.push_quad(r, c.uv, *c.fill);
                if (c.stroke) {
                    // The border is four strips, 1 unit thick, inside the rectangle and over the
                    // fill. The side strips start 1 lower and are 2 shorter, so a translucent
                    // stroke doesn't cover the corners twice.
                    mesh.push_quad(Rect{r.x, r.y, r.w, 1}, c.uv, *c.stroke);
                    mesh.push_quad(Rect{r.x + r.w - 1, r.y + 1, 1, r.h - 2}, c.uv, *c.stroke);
                    mesh.push_quad(Rect{r.x, r.y + r.h - 1, r.w, 1}, c.uv, *c.stroke);
                    mesh.push_quad(Rect{r.x, r.y + 1, 1, r.h - 2}, c.uv, *c.stroke);
                }
            } else if constexpr (std::is_same_v<C, UiDrawCommand::NinePatch>) {
                UiMesh& mesh = geometry_mesh(0);
                // Margins are ordered left, right, bottom, top. Missing ones count as zero, which
                // collapses the outer cells and lets the centre fill the whole destination.
                const auto m = c.margins.value_or(std::array<float, 4>{});
                const auto sm = c.source_margins.value_or(std::array<float, 4>{});
                const Rect d = c.dest, s = c.source;
                // For x 10, width 100, left margin 8 and right margin 12, the columns fall at 10,
                // 18, 98 and 110.
                const float xs[4] = {d.x, d.x + m[0], d.x + d.w - m[1], d.x + d.w};
                const float ys[4] = {d.y, d.y + m[3], d.y + d.h - m[2], d.y + d.h};
                const float us[4] = {s.x, s.x + sm[0], s.x + s.w - sm[1], s.x + s.w};
                const float vs[4] = {s.y, s.y + sm[3], s.y + s.h - sm[2], s.y + s.h};
                const auto color = color_bytes(c.color);
                const auto base = static_cast<std::uint16_t>(mesh.vertices.size());
                // Vertices are stored column by column, so a grid point has index col * 4 + row.
                for (int col = 0; col < 4; ++col) {
                    for (int row = 0; row < 4; ++row) {
                        mesh.vertices.push_back(vertex(xs[col], ys[row], us[col], vs[row], color));
                    }
                }
                // Each i is the top left point of a cell; 3, 7 and 11 are skipped because no cell
                // lies below them. i + 1 is the point below and i + 4 the one to the right, so
                // cell 0 gives 0, 1, 4 and 1, 4, 5.
                for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
                    for (int k : {i, i + 1, i + 4, i + 1, i + 4, i + 5}) {
                        mesh.indices.push_back(static_cast<std::uint16_t>(base + k));
                    }
                }
            } else if constexpr (std::is_same_v<C, UiDrawCommand::Triangle>) {
                UiMesh& mesh = geometry_mesh(10);
                const auto color = color_bytes(c.color);
                const auto base = static_cast<std::uint16_t>(mesh.vertices.size());
                for (const Vec2& p : c.points) mesh.vertices.push_back(vertex(p.x, p.y, c.uv.x, c.uv.y, color));
                for (int k = 0; k < 3; ++k) mesh.indices.push_back(static_cast<std::uint16_t>(base + k));
            } else if constexpr (std::is_same_v<C, UiDrawCommand::Line>) {
                geometry_mesh(10).push_line(c.start, c.end, 1.0f, c.uv, c.color);
            } else if constexpr (std::is_same_v<C, UiDrawCommand::RawTexture>) {
                // Consecutive draws of one texture share a mesh. A new mesh takes over the current
                // clip.
                if (!same_texture(meshes.back().texture, c.texture)) {
                    UiMesh next;
                    next.texture = c.texture;
                    next.clip = meshes.back().clip;
                    meshes.push_back(std::move(next));
                }
                meshes.back().push_quad(c.dest, Rect{0, 0, 1, 1}, Color{1, 1, 1, 1});
            } else if constexpr (std::is_same_v<C, UiDrawCommand::Clip>) {
                // Repeating the current clip opens no mesh. A changed one needs its own, since a
                // mesh has a single clip for all its geometry; an empty rectangle option removes
                // the clip.
                if (meshes.back().clip != c.rect) {
                    meshes.emplace_back();
                    meshes.back().clip = c.rect;
                }
            }
        },
        command.kind);
}

}  // namespace orbispane

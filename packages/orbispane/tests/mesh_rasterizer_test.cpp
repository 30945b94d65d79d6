// The UI rasteriser: draw commands to meshes.

#include <gtest/gtest.h>

#include <orbispane/ui.hpp>

namespace orbispane {
namespace {

// A quad without a texture of its own, which adds four vertices to a mesh that draws from the
// atlas.
UiDrawCommand quad_command() {
    return UiDrawCommand{UiDrawCommand::Quad{Rect{0, 0, 4, 4}, Rect{0, 0, 1, 1}, Color{1, 1, 1, 1}}};
}

TEST(MeshRasterizer, RectangleWithFillAndStrokeIsFiveQuads) {
    std::vector<UiMesh> meshes;
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Rectangle{
                                    Color{1, 0, 0, 1}, Color{0, 0, 1, 1}, Rect{10, 20, 30, 40}, Rect{}}});
    ASSERT_EQ(meshes.size(), 1u);
    // One quad for the fill and one for each of the four stroke edges: 5 x 4 vertices and 5 x 6
    // indices.
    EXPECT_EQ(meshes[0].vertices.size(), 20u);
    EXPECT_EQ(meshes[0].indices.size(), 30u);
    // The right stroke edge: (x + w - 1, y + 1, 1, h - 2).
    EXPECT_EQ(meshes[0].vertices[8].position, (std::array<float, 3>{39, 21, 0}));
    // Opposite corner of the same edge: 39 + 1 = 40 and 21 + 38 = 59, with 38 being the height 40
    // less the two rows of the horizontal edges.
    EXPECT_EQ(meshes[0].vertices[10].position, (std::array<float, 3>{40, 59, 0}));
    // Vertex 4 opens the second quad. Its colour is the blue one, turned from floats into bytes.
    EXPECT_EQ(meshes[0].vertices[4].color, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(MeshRasterizer, DegenerateLineAddsNothing) {
    std::vector<UiMesh> meshes;
    // Both ends are equal, so the line has no direction to derive its width from. The command is
    // dropped, but the first mesh has been opened by then.
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Line{Vec2{}, Color{1, 1, 1, 1}, Vec2{3, 3}, Vec2{3, 3}}});
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_TRUE(meshes[0].vertices.empty());
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Line{Vec2{}, Color{1, 1, 1, 1}, Vec2{0, 0}, Vec2{10, 0}}});
    ASSERT_EQ(meshes[0].vertices.size(), 4u);
    // Half the thickness on either side of the line.
    EXPECT_FLOAT_EQ(meshes[0].vertices[0].position[1], 0.5f);
    EXPECT_FLOAT_EQ(meshes[0].vertices[1].position[1], -0.5f);
}

TEST(MeshRasterizer, RawTextureThenQuadGivesTwoMeshesWithTheCurrentClip) {
    std::vector<UiMesh> meshes;
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Clip{Rect{1, 2, 3, 4}}});
    const TextureHandle texture{tarnwick::TextureId::managed(9)};
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::RawTexture{texture, Rect{0, 0, 8, 8}}});
    // Same texture and same clip as before, so this one extends the texture mesh to eight
    // vertices.
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::RawTexture{texture, Rect{8, 0, 8, 8}}});
    rasterize_draw_list(meshes, quad_command());
    ASSERT_EQ(meshes.size(), 4u);  // empty start mesh, clip mesh, texture mesh, atlas mesh
    EXPECT_TRUE(meshes[2].texture && *meshes[2].texture == texture);
    EXPECT_EQ(meshes[2].vertices.size(), 8u);
    // Going back to the atlas needs a new mesh, since one mesh is drawn with one texture.
    EXPECT_FALSE(meshes[3].texture);
    // The clip is carried from mesh to mesh until another clip command changes it.
    EXPECT_EQ(meshes[2].clip, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(meshes[3].clip, (Rect{1, 2, 3, 4}));
}

TEST(MeshRasterizer, OnlyADifferentClipStartsAMesh) {
    std::vector<UiMesh> meshes;
    // The list is empty, so a first mesh without a clip is opened. The command asks for the same
    // state and adds nothing more.
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Clip{std::nullopt}});
    EXPECT_EQ(meshes.size(), 1u);
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Clip{Rect{0, 0, 5, 5}}});
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::Clip{Rect{0, 0, 5, 5}}});
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[1].clip, (Rect{0, 0, 5, 5}));
}

TEST(MeshRasterizer, NinePatchWithoutMarginsHasTheFullGrid) {
    std::vector<UiMesh> meshes;
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::NinePatch{
                                    std::nullopt, std::nullopt, Rect{0, 0, 10, 10}, Rect{0, 0, 1, 1}, Color{1, 1, 1, 1}}});
    // A grid of 4 x 4 vertices with 3 x 3 cells, each cell having two triangles: 9 x 6 = 54
    // indices. Missing margins don't reduce the grid.
    EXPECT_EQ(meshes[0].vertices.size(), 16u);
    EXPECT_EQ(meshes[0].indices.size(), 54u);
    // With margins, vertex 4 x column + row sits on the grid lines.
    meshes.clear();
    rasterize_draw_list(meshes, UiDrawCommand{UiDrawCommand::NinePatch{
                                    std::array<float, 4>{1, 2, 3, 4}, std::nullopt, Rect{0, 0, 10, 10},
                                    Rect{0, 0, 1, 1}, Color{1, 1, 1, 1}}});
    // The margins act as left 1, right 2, bottom 3, top 4. The inner lines thus lie at x = 1 and
    // 10 - 2 = 8, and at y = 4 and 10 - 3 = 7.
    EXPECT_EQ(meshes[0].vertices[4 * 1 + 1].position, (std::array<float, 3>{1, 4, 0}));
    EXPECT_EQ(meshes[0].vertices[4 * 2 + 2].position, (std::array<float, 3>{8, 7, 0}));
    // Vertices are numbered down each column, so the first cell joins 0 and 1 with 4 and 5 of the
    // next column.
    EXPECT_EQ(std::vector<std::uint16_t>(meshes[0].indices.begin(), meshes[0].indices.begin() + 6),
              (std::vector<std::uint16_t>{0, 1, 4, 1, 4, 5}));
}

TEST(MeshRasterizer, MeshesCloseNearEightThousandVertices) {
    // Fills in vertices but no indices, so the vertex count alone decides whether a mesh is
    // closed.
    auto mesh_with = [](std::size_t vertices) {
        std::vector<UiMesh> meshes(1);
        meshes[0].vertices.resize(vertices);
        return meshes;
    };
    auto a = mesh_with(7989);
    rasterize_draw_list(a, quad_command());
    EXPECT_EQ(a.size(), 1u);
    // The limit for a quad lies between 7989 and 7990 vertices and is tested before the quad is
    // added.
    auto b = mesh_with(7990);
    rasterize_draw_list(b, quad_command());
    EXPECT_EQ(b.size(), 2u);
    auto c = mesh_with(7999);
    rasterize_draw_list(c, UiDrawCommand{UiDrawCommand::NinePatch{std::nullopt, std::nullopt, Rect{}, Rect{}, Color{}}});
    // A nine-patch is allowed at 7999 and its sixteen vertices take the mesh to 8015, so meshes
    // can end up slightly above 8000.
    EXPECT_EQ(c.size(), 1u);
}

TEST(MeshRasterizer, MovedCommandsShiftPositionsOnly) {
    const UiDrawCommand moved =
        UiDrawCommand{UiDrawCommand::Triangle{Vec2{0.5f, 0.5f}, Color{}, {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}}}}
            .moved_by(10, 20);
    const auto& t = std::get<UiDrawCommand::Triangle>(moved.kind);
    // (0, 1) moved by (10, 20) is (10, 21). The texture coordinate must stay, or the triangle
    // would sample another part of the atlas.
    EXPECT_EQ(t.points[2], (Vec2{10, 21}));
    EXPECT_EQ(t.uv, (Vec2{0.5f, 0.5f}));
    const UiDrawCommand clip = UiDrawCommand{UiDrawCommand::Clip{Rect{1, 1, 5, 5}}}.moved_by(2, 3);
    // A clip moves with its content: the origin goes from (1, 1) to (3, 4) and the size is kept.
    EXPECT_EQ(std::get<UiDrawCommand::Clip>(clip.kind).rect, (Rect{3, 4, 5, 5}));
}

}  // namespace
}  // namespace orbispane

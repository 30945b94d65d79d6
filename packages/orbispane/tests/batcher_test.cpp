// The quad batcher: batching rules, capacities, pipelines and uniforms.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// The x of each vertex is its index; the other fields keep their defaults.
std::vector<BatchVertex> vertices(std::size_t n) {
    std::vector<BatchVertex> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i].position = {float(i), 0, 0};
    return v;
}

const std::vector<std::uint16_t> TRIANGLE{0, 1, 2};

// One state change made between two identical triangles, with the number of draw calls expected
// afterwards: 1 if they still share a batch, 2 if the change splits them.
struct BreakRow {
    const char* name;
    std::function<void(GlBatcher&)> change;
    std::size_t calls;
};

TEST(Batcher, StateChangesBreakBatches) {
    // The last two rows differ although slot 0 is also the default pipeline for triangles:
    // choosing no pipeline again changes nothing, but naming slot 0 explicitly counts as a change
    // and breaks the batch.
    const std::vector<BreakRow> rows{
        {"same state", [](GlBatcher&) {}, 1},
        {"texture", [](GlBatcher& b) { b.set_texture(tarnwick::TextureId::managed(77)); }, 2},
        {"clip", [](GlBatcher& b) { b.set_clip(IRect{0, 0, 5, 5}); }, 2},
        {"viewport", [](GlBatcher& b) { b.set_viewport(IRect{0, 0, 5, 5}); }, 2},
        {"model matrix", [](GlBatcher& b) { b.push_model_matrix(Mat4::translation(1, 0, 0)); }, 2},
        {"depth test pipeline", [](GlBatcher& b) { b.set_depth_test(true); }, 2},
        {"render target", [](GlBatcher& b) { b.set_render_target(tarnwick::RenderPassId{4}); }, 2},
        {"primitive", [](GlBatcher& b) { b.set_primitive(BatchPrimitive::Lines); }, 2},
        {"capture flag", [](GlBatcher& b) { b.set_capture(true); }, 2},
        {"break flag", [](GlBatcher& b) { b.break_batching(); }, 2},
        {"same pipeline again", [](GlBatcher& b) { b.set_pipeline(std::nullopt); }, 1},
        {"material pipeline", [](GlBatcher& b) { b.set_pipeline(0); }, 2},
    };
    Framework fw;
    GlBatcher& b = *detail::get_context().gl;
    for (const auto& row : rows) {
        // All rows share one batcher, so these states are put back first; otherwise a row could
        // start with what an earlier one had set.
        b.reset();
        b.set_pipeline(std::nullopt);
        b.set_depth_test(false);
        b.set_viewport(std::nullopt);
        b.set_render_target(std::nullopt);
        b.set_primitive(BatchPrimitive::Triangles);
        b.set_capture(false);
        b.geometry(vertices(3), TRIANGLE);
        row.change(b);
        b.geometry(vertices(3), TRIANGLE);
        EXPECT_EQ(b.calls().size(), row.calls) << row.name;
    }
}

TEST(Batcher, SameMaterialTwiceKeepsTheBatchAndAnotherBreaksIt) {
    Framework fw;
    GlBatcher& b = *detail::get_context().gl;
    b.set_pipeline(1);
    b.geometry(vertices(3), TRIANGLE);
    // Selecting the slot already in use leaves the batch open, so both triangles end up in one
    // call.
    b.set_pipeline(1);
    b.geometry(vertices(3), TRIANGLE);
    EXPECT_EQ(b.calls().size(), 1u);
    b.set_pipeline(0);
    b.geometry(vertices(3), TRIANGLE);
    EXPECT_EQ(b.calls().size(), 2u);
    EXPECT_EQ(b.calls()[0].pipeline, 1u);
    EXPECT_EQ(b.calls()[1].pipeline, 0u);
}

TEST(Batcher, RoomTestsAreStrict) {
    Framework fw;  // 10000 vertices, 5000 indices per call
    GlBatcher& b = *detail::get_context().gl;
    b.geometry(vertices(9000), TRIANGLE);
    // 9000 + 999 is 9999, below the capacity of 10000, so the second geometry joins the call.
    b.geometry(vertices(999), TRIANGLE);
    EXPECT_EQ(b.calls().size(), 1u);
    b.reset();
    b.geometry(vertices(9000), TRIANGLE);
    // 9000 + 1000 reaches the capacity exactly. Sharing a call requires staying below it, so a
    // second call starts. Neither piece is too large by itself, hence no warning in the log.
    b.geometry(vertices(1000), TRIANGLE);
    EXPECT_EQ(b.calls().size(), 2u);
    EXPECT_TRUE(fw.host->log_lines.empty());
}

TEST(Batcher, IndicesAreShiftedByTheVerticesAlreadyInTheCall) {
    Framework fw;
    GlBatcher& b = *detail::get_context().gl;
    b.geometry(vertices(4), std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});
    // The first shape left 4 vertices in the call, so 0, 1, 2 is stored as 4, 5, 6.
    b.geometry(vertices(3), TRIANGLE);
    ASSERT_EQ(b.calls().size(), 1u);
    EXPECT_EQ(b.calls()[0].vertex_count, 7u);
    EXPECT_EQ(std::vector<std::uint16_t>(b.indices().begin(), b.indices().end()),
              (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
}

TEST(Batcher, OversizedGeometryIsClampedToWholePrimitivesOnKeptVertices) {
    Framework fw;
    GlBatcher& b = *detail::get_context().gl;
    // A single geometry may fill the whole capacity, unlike the sum tested for joining a call,
    // which must stay below it.
    b.geometry(vertices(10000), TRIANGLE);
    EXPECT_TRUE(fw.host->log_lines.empty());  // equal to the capacity: no warning
    b.reset();

    // 10001 vertices: the last vertex goes, and the triangle that uses it with it.
    std::vector<std::uint16_t> indices{0, 1, 2, 9998, 9999, 10000, 3, 4, 5, 6};
    b.geometry(vertices(10001), indices);
    EXPECT_EQ(fw.host->log_lines,
              std::vector<std::string>{"geometry() exceeded max drawcall size, clamping"});
    ASSERT_EQ(b.calls().size(), 1u);
    EXPECT_EQ(b.calls()[0].vertex_count, 10000u);
    EXPECT_EQ(std::vector<std::uint16_t>(b.indices().begin(), b.indices().end()),
              (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));

    // Too many indices: cut to whole triangles within the index capacity.
    b.reset();
    // 5002 is cut to the capacity of 5000 and then down to a multiple of three: 1666 triangles, or
    // 4998 indices.
    std::vector<std::uint16_t> many(5002, 0);
    b.geometry(vertices(3), many);
    EXPECT_EQ(b.calls()[0].index_count, 4998u);
    for (std::uint16_t i : b.indices()) EXPECT_LT(i, 3u);
}

TEST(Batcher, DrawUploadsEachCallIntoItsOwnBuffersAndEmpties) {
    Framework fw;
    GlBatcher& b = *detail::get_context().gl;
    b.geometry(vertices(3), TRIANGLE);
    b.set_texture(tarnwick::TextureId::managed(55));
    b.geometry(vertices(4), std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});
    // Clearing the record here means that the buffers seen below were created by draw itself.
    fw.gpu->clear();
    b.draw(*detail::get_context().quad_context, Mat4::identity());
    const auto calls = fw.gpu->filtered({"new_buffer", "buffer_update", "apply_bindings", "draw"});
    const std::string white = "t" + std::to_string(b.white_texture().value);
    // Buffers are sized for a full call: 10000 vertices of 40 bytes and 5000 indices of 2 bytes.
    // Updates send only what is used, so 3 vertices are 120 bytes and 6 indices are 12. Both
    // buffer pairs exist before the first upload, and the white texture stands in where none was
    // set.
    const std::vector<std::string> expected{
        "new_buffer vertex 400000 b0", "new_buffer index 10000 b1",
        "new_buffer vertex 400000 b2", "new_buffer index 10000 b3",
        "buffer_update b0 120", "buffer_update b1 6", "apply_bindings b0 b1 " + white + " " + white, "draw 0 3 1",
        "buffer_update b2 160", "buffer_update b3 12", "apply_bindings b2 b3 t55 " + white, "draw 0 6 1",
    };
    EXPECT_EQ(calls, expected);
    // draw leaves the batcher empty, so a second draw without new geometry must not even begin a
    // pass.
    EXPECT_TRUE(b.calls().empty());
    EXPECT_TRUE(b.vertices().empty());

    // Nothing pending: nothing issued.
    fw.gpu->clear();
    b.draw(*detail::get_context().quad_context, Mat4::identity());
    EXPECT_EQ(fw.gpu->count("draw"), 0u);
    EXPECT_EQ(fw.gpu->count("begin_pass"), 0u);
}

TEST(Batcher, StoreTexturesResolveUntilTheirSlotIsFreed) {
    Framework fw;
    auto& ctx = detail::get_context();
    GlBatcher& b = *ctx.gl;
    const TextureKey key = ctx.textures.insert(tarnwick::TextureId::managed(42));
    // This handle only names the slot and doesn't own it, so it can still be used to look the slot
    // up after the release below.
    TextureHandle handle{key};
    b.set_texture_handle(&handle);
    b.geometry(vertices(3), TRIANGLE);
    EXPECT_EQ(b.calls()[0].texture, tarnwick::TextureId::managed(42));
    {
        // The sole owner of the key dies at the end of this block. The slot isn't freed at once,
        // so geometry added later in the same frame still finds its texture.
        TextureHandle shared{std::make_shared<SharedTextureKey>(key)};
    }  // last release queues the key
    b.set_texture_handle(&handle);
    b.geometry(vertices(3), TRIANGLE);
    EXPECT_EQ(b.calls().back().texture, tarnwick::TextureId::managed(42));  // until the frame ends
    // Ending the frame frees the queued slot and empties the batch, which is why the next geometry
    // is call 0 again. The stale key now resolves to the white texture.
    fw.stage->draw();
    b.set_texture_handle(&handle);
    b.geometry(vertices(3), TRIANGLE);
    EXPECT_EQ(b.calls()[0].texture, b.white_texture());
    // A key whose index lies beyond the store gets the white texture too, instead of failing.
    TextureHandle out_of_range{TextureKey{99, 0}};
    b.set_texture_handle(&out_of_range);
    b.geometry(vertices(3), TRIANGLE);
    EXPECT_EQ(b.calls().back().texture, b.white_texture());
}

TEST(Batcher, BuiltInPipelinesFillTheFirstFourSlots) {
    Framework fw;
    const auto pipelines = fw.gpu->filtered({"new_pipeline"});
    // The order is fixed: both primitives without depth testing, then both with it, so the slot is
    // the primitive number plus 2 when depth is on.
    ASSERT_GE(pipelines.size(), 4u);
    EXPECT_EQ(pipelines[0], "new_pipeline 0 shader0 prim0 position texcoord color0 normal");
    EXPECT_EQ(pipelines[1], "new_pipeline 1 shader0 prim1 position texcoord color0 normal");
    EXPECT_EQ(pipelines[2], "new_pipeline 2 shader0 prim0 depth position texcoord color0 normal");
    EXPECT_EQ(pipelines[3], "new_pipeline 3 shader0 prim1 depth position texcoord color0 normal");
    const auto& slot = detail::get_context().gl->slot(0);
    ASSERT_TRUE(slot);
    // The first two uniforms take 128 bytes and _Time the next 16, which gives the block of 144
    // bytes.
    ASSERT_EQ(slot->uniform_layout.size(), 3u);
    EXPECT_EQ(slot->uniform_layout[2].name, "_Time");
    EXPECT_EQ(slot->uniform_layout[2].offset, 128u);
    EXPECT_EQ(slot->uniform_data.size(), 144u);
}

TEST(Batcher, MaterialsUseTheirOwnUniformsAndTextures) {
    Framework fw;
    auto& ctx = detail::get_context();
    MaterialSpec spec;
    spec.uniforms.emplace_back("Tint", tarnwick::UniformType::Float4);
    spec.textures = {"Mask"};
    auto made = create_material("vs", "fs", spec);
    ASSERT_TRUE(std::holds_alternative<MaterialHandle>(made));
    const MaterialHandle material = std::get<MaterialHandle>(made);
    const std::size_t slot = material.slot();
    const float tint[4] = {1, 0.5f, 0.25f, 1};
    // The value is passed as raw bytes, and its size must match the declared type: four floats are
    // 16 bytes.
    ctx.gl->set_uniform(slot, "Tint",
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(tint), 16));
    use_material(material);
    ctx.gl->geometry(vertices(3), TRIANGLE);
    fw.gpu->clear();
    ctx.gl->draw(*ctx.quad_context, Mat4::identity());
    ASSERT_EQ(fw.gpu->uniforms.size(), 1u);
    // Uniforms of a material follow the built-in 144 bytes, so Tint occupies bytes 144 to 159 and
    // the block grows to 160.
    ASSERT_EQ(fw.gpu->uniforms[0].size(), 160u);
    EXPECT_EQ(std::memcmp(fw.gpu->uniforms[0].data() + 144, tint, 16), 0);
    const std::string white = "t" + std::to_string(ctx.gl->white_texture().value);
    // Mask was never given a texture, so white is bound for it as a third entry after the two
    // built-in ones.
    EXPECT_EQ(fw.gpu->filtered({"apply_bindings"}),
              std::vector<std::string>{"apply_bindings b0 b1 " + white + " " + white + " " + white});
}

TEST(Batcher, FailedMaterialShaderIsReturned) {
    Framework fw;
    fw.gpu->fail_shaders = true;
    // A shader that fails to compile comes back as the error alternative of the result, so callers
    // must check which one they hold.
    auto made = create_material("vs", "fs", MaterialSpec{});
    ASSERT_TRUE(std::holds_alternative<tarnwick::GlShaderError>(made));
}

TEST(Batcher, UniformMismatchesWarnAndWriteNothing) {
    Framework fw;
    GlBatcher& b = *detail::get_context().gl;
    // This must be a copy: a reference would follow any write and the comparison at the end could
    // not fail.
    const std::vector<std::uint8_t> before = b.slot(0)->uniform_data;
    std::vector<std::uint8_t> value(64, 7);
    // _Time holds 16 bytes and is offered 64. The value is rejected as a whole, not cut to fit.
    b.set_uniform(0, "_Time", value);
    b.set_uniform(0, "Missing", value);
    EXPECT_EQ(fw.host->log_lines,
              (std::vector<std::string>{"Trying to set uniform _Time sized 16 bytes value of 64 bytes",
                                        "Trying to set non-existing uniform: Missing"}));
    EXPECT_EQ(b.slot(0)->uniform_data, before);
}

// EXPECT_DEATH runs its statement in a child process, so each Framework is built inside it and the
// abort doesn't end the test run.
TEST(BatcherDeathTest, ReservedTextureNamesAndFullPipelineTableAreFatal) {
    EXPECT_DEATH(
        {
            Framework fw;
            MaterialSpec spec;
            spec.textures = {"Texture"};
            (void)create_material("vs", "fs", spec);
        },
        "you can't use name `Texture` for your texture");
    EXPECT_DEATH(
        {
            Framework fw;
            MaterialSpec spec;
            spec.textures = {"_ScreenTexture"};
            (void)create_material("vs", "fs", spec);
        },
        "This name is reserved for screen texture");
    EXPECT_DEATH(
        {
            Framework fw;
            std::vector<MaterialHandle> held;
            // Four built-in pipelines; the 33rd pipeline has no slot.
            for (int i = 0; i < 29; ++i) held.push_back(std::get<MaterialHandle>(create_material("v", "f", {})));
        },
        "Pipelines amount exceeded");
}

TEST(Batcher, ReleasedMaterialFreesItsSlot) {
    Framework fw;
    // Declared outside the block so that the index outlives the handle, whose destruction frees
    // the slot.
    std::size_t slot;
    {
        auto made = create_material("v", "f", {});
        slot = std::get<MaterialHandle>(made).slot();
        EXPECT_TRUE(detail::get_context().gl->slot(slot));
    }
    EXPECT_FALSE(detail::get_context().gl->slot(slot));
}

}  // namespace
}  // namespace orbispane

// One frame of the frame stage, on a recording backend.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Corners run (x, y), (x + w, y), (x + w, y + h), (x, y + h), the order QUAD_INDICES relies on.
// Fields other than position and colour keep the defaults of BatchVertex.
std::vector<BatchVertex> quad(float x, float y, float w, float h) {
    std::vector<BatchVertex> v(4);
    v[0].position = {x, y, 0};
    v[1].position = {x + w, y, 0};
    v[2].position = {x + w, y + h, 0};
    v[3].position = {x, y + h, 0};
    for (auto& p : v) p.color = {255, 255, 255, 255};
    return v;
}
// Two triangles that share the diagonal from corner 0 to corner 2. The six indices are what a
// logged "draw 0 6 1" counts.
const std::vector<std::uint16_t> QUAD_INDICES{0, 1, 2, 0, 2, 3};

// The projection is read from the first 64 bytes, sixteen floats, of a recorded uniform block, so
// the block must hold at least that many. The bytes are copied out because a byte vector can't be
// read as a Mat4 in place.
Mat4 projection_of(const std::vector<std::uint8_t>& uniforms) {
    Mat4 m;
    std::memcpy(m.m.data(), uniforms.data(), 64);
    return m;
}

// Shared by the test and its coroutine. `gpu` must be set before the first poll, since
// drawing_task dereferences it at once.
struct FrameProbe {
    std::shared_ptr<testing::Recording> gpu;
    int polls = 0;
};

// Each poll notes itself in the GPU log, batches one quad, queues a store texture for
// removal and declares a UI window with one quad.
Task drawing_task(std::shared_ptr<FrameProbe> probe) {
    // The loop has no exit, so this task doesn't complete and the stage has no reason to order a
    // quit.
    for (;;) {
        ++probe->polls;
        // The note goes into the same list as the backend's calls, which lets a test check where
        // the poll falls among them.
        probe->gpu->calls.push_back("poll " + std::to_string(probe->polls));
        auto gl = get_internal_gl();
        gl.quad_gl->geometry(quad(10, 10, 20, 20), QUAD_INDICES);
        auto& ctx = detail::get_context();
        // The id is made up here rather than handed out by the backend, so "t900" in the log can
        // be traced to this line.
        const TextureKey key = ctx.textures.insert(tarnwick::TextureId::managed(900));
        ctx.textures.schedule_removal(key);
        UiWindow& w = ctx.ui->window(7, Vec2{0, 0}, Vec2{50, 50}, 0, false);
        w.draw_list.push_back(UiDrawCommand{UiDrawCommand::Quad{Rect{0, 0, 5, 5}, Rect{0, 0, 0, 0}, Color{1, 0, 0, 1}}});
        // Suspends until the following frame, which gives one poll for each draw().
        co_await next_frame();
    }
}

TEST(FrameStage, OneFrameRunsItsStepsInOrder) {
    auto probe = std::make_shared<FrameProbe>();
    // This first stage only serves to create the logs. The probe needs fw.gpu before the real task
    // runs, so the stage is then replaced by one that records into the same logs.
    Framework fw(Task::placeholder());
    probe->gpu = fw.gpu;
    fw.stage = start_routine(testing::recording_backend(fw.gpu), testing::recording_host(fw.host),
                             Framework::test_conf(), drawing_task(probe));
    // Taken after start_routine, because starting a stage replaces the current context.
    auto& ctx = detail::get_context();
    fw.stage->key_down_event(KeyCode::A, {}, false);
    // Geometry batched before the frame is dropped by the begin-frame reset.
    ctx.gl->geometry(quad(0, 0, 1, 1), QUAD_INDICES);

    fw.gpu->clear();
    fw.stage->draw();  // the UI window is declared during this frame, drawn from the next
    EXPECT_FALSE(is_key_pressed(KeyCode::A));  // per-frame input reset
    EXPECT_TRUE(is_key_down(KeyCode::A));

    // Drops the uniforms of the first frame along with its calls; otherwise the count of two below
    // would not hold.
    fw.gpu->clear();
    fw.stage->draw();
    EXPECT_EQ(probe->polls, 2);
    // Buffer, binding and pipeline calls are left out, so the comparison depends on the order of
    // the main steps alone.
    const auto steps = fw.gpu->filtered({"poll", "begin_pass", "draw", "end_render_pass",
                                         "commit_frame", "delete_texture"});
    // "draw 0 6 1" is base element 0, six indices, one instance. The texture queued during the
    // poll is deleted after commit_frame, when the draws of the frame have been submitted.
    const std::vector<std::string> expected{
        "poll 2",
        // the frame's batches with the default projection
        "begin_pass default viewport=none clip=none", "draw 0 6 1", "end_render_pass",
        // the UI with the screen projection
        "begin_pass default viewport=none clip=none", "draw 0 6 1", "end_render_pass",
        "commit_frame",
        "delete_texture t900",
    };
    EXPECT_EQ(steps, expected);
    // Both draws use the screen projection of an 800 x 600 window.
    ASSERT_EQ(fw.gpu->uniforms.size(), 2u);
    EXPECT_EQ(projection_of(fw.gpu->uniforms[0]), Mat4::screen_projection(800, 600));
    EXPECT_EQ(projection_of(fw.gpu->uniforms[1]), Mat4::screen_projection(800, 600));
}

TEST(FrameStage, CameraMatrixAppliesToBatchesButNotToTheUi) {
    auto probe = std::make_shared<FrameProbe>();
    Framework fw;
    probe->gpu = fw.gpu;
    fw.stage = start_routine(testing::recording_backend(fw.gpu), testing::recording_host(fw.host),
                             Framework::test_conf(), drawing_task(probe));
    // Declares the UI window, so that the checked frame has a UI draw beside the batch draw.
    fw.stage->draw();
    // Any matrix unlike the screen projection would do: the two uniform blocks must be
    // distinguishable.
    Mat4 camera = Mat4::scale(3, 3, 1);
    detail::get_context().camera_matrix = camera;
    fw.gpu->clear();
    fw.stage->draw();
    ASSERT_EQ(fw.gpu->uniforms.size(), 2u);
    EXPECT_EQ(projection_of(fw.gpu->uniforms[0]), camera);
    EXPECT_EQ(projection_of(fw.gpu->uniforms[1]), Mat4::screen_projection(800, 600));
}

// Counts `frames` polls and completes in the last one. With frames = 2 the loop runs once and
// suspends, then the second poll increments and returns. `polls` must outlive the task.
Task finishing_task(int frames, int* polls) {
    for (int i = 1; i < frames; ++i) {
        ++*polls;
        co_await next_frame();
    }
    ++*polls;
}

TEST(FrameStage, CompletedTaskOrdersQuitAndIsReplacedByAPlaceholder) {
    // Declared before the framework so that it is destroyed after it; the task holds a pointer to
    // it.
    int polls = 0;
    Framework fw(finishing_task(2, &polls));
    fw.stage->draw();
    EXPECT_EQ(fw.host->count("order_quit"), 0u);
    fw.stage->draw();
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(fw.host->count("order_quit"), 1u);
    // Drawn once more before the loop ends: the placeholder completes and quit is ordered again.
    fw.stage->draw();
    // Still 2: the finished coroutine isn't resumed by the third draw.
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(fw.host->count("order_quit"), 2u);
}

TEST(FrameStage, ClearBackgroundDropsEarlierGeometry) {
    Framework fw;
    fw.gpu->clear();
    auto gl = get_internal_gl();
    gl.quad_gl->geometry(quad(0, 0, 5, 5), QUAD_INDICES);
    clear_background(Color{0.5f, 0.25f, 0, 1});
    // Three indices instead of six, so the draw that survives can be told from the dropped one.
    gl.quad_gl->geometry(quad(0, 0, 5, 5), std::vector<std::uint16_t>{0, 1, 2});
    flush_batches(gl);
    const auto steps = fw.gpu->filtered({"begin_pass", "draw", "end_render_pass"});
    // The clear has a pass of its own with no draw in it. The later geometry then goes into a
    // second pass without a clear colour, which keeps the cleared background.
    const std::vector<std::string> expected{
        "begin_pass default viewport=none clip=none clear=0.5,0.25,0,1", "end_render_pass",
        "begin_pass default viewport=none clip=none", "draw 0 3 1", "end_render_pass"};
    EXPECT_EQ(steps, expected);
}

TEST(FrameStage, FrameTimeOfTheFirstFrameIsTheTimeSinceCreation) {
    Framework fw;
    // Before a frame has been drawn there is no measured time, and the query answers with a
    // sixtieth of a second.
    EXPECT_FLOAT_EQ(get_frame_time(), 1.0f / 60.0f);
    // The recorded clock stands still unless a test moves it, so the elapsed time is exactly 0.25.
    fw.host->now += 0.25;
    fw.stage->draw();
    EXPECT_FLOAT_EQ(get_frame_time(), 0.25f);
    EXPECT_DOUBLE_EQ(get_time(), 0.25);
}

TEST(FrameStage, ScreenSizeIsLogical) {
    Framework fw;
    fw.host->dpi = 2.0f;
    // The event carries physical pixels: 1240 / 2 = 620 and 660 / 2 = 330.
    fw.stage->resize_event(1240, 660);
    EXPECT_FLOAT_EQ(screen_width(), 620);
    EXPECT_FLOAT_EQ(screen_height(), 330);
    EXPECT_EQ(fw.host->count("schedule_update"), 0u);  // polling loop
    fw.host->blocking = true;
    fw.stage->resize_event(1240, 660);
    EXPECT_EQ(fw.host->count("schedule_update"), 1u);
}

TEST(FrameStage, QuitRequestIsCancelledOnlyWhilePrevented) {
    Framework fw;
    auto& ctx = detail::get_context();
    // Without prevent_quit the request passes through: nothing is cancelled and the flag stays
    // down.
    fw.stage->quit_requested_event();
    EXPECT_EQ(fw.host->count("cancel_quit"), 0u);
    EXPECT_FALSE(ctx.quit_requested);

    ctx.prevent_quit = true;
    fw.stage->quit_requested_event();
    EXPECT_EQ(fw.host->count("cancel_quit"), 1u);
    EXPECT_TRUE(ctx.quit_requested);
    // The flag lasts until a frame has been drawn, which gives the task one poll in which to see
    // it.
    fw.stage->draw();
    EXPECT_FALSE(ctx.quit_requested);
}

TEST(FrameStage, CursorGrabIsSentOnlyWhenItChanges) {
    Framework fw;
    for (int i = 0; i < 3; ++i) fw.stage->update();
    EXPECT_EQ(fw.host->calls, std::vector<std::string>{});
    detail::get_context().cursor_grabbed = true;
    // Three updates with the same value give one call, since the value is compared with the one
    // sent last.
    for (int i = 0; i < 3; ++i) fw.stage->update();
    detail::get_context().cursor_grabbed = false;
    fw.stage->update();
    EXPECT_EQ(fw.host->calls,
              (std::vector<std::string>{"set_cursor_grab true", "set_cursor_grab false"}));
}

TEST(FrameStage, DroppedFilesAreThoseOfTheCurrentFrame) {
    Framework fw;
    fw.host->dropped.push_back("a.txt");
    fw.stage->files_dropped_event();
    ASSERT_EQ(dropped_files().size(), 1u);
    EXPECT_EQ(dropped_files()[0].path, std::filesystem::path("a.txt"));
    // The recording host serves the characters of the file name as its content.
    EXPECT_EQ(dropped_files()[0].bytes, (std::vector<std::uint8_t>{'a', '.', 't', 'x', 't'}));
    fw.stage->draw();
    EXPECT_TRUE(dropped_files().empty());
    // A later drop: the window layer's list still holds the first file.
    fw.host->dropped.push_back("b.txt");
    fw.stage->files_dropped_event();
    ASSERT_EQ(dropped_files().size(), 1u);
    EXPECT_EQ(dropped_files()[0].path, std::filesystem::path("b.txt"));
}

TEST(FrameStage, ReleasingAContextMakesNoGpuCalls) {
    auto first = std::make_unique<Framework>();
    auto& ctx = detail::get_context();
    // std::get throws if creation returned the other alternative, so a failed material ends the
    // test here.
    auto material = std::get<MaterialHandle>(create_material("v", "f", {}));
    ctx.textures.schedule_removal(ctx.textures.insert(tarnwick::TextureId::managed(3)));
    first->stage->draw();  // the UI creates its material
    // Counted after the draw, so that the calls which set up the material and the UI are already
    // included.
    const std::size_t calls = first->gpu->calls.size();
    auto old_gpu = first->gpu;
    {
        Framework second;  // replaces and releases the first context
    }
    EXPECT_EQ(old_gpu->calls.size(), calls);
}

// The framework is built inside the death statement, so the process that is to die has its own
// context. The thread that builds it counts as the UI thread, and the call comes from a second
// one.
TEST(FrameStageDeathTest, EntryPointsOffTheUiThreadAreFatal) {
    EXPECT_DEATH(
        {
            Framework fw;
            std::thread other([] { get_internal_gl(); });
            other.join();
        },
        "UI thread");
}

}  // namespace
}  // namespace orbispane

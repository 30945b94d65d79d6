// Frame telemetry: zones, GPU query pairing and draw-call capture.

#include <gtest/gtest.h>

#include <orbispane/telemetry.hpp>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Drives whole frames through stage->draw() and checks what the global profiler has kept. The swap
// of frame records comes late in draw(), so afterwards prev_frame holds the frame just drawn and
// frame is empty. Requests made between frames, pending_enabled and capture_request, are taken up
// at that same boundary and so affect the frame after next to be finished. The profiler outlives a
// Framework, which is why the fixture replaces it on both sides of a test.
struct TelemetryTest : ::testing::Test {
    void SetUp() override { profiler() = Profiler(); }
    void TearDown() override { profiler() = Profiler(); }
};

std::vector<std::string> names(const std::vector<std::unique_ptr<Zone>>& zones) {
    std::vector<std::string> out;
    for (const auto& z : zones) out.push_back(z->name);
    return out;
}

TEST_F(TelemetryTest, ZonesRecordFromTheFrameAfterSwitchingOn) {
    Framework fw;
    fw.stage->draw();
    profiler().pending_enabled = true;  // in the middle of a frame: nothing yet
    fw.stage->draw();
    // That draw() ran with recording still off and switched it on at its end.
    EXPECT_TRUE(profiler().prev_frame.zones.empty());
    fw.host->now += 0.5;
    fw.stage->draw();
    // Refers to the vector inside prev_frame, whose zones the next draw() replaces, so it must not
    // be used after that.
    const auto& zones = profiler().prev_frame.zones;
    ASSERT_EQ(names(zones), std::vector<std::string>{"Event::draw"});
    EXPECT_EQ(names(zones[0]->children),
              (std::vector<std::string>{"Event::draw begin_frame", "Event::draw user code",
                                        "Event::draw end_frame"}));
    EXPECT_EQ(zones[0]->children[0]->parent, zones[0].get());
    // Measured from one frame boundary to the next, so the 0.5 seconds added before this draw()
    // belong to it.
    EXPECT_FLOAT_EQ(profiler().prev_frame.duration, 0.5f);
    EXPECT_TRUE(profiler().frame.zones.empty());
    // The older frame's tree is released after the next frame start.
    fw.stage->draw();
    EXPECT_EQ(profiler().prev_frame.zones.size(), 1u);
    EXPECT_TRUE(profiler().frame.zones.empty());
}

TEST_F(TelemetryTest, UnpairedEndZoneIsIgnoredWhileSwitchedOff) {
    Framework fw;
    end_zone();
    end_zone();
    EXPECT_TRUE(profiler().frame.zones.empty());
    EXPECT_EQ(profiler().frame.active_zone, nullptr);
    // A query not switched on is known by name and paired, but never reaches the GPU.
    begin_gpu_query("GPU");
    EXPECT_EQ(profiler().active_query, std::optional<std::string>("GPU"));
    end_gpu_query();
    EXPECT_FALSE(profiler().active_query.has_value());
    ASSERT_EQ(profiler().gpu_queries.count("GPU"), 1u);
    EXPECT_FALSE(profiler().gpu_queries.at("GPU").in_progress);
    EXPECT_EQ(profiler().gpu_queries.at("GPU").query.gl_query(), 0u) << "no GL query was made";
    // The next frame starts with no zone left open and records none.
    fw.stage->draw();
    EXPECT_TRUE(profiler().prev_frame.zones.empty());
    EXPECT_EQ(profiler().frame.active_zone, nullptr);
}

TEST_F(TelemetryTest, CaptureCoversTheFrameAfterTheRequest) {
    Framework fw(Task::placeholder());
    // Captures nothing: a coroutine lambda's captures live in the closure object, while its
    // parameters are copied into the coroutine frame.
    auto task = [](std::shared_ptr<testing::Recording>) -> Task {
        for (;;) {
            std::vector<BatchVertex> v(3);
            get_internal_gl().quad_gl->geometry(v, std::vector<std::uint16_t>{0, 1, 2});
            co_await next_frame();
        }
    };
    // Replaces the placeholder stage but keeps the same recording and host log, so the checks
    // below still read fw.
    fw.stage = start_routine(testing::recording_backend(fw.gpu), testing::recording_host(fw.host),
                             Framework::test_conf(), task(fw.gpu));
    profiler().capture_request = true;
    fw.stage->draw();  // the request is taken at the end of this frame
    EXPECT_TRUE(profiler().captures.empty());
    // Drops the calls of the uncaptured frame so that the counts below cover the captured one
    // alone.
    fw.gpu->clear();
    fw.stage->draw();
    ASSERT_EQ(profiler().captures.size(), 1u);
    // The task submits one triangle per frame, with three vertices and three indices.
    EXPECT_EQ(profiler().captures[0].second, 3);
    EXPECT_EQ(fw.gpu->count("new_render_texture 128x128"), 1u);
    // Window passes are recorded as "begin_pass default", so this prefix picks out the pass into a
    // render target.
    EXPECT_EQ(fw.gpu->filtered({"begin_pass p"}).size(), 1u);
    fw.stage->draw();
    // A request is used up by one frame; this third draw() adds no capture.
    EXPECT_EQ(profiler().captures.size(), 1u);
}

TEST(TelemetryDeathTest, PairingErrorsAreFatal) {
    // Each death statement runs in a child process, so it builds its own Framework and its
    // profiler changes never reach the parent.
    EXPECT_DEATH(
        {
            Framework fw;
            begin_gpu_query("GPU");
            begin_gpu_query("GPU");
        },
        "Only one active query is allowed by OpenGL");
    EXPECT_DEATH(
        {
            Framework fw;
            end_gpu_query();
        },
        "End query without begin query");
    // Sets enabled directly, since pending_enabled would wait for a frame boundary and an unpaired
    // end_zone() is ignored while switched off.
    EXPECT_DEATH(
        {
            Framework fw;
            profiler().enabled = true;
            end_zone();
        },
        "end_zone called without begin_zone");
    EXPECT_DEATH(
        {
            Framework fw;
            profiler().enabled = true;
            begin_zone("open");
            new_telemetry_frame();
        },
        "New frame started with unpaired begin/end zones.");
}

}  // namespace
}  // namespace orbispane

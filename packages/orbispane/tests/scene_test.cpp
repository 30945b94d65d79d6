// The scene graph pass.

#include <gtest/gtest.h>

#include <orbispane/scene.hpp>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Runs update_scene() by hand against a recorded host clock and compares the order of node
// callbacks with a shared text log. The scene is global state, so it is replaced before and after
// a test, and last_time is taken from the same clock so that the first pass measures just the
// advance. A node passed to add_node() joins at the end of the next pass, hence the extra
// update_scene() before callbacks are expected.
struct SceneTest : ::testing::Test {
    Framework fw;
    std::vector<std::string> log;
    void SetUp() override {
        scene() = SceneStore();
        scene().last_time = get_time();
    }
    void TearDown() override { scene() = SceneStore(); }
    void advance(double seconds) {
        fw.host->now += seconds;
        update_scene();
    }
};

struct LoggingNode : Node {
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> on_update;
    LoggingNode(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void ready(NodeHandle) override { log->push_back(name + " ready"); }
    void update(NodeHandle) override {
        log->push_back(name + " update");
        if (on_update) on_update();
    }
    void fixed_update(NodeHandle) override {
        // Logs 1 only if the reported frame time is exactly 1/60 inside the fixed step.
        log->push_back(name + " fixed " + std::to_string(get_frame_time() == 1.0f / 60.0f));
    }
    void draw(NodeHandle) override { log->push_back(name + " draw"); }
};

TEST_F(SceneTest, ClockAdvancesWithoutNodes) {
    advance(0.01);
    EXPECT_NEAR(scene().accumulator, 0.01, 1e-9);
    EXPECT_DOUBLE_EQ(scene().last_time, get_time());
}

TEST_F(SceneTest, FrameTimesNearSixtyHertzSnapAndOthersLeaveARemainder) {
    add_node(std::make_unique<LoggingNode>(&log, "n"));
    update_scene();  // the node joins
    log.clear();
    scene().accumulator = 0;
    advance(0.0168);  // counts as exactly 1/60: no fixed step yet
    EXPECT_DOUBLE_EQ(scene().accumulator, 1.0 / 60.0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "n fixed 1"), 0);
    scene().accumulator = 0;
    // Too far from 1/60 to snap: one fixed step uses 0.016667 and about 0.001333 stays in the
    // accumulator.
    advance(0.018);
    EXPECT_EQ(log.back(), "n fixed 1");  // 1/60 is reported during fixed steps
    EXPECT_NEAR(scene().accumulator, 0.018 - 1.0 / 60.0, 1e-9);
}

TEST_F(SceneTest, NodesAddedDuringThePassAreReadiedNextFrame) {
    auto first = std::make_unique<LoggingNode>(&log, "a");
    LoggingNode* a = first.get();
    add_node(std::move(first));
    update_scene();
    EXPECT_TRUE(log.empty());  // joins at the end of the pass
    // Clears itself after one run, otherwise the second frame would queue another node.
    a->on_update = [this, a] {
        add_node(std::make_unique<LoggingNode>(&log, "b"));
        a->on_update = nullptr;
    };
    advance(0.001);
    EXPECT_EQ(log, (std::vector<std::string>{"a ready", "a update"}));
    log.clear();
    advance(0.001);
    // Ready calls come before the updates, so b is readied ahead of a's update and updated in the
    // same pass.
    EXPECT_EQ(log, (std::vector<std::string>{"b ready", "a update", "b update"}));
}

TEST_F(SceneTest, NodesAreDrawnOnlyThroughSceneCameras) {
    const NodeHandle handle = add_node(std::make_unique<LoggingNode>(&log, "n"));
    update_scene();
    advance(0.001);
    EXPECT_EQ(std::count(log.begin(), log.end(), "n draw"), 0);
    scene().cameras[2] = Camera2D{};
    advance(0.001);
    EXPECT_EQ(std::count(log.begin(), log.end(), "n draw"), 1);
    // The pass must leave no camera behind, or later drawing would inherit it.
    EXPECT_TRUE(detail::get_context().camera_stack.empty());
    EXPECT_FALSE(detail::get_context().camera_matrix);
    delete_node(handle);
    // This pass carries out the deletion; its log is discarded, so only the frame after it is
    // checked.
    advance(0.001);
    log.clear();
    advance(0.001);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace orbispane

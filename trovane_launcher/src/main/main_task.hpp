#pragma once
// The launcher's UI life: set-up of the shared state, the worker, the page and
// its view, then one frame per poll until the state asks to quit.
//
// The task reaches the window through `FrameHost`: the program's host is the
// framework's window; tests drive the same task with a headless host.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quarn_dom/document.hpp>

#include "common/config.hpp"
#include "main/shared_launcher.hpp"

namespace trovane {

// The view of the page as the frame loop drives it.
class LauncherView {
public:
    virtual ~LauncherView() = default;
    // The view's per-frame work: the document's poll (renders asked for by the
    // state), pointer and caret housekeeping.
    virtual void update() = 0;
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    // Resolves and paints the document at the window's top-left corner.
    virtual void draw() = 0;
};

// What the task asks of the window and the framework.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    // The drawable's size in physical pixels.
    virtual std::pair<float, float> screen_size() = 0;
    // Links handed to the running window since the last call; empties the list.
    virtual std::vector<std::string> take_pending_urls() = 0;
    virtual void clear_background(float r, float g, float b, float a) = 0;
    // Builds the view over the page's document at the given size and subscribes
    // it to the window's input.
    virtual std::unique_ptr<LauncherView> make_view(std::unique_ptr<quarn_dom::DocumentInterface> document,
                                                    std::uint32_t width, std::uint32_t height) = 0;
    // Hands the input queued since the last frame to the view, in order.
    virtual void replay_input(LauncherView& view) = 0;
    // Draws what the framework itself has batched this frame.
    virtual void flush_batches() = 0;
};

// A window size in physical pixels as an unsigned 32-bit count: truncated;
// negative or not-a-number gives 0, too large gives the largest count.
std::uint32_t saturate_size(float value);

class LauncherMainTask {
public:
    explicit LauncherMainTask(LauncherConfig config);
    // Releases the view (and with it the page) before the task's own handle of
    // the shared state.
    ~LauncherMainTask();
    LauncherMainTask(const LauncherMainTask&) = delete;
    LauncherMainTask& operator=(const LauncherMainTask&) = delete;

    // The first poll sets everything up and runs the first frame; each later one
    // runs one frame. True once the task is complete (the state asked to quit):
    // that poll draws nothing. Polling a complete task is fatal.
    bool poll(FrameHost& host);

    // The task's handle of the shared state (none before the first poll and
    // after completion).
    const std::optional<SharedLauncher>& launcher() const { return launcher_; }
    LauncherView* view() const { return view_.get(); }

private:
    void set_up(FrameHost& host);
    void shut_down();

    std::optional<LauncherConfig> config_;
    std::optional<SharedLauncher> launcher_;
    std::unique_ptr<LauncherView> view_;
    std::uint32_t width_ = 0, height_ = 0;
    enum class Stage : std::uint8_t { NotStarted, Running, Complete } stage_ = Stage::NotStarted;
};

}  // namespace trovane

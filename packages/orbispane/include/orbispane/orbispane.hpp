#pragma once
// The game framework: the frame loop on top of the window layer that hosts the application's
// main task.
//
//     orbispane::Task main_task(State state);   // a coroutine, see <orbispane/exec.hpp>
//     orbispane::start(orbispane::default_conf(), main_task(state));
//
// start() opens the window (tarnwick::run_window) and, once the GL context exists, creates
// the framework context and hands the window layer a FrameStage that owns the task. Every
// window draw is one frame: begin the frame, poll the main task once, end the frame (scene
// pass, batches drawn with the camera or screen projection, UI drawn with the screen
// projection, commit, per-frame input reset, end-of-frame texture deletion). When the main
// task completes, the framework orders the window to quit.
//
// Every function below must run on the thread that created the context (the UI thread);
// anything else is fatal, as is a call before the context exists.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <orbispane/camera.hpp>
#include <orbispane/conf.hpp>
#include <orbispane/exec.hpp>
#include <orbispane/host.hpp>
#include <orbispane/input.hpp>
#include <orbispane/math.hpp>
#include <orbispane/quad_gl.hpp>
#include <tarnwick/events.hpp>
#include <tarnwick/gpu.hpp>

namespace orbispane {

// Runs the window with the framework hosting the main task; returns when the window is gone.
void start(FrameworkConf conf, Task main_task);

// The framework's start routine without the window layer's loop: records the calling thread
// as the UI thread, creates the context on the given backend and window services (replacing
// an earlier context) and returns the stage that owns the main task.
std::unique_ptr<tarnwick::WindowEvents> start_routine(std::unique_ptr<tarnwick::GpuBackend> backend,
                                                      std::unique_ptr<WindowHost> host,
                                                      const FrameworkConf& conf, Task main_task);

// Begins and ends a pass on the batcher's current target that clears it to the colour
// (depth 1.0); geometry batched earlier in the frame and not yet drawn is dropped.
void clear_background(Color color);

// What code drawing with the framework's GL context needs.
struct InternalGl {
    tarnwick::GpuBackend* quad_context;
    GlBatcher* quad_gl;
};
InternalGl get_internal_gl();

// Draws the pending batches now (with the camera projection when one is set).
void flush_batches(const InternalGl& gl);
void draw_batches_with_projection();

// Logical size of the drawable (physical size divided by the DPI scale).
float screen_width();
float screen_height();
// x 0..width onto -1..1, y 0..height onto 1..-1, in logical pixels.
Mat4 default_screen_projection();

double get_time();        // seconds since the context was created
float get_frame_time();   // duration of the previous frame (1/60 during fixed scene steps)

struct DroppedFile {
    std::optional<std::filesystem::path> path;
    std::optional<std::vector<std::uint8_t>> bytes;
};
// Files dropped during the current frame.
const std::vector<DroppedFile>& dropped_files();

}  // namespace orbispane

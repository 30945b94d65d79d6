#pragma once
// The framework context (CONTEXT) and its guard. Private to the framework and its tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <orbispane/camera.hpp>
#include <orbispane/conf.hpp>
#include <orbispane/exec.hpp>
#include <orbispane/host.hpp>
#include <orbispane/input.hpp>
#include <orbispane/math.hpp>
#include <orbispane/orbispane.hpp>
#include <orbispane/quad_gl.hpp>
#include <orbispane/text.hpp>
#include <orbispane/texture.hpp>
#include <orbispane/ui.hpp>

namespace orbispane::detail {

// Hash with fresh random keys per table.
template <class T>
struct SeededHash {
    std::size_t seed;
    std::size_t operator()(const T& value) const noexcept {
        std::uint64_t x = static_cast<std::uint64_t>(value) ^ seed;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
};

template <class T>
using Set = std::unordered_set<T, SeededHash<T>>;

struct FontsStorage {
    std::vector<Font> fonts;
    std::shared_ptr<SharedAtlas> atlas;
};

struct Context {
    // Declared first so that they are released last: the UI's material and the fonts give
    // their resources back to them.
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<tarnwick::GpuBackend> quad_context;
    std::unique_ptr<GlBatcher> gl;

    CoroutineStore coroutines;
    std::vector<std::uint32_t> chars_pressed;
    std::vector<std::vector<InputEvent>> input_events;
    std::shared_ptr<Ui> ui;
    std::vector<CameraState> camera_stack;
    FontsStorage fonts_storage;
    TextureStore textures;
    std::vector<DroppedFile> dropped_files;
    UpdateTrigger update_on;
    Set<KeyCode> keys_down, keys_pressed, keys_released;
    Set<MouseButton> mouse_down, mouse_pressed, mouse_released;
    std::unordered_map<std::uint64_t, Touch, SeededHash<std::uint64_t>> touches;
    std::optional<Font> default_font;
    Vec2 pointer_position;
    Vec2 wheel_delta;
    double start_time = 0;
    double last_frame_time = 0;
    double frame_time = 1.0 / 60.0;
    std::optional<Mat4> camera_matrix;
    Vec2 drawable_size;
    bool simulate_mouse_with_touch = true;
    bool prevent_quit = false;
    bool quit_requested = false;
    bool cursor_grabbed = false;
    // How many of the window layer's dropped files (a list that only grows) were taken.
    std::size_t dropped_files_taken = 0;
    // The grab state last sent to the window layer (its window starts ungrabbed).
    bool cursor_grab_sent = false;
};

void init_thread_id();
// Fatal unless called on the recorded UI thread.
void thread_guard();
// The guard, then the context (fatal when absent).
Context& get_context();
// The context without checks, or null; for releases that may run after shutdown.
Context* context_if_alive() noexcept;
// Counts the contexts created; a release made for an earlier context is dropped.
std::uint64_t context_generation() noexcept;

// Creates the context (the framework's create_context) and stores it as CONTEXT.
void create_context(std::unique_ptr<tarnwick::GpuBackend> backend, std::unique_ptr<WindowHost> host,
                    const FrameworkConf& conf);

// Through the context's window services when there is a context, else standard error.
void log_message(std::string_view text);

// The frame stage's pieces, used by FrameStage::draw.
void begin_frame();
void end_frame();

}  // namespace orbispane::detail

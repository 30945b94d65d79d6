#pragma once
// The window: run_window and the window functions over the global display record.
//
// Every window function locks the display record. Calling one before run_window has
// set the record up is fatal ("Backend has not initialized NATIVE_DISPLAY yet.").
// Functions that act on the window queue a request that run_window's loop applies at
// the start of its next pass; the others read or change the record at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarnwick/conf.hpp>
#include <tarnwick/events.hpp>

namespace tarnwick {

class GpuBackend;

// Creates the window with its OpenGL context, calls `start` once (after the GL entry
// points are loaded) and installs the handler it returns, then runs the loop (update,
// draw, swap) until the quit is ordered or the window is closed. Returns after the GL
// context is deleted and the window destroyed. Runs once per process.
void run_window(const WindowConf& conf, std::function<std::unique_ptr<WindowEvents>()> start);

enum class CursorIcon : std::uint8_t {
    Default = 0,
    Help = 1,
    Pointer = 2,
    Wait = 3,
    Crosshair = 4,
    Text = 5,
    Move = 6,
    NotAllowed = 7,
    EWResize = 8,
    NSResize = 9,
    NESWResize = 10,
    NWSEResize = 11,
};

// Quit control. A close of the window sets the "quit requested" flag and calls the
// handler's quit_requested_event, which may cancel_quit (the window stays) or
// order_quit; the loop leaves at the top of its next pass once a quit is ordered.
void order_quit();
void cancel_quit();

// Client size in device pixels, as last measured.
std::pair<float, float> screen_size();
// 1.0 at 96 DPI (always 1.0 unless the window was configured high_dpi).
float dpi_scale();
bool blocking_event_loop();

// Queued requests.
void schedule_update();  // the next loop pass updates and draws, also in blocking mode
void set_cursor_grab(bool grab);
void show_mouse(bool shown);
void set_mouse_cursor(CursorIcon icon);
void set_ime_enabled(bool enabled);
void set_ime_cursor_area(float x, float y, float width, float height);

// The system clipboard (UTF-8 text); act at once.
std::optional<std::string> clipboard_get();
bool clipboard_set(std::string_view text);

// Links handed to the program while it runs, in arrival order; empties the list.
std::vector<std::string> take_pending_urls();

// Files dropped on the window, in drop order (the list only grows).
std::size_t dropped_file_count();
std::optional<std::filesystem::path> dropped_file_path(std::size_t index);
std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t index);

// The GL rendering backend on the window's context (call on the UI thread, after
// run_window has called `start`).
std::unique_ptr<GpuBackend> new_rendering_backend();

// Wall-clock seconds since 1970-01-01 UTC.
double now_seconds();
// One line on standard error.
void log_message(std::string_view text);

}  // namespace tarnwick

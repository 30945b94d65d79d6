#pragma once
// The window services the framework calls. start() uses the window layer's functions
// (tarnwick_window_host); a program or test that runs the framework without a window
// (start_routine with a backend of its own) supplies another implementation.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbispane {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual std::pair<float, float> screen_size() = 0;  // physical pixels
    virtual float dpi_scale() = 0;
    virtual bool blocking_event_loop() = 0;
    virtual void schedule_update() = 0;
    virtual void set_cursor_grab(bool grab) = 0;
    virtual void order_quit() = 0;
    virtual void cancel_quit() = 0;
    virtual std::optional<std::string> clipboard_get() = 0;
    virtual bool clipboard_set(std::string_view text) = 0;
    virtual std::size_t dropped_file_count() = 0;
    virtual std::optional<std::filesystem::path> dropped_file_path(std::size_t index) = 0;
    virtual std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t index) = 0;
    virtual double now_seconds() = 0;
    virtual void log_message(std::string_view text) = 0;
};

// The window layer's own functions (valid once run_window has set up its display record).
std::unique_ptr<WindowHost> tarnwick_window_host();

}  // namespace orbispane

#pragma once
// Window configuration: filled by the program's start-up, read once by run_window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// Three square RGBA8 pictures, rows top to bottom.
struct WindowIcon {
    std::array<std::uint8_t, 16 * 16 * 4> small{};
    std::array<std::uint8_t, 32 * 32 * 4> medium{};
    std::array<std::uint8_t, 64 * 64 * 4> big{};
};

// The window layer's built-in icon.
const WindowIcon& default_window_icon();

struct WindowConf {
    std::string window_title;
    // The client area; with high_dpi it is created at this size times the
    // screen's DPI scale, in device pixels.
    std::int32_t window_width = 800;
    std::int32_t window_height = 600;
    bool high_dpi = false;
    bool fullscreen = false;
    bool window_resizable = true;
    std::int32_t sample_count = 1;
    std::optional<std::int32_t> swap_interval;  // none means 1
    bool blocking_event_loop = false;
    std::optional<WindowIcon> icon;

    // The layer's defaults: empty title, 800 x 600, sample count 1, not high-DPI,
    // not fullscreen, resizable, the built-in icon, default platform options.
    static WindowConf defaults();
};

}  // namespace tarnwick

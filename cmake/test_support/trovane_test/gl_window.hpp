// A real window with a GL context for tests and benchmarks that draw and read pixels
// back (X under Linux; Xvfb + Mesa in the test runs).
#pragma once

#include <tarnwick/gpu.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trovane_test {

using Px = std::array<std::uint8_t, 4>;

// Pixels read back from the window's framebuffer, top row first.
struct Capture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;     // 4 bytes a pixel
    std::vector<std::uint8_t> stencil;  // 1 byte a pixel; empty unless asked for
    Px at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// The top-left width x height of the current framebuffer, which is framebuffer_height
// rows tall (GL counts rows from the bottom).
Capture read_back(int width, int height, int framebuffer_height, bool with_stencil = false);

struct GlWindow {
    std::string title;
    int width = 0, height = 0;
    bool resizable = false;
};

// Called once a frame with the window's rendering backend (made on the first frame);
// returns whether the window stays open for another frame.
using Frame = std::function<bool(tarnwick::GpuBackend&)>;

// Opens the window and runs frames until one returns false. The window layer runs once
// per process. Under AddressSanitizer, what the window session allocates on this thread
// is not leak-checked: the GL driver leaves a few allocations behind in a library it
// unloads before the leak check, where no suppression can name them.
void run_gl_window(const GlWindow& window, Frame frame);

}  // namespace trovane_test

/*
 * Opens a window, hands its rendering backend to a caller's function once a frame, and copies
 * framebuffer pixels into top-down rows. The callback's result decides whether the window goes on,
 * and read_back belongs inside that callback, where the GL context exists.
 */
#include <trovane_test/gl_window.hpp>

#include <tarnwick/window.hpp>

#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace trovane_test {

Capture read_back(int width, int height, int framebuffer_height, bool with_stencil) {
    Capture c;
    c.width = width;
    c.height = height;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> gl(w * static_cast<std::size_t>(framebuffer_height) * 4);
    // Rows must be packed tightly: GL's default alignment of 4 would pad a stencil row of 5 bytes
    // to 8 and skew the copies below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's row 0 is the bottom one, so the top 30 rows of a 100-row framebuffer start at row 70.
    glReadPixels(0, framebuffer_height - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    c.rgba.resize(w * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        std::copy_n(&gl[static_cast<std::size_t>(height - 1 - y) * w * 4], w * 4, &c.rgba[static_cast<std::size_t>(y) * w * 4]);
    }
    if (with_stencil) {
        glReadPixels(0, framebuffer_height - height, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, gl.data());
        c.stencil.resize(w * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            std::copy_n(&gl[static_cast<std::size_t>(height - 1 - y) * w], w, &c.stencil[static_cast<std::size_t>(y) * w]);
        }
    }
    return c;
}

namespace {

class Runner : public tarnwick::WindowEvents {
public:
    explicit Runner(Frame& f) : frame_(f) {}
    void update() override {}
    void draw() override {
        // The backend waits for the first draw and is then kept, so each frame gets the same one.
        if (!gpu_) gpu_ = tarnwick::new_rendering_backend();
        if (!frame_(*gpu_)) tarnwick::order_quit();
    }

private:
    Frame& frame_;
    std::unique_ptr<tarnwick::GpuBackend> gpu_;
};

}  // namespace

void run_gl_window(const GlWindow& window, Frame frame) {
    tarnwick::WindowConf conf = tarnwick::WindowConf::defaults();
    conf.window_title = window.title;
    conf.window_width = window.width;
    conf.window_height = window.height;
    conf.window_resizable = window.resizable;
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
    __lsan_disable();
#endif
    // The runner holds only a reference to frame, which stays valid because this parameter
    // outlives the call.
    tarnwick::run_window(conf, [&frame] { return std::make_unique<Runner>(frame); });
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
    __lsan_enable();
#endif
}

}  // namespace trovane_test

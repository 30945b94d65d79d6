// The X11 window under a real X server (Xvfb) with Mesa: window properties, clear and
// read-back, drawing through GpuBackend, real input through XTest, clipboard, close.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tarnwick/gpu.hpp>
#include <tarnwick/window.hpp>

#include "native/display.hpp"
#include "native/gl.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

bool have_display() { return std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != 0; }

#define REQUIRE_DISPLAY() \
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set"

WindowConf launcher_conf() {
    WindowConf conf = WindowConf::defaults();
    conf.window_title = "Trovane Launcher";
    conf.window_width = 620;
    conf.window_height = 330;
    conf.high_dpi = true;
    conf.window_resizable = false;
    return conf;
}

// A handler whose update and draw run the test's steps; counts frames.
class ScriptedHandler : public WindowEvents {
public:
    std::function<void(ScriptedHandler&)> on_draw;
    std::function<void()> on_quit_requested;
    int frames = 0;

    std::mutex mutex;
    std::vector<std::string> events;

    void update() override {}
    void draw() override {
        ++frames;
        if (on_draw) on_draw(*this);
    }
    void record(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    bool saw(const std::string& e) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

    void mouse_motion_event(float x, float y) override { record("move " + num(x) + " " + num(y)); }
    void mouse_wheel_event(float dx, float dy) override { record("wheel " + num(dx) + " " + num(dy)); }
    void mouse_button_down_event(MouseButton b, float x, float y) override {
        record("down " + std::to_string(static_cast<int>(b)) + " " + num(x) + " " + num(y));
    }
    void mouse_button_up_event(MouseButton b, float x, float y) override {
        record("up " + std::to_string(static_cast<int>(b)) + " " + num(x) + " " + num(y));
    }
    void char_event(std::uint32_t c, KeyMods m, bool repeat) override {
        record("char " + std::to_string(c) + mods(m) + (repeat ? " repeat" : ""));
    }
    void key_down_event(tarnwick::KeyCode k, KeyMods m, bool repeat) override {
        record("keydown " + hex(k) + mods(m) + (repeat ? " repeat" : ""));
    }
    void key_up_event(tarnwick::KeyCode k, KeyMods m) override { record("keyup " + hex(k) + mods(m)); }
    void quit_requested_event() override {
        record("quit requested");
        if (on_quit_requested) on_quit_requested();
    }

    static std::string num(float v) { return std::to_string(static_cast<int>(v)); }
    static std::string hex(tarnwick::KeyCode k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(k));
        return buf;
    }
    static std::string mods(KeyMods m) {
        std::string s;
        if (m.shift) s += " shift";
        if (m.ctrl) s += " ctrl";
        if (m.alt) s += " alt";
        if (m.logo) s += " logo";
        return s;
    }
};

// Hands run_window a forwarder, so the test keeps its handler after the window ends.
class Forward : public WindowEvents {
public:
    explicit Forward(WindowEvents& h) : h_(h) {}
    void update() override { h_.update(); }
    void draw() override { h_.draw(); }
    void resize_event(float w, float h) override { h_.resize_event(w, h); }
    void mouse_motion_event(float x, float y) override { h_.mouse_motion_event(x, y); }
    void mouse_wheel_event(float x, float y) override { h_.mouse_wheel_event(x, y); }
    void mouse_button_down_event(MouseButton b, float x, float y) override { h_.mouse_button_down_event(b, x, y); }
    void mouse_button_up_event(MouseButton b, float x, float y) override { h_.mouse_button_up_event(b, x, y); }
    void char_event(std::uint32_t c, KeyMods m, bool r) override { h_.char_event(c, m, r); }
    void ime_event(const ImeEvent& e) override { h_.ime_event(e); }
    void key_down_event(tarnwick::KeyCode k, KeyMods m, bool r) override { h_.key_down_event(k, m, r); }
    void key_up_event(tarnwick::KeyCode k, KeyMods m) override { h_.key_up_event(k, m); }
    void touch_event(TouchPhase p, std::uint64_t id, float x, float y) override { h_.touch_event(p, id, x, y); }
    void raw_mouse_motion(float x, float y) override { h_.raw_mouse_motion(x, y); }
    void window_minimized_event() override { h_.window_minimized_event(); }
    void window_restored_event() override { h_.window_restored_event(); }
    void quit_requested_event() override { h_.quit_requested_event(); }
    void files_dropped_event() override { h_.files_dropped_event(); }

private:
    WindowEvents& h_;
};

struct RunInfo {
    int start_calls = 0;
    bool gl_loaded_at_start = false;
};

// Runs one window to its end with a fresh display record.
RunInfo run(const WindowConf& conf, ScriptedHandler& handler) {
    reset_native_display_for_tests();
    RunInfo info;
    run_window(conf, [&]() -> std::unique_ptr<WindowEvents> {
        ++info.start_calls;
        info.gl_loaded_at_start = static_cast<bool>(gl::entry_points().glClear);
        return std::make_unique<Forward>(handler);
    });
    return info;
}

Window find_window(Display* d, const char* title) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, title) == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    return found;
}

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 3000ms) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

std::vector<std::uint8_t> read_back(int w, int h) {
    const gl::GlApi& g = gl::entry_points();
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    g.glPixelStorei(gl::PACK_ALIGNMENT, 1);
    g.glReadPixels(0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

TEST(X11WindowTest, LauncherWindowClearedAndReadBackToTheLastColumnAndRow) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::vector<std::uint8_t> pixels;
    std::pair<float, float> size{};
    std::unique_ptr<GpuBackend> backend;
    handler.on_draw = [&](ScriptedHandler& h) {
        if (!backend) backend = new_rendering_backend();
        backend->begin_default_pass(PassAction::clear_color(10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1.0f));
        backend->end_render_pass();
        backend->commit_frame();
        if (h.frames == 3) {
            size = screen_size();
            pixels = read_back(620, 330);
            order_quit();
        }
    };
    std::string title, wm_name;
    long min_w = 0, max_w = 0;
    std::thread inspector([&] {
        Display* d = XOpenDisplay(nullptr);
        Window w = 0;
        wait_until([&] { return (w = find_window(d, "Trovane Launcher")) != 0; });
        if (w != 0) {
            Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
            Atom type;
            int format;
            unsigned long n, rest;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type, &format,
                                   &n, &rest, &data) == Success && data) {
                wm_name.assign(reinterpret_cast<char*>(data), n);
                XFree(data);
            }
            XSizeHints hints{};
            long supplied = 0;
            XGetWMNormalHints(d, w, &hints, &supplied);
            min_w = hints.min_width;
            max_w = hints.max_width;
        }
        XCloseDisplay(d);
    });
    RunInfo info = run(launcher_conf(), handler);
    inspector.join();
    EXPECT_EQ(info.start_calls, 1);
    EXPECT_TRUE(info.gl_loaded_at_start);
    EXPECT_EQ(wm_name, "Trovane Launcher");
    EXPECT_EQ(min_w, 620);
    EXPECT_EQ(max_w, 620);
    EXPECT_EQ(size, (std::pair<float, float>{620.0f, 330.0f}));
    ASSERT_EQ(pixels.size(), 620u * 330u * 4u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != 10 || pixels[i + 1] != 14 || pixels[i + 2] != 22) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The last column of the top row and the last pixel of all.
    std::size_t last = pixels.size() - 4;
    EXPECT_EQ(pixels[last], 10);
    EXPECT_EQ(pixels[(619) * 4 + 2], 22);
}

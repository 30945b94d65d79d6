// The X11 window under a real X server (Xvfb) with Mesa: window properties, clear and
// read-back, drawing through GpuBackend, real input through XTest, clipboard, close.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <trovane_test/x11_close_request.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tarnwick/gpu.hpp>
#include <tarnwick/window.hpp>
#include <trovane_test/display.hpp>

#include "native/display.hpp"
#include "native/gl.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

using trovane_test::have_display;

#define REQUIRE_DISPLAY() TROVANE_REQUIRE_DISPLAY()

// find_window() is called with this title, and the read-backs assume 620 x 330.
WindowConf launcher_conf() {
    WindowConf conf = WindowConf::defaults();
    conf.window_title = "Trovane Launcher";
    conf.window_width = 620;
    conf.window_height = 330;
    conf.high_dpi = true;
    conf.window_resizable = false;
    return conf;
}

// An X server resets when its last client leaves, and refuses connections while it
// does; one connection held for the whole run keeps the server up between windows.
class KeepServerUp : public ::testing::Environment {
public:
    void SetUp() override {
        // Stays null when there is no display, and TearDown then has nothing to close.
        if (have_display()) display_ = XOpenDisplay(nullptr);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

private:
    Display* display_ = nullptr;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
const auto* const keep_server_up = ::testing::AddGlobalTestEnvironment(new KeepServerUp);

// A handler whose update and draw run the test's steps; counts frames.
class ScriptedHandler : public WindowEvents {
public:
    std::function<void(ScriptedHandler&)> on_draw;
    std::function<void()> on_quit_requested;
    std::atomic<int> frames = 0;  // read by the test thread while the loop draws

    // Guards events: the loop's thread records while test threads poll with saw().
    std::mutex mutex;
    std::vector<std::string> events;

    void update() override {}
    void draw() override {
        ++frames;
        if (on_draw) on_draw(*this);
    }
    // The lock is held just for the append, so a callback that runs after record() can call saw()
    // or snapshot() without deadlock.
    void record(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    bool saw(const std::string& e) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Returns a copy, so the caller can go through it without holding the lock.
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
        // Modifiers come before the repeat mark, so a shifted 'A' reads "char 65 shift". Expected
        // texts have to follow this order.
        record("char " + std::to_string(c) + mods(m) + (repeat ? " repeat" : ""));
    }
    void key_down_event(tarnwick::KeyCode k, KeyMods m, bool repeat) override {
        record("keydown " + hex(k) + mods(m) + (repeat ? " repeat" : ""));
    }
    void key_up_event(tarnwick::KeyCode k, KeyMods m) override { record("keyup " + hex(k) + mods(m)); }
    // Counted, not listed: raw motion arrives alongside ordinary moves and would make the recorded
    // sequence unpredictable.
    void raw_mouse_motion(float, float) override { raw_motions.fetch_add(1); }
    void window_minimized_event() override { record("minimized"); }
    void window_restored_event() override { record("restored"); }
    std::atomic<int> raw_motions{0};
    void quit_requested_event() override {
        record("quit requested");
        // Called after the event is recorded, so the text is in the list by the time the callback
        // cancels the quit.
        if (on_quit_requested) on_quit_requested();
    }

    static std::string num(float v) { return std::to_string(static_cast<int>(v)); }
    // At least four upper-case hex digits: the A key, 0x41, becomes "0041" and left Shift becomes
    // "FFE1".
    static std::string hex(tarnwick::KeyCode k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(k));
        return buf;
    }
    // Adds the active modifiers in a fixed order, each with a leading space, so no modifiers gives
    // an empty string.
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
    // Borrowed: the handler must outlive the run_window call that owns this forwarder.
    WindowEvents& h_;
};

// What run() observes while the window starts: how often the handler factory was called, and
// whether the GL entry points were loaded by then.
struct RunInfo {
    int start_calls = 0;
    bool gl_loaded_at_start = false;
};

// Runs one window to its end with a fresh display record.
RunInfo run(const WindowConf& conf, ScriptedHandler& handler) {
    // Clears the state left by the previous window, so a test does not see its quit order,
    // clipboard or dropped files.
    reset_native_display_for_tests();
    RunInfo info;
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
    // Mesa's software rasteriser leaves a few blocks behind in a compiler library that
    // it unloads with each context, where no suppression can name them; what the
    // window session allocates on this thread is not leak-checked (the package's
    // other test programs check the portable code for leaks).
    __lsan_disable();
#endif
    run_window(conf, [&]() -> std::unique_ptr<WindowEvents> {
        ++info.start_calls;
        // Read inside the factory, because the question is whether GL is usable while the handler
        // is still being built.
        info.gl_loaded_at_start = static_cast<bool>(gl::entry_points().glClear);
        return std::make_unique<Forward>(handler);
    });
#if defined(__SANITIZE_ADDRESS__) || defined(TROVANE_ASAN)
    // Pairs with the disable above, so that later allocations on this thread are leak-checked
    // again.
    __lsan_enable();
#endif
    return info;
}

// The window of this process with that title (tests of other programs may show
// windows with the same title on the same server at the same time).
Window find_window(Display* d, const char* title) {
    // Looks just at direct children of the root window, so it relies on no window manager having
    // reparented the window into a frame. Returns 0 when no child has both the title and this
    // process's id.
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            bool title_matches = false;
            // XFetchName allocates the name, which is freed here whether or not it matches.
            if (XFetchName(d, children[i], &name) && name != nullptr) {
                title_matches = std::strcmp(name, title) == 0;
                XFree(name);
            }
            if (!title_matches) continue;
            Atom type;
            int format;
            unsigned long n, rest;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest,
                                   &data) == Success && data != nullptr) {
                // Xlib hands out 32-bit property items as an array of long, so the process id has
                // to be read as a long even where a long is 64 bits.
                if (n == 1 && *reinterpret_cast<long*>(data) == static_cast<long>(getpid())) found = children[i];
                XFree(data);
            }
        }
        if (children) XFree(children);
    }
    return found;
}

// The default bound only guards against a hang: a sanitizer build's first frames on a
// busy machine may take seconds.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 30000ms) {
    // Uses the steady clock, so a change of the system time cannot shorten or stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check, so a condition that came true during the final sleep still counts. The
    // result tells whether the condition held, not whether time ran out.
    return pred();
}

// Gives the requestor `bytes` as `type` in the property it named, as a selection owner does.
void answer_selection_request(Display* d, const XSelectionRequestEvent& req, Atom type, const std::string& bytes) {
    // The property has to be written before the notification is sent, because the requestor reads
    // it as soon as the event arrives.
    XChangeProperty(d, req.requestor, req.property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    // Naming the property reports success; None here would tell the requestor that the conversion
    // was refused.
    reply.xselection.property = req.property;
    reply.xselection.time = req.time;
    XSendEvent(d, req.requestor, False, 0, &reply);
    XFlush(d);
}

// Reads from the current GL framebuffer, so it must be called from a draw, where the context is
// current. Four bytes per pixel, with the bottom row first.
std::vector<std::uint8_t> read_back(int w, int h) {
    const gl::GlApi& g = gl::entry_points();
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    g.glPixelStorei(gl::PACK_ALIGNMENT, 1);
    g.glReadPixels(0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

// The loop draws while a second thread looks at the window as another X client would. The window
// stays up until that thread sets inspected; the results are compared after both have finished.
TEST(X11WindowTest, LauncherWindowClearedAndReadBackToTheLastColumnAndRow) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::vector<std::uint8_t> pixels;
    std::pair<float, float> size{};
    std::unique_ptr<GpuBackend> backend;
    std::atomic<bool> inspected{false};
    handler.on_draw = [&](ScriptedHandler& h) {
        if (!backend) backend = new_rendering_backend();
        if (h.frames == 1) {
            // Every window request is applied on the next passes without disturbing the picture.
            for (int icon = 0; icon <= static_cast<int>(CursorIcon::NWSEResize); ++icon) {
                // Covers the icons from 0 up to NWSEResize; an enumerator placed after that one
                // would not be tried.
                set_mouse_cursor(static_cast<CursorIcon>(icon));
            }
            show_mouse(false);
            show_mouse(true);
            set_cursor_grab(true);
            set_cursor_grab(false);
            set_ime_enabled(true);
            set_ime_cursor_area(1, 2, 3, 4);
            schedule_update();
        }
        backend->begin_default_pass(PassAction::clear_color(10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1.0f));
        backend->end_render_pass();
        backend->commit_frame();
        // The picture and size are taken once, two draws after the requests of the first frame, so
        // those have had passes in which to take effect.
        if (h.frames == 3) {
            size = screen_size();
            pixels = read_back(620, 330);
        }
        // The window stays, drawing, until the inspector has read its properties.
        if (h.frames >= 3) {
            // Quitting earlier could destroy the window while the inspector queries it. Xlib's
            // default error handler ends the whole process on such a bad window.
            if (inspected) {
                order_quit();
            } else {
                schedule_update();
            }
        }
    };
    std::string title, wm_name;
    long min_w = 0, max_w = 0;
    unsigned long icon_longs = 0, icon_centre = 0;
    std::pair<unsigned long, unsigned long> icon_first{};
    std::thread inspector([&] {
        // The thread opens its own connection, so no Display is shared with the thread running the
        // window.
        Display* d = XOpenDisplay(nullptr);
        Window w = 0;
        // The predicate stores the window as it searches. If time runs out, w is still 0 and the
        // property reads below are skipped.
        wait_until([&] { return (w = find_window(d, "Trovane Launcher")) != 0; });
        // The title can be seen before the icon is stored; every property is in
        // place once the window is mapped.
        wait_until([&] {
            XWindowAttributes attributes{};
            return w != 0 && XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable;
        });
        if (w != 0) {
            Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
            Atom type;
            int format;
            unsigned long n, rest;
            unsigned char* data = nullptr;
            // The length is given in 32-bit units, so 1024 allows a title of up to 4096 bytes.
            if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type, &format,
                                   &n, &rest, &data) == Success && data) {
                wm_name.assign(reinterpret_cast<char*>(data), n);
                XFree(data);
            }
            data = nullptr;
            if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 100000, False, XA_CARDINAL, &type,
                                   &format, &n, &rest, &data) == Success && data) {
                auto* longs = reinterpret_cast<unsigned long*>(data);
                // n counts items, not bytes. For the three pictures it should be 258 + 1026 + 4098
                // = 5382.
                icon_longs = n;
                // Items 0 and 1 are the first picture's width and height. Its pixels follow, so
                // row 8, column 8 of a 16-wide picture is item 2 + 8 * 16 + 8 = 138.
                if (n >= 2) icon_first = {longs[0], longs[1]};
                // The default icon's centre pixel of the 16 x 16 picture, as ARGB.
                if (n >= 2 + 8 * 16 + 8) icon_centre = longs[2 + 8 * 16 + 8] & 0xFFFFFFFFul;  // 32 bits each
                XFree(data);
            }
            XSizeHints hints{};
            long supplied = 0;
            XGetWMNormalHints(d, w, &hints, &supplied);
            min_w = hints.min_width;
            max_w = hints.max_width;
        }
        XCloseDisplay(d);
        // Set last, and also when no window was found, so the drawing loop is released in either
        // case.
        inspected = true;
    });
    RunInfo info = run(launcher_conf(), handler);
    // The inspector fills plain variables; joining it first makes them safe to read here.
    inspector.join();
    EXPECT_EQ(info.start_calls, 1);
    EXPECT_TRUE(info.gl_loaded_at_start);
    EXPECT_EQ(wm_name, "Trovane Launcher");
    // Three pictures, each width, height and its pixels.
    EXPECT_EQ(icon_longs, 2u + 16 * 16 + 2u + 32 * 32 + 2u + 64 * 64);
    EXPECT_EQ(icon_first, (std::pair<unsigned long, unsigned long>{16, 16}));
    // The icon data has four bytes per pixel in RGBA order, so the same pixel starts at byte 136 *
    // 4 = 544. The property packs alpha highest: bytes 1, 2, 3, 4 become 0x04010203.
    const std::uint8_t* centre = default_window_icon().small.data() + (8 * 16 + 8) * 4;
    EXPECT_EQ(icon_centre, (static_cast<unsigned long>(centre[3]) << 24) | (static_cast<unsigned long>(centre[0]) << 16) |
                               (static_cast<unsigned long>(centre[1]) << 8) | centre[2]);
    // Equal minimum and maximum widths are how a window announces that it cannot be resized.
    EXPECT_EQ(min_w, 620);
    EXPECT_EQ(max_w, 620);
    EXPECT_EQ(size, (std::pair<float, float>{620.0f, 330.0f}));
    // Stops the test if the third frame never delivered a picture, before the fixed indices below
    // are used.
    ASSERT_EQ(pixels.size(), 620u * 330u * 4u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != 10 || pixels[i + 1] != 14 || pixels[i + 2] != 22) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The last column of the top row and the last pixel of all.
    std::size_t last = pixels.size() - 4;
    EXPECT_EQ(pixels[last], 10);
    // Byte 619 * 4 + 2 = 2478 is the blue channel of the last pixel in the first row read.
    EXPECT_EQ(pixels[(619) * 4 + 2], 22);
}

namespace {

// Sets the server's resource string (RESOURCE_MANAGER on the root window, which
// Xlib reads when a client connects) until dropped, then puts back what was there.
class ScopedResources {
public:
    // Saves the current string before replacing it. The read allows 1 << 20 units of 32 bits,
    // which is 4 MiB.
    ScopedResources(Display* d, const std::string& resources) : d_(d) {
        Atom type;
        int format;
        unsigned long n, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type,
                               &format, &n, &rest, &data) == Success && data != nullptr) {
            // Left unset when the root window has no such property, so the destructor can tell
            // "restore" from "delete".
            old_ = std::string(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
        set(resources);
    }
    ~ScopedResources() {
        if (old_) {
            set(*old_);
        } else {
            // There was no property before, and writing an empty one would not be the same state.
            XDeleteProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER);
            XSync(d_, False);
        }
    }
    // A copy would put the old string back a second time, possibly while another test value is in
    // force.
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;

private:
    void set(const std::string& text) {
        XChangeProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // The window opens a connection of its own. XSync waits until the server has processed the
        // change, so that connection is sure to see it.
        XSync(d_, False);
    }
    // Borrowed: the connection must stay open until this object has restored the old value.
    Display* d_;
    std::optional<std::string> old_;
};

}  // namespace

// A high-DPI window's client area is the configured 620 x 330 times the screen's
// scale (its Xft.dpi over 96), in device pixels: the size the server gives the
// window, its fixed-size hints and the screen size the program reads; the scale is
// the program's DPI scale. Without high_dpi the window keeps the configured size.
TEST(X11WindowTest, HighDpiClientAreaIsTheConfiguredSizeTimesTheScale) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* resources;
        bool high_dpi;
        int width, height;
        float scale;
    };
    // At 120 DPI, 330 * 1.25 = 412.5 is expected as 413. The string without Xft.dpi must give
    // scale 1, and so must 192 DPI when high_dpi is off.
    const Case cases[] = {
        {"Xft.dpi:\t96\n", true, 620, 330, 1.0f},    {"Xft.dpi:\t120\n", true, 775, 413, 1.25f},
        {"Xft.dpi:\t144\n", true, 930, 495, 1.5f},   {"Xft.dpi:\t192\n", true, 1240, 660, 2.0f},
        {"Xcursor.size:\t24\n", true, 620, 330, 1.0f}, {"Xft.dpi:\t192\n", false, 620, 330, 1.0f},
    };
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        // Names the case in any failure message, since all cases share the same expectations.
        SCOPED_TRACE(std::string(c.resources) + (c.high_dpi ? " high_dpi" : " without high_dpi"));
        // Set before run() so that it is in place when the window connects, and undone at the end
        // of each round, before the next case saves and sets its own.
        ScopedResources resources(d, c.resources);
        ScriptedHandler handler;
        std::pair<float, float> size{};
        float scale = 0.0f;
        XWindowAttributes attributes{};
        XSizeHints hints{};
        handler.on_draw = [&](ScriptedHandler& h) {
            Window w = find_window(d, "Trovane Launcher");
            if (h.frames < 3 || w == 0 || !XGetWindowAttributes(d, w, &attributes) ||
                attributes.map_state != IsViewable) {
                // Without this limit a window that never became viewable would keep the loop
                // running forever. size and scale then stay zero and the expectations fail.
                if (h.frames > 2000) order_quit();
                return;
            }
            long supplied = 0;
            XGetWMNormalHints(d, w, &hints, &supplied);
            size = screen_size();
            scale = dpi_scale();
            order_quit();
        };
        WindowConf conf = launcher_conf();
        conf.high_dpi = c.high_dpi;
        run(conf, handler);
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        // One field from the minimum and one from the maximum, so both halves of the fixed-size
        // hints are checked.
        EXPECT_EQ(hints.min_width, c.width);
        EXPECT_EQ(hints.max_height, c.height);
        EXPECT_EQ(size, (std::pair<float, float>{float(c.width), float(c.height)}));
        EXPECT_EQ(scale, c.scale);
    }
    XCloseDisplay(d);
}

namespace {

// Positions are already in clip space, so no matrix is needed; the uniform only shifts the quad.
const char* QUAD_VS = R"(#version 150
in vec2 pos;
in vec2 uv;
out vec2 v_uv;
uniform vec2 offset;
void main() {
    gl_Position = vec4(pos + offset, 0.0, 1.0);
    v_uv = uv;
}
)";

const char* QUAD_FS = R"(#version 150
in vec2 v_uv;
out vec4 color;
uniform sampler2D tex;
void main() {
    color = texture(tex, v_uv);
}
)";

// A textured quad from (x0, y0) to (x1, y1) in clip space, uv 0..1.
struct Quad {
    // These ids refer to objects of the backend given to make_quad, so draw_quad has to be called
    // with the same backend.
    PipelineId pipeline;
    BufferId vertices;
    BufferId indices;
};

// Builds the shader, buffers and pipeline for one quad. The names "tex", "offset", "pos" and "uv"
// used below must match the declarations in the two shader sources.
Quad make_quad(GpuBackend& b, float x0, float y0, float x1, float y1) {
    ShaderMeta meta;
    meta.images = {"tex"};
    meta.uniforms.uniforms = {UniformDesc("offset", UniformType::Float2)};
    auto shader = b.new_shader(ShaderSource::glsl(QUAD_VS, QUAD_FS), meta);
    // A compile or link error is reported with its text and an empty Quad is returned. ADD_FAILURE
    // does not stop the test, and the ASSERT macros cannot be used in a function that returns a
    // value.
    if (auto* err = std::get_if<GlShaderError>(&shader)) {
        ADD_FAILURE() << err->to_string();
        return {};
    }
    // Four corners, starting at (x0, y0) and going round, each as x, y, u, v: 16 floats in all.
    const float v[] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const std::uint16_t idx[] = {0, 1, 2, 0, 2, 3};
    Quad q;
    // The last argument is the size of one element: 4 for the floats here, 2 for the 16-bit
    // indices below.
    q.vertices = b.new_buffer(BufferType::VertexBuffer, BufferUsage::Static, BufferSource::slice(v, sizeof v, 4));
    q.indices = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx, sizeof idx, 2));
    std::vector<VertexAttribute> attrs{{"pos", VertexFormat::Float2}, {"uv", VertexFormat::Float2}};
    q.pipeline = b.new_pipeline(std::vector<BufferLayout>{BufferLayout{}}, attrs, std::get<ShaderId>(shader), {});
    return q;
}

// Has to run inside an open pass. The pipeline goes first, as the bindings and the uniform bytes
// are meant for its shader.
void draw_quad(GpuBackend& b, const Quad& q, TextureId texture) {
    const float offset[2] = {0.0f, 0.0f};
    b.apply_pipeline(q.pipeline);
    b.apply_bindings(Bindings{{q.vertices}, q.indices, {texture}});
    b.apply_uniforms_from_bytes(offset, sizeof offset);
    // Six indices, the quad's two triangles, drawn as one instance.
    b.draw(0, 6, 1);
}

// Returns red, green and blue without alpha; x and y must lie inside the picture. At width 620,
// pixel (619, 329) starts at byte (329 * 620 + 619) * 4 = 818396.
std::array<int, 3> pixel(const std::vector<std::uint8_t>& px, int width, int x, int y) {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

}  // namespace

// Stretches a 2 x 2 texture over the whole window and checks one pixel in each quarter, which
// fixes the orientation of rows and columns.
TEST(X11WindowTest, TexturedQuadDrawsEachTexelInItsQuarter) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::unique_ptr<GpuBackend> backend;
    Quad quad;
    TextureId texture;
    std::vector<std::uint8_t> pixels;
    handler.on_draw = [&](ScriptedHandler& h) {
        if (!backend) {
            backend = new_rendering_backend();
            quad = make_quad(*backend, -1, -1, 1, 1);
            // Rows bottom to top in GL terms: red green / blue white.
            const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
            texture = backend->new_texture_from_rgba8(2, 2, texels);
            // Linear filtering would blend neighbouring texels, and pixels away from the corners
            // would no longer have pure colours.
            backend->texture_set_filter(texture, FilterMode::Nearest, MipmapFilterMode{});
        }
        backend->begin_default_pass(PassAction::clear_color(0, 0, 0, 1));
        draw_quad(*backend, quad, texture);
        backend->end_render_pass();
        backend->commit_frame();
        if (h.frames == 2) {
            pixels = read_back(620, 330);
            order_quit();
        }
    };
    run(launcher_conf(), handler);
    ASSERT_EQ(pixels.size(), 620u * 330u * 4u);
    // The texture's columns change at x = 310 and its rows at y = 165, so (10, 10) lies well
    // inside the first texel, the bottom left one.
    EXPECT_EQ(pixel(pixels, 620, 10, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(pixels, 620, 619, 0), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(pixel(pixels, 620, 0, 329), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(pixels, 620, 619, 329), (std::array<int, 3>{255, 255, 255}));
}

// Does all its drawing in the first frame, into textures instead of the window: first a
// multisampled pass that resolves into a plain texture, then a draw that samples an Alpha texture.
TEST(X11WindowTest, OffscreenMultisamplePassResolvesIntoItsTexture) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::vector<std::uint8_t> resolved(64 * 64 * 4);
    std::vector<std::uint8_t> alpha_target(8 * 8 * 4);
    handler.on_draw = [&](ScriptedHandler& h) {
        if (h.frames != 1) return;
        auto backend = new_rendering_backend();
        ASSERT_TRUE(backend->info().features.multisample_resolve);
        TextureParams ms = TextureParams::defaults(64, 64);
        // Four samples per pixel. The texture it resolves into has the same 64 x 64 size but the
        // default sample count.
        ms.sample_count = 4;
        TextureId msaa = backend->new_render_texture(ms);
        TextureId resolve = backend->new_render_texture(TextureParams::defaults(64, 64));
        std::array<TextureId, 1> colors{msaa};
        std::array<TextureId, 1> resolves{resolve};
        // Targets are paired by position: the first colour texture resolves into the first resolve
        // texture.
        RenderPassId pass = backend->new_render_pass_mrt(colors, std::span<const TextureId>(resolves), std::nullopt);

        // Left half red over a green clear.
        Quad left = make_quad(*backend, -1, -1, 0, 1);
        const std::uint8_t red[] = {255, 0, 0, 255};
        TextureId red_tex = backend->new_texture_from_rgba8(1, 1, red);
        backend->begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear_color(0, 1, 0, 1));
        draw_quad(*backend, left, red_tex);
        backend->end_render_pass();
        // Reads the resolve texture, not the multisampled one, and after the pass has ended.
        backend->read_pixels(resolve, resolved);

        // An Alpha texture is read through its alpha channel.
        TextureId target = backend->new_render_texture(TextureParams::defaults(8, 8));
        RenderPassId plain = backend->new_render_pass(target, std::nullopt);
        TextureParams ap = TextureParams::defaults(1, 1);
        ap.format = TextureFormat::Alpha;
        // A single texel of one byte. The value 128 is easy to tell from the cleared target's 0
        // and from a missing channel read as 255.
        const std::uint8_t a[] = {128};
        TextureId alpha = backend->new_texture_from_data_and_format(a, ap);
        Quad full = make_quad(*backend, -1, -1, 1, 1);
        backend->begin_pass(plain, std::nullopt, std::nullopt, PassAction::clear_color(0, 0, 0, 0));
        draw_quad(*backend, full, alpha);
        backend->end_render_pass();
        backend->read_pixels(target, alpha_target);
        backend->commit_frame();
        order_quit();
    };
    run(launcher_conf(), handler);
    // The quad ends at clip x = 0, which is column 32 of 64. Column 5 is therefore red and column
    // 58 still has the green clear colour.
    EXPECT_EQ(pixel(resolved, 64, 5, 32), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(resolved, 64, 58, 32), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(alpha_target[3], 128);  // alpha from the red channel
    EXPECT_EQ(alpha_target[0], 128);
}

TEST(X11WindowTest, RealInputReachesTheHandler) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    // Modifiers include the Shift key itself on its press but no longer on its release, hence
    // "keydown FFE1 shift" but plain "keyup FFE1". The same A key gives character 97 without Shift
    // and 65 with it.
    const std::vector<std::string> expected{
        "move 100 50", "down 0 100 50", "up 0 100 50", "down 2 100 50", "up 2 100 50", "wheel 0 120",
        "wheel 0 -120", "keydown 0041", "char 97", "keyup 0041",
        "keydown FFE1 shift", "keydown 0041 shift", "char 65 shift", "keyup 0041 shift", "keyup FFE1",
        "keydown FF0D", "char 13", "keyup FF0D"};
    std::atomic<bool> all_seen{false};
    std::thread injector([&] {
        wait_until([&] { return handler.frames > 2; });
        Display* d = XOpenDisplay(nullptr);
        // X keycodes are the evdev codes plus 8, so the A key, evdev 30, is sent as keycode 38.
        auto key = [&](unsigned evdev, bool down) { XTestFakeKeyEvent(d, evdev + 8, down, CurrentTime); };
        auto button = [&](unsigned b, bool down) { XTestFakeButtonEvent(d, b, down, CurrentTime); };
        // Away from where other programs' test windows open, on top, with the focus.
        Window w = find_window(d, "Trovane Launcher");
        XMoveWindow(d, w, 640, 680);
        XRaiseWindow(d, w);
        XSync(d, False);
        int wx = 0, wy = 0;
        // A window move takes effect some time after the request. Injecting before it is done
        // could send the pointer to where the window used to be.
        wait_until([&] {
            Window child;
            XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &wx, &wy, &child);
            return wx == 640 && wy == 680;
        });
        // Key events go to the window with the input focus, so it is set explicitly before any key
        // is sent.
        XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        // XTest takes root coordinates: (740, 730) on the screen should be reported as (100, 50)
        // inside the window.
        XTestFakeMotionEvent(d, DefaultScreen(d), wx + 100, wy + 50, CurrentTime);
        XSync(d, False);
        // The button events below are expected at this position, so the move must have been
        // handled first.
        wait_until([&] { return handler.saw("move 100 50"); });
        button(1, true);
        button(1, false);
        button(3, true);
        button(3, false);
        // X reports the wheel as buttons: a press and release of 4 is one step up, and of 5 one
        // step down.
        button(4, true);
        button(4, false);
        button(5, true);
        button(5, false);
        key(30, true);  // A
        key(30, false);
        key(42, true);   // left Shift
        key(30, true);
        key(30, false);
        key(42, false);
        key(28, true);   // Enter
        key(28, false);
        XSync(d, False);
        // Checks just that everything arrived, in any order; the order is compared after the loop
        // ends. On a timeout the result is false and the loop is still told to quit.
        all_seen = wait_until([&] {
            for (const auto& e : expected) {
                if (!handler.saw(e)) return false;
            }
            return true;
        });
        XCloseDisplay(d);
        order_quit();
    });
    run(launcher_conf(), handler);
    injector.join();
    EXPECT_TRUE(all_seen);
    EXPECT_GT(handler.raw_motions.load(), 0);  // XInput2 raw motion for the pointer move
    // In order, once the pointer was in the window (raw motion and moves may interleave).
    std::vector<std::string> got;
    // The server may split or repeat pointer moves, so they are removed from both lists before the
    // sequences are compared.
    for (const auto& e : handler.snapshot()) {
        if (e.rfind("move", 0) != 0) got.push_back(e);
    }
    std::vector<std::string> want;
    for (const auto& e : expected) {
        if (e.rfind("move", 0) != 0) want.push_back(e);
    }
    EXPECT_EQ(got, want);
}

TEST(X11WindowTest, ClipboardRoundTripWithAnotherClient) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    // Passes the turn between the two threads: 1 means the window owns the clipboard, 2 the other
    // client owns it, 3 the window has read that text.
    std::atomic<int> stage{0};
    bool set_ok = false;
    std::optional<std::string> from_other;
    std::string seen_by_other;
    const std::string ours = "h\xC3\xA9llo \xE2\x9C\x93";
    const std::string theirs = "from outside \xE2\x9C\x93";
    handler.on_draw = [&](ScriptedHandler& h) {
        if (h.frames == 2 && stage == 0) {
            set_ok = clipboard_set(ours);
            EXPECT_EQ(clipboard_get(), ours);  // we own it: answered at once
            stage = 1;
        } else if (stage == 2) {
            // The answer has to come from the other thread, which serves selection requests while
            // this call waits.
            from_other = clipboard_get();
            stage = 3;
            order_quit();
        }
    };
    std::thread other([&] {
        Display* d = XOpenDisplay(nullptr);
        // Never mapped: it exists to receive the converted selection and later to own the
        // clipboard.
        Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        Atom prop = XInternAtom(d, "TEST_PROP", False);
        wait_until([&] { return stage.load() == 1; });
        // Asks the current owner, the window under test, to store its text as UTF-8 in this
        // client's property. A SelectionNotify event reports the result.
        XConvertSelection(d, clipboard, utf8, prop, me, CurrentTime);
        XFlush(d);
        wait_until([&] {
            XEvent ev;
            while (XPending(d) > 0) {
                XNextEvent(d, &ev);
                // A property of None means the owner refused. That event is passed over and the
                // wait goes on until its deadline.
                if (ev.type == SelectionNotify && ev.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long n, rest;
                    unsigned char* data = nullptr;
                    // Passing True deletes the property once it has been read in full, which the
                    // selection protocol expects of the requestor.
                    XGetWindowProperty(d, me, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n, &rest, &data);
                    if (data) {
                        seen_by_other.assign(reinterpret_cast<char*>(data), n);
                        XFree(data);
                    }
                    return true;
                }
            }
            return false;
        });
        XSetSelectionOwner(d, clipboard, me, CurrentTime);
        // The server must have recorded the new owner before stage 2 lets the window read, or the
        // window could still find itself the owner.
        XSync(d, False);
        stage = 2;
        // Answer requests until the window has read the text.
        wait_until([&] {
            XEvent ev;
            // The predicate does the serving: each poll answers whatever requests have queued up,
            // until the window reports that it has its text.
            while (XPending(d) > 0) {
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest) {
                    answer_selection_request(d, ev.xselectionrequest, utf8, theirs);
                }
            }
            return stage.load() == 3;
        });
        XDestroyWindow(d, me);
        XCloseDisplay(d);
    });
    run(launcher_conf(), handler);
    // from_other and seen_by_other are plain variables, so they are compared only after the loop
    // has ended and the thread is joined.
    other.join();
    EXPECT_TRUE(set_ok);
    EXPECT_EQ(seen_by_other, ours);
    EXPECT_EQ(from_other, theirs);
}

// Closes the window twice. The first request is cancelled and the loop must go on drawing; the
// second is let through and must end it.
TEST(X11WindowTest, CloseHandshakeCanBeCancelledThenEndsTheLoop) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::atomic<int> requests{0};
    handler.on_quit_requested = [&] {
        // Cancels just the first request; the count goes up before the decision, so the second one
        // sees 2.
        if (++requests == 1) cancel_quit();
    };
    int frames_after_cancel = 0;
    std::thread closer([&] {
        wait_until([&] { return handler.frames > 1; });
        Display* d = XOpenDisplay(nullptr);
        Window w = find_window(d, "Trovane Launcher");
        auto send_close = [&] { trovane_test::send_close_request(d, w); };
        send_close();
        // Without this wait both close requests could be queued together, and nothing would show
        // that the window survived the first.
        wait_until([&] { return requests.load() == 1; });
        // Remembered so that progress is measured from the cancellation: at least six more draws
        // are required.
        int at_cancel = handler.frames;
        wait_until([&] { return handler.frames > at_cancel + 5; });  // the window stays
        frames_after_cancel = handler.frames - at_cancel;
        send_close();
        XCloseDisplay(d);
    });
    run(launcher_conf(), handler);  // returns once the second close is not cancelled
    // frames_after_cancel is written by the closer thread, so the join has to come before it is
    // read.
    closer.join();
    EXPECT_EQ(requests.load(), 2);
    EXPECT_GT(frames_after_cancel, 5);
}

// A driver thread watches the frame counter from outside: it must stand still while nothing is
// scheduled, and move again after schedule_update.
TEST(X11WindowTest, BlockingLoopDrawsOnlyWhenAnUpdateIsScheduled) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    WindowConf conf = launcher_conf();
    conf.blocking_event_loop = true;
    int frames_when_idle = -1;
    bool blocking = false;
    bool kept_drawing = true;
    std::thread driver([&] {
        wait_until([&] { return handler.frames >= 1; });
        // Asked while the window is running, because the answer should reflect the configuration
        // passed to run_window.
        blocking = blocking_event_loop();
        // A loop that kept drawing while nothing is scheduled passes two frames well
        // within this deadline; a blocking one waits and the deadline runs out.
        kept_drawing = wait_until([&] { return handler.frames > 2; }, 200ms);
        // Sampled before the update is scheduled, so any later increase can be put down to the
        // wake-up.
        frames_when_idle = handler.frames;
        schedule_update();  // from another thread: wakes the waiting loop
        wait_until([&] { return handler.frames > frames_when_idle; });
        order_quit();
        // The loop may be asleep again by now; this wakes it so that it can act on the quit order.
        schedule_update();
    });
    run(conf, handler);
    driver.join();
    EXPECT_TRUE(blocking);
    EXPECT_FALSE(kept_drawing);
    EXPECT_LE(frames_when_idle, 2);  // the first pass, and at most one for the map's own events
    EXPECT_GT(handler.frames, frames_when_idle);
}

// Plays the source side of the drag-and-drop protocol from a second client: enter, position, drop
// after the status reply, then serving the file list until the target reports that it has
// finished.
TEST(X11WindowTest, FilesDroppedThroughXdndAreRecordedInDropOrder) {
    REQUIRE_DISPLAY();
    auto dir = std::filesystem::temp_directory_path() / ("tarnwick_xdnd_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "folder");
    std::ofstream(dir / "a.txt", std::ios::binary) << "alpha";
    std::ofstream(dir / "b c.txt", std::ios::binary) << "beta";
    // A text/uri-list with one URI per line, each ended by CR LF. The last name is written as
    // b%20c.txt and must come out as "b c.txt".
    const std::string list = "file://" + (dir / "a.txt").string() + "\r\nfile://" + (dir / "folder").string() +
                             "\r\nfile://" + dir.string() + "/b%20c.txt\r\n";
    ScriptedHandler handler;
    // Set from the second half of the exchange, the target's own messages, so the test also checks
    // that the window answers as the protocol requires.
    std::atomic<bool> finished{false};
    std::atomic<bool> accepted{false};
    std::thread source([&] {
        wait_until([&] { return handler.frames > 1; });
        Display* d = XOpenDisplay(nullptr);
        Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        Window target = find_window(d, "Trovane Launcher");
        auto atom = [&](const char* n) { return XInternAtom(d, n, False); };
        Atom uri_list = atom("text/uri-list");
        // Owned before the drag starts, because the target fetches the dropped data by converting
        // this selection.
        XSetSelectionOwner(d, atom("XdndSelection"), me, CurrentTime);
        // Sends one protocol message. The first data item is the source window in each of them,
        // which is how the target knows where to reply.
        auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = target;
            ev.xclient.message_type = atom(type);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(me);
            ev.xclient.data.l[1] = l1;
            ev.xclient.data.l[2] = l2;
            ev.xclient.data.l[3] = l3;
            ev.xclient.data.l[4] = l4;
            XSendEvent(d, target, False, NoEventMask, &ev);
            XFlush(d);
        };
        // The top byte is the protocol version, 5. The lowest bit is clear, which says that the
        // offered types are all in the message itself, here a single one.
        send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
        // The position packs x above y in 16 bits each: (50 << 16) | 40 stands for x = 50, y = 40,
        // in root coordinates.
        send("XdndPosition", 0, (50L << 16) | 40L, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
        bool dropped = false;
        wait_until([&] {
            XEvent ev;
            while (XPending(d) > 0) {
                XNextEvent(d, &ev);
                if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
                    // Bit 0 tells whether the target would take the drop. The drop is sent either
                    // way, and the flag is checked at the end.
                    accepted = (ev.xclient.data.l[1] & 1) != 0;
                    // The target may send more than one status message, but the drop must be sent
                    // once.
                    if (!dropped) {
                        send("XdndDrop", 0, CurrentTime, 0, 0);
                        dropped = true;
                    }
                } else if (ev.type == SelectionRequest) {
                    // After the drop the target asks for the list; other events may arrive in
                    // between, so the loop handles them in any order.
                    answer_selection_request(d, ev.xselectionrequest, uri_list, list);
                } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
                    finished = (ev.xclient.data.l[1] & 1) != 0;
                    return true;
                }
            }
            return false;
        });
        XDestroyWindow(d, me);
        XCloseDisplay(d);
        // Reached after the target has finished or the wait has timed out, so the window's loop
        // ends in both cases.
        order_quit();
    });
    std::size_t count = 0;
    std::optional<std::filesystem::path> first, second;
    std::optional<std::vector<std::uint8_t>> second_bytes;
    // Overwritten on each draw, so what remains after the loop is the state seen by the last one.
    handler.on_draw = [&](ScriptedHandler&) {
        count = dropped_file_count();
        first = dropped_file_path(0);
        second = dropped_file_path(1);
        second_bytes = dropped_file_bytes(1);
    };
    run(launcher_conf(), handler);
    source.join();
    // The files are read during the draws, so the folder is removed only after the window has
    // closed.
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(finished);
    EXPECT_EQ(count, 2u);  // the folder is skipped
    EXPECT_EQ(first, dir / "a.txt");
    EXPECT_EQ(second, dir / "b c.txt");
    EXPECT_EQ(second_bytes, (std::vector<std::uint8_t>{'b', 'e', 't', 'a'}));
}

// Plays the window manager by writing WM_STATE on the window. Reports are expected for changes of
// state, not for repeated values.
TEST(X11WindowTest, IconicWmStateReportsMinimizedAndNormalReportsRestored) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::thread wm([&] {
        wait_until([&] { return handler.frames > 1; });
        Display* d = XOpenDisplay(nullptr);
        Window w = find_window(d, "Trovane Launcher");
        Atom wm_state = XInternAtom(d, "WM_STATE", False);
        // What a window manager writes when it iconifies and restores a window.
        auto set_state = [&](long state) {
            // The state is followed by the icon window, 0 for none. Xlib takes 32-bit items as
            // longs, so the array must be of long.
            long data[2] = {state, 0};
            XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
            XFlush(d);
        };
        set_state(NormalState);  // already normal: nothing to report
        set_state(IconicState);
        // If the next state were written straight away, the window might read the property only
        // after the change and miss the iconic state.
        wait_until([&] { return handler.saw("minimized"); });
        // Already iconic: this must not produce a second "minimized", which the exact list at the
        // end would reveal.
        set_state(IconicState);
        set_state(NormalState);
        wait_until([&] { return handler.saw("restored"); });
        XCloseDisplay(d);
        order_quit();
    });
    run(launcher_conf(), handler);
    wm.join();
    std::vector<std::string> states;
    for (const auto& e : handler.snapshot()) {
        if (e == "minimized" || e == "restored") states.push_back(e);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"minimized", "restored"}));
}

// Holds a key down and leaves the repeating to the X server, then checks how those presses are
// reported.
TEST(X11WindowTest, HeldKeyRepeatsAsPressesMarkedRepeat) {
    REQUIRE_DISPLAY();
    ScriptedHandler handler;
    std::atomic<bool> repeated{false};
    std::thread injector([&] {
        wait_until([&] { return handler.frames > 1; });
        Display* d = XOpenDisplay(nullptr);
        Window w = find_window(d, "Trovane Launcher");
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        // A short repeat delay for the test, put back afterwards.
        unsigned delay = 0, interval = 0;
        // The repeat rate belongs to the server, not to this client, so the old values are kept to
        // be put back.
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
        // Repeats start after 40 ms and then come every 20 ms, which keeps the test short.
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 40, 20);
        XTestFakeKeyEvent(d, 30 + 8, True, CurrentTime);  // A, held
        XSync(d, False);
        repeated = wait_until([&] { return handler.saw("keydown 0041 repeat"); });
        // Released and reset even if no repeat was seen, so that a failure does not leave a held
        // key or a changed rate for the tests that follow.
        XTestFakeKeyEvent(d, 30 + 8, False, CurrentTime);
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
        XSync(d, False);
        // Waits for the release to be recorded, as the checks below expect it to be the last
        // event.
        wait_until([&] { return handler.saw("keyup 0041"); });
        XCloseDisplay(d);
        order_quit();
    });
    run(launcher_conf(), handler);
    injector.join();
    auto events = handler.snapshot();
    std::vector<std::string> keys;
    for (const auto& e : events) {
        // Keeps the A key's presses and releases and its character, with or without the repeat
        // mark, and leaves out unrelated events.
        if (e.find("0041") != std::string::npos || e.rfind("char 97", 0) == 0) keys.push_back(e);
    }
    ASSERT_TRUE(repeated);
    // The shortest valid run is press, character, repeated press, repeated character and release;
    // the indices below depend on it.
    ASSERT_GE(keys.size(), 5u);
    // First press not a repeat, then repeats without releases between, one release at the end.
    EXPECT_EQ(keys[0], "keydown 0041");
    EXPECT_EQ(keys[1], "char 97");
    EXPECT_EQ(keys[2], "keydown 0041 repeat");
    EXPECT_EQ(keys[3], "char 97 repeat");
    EXPECT_EQ(keys.back(), "keyup 0041");
    // A repeat delivered as release and press pairs would give more than one of these.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "keyup 0041"), 1);
}

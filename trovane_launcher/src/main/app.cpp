// The launcher window and its main task.

#include "main/app.hpp"

#include <cstdio>

#include "common/settings.hpp"

#if TROVANE_HAVE_WINDOW
#include <orbispane/input.hpp>
#include <orbispane/orbispane.hpp>
#include <tarnwick/window.hpp>

#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#endif
#if TROVANE_HAVE_VIEW
#include <memory>
#include <quarn_shell_tarnwick/view.hpp>

#include "main/main_task.hpp"
#endif

namespace trovane {

#if TROVANE_HAVE_WINDOW

namespace {

#if TROVANE_HAVE_VIEW

// The document view in the framework's window, with its input subscription.
class WindowView final : public LauncherView {
public:
    WindowView(std::unique_ptr<quarn_dom::DocumentInterface> document, tarnwick::GpuBackend& gpu, std::uint32_t width,
               std::uint32_t height)
        : view_([&] {
              auto [sender, receiver] = quarn_shell_tarnwick::shell_event_channel();
              return std::make_unique<quarn_shell_tarnwick::QuarnView>(std::move(document), std::move(sender),
                                                                        std::move(receiver), gpu, width, height);
          }()),
          subscriber_(orbispane::register_input_subscriber()) {}

    void update() override { view_->update(); }
    void resize(std::uint32_t width, std::uint32_t height) override { view_->resize(width, height); }
    void draw() override {
        orbispane::InternalGl gl = orbispane::get_internal_gl();
        view_->draw_with_ctx_at(*gl.quad_context, 0, 0);
    }
    void replay_input() { orbispane::repeat_all_input(*view_, subscriber_); }

private:
    std::unique_ptr<quarn_shell_tarnwick::QuarnView> view_;
    std::size_t subscriber_;
};

class WindowFrameHost final : public FrameHost {
public:
    std::pair<float, float> screen_size() override { return tarnwick::screen_size(); }
    std::vector<std::string> take_pending_urls() override { return tarnwick::take_pending_urls(); }
    void clear_background(float r, float g, float b, float a) override {
        orbispane::clear_background(orbispane::Color{r, g, b, a});
    }
    std::unique_ptr<LauncherView> make_view(std::unique_ptr<quarn_dom::DocumentInterface> document,
                                            std::uint32_t width, std::uint32_t height) override {
        orbispane::InternalGl gl = orbispane::get_internal_gl();
        return std::make_unique<WindowView>(std::move(document), *gl.quad_context, width, height);
    }
    void replay_input(LauncherView& view) override { static_cast<WindowView&>(view).replay_input(); }
    void flush_batches() override { orbispane::flush_batches(orbispane::get_internal_gl()); }
};

// Polled once per frame by the framework until the launcher asks to quit.
orbispane::Task launcher_main_task(LauncherConfig config) {
    LauncherMainTask task(std::move(config));
    WindowFrameHost host;
    while (!task.poll(host)) co_await orbispane::next_frame();
}

#else

// The window's background, rgb(10,14,22).
constexpr orbispane::Color BACKGROUND{10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1.0f};

// Without the document view this build shows only the background, but the
// launcher itself runs as with the page: the shared state and its worker (the
// start-up link is opened before the first frame), links handed to the running
// window, and the end of the task once the state asks to quit (the game started).
orbispane::Task launcher_main_task(LauncherConfig config) {
    SharedLauncher launcher = start_launcher(std::move(config));
    while (!launcher.quit_requested()) {
        open_pending_urls(launcher, tarnwick::take_pending_urls());
        orbispane::clear_background(BACKGROUND);
        co_await orbispane::next_frame();
    }
}

#endif

}  // namespace

orbispane::FrameworkConf make_framework_conf() {
    auto conf = orbispane::default_conf();
    conf.window = tarnwick::WindowConf::defaults();
    conf.window.window_title = WINDOW_TITLE;
    conf.window.window_width = WINDOW_WIDTH;
    conf.window.window_height = WINDOW_HEIGHT;
    conf.window.high_dpi = true;
    conf.window.window_resizable = false;
    return conf;
}

void run_launcher_window(LauncherConfig config) {
    orbispane::start(make_framework_conf(), launcher_main_task(std::move(config)));
}

#else

void run_launcher_window(LauncherConfig config) {
    (void)config;
    std::fputs("trovane-launcher: this build has no window layer\n", stderr);
}

#endif

}  // namespace trovane

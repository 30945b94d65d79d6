/*
 * Holds the single framework context and drives it through each frame. start_routine records the
 * calling thread, builds the context and returns the window event handler; its draw resets the
 * batcher, polls the main task, then flushes geometry and clears the frame's input. Input events
 * are written into the context as they arrive, and user code meets them when the next draw polls
 * its task. The public helpers reach the same context through get_context, which ends in a fatal
 * error on another thread or before a context exists.
 */
#include <orbispane/orbispane.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>

#include <orbispane/scene.hpp>
#include <orbispane/telemetry.hpp>

#include "context.hpp"
#include "fatal.hpp"
#include "input_ops.hpp"

namespace orbispane {

namespace detail {

namespace {

std::optional<std::thread::id> THREAD_ID;

// Never destroyed at process exit: the context holds GL objects whose release must not run
// after the window layer has deleted the GL context. Replacing it releases the old one.
Context* CONTEXT = nullptr;
// Raised once per create_context, so a saved value that differs from it belongs to a context that
// has been replaced.
std::uint64_t CONTEXT_GENERATION = 0;

// Joins two draws, one in the upper 32 bits and one in the lower; the shift needs a size_t wider
// than 32 bits.
std::size_t random_seed() {
    static std::random_device device;
    return (static_cast<std::size_t>(device()) << 32) ^ device();
}

template <class T>
Set<T> seeded_set() {
    return Set<T>(16, SeededHash<T>{random_seed()});
}

}  // namespace

void init_thread_id() {
    THREAD_ID = std::this_thread::get_id();
}

// The empty case is tested first because the comparison below dereferences the optional.
void thread_guard() {
    if (!THREAD_ID) fatal("assertion failed: the UI thread is recorded (init_thread_id)");
    if (*THREAD_ID != std::this_thread::get_id()) {
        fatal("assertion failed: called on the framework's UI thread");
    }
}

Context& get_context() {
    thread_guard();
    if (CONTEXT == nullptr) fatal("assertion failed: the framework context exists");
    return *CONTEXT;
}

// Skips the thread check and the fatal error of get_context. It returns null before the first
// create_context and also while an old context is being deleted.
Context* context_if_alive() noexcept {
    return CONTEXT;
}

std::uint64_t context_generation() noexcept {
    return CONTEXT_GENERATION;
}

void log_message(std::string_view text) {
    if (CONTEXT != nullptr && CONTEXT->host) {
        CONTEXT->host->log_message(text);
    } else {
        // A string_view need not end in a null byte, so the length is passed as the precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
}

// Builds the new context completely in a local pointer before touching CONTEXT, so an exception
// during construction leaves the old context in place. Until the swap get_context does not see the
// new one, which is why the parts receive the backend and the sizes as arguments.
void create_context(std::unique_ptr<tarnwick::GpuBackend> backend, std::unique_ptr<WindowHost> host,
                    const FrameworkConf& conf) {
    auto ctx = std::make_unique<Context>();
    ctx->host = std::move(host);
    ctx->quad_context = std::move(backend);
    // Taken from the context because the backend parameter is empty after the move.
    tarnwick::GpuBackend& gpu = *ctx->quad_context;
    const auto [w, h] = ctx->host->screen_size();
    ctx->keys_down = seeded_set<KeyCode>();
    ctx->keys_pressed = seeded_set<KeyCode>();
    ctx->keys_released = seeded_set<KeyCode>();
    ctx->mouse_down = seeded_set<MouseButton>();
    ctx->mouse_pressed = seeded_set<MouseButton>();
    ctx->mouse_released = seeded_set<MouseButton>();
    ctx->touches = decltype(ctx->touches)(16, SeededHash<std::uint64_t>{random_seed()});
    ctx->gl = std::make_unique<GlBatcher>(gpu, conf.draw_call_vertex_capacity,
                                          conf.draw_call_index_capacity);
    ctx->ui = std::make_shared<Ui>(gpu, w, h);
    ctx->default_font = load_default_font(gpu);
    ctx->fonts_storage.atlas = std::make_shared<SharedAtlas>(gpu, tarnwick::FilterMode::Linear);
    ctx->start_time = ctx->host->now_seconds();
    ctx->last_frame_time = ctx->host->now_seconds();
    ctx->update_on = conf.update_on.value_or(UpdateTrigger{});
    ctx->drawable_size = Vec2{w, h};

    Context* old = CONTEXT;
    // Cleared before the delete so that code run by the old context's destructors finds no context
    // rather than one half destroyed. On the first call old is null and the delete does nothing.
    CONTEXT = nullptr;
    delete old;
    ++CONTEXT_GENERATION;
    CONTEXT = ctx.release();
}

namespace {

// The window layer's event handler: owns the main task and turns every draw into a frame.
class FrameStage final : public tarnwick::WindowEvents {
public:
    explicit FrameStage(Task task) : main_task_(std::move(task)) {}

    void update() override {
        Context& ctx = get_context();
        begin_zone("Event::update");
        // Only a change of the grab state goes to the window layer.
        if (ctx.cursor_grabbed != ctx.cursor_grab_sent) {
            ctx.host->set_cursor_grab(ctx.cursor_grabbed);
            ctx.cursor_grab_sent = ctx.cursor_grabbed;
        }
        end_zone();
        // Lets other threads run when the window layer calls update in a tight loop.
        std::this_thread::yield();
    }

    // The order matters: begin_frame empties the batcher before user code fills it, and end_frame
    // draws what user code queued.
    void draw() override {
        Context& ctx = get_context();
        begin_zone("Event::draw");
        begin_zone("Event::draw begin_frame");
        begin_frame();
        end_zone();
        run_main_future();
        begin_zone("Event::draw end_frame");
        end_frame();
        end_zone();
        // Measured from the end of the previous draw, so it includes any wait between draws. With
        // the last mark at 2.000 s and the clock at 2.016 s it is 0.016, which the next frame's
        // user code reads.
        ctx.frame_time = ctx.host->now_seconds() - ctx.last_frame_time;
        ctx.last_frame_time = ctx.host->now_seconds();
        end_zone();
        new_telemetry_frame();
    }

    void resize_event(float width, float height) override {
        Context& ctx = get_context();
        begin_zone("Event::resize_event");
        ctx.drawable_size = Vec2{width, height};
        if (ctx.host->blocking_event_loop()) ctx.host->schedule_update();
        end_zone();
    }

    // The handlers below need the detail:: prefix: an unqualified name would find the member
    // itself instead of the free function.
    void mouse_motion_event(float x, float y) override { detail::mouse_motion_event(get_context(), x, y); }
    void mouse_wheel_event(float dx, float dy) override { detail::mouse_wheel_event(get_context(), dx, dy); }
    void mouse_button_down_event(MouseButton b, float x, float y) override {
        detail::mouse_button_down_event(get_context(), b, x, y);
    }
    void mouse_button_up_event(MouseButton b, float x, float y) override {
        detail::mouse_button_up_event(get_context(), b, x, y);
    }
    void char_event(std::uint32_t c, KeyMods mods, bool repeat) override {
        detail::char_event(get_context(), c, mods, repeat);
    }
    void ime_event(const tarnwick::ImeEvent& event) override { detail::ime_event(get_context(), event); }
    void key_down_event(KeyCode key, KeyMods mods, bool repeat) override {
        detail::key_down_event(get_context(), key, mods, repeat);
    }
    void key_up_event(KeyCode key, KeyMods mods) override { detail::key_up_event(get_context(), key, mods); }
    void touch_event(tarnwick::TouchPhase phase, std::uint64_t id, float x, float y) override {
        detail::touch_event(get_context(), phase, id, x, y);
    }
    void raw_mouse_motion(float dx, float dy) override { detail::raw_mouse_motion(get_context(), dx, dy); }
    void window_minimized_event() override { detail::window_minimized_event(get_context()); }
    void window_restored_event() override { detail::window_restored_event(get_context()); }

    // With prevent_quit set, the quit is cancelled and left as a flag that user code can read
    // until end_frame clears it. Otherwise nothing is done here and the window layer goes on with
    // the quit.
    void quit_requested_event() override {
        Context& ctx = get_context();
        if (ctx.prevent_quit) {
            ctx.host->cancel_quit();
            ctx.quit_requested = true;
        }
    }

    void files_dropped_event() override {
        Context& ctx = get_context();
        // Only the files of this drop: the window layer keeps every file ever dropped.
        const std::size_t count = ctx.host->dropped_file_count();
        // With 2 files already taken and a count of 5, indices 2, 3 and 4 are appended. Appending
        // keeps the files of two drops that arrive before the same end_frame.
        for (std::size_t i = ctx.dropped_files_taken; i < count; ++i) {
            ctx.dropped_files.push_back(
                DroppedFile{ctx.host->dropped_file_path(i), ctx.host->dropped_file_bytes(i)});
        }
        ctx.dropped_files_taken = std::max(ctx.dropped_files_taken, count);
    }

private:
    // Polls the main task once per draw. While it is unfinished the other coroutines are polled
    // after it; once it finishes they are skipped and the host is told to quit.
    void run_main_future() {
        // Closes the zone on every way out, including an exception thrown by user code.
        struct ZoneEnd {
            ~ZoneEnd() { end_zone(); }
        };
        begin_zone("Event::draw user code");
        ZoneEnd zone_end;
        if (!main_task_.poll()) {
            get_context().coroutines.poll_all();
        } else {
            // The member gets a placeholder first, so it holds a valid task while the finished one
            // is destroyed. Assigning an empty Task destroys the old one before the quit is
            // ordered, not at the end of the scope.
            Task old = std::exchange(main_task_, Task::placeholder());
            old = Task();
            get_context().host->order_quit();
        }
    }

    Task main_task_;
};

}  // namespace

void begin_frame() {
    Context& ctx = get_context();
    begin_gpu_query("GPU");
    ctx.ui->new_frame();
    ctx.gl->reset();
}

// World geometry is drawn first with the camera's projection. Only then does the UI fill the
// emptied batcher, to be drawn with the screen projection, so the camera does not move it.
// Per-frame state is cleared last, after user code has seen it.
void end_frame() {
    Context& ctx = get_context();
    update_scene();
    draw_batches_with_projection();
    ctx.ui->render(*ctx.quad_context, *ctx.gl);
    ctx.gl->draw(*ctx.quad_context, default_screen_projection());
    ctx.quad_context->commit_frame();
    end_gpu_query();
    reset_frame_input(ctx);
    ctx.quit_requested = false;
    // Runs after the frame is committed because queued calls hold resolved texture ids and may
    // still use a texture removed during this frame.
    ctx.textures.delete_removed(*ctx.quad_context);
    // A finished touch stays visible for one frame and is then erased. A finger held still reads
    // Started in one frame and Stationary in the next.
    for (auto it = ctx.touches.begin(); it != ctx.touches.end();) {
        if (it->second.phase == TouchPhase::Ended || it->second.phase == TouchPhase::Cancelled) {
            it = ctx.touches.erase(it);
        } else {
            if (it->second.phase == TouchPhase::Started || it->second.phase == TouchPhase::Moved) {
                it->second.phase = TouchPhase::Stationary;
            }
            ++it;
        }
    }
    ctx.dropped_files.clear();
}

}  // namespace detail

FrameworkConf default_conf() {
    FrameworkConf conf;
    conf.window = tarnwick::WindowConf::defaults();
    conf.update_on.reset();
    // Indices are 16 bits wide, so a vertex capacity above 65536 would leave vertices that no
    // index can reach.
    conf.draw_call_vertex_capacity = 10000;
    conf.draw_call_index_capacity = 5000;
    return conf;
}

std::unique_ptr<tarnwick::WindowEvents> start_routine(std::unique_ptr<tarnwick::GpuBackend> backend,
                                                      std::unique_ptr<WindowHost> host,
                                                      const FrameworkConf& conf, Task main_task) {
    detail::init_thread_id();
    detail::create_context(std::move(backend), std::move(host), conf);
    return std::make_unique<detail::FrameStage>(std::move(main_task));
}

void clear_background(Color color) {
    auto& ctx = detail::get_context();
    auto pass_rect = [](std::optional<IRect> r) -> std::optional<tarnwick::PassRect> {
        if (!r) return std::nullopt;
        return tarnwick::PassRect{r->x, r->y, r->w, r->h};
    };
    ctx.quad_context->begin_pass(
        ctx.gl->render_target(), pass_rect(ctx.gl->viewport()), pass_rect(ctx.gl->clip()),
        tarnwick::PassAction::clear_values(std::array<float, 4>{color.r, color.g, color.b, color.a},
                                           1.0f, std::nullopt));
    ctx.quad_context->end_render_pass();
    // The clear reaches the backend at once while geometry waits for draw, so shapes queued
    // earlier would otherwise land on top of the new background.
    ctx.gl->drop_pending();
}

InternalGl get_internal_gl() {
    auto& ctx = detail::get_context();
    return InternalGl{ctx.quad_context.get(), ctx.gl.get()};
}

void flush_batches(const InternalGl&) {
    draw_batches_with_projection();
}

// One projection serves everything queued, so geometry meant for the old camera must be flushed
// before camera_matrix changes.
void draw_batches_with_projection() {
    auto& ctx = detail::get_context();
    const Mat4 projection = ctx.camera_matrix ? *ctx.camera_matrix : default_screen_projection();
    ctx.gl->draw(*ctx.quad_context, projection);
}

// Converts drawable pixels to logical units: 1600 pixels at a scale of 2 give 800.
float screen_width() {
    auto& ctx = detail::get_context();
    return ctx.drawable_size.x / ctx.host->dpi_scale();
}

float screen_height() {
    auto& ctx = detail::get_context();
    return ctx.drawable_size.y / ctx.host->dpi_scale();
}

Mat4 default_screen_projection() {
    return Mat4::screen_projection(screen_width(), screen_height());
}

double get_time() {
    auto& ctx = detail::get_context();
    return ctx.host->now_seconds() - ctx.start_time;
}

// Inside a fixed update the step is a constant 1/60 s, whatever the measured frame time.
float get_frame_time() {
    auto& ctx = detail::get_context();
    if (scene().in_fixed_update) return 1.0f / 60.0f;
    return static_cast<float>(ctx.frame_time);
}

// The referenced list is emptied by end_frame; copy it to keep the entries longer.
const std::vector<DroppedFile>& dropped_files() {
    return detail::get_context().dropped_files;
}

}  // namespace orbispane

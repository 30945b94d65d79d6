#pragma once
// The view of one document in the window: window input in as UI events (positions in
// CSS pixels), per-frame polling, the redraw request and the caret blink, and drawing
// through the window renderer (resolve, then paint).

#include <quarn_shell_tarnwick/shell_hooks.hpp>

#include <quarn_dom/document.hpp>
#include <skelform_sivotarn/window_renderer.hpp>
#include <tarnwick/gpu.hpp>
#include <tarnwick/keycode.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn_shell_tarnwick {

// ---- the shell event channel ------------------------------------------------------------

// The object a shell event of kind 2 and up carries; the view releases it unread.
class ShellEventObject {
public:
    virtual ~ShellEventObject() = default;
};

struct ShellEvent {
    enum class Kind : std::uint8_t { Poll = 0, RequestRedraw = 1, Object = 2 };
    Kind kind = Kind::Poll;
    std::shared_ptr<ShellEventObject> object;  // Object only
};

namespace detail {
struct ShellQueue {
    std::mutex mutex;
    std::deque<ShellEvent> events;
};
}  // namespace detail

// Sending end; copies send into the same queue from any thread.
class ShellEventSender {
public:
    explicit ShellEventSender(std::shared_ptr<detail::ShellQueue> q) : queue_(std::move(q)) {}
    void send(ShellEvent event);

private:
    std::shared_ptr<detail::ShellQueue> queue_;
};

class ShellEventReceiver {
public:
    explicit ShellEventReceiver(std::shared_ptr<detail::ShellQueue> q) : queue_(std::move(q)) {}
    // The oldest message, or none when the queue is empty; never waits.
    std::optional<ShellEvent> try_receive();

private:
    std::shared_ptr<detail::ShellQueue> queue_;
};

// A new unbounded channel.
std::pair<ShellEventSender, ShellEventReceiver> shell_event_channel();

// ---- the document's host interface ------------------------------------------------------

// The document's ShellHooks on top of the view's host operations.
class DocumentShellHooks final : public quarn_dom::ShellHooks {
public:
    explicit DocumentShellHooks(std::shared_ptr<SharedViewFlags> flags) : hooks_(std::move(flags)) {}

    void request_redraw() override { hooks_.request_redraw(); }
    void set_cursor(quarn_dom::DocumentCursor cursor) override {
        hooks_.set_cursor(static_cast<std::uint8_t>(cursor));
    }
    void set_window_title(std::string title) override { hooks_.set_window_title(std::move(title)); }
    void set_ime_enabled(bool enabled) override { hooks_.set_ime_enabled(enabled); }
    void set_ime_cursor_area(float x, float y, float width, float height) override {
        hooks_.set_ime_cursor_area(x, y, width, height);
    }
    std::optional<std::string> get_clipboard_text() override { return hooks_.get_clipboard_text(); }
    bool set_clipboard_text(std::string text) override { return hooks_.set_clipboard_text(std::move(text)); }
    std::vector<std::string> open_file_dialog(bool multiple,
                                              std::optional<quarn_dom::FileDialogFilter> filter) override;
    std::optional<quarn_dom::FileDialogResult> take_file_dialog_result() override { return std::nullopt; }

private:
    ViewShellHooks hooks_;
};

// ---- the view ---------------------------------------------------------------------------

// Where the view reads time and the window's DPI scale; tests replace them.
struct ViewPlatform {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<float()> dpi_scale;  // empty: the window's
};

class QuarnView {
public:
    // Builds the renderer on `gpu`, applies the viewport (the window's DPI scale, zoom 1,
    // light colours) and installs the view's host hooks on the document.
    QuarnView(std::unique_ptr<quarn_dom::DocumentInterface> document, ShellEventSender sender,
              ShellEventReceiver receiver, tarnwick::GpuBackend& gpu, std::uint32_t width, std::uint32_t height,
              ViewPlatform platform = {});
    QuarnView(const QuarnView&) = delete;
    QuarnView& operator=(const QuarnView&) = delete;

    // Window input; positions in device pixels.
    void mouse_motion(float x, float y);
    void mouse_wheel(float x, float y);
    void mouse_button_down(tarnwick::MouseButton button, float x, float y);
    void mouse_button_up(tarnwick::MouseButton button, float x, float y);
    void char_event(char32_t character, const tarnwick::KeyMods& mods);
    void text_event(std::string_view text, const tarnwick::KeyMods& mods);
    void key_down(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, bool repeat);
    void key_up(tarnwick::KeyCode key, const tarnwick::KeyMods& mods);

    // Per-frame work: shell messages, the coalesced pointer move, the document's poll,
    // its redraw request and the caret blink.
    void update();
    // Resolves the document and paints it at (x, y) through the window renderer.
    void draw_with_ctx_at(tarnwick::GpuBackend& gpu, std::uint32_t x, std::uint32_t y);
    void resize(std::uint32_t width, std::uint32_t height);

    bool needs_redraw() const { return needs_redraw_; }
    std::uint8_t held_buttons() const { return held_buttons_; }
    quarn_dom::DocumentInterface& document() { return *document_; }

private:
    void flush_pending_pointer_move();
    void mark_input();
    void blink_caret();
    float dpi_scale() const;
    void store_position(float x, float y);
    quarn_dom::PointerEventData pointer_data(std::uint8_t button) const;
    void send_key(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, bool down, bool repeat);

    // Declared in reverse order of release: the document goes first, the flags last.
    std::shared_ptr<SharedViewFlags> flags_;
    ShellEventReceiver receiver_;
    ShellEventSender sender_;
    std::unique_ptr<skelform_sivotarn::SivoWindowRenderer> renderer_;
    std::unique_ptr<quarn_dom::DocumentInterface> document_;

    ViewPlatform platform_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_input_;
    tarnwick::KeyMods mods_{};
    float pending_x_ = 0, pending_y_ = 0;
    bool pending_move_ = false;
    bool needs_redraw_ = true;
    std::uint8_t held_buttons_ = 0;
};

}  // namespace quarn_shell_tarnwick

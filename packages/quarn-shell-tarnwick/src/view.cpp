// The document view.

#include <quarn_shell_tarnwick/view.hpp>

#include <quarn_shell_tarnwick/draw_log.hpp>
#include <quarn_shell_tarnwick/input.hpp>
#include <quarn_shell_tarnwick/key_map.hpp>

#include <quarn_dom/resolve.hpp>
#include <quarn_paint/dom_painter.hpp>
#include <profiler/profiler.h>
#include <tarnwick/window.hpp>

#include <cstdio>

namespace quarn_shell_tarnwick {

using quarn_dom::UiEvent;
using Clock = std::chrono::steady_clock;

// ---- channel ------------------------------------------------------------------------------

void ShellEventSender::send(ShellEvent event) {
    std::lock_guard lock(queue_->mutex);
    // Messages keep the order in which their senders took the lock.
    queue_->events.push_back(std::move(event));
}

std::optional<ShellEvent> ShellEventReceiver::try_receive() {
    // The lock ends with this call, so handling a message may send another one without a deadlock.
    std::lock_guard lock(queue_->mutex);
    if (queue_->events.empty()) return std::nullopt;
    ShellEvent e = std::move(queue_->events.front());
    queue_->events.pop_front();
    return e;
}

std::pair<ShellEventSender, ShellEventReceiver> shell_event_channel() {
    // Both ends share ownership, so the queue lives until the last sender or receiver is gone.
    auto q = std::make_shared<detail::ShellQueue>();
    return {ShellEventSender(q), ShellEventReceiver(q)};
}

// ---- hooks --------------------------------------------------------------------------------

std::vector<std::string> DocumentShellHooks::open_file_dialog(bool multiple,
                                                              std::optional<quarn_dom::FileDialogFilter> filter) {
    std::optional<FileDialogFilter> f;
    // The dialog has a filter type of its own, so the fields are moved across; an absent filter
    // stays absent.
    if (filter) f = FileDialogFilter{std::move(filter->name), std::move(filter->extensions)};
    return hooks_.open_file_dialog(multiple, std::move(f));
}

// ---- view ---------------------------------------------------------------------------------

namespace {

// Scope names for the profiler. They are plain text, so renaming a method means changing its
// string too.
constexpr const char* TEXT_EVENT = "quarn_shell_tarnwick::QuarnView::text_event";
constexpr const char* MOUSE_WHEEL = "quarn_shell_tarnwick::QuarnView::mouse_wheel";
constexpr const char* MOUSE_MOTION = "quarn_shell_tarnwick::QuarnView::mouse_motion";
constexpr const char* MOUSE_UP = "quarn_shell_tarnwick::QuarnView::mouse_button_up";
constexpr const char* MOUSE_DOWN = "quarn_shell_tarnwick::QuarnView::mouse_button_down";
constexpr const char* FLUSH_MOVE = "quarn_shell_tarnwick::QuarnView::flush_pending_pointer_move";
constexpr const char* KEY_UP = "quarn_shell_tarnwick::QuarnView::key_up";
constexpr const char* KEY_DOWN = "quarn_shell_tarnwick::QuarnView::key_down";
constexpr const char* UPDATE = "quarn_shell_tarnwick::QuarnView::update";
constexpr const char* DRAW = "quarn_shell_tarnwick::QuarnView::draw_with_ctx_at";

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

QuarnView::QuarnView(std::unique_ptr<quarn_dom::DocumentInterface> document, ShellEventSender sender,
                     ShellEventReceiver receiver, tarnwick::GpuBackend& gpu, std::uint32_t width,
                     std::uint32_t height, ViewPlatform platform)
    : flags_(std::make_shared<SharedViewFlags>()),
      receiver_(std::move(receiver)),
      sender_(std::move(sender)),
      renderer_(std::make_unique<skelform_sivotarn::SivoWindowRenderer>(gpu)),
      document_(std::move(document)),
      platform_(std::move(platform)) {
    {
        // platform_ is already initialised here, which dpi_scale() depends on. The hooks share
        // flags_ with the view, and update() reads the redraw request from that object.
        quarn_dom::DocumentGuard doc = document_->inner_mut();
        doc->apply_viewport(quarn_dom::ViewportInfo{width, height, dpi_scale(), 1.0f, 0});
        doc->install_shell_hooks(std::make_shared<DocumentShellHooks>(flags_));
    }
    // start_ is the zero point of the time passed to resolve; last_input_ starts the caret in its
    // visible phase.
    start_ = platform_.now();
    last_input_ = platform_.now();
}

// Asked anew on each call, so pointer positions follow a scale change at once; the document's
// viewport gets the new value in resize().
float QuarnView::dpi_scale() const { return platform_.dpi_scale ? platform_.dpi_scale() : tarnwick::dpi_scale(); }

// Wheel and button events read this position too, whether or not a move is pending.
void QuarnView::store_position(float x, float y) {
    std::tie(pending_x_, pending_y_) = css_position(x, y, dpi_scale());
}

// Page, screen and client positions are all the same view position. held_buttons_ is copied as it
// stands, so callers update it before they build the event.
quarn_dom::PointerEventData QuarnView::pointer_data(std::uint8_t button) const {
    quarn_dom::PointerEventData d;
    d.pointer.kind = quarn_dom::PointerKind::Kind::Mouse;
    d.page_x = d.screen_x = d.client_x = pending_x_;
    d.page_y = d.screen_y = d.client_y = pending_y_;
    d.mods = ui_modifiers(mods_);
    d.is_primary = true;
    d.button = button;
    d.buttons = held_buttons_;
    return d;
}

// Restarts the blink period and shows the caret at once, asking for a redraw only if it was
// hidden. The document guard taken here ends on return, before callers pass their event on.
void QuarnView::mark_input() {
    last_input_ = platform_.now();
    quarn_dom::DocumentGuard doc = document_->inner_mut();
    if (!doc->caret_visible) {
        doc->caret_visible = true;
        needs_redraw_ = true;
    }
}

// Only records the position. Moves to 10, 20 and 30 between two flushes reach the document as a
// single PointerMove at 30.
void QuarnView::mouse_motion(float x, float y) {
    PROFILER_SCOPE(MOUSE_MOTION, "");
    store_position(x, y);
    pending_move_ = true;
}

void QuarnView::flush_pending_pointer_move() {
    if (!pending_move_) return;
    PROFILER_SCOPE(FLUSH_MOVE, "flush_pending_pointer_move");
    // Cleared before the event is handled, so a nested call would find nothing left to send.
    pending_move_ = false;
    // Moving with a button held counts as input and keeps the caret shown; plain hovering leaves
    // the blink alone.
    if (held_buttons_ != 0) mark_input();
    UiEvent e;
    e.kind = UiEvent::Kind::PointerMove;
    e.pointer = pointer_data(0);
    {
        PROFILER_SCOPE(FLUSH_MOVE, "doc.handle_ui_event(PointerMove)");
        document_->handle_ui_event(e);
    }
    needs_redraw_ = true;
}

void QuarnView::mouse_wheel(float x, float y) {
    PROFILER_SCOPE(MOUSE_WHEEL, "");
    // The document sees the pointer's latest position before it gets the scroll.
    flush_pending_pointer_move();
    UiEvent e;
    e.kind = UiEvent::Kind::Wheel;
    // x and y are the scroll distance, not a position, and are not divided by the DPI scale.
    e.wheel.delta = quarn_dom::WheelDelta{quarn_dom::WheelDelta::Unit::Pixels, double(x), double(y)};
    e.wheel.page_x = e.wheel.screen_x = e.wheel.client_x = pending_x_;
    e.wheel.page_y = e.wheel.screen_y = e.wheel.client_y = pending_y_;
    e.wheel.mods = ui_modifiers(mods_);
    e.wheel.buttons = held_buttons_;
    document_->handle_ui_event(e);
    needs_redraw_ = true;
}

void QuarnView::mouse_button_down(tarnwick::MouseButton button, float x, float y) {
    PROFILER_SCOPE(MOUSE_DOWN, "");
    mark_input();
    store_position(x, y);
    // A pending move goes out first, at the position of the press and with the buttons held before
    // it. Only then is the new bit added, so pressing right while left is held sends 0x01 | 0x02 =
    // 0x03.
    flush_pending_pointer_move();
    held_buttons_ |= button_bit(button);
    UiEvent e;
    e.kind = UiEvent::Kind::PointerDown;
    e.pointer = pointer_data(static_cast<std::uint8_t>(button_number(button)));
    {
        PROFILER_SCOPE(MOUSE_DOWN, "doc.handle_ui_event(PointerDown)");
        document_->handle_ui_event(e);
    }
    needs_redraw_ = true;
}

void QuarnView::mouse_button_up(tarnwick::MouseButton button, float x, float y) {
    PROFILER_SCOPE(MOUSE_UP, "");
    store_position(x, y);
    flush_pending_pointer_move();
    // The move above still carried the button as held; the PointerUp reports what remains, so
    // releasing left out of 0x03 leaves 0x02.
    held_buttons_ &= static_cast<std::uint8_t>(~button_bit(button));
    UiEvent e;
    e.kind = UiEvent::Kind::PointerUp;
    e.pointer = pointer_data(static_cast<std::uint8_t>(button_number(button)));
    {
        PROFILER_SCOPE(MOUSE_UP, "doc.handle_ui_event(PointerUp)");
        document_->handle_ui_event(e);
    }
    needs_redraw_ = true;
}

void QuarnView::char_event(char32_t character, const tarnwick::KeyMods& mods) {
    // A value that is no character becomes an empty string, which text_event then refuses.
    text_event(encode_utf8(character), mods);
}

void QuarnView::text_event(std::string_view text, const tarnwick::KeyMods& mods) {
    PROFILER_SCOPE(TEXT_EVENT, "");
    // Stored even when the text is refused, because later pointer and wheel events report these
    // modifiers.
    mods_ = mods;
    if (!accept_text(text, mods)) return;
    mark_input();
    UiEvent e;
    e.kind = UiEvent::Kind::Ime;
    // Typed text reaches the document as a finished IME commit, separate from the key events of
    // the same key press.
    e.ime.kind = quarn_dom::ImeEventData::Kind::Commit;
    e.ime.text = std::string(text);
    {
        PROFILER_SCOPE(TEXT_EVENT, "doc.handle_ui_event(Ime)");
        document_->handle_ui_event(e);
    }
    needs_redraw_ = true;
}

void QuarnView::send_key(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, bool down, bool repeat) {
    const KeyRecord r = map_key_event(key, mods, down ? KeyState::Down : KeyState::Up, repeat);
    UiEvent e;
    e.kind = down ? UiEvent::Kind::KeyDown : UiEvent::Kind::KeyUp;
    // The key map's characters are single ASCII letters, digits and signs; every longer
    // value is a key name.
    e.key.key_is_named = r.key.size() > 1;
    e.key.key = r.key;
    e.key.mods = r.modifiers;
    // A code missing from the table, such as "Unidentified", is sent as 0.
    e.key.code = code_number(r.code);
    e.key.location = static_cast<std::uint8_t>(r.location);
    e.key.state = down ? 0 : 1;
    e.key.is_auto_repeating = r.repeat;
    e.key.is_composing = r.composing;
    document_->handle_ui_event(e);
}

void QuarnView::key_down(tarnwick::KeyCode key, const tarnwick::KeyMods& mods, bool repeat) {
    PROFILER_SCOPE(KEY_DOWN, "");
    // Shows the caret before the key is handled, so it stays solid while keys repeat.
    mark_input();
    mods_ = mods;
    {
        PROFILER_SCOPE(KEY_DOWN, "doc.handle_ui_event(KeyDown)");
        send_key(key, mods, true, repeat);
    }
    needs_redraw_ = true;
}

void QuarnView::key_up(tarnwick::KeyCode key, const tarnwick::KeyMods& mods) {
    PROFILER_SCOPE(KEY_UP, "");
    // A release neither restarts the blink nor marks a redraw itself; update() picks up a redraw
    // the document asks for.
    mods_ = mods;
    send_key(key, mods, false, false);
}

void QuarnView::blink_caret() {
    bool text_focus = false;
    {
        // This guard ends with its block, before inner_mut() takes the document again below.
        quarn_dom::DocumentGuard doc = document_->inner();
        text_focus = doc->focus_is_text_input();
    }
    if (!text_focus) return;
    const bool visible = caret_visible(platform_.now() - last_input_);
    quarn_dom::DocumentGuard doc = document_->inner_mut();
    // Only a change of phase asks for a redraw, so an idle text field is drawn once per blink
    // period and not on each frame.
    if (doc->caret_visible != visible) {
        doc->caret_visible = visible;
        needs_redraw_ = true;
    }
}

void QuarnView::update() {
    PROFILER_SCOPE(UPDATE, "");
    // Drains the queue completely, including messages sent while an earlier one is being handled.
    while (std::optional<ShellEvent> msg = receiver_.try_receive()) {
        switch (msg->kind) {
            case ShellEvent::Kind::Poll: {
                PROFILER_SCOPE(UPDATE, "doc.poll (shell event)");
                document_->poll(nullptr);
                // Redraws whatever poll returns, unlike the per-frame poll below.
                needs_redraw_ = true;
                break;
            }
            case ShellEvent::Kind::RequestRedraw: needs_redraw_ = true; break;
            default: break;  // the carried object is released with the message
        }
    }
    // Comes before the frame's poll, so the poll already sees the effects of the move.
    flush_pending_pointer_move();
    {
        PROFILER_SCOPE(UPDATE, "doc.poll (frame)");
        if (document_->poll(nullptr)) needs_redraw_ = true;
    }
    // Read and cleared in one step, so a request set from elsewhere in between is not lost. Coming
    // after the poll, it also catches requests raised during it.
    if (flags_->redraw_requested.exchange(false)) needs_redraw_ = true;
    blink_caret();
}

void QuarnView::draw_with_ctx_at(tarnwick::GpuBackend& gpu, std::uint32_t x, std::uint32_t y) {
    PROFILER_SCOPE(DRAW, "");
    const Clock::time_point total_start = Clock::now();
    const bool log = draw_log_enabled();
    // Document time comes from the replaceable platform clock, while the logged timings use the
    // real one.
    const auto since_start = platform_.now() - start_;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_start);
    // Whole seconds and the remainder are converted apart: 2.5 s becomes 2 + 500000000 / 1e9.
    const double seconds = double(whole.count()) +
                           double(std::chrono::duration_cast<std::chrono::nanoseconds>(since_start - whole).count()) / 1e9;
    double resolve_ms = 0, render_ms = 0;
    std::uint32_t width = 0, height = 0;
    double scale = 1.0;
    {
        // Held through resolve and paint, so what is painted is the tree and viewport that were
        // just resolved.
        quarn_dom::DocumentGuard doc = document_->inner_mut();
        const Clock::time_point resolve_start = Clock::now();
        {
            PROFILER_SCOPE(DRAW, "quarn: resolve (style + layout)");
            quarn_dom::resolve(*doc, seconds);
        }
        resolve_ms = ms_between(resolve_start, Clock::now());
        width = doc->viewport.width;
        height = doc->viewport.height;
        // DPI scale times zoom: 1.5 at zoom 2 paints at 3.
        scale = double(doc->viewport.scale * doc->viewport.zoom);
        const Clock::time_point render_start = Clock::now();
        {
            PROFILER_SCOPE(DRAW, "quarn: renderer.render_with_ctx");
            render_with_ctx(*renderer_, gpu, [&](skelform_sivotarn::ScenePainter& painter) {
                PROFILER_SCOPE(DRAW, "quarn: paint_scene");
                quarn_paint::DomPainter dom_painter(*doc, scale, width, height, double(x), double(y));
                dom_painter.paint_scene(painter);
            });
        }
        render_ms = ms_between(render_start, Clock::now());
    }
    // Clears the view's own flag only; flags_->redraw_requested keeps a request raised during
    // drawing for the next update().
    needs_redraw_ = false;
    if (log) {
        const std::string line =
            draw_log_line(resolve_ms, render_ms, ms_between(total_start, Clock::now()), width, height, scale);
        std::fputs(line.c_str(), stderr);
    }
}

void QuarnView::resize(std::uint32_t width, std::uint32_t height) {
    {
        quarn_dom::DocumentGuard doc = document_->inner_mut();
        // Each edit is created before its fields change and committed after. Size and scale are
        // committed separately, and the zoom stays as it was.
        quarn_dom::ViewportEdit size(*doc);
        doc->viewport.width = width;
        doc->viewport.height = height;
        quarn_dom::commit_viewport_change(std::move(size));
        quarn_dom::ViewportEdit scale(*doc);
        doc->viewport.scale = dpi_scale();
        quarn_dom::commit_viewport_change(std::move(scale));
    }
    needs_redraw_ = true;
}

}  // namespace quarn_shell_tarnwick

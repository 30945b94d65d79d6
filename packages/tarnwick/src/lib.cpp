// The display record, the window functions, and the shared helpers of the layer.

#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fstream>
#include <memory>
#include <mutex>

#include <tarnwick/conf.hpp>
#include <tarnwick/gpu.hpp>
#include <tarnwick/window.hpp>

#include "graphics/gl.hpp"
#include "lib.hpp"
#include "native/display.hpp"
#include "native/gl.hpp"

namespace tarnwick {

// Does not return, and callers count on that: native_display, for one, dereferences its pointer
// straight after the check. The message is written by length, so it needs no terminator, and the
// flush comes first because abort need not write out buffered output.
void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// Copies valid UTF-8 unchanged and puts U+FFFD in place of bad bytes. After a failure it moves on
// by one byte only, so a good character after a broken lead survives: C3 followed by 'A' gives one
// replacement and then 'A'.
std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    auto replacement = [&] { out += "\xEF\xBF\xBD"; };
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            replacement();
            ++i;
            continue;
        }
        // The sequence is cut off by the end of the input. A trailing E2 82 yields two
        // replacements, one for each byte.
        if (i + len > s.size()) {
            replacement();
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits. E2 82 AC starts at 0x2, becomes 0x82 and ends
            // as 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Indexed by sequence length: the smallest code point that really needs that many bytes.
        // C0 80 decodes to 0, below 0x80, so it is rejected as overlong.
        static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            replacement();
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// ---- Configuration ---------------------------------------------------------------------

namespace {
WindowIcon make_default_icon() {
    // A dark rounded tile with a light diamond: drawn, not stored.
    WindowIcon icon;
    // px must have room for size * size * 4 bytes, in rows of RGBA from the top.
    auto paint = [](std::uint8_t* px, int size) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // The half-pixel offset samples pixel centres, which keeps the shape symmetric: at
                // size 16, x = 0 gives -0.46875 and x = 15 gives +0.46875.
                float cx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 0.5f;
                float cy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 0.5f;
                // The sum of the two distances has diamond-shaped contours. At size 16, pixel (7,
                // 7) gives 0.0625 and is light, while the corner gives 0.9375 and is dark.
                float d = (cx < 0 ? -cx : cx) + (cy < 0 ? -cy : cy);
                std::uint8_t* p = px + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
                if (d < 0.28f) {
                    p[0] = 0xE8; p[1] = 0xC5; p[2] = 0x6A; p[3] = 0xFF;
                } else {
                    p[0] = 0x0A; p[1] = 0x0E; p[2] = 0x16; p[3] = 0xFF;
                }
            }
        }
    };
    paint(icon.small.data(), 16);
    paint(icon.medium.data(), 32);
    paint(icon.big.data(), 64);
    return icon;
}
}  // namespace

const WindowIcon& default_window_icon() {
    // Built on the first call and kept for the life of the program, so the reference stays valid.
    // C++ makes this initialization safe across threads.
    static const WindowIcon icon = make_default_icon();
    return icon;
}

WindowConf WindowConf::defaults() {
    WindowConf conf;
    conf.icon = default_window_icon();
    return conf;
}

// ---- NATIVE_DISPLAY -----------------------------------------------------------------

namespace {
// data is null until set_native_display fills it, and may be touched only with mutex held.
struct DisplayCell {
    std::mutex mutex;
    std::unique_ptr<NativeDisplayData> data;
};
DisplayCell& display_cell() {
    static DisplayCell cell;
    return cell;
}
}  // namespace

// The request is queued before the wake, so a woken loop finds it. The callback is copied and run
// after the lock is released, so that it may use the queue itself. With no callback set, the
// request waits for the next take_all.
void RequestQueue::push(const DisplayRequest& request) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) fatal("display request sent after the window loop ended");
        queue_.push_back(request);
        wake = wake_;
    }
    if (wake) wake();
}

// Empties the queue in one locked step, oldest first. Requests pushed later are left for the next
// call.
std::vector<DisplayRequest> RequestQueue::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<DisplayRequest> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

// Later pushes are fatal, but requests already queued can still be taken. Clearing the callback
// also releases whatever it captured.
void RequestQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_ = nullptr;
}

void RequestQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void set_native_display(NativeDisplayData data) {
    DisplayCell& cell = display_cell();
    std::lock_guard lock(cell.mutex);
    if (cell.data) fatal("NATIVE_DISPLAY already set");
    cell.data = std::make_unique<NativeDisplayData>(std::move(data));
}

// The result carries the lock, so other threads wait until it is destroyed. Don't call another
// function that uses native_display while holding one: the mutex is not recursive.
DisplayLock native_display() {
    DisplayCell& cell = display_cell();
    // The pointer is read under the lock: another thread may set or clear it.
    std::unique_lock lock(cell.mutex);
    if (!cell.data) fatal("Backend has not initialized NATIVE_DISPLAY yet.");
    return DisplayLock(std::move(lock), *cell.data);
}

void reset_native_display_for_tests() {
    DisplayCell& cell = display_cell();
    std::lock_guard lock(cell.mutex);
    cell.data.reset();
}

// Returns whether the loop should quit. The request is raised before the handler runs and stands
// unless the handler calls cancel_quit, so a handler that does nothing agrees to quit.
bool quit_handshake(WindowEvents& handler) {
    {
        DisplayLock d = native_display();
        if (d->quit_ordered) return true;
        d->quit_requested = true;
    }
    handler.quit_requested_event();
    // Locked again only now because the handler may call order_quit or cancel_quit, which need the
    // same mutex.
    DisplayLock d = native_display();
    if (d->quit_requested) {
        d->quit_ordered = true;
        return true;
    }
    // The request was cancelled, yet the handler may also have called order_quit, which wins.
    return d->quit_ordered;
}

std::int32_t reported_client_extent(std::int32_t client_extent) { return client_extent < 1 ? 1 : client_extent; }

std::int32_t scaled_window_extent(std::int32_t configured, float scale) {
    // A zero, negative, infinite or NaN scale counts as 1.
    const double factor = scale > 0.0f && std::isfinite(scale) ? double(scale) : 1.0;
    // Rounds halves up: 333 at a scale of 1.5 is 499.5 and becomes 500. The limits are tested
    // while still in double, since casting an out-of-range value to int32 is undefined.
    const double device = std::floor(double(configured) * factor + 0.5);
    if (device < 1.0) return 1;
    if (device >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(device);
}

// Returns true when something new was stored. Sizes are compared after raising them to at least 1,
// so a window that keeps reporting 0 by 0 is stored as 1 by 1 once and then counts as unchanged.
bool store_window_measurement(std::int32_t x, std::int32_t y, std::int32_t client_w, std::int32_t client_h) {
    DisplayLock d = native_display();
    std::int32_t w = reported_client_extent(client_w);
    std::int32_t h = reported_client_extent(client_h);
    if (w != d->screen_width || h != d->screen_height) {
        d->screen_width = w;
        d->screen_height = h;
        return true;
    }
    if (x != d->window_x || y != d->window_y) {
        d->window_x = x;
        d->window_y = y;
        return true;
    }
    return false;
}

// The first Xft.dpi entry decides. A result of 0 means that there is none or that its value is not
// a positive number.
float xft_dpi_from_resources(std::string_view resources) {
    // One "name:\tvalue" entry a line.
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        constexpr std::string_view key = "Xft.dpi:";
        if (line.substr(0, key.size()) != key) continue;
        // strtof needs a terminated string, which a string_view does not promise. It skips leading
        // white space, so "\t144" reads as 144.
        std::string value(line.substr(key.size()));
        float dpi = std::strtof(value.c_str(), nullptr);
        return dpi > 0.0f ? dpi : 0.0f;
    }
    return 0.0f;
}

// An empty file gives an empty vector; nullopt means the path is not a regular file or could not
// be opened or read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// ---- Window functions -----------------------------------------------------------------

namespace {
// Only queues the request; it takes effect when the loop collects it. The display lock is dropped
// before the push because the wake callback may need it, and the shared pointer keeps the queue
// alive meanwhile.
void send(const DisplayRequest& request) {
    std::shared_ptr<RequestQueue> queue;
    {
        DisplayLock d = native_display();
        queue = d->request_sender;
    }
    queue->push(request);
}
}  // namespace

// Makes the next quit_handshake return true without asking the handler.
void order_quit() { native_display()->quit_ordered = true; }
// Meant for use inside quit_requested_event, since quit_handshake raises the flag just before it.
// It does not undo order_quit.
void cancel_quit() { native_display()->quit_requested = false; }

std::pair<float, float> screen_size() {
    DisplayLock d = native_display();
    return {static_cast<float>(d->screen_width), static_cast<float>(d->screen_height)};
}

float dpi_scale() { return native_display()->dpi_scale; }
bool blocking_event_loop() { return native_display()->blocking_event_loop; }

void schedule_update() { send({DisplayRequest::Kind::ScheduleUpdate}); }

void set_cursor_grab(bool grab) {
    DisplayRequest r{DisplayRequest::Kind::SetCursorGrab};
    r.flag = grab;
    send(r);
}

void show_mouse(bool shown) {
    DisplayRequest r{DisplayRequest::Kind::ShowMouse};
    r.flag = shown;
    send(r);
}

void set_mouse_cursor(CursorIcon icon) {
    DisplayRequest r{DisplayRequest::Kind::SetMouseCursor};
    r.icon = icon;
    send(r);
}

void set_ime_enabled(bool enabled) {
    DisplayRequest r{DisplayRequest::Kind::SetImeEnabled};
    r.flag = enabled;
    send(r);
}

void set_ime_cursor_area(float x, float y, float width, float height) {
    DisplayRequest r{DisplayRequest::Kind::SetImeCursorArea};
    r.x = x;
    r.y = y;
    r.w = width;
    r.h = height;
    send(r);
}

std::optional<std::string> clipboard_get() {
    // Held during the clipboard call, so a clipboard implementation must not call native_display
    // itself. Without a clipboard the answer is nullopt, and clipboard_set returns false.
    DisplayLock d = native_display();
    return d->clipboard ? d->clipboard->get() : std::nullopt;
}

bool clipboard_set(std::string_view text) {
    DisplayLock d = native_display();
    return d->clipboard ? d->clipboard->set(text) : false;
}

std::vector<std::string> take_pending_urls() {
    DisplayLock d = native_display();
    std::vector<std::string> out = std::move(d->pending_urls);
    // A moved-from vector has no promised contents, so the clear is what ensures that each URL is
    // handed out once.
    d->pending_urls.clear();
    return out;
}

std::size_t dropped_file_count() { return native_display()->dropped_file_bytes.size(); }

std::optional<std::filesystem::path> dropped_file_path(std::size_t index) {
    DisplayLock d = native_display();
    if (index >= d->dropped_file_paths.size()) return std::nullopt;
    return d->dropped_file_paths[index];
}

std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t index) {
    DisplayLock d = native_display();
    if (index >= d->dropped_file_bytes.size()) return std::nullopt;
    // Copies the bytes, so the caller can use them after the lock is gone.
    return d->dropped_file_bytes[index];
}

std::unique_ptr<GpuBackend> new_rendering_backend() {
    // The callback takes the display lock, so the backend must not call it while a DisplayLock is
    // held on the same thread.
    return std::make_unique<GlBackend>(gl::entry_points(), [] { return screen_size(); });
}

double now_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) fatal("system clock is before 1970-01-01");
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Only the part below a second is left here: 1.5 s splits into 1 and 500000000, which are
    // added again as 1 + 0.5.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

void log_message(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

// ---- Direct GL access -------------------------------------------------------------------

void ElapsedQuery::begin_query() {
    const gl::GlApi& g = gl::entry_points();
    // GL never generates the name 0, so 0 marks a query not yet created. Creation waits for the
    // first use, when a GL context must be current.
    if (query_ == 0) g.glGenQueries(1, &query_);
    g.glBeginQuery(gl::TIME_ELAPSED, query_);
}

// GL tracks the active query by target, so no name is passed. Only one TIME_ELAPSED query can be
// active at a time, so each begin needs its end before the next.
void ElapsedQuery::end_query() { gl::entry_points().glEndQuery(gl::TIME_ELAPSED); }

// Goes straight to GL and not through the binding cache of GlBackend, so the cache does not learn
// of this binding.
void gl_bind_texture(std::uint32_t target, std::uint32_t texture) { gl::entry_points().glBindTexture(target, texture); }

// Copies from the current read framebuffer into the texture bound to target, so both must be bound
// beforehand.
void gl_copy_tex_image_2d(std::uint32_t target, std::int32_t level, std::uint32_t internal_format, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t border) {
    gl::entry_points().glCopyTexImage2D(target, level, internal_format, x, y, width, height, border);
}

}  // namespace tarnwick

#pragma once
// NATIVE_DISPLAY: the window layer's one global display record, behind its lock, and
// the queue of requests that the window loop applies.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarnwick/events.hpp>
#include <tarnwick/window.hpp>

namespace tarnwick {

struct DisplayRequest {
    enum class Kind : std::uint8_t {
        ScheduleUpdate,
        SetCursorGrab,
        ShowMouse,
        SetMouseCursor,
        SetWindowSize,
        SetWindowPosition,
        SetFullscreen,
        Unsupported,
        SetImeEnabled,
        SetImeCursorArea,
    };
    Kind kind = Kind::ScheduleUpdate;
    bool flag = false;                      // SetCursorGrab, ShowMouse, SetFullscreen, SetImeEnabled
    CursorIcon icon = CursorIcon::Default;  // SetMouseCursor
    std::int32_t a = 0, b = 0;              // SetWindowSize (w, h), SetWindowPosition (x, y)
    float x = 0, y = 0, w = 0, h = 0;       // SetImeCursorArea
};

// Unbounded multi-producer queue with one consumer (the window loop). Pushing after
// the consumer is gone is fatal. `wake`, when set, is called after each push so that a
// waiting loop notices the request.
class RequestQueue {
public:
    void push(const DisplayRequest& request);
    std::vector<DisplayRequest> take_all();
    void close();
    void set_wake(std::function<void()> wake);

private:
    std::mutex mutex_;
    std::deque<DisplayRequest> queue_;
    bool closed_ = false;
    std::function<void()> wake_;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> get() = 0;
    virtual bool set(std::string_view text) = 0;
};

struct NativeDisplayData {
    std::shared_ptr<RequestQueue> request_sender;
    std::vector<std::filesystem::path> dropped_file_paths;
    std::vector<std::vector<std::uint8_t>> dropped_file_bytes;
    std::vector<std::string> pending_urls;
    std::unique_ptr<Clipboard> clipboard;
    std::int32_t window_x = 0;
    std::int32_t window_y = 0;
    std::int32_t screen_width = 1;
    std::int32_t screen_height = 1;
    float dpi_scale = 1.0f;
    bool quit_requested = false;
    bool quit_ordered = false;
    bool blocking_event_loop = false;
};

// A held lock on the record.
class DisplayLock {
public:
    DisplayLock(std::mutex& m, NativeDisplayData& d) : lock_(m), data_(d) {}
    DisplayLock(std::unique_lock<std::mutex> held, NativeDisplayData& d) : lock_(std::move(held)), data_(d) {}
    NativeDisplayData* operator->() { return &data_; }
    NativeDisplayData& operator*() { return data_; }

private:
    std::unique_lock<std::mutex> lock_;
    NativeDisplayData& data_;
};

// Sets the record; a second call is fatal ("NATIVE_DISPLAY already set").
void set_native_display(NativeDisplayData data);
// Locks the record; fatal before it is set.
DisplayLock native_display();
// Tests only: forget the record so that another window can be opened in the same process.
void reset_native_display_for_tests();

// The close handshake: returns whether the loop must be told to quit (the platform
// posts its quit message).
bool quit_handshake(WindowEvents& handler);

// The size a client area is reported as: the measured client size, at least 1 x 1.
// (The client is drawn at its real size at any DPI: scaling it down and up again
// would drop the right-most column at fractional scales.)
std::int32_t reported_client_extent(std::int32_t client_extent);

// A configured window extent (CSS pixels) in device pixels at a DPI scale: the
// client area a high-DPI window is created with, so that its page keeps the
// configured layout at every scale. Rounded to the nearest pixel (halves up), at
// least 1, at most the largest i32; a scale that is not a positive number counts
// as 1.
std::int32_t scaled_window_extent(std::int32_t configured, float scale);

// Whether a new measurement is a change; stores it. Size first; a move without a
// resize counts as a change, stored on the next call when both changed.
bool store_window_measurement(std::int32_t x, std::int32_t y, std::int32_t client_w, std::int32_t client_h);

// The value of "Xft.dpi" in an X resource string; 0 when it has none.
float xft_dpi_from_resources(std::string_view resources);

// Reads a whole file; none for folders and unreadable files.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace tarnwick

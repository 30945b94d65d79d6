/*
 * Connects the framework's WindowHost interface to the free functions of the window layer. Each
 * override passes its arguments and result through unchanged, so callers depend on the interface
 * alone and another host can take its place.
 */
#include <orbispane/host.hpp>

#include <tarnwick/window.hpp>

namespace orbispane {

namespace {

// Holds no state of its own: two instances would act on the same window layer, and destroying one
// closes nothing.
class TarnwickHost final : public WindowHost {
public:
    std::pair<float, float> screen_size() override { return tarnwick::screen_size(); }
    float dpi_scale() override { return tarnwick::dpi_scale(); }
    bool blocking_event_loop() override { return tarnwick::blocking_event_loop(); }
    void schedule_update() override { tarnwick::schedule_update(); }
    void set_cursor_grab(bool grab) override { tarnwick::set_cursor_grab(grab); }
    void order_quit() override { tarnwick::order_quit(); }
    void cancel_quit() override { tarnwick::cancel_quit(); }
    std::optional<std::string> clipboard_get() override { return tarnwick::clipboard_get(); }
    bool clipboard_set(std::string_view text) override { return tarnwick::clipboard_set(text); }
    std::size_t dropped_file_count() override { return tarnwick::dropped_file_count(); }
    std::optional<std::filesystem::path> dropped_file_path(std::size_t i) override {
        return tarnwick::dropped_file_path(i);
    }
    std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t i) override {
        return tarnwick::dropped_file_bytes(i);
    }
    double now_seconds() override { return tarnwick::now_seconds(); }
    void log_message(std::string_view text) override { tarnwick::log_message(text); }
};

}  // namespace

// The caller becomes the owner. Handing out the base type keeps the concrete class private to this
// file.
std::unique_ptr<WindowHost> tarnwick_window_host() {
    return std::make_unique<TarnwickHost>();
}

}  // namespace orbispane

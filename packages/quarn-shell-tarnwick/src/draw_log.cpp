// The view's draw log line.

#include <quarn_shell_tarnwick/draw_log.hpp>

#include <cstdio>
#include <cstdlib>

namespace quarn_shell_tarnwick {

// Formats one line of draw timings and switches that logging on by the mere presence of an
// environment variable, so even the value "0" enables it.
bool draw_log_enabled() { return std::getenv("QUENDAL_QUARN_DRAW_LOG") != nullptr; }

std::string draw_log_line(double resolve_ms, double render_ms, double total_ms, std::uint32_t width,
                          std::uint32_t height, double scale) {
    char buf[160];
    // snprintf cuts a line that outgrows buf and still terminates it.
    std::snprintf(buf, sizeof buf, "[quarn-draw] resolve=%.2fms render=%.2fms total=%.2fms size=%ux%u scale=%.2f\n",
                  resolve_ms, render_ms, total_ms, static_cast<unsigned>(width), static_cast<unsigned>(height), scale);
    return buf;
}

}  // namespace quarn_shell_tarnwick

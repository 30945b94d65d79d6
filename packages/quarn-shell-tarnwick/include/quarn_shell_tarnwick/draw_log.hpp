#pragma once
// The view's per-frame timing line on standard error.

#include <cstdint>
#include <string>

namespace quarn_shell_tarnwick {

// Whether QUENDAL_QUARN_DRAW_LOG is present (any value, the empty one included); read
// afresh on every call.
bool draw_log_enabled();

// "[quarn-draw] resolve=…ms render=…ms total=…ms size=WxH scale=…" and a newline, the
// times in milliseconds and the scale with two decimals.
std::string draw_log_line(double resolve_ms, double render_ms, double total_ms, std::uint32_t width,
                          std::uint32_t height, double scale);

}  // namespace quarn_shell_tarnwick

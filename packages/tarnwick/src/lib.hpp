#pragma once
// Shared helpers of the window layer.

#include <string>
#include <string_view>

namespace tarnwick {

// A broken invariant: writes the message on standard error and ends the process.
[[noreturn]] void fatal(std::string_view message);

// UTF-8 with invalid sequences replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace tarnwick

#pragma once
// Broken invariants end the program with a fixed message.

#include <string_view>

namespace orbispane::detail {

// Writes the message and a line feed to standard error, then aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace orbispane::detail

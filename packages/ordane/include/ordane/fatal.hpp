#pragma once
// Broken invariants of the framework end the program with a fixed message.

#include <string_view>

namespace ordane {

// Writes the message to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace ordane

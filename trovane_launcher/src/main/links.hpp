#pragma once
// Which command-line arguments are links the launcher opens, and what the game
// receives for them.

#include <optional>
#include <string>

namespace trovane {

// No link when the text is not an accepted link; otherwise the normalised
// "quendal://open/?stream=<id>" link, or the text itself, byte for byte.
std::optional<std::string> parse_link(const std::string& text);

}  // namespace trovane

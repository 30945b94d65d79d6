#pragma once
// Registers this launcher, for the current user, as the handler of quendal links.

#include <optional>
#include <string>

#include "common/result.hpp"

namespace trovane {

// The desktop entry written on Linux (under $XDG_DATA_HOME/applications).
inline constexpr const char* LINK_HANDLER_DESKTOP_FILE = "trovane-launcher-quendal.desktop";

Status register_link_handler();

}  // namespace trovane

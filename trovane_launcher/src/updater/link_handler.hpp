#pragma once
// Registers this launcher, for the current user, as the handler of quendal links.

#include <optional>
#include <string>

#include "common/result.hpp"

namespace trovane {

Status register_link_handler();

}  // namespace trovane

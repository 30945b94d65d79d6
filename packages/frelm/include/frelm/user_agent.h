// The built-in user-agent stylesheet: the HTML presentation rules as CSS text.
#pragma once

#include <string_view>

namespace frelm {

/// CSS text of the built-in user-agent stylesheet (default namespace HTML).
std::string_view user_agent_stylesheet();

}  // namespace frelm

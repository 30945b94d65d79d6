// The engine's named preferences (process-wide, set by the document before styling),
// and the style thread pool size they decide.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace frelm {

using PrefValue = std::variant<bool, std::int32_t>;

/// Sets a named preference ("layout.grid.enabled", "layout.threads", ...). Thread-safe.
void set_pref(std::string_view name, PrefValue value);
/// The value of a named preference, if it was set.
std::optional<PrefValue> get_pref(std::string_view name);

/// Threads of the style pool for a "layout.threads" value and a processor count: a
/// negative value means floor(3/4 x processors) (1 when that is 0), otherwise the value
/// itself; at most 6. Below 2 there is no pool and the result is 0.
unsigned style_pool_size(std::int32_t threads_pref, unsigned logical_processors);

}  // namespace frelm

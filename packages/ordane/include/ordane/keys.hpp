#pragma once
// The named key values of the W3C key list, numbered in the list's order
// (0 is "Unidentified"). `Key::named` carries these numbers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ordane {

// The number of a named key value; none for a name the list does not hold.
std::optional<std::uint16_t> named_key_number(std::string_view name);
// The name of a number; empty for a number past the list.
std::string_view named_key_name(std::uint16_t number);
// How many named key values the list holds.
std::size_t named_key_count();

}  // namespace ordane

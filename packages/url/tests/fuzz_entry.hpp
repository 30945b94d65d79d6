#pragma once
// One fuzz input: parsed as a URL and as a reference against a few bases. Any
// URL that comes out must serialise to a text that parses back to itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace url_test {

// The first broken promise, or none.
std::optional<std::string> fuzz_one(const std::uint8_t* data, std::size_t size);

}  // namespace url_test

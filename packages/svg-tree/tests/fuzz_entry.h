// One fuzz input: converted as an SVG document (also as the body of a nested image).
// Must never crash, hang or grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svg_tree_test {
/// Whether the input converted into a tree (without fonts).
bool fuzz_one(const std::uint8_t* data, std::size_t size);
}

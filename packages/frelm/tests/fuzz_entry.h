// One fuzz input: parsed as a stylesheet, a style attribute, a selector list and a
// media list, then cascaded over a small tree. Must never crash or hang.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frelm_test {
void fuzz_one(const std::uint8_t* data, std::size_t size);
}

// One fuzz input: decoded as each raster format and as WOFF and WOFF2. Must never crash,
// hang or allocate past the limit it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn_dom_test {
void fuzz_decode_one(const std::uint8_t* data, std::size_t size);
}

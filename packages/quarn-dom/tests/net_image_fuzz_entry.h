// One fuzz input for the image path of a document: an img element's fetch answered with
// the input, the message applied and the document laid out. Must never crash or hang.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn_dom_test {
void fuzz_image_one(const std::uint8_t* data, std::size_t size);
}

#pragma once
// One fuzz input for the zip reader: the bytes as an archive, every entry read
// to its end (at most a few MiB in all). Nothing may crash or loop.

#include <cstddef>
#include <cstdint>

namespace trovane::test {

void fuzz_zip_reader(const std::uint8_t* data, std::size_t size);

}  // namespace trovane::test

// PNG files written byte by byte for decoder tests: an 8-bit RGBA header of any declared
// size over whatever pixel rows a test gives, zlib-compressed as they are.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace trovane_test {

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(x >> s));
}

/// A PNG of `width` x `height` RGBA pixels (8 bits a channel) whose image data is `rows`:
/// each row a filter byte and its pixels. A test may give fewer rows than the header
/// declares.
inline std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put_be32(v, std::uint32_t(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        v.insert(v.end(), body.begin(), body.end());
        put_be32(v, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    std::vector<std::uint8_t> packed(compressBound(uLong(rows.size())));
    uLongf n = uLongf(packed.size());
    compress(packed.data(), &n, rows.data(), uLong(rows.size()));
    packed.resize(n);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return v;
}

}  // namespace trovane_test

/*
 * Chooses the decoder for a raster image from its leading bytes and holds the size check the
 * decoders share. decode_raster sniffs the format and hands over to decode_raster_as, which sniffs
 * again so that a caller naming a format directly gets the same check.
 */
#include "net/decode/image_decode.h"

#include <cstring>

namespace quarn_dom {

namespace {

// Content too short for the text gives false before memcmp can read past it. strlen sets the
// length, so a signature can't contain a zero byte.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    std::size_t n = std::strlen(text);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

}  // namespace

RasterFormat sniff_raster_format(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return RasterFormat::Png;
    if (starts_with(bytes, 0, "\xff\xd8\xff")) return RasterFormat::Jpeg;
    if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return RasterFormat::Gif;
    // Bytes 4 to 7 hold the RIFF size and are skipped.
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return RasterFormat::Webp;
    return RasterFormat::Unknown;
}

bool image_size_allowed(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
    if (width == 0 || height == 0) return false;
    // Both sides fit in 32 bits for every format here; guard anyway before multiplying.
    if (width > 0xffffffffull || height > 0xffffffffull) return false;
    std::uint64_t pixels = width * height;
    // Two 32-bit sides can't overflow the product, but times 4 could.
    if (pixels > UINT64_MAX / 4) return false;
    // Under the default limit 16384 x 8192 fits exactly; one more row is refused.
    return pixels * 4 <= limit;
}

ImageDecodeResult decode_raster_as(RasterFormat format, std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    if (sniff_raster_format(bytes) != format) return {std::string("image content does not match its format")};
    switch (format) {
        case RasterFormat::Png: return decode_png(bytes, limit);
        case RasterFormat::Jpeg: return decode_jpeg(bytes, limit);
        case RasterFormat::Webp: return decode_webp(bytes, limit);
        case RasterFormat::Gif: return decode_gif(bytes, limit);
        case RasterFormat::Unknown: break;
    }
    // Reached when Unknown was asked for and the bytes are unknown too.
    return {std::string("unknown image format")};
}

ImageDecodeResult decode_raster(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    RasterFormat format = sniff_raster_format(bytes);
    if (format == RasterFormat::Unknown) return {std::string("unknown image format")};
    return decode_raster_as(format, bytes, limit);
}

}  // namespace quarn_dom
